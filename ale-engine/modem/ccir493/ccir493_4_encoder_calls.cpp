// The numeric CCIR 493-4 calls: standard, Vertex, Icom and Codan forms of
// selective, test, page, telephone, hang-up, status and position calls.
// Each builder checks its addresses, records its log lines, and queues the
// dot pattern, the phasing sequence and the call's symbols in one step.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "bus/log.h"
#include "ccir493_4_encoder.h"
#include "ccir493_4_encoder_call.h"

namespace tavrel {

using namespace ccir493_4;

namespace {

// Builds each numeric call as a list of symbols and appends it to the transmit queue as one
// transmission. An encode function picks the format, markers and end symbols, and most pass them
// to a shared helper that checks the addresses, logs the call and interleaves the symbols for time
// diversity. All accepted calls end in queue, which puts the dot pattern and phasing in front.
// Values outside the code table are not caught where they arise: they mark the call invalid, and
// queue then refuses it. Log lines are recorded before that point, so a refused call can still
// leave some.
constexpr unsigned long_limit = 1000000;
constexpr unsigned four_digit_limit = 10000;

// A long address: two symbols below 10,000, three from there on.
std::vector<int> long_address(unsigned a) {
    // 1234 becomes 12, 34 and 123456 becomes 12, 34, 56. Each address picks its own length, so one
    // call can mix both forms.
    if (a < four_digit_limit) return {int(a / 100), int(a % 100)};
    return {int(a / 10000), int(a % 10000 / 100), int(a % 100)};
}

// Expects an address below 10,000; a larger one would give a first symbol above 99. 42 becomes 0,
// 42.
std::vector<int> four_digit_address(unsigned a) { return {int(a / 100), int(a % 100)}; }

// When both addresses are out of range, the warning names the called one.
bool long_addresses_ok(unsigned to, unsigned from) {
    if (to < long_limit && from < long_limit) return true;
    if (to < long_limit)
        TAVREL_LOGF(WARNING, "Invalid From Address %d\n", int(from));
    else
        TAVREL_LOGF(WARNING, "Invalid To Address %d\n", int(to));
    return false;
}

bool four_digit_addresses_ok(unsigned to, unsigned from) {
    if (to >= four_digit_limit) {
        TAVREL_LOGF(WARNING, "Invalid To Address %d\n", int(to));
        return false;
    }
    if (from >= four_digit_limit) {
        TAVREL_LOGF(WARNING, "Invalid From Address %d\n", int(from));
        return false;
    }
    return true;
}

// dx = head..., then tail...
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Icom and Codan texts: each character c as the symbol c - 27.
std::vector<int> offset_text(const char* text, size_t n) {
    // "A" (65) becomes 38 and a space becomes 5. Characters below code 27 turn negative, which
    // makes the call invalid instead of being dropped from the text. The unsigned cast keeps bytes
    // above 127 from turning negative through their sign.
    std::vector<int> v;
    for (size_t i = 0; i < n; ++i) v.push_back(int(static_cast<unsigned char>(text[i])) - 27);
    return v;
}

// A null text is refused even with length 0, while an empty non-null text passes. A length equal
// to max is accepted.
bool page_text_ok(const char* sig, const char* text, size_t n, size_t max) {
    if (!text) {
        TAVREL_LOGF(ERROR, "ERROR: message is NULL!\n");
        return false;
    }
    if (n > max) {
        TAVREL_LOGF(WARNING, "%s: message length (%d) exceeds max message size\n", sig, int(n));
        return false;
    }
    return true;
}

// line must end in the bracket that is removed here, and closing has to bring its own "]" to
// replace it.
std::string with_closing(std::string line, const std::string& closing) {
    line.pop_back();  // the address line's closing "]"
    return line + closing;
}

}  // namespace

namespace ccir493_4_detail {

// "12345" gives 5, 12, 34, 50. The leading count is what tells this number from "123450", whose
// digit pairs are the same. number must not be null, and out is untouched when the result is
// false.
bool phone_symbols(const char* number, std::vector<int>& out) {
    std::vector<int> digits;
    for (const char* c = number; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        digits.push_back(*c - '0');
    }
    // The digit count is sent as a symbol itself, so it has to be in the code table too.
    if (digits.empty() || !is_symbol(int(digits.size()))) return false;
    out.push_back(int(digits.size()));
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(10 * digits[i] + (i + 1 < digits.size() ? digits[i + 1] : 0));
    return true;
}

// The null test must precede the empty test, which reads the first character, and phone_symbols
// relies on both having passed.
bool phone_ok(const char* number, const char* null_message, std::vector<int>& out) {
    if (!number) {
        TAVREL_LOGF(WARNING, "%s", null_message);
        return false;
    }
    if (!*number) {
        TAVREL_LOGF(ERROR, "%s", "ERROR: telephone number string is zero-length!\n");
        return false;
    }
    if (!phone_symbols(number, out)) {
        TAVREL_LOGF(ERROR, "%s", "ERROR: telephone number must be 1 to 127 decimal digits\n");
        return false;
    }
    return true;
}

}  // namespace ccir493_4_detail

// width is a minimum: with width 4, addresses 42 and 123456 print as "TO [0042] De [123456]". setw
// applies to one output, so it is repeated for the second address.
std::string ccir493_4_encoder::address_line(unsigned to, unsigned from, unsigned width) const {
    std::ostringstream s;
    s << "TO [" << std::setw(width) << std::setfill('0') << to << "] De [" << std::setw(width)
      << std::setfill('0') << from << "]";
    return s.str();
}

// The validity test has to stay ahead of everything else. It keeps a refused call from leaving a
// stray dot pattern in the queue, and it guards the code_table lookups below, which use the
// symbols as indexes without a check of their own.
int ccir493_4_encoder::queue(call& c, const char* signature) {
    if (!c.valid) {
        TAVREL_LOGF(WARNING, "%s: a value of the call is outside the code table, not sent\n",
                    signature);
        return -1;
    }
    if (generate_dot_pattern(c.ms) != 0) {
        TAVREL_LOGF(ERROR, "%s: error: failed to generate the dot sequence\n", signature);
        return -1;
    }
    for (int s : phasing) encoder_buffer.push_back(code_table[s]);
    for (int s : c.symbols) encoder_buffer.push_back(code_table[s]);
    return 0;
}

int ccir493_4_encoder::long_call(const char* sig, unsigned ms, unsigned to, unsigned from,
                                 const char* title, int format, const std::vector<int>& tail) {
    if (!long_addresses_ok(to, from)) return -1;
    log(title);
    // The called address alone sets the width for both addresses in the log line.
    log(address_line(to, from, to < four_digit_limit ? 4 : 6));
    call c(ms);
    // The last two symbols of an interleaved list get no repeat, so the tail has to end in at
    // least two expendable ones. With three end symbols, both addresses and the first end symbol
    // are repeated. A selective call from 5678 to 1234 has 9 symbols here and 18 after
    // interleaving.
    c.interleave(join({{format}, long_address(to), {sym_category}, long_address(from), tail}));
    return queue(c, sig);
}

// A null title means that no log lines are recorded. The symbols in after follow the interleaved
// part and are sent once, without repeats.
int ccir493_4_encoder::four_digit_call(const char* sig, unsigned ms, unsigned to, unsigned from,
                                       const char* title, int format, const std::vector<int>& tail,
                                       const std::vector<int>& after) {
    if (!four_digit_addresses_ok(to, from)) return -1;
    if (title) {
        log(title);
        log(address_line(to, from, 4));
    }
    call c(ms);
    c.interleave(
        join({{format}, four_digit_address(to), {sym_category}, four_digit_address(from), tail}));
    c.symbols_of(after);
    return queue(c, sig);
}

int ccir493_4_encoder::encode_selcall(unsigned ms, unsigned to, unsigned from) {
    return long_call(
        "int ccir493_4_encoder::encode_selcall(unsigned int, unsigned int, unsigned int)", ms, to,
        from, "ENCODE SELECTIVE CALL", fmt_selective, {sym_eos, sym_eos, sym_eos});
}

int ccir493_4_encoder::encode_testcall(unsigned ms, unsigned to, unsigned from) {
    return long_call(
        "int ccir493_4_encoder::encode_testcall(unsigned int, unsigned int, unsigned int)", ms, to,
        from, "ENCODE TEST CALL", fmt_test, {sym_eos, sym_eos, sym_eos});
}

// The Vertex form closes with 117, 126, 127 after the interleaved call.
int ccir493_4_encoder::encode_vx_selcall(unsigned ms, unsigned to, unsigned from) {
    // The three closing symbols bring the 18 interleaved ones to 21. Unlike encode_selcall, this
    // form refuses addresses of 10,000 and above.
    return four_digit_call(
        "int ccir493_4_encoder::encode_vx_selcall(unsigned int, unsigned int, unsigned int)", ms,
        to, from, "ENCODE VX SELECTIVE", fmt_selective, {sym_eos, sym_eos, sym_eos},
        {sym_eos, sym_ack_marker, 127});
}

int ccir493_4_encoder::encode_vx_testcall(unsigned ms, unsigned to, unsigned from) {
    return four_digit_call(
        "int ccir493_4_encoder::encode_vx_testcall(unsigned int, unsigned int, unsigned int)", ms,
        to, from, "ENCODE VX TEST CALL", fmt_test, {sym_eos, sym_eos, sym_eos},
        {sym_eos, sym_ack_marker, 127});
}

// text is read by its length n and needs no terminating zero. Addresses may have up to six digits,
// unlike the Icom and Codan pages. The text is logged before its length and content are checked,
// so a refused page can still appear in the log.
int ccir493_4_encoder::encode_open_pagecall(unsigned ms, unsigned to, unsigned from,
                                            const char* text, size_t n) {
    static const char* sig =
        "int ccir493_4_encoder::encode_open_pagecall(unsigned int, unsigned int, unsigned int, "
        "const char *, size_t)";
    if (!long_addresses_ok(to, from)) return -1;
    if (!text || n == 0) {
        TAVREL_LOGF(WARNING, "%s: the page text is empty\n", sig);
        return -1;
    }
    log("ENCODE OPEN PAGE CALL");
    // strip_control runs over the finished line because the page text comes straight from the
    // caller and may hold control characters.
    log(tavrel::strip_control(with_closing(address_line(to, from, to < four_digit_limit ? 4 : 6),
                                           "] " + std::string(text, n))));
    if (n > open_page_max) {
        TAVREL_LOGF(WARNING,
                    "%s: message length (%d) exceeds max message size for Open Selcall (32)\n", sig,
                    int(n));
        return -1;
    }
    // Each character goes as the symbol of its code. The receiver ends the
    // text at the first end of sequence (117, a lower-case "u"), so a text
    // holding one would arrive cut: refused. A one-character text sends the
    // end of sequence as its second character, so nothing follows it.
    if (std::memchr(text, ccir493_4::sym_eos, n)) {
        TAVREL_LOGF(DEBUG,
                    "%s: the page text holds a lower-case \"u\", which ends the text at the "
                    "receiver\n",
                    sig);
        return -1;
    }
    auto ch = [&](size_t i) {
        return i < n ? int(static_cast<unsigned char>(text[i])) : ccir493_4::sym_eos;
    };
    call c(ms);
    // The first two characters close the interleaved part, where the last two symbols have no
    // repeat. Their slots carry the repeats of the last address symbol and of sym_open_page, so
    // each character of the text is sent once.
    c.interleave(join({{fmt_selective},
                       long_address(to),
                       {sym_category},
                       long_address(from),
                       {sym_open_page, ch(0), ch(1)}}));
    // Does nothing for texts of one or two characters. With four-digit addresses, a five-character
    // page has 18 interleaved symbols, 3 more characters and 5 end symbols, 26 in all.
    for (size_t i = 2; i < n; ++i) c.symbol(ch(i));
    c.symbols_of({sym_eos, sym_eos, sym_eos, sym_eos, sym_eos});
    return queue(c, sig);
}

// Icom and Codan pages: 123, A1, A2, 100, S1, S2, 102, 100, text, then
// their own closing, all under the diversity rule.
int ccir493_4_encoder::four_digit_page(const char* sig, unsigned ms, unsigned to, unsigned from,
                                       const char* title, const char* text, size_t n,
                                       const std::vector<int>& closing) {
    if (!four_digit_addresses_ok(to, from)) return -1;
    log(title);
    log(address_line(to, from, 4));
    // Has to pass before offset_text reads the text below. The title and address lines are already
    // logged by then.
    if (!page_text_ok(sig, text, n, page_max)) return -1;
    call c(ms);
    // Pages use the test call's format symbol. What sets them apart is sym_page_marker after the
    // calling address, where a test call has its first end symbol.
    c.interleave(join({{fmt_test},
                       four_digit_address(to),
                       {sym_category},
                       four_digit_address(from),
                       {sym_page_marker, sym_category},
                       offset_text(text, n),
                       closing}));
    return queue(c, sig);
}

int ccir493_4_encoder::encode_icom_pagecall(unsigned ms, unsigned to, unsigned from,
                                            const char* text, size_t n) {
    return four_digit_page(
        "int ccir493_4_encoder::encode_icom_pagecall(unsigned int, unsigned int, unsigned int, "
        "const char *, size_t)",
        ms, to, from, "ENCODE ICOM PAGE CALL", text, n, {sym_eos, sym_eos, sym_eos});
}

// Does not go through four_digit_page because the marker pair differs and the closing symbols are
// sent outside the interleaving.
int ccir493_4_encoder::encode_icom_pagecall_ack(unsigned ms, unsigned to, unsigned from,
                                                const char* text, size_t n) {
    static const char* sig =
        "int ccir493_4_encoder::encode_icom_pagecall_ack(unsigned int, unsigned int, unsigned "
        "int, const char *, size_t)";
    if (!four_digit_addresses_ok(to, from)) return -1;
    log("ENCODE ICOM PAGE ACK");
    if (!page_text_ok(sig, text, n, page_max)) return -1;
    // The closing below reads t[n - 2], which would lie outside the list for a shorter text.
    if (n < 2) {
        TAVREL_LOGF(WARNING, "%s: the acknowledgement needs at least two characters\n", sig);
        return -1;
    }
    std::vector<int> t = offset_text(text, n);
    call c(ms);
    c.interleave(join({{fmt_test},
                       four_digit_address(to),
                       {sym_category},
                       four_digit_address(from),
                       {sym_page_marker, sym_ack_marker},
                       t}));
    // Interleaving leaves the last two characters without a repeat, so they are repeated here by
    // hand. "OK" becomes 52, 48 in the interleaved part, followed by 52, 48 and four end symbols.
    c.symbols_of({t[n - 2], t[n - 1], sym_eos, sym_eos, sym_eos, sym_eos});
    return queue(c, sig);
}

// The Codan page repeats the calling address, its two symbols swapped,
// after the first end symbol.
int ccir493_4_encoder::encode_codan_pagecall(unsigned ms, unsigned to, unsigned from,
                                             const char* text, size_t n) {
    // The remainder keeps both symbols within 0 to 99 for any input; the real address is checked
    // in four_digit_page, which refuses the call if it is too large. For 5678 the closing is 117,
    // 78, 56, 117, 117, 117.
    std::vector<int> s = four_digit_address(from % four_digit_limit);
    return four_digit_page(
        "int ccir493_4_encoder::encode_codan_pagecall(unsigned int, unsigned int, unsigned int, "
        "const char *, size_t)",
        ms, to, from, "ENCODE CODAN PAGE CALL", text, n,
        {sym_eos, s[1], s[0], sym_eos, sym_eos, sym_eos});
}

int ccir493_4_encoder::encode_codan_pagecall_ack(unsigned, unsigned, unsigned, const char*,
                                                 size_t) {
    // What this acknowledgement carries is not known: refuse it rather than
    // report a call as sent that never goes on the air.
    TAVREL_LOGF(WARNING, "%s: the Codan page acknowledgement is not supported, nothing sent\n",
                "int ccir493_4_encoder::encode_codan_pagecall_ack(unsigned int, unsigned int, "
                "unsigned int, const char *, size_t)");
    return -1;
}

// Records no log lines. The number follows a second sym_category after the calling address:
// "5551234" is sent as 7, 55, 51, 23, 40. A bad number is refused before any symbol is assembled.
int ccir493_4_encoder::encode_codan_telcall(unsigned ms, unsigned to, unsigned from,
                                            const char* number) {
    if (!four_digit_addresses_ok(to, from)) return -1;
    std::vector<int> phone;
    if (!ccir493_4_detail::phone_ok(number, "ERROR: telephone number string pointer is NULL!\n",
                                    phone))
        return -1;
    call c(ms);
    c.interleave(join({{fmt_selective},
                       four_digit_address(to),
                       {sym_category},
                       four_digit_address(from),
                       {sym_category},
                       phone,
                       {sym_eos, sym_eos, sym_eos}}));
    return queue(c,
                 "int ccir493_4_encoder::encode_codan_telcall(unsigned int, unsigned int, "
                 "unsigned int, char *)");
}

int ccir493_4_encoder::encode_icom_telcall(unsigned ms, unsigned to, unsigned from,
                                           const char* number) {
    return encode_codan_telcall(ms, to, from, number);
}

// Passes no title, so no log lines are recorded. Three end symbols follow the hang-up pair, so
// both of its symbols get their repeat.
int ccir493_4_encoder::encode_codan_hangupcall(unsigned ms, unsigned to, unsigned from) {
    return four_digit_call(
        "int ccir493_4_encoder::encode_codan_hangupcall(unsigned int, "
        "unsigned int, unsigned int)",
        ms, to, from, nullptr, fmt_selective,
        {sym_hangup_1, sym_hangup_2, sym_eos, sym_eos, sym_eos});
}

int ccir493_4_encoder::encode_icom_hangupcall(unsigned ms, unsigned to, unsigned from) {
    return encode_codan_hangupcall(ms, to, from);
}

// The request symbol stands twice in the list and each one is repeated by the interleaving, so it
// goes on the air four times.
int ccir493_4_encoder::encode_statusreq(unsigned ms, unsigned to, unsigned from) {
    return four_digit_call(
        "int ccir493_4_encoder::encode_statusreq(unsigned int, unsigned int, unsigned int)", ms, to,
        from, "ENCODE STATUS REQ", fmt_selective,
        {sym_status_request, sym_status_request, sym_eos, sym_eos, sym_eos});
}

int ccir493_4_encoder::encode_icom_statusreq(unsigned ms, unsigned to, unsigned from) {
    // This form writes to the engine log directly, before the addresses are checked, and records
    // no lines for consume_log_line.
    TAVREL_LOGF(DEBUG, "%s", "ENCODE ICOM STATUS REQ\n");
    return four_digit_call(
        "int ccir493_4_encoder::encode_icom_statusreq(unsigned int, unsigned int, unsigned int)",
        ms, to, from, nullptr, fmt_selective,
        {sym_icom_status_1, sym_status_response, sym_eos, sym_eos, sym_eos});
}

// Splits two values over two symbols each. Firmware version 300 is sent as 2, 44 (300 = 2 * 128 +
// 44), and last called address 1234 as 34, 12, low pair first, the reverse of the order in the
// address fields. The negative test on that address is needed because -50 / 100 is 0, which would
// pass as a symbol.
int ccir493_4_encoder::encode_statusres(unsigned ms, unsigned to, unsigned from,
                                        int firmware_version, int rx_voltage, int tx_voltage,
                                        int sig, int swr, int transceiver, int antenna, int power,
                                        int temp, int lastCalledId) {
    if (!four_digit_addresses_ok(to, from)) return -1;
    log("ENCODE STATUS RESP");
    log(address_line(to, from, 4));
    // Each field must already be in its coded form, 0..127 after packing; a
    // negative version or address gives a negative field and is refused.
    std::vector<int> f = {firmware_version >= 0 ? firmware_version >> 7 : -1,
                          firmware_version & 127,
                          rx_voltage,
                          tx_voltage,
                          sig,
                          swr,
                          transceiver * 32 + antenna * 4 + power,
                          temp,
                          lastCalledId >= 0 ? lastCalledId % 100 : -1,
                          lastCalledId / 100};
    // The largest packed value is 3 * 32 + 7 * 4 + 3 = 127. Without these limits an antenna of 8
    // would add 32 and read as transceiver 1, antenna 0.
    bool packed = transceiver >= 0 && transceiver < 4 && antenna >= 0 && antenna < 8 &&
                  power >= 0 && power < 4;
    if (!packed) f[6] = -1;
    call c(ms);
    // Two end symbols are enough here: they are the two without a repeat, and the last field still
    // gets its own.
    c.interleave(join({{fmt_selective},
                       four_digit_address(to),
                       {sym_category},
                       four_digit_address(from),
                       {sym_status_response, sym_status_response},
                       f,
                       {sym_eos, sym_eos}}));
    return queue(c,
                 "int ccir493_4_encoder::encode_statusres(unsigned int, unsigned int, unsigned "
                 "int, int, int, int, int, int, int, int, int, int, int)");
}

int ccir493_4_encoder::encode_gpsreq(unsigned ms, unsigned to, unsigned from) {
    return long_call(
        "int ccir493_4_encoder::encode_gpsreq(unsigned int, unsigned int, unsigned int)", ms, to,
        from, "ENCODE LOCATION REQ", fmt_selective,
        {sym_location_request, sym_location_request, sym_eos, sym_eos, sym_eos});
}

// Works in a fixed order: validate the position, set the hemisphere bits, make both values
// positive, split them into symbols, then compute the check over the result. The position is
// logged before it is validated, so a refused one still shows in the log.
int ccir493_4_encoder::position_call(const char* sig, unsigned ms, unsigned to, unsigned from,
                                     double lat, double lon, unsigned status, int marker,
                                     const char* title) {
    if (!long_addresses_ok(to, from)) return -1;
    log(title);
    {
        std::ostringstream s;
        s << "]: (" << lat << ", " << lon << ")";
        log(with_closing(address_line(to, from, to < four_digit_limit ? 4 : 6), s.str()));
    }
    // The isfinite tests are needed because a NaN compares false with both limits and would pass
    // them. Exactly 90 and 180 degrees are accepted.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 ||
        std::fabs(lon) > 180.0) {
        TAVREL_LOGF(WARNING, "%s: invalid position (%f, %f)\n", sig, lat, lon);
        return -1;
    }
    // Hemisphere bits: bit 0 north, bit 1 east; the magnitudes go on the air.
    if (lat >= 0)
        status |= 1u;
    else
        lat = -lat;
    // Zero counts as east, as it counts as north above. Negating the other values lets the floor
    // and digit arithmetic below work on magnitudes.
    if (lon >= 0)
        status |= 2u;
    else
        lon = -lon;
    TAVREL_LOGF(DEBUG, "(%f, %f)\n", lat, lon);

