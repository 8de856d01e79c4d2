// What the AQC-ALE, DTM and mail-relay side will do is theirs to add; until
// then the transmit side and the receive frame hand their work here. Nothing
// is acted on: an AQC request is dropped with a log line, a relay pass and a
// DTM block time-out do nothing, and AQC-ALE receptions are reported by the
// frame and not yet acted on.
#include "bus/log.h"
#include "controlmsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

void linkcontroller::aqc_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order) {
    (void)order;
    TAVREL_LOG(WARNING, "AQC request not handled: subtype " + std::to_string(req.subtype()));
}

void linkcontroller::mail_relay_pass() {}

bool linkcontroller::aqc_dtm_block_timeout() { return false; }

void linkcontroller::aqc_reception(const DecoderMsg& d, LinkControllerRxMsg& report,
                                   rx_frame& frame) {
    (void)d, (void)report, (void)frame;
}

}  // namespace tavrel
