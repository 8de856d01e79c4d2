// Parsing of a completed CCIR 493-4 call: split the words into their DX and
// RX copies, read the addresses, and decode the call by its format
// specifier and subtype. Results are committed only when the call is
// accepted, so a rejected call leaves the last good one readable.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "bus/log.h"
#include "ccir493_4_decoder.h"
#include "ccir493_4_symbols.h"

namespace tavrel {

namespace {

constexpr int bad_flag = static_cast<int>(0x80000000u);
bool valid(int entry) { return (entry & bad_flag) == 0; }

// Text from the air as it may be shown and logged: 7-bit characters only,
// control characters replaced.
std::string air_text(const std::string& raw) {
    std::string s = tavrel::strip_control(raw);
    for (char& c : s)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return s;
}

const char* const transceivers[4] = {"Barrett", "Codan", "Unknown", "Unknown"};
const char* const antennas[8] = {"BaseAntenna", "910Tuner", "911Tuner", "2019Tuner",
                                 "Unknown",     "Unknown",  "Unknown",  "Unknown"};
const int powers[4] = {0, 125, 30, 10};

}  // namespace

int ccir493_4_decoder::symbol_at(int i) const {
    if (i < 0 || i >= buffer_len) return -1;
    // The RX copy sits four words after the DX one; past the last word read
    // (widx - 1 while parsing) there is none.
    const int rx_slot = 2 * i + 6;
    if (rx_slot >= buffer_len || rx_slot > widx - 1)
        return 2 * i + 1 > widx - 1 ? -1 : get_and_validate(dx_words[i], bad_flag);
    return combine_copies(dx_words[i], soft_buffer[2 * i + 1], rx_words[i + 2],
                          soft_buffer[2 * i + 6]);
}

// Reads an address from DX position `first` up to its terminator. Returns
// the terminator's position, or -1 when the call must be rejected.
int ccir493_4_decoder::read_address(int first, int max_len, bool numeric, std::string& out,
                                    int& terminator, const char* too_long_msg,
                                    const char* too_long_log) const {
    out.clear();
    for (int i = first;; ++i) {
        int s = symbol_at(i);
        if (s < 0) return -1;
        // A numeric address is made of digit pairs (0..99): any other symbol
        // ends it, so the status subtypes 103 and 110 are seen as subtypes.
        if (ccir493_4::is_address_terminator(s) || (numeric && s > 99)) {
            terminator = s;
            return i;
        }
        if (static_cast<int>(out.size()) == max_len) {
            TAVREL_LOGF(DEBUG, "%s", too_long_msg);
            const_cast<ccir493_4_decoder*>(this)->log(too_long_log);
            return -1;
        }
        out.push_back(static_cast<char>(s));
    }
}

bool ccir493_4_decoder::check_signature(int p1, int p2, const std::string& from_symbols,
                                        bool report_ok) {
    if (p1 < 0 || p2 < 0) {
        TAVREL_LOGF(ERROR, "error in signature bytes\n");
        return false;
    }
    char c1 = 0, c2 = 0;
    if (privhash(from_symbols.c_str(), static_cast<char>(sig_params.k1),
                 static_cast<char>(sig_params.k2), &c1, &c2) != 0) {
        TAVREL_LOGF(ERROR, "Failed to encode privacy hash\n");
        return false;
    }
    if (c1 != p1 || c2 != p2) {
        TAVREL_LOGF(ERROR, "Signature check failed: %02d%02d != %02d%02d\n", c1, c2, p1, p2);
        return false;
    }
    if (report_ok) TAVREL_LOGF(DEBUG, "Signature OK: P1=%02d P2=%02d\n", p1, p2);
    return true;
}

void ccir493_4_decoder::decode_numeric_address(const std::string& to, const std::string& from) {
    auto digits = [](const std::string& sym) {
        char buf[16];
        auto at = [&](size_t i) { return i < sym.size() ? static_cast<unsigned char>(sym[i]) : 0; };
        if (sym.size() <= 2)
            snprintf(buf, sizeof buf, "%02d%02d", at(0), at(1));
        else
            snprintf(buf, sizeof buf, "%02d%02d%02d", at(0), at(1), at(2));
        return std::string(buf);
    };
    to_addr = digits(to);
    from_addr = digits(from);
}

void ccir493_4_decoder::decode_alphanumeric_address(const std::string& to,
                                                    const std::string& from) {
    to_addr = air_text(to);
    from_addr = air_text(from);
}

int ccir493_4_decoder::parse_call() {
    const int n = std::min(widx - 1, buffer_len);

    std::ostringstream all;
    for (int i = 0; i < n; ++i) all << (word_buffer[i] & 0x7F) << ' ';
    log(all.str());

    for (int s = 1; s <= n && s < buffer_len; ++s) {
        if (s % 2)
            dx_words[(s - 1) / 2] = word_buffer[s];
        else
            rx_words[(s - 2) / 2] = word_buffer[s];
    }

    TAVREL_LOGF(DEBUG, "TL(noparity) = ");
    for (int i = 0; i < n / 2; ++i) TAVREL_LOGF(DEBUG, "%d ", dx_words[i] & 0x7F);
    TAVREL_LOGF(DEBUG, "\nBL(noparity) = ");
    for (int i = 0; i < n / 2; ++i) TAVREL_LOGF(DEBUG, "%d ", rx_words[i] & 0x7F);
    TAVREL_LOGF(DEBUG, "\nstart parsing: ");
    for (int i = 2; i < n / 2; ++i) {
        if (valid(rx_words[i]))
            TAVREL_LOGF(DEBUG, "%.03d ", rx_words[i] & 0x7F);
        else if (valid(dx_words[i - 2]))
            TAVREL_LOGF(DEBUG, "%.03d ", dx_words[i - 2] & 0x7F);
        else
            TAVREL_LOGF(DEBUG, "~~~ ");
    }
    TAVREL_LOGF(DEBUG, "\n");

    auto reject = [this]() {
        reset_decoder_state();
        return RESULT_ABORT;
    };

    const bool numeric = format == ccir493_4::fmt_selective || format == ccir493_4::fmt_test;
    std::string to, from;
    int cat = -1;
    int k = read_address(1, max_to_len, numeric, to, cat, "Max TO address length exeeded!\n",
                         "Max TO address length exceeded.");
    if (k < 0) return reject();
    int j = read_address(k + 1, max_from_len, numeric, from, subtype,
                         "Max FROM address length exeeded!\n", "Max FROM address length exceeded.");
    if (j < 0) return reject();
    log("SUBTYPE " + std::to_string(subtype));
    const int next = symbol_at(j + 1);

    // The call being decoded; committed to the result fields on acceptance.
    int mtype = 0;
    int call_arq = ccir493_4::sym_eos;
    std::string text;
    int gsb = GSB;
    int gd[9];
    std::copy(std::begin(GD), std::end(GD), gd);
    bool alphanumeric = false;

    // Page text of formats 123 and 127: symbols + 27 from `start` to the end
    // symbol; returns the end position (or the bound when none was found).
    auto page_text = [&](int start, int bound) {
        int p = start;
        for (; p < bound; ++p) {
            int s = symbol_at(p);
            if (s < 0) {
                TAVREL_LOGF(ERROR, "error in message character\n");
                s = 8;
            }
            // 122 also ends a text: an ondrix page without acknowledgement
            // request is closed that way.
            if (s == ccir493_4::sym_eos || s == ccir493_4::sym_emergency) break;
            if (static_cast<int>(text.size()) < max_message)
                text.push_back(static_cast<char>(s + 27));
            else
                TAVREL_LOGF(ERROR, "ERROR: received invalid length message, truncating...\n");
        }
        return p;
    };

    if (format == ccir493_4::fmt_selective) {
        switch (subtype) {
            case ccir493_4::sym_status_request:
                log("OPEN STATUS REQUEST");
                mtype = 103;
                break;
            case ccir493_4::sym_status_response: {
                log("OPEN STATUS RESPONSE");
                mtype = 110;
                status_values v;
                v.firmware_version = (symbol_at(8) * 128 + symbol_at(9)) / 100.0f;
                v.rx_voltage = (symbol_at(10) + 8) / 10.0f;
                v.tx_voltage = (symbol_at(11) + 8) / 10.0f;
                v.sig = symbol_at(12);
                v.swr = symbol_at(13) / 10.0f;
                int t = symbol_at(14);
                v.transceiver = transceivers[(t >> 5) & 3];
                v.antenna = antennas[(t >> 2) & 7];
                v.power = powers[t & 3];
                v.temp = symbol_at(15) + 50;
                v.lastCalledId = symbol_at(17) * 100 + symbol_at(16);
                TAVREL_LOGF(DEBUG, "firmware_version = %f\n", v.firmware_version);
                TAVREL_LOGF(DEBUG, "rx_voltage = %f\n", v.rx_voltage);
                TAVREL_LOGF(DEBUG, "tx_voltage = %f\n", v.tx_voltage);
                TAVREL_LOGF(DEBUG, "sig = %d\n", v.sig);
                TAVREL_LOGF(DEBUG, "swr = %f\n", v.swr);
                TAVREL_LOGF(DEBUG, "transceiver = %s\nantenna = %s\npower = %d\n", v.transceiver,
                            v.antenna, v.power);
                TAVREL_LOGF(DEBUG, "temp = %d\n", v.temp);
                TAVREL_LOGF(DEBUG, "lastCalledId = %d\n", v.lastCalledId);
                status = v;
                break;
            }
            case ccir493_4::sym_open_page: {
                log("OPEN PAGE CALL");
                mtype = 116;
                // The first two characters have no RX copy; then one character
                // per word, DX slot first.
                auto ch = [](int entry) { return valid(entry) ? (entry & 0x7F) : 26; };
                bool done = false;
                for (int p = j + 1; p <= j + 2 && !done; ++p) {
                    int c = p < buffer_len ? ch(dx_words[p]) : ccir493_4::sym_eos;
                    if (c == ccir493_4::sym_eos)
                        done = true;
                    else
                        text.push_back(static_cast<char>(c));
                }
                for (int p = j + 3; !done && p < buffer_len && text.size() < 89; ++p) {
                    for (int c : {ch(dx_words[p]), ch(rx_words[p])}) {
                        if (c == ccir493_4::sym_eos) {
                            done = true;
                            break;
                        }
                        text.push_back(static_cast<char>(c));
                    }
                }
                log("MESSAGE : " + air_text(text));
                break;
            }
            case ccir493_4::sym_eos:
                log("SELECTIVE CALL");
                mtype = 120;
                break;
            case ccir493_4::sym_location_report:
            case ccir493_4::sym_emergency: {
                if (subtype == ccir493_4::sym_emergency) log("EMERGENCY CALL");
                log("GPS DATA");
                mtype = subtype;
                gsb = symbol_at(j + 1);
                if (gsb < 0) {
                    TAVREL_LOGF(WARNING, "bad word detected for GPS status byte\n");
                    return reject();
                }
                int parity = gsb;
                for (int i = 0; i < 9; ++i) {
                    gd[i] = symbol_at(j + 2 + i);
                    // A lost position symbol would otherwise pass the parity
                    // when two of them cancel, and report a wrong position.
                    if (gd[i] < 0) {
                        TAVREL_LOGF(WARNING, "bad word detected for GPS data\n");
                        return reject();
                    }
                    parity ^= gd[i];
                }
                if (parity != 0) {
                    TAVREL_LOGF(ERROR, "GPS data parity error detected!\n");
                    return reject();
                }
                break;
            }
            case ccir493_4::sym_location_request:
                log("LOCATION REQUEST");
                mtype = 125;
                break;
            default:
                return reject();
        }
    } else if (format == ccir493_4::fmt_ondrix_selective) {
        if (!check_signature(next, symbol_at(j + 2), from, true)) return reject();
        alphanumeric = true;
        log("ONDRIX SELECTIVE CALL");
        mtype = 124;
    } else {  // 123, 127
        const bool ondrix = format == ccir493_4::fmt_ondrix_test;
        alphanumeric = ondrix;
        if (subtype == ccir493_4::sym_eos) {
            if (ondrix && !check_signature(next, symbol_at(j + 2), from, false)) return reject();
            mtype = format;
        } else if (subtype == ccir493_4::sym_page_marker && next == ccir493_4::sym_category) {
            // Format 123 pages (Icom, Codan) carry no signature: their text
            // runs to the end of sequence. Ondrix pages end their text
            // before the signature pair and the closing symbols.
            int bound = ondrix ? n / 2 - 5 : n / 2 - 2;
            int e = page_text(ondrix ? j + 2 : 8, bound);
            if (ondrix && !check_signature(symbol_at(e + 1), symbol_at(e + 2), from, false))
                return reject();
            mtype = 102;
            call_arq = subtype;
        } else if (subtype == ccir493_4::sym_page_marker && next == ccir493_4::sym_ack_marker) {
            mtype = 126;
            call_arq = subtype;
        } else {
            return reject();
        }
    }

    // Accepted: commit.
    if (alphanumeric)
        decode_alphanumeric_address(to, from);
    else
        decode_numeric_address(to, from);
    message_type = mtype;
    category = cat;
    arq = call_arq;
    std::string shown = air_text(text);
    std::memset(message, 0, sizeof message);
    std::memcpy(message, shown.data(), std::min<size_t>(shown.size(), max_message));
    if (mtype == 121 || mtype == 122) {
        GSB = gsb;
        std::copy(gd, gd + 9, GD);
    }
    reset_decoder_state();
    return RESULT_CALL;
}

}  // namespace tavrel
