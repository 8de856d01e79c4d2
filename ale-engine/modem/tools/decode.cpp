// modemtool decode in.wav: runs the modem's receive decoders over recorded
// audio and prints one JSON object per report (tools/decoder_json.h), in the
// order each decoder made them. Audio at 48000 samples per second runs
// through the modem's receive chain as live audio does, all decoders
// together, reports in the order the chain made them.
//
// Each decoder is one entry of `decoders` below: a function from the 8 kHz
// audio to its DecoderMsg reports, built the way the modem's receive chain
// builds them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>

#include "bus/mailboxes.h"
#include "command.h"
#include "decoder_json.h"
#include "modem/ale/mil_std_188_141a_decoder.h"
#include "modem/ale/mil_std_188_141a_decoder_report.h"
#include "modem/channel/rx_chain.h"
#include "modem/sim/selcall_rx.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

struct decode_options {
    double frequency = 1.0;
    std::string id = "modemtool";
    bool detections = false;
    std::vector<std::string>* log = nullptr;
};

// The ALE / AQC-ALE decoder in the receive chain's pieces of 80 samples;
// records are read and the decoder reset on every result 1 or -1.
std::vector<DecoderMsg> run_ale(const std::vector<float>& audio, const decode_options& o) {
    tavrel::mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    std::vector<DecoderMsg> out;
    constexpr int piece = 80;
    const std::vector<double> freqs(piece, o.frequency);
    auto drain = [&] {
        for (std::string line; dec.consume_log_line(line);)
            if (o.log) o.log->push_back(line);
    };
    for (size_t pos = 0; pos < audio.size(); pos += piece) {
        const int n = static_cast<int>(std::min<size_t>(piece, audio.size() - pos));
        const int r = dec.work(audio.data() + pos, freqs.data(), n);
        drain();
        if (r == tavrel::mil_std_188_141a_decoder::RESULT_MESSAGE) {
            for (const auto& m : dec.get_decoded_messages()) {
                out.push_back(ale_report::message(m, o.id, 0));
                if (o.log) o.log->push_back(ale_report::message_log_line(m, o.id));
            }
            dec.ResetDecoder();
        } else if (r == tavrel::mil_std_188_141a_decoder::RESULT_ABORT) {
            if (o.detections) out.push_back(ale_report::abort(0));
            dec.ResetDecoder();
        } else if (o.detections) {
            DecoderMsg m;
            if (ale_report::detection(dec, r, 0, m)) out.push_back(m);
        }
        mailbox::log().drain();  // the decoder's debug lines; nobody serves the log here
    }
    return out;
}

std::vector<DecoderMsg> run_selcall(const std::vector<float>& audio, const decode_options& o,
                                    bool ccir, bool selcal) {
    sim::selcall_rx_options s;
    s.frequency = o.frequency;
    s.id = o.id;
    s.ccir = ccir;
    s.selcal = s.selcal32 = selcal;
    s.detections = o.detections;
    return sim::run_selcall_decoders(audio, s, o.log);
}

// Audio at the channel's 48 kHz goes through the modem's own receive chain,
// as live audio does: pulls of 1440 samples, the chain's decimating filter,
// and every decoder on each piece of 80 samples.
class collect_reports : public tavrel::rx_output {
public:
    collect_reports(bool detections, std::vector<std::string>* log)
        : detections(detections), log_(log) {}
    void report(const DecoderMsg& m) override {
        const bool detection =
            m.type() == DEC_CCIR_DECODER_ABORT_EVENT || m.type() == DEC_ALE_DECODER_ABORT_EVENT ||
            m.type() == DEC_DECODER_CALL_DETECT_EVENT || m.type() == DEC_DECODER_CHAN_DETECT_EVENT;
        if (detections || !detection) reports.push_back(m);
    }
    void decoder_log(const std::string& line) override {
        if (log_) log_->push_back(line);
    }
    void log(const std::string& line) override {
        if (log_) log_->push_back(line);
    }
    std::vector<DecoderMsg> reports;

private:
    bool detections;
    std::vector<std::string>* log_;
};