    // Writes degrees, minutes and thousandths as one run of digits, two to a symbol. 12.8125 is 12
    // degrees 48.750 minutes and gives 1, 24, 87, 50; 151.8125 gives 15, 14, 87, 50. Digits beyond
    // the thousandth are cut off, not rounded, so there is no carry into the minutes.
    auto fields = [](double x, int p[4], double dbg[3]) {
        double g = std::floor(x);
        double mm = (x - g) * 60.0;
        double m = std::floor(mm);
        double r = mm - m;
        int gi = int(g), mi = int(m);
        p[0] = gi / 10;
        p[1] = (gi % 10) * 10 + mi / 10;
        p[2] = (mi % 10) * 10 + int(r * 10.0);
        p[3] = int(r * 1000.0) % 100;
        dbg[0] = g, dbg[1] = m, dbg[2] = r;
    };
    int p[8];
    double dl[3], dn[3];
    fields(lat, p, dl);
    // Longitude fills the second half of p, after the four latitude symbols.
    fields(lon, p + 4, dn);
    TAVREL_LOGF(DEBUG, "%f %f %f, %f %f %f\n", dl[0], dl[1], dl[2], dn[0], dn[1], dn[2]);
    TAVREL_LOGF(DEBUG, "%.2d %.2d %.2d %.2d %.2d %.2d %.2d %.2d\n", p[0], p[1], p[2], p[3], p[4],
                p[5], p[6], p[7]);
    // Exclusive or of the status and the eight position symbols; the marker and the addresses are
    // not covered. The hemisphere bits must already be in status. For 12.8125 north, 151.8125 east
    // and no other status bits, it is 3 ^ 124 ^ 100 = 27.
    int check = int(status & 0xFF);
    for (int v : p) check ^= v;
    check &= 0xFF;

