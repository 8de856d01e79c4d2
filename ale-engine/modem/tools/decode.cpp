// modemtool decode in.wav: runs the modem's receive decoders over recorded
// audio and prints one JSON object per report (tools/decoder_json.h) as it
// is made. Audio at 48000 samples per second runs through the modem's
// receive chain as live audio does, all decoders together, reports in the
// order the chain made them. Audio at 8000 samples per second goes to each
// decoder on its own, a second at a time: reports in time order, within
// one second the ALE decoder's, then CCIR 493-4's, then SELCAL's.
//
// The file is read a block at a time (sim::wav_reader), so memory does not
// grow with it. A file that cannot be used, or that ends before its data
// chunk does, is reported on standard error with status 2; reports printed
// before a truncation was found stand.
//
// With --decoders ms110a (48000 samples per second only) the serial-tone
// receiver runs on the audio too; each reception it ends prints one line:
// {"type": 517 (data) or 516 (digital voice), "id", "bps", "long_interleave",
// "end": "message" or "signal lost" (or "file ended" for one still under
// way at the end of the file), "data": the bytes in hexadecimal}.
//
// Each decoder is one entry of `decoders` below: a receiver fed the 8 kHz
// audio a stretch at a time, making its DecoderMsg reports the way the
// modem's receive chain makes them.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "bus/mailboxes.h"
#include "command.h"
#include "decoder_json.h"
#include "modem/ale/mil_std_188_141a_decoder.h"
#include "modem/ale/mil_std_188_141a_decoder_report.h"
#include "modem/channel/rx_chain.h"
#include "modem/ms110a/mil_std_188_110a_decoder.h"
#include "modem/ms110a/mil_std_188_110a_rates.h"
#include "modem/sim/selcall_rx.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

struct decode_options {
    double frequency = 1.0;
    std::string id = "modemtool";
    bool detections = false;
    bool selcal32 = false;  // off, as a station has it by default
    std::vector<std::string>* log = nullptr;
};

// One decoder at 8 kHz, fed a stretch of audio at a time.
class receiver {
public:
    virtual ~receiver() = default;
    virtual void feed(const float* audio, size_t n, std::vector<DecoderMsg>& out) = 0;
};

// The ALE / AQC-ALE decoder in the receive chain's pieces of 80 samples;
// records are read and the decoder reset on every result 1 or -1.
class ale_receiver : public receiver {
public:
    explicit ale_receiver(const decode_options& o) : o(o), freqs(piece, o.frequency) {
        dec.set_trace_stream(nullptr);
    }
    void feed(const float* audio, size_t count, std::vector<DecoderMsg>& out) override {
        for (size_t pos = 0; pos < count; pos += piece) {
            const int n = static_cast<int>(std::min<size_t>(piece, count - pos));
            const int r = dec.work(audio + pos, freqs.data(), n);
            for (std::string line; dec.consume_log_line(line);)
                if (o.log) o.log->push_back(line);
            if (r == tavrel::mil_std_188_141a_decoder::RESULT_MESSAGE) {
                for (const auto& m : dec.get_decoded_messages()) {
                    out.push_back(ale_report::message(m, o.id, 0));
                    if (o.log) o.log->push_back(ale_report::message_log_line(m, o.id));
                }
                dec.ResetDecoder();
            } else if (r == tavrel::mil_std_188_141a_decoder::RESULT_ABORT) {
                if (o.detections) out.push_back(ale_report::abort(dec, 0));
                dec.ResetDecoder();
            } else if (o.detections) {
                DecoderMsg m;
                if (ale_report::detection(dec, r, 0, m)) out.push_back(m);
            }
        }
    }

private:
    static constexpr int piece = 80;
    decode_options o;
    tavrel::mil_std_188_141a_decoder dec;
    std::vector<double> freqs;
};

