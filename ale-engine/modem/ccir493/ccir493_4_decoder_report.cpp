/*
 * Turns the state of a decoder into event messages for the rest of the program and into matching
 * text lines for the log. The functions keep nothing between calls: they read the decoder through
 * its getters, which hold the last accepted call until another replaces it, so a call's message
 * and log line have to be built before the next call is parsed. Both take a position through the
 * same conversion, so they report the same coordinates.
 */
#include "ccir493_4_decoder_report.h"

#include <ctime>
#include <iomanip>
#include <sstream>

#include "bus/log.h"

namespace tavrel {

namespace ccir493_4_report {

namespace {

// Status requests (103) and status responses (110) have no label of their own and take the
// default.
const char* label(int message_type) {
    switch (message_type) {
        case 102:
        case 116:
            return "PAGE";
        case 120:
        case 124:
            return "CALL";
        case 121:
            return "GPS RESPONSE";
        case 122:
            return "EMERGENCY";
        case 123:
        case 127:
            return "TEST";
        case 125:
            return "GPS REQUEST";
        case 126:
            return "ACK";
        default:
            return "UKWN";
    }
}

// The parser stores GSB and GD for these two types only; after any other call the getters still
// return an older position, which must not be reported.
bool has_position(int message_type) { return message_type == 121 || message_type == 122; }

}  // namespace

position decode_position(int status, const std::vector<int>& gd) {
    // Digits start at zero, so a short vector gives zero digits instead of a read past its end.
    // The ninth GD symbol counts only in the parser's parity check and is not used here.
    int d[16] = {};
    for (int i = 0; i < 8 && i < static_cast<int>(gd.size()); ++i) {
        d[2 * i] = (gd[i] / 10) % 10;
        d[2 * i + 1] = gd[i] % 10;
    }
    // Eight digits make one coordinate: three of degrees, two of minutes, three of thousandths of
    // a minute. Symbols 3, 35, 21, 23 give digits 03352123, that is 33 degrees 52.123 minutes, or
    // about 33.8687.
    auto coord = [&](int o) {
        return (100 * d[o] + 10 * d[o + 1] + d[o + 2]) +
               ((10 * d[o + 3] + d[o + 4]) + (100 * d[o + 5] + 10 * d[o + 6] + d[o + 7]) / 1000.0) /
                   60.0;
    };
    position p{coord(0), coord(8)};
    // A set bit keeps the value positive: status 3 leaves both signs alone, status 0 negates both.
    if (!(status & 1)) p.lat = -p.lat;
    if (!(status & 2)) p.lon = -p.lon;
    return p;
}

DecoderMsg call(const ccir493_4_decoder& d, const std::string& id, int logical_channel) {
    DecoderMsg m;
    m.set_type(DEC_CCIR_493_4);
    m.set_logical_channel(logical_channel);
    if (!d.get_to_addr().empty()) m.add_to_address(d.get_to_addr());
    if (!d.get_from_addr().empty()) m.set_from_address(d.get_from_addr());
    if (!d.get_message().empty()) m.set_message(d.get_message());
    m.set_selcall_type(4);
    m.set_message_type(d.get_message_type());
    // Constants, since the decoder has no getter for a measured value.
    m.set_ber(30);
    m.set_sinad(30);
    m.set_catagory(d.get_category());
    m.set_arq(d.get_arq());
    m.set_frequency(d.getDecodeFrequency());
    m.set_timestamp(d.getDecodeTimestamp());
    m.set_id(id);
    if (has_position(d.get_message_type())) {
        position p = decode_position(d.get_GSB(), d.get_GD());
        m.set_gps_status(d.get_GSB());
        m.set_gps_lat(p.lat);
        m.set_gps_lon(p.lon);
    }
    return m;
}

std::string call_log_line(const ccir493_4_decoder& d, const std::string& id) {
    std::ostringstream os;
    os << time_of_day_stamp() << "[" << id << "][FRQ " << std::fixed << std::setprecision(6)
       << d.getDecodeFrequency() << "][CCIR 493-4 SELCALL]: " << label(d.get_message_type())
       << ": TO [" << d.get_to_addr() << "] De [" << d.get_from_addr() << "] " << d.get_message()
       << " ";
    if (has_position(d.get_message_type())) {
        position p = decode_position(d.get_GSB(), d.get_GD());
        // Leaving fixed notation makes the precision count significant digits: 33.868717 prints as
        // 33.8687, while the frequency above has six decimals.
        os << std::defaultfloat << std::setprecision(6) << "LOCATION: " << p.lat << ", " << p.lon
           << " (" << std::hex << d.get_GSB() << std::dec << ")";
    }
    os << "\n";
    return os.str();
}

// Carries no addresses or text, because after a rejected call the getters still hold the previous
// good one.
DecoderMsg abort(const ccir493_4_decoder& d, int logical_channel) {
    DecoderMsg m;
    m.set_type(DEC_CCIR_DECODER_ABORT_EVENT);
    m.set_logical_channel(logical_channel);
    m.set_frequency(d.getDecodeFrequency());
    m.set_timestamp(d.getDecodeTimestamp());
    m.set_selcall_type(4);
    return m;
}

std::string abort_log_line(const ccir493_4_decoder& d, const std::string& id) {
    std::ostringstream os;
    os << time_of_day_stamp() << "[" << id << "][FRQ " << d.getDecodeFrequency()
       << "][CCIR 493-4 SELCALL]: ERROR DETECTED, DECODER ABORT\n";
    return os.str();
}

bool detection(const ccir493_4_decoder& d, int result, int logical_channel, DecoderMsg& out) {
    // Cleared first, so a false return leaves an empty message and nothing from an earlier use.
    out.Clear();
    switch (result) {
        case ccir493_4_decoder::RESULT_SYNC:
        case ccir493_4_decoder::RESULT_DOT:
            out.set_type(DEC_DECODER_CALL_DETECT_EVENT);
            out.set_call_type(result == ccir493_4_decoder::RESULT_SYNC ? "SYNC" : "DOT");
            break;
        case ccir493_4_decoder::RESULT_CHAN_DETECT:
            out.set_type(DEC_DECODER_CHAN_DETECT_EVENT);
            break;
        default:
            return false;
    }
    out.set_frequency(d.getDecodeFrequency());
    out.set_timestamp(d.getDecodeTimestamp());
    out.set_selcall_type(4);
    out.set_logical_channel(logical_channel);
    return true;
}

DecoderMsg revertive(double frequency, int logical_channel) {
    DecoderMsg m;
    m.set_type(DEC_CCIR_493_4_REVERTIVE);
    m.set_logical_channel(logical_channel);
    m.set_selcall_type(4);
    m.set_frequency(frequency);
    return m;
}

std::string revertive_log_line(double frequency, const std::string& id) {
    std::ostringstream os;
    os << time_of_day_stamp() << "[" << id << "][FRQ " << std::fixed << std::setprecision(6)
       << frequency << "][CCIR 493-4 SELCALL]: REVERTIVE HEARD\n";
    return os.str();
}

}  // namespace ccir493_4_report

}  // namespace tavrel
