// modemtool encode ale-call | ale-sounding | ale-amd | aqc-call: ALE and
// AQC-ALE messages to WAV files, made by the modem's own encoder.
#include <functional>
#include <iostream>

#include "command.h"
#include "encode_ccir_common.h"
#include "modem/ale/mil_std_188_141a_encoder.h"

namespace tavrel {

namespace {

using tavrel::mil_std_188_141a_encoder;

// Parses the options, builds with `build` and writes the audio. Returns 2
// for bad arguments (an address or text the encoder refuses included).
int run(const std::vector<std::string>& args, const std::vector<std::string>& known,
        const std::vector<std::string>& required,
        const std::function<int(mil_std_188_141a_encoder&, const modemtool::options&)>& build) {
    // The callback `build` queues one message in the encoder and returns 0 on success. It returns
    // 2 when it has already printed a message itself; other values come from the encoder.
    modemtool::options o;
    std::vector<std::string> all(known);
    // The output file and the rate are common to the subcommands, so they are added here and not
    // in each caller's list.
    all.insert(all.end(), {"o", "rate"});
    if (!o.parse(args, all, {"twas"})) return 2;
    for (const std::string& r : required) {
        // An option given with an empty value is refused just like one left out.
        if (o.get(r).empty()) {
            std::cerr << "modemtool: --" << r << " is required\n";
            return 2;
        }
    }
    for (const char* text : {"to", "from", "text"})
        if (!modemtool::printable(text, o.get(text))) return 2;
    if (!o.has("o")) {
        std::cerr << "modemtool: -o out.wav is required\n";
        return 2;
    }
    auto rate = o.get_int("rate", 8000);
    // The option is tested before it is dereferenced, since a value that does not parse yields
    // none.
    if (!rate || !modemtool::rate_ok(*rate)) return 2;

    mil_std_188_141a_encoder enc;
    int r = build(enc, o);
    // Printed before the result is looked at, so the encoder's log also appears when it refuses
    // the message.
    modemtool::print_log(enc);
    // The explanation is kept for -1, the encoder's refusal. A 2 from `ranged` has had its message
    // already, and a second one would mislead.
    if (r != 0) {
        if (r == -1)
            std::cerr
                << "modemtool: the encoder refused the message: check the addresses (capitals, "
                   "digits, '?' and '@') and the text\n";
        return 2;
    }
    // The audio is pulled in blocks until `work` returns 0 or less. Just the n samples returned
    // are appended, because a block may be short: 19000 samples could come as 8000, 8000 and 3000.
    std::vector<float> audio, block(8000);
    for (int n; (n = enc.work(block.data(), static_cast<int>(block.size()))) > 0;)
        audio.insert(audio.end(), block.begin(), block.begin() + n);
    return modemtool::write_encoded(o.get("o"), audio, *rate);
}

// A whole-number option within [lo, hi]; 2 (after a message) when not.
bool ranged(const modemtool::options& o, const char* name, long def, long lo, long hi, int& out) {
    // Returns false on failure, which the callers turn into 2, and sets `out` on success alone, so
    // callers must not read it otherwise.
    auto v = o.get_int(name, def);
    if (!v) return false;
    // Compared as long, before the cast: where long has 64 bits, 4294967297 would otherwise shrink
    // to 1 and pass as a valid count.
    if (*v < lo || *v > hi) {
        std::cerr << "modemtool: --" << name << " must be " << lo << ".." << hi << "\n";
        return false;
    }
    out = static_cast<int>(*v);
    return true;
}

// The trailing zeros and falses are encoder parameters that have no option here. They are
// positional, and int and bool convert silently, so a value put one place off would still compile.
int ale_call(const std::vector<std::string>& args) {
    return run(args, {"to", "from", "scan"}, {"to", "from"}, [](auto& enc, const auto& o) {
        int scan;
        if (!ranged(o, "scan", 0, 0, 76, scan)) return 2;
        return enc.encode_ale_call_probe(scan, o.get("to"), o.get("from"), 0, 0, 0, false, 0, 0,
                                         false, false, 0, false, false, 0, 0, false, false, 0);
    });
}

// A sounding names no other station, hence no --to. The --twas flag selects ALE_TWAS in place of
// ALE_TIS, and --count defaults to 1.
int ale_sounding(const std::vector<std::string>& args) {
    return run(args, {"from", "count"}, {"from"}, [](auto& enc, const auto& o) {
        int count;
        if (!ranged(o, "count", 1, 1, 100, count)) return 2;
        return enc.encode_ale_sounding(o.has("twas") ? tavrel::ALE_TWAS : tavrel::ALE_TIS, count,
                                       o.get("from"));
    });
}

// The text is required but its length is not checked here; a text the encoder refuses comes back
// through `build` as its error code.
int ale_amd(const std::vector<std::string>& args) {
    return run(
        args, {"to", "from", "text", "scan"}, {"to", "from", "text"}, [](auto& enc, const auto& o) {
            int scan;
            if (!ranged(o, "scan", 0, 0, 76, scan)) return 2;
            return enc.encode_ale_amd_message(scan, tavrel::ALE_TIS, o.get("to"), o.get("from"),
                                              o.get("text"), 0, 0, 0, false, 0, 0, false, false, 0,
                                              false, false, 0, 0, false, false, 0);
        });
}

int aqc_call(const std::vector<std::string>& args) {
    return run(
        args, {"to", "from", "scan", "resource"}, {"to", "from"}, [](auto& enc, const auto& o) {
            int scan, resource;
            // The || stops at the first bad option, so one message is printed at a time. The
            // resource range 0..15 is what four bits hold.
            if (!ranged(o, "scan", 0, 0, 76, scan) || !ranged(o, "resource", 0, 0, 15, resource))
                return 2;
            return enc.encode_aqc_call_probe(scan, o.get("to"), o.get("from"), resource);
        });
}

// These objects are constructed during static initialisation, which makes the subcommands known
// without a central list, provided this object file is linked in.
modemtool::registrar r1("encode", "ale-call",
                        "--to ADDR --from ADDR [--scan N] [--rate 8000|48000] -o out.wav",
                        ale_call);
modemtool::registrar r2("encode", "ale-sounding",
                        "--from ADDR [--count N] [--twas] [--rate 8000|48000] -o out.wav",
                        ale_sounding);
modemtool::registrar r3("encode", "ale-amd",
                        "--to ADDR --from ADDR --text T [--scan N] [--rate 8000|48000] -o out.wav",
                        ale_amd);
modemtool::registrar r4(
    "encode", "aqc-call",
    "--to ADDR --from ADDR [--scan N] [--resource N] [--rate 8000|48000] -o out.wav", aqc_call);

}  // namespace

}  // namespace tavrel
