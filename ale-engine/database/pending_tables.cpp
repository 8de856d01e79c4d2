// Tables whose requests are still to be served: every request is answered
// ERR, so a requester never waits on them.
#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "database.h"
#include "networkdbctrlmsg.pb.h"
#include "table_loop.h"

namespace {
// Gives several table loops one shared handler: each run method passes serve_loop its own message
// type and mailbox pair, together with the matching instance of answer_err. The template fits any
// message type whose set_type accepts ERR.
template <class Msg>
void answer_err(Msg& m) {
    // Only the type is overwritten; the other fields stay as the requester sent them, so their
    // presence in the answer does not mean that anything was read or stored.
    m.set_type(ERR);
}
}  // namespace

void database::address_run() {
    tavrel::db::serve_loop<AddressDbCtrlMsg>(running, mailbox::addressdb_pair(),
                                             answer_err<AddressDbCtrlMsg>);
}
void database::caps_run() {
    tavrel::db::serve_loop<CapsDbCtrlMsg>(running, mailbox::capsdb_pair(), answer_err<CapsDbCtrlMsg>);
}
void database::channel_run() {
    tavrel::db::serve_loop<ChannelDbCtrlMsg>(running, mailbox::channeldb_pair(),
                                             answer_err<ChannelDbCtrlMsg>);
}
void database::network_run() {
    tavrel::db::serve_loop<NetworkDbCtrlMsg>(running, mailbox::networkdb_pair(),
                                             answer_err<NetworkDbCtrlMsg>);
}
void database::alenet_run() {
    tavrel::db::serve_loop<AleNetDbCtrlMsg>(running, mailbox::alenetdb_pair(),
                                            answer_err<AleNetDbCtrlMsg>);
}