    call c(ms);
    // A status above 127 does not fit a symbol. The -1 makes the call invalid, so queue refuses it
    // instead of sending a shortened status.
    std::vector<int> body = {marker, status > 127 ? -1 : int(status)};
    body.insert(body.end(), p, p + 8);
    body.insert(body.end(), {check, sym_eos, sym_eos, sym_eos});
    c.interleave(
        join({{fmt_selective}, long_address(to), {sym_category}, long_address(from), body}));
    return queue(c, sig);
}

int ccir493_4_encoder::encode_gpsloc(unsigned ms, unsigned to, unsigned from, double lat,
                                     double lon, unsigned status) {
    return position_call(
        "int ccir493_4_encoder::encode_gpsloc(unsigned int, unsigned int, "
        "unsigned int, double, double, unsigned int)",
        ms, to, from, lat, lon, status, sym_location_report, "ENCODE LOCATION");
}

// Differs from encode_gpsloc in the marker and the log title. The status arrives as one byte, so
// values from 128 to 255 are possible and lead to a refused call.
int ccir493_4_encoder::encode_open_emergency_gps(unsigned ms, unsigned to, unsigned from,
                                                 double lat, double lon, unsigned char status) {
    return position_call(
        "int ccir493_4_encoder::encode_open_emergency_gps(unsigned int, "
        "unsigned int, unsigned int, double, double, unsigned char)",
        ms, to, from, lat, lon, status, sym_emergency, "ENCODE EMERGENCY LOCATION");
}

}  // namespace tavrel
