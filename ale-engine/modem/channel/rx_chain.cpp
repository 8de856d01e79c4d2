/*
 * Turns received audio into call reports and log lines. Audio at 48 kHz first goes through
 * decimate, and its result, or audio already at 8 kHz, goes to decode, which applies the owner's
 * settings once and then feeds the decoders in short pieces. Decoder state lasts from one call to
 * the next, so a transmission may span many calls. Everything found leaves through the caller's
 * rx_output.
 */
#include "modem/channel/rx_chain.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "bus/log.h"
#include "modem/ale/mil_std_188_141a_decoder_report.h"
#include "modem/ccir493/ccir493_4_decoder_report.h"
#include "modem/ccir493/ondrix_signature.h"
#include "modem/selcal/selcal_report.h"

namespace tavrel {

std::string time_of_day_prefix() { return time_of_day_stamp(); }

std::string fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

void rx_chain::condition(const float* in, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        // This test has to come before the clipping: comparisons with NaN are false, so a NaN
        // would pass the limits below unchanged. An input of 20.0 becomes 8.0, an infinity 0.
        const float v = std::isfinite(in[i]) ? in[i] : 0.0f;
        out[i] = v > max_level ? max_level : v < -max_level ? -max_level : v;
    }
}

rx_chain::rx_chain() : entry(max_input) {
    const ondrix::signature_params sig;
    selcall_decoder.init(0.0, 0, 8000.0f, 80, sig.k1, sig.k2);
    selcall_decoder.set_log_enable();
}

void rx_chain::apply(const rx_state& st) {
    selcall_decoder.set_chan_detect_threshold(st.sc_threshold);
    ale_decoder.set_chan_detect_threshold(st.ale_threshold);
    if (st.ccir_call_detect)
        selcall_decoder.enableCallDetect();
    else
        selcall_decoder.disableCallDetect();
    selcal_decoder.set_detect_threshold(st.selcal_threshold);
    selcal_decoder.set_selcal32_enable(st.selcal32_enable);
}

void rx_chain::drain_logs(rx_output& out) {
    std::string line;
    while (ale_decoder.consume_log_line(line)) out.decoder_log(line);
    while (selcall_decoder.consume_log_line(line)) out.decoder_log(line);
}

int rx_chain::decimate(const float* in, const double* in_freq, int count, float* out,
                       double* out_freq) {
    // The entry buffer holds max_input samples, so a longer block is cut to its first 12000 and
    // yields 2000 outputs at most.
    if (count > max_input) count = max_input;
    if (count <= 0) return 0;
    condition(in, count, entry.data());
    return decimator.execute(entry.data(), in_freq, count, out, out_freq);
}

void rx_chain::decode(const float* samples, const double* freqs, int n, const rx_state& st,
                      rx_output& out) {
    apply(st);
    float p[piece];
    // With n = 200 the pieces are 80, 80 and 40 samples; the settings in st stay the same for all
    // of them.
    for (int done = 0; done < n;) {
        const int len = n - done < piece ? n - done : piece;
        condition(samples + done, len, p);
        decode_piece(p, freqs + done, len, st, out);
        done += len;
    }
}

void rx_chain::decode_piece(const float* s, const double* f, int n, const rx_state& st,
                            rx_output& out) {
    if (st.selcall_enable) {
        const int r = selcall_decoder.work(s, f, n);
        if (r == ccir493_4_decoder::RESULT_CALL) {
            out.report(ccir493_4_report::call(selcall_decoder, st.id, st.logical_channel));
            out.log(ccir493_4_report::call_log_line(selcall_decoder, st.id));
        } else if (r == ccir493_4_decoder::RESULT_ABORT) {
            // Draining first puts the decoder's own lines ahead of the abort line in the log.
            drain_logs(out);
            out.log(ccir493_4_report::abort_log_line(selcall_decoder, st.id));
            out.report(ccir493_4_report::abort(selcall_decoder, st.logical_channel));
        } else if (!st.serial_active) {
            // Only detections are held back by serial_active; calls and aborts are reported
            // regardless.
            DecoderMsg m;
            if (ccir493_4_report::detection(selcall_decoder, r, st.logical_channel, m))
                out.report(m);
        }
        // The detector stands first in the condition so that it sees each piece; n > 0 guards the
        // f[n - 1] reads, which take the frequency of the piece's last sample.
        if (revertive_detector.work(s, n) && n > 0) {
            out.report(ccir493_4_report::revertive(f[n - 1], st.logical_channel));
            out.log(ccir493_4_report::revertive_log_line(f[n - 1], st.id));
        }
    }
    if (st.ale_enable) {
        const int r = ale_decoder.work(s, f, n);
        if (r == mil_std_188_141a_decoder::RESULT_MESSAGE) {
            drain_logs(out);
            for (const auto& msg : ale_decoder.get_decoded_messages()) {
                out.report(ale_report::message(msg, st.id, st.logical_channel));
                out.log(ale_report::message_log_line(msg, st.id));
            }
            // The reset comes after the loop, once each decoded message has been reported and
            // logged.
            ale_decoder.ResetDecoder();
        } else if (r == mil_std_188_141a_decoder::RESULT_ABORT) {
            drain_logs(out);
            out.report(ale_report::abort(ale_decoder, st.logical_channel));
            ale_decoder.ResetDecoder();
        } else if (!st.serial_active) {
            DecoderMsg m;
            if (ale_report::detection(ale_decoder, r, st.logical_channel, m)) out.report(m);
        }
    }
    // While scanning, the SELCAL decoder is given no audio at all. Its reports carry the frequency
    // from the state, not the per-sample one.
    if (st.selcal_enable && !st.scanning) {
        const int r = selcal_decoder.run(s, n);
        DecoderMsg m;
        if (selcal_report::report(selcal_decoder, r, st.id, st.radio_frequency, st.logical_channel,
                                  m)) {
            TAVREL_LOGS(DEBUG) << (r == SelCalDecoder::RESULT_SELCAL32 ? "Got a SELCAL 32 message"
                                                                       : "Got a SELCAL 16 message")
                               << "\nTO:   " << selcal_decoder.get_to_addr() << std::endl;
            out.report(m);
            out.log(selcal_report::log_line(selcal_decoder, r, st.id, st.radio_frequency));
        }
    }
    // Picks up lines the branches above left queued, such as those of a completed CCIR 493-4 call.
    drain_logs(out);
}

}  // namespace tavrel
