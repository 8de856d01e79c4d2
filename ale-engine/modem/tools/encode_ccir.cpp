// modemtool encode ccir-call: one CCIR 493-4 selective call to a WAV file,
// made by the same encoder and builders as the modem's FSK instance.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "command.h"
#include "encode_ccir_common.h"
#include "modem/sim/signals.h"

namespace tavrel {

namespace {

// The limits in this text are written by hand. They repeat the digit counts in `build` and the
// encoder's page_max constants, so a change to those must be made here too.
const char* usage =
    "--to ADDR --from ADDR [--format open|vertex|icom|codan|ondrix]\n"
    "      [--kind selcall|test|page|page-ack|tel|hangup|status-req|status-resp|\n"
    "              location-req|location|emergency]\n"
    "      [--text T] [--number DIGITS] [--lat DEG --lon DEG --status N]\n"
    "      [--fields fw,rxv,txv,sig,swr,trx,ant,pwr,temp,last] [--no-ack]\n"
    "      [--preamble MS (0..60000)] [--rate 48000|8000] -o out.wav\n"
    "      (open addresses up to 6 digits, vertex, icom and codan up to 4; page texts in\n"
    "      printable ASCII, up to 32 characters open, 91 ondrix, 600 icom and codan;\n"
    "      ondrix calls carry an identification tag of the --from address)";

// A numeric address of at most `digits` digits.
bool numeric_address(const char* option, const std::string& s, size_t digits, unsigned& out) {
    // The character test also refuses the signs and leading blanks strtoul would accept. The size
    // limit counts leading zeros, so "00012" is too long for a four-digit format although its
    // value is 12.
    if (s.empty() || s.size() > digits || s.find_first_not_of("0123456789") != std::string::npos) {
        std::cerr << "modemtool: --" << option << " must be an address of 1 to " << digits
                  << " digits in this format, not " << modemtool::shown(s) << "\n";
        return false;
    }
    // Base 10 is given so that a leading zero does not mean octal: "010" is 10. With at most six
    // digits the value cannot exceed 999999 and fits an unsigned.
    out = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
    return true;
}

// The limit differs by format, so the caller passes the encoder's own constant. Checking here lets
// the message name the exact limit instead of the general refusal.
bool page_text(const std::string& text, size_t max) {
    if (text.empty() || text.size() > max) {
        std::cerr << "modemtool: --text must hold 1 to " << max
                  << " characters for a page in this format\n";
        return false;
    }
    return true;
}

// Accepts exactly ten whole numbers and leaves their ranges to the encoder. On failure `f` may be
// partly filled and must not be used.
bool status_fields(const std::string& s, int f[10]) {
    std::istringstream in(s);
    std::string item;
    int n = 0;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        long v = std::strtol(item.c_str(), &end, 10);
        // The empty test catches "1,,2", where strtol stops at the terminator and *end alone would
        // look fine; *end catches trailing characters as in "3x". Testing n before the store keeps
        // an eleventh item from being written past the array.
        if (item.empty() || *end || n == 10) return false;
        f[n++] = static_cast<int>(v);
    }
    return n == 10;
}

// Builds the call; 2 for an unknown combination or malformed option (with a
// message), 1 when the encoder refuses the call, 0 when it is queued.
int build(ccir493_4_encoder& enc, const modemtool::options& o, unsigned ms) {
    const std::string format = o.get("format", "open"), kind = o.get("kind", "selcall");
    const std::string to_s = o.get("to"), from_s = o.get("from");
    if (to_s.empty() || from_s.empty()) {
        std::cerr << "modemtool: --to and --from are required\n";
        return 2;
    }
    const std::string text = o.get("text");
    // Kept apart from the string so that an absent number reaches the encoder as a null pointer,
    // while one given but empty is refused below.
    const bool has_number = o.has("number");
    const std::string number = o.get("number");
    if (!modemtool::printable("to", to_s) || !modemtool::printable("from", from_s) ||
        !modemtool::printable("text", text) || !modemtool::printable("number", number))
        return 2;
    // Checked before the kind is known, so a malformed number is refused even for a kind that does
    // not use it.
    if (has_number && (number.empty() || number.size() > 127 ||
                       number.find_first_not_of("0123456789") != std::string::npos)) {
        std::cerr << "modemtool: --number must be a telephone number of 1 to 127 digits\n";
        return 2;
    }
    // Folds the encoder's error codes into 1. The caller prints its general refusal message for 1
    // and stays silent for 2, which means a message has been printed here.
    auto result = [](int r) { return r == 0 ? 0 : 1; };

    // Addresses in this format are passed on as text, so the numeric check is skipped and their
    // length and characters are left to the encoder.
    if (format == "ondrix") {
        const char* to = to_s.c_str();
        const char* from = from_s.c_str();
        if (kind == "selcall") return result(enc.encode_ondrix_selcall(ms, to, from));
        if (kind == "test") return result(enc.encode_ondrix_testcall(ms, to, from));
        if (kind == "page") {
            if (!page_text(text, ccir493_4_encoder::ondrix_page_max)) return 2;
            // The flag is negative and the encoder's argument positive: without --no-ack true is
            // passed.
            return result(enc.encode_ondrix_pagecall(ms, to, from, text.c_str(), !o.has("no-ack")));
        }
        if (kind == "page-ack") return result(enc.encode_ondrix_pagecall_ack(ms, to, from));
        if (kind == "tel")
            return result(
                enc.encode_ondrix_telcall(ms, to, from, has_number ? number.c_str() : nullptr));
        if (kind == "hangup") return result(enc.encode_ondrix_hangupcall(ms, to, from));
    } else {
        // Open calls take long addresses; the others four digits.
        const size_t digits = format == "open" ? 6 : 4;
        // Both stay unset until numeric_address succeeds; the || below returns before either could
        // be used unset.
        unsigned to, from;
        if (!numeric_address("to", to_s, digits, to) ||
            !numeric_address("from", from_s, digits, from))
            return 2;
        const char* num = has_number ? number.c_str() : nullptr;
        // Within a format, a kind that matches nothing falls out of the chain to the message at
        // the end, so a new kind needs just its own `if` with a return.
        if (format == "open") {
            if (kind == "selcall") return result(enc.encode_selcall(ms, to, from));
            if (kind == "test") return result(enc.encode_testcall(ms, to, from));
            if (kind == "page") {
                if (!page_text(text, ccir493_4_encoder::open_page_max)) return 2;
                return result(enc.encode_open_pagecall(ms, to, from, text.c_str(), text.size()));
            }
            if (kind == "status-req") return result(enc.encode_statusreq(ms, to, from));
            if (kind == "status-resp") {
                int f[10];
                // The values are passed on in the order in which the usage text lists the field
                // names; f[0] is fw and f[9] is last.
                if (!status_fields(o.get("fields"), f)) {
                    std::cerr << "modemtool: --fields needs ten comma-separated whole numbers\n";
                    return 2;
                }
                return result(enc.encode_statusres(ms, to, from, f[0], f[1], f[2], f[3], f[4], f[5],
                                                   f[6], f[7], f[8], f[9]));
            }
            if (kind == "location-req") return result(enc.encode_gpsreq(ms, to, from));
            if (kind == "location" || kind == "emergency") {
                // Options left out count as 0, so a location call without --lat and --lon is sent
                // for 0, 0.
                auto lat = o.get_double("lat", 0), lon = o.get_double("lon", 0);
                auto st = o.get_int("status", 0);
                if (!lat || !lon || !st) return 2;
                // The range is what an unsigned char holds: the emergency call below casts to that
                // type, and 256 would turn into 0.
                if (*st < 0 || *st > 255) {
                    std::cerr << "modemtool: --status must be 0..255\n";
                    return 2;
                }
                // The limits themselves are allowed: 90, -90, 180 and -180 pass.
                if (std::fabs(*lat) > 90 || std::fabs(*lon) > 180) {
                    std::cerr << "modemtool: --lat must be -90..90 and --lon -180..180 degrees\n";
                    return 2;
                }
                // Both kinds share the checks above and differ in the encoder call and in the type
                // the status is cast to.
                if (kind == "location")
                    return result(enc.encode_gpsloc(ms, to, from, *lat, *lon, unsigned(*st)));
                return result(enc.encode_open_emergency_gps(ms, to, from, *lat, *lon,
                                                            static_cast<unsigned char>(*st)));
            }
        } else if (format == "vertex") {
            if (kind == "selcall") return result(enc.encode_vx_selcall(ms, to, from));
            if (kind == "test") return result(enc.encode_vx_testcall(ms, to, from));
        } else if (format == "icom") {
            if (kind == "page") {
                // The icom and codan formats share this limit, unlike open and ondrix, which have
                // their own constants.
                if (!page_text(text, ccir493_4_encoder::page_max)) return 2;
                return result(enc.encode_icom_pagecall(ms, to, from, text.c_str(), text.size()));
            }
            // The text goes on without page_text, so an empty one is passed with length 0 and the
            // encoder decides about it.
            if (kind == "page-ack")
                return result(
                    enc.encode_icom_pagecall_ack(ms, to, from, text.c_str(), text.size()));
            if (kind == "tel") return result(enc.encode_icom_telcall(ms, to, from, num));
            if (kind == "hangup") return result(enc.encode_icom_hangupcall(ms, to, from));
            if (kind == "status-req") return result(enc.encode_icom_statusreq(ms, to, from));
        } else if (format == "codan") {
            if (kind == "page") {
                if (!page_text(text, ccir493_4_encoder::page_max)) return 2;
                return result(enc.encode_codan_pagecall(ms, to, from, text.c_str(), text.size()));
            }
            // Caught separately so the user learns that the encoder lacks this call, rather than
            // that the format has no such kind.
            if (kind == "page-ack") {
                std::cerr << "modemtool: the encoder does not send the codan page "
                             "acknowledgement\n";
                return 2;
            }
            if (kind == "tel") return result(enc.encode_codan_telcall(ms, to, from, num));
            if (kind == "hangup") return result(enc.encode_codan_hangupcall(ms, to, from));
        } else {
            std::cerr << "modemtool: unknown --format " << modemtool::shown(format)
                      << " (open, vertex, icom, codan, ondrix)\n";
            return 2;
        }
    }
    // Reached with a known format and an unmatched kind. The format is one of five fixed words by
    // now and is printed as it is, while the kind is still free user text and goes through
    // `shown`.
    std::cerr << "modemtool: --kind " << modemtool::shown(kind) << " does not exist in the "
              << format << " format\n";
    return 2;
}

int encode_ccir_call(const std::vector<std::string>& args) {
    modemtool::options o;
    if (!o.parse(args,
                 {"to", "from", "format", "kind", "text", "number", "lat", "lon", "status",
                  "fields", "preamble", "rate", "o"},
                 {"no-ack"}))
        return 2;
    auto ms = o.get_int("preamble", 2000);
    auto rate = o.get_int("rate", 48000);
    if (!ms || !rate || !modemtool::rate_ok(*rate)) return 2;
    // Checked while still signed: the cast to unsigned further down would turn -1 into a huge
    // preamble.
    if (*ms < 0 || *ms > 60000) {
        std::cerr << "modemtool: --preamble must be 0..60000 ms\n";
        return 2;
    }
    if (!o.has("o")) {
        std::cerr << "modemtool: -o out.wav is required\n";
        return 2;
    }
    ccir493_4_encoder enc;
    // The encoder is set up before the call is built. It runs at its own ccir493_4::sample_rate;
    // the --rate option is not used here but handed to write_encoded at the end.
    enc.init(0, 1, ccir493_4::mark_hz, ccir493_4::space_hz, ccir493_4::sample_rate, 1.0f);
    // Switched on before the build so that the lines logged while building are there for
    // print_log.
    enc.set_log_enable();
    int r = build(enc, o, static_cast<unsigned>(*ms));
    // Comes before the result test, so the log of a refused call is shown as well.
    modemtool::print_log(enc);
    if (r != 0) {
        // What the tool does not check itself, the encoder refuses: ondrix
        // address lengths and characters, the values of a status answer,
        // the page acknowledgements' texts.
        if (r == 1)
            std::cerr << "modemtool: the encoder refused this " << o.get("format", "open") << " "
                      << o.get("kind", "selcall")
                      << " call: check the addresses (up to 4 digits in a status answer; "
                         "ondrix: up to 6 characters to, 7 from), --text and --fields\n";
        // Bad options and an encoder refusal both end with status 2; the difference between 1 and
        // 2 matters for the message alone.
        return 2;
    }
    std::vector<float> audio;
    // A failure while pulling the audio ends with status 1, apart from the 2 for bad arguments,
    // and no file is written from the part already collected.
    if (!sim::drain_encoder(enc, audio)) return 1;
    return modemtool::write_encoded(o.get("o"), audio, *rate);
}

// Registers the subcommand during static initialisation, before main runs.
modemtool::registrar reg("encode", "ccir-call", usage, encode_ccir_call);

}  // namespace

}  // namespace tavrel