std::vector<DecoderMsg> run_receive_chain(const std::vector<float>& audio48k,
                                          const decode_options& o,
                                          const std::vector<std::string>& chosen) {
    auto on = [&](const char* name) {
        return std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    tavrel::rx_chain chain;
    chain.ale_decoder.set_trace_stream(nullptr);
    tavrel::rx_state st;
    st.id = o.id;
    st.radio_frequency = o.frequency;
    st.ale_enable = on("ale");
    st.selcall_enable = on("ccir");
    st.selcal_enable = st.selcal32_enable = on("selcal");
    st.ale_threshold = 0.30f;  // the settings' defaults
    st.sc_threshold = 50.0f;
    collect_reports out(o.detections, o.log);
    std::vector<float> dec(tavrel::rx_chain::max_decimated);
    std::vector<double> dec_freq(tavrel::rx_chain::max_decimated);
    const std::vector<double> freqs(tavrel::rx_chain::pull_size, o.frequency);
    for (size_t pos = 0; pos < audio48k.size(); pos += tavrel::rx_chain::pull_size) {
        const int n =
            static_cast<int>(std::min<size_t>(tavrel::rx_chain::pull_size, audio48k.size() - pos));
        const int b =
            chain.decimate(audio48k.data() + pos, freqs.data(), n, dec.data(), dec_freq.data());
        chain.decode(dec.data(), dec_freq.data(), b, st, out);
        mailbox::log().drain();  // the decoders' debug lines; nobody serves the log here
    }
    return out.reports;
}

struct decoder_entry {
    const char* name;
    std::function<std::vector<DecoderMsg>(const std::vector<float>&, const decode_options&)> run;
};
const decoder_entry decoders[] = {
    {"ale", run_ale},
    {"ccir", [](const auto& a, const auto& o) { return run_selcall(a, o, true, false); }},
    {"selcal", [](const auto& a, const auto& o) { return run_selcall(a, o, false, true); }},
};

int decode(const std::vector<std::string>& args) {
    modemtool::options opt;
    if (!opt.parse(args, {"frequency", "id", "decoders"}, {"detections", "log"})) return 2;
    if (opt.positional().size() != 1) {
        std::cerr << "modemtool: decode needs exactly one WAV file\n";
        return 2;
    }
    auto frequency = opt.get_double("frequency", 1.0);
    if (!frequency) return 2;
    if (!(*frequency > 0) || *frequency > 1e12) {
        std::cerr << "modemtool: --frequency must be a positive number of hertz\n";
        return 2;
    }
    std::vector<std::string> chosen;
    {
        std::stringstream list(opt.get("decoders", "ale,ccir,selcal"));
        for (std::string name; std::getline(list, name, ',');) {
            bool known = false;
            for (const auto& d : decoders) known |= name == d.name;
            if (!known) {
                std::cerr << "modemtool: unknown decoder '" << name << "' (ale, ccir, selcal)\n";
                return 2;
            }
            chosen.push_back(name);
        }
    }
    std::vector<float> audio;
    int rate = 0;
    std::string error;
    if (!sim::read_wav(opt.positional()[0], audio, rate, error)) {
        std::cerr << "modemtool: " << error << "\n";
        return 2;
    }
    if (rate != 8000 && rate != 48000) {
        std::cerr << "modemtool: the receive decoders take 8000 or 48000 samples per second, not "
                  << rate << "\n";
        return 2;
    }
    // Let the last transmission end by its time-out.
    audio.resize(audio.size() + (rate == 48000 ? 48000 : 8000), 0.0f);

    decode_options o;
    o.frequency = *frequency;
    o.id = opt.get("id", "modemtool");
    o.detections = opt.has("detections");
    std::vector<std::string> log;
    if (opt.has("log")) o.log = &log;

    // Standard output carries the JSON lines only: the decoders' own traces
    // go to standard error while they run.
    std::cout.flush();
    std::fflush(stdout);
    const int json_fd = dup(STDOUT_FILENO);
    FILE* json = json_fd >= 0 ? fdopen(json_fd, "w") : nullptr;
    if (!json || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "modemtool: cannot set up standard output\n";
        return 1;
    }
    if (rate == 48000) {
        const auto reports = run_receive_chain(audio, o, chosen);
        std::cout.flush();
        std::fflush(stdout);
        for (const auto& m : reports)
            std::fprintf(json, "%s\n", modemtool::decoder_msg_json(m).c_str());
        std::fflush(json);
    }
    for (const auto& d : decoders) {
        if (rate == 48000) break;
        if (std::find(chosen.begin(), chosen.end(), d.name) == chosen.end()) continue;
        const auto reports = d.run(audio, o);
        std::cout.flush();
        std::fflush(stdout);
        for (const auto& m : reports)
            std::fprintf(json, "%s\n", modemtool::decoder_msg_json(m).c_str());
        std::fflush(json);
    }
    std::fclose(json);
    for (auto& line : log) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::cerr << line << "\n";
    }
    return 0;
}

modemtool::registrar r("decode", "",
                       "in.wav [--frequency HZ] [--decoders ale,ccir,selcal] [--detections] "
                       "[--log] [--id ID]",
                       decode);

}  // namespace

}  // namespace tavrel
