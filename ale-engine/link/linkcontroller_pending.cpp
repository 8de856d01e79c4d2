// What the receive path and the AQC-ALE, DTM and mail-relay side will do is
// theirs to add; until then the decoder thread, the transmit-request handler
// and the timer pass hand their work here. Nothing is acted on: decoded
// receptions are consumed and dropped, an AQC request is dropped with a log
// line, a relay pass and a DTM block time-out do nothing.
#include "bus/log.h"
#include "controlmsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

void linkcontroller::decoder_msg_handler(const std::string& bytes) { (void)bytes; }

void linkcontroller::aqc_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order) {
    (void)order;
    TAVREL_LOG(WARNING, "AQC request not handled: subtype " + std::to_string(req.subtype()));
}

void linkcontroller::mail_relay_pass() {}

bool linkcontroller::aqc_dtm_block_timeout() { return false; }

}  // namespace tavrel