class selcall_receiver : public receiver {
public:
    selcall_receiver(const decode_options& o, bool ccir, bool selcal)
        : o(o), rx(options(o, ccir, selcal)) {}
    void feed(const float* audio, size_t n, std::vector<DecoderMsg>& out) override {
        rx.feed(audio, n, out, o.log);
    }

private:
    static sim::selcall_rx_options options(const decode_options& o, bool ccir, bool selcal) {
        sim::selcall_rx_options s;
        s.frequency = o.frequency;
        s.id = o.id;
        s.ccir = ccir;
        s.selcal = selcal;
        s.selcal32 = selcal && o.selcal32;
        s.detections = o.detections;
        return s;
    }
    decode_options o;
    sim::selcall_receiver rx;
};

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

class chain_receiver {
public:
    chain_receiver(const decode_options& o, const std::vector<std::string>& chosen)
        : out(o.detections, o.log),
          dec(tavrel::rx_chain::max_decimated),
          dec_freq(tavrel::rx_chain::max_decimated),
          freqs(tavrel::rx_chain::pull_size, o.frequency) {
        auto on = [&](const char* name) {
            return std::find(chosen.begin(), chosen.end(), name) != chosen.end();
        };
        chain.ale_decoder.set_trace_stream(nullptr);
        st.id = o.id;
        st.radio_frequency = o.frequency;
        st.ale_enable = on("ale");
        st.selcall_enable = on("ccir");
        st.selcal_enable = on("selcal");
        st.selcal32_enable = on("selcal") && o.selcal32;
        st.ale_threshold = 0.30f;  // the settings' defaults
        st.sc_threshold = 50.0f;
    }
    // Reports made on these samples; n at most pull_size.
    std::vector<DecoderMsg>& feed(const float* audio48k, int n) {
        out.reports.clear();
        const int b = chain.decimate(audio48k, freqs.data(), n, dec.data(), dec_freq.data());
        chain.decode(dec.data(), dec_freq.data(), b, st, out);
        return out.reports;
    }

private:
    tavrel::rx_chain chain;
    tavrel::rx_state st;
    collect_reports out;
    std::vector<float> dec;
    std::vector<double> dec_freq;
    std::vector<double> freqs;
};

struct decoder_entry {
    const char* name;
    std::function<std::unique_ptr<receiver>(const decode_options&)> make;
};
const decoder_entry decoders[] = {
    {"ale", [](const auto& o) { return std::make_unique<ale_receiver>(o); }},
    {"ccir", [](const auto& o) { return std::make_unique<selcall_receiver>(o, true, false); }},
    {"selcal", [](const auto& o) { return std::make_unique<selcall_receiver>(o, false, true); }},
};

// The file's samples, then `tail` samples of silence, in blocks of `size`
// samples (the last one shorter).
class block_source {
public:
    block_source(sim::wav_reader& wav, size_t size, size_t tail)
        : block(size), wav(wav), tail(tail) {}
    // The next block's length: 0 at the end, -1 (with `error`) when the
    // file fails or ends early.
    long next(std::string& error) {
        size_t got = 0;
        while (got < block.size() && !file_done) {
            const long n = wav.read(block.data() + got, long(block.size() - got), error);
            if (n < 0) return -1;
            if (n == 0) file_done = true;
            got += size_t(n);
        }
        for (; got < block.size() && tail > 0; --tail) block[got++] = 0.0f;
        return long(got);
    }
    std::vector<float> block;

private:
    sim::wav_reader& wav;
    bool file_done = false;
    size_t tail;
};

