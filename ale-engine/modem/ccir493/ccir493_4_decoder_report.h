// The DecoderMsg reports and engine log lines made from the CCIR 493-4
// decoder's results: a decoded call, an abort, and the sync, dot and
// channel detections. The receive chain builds them on its own thread and
// delivers them; the text fields arrive already stripped of control
// characters by the decoder.
#pragma once

#include <string>
#include <vector>

#include "ccir493_4_decoder.h"
#include "decodermsg.pb.h"

namespace tavrel {

namespace ccir493_4_report {

// Position of a location report or emergency call: the first eight data
// symbols as degrees, minutes and thousandths of a minute; bit 0 of the
// status marks north, bit 1 east.
struct position {
    double lat = 0, lon = 0;
};
position decode_position(int status, const std::vector<int>& gd);

// The report of the decoder's last call (work() returned 1).
DecoderMsg call(const ccir493_4_decoder& d, const std::string& id, int logical_channel);
// Its engine log line, ending in a newline.
std::string call_log_line(const ccir493_4_decoder& d, const std::string& id);

// An abort (work() returned -1): the type, the channel and where the decoder
// was listening (frequency, time, selective-call family), so the link
// controller can tie it to a channel like any other reception.
DecoderMsg abort(const ccir493_4_decoder& d, int logical_channel);
std::string abort_log_line(const ccir493_4_decoder& d, const std::string& id);

// The detection reports: RESULT_SYNC ("SYNC") and RESULT_DOT ("DOT") give a
// call detection, RESULT_CHAN_DETECT a channel detection. Returns false for
// any other result.
bool detection(const ccir493_4_decoder& d, int result, int logical_channel, DecoderMsg& out);

// A selective revertive heard (ccir493_4_revertive_detector) at `frequency`:
// DEC_CCIR_493_4_REVERTIVE, and its log line.
DecoderMsg revertive(double frequency, int logical_channel);
std::string revertive_log_line(double frequency, const std::string& id);

}  // namespace ccir493_4_report

}  // namespace tavrel
