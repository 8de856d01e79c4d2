// The DecoderMsg report and engine log line of a SELCAL detection.
#pragma once

#include <string>

#include "decodermsg.pb.h"
#include "selcal_decoder.h"

namespace tavrel {

namespace selcal_report {

// The report of the decoder's last code (run() returned 1 or 2). The
// frequency is the radio's (the modem's last frequency event); the time
// stamp is the decoder's own detection time. Returns false for any other
// result.
bool report(const SelCalDecoder& d, int result, const std::string& id, double radio_frequency,
            int logical_channel, DecoderMsg& out);
// Its engine log line, ending in a newline.
std::string log_line(const SelCalDecoder& d, int result, const std::string& id,
                     double radio_frequency);

}  // namespace selcal_report

}  // namespace tavrel
