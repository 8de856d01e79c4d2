// The ADDRESS table: the station's own ALE addresses, one row per address and
// network, with at most one primary address per network.
#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "bus/log.h"
#include "bus/request.h"
#include "database.h"
#include "sqlite_util.h"
#include "table_loop.h"
#include "table_ops.h"

namespace tavrel {

using tavrel::sql::statement;

namespace {

// Reads columns by position, so the queries that feed it with SELECT * depend on the table keeping
// the order address, network, primary flag.
tavrel::AleAddress read_address(const statement& s) {
    tavrel::AleAddress a;
    a.address = s.text(0);
    a.network = s.text(1);
    a.primary = s.int32(2) != 0;
    return a;
}

}  // namespace

// The row and, for a primary address, the demotion of the network's other
// primaries; the caller holds the transaction.
int database::insertAddress(const std::string& address, const std::string& network, int primary) {
    statement s(address_db,
                "INSERT INTO ADDRESS (address, network, primary_addr) VALUES (?, ?, ?);");
    // Any nonzero primary is stored as 1, which the demotion below relies on when it looks for
    // primary_addr = 1.
    if (!s.bind(1, address).bind(2, network).bind(3, primary != 0).run()) {
        TAVREL_LOG(ERROR, "Failed to insert address!");
        return -1;
    }
    if (primary) {
        // The address != ? condition spares the row just inserted. With A primary in a network,
        // inserting B as primary sets A to 0 and leaves B at 1; other networks are not touched.
        statement clear(address_db,
                        "UPDATE ADDRESS SET primary_addr = 0 WHERE network = ? AND address != ? "
                        "AND primary_addr = 1;");
        if (!clear.bind(1, network).bind(2, address).run()) {
            TAVREL_LOG(ERROR, "Failed to clear primaries!");
            return -1;
        }
    }
    return 0;
}

int database::newAddress(const std::string& address, const std::string& network, int primary) {
    // One transaction: a primary address that could not demote the others
    // must not stay beside them as a second primary.
    tavrel::sql::transaction t(address_db);
    // A failed insert or demotion returns before the commit. If the transaction did not begin, the
    // insert is skipped and the result rests on commit().
    if (t.begun() && insertAddress(address, network, primary) != 0) return -1;
    if (!t.commit()) {
        TAVREL_LOG(ERROR, "Failed to insert address!");
        return -1;
    }
    return 0;
}

int database::modAddress(const std::string& old_address, const std::string& old_network,
                         const std::string& address, const std::string& network, int primary) {
    // The new row goes in through insertAddress, not newAddress, because newAddress opens a
    // transaction of its own. Deleting first lets a row be replaced under an unchanged address and
    // network, for instance to change just its primary flag.
    return tavrel::db::replace_row(
        address_db, [&] { return deleteAddress(old_address, old_network); },
        "failed to remove old address", [&] { return insertAddress(address, network, primary); },
        "failed to insert new address");
}

int database::deleteAddress(const std::string& address, const std::string& network) {
    // Both statements have the same WHERE clause with its placeholders in the same order, so one
    // list of values fits both.
    return tavrel::db::delete_rows(address_db,
                                   "SELECT * FROM ADDRESS WHERE address = ? AND network = ?;",
                                   "DELETE FROM ADDRESS WHERE address = ? AND network = ?;",
                                   {address, network}, "Failed to delete address " + address);
}

int database::findAddress(const std::string& address, const std::string& network,
                          tavrel::AleAddress& record) {
    statement s(address_db, "SELECT * FROM ADDRESS WHERE address = ? AND network = ?;");
    // Finding no row is not an error: record keeps what the caller put in it and the result is
    // still 0.
    if (s.bind(1, address).bind(2, network).next_row()) record = read_address(s);
    return 0;
}

// Appends to the vector without clearing it, in whatever order the database returns the rows,
// since the query asks for none.
int database::getAddresses(std::vector<tavrel::AleAddress>& addresses) {
    statement s(address_db, "SELECT * FROM ADDRESS;");
    while (s.next_row()) addresses.push_back(read_address(s));
    return 0;
}

// The request message is also the reply: each case works on msg in place, and its type is
// overwritten with OK or ERR at the end, so the type has to be read before that. A change that
// succeeded is then announced as an event.
void database::serve_address(AddressDbCtrlMsg& msg) {
    int result = 0;
    bool change = false;
    switch (msg.type()) {
        case NEW_ADDRESS:
            result = newAddress(msg.address(), msg.network(), msg.primary());
            change = true;
            break;
        case MOD_ADDRESS:
            result = modAddress(msg.old_address(), msg.old_network(), msg.address(), msg.network(),
                                msg.primary());
            change = true;
            break;
        case DELETE_ADDRESS:
            result = deleteAddress(msg.address(), msg.network());
            change = true;
            break;
        case FIND_ADDRESS: {
            // A search without a match leaves this record as constructed, and its fields replace
            // the requested ones in a reply that is still OK. A requester has to look at the
            // returned address to tell a miss.
            tavrel::AleAddress found;
            result = findAddress(msg.address(), msg.network(), found);
            msg.set_address(found.address);
            msg.set_network(found.network);
            msg.set_primary(found.primary);
            break;
        }
        case GET_ADDRESSES: {
            std::vector<tavrel::AleAddress> all;
            result = getAddresses(all);
            for (const tavrel::AleAddress& a : all) {
                // The new row belongs to msg, so the pointer is just for filling it in and is not
                // freed here.
                DbAddress* row = msg.add_addresses();
                row->set_address(a.address);
                row->set_network(a.network);
                row->set_primary(a.primary);
            }
            break;
        }
        default:
            TAVREL_LOG(ERROR,
                       "unhandled Network DB control message type " + std::to_string(msg.type()));
            result = -1;
    }
    msg.set_type(result == 0 ? OK : ERR);
    // Lookups and failed changes send no event. The event copies the fields still in msg from the
    // request: after MOD_ADDRESS these are the new address and network, not the old ones, and
    // after DELETE_ADDRESS the pair that was named for deletion.
    if (change && result == 0) {
        AddressDbEventMsg e;
        e.set_type(ADDRESS_UPDATE);
        e.set_address(msg.address());
        e.set_network(msg.network());
        e.set_primary(msg.primary());
        mailbox::deliver_address_event(tavrel::db::wire(e));
    }
}

void database::address_run() {
    // The handler returns nothing, so success or failure reaches the requester through the type
    // that serve_address sets in the message, including ERR for a type it does not know.
    tavrel::db::serve_loop<AddressDbCtrlMsg>(running, mailbox::addressdb_pair(),
                                             [this](AddressDbCtrlMsg& m) { serve_address(m); });
}

}  // namespace tavrel
