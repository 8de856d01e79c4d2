/*
 * Cuts 8000-sample-per-second audio into blocks and passes each block to the CCIR 493-4 decoder
 * and then the SELCAL decoder, turning their result codes into messages and optional log lines.
 * The decoders live as long as the receiver, so a call may span several blocks or several feed
 * calls. The one-shot function makes a new receiver for each run, so nothing carries over between
 * recordings. Audio at 48000 samples per second has to go through the decimator first.
 */
#include "selcall_rx.h"

#include "modem/ccir493/ccir493_4_decoder.h"
#include "modem/ccir493/ccir493_4_decoder_report.h"
#include "modem/channel/resample.h"
#include "modem/selcal/selcal_decoder.h"
#include "modem/selcal/selcal_report.h"

namespace tavrel {

namespace sim {

std::vector<float> decimate_to_8k(const std::vector<float>& in) {
    tavrel::rx_decimator decimator;
    // Integer division fixes the output length: 48005 samples in give 8000 out.
    std::vector<float> out(in.size() / tavrel::rx_decimator::factor);
    decimator.execute(in.data(), nullptr, static_cast<int>(in.size()), out.data(), nullptr);
    return out;
}

struct selcall_receiver::decoders {
    ccir493_4_decoder ccir;
    SelCalDecoder selcal;
};

// The settings are copied first and the decoders configured from that copy, so later changes to
// the caller's options have no effect.
selcall_receiver::selcall_receiver(const selcall_rx_options& o) : opt(o), d(new decoders) {
    d->ccir.init(opt.frequency, 0, 8000.0f, 80, opt.ondrix.k1, opt.ondrix.k2);
    d->ccir.set_signature_params(opt.ondrix);
    d->ccir.set_chan_detect_threshold(opt.call_detect_threshold);
    d->ccir.set_log_enable();
    d->selcal.set_selcal32_enable(opt.selcal32);
    d->selcal.set_detect_threshold(opt.selcal_threshold);
}

// Defined here because the header only declares the decoders struct, and delete needs the complete
// type.
selcall_receiver::~selcall_receiver() { delete d; }

void selcall_receiver::feed(const float* audio, size_t count, std::vector<DecoderMsg>& out,
                            std::vector<std::string>* log) {
    ccir493_4_decoder& ccir = d->ccir;
    SelCalDecoder& selcal = d->selcal;
    // The decoder takes a frequency for each sample; it is constant here, so one array serves
    // every block.
    const std::vector<double> freqs(ccir493_4_decoder::max_block, opt.frequency);
    for (size_t pos = 0; pos < count; pos += ccir493_4_decoder::max_block) {
        // The last block of a feed may be short. The next feed starts a new block rather than
        // filling this one up, hence the advice on stretch lengths.
        const int n = static_cast<int>(std::min<size_t>(ccir493_4_decoder::max_block, count - pos));
        if (opt.ccir) {
            int r = ccir.work(audio + pos, freqs.data(), n);
            DecoderMsg m;
            if (r == ccir493_4_decoder::RESULT_CALL) {
                out.push_back(ccir493_4_report::call(ccir, opt.id, opt.logical_channel));
                if (log) log->push_back(ccir493_4_report::call_log_line(ccir, opt.id));
            } else if (r == ccir493_4_decoder::RESULT_ABORT) {
                out.push_back(ccir493_4_report::abort(ccir, opt.logical_channel));
                if (log) log->push_back(ccir493_4_report::abort_log_line(ccir, opt.id));
            } else if (opt.detections &&
                       ccir493_4_report::detection(ccir, r, opt.logical_channel, m)) {
                out.push_back(m);
            }
            // Lines are taken out even when the caller wants no log, so they do not pile up in the
            // decoder.
            for (std::string line; ccir.consume_log_line(line);)
                if (log) log->push_back(line);
        }
        // The same samples again, independently of the first decoder; when both report on one
        // block, the CCIR message comes first.
        if (opt.selcal) {
            int r = selcal.run(audio + pos, n);
            DecoderMsg m;
            if (selcal_report::report(selcal, r, opt.id, opt.frequency, opt.logical_channel, m)) {
                out.push_back(m);
                if (log) log->push_back(selcal_report::log_line(selcal, r, opt.id, opt.frequency));
            }
        }
    }
}

std::vector<DecoderMsg> run_selcall_decoders(const std::vector<float>& audio,
                                             const selcall_rx_options& opt,
                                             std::vector<std::string>* log) {
    selcall_receiver rx(opt);
    std::vector<DecoderMsg> out;
    rx.feed(audio.data(), audio.size(), out, log);
    return out;
}

}  // namespace sim

}  // namespace tavrel
