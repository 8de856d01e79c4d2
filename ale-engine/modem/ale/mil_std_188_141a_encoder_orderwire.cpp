// Orderwire command words carried inside calls and responses (link
// quality, version and capabilities, schedules, frequency select,
// location) and the automatic message display call.
#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "caps_exchange.h"
#include "mil_std_188_141a_encoder.h"

namespace tavrel {

namespace {

const char* const tag = "[MIL-STD-188-141B ALE]: ";

// Lower-case digits without a prefix, for the log lines: 63 prints as 3f.
std::string hex(long long v) {
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}

uint32_t cmd_word(char c1, int c2, int c3) { return ale_word(ALE_CMD, c1, c2, c3); }

// Five BCD digits, 10 MHz down to 1 kHz, in bits 19-0.
uint32_t bcd_khz_digits(long long hz) {
    // 7102000 Hz gives the digits 0, 7, 1, 0, 2 and so 0x07102. Anything below 1 kHz is dropped,
    // as are digits from 100 MHz up. The value must not be negative, or the remainders would be
    // negative too; both callers see to that.
    uint32_t v = 0;
    for (long long unit = 10000000; unit >= 1000; unit /= 10)
        v = (v << 4) | static_cast<uint32_t>((hz / unit) % 10);
    return v;
}

// The one log line of the AMD call that carries no function signature.
void log_plain_info(const std::string& text) {
    using namespace std::chrono;
    // Rounding down to milliseconds also sets the print format: %T shows as many decimals as the
    // time's unit has, here three.
    std::string line = "[" + date::format("%T", floor<milliseconds>(system_clock::now())) +
                       "] [INFO] " + text + "\n";
    // With nobody reading and the mailbox at its capacity, the line is dropped instead of
    // delivered.
    if (!mailbox::log().has_consumer() && mailbox::log().size() >= mailbox::mailbox::capacity)
        return;
    mailbox::log().deliver(line);
}

}  // namespace

int mil_std_188_141a_encoder::encode_ale_lqa_word(int ber, int sinad, int ka1,
                                                  std::deque<int>& words) {
    // Low 14 bits: KA1 in bit 13, ones in bits 12-10, SINAD in 9-5, BER in 4-0. KA1 1, SINAD 20
    // and BER 3 give 0x3E83. The masks keep a large value out of its neighbour's field, but it
    // wraps: BER 32 is sent as 0.
    uint32_t w = cmd_word(ALE_CMD_LQA, 0, 0) | (static_cast<uint32_t>(ka1 & 1) << 13) | (7u << 10) |
                 (static_cast<uint32_t>(sinad & 0x1F) << 5) | static_cast<uint32_t>(ber & 0x1F);
    words.push_back(static_cast<int>(w));
    log_lines.push_back(std::string(tag) + "Sending LQA report BER " + std::to_string(ber) +
                        " SINAD " + std::to_string(sinad) + " KA1=" + std::to_string(ka1));
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_version_request_word(int comps, int formats,
                                                              std::deque<int>& words) {
    // Three bits of components sit above four bits of formats, filling one seven-bit character: 5
    // and 3 become 0x53. Masking before use makes the log show what was sent.
    comps &= 7;
    formats &= 0xF;
    words.push_back(
        static_cast<int>(cmd_word(ALE_CMD_VERSION, ALE_VERSION_REQUEST, (comps << 4) | formats)));
    log_lines.push_back(std::string(tag) + "Sending Version Request CMD comps: " + hex(comps) +
                        " formats: " + hex(formats));
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_caps_request_word(std::deque<int>& words) {
    words.push_back(static_cast<int>(cmd_word(ALE_CMD_VERSION, ALE_VERSION_CAPS, ALE_CAPS_QUERY)));
    log_lines.push_back(std::string(tag) + "Sending Capabilities Request CMD");
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_caps_response(const capabilities& caps,
                                                       std::deque<int>& words) {
    // The command word announces the response; the packed capability words follow it in index
    // order, starting at 0.
    words.push_back(
        static_cast<int>(cmd_word(ALE_CMD_VERSION, ALE_VERSION_CAPS, ALE_CAPS_RESPONSE)));
    for (int i = 0; i < caps_response_words; ++i)
        words.push_back(static_cast<int>(caps_pack_word(i, caps)));
    log_lines.push_back(std::string(tag) + "Sending Capabilities Response CMD");
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_resp_and_wait_cmd(int tc, std::deque<int>& words) {
    // Six bits are kept, so 64 would be sent as 0.
    tc &= 0x3F;
    words.push_back(static_cast<int>(cmd_word(ALE_CMD_SCHED, ALE_SCHED_RESP_AND_WAIT, tc)));
    log_lines.push_back(std::string(tag) + "Sending Respond And Wait CMD, TC=" + hex(tc));
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_meetme_cmd(int freq, int tc, int date,
                                                    std::deque<int>& words) {
    tc &= 0x7F;
    words.push_back(static_cast<int>(cmd_word(ALE_CMD_SCHED, ALE_SCHED_MEETME, tc)));
    // A time code of 127, all seven bits set, is the one that carries a date. The mask leaves the
    // three preamble bits above bit 20 at zero, which makes it a DATA word.
    if (tc == 127) words.push_back(static_cast<int>(date & 0x1FFFFF));  // DATA word
    // Widened before the sign is taken off, because the magnitude of the smallest int does not fit
    // an int.
    long long f = freq;
    bool negative = f < 0;
    f = std::llabs(f);
    // After a date word this one must be REP, since continuation words alternate DATA and REP;
    // without a date it is the first and is DATA. Bit 20 holds the sign and bits 19-0 the digits:
    // -5000 Hz gives 0x100005 below the preamble.
    uint32_t w = (static_cast<uint32_t>(tc == 127 ? ALE_REP : ALE_DATA) << 21) |
                 (negative ? 1u << 20 : 0u) | bcd_khz_digits(f);
    words.push_back(static_cast<int>(w));
    log_lines.push_back(std::string(tag) + "Sending Meet-me CMD, TC=" + hex(tc) +
                        " FO=" + std::to_string(f));
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_freq_select_cmd(int freq, std::deque<int>& words) {
    // Refused before any word is added, so the caller's list stays as it was.
    if (freq < 0) {
        log_lines.push_back(
            std::string(tag) +
            "Error encoding frequency designator, must be > 0! frequency =" + std::to_string(freq));
        return -1;
    }
    TAVREL_LOG(DEBUG, "ENCODING WITH FREQ = " + std::to_string(freq));
    // The command word takes the two digits below 1 kHz and the DATA word the five above: 7102350
    // Hz is sent as 0x35 and 0x07102. Single hertz are dropped.
    int hundreds = (freq / 100) % 10, tens = (freq / 10) % 10;
    words.push_back(static_cast<int>(cmd_word(ALE_CMD_FREQ, 0, (hundreds << 4) | tens)));
    words.push_back(static_cast<int>(bcd_khz_digits(freq)));  // DATA word
    log_lines.push_back(std::string(tag) +
                        "Sending Frequency Select CMD, F=" + std::to_string(freq));
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_one_minute_location_cmd(double lat, double lon,
                                                                 bool request, bool airborne,
                                                                 std::deque<int>& words) {
    // Out of range positions would spill into the neighbouring fields.
    if (!(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0)) {
        // The range test is written as "not within" so that NaN, for which every comparison is
        // false, ends up here too.
        log_lines.push_back(std::string(tag) + "Error encoding location, out of range lat=" +
                            std::to_string(lat) + " lon=" + std::to_string(lon));
        return -1;
    }
    TAVREL_LOGF(DEBUG, "lat=%f lon=%f\n", lat, lon);
    // Exactly zero degrees leaves the flag at 0, as south and west do.
    int n = lat > 0 ? 1 : 0, e = lon > 0 ? 1 : 0;
    // The cast cuts toward zero, so -33.75 becomes -33 and then 33 degrees. Rounding down would
    // give 34 and spoil the minutes worked out from it.
    int lat_degs = static_cast<int>(lat), lon_degs = static_cast<int>(lon);
    TAVREL_LOGF(DEBUG, "lat_degs=%d lon_degs=%d\n", lat_degs, lon_degs);
    lat_degs = std::abs(lat_degs);
    lon_degs = std::abs(lon_degs);
    TAVREL_LOGF(DEBUG, "lat_degs=%d lon_degs=%d\n", lat_degs, lon_degs);
    double alat = std::fabs(lat), alon = std::fabs(lon);
    // Minutes are cut, not rounded: 0.75 degrees gives 45. The cap keeps the result a legal minute
    // whatever the product rounds to.
    int lat_mins = std::min(59, static_cast<int>(60.0 * (alat - lat_degs)));
    int lon_mins = std::min(59, static_cast<int>(60.0 * (alon - lon_degs)));
    TAVREL_LOGF(DEBUG, "%f, %f ==> %d,%d (%d) %d,%d (%d)\n", alat, alon, lat_degs, lat_mins, n,
                lon_degs, lon_mins, e);

    // Bit 13 is the request, bit 10 is set in every such word, bit 8 is airborne, bit 7 north, and
    // bits 6-0 hold up to 90 degrees of latitude. Latitude -33.75 without either option gives
    // 0x421 in the low 14 bits.
    uint32_t cmd = cmd_word(ALE_CMD_LOCATION, 0, 0) | (request ? 1u << 13 : 0u) | (1u << 10) |
                   (airborne ? 1u << 8 : 0u) | (static_cast<uint32_t>(n) << 7) |
                   static_cast<uint32_t>(lat_degs);
    // East in bit 20, longitude degrees in 19-12 (180 needs all eight bits), longitude minutes in
    // 11-6, latitude minutes in 5-0. With latitude -33.75, longitude 151.25 gives 0x1973ED. The
    // bits above stay zero, which marks a DATA word.
    uint32_t data = (static_cast<uint32_t>(e) << 20) | (static_cast<uint32_t>(lon_degs) << 12) |
                    (static_cast<uint32_t>(lon_mins) << 6) | static_cast<uint32_t>(lat_mins);
    words.push_back(static_cast<int>(cmd));
    words.push_back(static_cast<int>(data));
    log_lines.push_back(
        std::string(tag) + "Sending 1-minute Location CMD, Req=" + std::to_string(request) +
        " Airborne=" + std::to_string(airborne) + " Lat=" + std::to_string(lat_degs) + "," +
        std::to_string(lat_mins) + " N=" + std::to_string(n) + " Lon=" + std::to_string(lon_degs) +
        "," + std::to_string(lon_mins) + " E=" + std::to_string(e));
    return 0;
}

// Shared by the AMD call and the version response. The result in out may be used only after a
// return of true, because it is already written when the later checks refuse.
bool mil_std_188_141a_encoder::prepare_amd_text(const std::string& text, std::string& out) {
    if (string_validate94(text) != 0) {
        TAVREL_LOGS(ERROR) << "failed to encode message string\n";
        return false;
    }
    // The receiver keeps the 64 set (capitals only): send lower case as capitals.
    out = text;
    // Plain range arithmetic, so the result does not depend on the locale: "abc1" becomes "ABC1".
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Must come after the change of case, or a lower-case letter would be refused instead of
    // converted.
    if (string_validate64(out) != 0) {
        TAVREL_LOGS(ERROR) << "failed to encode message string\n";
        return false;
    }
    if (out.size() > max_amd_chars) {
        TAVREL_LOGS(WARNING) << "message text longer than " << max_amd_chars << " characters\n";
        return false;
    }
    return true;
}

// Order on the air: scan words, called address twice, own address as FROM, commands, text, LQA,
// and the own address again as TIS or TWAS. All refusals of address, preamble and text come before
// the first command encoder, so none leaves command log lines behind.
int mil_std_188_141a_encoder::encode_ale_amd_message(
    int scan_count, int preamble, const std::string& to, const std::string& from,
    const std::string& text, int lqa_ber, int lqa_sinad, int lqa_report, bool version_request,
    int version_comps, int version_formats, bool caps_request, bool freq_select, int freq,
    bool /*location_report*/, bool /*location_request*/, double /*lat*/, double /*lon*/,
    bool /*airborne*/, bool respond_and_wait, int respond_and_wait_time) {
    if (to.size() > max_address_chars) {
        TAVREL_LOGS(WARNING) << "Invalid To Address Len " << strip_control(to) << std::endl;
        return -1;
    }
    if (from.size() > max_address_chars) {
        TAVREL_LOGS(WARNING) << "Invalid From Address Len " << strip_control(from) << std::endl;
        return -1;
    }
    if (preamble != ALE_TIS && preamble != ALE_TWAS) {
        TAVREL_LOGS(WARNING) << "Invalid From Address Type: " << preamble << std::endl;
        return -1;
    }
    std::string message;
    if (!prepare_amd_text(text, message)) return -1;
    // Without the own address the receiver has no sender to deliver the text from.
    if (from.empty()) {
        TAVREL_LOGS(ERROR) << "failed to build FROM address\n" << std::endl;
        return -1;
    }
    // Same limits as in encode_ale_call_probe, but the scan word is sent exactly this many times,
    // without the extra one; 0 sends no scan part.
    scan_count = std::clamp(scan_count, 0, 76);

    std::deque<int> words, scan_word;
    if (build_ale_address(ALE_TO, to.substr(0, 3), scan_word) != 0 ||
        build_ale_address(ALE_TO, to, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build to address\n" << std::endl;
        return -1;
    }
    // words served as scratch space for the address; it is copied and emptied so that the scan
    // part can go in front.
    std::deque<int> called(words);
    words.clear();
    for (int i = 0; i < scan_count; ++i)
        words.insert(words.end(), scan_word.begin(), scan_word.end());
    for (int i = 0; i < 2; ++i) words.insert(words.end(), called.begin(), called.end());
    // Names the caller ahead of the text, so a receiver that loses the closing word can still tell
    // who sent it.
    if (build_ale_address(ALE_FROM, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build FROM address\n" << std::endl;
        return -1;
    }
    if (freq_select) encode_ale_freq_select_cmd(freq, words);
    if (respond_and_wait) encode_ale_resp_and_wait_cmd(respond_and_wait_time, words);
    if (version_request) encode_ale_version_request_word(version_comps, version_formats, words);
    if (caps_request) {
        log_plain_info("Requesting capabilities");
        encode_ale_caps_request_word(words);
    }
    // message is the converted text, so capitals go out and the log line at the end shows the
    // same.
    build_ale_words(ALE_CMD, message, words);
    if (lqa_report) encode_ale_lqa_word(lqa_ber, lqa_sinad, lqa_report, words);
    // The same address was already accepted by the builder as FROM above; only the preamble
    // differs.
    build_ale_address(preamble, from, words);

    queue_message(words, std::string(tag) + "TO [" + to + "] " + word_names[preamble] + " [" +
                             from + "] AMD: " + message);
    return 0;
}

}  // namespace tavrel
