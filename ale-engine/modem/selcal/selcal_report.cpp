/*
 * Turns a detection into a protobuf message and a log line; both read the code the decoder keeps
 * until its next detection, so call them before feeding it more samples.
 */
#include "selcal_report.h"

#include <iomanip>
#include <sstream>

#include "bus/log.h"

namespace tavrel {

namespace selcal_report {

bool report(const SelCalDecoder& d, int result, const std::string& id, double radio_frequency,
            int logical_channel, DecoderMsg& out) {
    // Cleared before the result is checked, so a refused result leaves no fields of an earlier
    // call.
    out.Clear();
    if (result != SelCalDecoder::RESULT_SELCAL16 && result != SelCalDecoder::RESULT_SELCAL32)
        return false;
    out.set_type(DEC_SELCAL);
    out.set_logical_channel(logical_channel);
    out.add_to_address(d.get_to_addr());  // letters and digits of the tone table
    // The tones found decide this, not the switch: AB-CD gives 7 even with SELCAL32 on, 1A-CD
    // gives 8.
    out.set_selcall_type(result == SelCalDecoder::RESULT_SELCAL16 ? 7 : 8);
    out.set_frequency(radio_frequency);
    out.set_timestamp(d.getDecodeTimestamp());
    out.set_id(id);
    return true;
}

std::string log_line(const SelCalDecoder& d, int result, const std::string& id,
                     double radio_frequency) {
    std::ostringstream os;
    // Without std::fixed, 5680000 would print as 5.68e+06.
    os << time_of_day_stamp() << "[" << id << "][FRQ " << std::fixed << std::setprecision(6)
       << radio_frequency << "]"
       << (result == SelCalDecoder::RESULT_SELCAL32 ? "[SELCAL 32]" : "[SELCAL 16]") << ": TO ["
       << d.get_to_addr() << "] \n";
    return os.str();
}

}  // namespace selcal_report

}  // namespace tavrel
