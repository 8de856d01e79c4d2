// The DecoderMsg reports and engine log lines made from the ALE decoder's
// results: one report per decoded ALE or AQC-ALE message, the abort, and the
// call and channel detections. The receive chain builds them on its own
// thread and delivers them; modemtool prints them.
#pragma once

#include <string>
#include <vector>

#include "decodermsg.pb.h"
#include "mil_std_188_141a_decoder.h"

namespace tavrel {

namespace ale_report {

// The report of one decoded message (work() returned 1).
DecoderMsg message(const tavrel::mil_std_188_141a_decoder::decoded_message& m,
                   const std::string& id, int logical_channel);
// Its engine log line, ending in a newline; air text with control
// characters replaced.
std::string message_log_line(const tavrel::mil_std_188_141a_decoder::decoded_message& m,
                             const std::string& id);

// An abort (work() returned -1): the type, the channel and where the
// decoder was listening (frequency, time, ALE family), so the link controller
// can tie it to a channel like any other reception.
DecoderMsg abort(const tavrel::mil_std_188_141a_decoder& d, int logical_channel);

// Result 2 gives a call detection (the last word's type and address),
// result 4 a channel detection. False for any other result.
bool detection(tavrel::mil_std_188_141a_decoder& d, int result, int logical_channel,
               DecoderMsg& out);

}  // namespace ale_report

}  // namespace tavrel
