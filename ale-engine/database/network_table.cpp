// The NETWORK table: the station's scan networks, keyed by name. The scan
// column holds the dwell in milliseconds, negated by the front end for a
// network it does not scan.
#include "bus/log.h"
#include "bus/request.h"
#include "database.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "sqlite_util.h"
#include "table_loop.h"
#include "table_ops.h"

namespace tavrel {

using tavrel::sql::statement;

namespace {

// Stores scan networks as rows of the NETWORK table and answers the control messages that create,
// change, delete and read them. network_run hands messages to serve_network, which calls the
// method for the request type and writes the outcome, along with any rows read, back into the same
// message. A change that succeeds is also announced to the mailbox as a NETWORK_UPDATE event. Rows
// come back through read_network, which goes by column position, so the table's column order is
// shared by the reading and writing sides.
tavrel::Network read_network(const statement& s) {
    tavrel::Network n;
    // Columns are counted from 0 here, while the bind positions in newNetwork start at 1: name is
    // column 0 but placeholder 1. SELECT * supplies the columns in table order, so a column added
    // anywhere but at the end shifts these numbers.
    n.name = s.text(0);
    // The sign is kept: a stored -500 gives dwell -500 and scan false, 500 gives scan true, and 0
    // also gives false.
    n.dwell = s.int32(1);
    // Only a positive dwell is scanned: a network switched off (negative
    // dwell) must not read as scanned.
    n.scan = n.dwell > 0;
    n.type = s.int32(2);
    n.sound = s.int32(3);
    n.preamble = s.int32(4);
    n.report_sys = s.text(5);
    n.voice = s.int32(6) != 0;
    n.tx = s.int32(7) != 0;
    n.filter_short_addrs = s.int32(8);
    // The channels text goes in whole as a single element; a list with commas in it is not split
    // here.
    n.channel_names = {s.text(9)};
    return n;
}

}  // namespace

int database::newNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                         const std::string& report_sys, bool voice, bool tx,
                         bool filter_short_addrs, const std::string& channels) {
    statement s(network_db,
                "INSERT INTO NETWORK (name, scan, type, sound, preamble, report_sys, voice, tx, "
                "filter_short_addrs, channels) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (!s.bind(1, name)
             .bind(2, scan)
             .bind(3, type)
             .bind(4, sound)
             .bind(5, preamble)
             .bind(6, report_sys)
             .bind(7, voice)
             .bind(8, tx)
             .bind(9, filter_short_addrs)
             .bind(10, channels)
             .run()) {
        TAVREL_LOG(ERROR, "Failed to insert network!");
        return -1;
    }
    return 0;
}

int database::modNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                         const std::string& report_sys, bool voice, bool tx,
                         bool filter_short_addrs, const std::string& channels) {
    // The row is replaced whole under the same name, so this cannot rename a network, and each
    // column takes the value passed in, not the one stored before. The lambdas capture the
    // arguments by reference and must run before this call returns.
    return tavrel::db::replace_row(
        network_db, [&] { return deleteNetwork(name); }, "failed to delete old network",
        [&] {
            return newNetwork(name, scan, type, sound, preamble, report_sys, voice, tx,
                              filter_short_addrs, channels);
        },
        "failed to insert network");
}

int database::deleteNetwork(const std::string& name) {
    // Both statements carry the same WHERE clause with one placeholder for the name; change them
    // together so that they keep addressing the same rows.
    return tavrel::db::delete_rows(network_db, "SELECT * FROM NETWORK WHERE name = ?;",
                                   "DELETE FROM NETWORK WHERE name = ?;", {name},
                                   "Failed to delete network " + name);
}

int database::modNetworkScan(const std::string& name, int scan) {
    // Touches the scan column alone, leaving the rest of the row as it was. To SQLite an UPDATE
    // that matches no row is not an error.
    statement s(network_db, "UPDATE NETWORK SET scan = ? WHERE name = ?;");
    if (!s.bind(1, scan).bind(2, name).run()) {
        TAVREL_LOG(ERROR, "Failed to update network!");
        return -1;
    }
    return 0;
}

int database::deleteNetworks() {
    return tavrel::db::run_logged(network_db, "DELETE FROM NETWORK;", "Failed to delete networks");
}

int database::findNetwork(const std::string& name, tavrel::Network& network) {
    statement s(network_db, "SELECT * FROM NETWORK WHERE name = ?;");
    // When no row matches, network is left as the caller passed it and the result is still 0, so
    // the return value does not tell whether the name was found.
    if (s.bind(1, name).next_row()) network = read_network(s);
    return 0;
}

