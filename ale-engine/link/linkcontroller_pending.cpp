// What the audio-sink handling, the timer pass and the AQC-ALE, DTM and
// mail-relay side will do is theirs to add; until then the thread bodies, the
// transmit side and the receive frame hand their work here. Nothing is acted
// on: audio-sink events are consumed and dropped, a timer pass tests nothing,
// an AQC request is dropped with a log line, and AQC-ALE receptions are
// reported by the frame and not yet acted on.
#include "bus/log.h"
#include "controlmsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

void linkcontroller::sink_event_handler(const AudioControlMsg& msg) { (void)msg; }

void linkcontroller::timer_pass() {}

int linkcontroller::ale_sound_lbt() { return -1; }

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
