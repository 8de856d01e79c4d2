// The CAPS table: the latest ALE capability figures reported by each remote
// station, one row per address.
#include "bus/log.h"
#include "capsdbctrlmsg.pb.h"
#include "database.h"
#include "sqlite_util.h"
#include "table_loop.h"

namespace tavrel {

using tavrel::sql::statement;

namespace {

// The thirteen figures in column (and field) order.
struct figure {
    // A pointer to the struct field, with the matching message getter and setter. Storing, reading
    // and both message conversions loop over these instead of naming each figure.
    int32_t tavrel::capabilities::*field;
    int32_t (Caps::*get)() const;
    void (Caps::*set)(int32_t);
};
// Works only while the struct field and the protobuf field have the same name: scan_rate yields
// the field, the getter scan_rate and the setter set_scan_rate.
#define TAVREL_CAPS_FIGURE(n) \
    { &tavrel::capabilities::n, &Caps::n, &Caps::set_##n }
// Adding or moving a figure also means changing the CREATE TABLE text, the column list and
// placeholders in newCaps, and the fixed timestamp index in findCaps.
const figure figures[] = {
    TAVREL_CAPS_FIGURE(scan_rate),
    TAVREL_CAPS_FIGURE(chans_scanned),
    TAVREL_CAPS_FIGURE(max_tune_time),
    TAVREL_CAPS_FIGURE(turnaround_time),
    TAVREL_CAPS_FIGURE(activity_timeout),
    TAVREL_CAPS_FIGURE(listen_time),
    TAVREL_CAPS_FIGURE(polling),
    TAVREL_CAPS_FIGURE(lp_levels),
    TAVREL_CAPS_FIGURE(lp_time),
    TAVREL_CAPS_FIGURE(ale_protos),
    TAVREL_CAPS_FIGURE(alqa),
    TAVREL_CAPS_FIGURE(orderwire),
    TAVREL_CAPS_FIGURE(sched),
};
#undef TAVREL_CAPS_FIGURE

}  // namespace

// The UNIQUE(address) rule of the table makes OR REPLACE drop the station's earlier row, so a new
// report replaces all its figures and never adds a second row.
int database::newCaps(const std::string& address, const tavrel::capabilities& caps,
                      int64_t timestamp) {
    statement s(caps_db,
                "INSERT OR REPLACE INTO CAPS (address, scan_rate, chans_scanned, max_tune_time, "
                "turnaround_time, activity_timeout, listen_time, polling, lp_levels, lp_time, "
                "ale_protos, alqa, orderwire, sched, timestamp) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    s.bind(1, address);
    // Parameters count from 1: the address is 1, the thirteen figures take 2 to 14, and column
    // ends at 15 for the timestamp.
    int column = 2;
    for (const figure& f : figures) s.bind(column++, caps.*f.field);
    s.bind(column, timestamp);
    if (!s.run()) {
        TAVREL_LOG(ERROR, "Failed to insert caps!");
        return -1;
    }
    return 0;
}

// An address that is not stored is no error: the DELETE runs, matches nothing, and the result is
// 0.
int database::deleteCaps(const std::string& address) {
    statement s(caps_db, "DELETE FROM CAPS WHERE address = ?;");
    if (!s.bind(1, address).run()) {
        TAVREL_LOG(ERROR, "Failed to delete caps record for " + address);
        return -1;
    }
    return 0;
}

// Returns 0 with or without a match; when there is none, caps is left as the caller passed it.
int database::findCaps(const std::string& address, tavrel::capabilities& caps) {
    statement s(caps_db, "SELECT * FROM CAPS WHERE address = ?;");
    if (s.bind(1, address).next_row()) {
        caps.address = s.text(0);
        // Result columns count from 0, unlike parameters, so the figures start at 1 here and at 2
        // in newCaps. They end at 13, which leaves 14 for the timestamp.
        int column = 1;
        for (const figure& f : figures) caps.*f.field = s.int32(column++);
        caps.timestamp = s.int64(14);
    }
    return 0;
}

void database::serve_caps(CapsDbCtrlMsg& msg) {
    int result = 0;
    switch (msg.type()) {
        case NEW_CAPS: {
            // An absent caps message reads as thirteen zeros.
            tavrel::capabilities figures_in;
            for (const figure& f : figures) figures_in.*f.field = (msg.caps().*f.get)();
            result = newCaps(msg.address(), figures_in, msg.timestamp());
        } break;
        case DELETE_CAPS:
            result = deleteCaps(msg.address());
            break;
        case FIND_CAPS: {
            tavrel::capabilities found;
            result = findCaps(msg.address(), found);
            // With no match this copies the defaults of found, so the requested address in the
            // message is overwritten as well.
            msg.set_address(found.address);
            // mutable_caps creates the nested message when the request had none, so the reply to a
            // lookup has one in either case.
            for (const figure& f : figures) (msg.mutable_caps()->*f.set)(found.*f.field);
            msg.set_timestamp(found.timestamp);
            break;
        }
        default:
            TAVREL_LOG(ERROR,
                       "unhandled Caps DB control message type " + std::to_string(msg.type()));
            result = -1;
    }
    msg.set_type(result == 0 ? OK : ERR);
}

void database::caps_run() {
    tavrel::db::serve_loop<CapsDbCtrlMsg>(running, mailbox::capsdb_pair(),
                                          [this](CapsDbCtrlMsg& m) { serve_caps(m); });
}

}  // namespace tavrel