int database::getNetworks(std::vector<tavrel::Network>& networks) {
    statement s(network_db, "SELECT * FROM NETWORK;");
    while (s.next_row()) networks.push_back(read_network(s));
    return 0;
}

void database::serve_network(NetworkDbCtrlMsg& msg) {
    int result = 0;
    bool change = false;
    switch (msg.type()) {
        case NEW_NETWORK:
        case MOD_NETWORK: {
            // One call serves both requests because the two methods have identical signatures; a
            // parameter added to one must be added to the other. The message's dwell, sign
            // included, is what goes in as their scan argument.
            auto op = msg.type() == NEW_NETWORK ? &database::newNetwork : &database::modNetwork;
            result = (this->*op)(msg.name(), msg.dwell(), msg.call_type(), msg.sound(),
                                 msg.preamble(), msg.report_sys(), msg.voice(), msg.tx(),
                                 msg.filter_short_addrs(), msg.channels());
            change = true;
            break;
        }
        case DELETE_NETWORK:
            result = deleteNetwork(msg.name());
            change = true;
            break;
        case DELETE_NETWORKS:
            result = deleteNetworks();
            change = true;
            break;
        case MOD_NETWORK_SCAN:
            result = modNetworkScan(msg.name(), msg.dwell());
            change = true;
            break;
        case FIND_NETWORK: {
            tavrel::Network n;
            result = findNetwork(msg.name(), n);
            // The reply is filled even when nothing was found: it then carries the fields of a
            // default-constructed Network, and the requested name is overwritten too.
            msg.set_name(n.name);
            msg.set_scan(n.scan ? 1 : 0);
            msg.set_dwell(n.dwell);
            msg.set_call_type(n.type);
            msg.set_sound(n.sound);
            msg.set_preamble(n.preamble);
            msg.set_report_sys(n.report_sys);
            msg.set_voice(n.voice);
            msg.set_tx(n.tx);
            msg.set_filter_short_addrs(n.filter_short_addrs != 0);
            msg.set_channels(tavrel::db::join_commas(n.channel_names));
            break;
        }
        case GET_NETWORKS: {
            std::vector<tavrel::Network> all;
            result = getNetworks(all);
            for (const tavrel::Network& n : all) {
                DbNet* row = msg.add_networks();
                row->set_name(n.name);
                // In replies scan is a 0 or 1 flag and the signed value travels in dwell: a row
                // stored with -500 is sent as scan 0, dwell -500.
                row->set_scan(n.scan ? 1 : 0);
                row->set_dwell(n.dwell);
                row->set_type(n.type);
                row->set_sound(n.sound);
                row->set_preamble(n.preamble);
                row->set_report_sys(n.report_sys);
                row->set_voice(n.voice);
                row->set_tx(n.tx);
                row->set_filter_short_addrs(n.filter_short_addrs != 0);
                row->set_channels(tavrel::db::join_commas(n.channel_names));
            }
            break;
        }
        default:
            TAVREL_LOG(ERROR,
                       "unhandled Network DB control message type " + std::to_string(msg.type()));
            // With change still false, an unknown type is answered ERR and no event follows.
            result = -1;
    }
    // Kept because the next line overwrites the type with OK or ERR, and the event below still
    // depends on what was asked.
    const MessageType request = msg.type();
    msg.set_type(result == 0 ? OK : ERR);
    if (!change || result != 0) return;
    NetworkDbEventMsg e;
    e.set_type(NETWORK_UPDATE);
    // Only a deletion by name and a new network add details; the other changes send an event
    // holding nothing but its type.
    if (request == DELETE_NETWORK) e.set_name(msg.name());
    if (request == NEW_NETWORK) {
        e.set_name(msg.name());
        // Unlike the reply's 0 or 1, the event's scan holds the signed dwell, so -500 arrives as
        // -500.
        e.set_scan(msg.dwell());
        e.set_call_type(msg.call_type());
        // Sound and preamble are narrowed to whether they are nonzero; their actual numbers are
        // not in the event.
        e.set_sound(msg.sound() != 0);
        e.set_preamble(msg.preamble() != 0);
        e.set_report_sys(msg.report_sys());
        e.set_voice(msg.voice());
        e.set_tx(msg.tx());
        e.set_filter_short_addrs(msg.filter_short_addrs());
        e.set_channels(msg.channels());
    }
    mailbox::deliver_network_event(tavrel::db::wire(e));
}

void database::network_run() {
    tavrel::db::serve_loop<NetworkDbCtrlMsg>(running, mailbox::networkdb_pair(),
                                             [this](NetworkDbCtrlMsg& m) { serve_network(m); });
}

}  // namespace tavrel
