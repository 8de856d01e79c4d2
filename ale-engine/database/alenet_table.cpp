// The ALENET table: the station's ALE nets, keyed by name, with the member
// list stored exactly as the requester gave it.
#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "bus/log.h"
#include "bus/request.h"
#include "database.h"
#include "sqlite_util.h"
#include "table_loop.h"
#include "table_ops.h"

namespace tavrel {

using tavrel::sql::statement;

namespace {

// Fields are picked by position out of SELECT *, so the numbers 0 to 5 must follow the column
// order in the CREATE TABLE text for ALENET: name, address, network, link, response, members.
tavrel::AleNet read_net(const statement& s) {
    tavrel::AleNet n;
    n.name = s.text(0);
    n.address = s.text(1);
    n.network = s.text(2);
    n.link = s.int32(3);
    n.response = s.int32(4);
    // The stored text becomes the single element of the list, commas included; nothing is split
    // here.
    n.members = {s.text(5)};
    return n;
}

// Out is either the control message itself, when one net was asked for, or one entry of its
// repeated nets. Both have the same setters, so one template fills both.
template <class Out>
void write_net(const tavrel::AleNet& n, Out& out) {
    out.set_name(n.name);
    out.set_address(n.address);
    out.set_network(n.network);
    out.set_link(n.link);
    out.set_response(n.response);
    out.set_members(tavrel::db::join_commas(n.members));
}

}  // namespace

// The name column is UNIQUE, so inserting a name that is already stored fails and gives -1. modNet
// therefore has to delete before it calls this.
int database::newNet(const std::string& name, const std::string& address,
                     const std::string& network, int link, int response,
                     const std::string& members) {
    statement s(alenet_db,
                "INSERT INTO ALENET (name, address, network, link, response, members) "
                "VALUES (?, ?, ?, ?, ?, ?);");
    if (!s.bind(1, name)
             .bind(2, address)
             .bind(3, network)
             .bind(4, link)
             .bind(5, response)
             .bind(6, members)
             .run()) {
        TAVREL_LOG(ERROR, "Failed to insert alenet!");
        return -1;
    }
    return 0;
}

// A changed net is a newly inserted row, not an updated one, so it may move to another place in
// the list that getNets returns.
int database::modNet(const std::string& name, const std::string& address,
                     const std::string& network, int link, int response,
                     const std::string& members) {
    return tavrel::db::replace_row(
        alenet_db, [&] { return deleteNet(name); }, "failed to delete old net",
        [&] { return newNet(name, address, network, link, response, members); },
        "failed to insert new net");
}

int database::deleteNet(const std::string& name) {
    return tavrel::db::delete_rows(alenet_db, "SELECT * FROM ALENET WHERE name = ?;",
                                   "DELETE FROM ALENET WHERE name = ?;", {name},
                                   "Failed to delete network " + name);
}

int database::deleteNets() {
    return tavrel::db::run_logged(alenet_db, "DELETE FROM ALENET;", "Failed to delete nets");
}

// Returns 0 whether or not a row matched. Without a match, net keeps what the caller put in it, so
// the result code alone does not tell the two cases apart.
int database::findNet(const std::string& name, tavrel::AleNet& net) {
    statement s(alenet_db, "SELECT * FROM ALENET WHERE name = ?;");
    if (s.bind(1, name).next_row()) net = read_net(s);
    return 0;
}

// Rows are appended; whatever nets already held stays in front of them.
int database::getNets(std::vector<tavrel::AleNet>& nets) {
    statement s(alenet_db, "SELECT * FROM ALENET;");
    while (s.next_row()) nets.push_back(read_net(s));
    return 0;
}

// The reply is built in the request message itself: fields are overwritten by lookups, and the
// type becomes OK or ERR.
void database::serve_alenet(AleNetDbCtrlMsg& msg) {
    int result = 0;
    bool change = false;
    switch (msg.type()) {
        case NEW_NET:
        case MOD_NET: {
            // newNet and modNet share one signature, so a member pointer picks between them and
            // the argument list is written once.
            auto op = msg.type() == NEW_NET ? &database::newNet : &database::modNet;
            result = (this->*op)(msg.name(), msg.address(), msg.network(), msg.link(),
                                 msg.response(), msg.members());
            change = true;
            break;
        }
        case DELETE_NET:
            result = deleteNet(msg.name());
            change = true;
            break;
        case DELETE_NETS:
            result = deleteNets();
            change = true;
            break;
        case FIND_NET: {
            tavrel::AleNet n;
            result = findNet(msg.name(), n);
            write_net(n, msg);
            break;
        }
        case GET_NETS: {
            std::vector<tavrel::AleNet> all;
            result = getNets(all);
            for (const tavrel::AleNet& n : all) write_net(n, *msg.add_nets());
            break;
        }
        default:
            TAVREL_LOG(ERROR,
                       "unhandled AleNet DB control message type " + std::to_string(msg.type()));
            result = -1;
    }
    // Kept before set_type replaces it, because the event below depends on what was asked.
    const MessageType request = msg.type();
    msg.set_type(result == 0 ? OK : ERR);
    // Lookups and failed changes end here, so an event is sent only for a change that succeeded.
    if (!change || result != 0) return;
    // Deletions are announced too, so the link controller stops answering
    // calls to a net that no longer exists.
    AleNetDbEventMsg e;
    e.set_type(ALENET_UPDATE);
    // An event without a name stands for the whole table, after DELETE_NETS; a single deletion
    // carries the name and no other net field.
    if (request != DELETE_NETS) e.set_name(msg.name());
    if (request == NEW_NET || request == MOD_NET) {
        e.set_address(msg.address());
        e.set_network(msg.network());
        e.set_link(msg.link());
        e.set_response(msg.response());
        e.set_members(msg.members());
    }
    mailbox::deliver_alenet_event(tavrel::db::wire(e));
}

void database::alenet_run() {
    tavrel::db::serve_loop<AleNetDbCtrlMsg>(running, mailbox::alenetdb_pair(),
                                            [this](AleNetDbCtrlMsg& m) { serve_alenet(m); });
}

}  // namespace tavrel