int decode(const std::vector<std::string>& args) {
    modemtool::options opt;
    if (!opt.parse(args, {"frequency", "id", "decoders"}, {"detections", "log", "selcal32"}))
        return 2;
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
            bool known = name == "ms110a";
            for (const auto& d : decoders) known |= name == d.name;
            if (!known) {
                std::cerr << "modemtool: unknown decoder " << modemtool::shown(name)
                          << " (ale, ccir, selcal, ms110a)\n";
                return 2;
            }
            chosen.push_back(name);
        }
    }
    sim::wav_reader wav;
    std::string error;
    if (!wav.open(opt.positional()[0], error)) {
        std::cerr << "modemtool: " << error << "\n";
        return 2;
    }
    const int rate = wav.rate();
    const bool ms110a = std::find(chosen.begin(), chosen.end(), "ms110a") != chosen.end();
    if (ms110a && rate != 48000) {
        std::cerr << "modemtool: the serial-tone receiver takes 48000 samples per second, not "
                  << rate << "\n";
        return 2;
    }
    if (rate != 8000 && rate != 48000) {
        std::cerr << "modemtool: the receive decoders take 8000 or 48000 samples per second, not "
                  << rate << "\n";
        return 2;
    }

    decode_options o;
    o.frequency = *frequency;
    o.id = opt.get("id", "modemtool");
    o.detections = opt.has("detections");
    o.selcal32 = opt.has("selcal32");
    std::vector<std::string> log;
    if (opt.has("log")) o.log = &log;

    // The JSON lines go to the tool's own output; the decoders' traces, on
    // what is now descriptor 1, to standard error.
    FILE* json = modemtool::output();
    auto print = [&](const std::vector<DecoderMsg>& reports) {
        std::cout.flush();
        std::fflush(stdout);
        for (const auto& m : reports)
            std::fprintf(json, "%s\n", modemtool::decoder_msg_json(m).c_str());
        std::fflush(json);
        for (auto& line : log) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            std::cerr << line << "\n";
        }
        log.clear();
        mailbox::log().drain();  // the decoders' debug lines; nobody serves the log here
    };

    // A second of silence after the file lets the last transmission end by
    // its time-out.
    int status = 0;
    if (rate == 48000) {
        chain_receiver chain(o, chosen);
        mil_std_188_110a_decoder serial;
        std::vector<uint8_t> received;
        auto serial_line = [&](const char* end) {
            static const char hex[] = "0123456789abcdef";
            std::string data;
            for (uint8_t b : received) data += {hex[b >> 4], hex[b & 15]};
            const auto* info = mil_std_188_110a::rate(serial.get_rate());
            rapidjson::StringBuffer buf;
            rapidjson::Writer<rapidjson::StringBuffer> w(buf);
            w.StartObject();
            w.Key("type");
            w.Int(serial.get_rate() == 8 ? int(DEC_AUDIO_DV) : int(DEC_EVT_MODEM));
            w.Key("id");
            w.String(o.id.c_str());
            w.Key("bps");
            w.Int(info ? info->bps : 0);
            w.Key("long_interleave");
            w.Bool(serial.get_long_interleave());
            w.Key("end");
            w.String(end);
            w.Key("data");
            w.String(data.c_str());
            w.EndObject();
            std::fprintf(json, "%s\n", buf.GetString());
            std::fflush(json);
            received.clear();
        };
        block_source src(wav, tavrel::rx_chain::pull_size, 48000);
        for (long n; (n = src.next(error)) > 0;) {
            print(chain.feed(src.block.data(), int(n)));
            if (!ms110a) continue;
            tavrel::rx_chain::condition(src.block.data(), int(n), src.block.data());
            if (serial.run(2, src.block.data(), unsigned(n), received) == 1)
                serial_line(serial.last_end() == mil_std_188_110a_decoder::end_of_message
                                ? "message"
                                : "signal lost");
        }
        if (ms110a && !received.empty()) serial_line("file ended");
        if (!error.empty()) status = 2;
    } else {
        std::vector<std::unique_ptr<receiver>> run;
        for (const auto& d : decoders)
            if (std::find(chosen.begin(), chosen.end(), d.name) != chosen.end())
                run.push_back(d.make(o));
        block_source src(wav, 8000, 8000);
        std::vector<DecoderMsg> reports;
        for (long n; (n = src.next(error)) > 0;) {
            // The receive chain's own entry rule, as these decoders run
            // outside it.
            tavrel::rx_chain::condition(src.block.data(), int(n), src.block.data());
            for (auto& r : run) {
                reports.clear();
                r->feed(src.block.data(), size_t(n), reports);
                print(reports);
            }
        }
        if (!error.empty()) status = 2;
    }
    std::fflush(json);
    if (status) std::cerr << "modemtool: " << error << "\n";
    return status;
}

modemtool::registrar r("decode", "",
                       "in.wav [--frequency HZ] [--decoders ale,ccir,selcal,ms110a] [--selcal32] "
                       "[--detections] [--log] [--id ID]\n"
                       "      (8000 or 48000 samples per second; read as it is decoded, so a "
                       "file of any length will do)",
                       decode);

}  // namespace

}  // namespace tavrel
