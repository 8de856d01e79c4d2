// The CHANNEL table: the station's radio channels, keyed by name, and the
// change event that makes the link and radio controllers reload them.

#include "bus/log.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "database.h"
#include "sqlite_util.h"
#include "table_loop.h"
#include "table_ops.h"

namespace tavrel {

using tavrel::sql::statement;

namespace {

// The indexes follow the column order of the CREATE TABLE text for CHANNEL, since the queries use
// SELECT *.
tavrel::Channel read_channel(const statement& s) {
    tavrel::Channel c;
    c.name = s.text(0);
    // Whole hertz as stored, all 64 bits: a frequency above 2^31 - 1 Hz
    // (about 2.1 GHz) must not come back wrapped.
    c.frequency = static_cast<double>(s.int64(1));
    c.mode = s.text(2);
    // The number is kept as stored; it is narrowed only on the way out. A stored 3 is read as 3
    // here and leaves write_channel as 1.
    c.scan = s.int32(3);
    c.tx = s.int32(4) != 0;
    c.band_rx = s.int32(5) != 0;
    c.band_tx = s.int32(6) != 0;
    c.traffic = s.int32(7) != 0;
    return c;
}

// Appends without clearing, which lets findChannels gather the rows of several queries in one
// list.
void read_all(statement& s, std::vector<tavrel::Channel>& out) {
    while (s.next_row()) out.push_back(read_channel(s));
}

// A channel handed back to a requester: scan as 0 or 1.
template <class Out>
void write_channel(const tavrel::Channel& c, Out& out) {
    out.set_name(c.name);
    out.set_frequency(c.frequency);
    out.set_mode(c.mode);
    out.set_scan(c.scan != 0 ? 1 : 0);
    out.set_tx(c.tx);
    out.set_bandrxenable(c.band_rx);
    out.set_bandtxenable(c.band_tx);
    out.set_traffic(c.traffic);
}

}  // namespace

// The table holds whole hertz, so a frequency that to_whole refuses is never inserted. That case,
// and a name already present (the column is UNIQUE), both end in the same log line and -1.
int database::newChannel(const std::string& name, double frequency, const std::string& mode,
                         int scan, bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic) {
    int64_t whole = 0;
    bool ok = tavrel::sql::to_whole(frequency, whole);
    if (ok) {
        statement s(channel_db,
                    "INSERT INTO CHANNEL (name, frequency, mode, scan, tx, bandRxEnable, "
                    "bandTxEnable, traffic) VALUES (?, ?, ?, ?, ?, ?, ?, ?);");
        ok = s.bind(1, name)
                 .bind(2, whole)
                 .bind(3, mode)
                 .bind(4, scan)
                 .bind(5, tx)
                 .bind(6, bandRxEnable)
                 .bind(7, bandTxEnable)
                 .bind(8, traffic)
                 .run();
    }
    if (!ok) {
        TAVREL_LOG(ERROR, "Failed to insert channel!");
        return -1;
    }
    return 0;
}

int database::modChannel(const std::string& name, double frequency, const std::string& mode,
                         int scan, bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic) {
    // Changed where it stands: the channel keeps its place in the station's
    // list (the order the lists, and the choices among channels of one
    // frequency, follow). A channel of that name that is not there is made.
    int64_t whole = 0;
    // Covers the UPDATE and the insert that may follow it, so both belong to one commit. Every
    // failure path below returns without reaching commit.
    tavrel::sql::transaction t(channel_db);
    if (!tavrel::sql::to_whole(frequency, whole) || !t.begun()) {
        TAVREL_LOG(ERROR, "failed to insert new channel");
        return -1;
    }
    // Declared outside the block because the statement lives only inside it: the statement is gone
    // before newChannel or the commit uses the connection.
    bool updated = false;
    {
        statement s(channel_db,
                    "UPDATE CHANNEL SET frequency = ?, mode = ?, scan = ?, tx = ?, "
                    "bandRxEnable = ?, bandTxEnable = ?, traffic = ? WHERE name = ?;");
        if (!s.bind(1, whole)
                 .bind(2, mode)
                 .bind(3, scan)
                 .bind(4, tx)
                 .bind(5, bandRxEnable)
                 .bind(6, bandTxEnable)
                 .bind(7, traffic)
                 .bind(8, name)
                 .run()) {
            TAVREL_LOG(ERROR, "failed to update channel");
            return -1;
        }
        // SQLite counts the rows the UPDATE matched, even if their values did not change, so
        // saving a channel unaltered still gives 1 and does not fall through to the insert. It
        // must be read before another change runs on this connection.
        updated = sqlite3_changes(channel_db) > 0;
    }
    if (!updated) {
        TAVREL_LOG(WARNING, "no channel " + name + " to change: made anew");
        // Runs inside the transaction begun above and logs its own failure, so nothing more is
        // logged here.
        if (newChannel(name, frequency, mode, scan, tx, bandRxEnable, bandTxEnable, traffic) != 0)
            return -1;
    }
    if (!t.commit()) {
        TAVREL_LOG(ERROR, "failed to insert new channel");
        return -1;
    }
    return 0;
}

int database::deleteChannel(const std::string& name) {
    return tavrel::db::delete_rows(channel_db, "SELECT * FROM CHANNEL WHERE name = ?;",
                                   "DELETE FROM CHANNEL WHERE name = ?;", {name},
                                   "Failed to delete channel " + name);
}

int database::deleteChannels() {
    return tavrel::db::run_logged(channel_db, "DELETE FROM CHANNEL;", "Failed to delete channels");
}

// Several channels may share a frequency, as only the name is unique; this takes the first row
// SQLite returns, while findChannels returns them all. No match is -1, which serve_channel turns
// into ERR.
int database::findChannel(double frequency, tavrel::Channel& channel) {
    int64_t whole = 0;
    if (!tavrel::sql::to_whole(frequency, whole)) return -1;
    statement s(channel_db, "SELECT * FROM CHANNEL WHERE frequency = ?;");
    if (!s.bind(1, whole).next_row()) return -1;
    channel = read_channel(s);
    return 0;
}

int database::findChannelByName(const std::string& name, tavrel::Channel& channel) {
    statement s(channel_db, "SELECT * FROM CHANNEL WHERE name = ?;");
    if (!s.bind(1, name).next_row()) return -1;
    channel = read_channel(s);
    return 0;
}

// The result follows the order of the frequencies asked for. One with no channel adds nothing, and
// one given twice adds its channels twice.
int database::findChannels(const std::vector<double>& frequencies,
                           std::vector<tavrel::Channel>& channels) {
    statement s(channel_db, "SELECT * FROM CHANNEL WHERE frequency = ?;");
    for (double f : frequencies) {
        int64_t whole = 0;
        // A value that cannot be a whole frequency is skipped, and the rest of the list is still
        // answered.
        if (!tavrel::sql::to_whole(f, whole)) continue;
        // The statement is prepared once and reused, so it has to be reset before the next value
        // is bound.
        s.reset();
        s.bind(1, whole);
        read_all(s, channels);
    }
    return 0;
}

// No ORDER BY: the list comes in the order SQLite walks the table, which is why modChannel updates
// a row in place.
int database::getChannels(std::vector<tavrel::Channel>& channels) {
    statement s(channel_db, "SELECT * FROM CHANNEL;");
    read_all(s, channels);
    return 0;
}

int database::getChannelsFiltered(const std::string& text, std::vector<tavrel::Channel>& channels) {
    // The filter text is a LIKE pattern by design ("%" and "_" act as
    // wildcards), but only ever a bound value.
    statement s(channel_db,
                "SELECT * FROM CHANNEL WHERE lower(name) LIKE ?1 OR CAST(frequency AS TEXT) LIKE "
                "?1 OR mode LIKE ?1;");
    // The one value serves all three uses of ?1. The text 70 becomes %70%, which matches the
    // frequencies 7000000 and 3700000 as well as a name containing 70. An empty text becomes %%
    // and matches every channel.
    s.bind(1, "%" + text + "%");
    read_all(s, channels);
    return 0;
}

// Works in the request message: lookups write their rows into it, its type becomes OK or ERR, and
// changes then go on to build an event from the fields still in it.
void database::serve_channel(ChannelDbCtrlMsg& msg) {
    int result = 0;
    bool change = false;
    switch (msg.type()) {
        case NEW_CHANNEL:
        case MOD_CHANNEL: {
            auto op = msg.type() == NEW_CHANNEL ? &database::newChannel : &database::modChannel;
            result = (this->*op)(msg.name(), msg.frequency(), msg.mode(), msg.scan(), msg.tx(),
                                 msg.bandrxenable(), msg.bandtxenable(), msg.traffic());
            change = true;
            break;
        }
        case DELETE_CHANNEL:
            result = deleteChannel(msg.name());
            change = true;
            break;
        case DELETE_CHANNELS:
            result = deleteChannels();
            change = true;
            break;
        case FIND_CHANNEL:
        case FIND_CHANNEL_BY_NAME: {
            tavrel::Channel found;
            result = msg.type() == FIND_CHANNEL ? findChannel(msg.frequency(), found)
                                                : findChannelByName(msg.name(), found);
            // After a failed lookup the message keeps the values that were asked for, and only its
            // type changes to ERR.
            if (result == 0) write_channel(found, msg);
            break;
        }
        case FIND_CHANNELS:
        case GET_CHANNELS:
        case GET_CHANNELS_FILTERED: {
            std::vector<tavrel::Channel> list;
            if (msg.type() == FIND_CHANNELS)
                result = findChannels({msg.frequencies().begin(), msg.frequencies().end()}, list);
            else if (msg.type() == GET_CHANNELS)
                result = getChannels(list);
            else
                result = getChannelsFiltered(msg.name(), list);
            for (const tavrel::Channel& c : list) write_channel(c, *msg.add_channels());
            break;
        }
        default:
            // An unknown type is answered at once and returns, so it never reaches the event code.
            tavrel::db::info_line("unhandled Channel DB control message type" +
                                  std::to_string(msg.type()));
            msg.set_type(ERR);
            return;
    }
    // Saved because the next line overwrites the type, and the event still has to be shaped by the
    // request.
    const MessageType request = msg.type();
    msg.set_type(result == 0 ? OK : ERR);
    if (!change) return;
    // Sent whatever the outcome: a consumer that reloads sees the table as
    // the request left it.
    ChannelDbEventMsg e;
    e.set_type(CHANNEL_UPDATE);
    // After DELETE_CHANNELS no name is set, since the event concerns the whole table; a single
    // deletion sends just the name.
    if (request != DELETE_CHANNELS) e.set_name(msg.name());
    if (request == NEW_CHANNEL || request == MOD_CHANNEL) {
        // These are the values as requested, not read back from the table, so after a failed
        // change they may differ from what is stored.
        e.set_frequency(msg.frequency());
        e.set_mode(msg.mode());
        // Reduced to 0 or 1 as in write_channel, although the table keeps the number as it was
        // sent.
        e.set_scan(msg.scan() != 0 ? 1 : 0);
        e.set_tx(msg.tx());
        e.set_bandrxenable(msg.bandrxenable());
        e.set_bandtxenable(msg.bandtxenable());
    }
    mailbox::deliver_channel_event(tavrel::db::wire(e));
}

void database::channel_run() {
    tavrel::db::serve_loop<ChannelDbCtrlMsg>(running, mailbox::channeldb_pair(),
                                             [this](ChannelDbCtrlMsg& m) { serve_channel(m); });
}

}  // namespace tavrel
