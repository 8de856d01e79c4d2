/*
 * Turns a transmit order into audio and feeds it to a port. Sampled audio and voice data go to the
 * port directly; for other orders the build step encodes the message and returns a function that
 * yields it chunk by chunk, which the output loop calls until it returns nothing more. The tone,
 * ALE and AQC paths work at 8 kHz and are interpolated just before playing. The chunk buffers, the
 * interpolator and the encoders are members shared by these paths, so orders must be handled one
 * after another. Tune and ALE orders are counted down in place, so the caller's order is changed
 * and must outlive the loop.
 */
#include "modem/channel/tx_chain.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "bus/log.h"

namespace tavrel {

// The out buffer holds one full chunk after interpolation, which is why the play loops can
// interpolate up to chunk_max samples without a further check. Every encoder here is set to 8000
// samples per second, the rate preamble_samples counts in. Logging stays on for the selcall
// encoder alone, since consume_log_line reads from it and from none of the other tone encoders.
tx_chain::tx_chain() : chunk(chunk_max), out(chunk_max * tx_interpolator::factor) {
    selcall_encoder.init(0, 1, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    selcall_encoder.set_log_enable();
    test_revertive_encoder.init(0, 0, 800.0f, 0.0f, 8000.0f, 1.0f);
    test_revertive_encoder.set_log_disable();
    tune_encoder.init(0, 0, 750.0f, 0.0f, 8000.0f, 0.316f);
    tune_encoder.set_log_disable();
    selective_revertive_encoder.init(0, 0, 650.0f, 0.0f, 8000.0f, 1.0f);
    selective_revertive_encoder.set_log_disable();
    cw_encoder.init(0, 0, 1625.0f, 0.0f, 8000.0f, 1.0f);
    cw_encoder.set_log_disable();
}

namespace {

// A numeric call address: decimal digits only, within unsigned range.
bool parse_number(const std::string& text, unsigned& out) {
    // Nine digits give at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
    // wrap; ten digits could. An empty address is refused rather than read as 0.
    if (text.empty() || text.size() > 9) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // Written only on success, so a refused address leaves the caller's value as it was. Leading
    // zeros are lost: "007" gives 7.
    out = v;
    return true;
}

// ms of a preamble as samples at 8 kHz, at most one chunk.
int preamble_samples(int ms) { return std::min(8000 * ms / 1000, tx_chain::chunk_max); }

}  // namespace

// Takes up to one second off the order's remaining tune time per call, so an abort can stop a long
// tune between chunks. A tune of 2500 ms yields chunks for 1000, 1000 and 500 ms, then 0, which
// ends a plain tune order in output_loop.
int tx_chain::tune_chunk(EncoderMsg& order, float* buf) {
    if (order.tune_preamble() <= 0) return 0;
    const int t = std::min(order.tune_preamble(), 1000);
    order.set_tune_preamble(order.tune_preamble() - t);
    const int n = preamble_samples(t);
    tune_encoder.encode_test_tone(buf, n);
    return n;
}

// The ALE encoder is asked only when the selcall encoder has no line, so one call never takes a
// line from both.
bool tx_chain::consume_log_line(std::string& line) {
    return selcall_encoder.consume_log_line(line) || ale_encoder.consume_log_line(line);
}

// Encodes the whole message into an encoder first and returns a function that only pulls samples
// from it. A null result means the order was refused; handle then plays nothing and the port is
// not touched.
std::function<int(float*)> tx_chain::build_ccir(EncoderMsg& order) {
    const int type = order.type();
    const int sub = order.subtype();
    // The revertives are plain tones of their own encoders.
    if (sub == EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE) {
        // Revertives carry no addresses, so they return before the address checks and work for
        // each of the CCIR order types.
        selective_revertive_encoder.encode_selective_revertive();
        return [this](float* b) { return selective_revertive_encoder.work(b, chunk_max); };
    }
    if (sub == EncoderMsg::CCIR_493_4_TEST_REVERTIVE) {
        test_revertive_encoder.encode_test_revertive();
        return [this](float* b) { return test_revertive_encoder.work(b, chunk_max); };
    }
    // A negative length must become 0 before the cast: -1 as a 32-bit unsigned would ask for a
    // preamble of 4294967295 ms.
    const unsigned ms = order.preamble_length() < 0 ? 0u : unsigned(order.preamble_length());
    const std::string to = order.to_address_size() ? order.to_address(0) : std::string();
    const std::string& from = order.from_address();
    int r = -1;
    // Ondrix addresses are passed on as text, so they skip the digits-only check that the other
    // types go through.
    if (type == ENC_CCIR_493_4_ONDRIX) {
        switch (sub) {
            case EncoderMsg::CCIR_493_4_SELECTIVE:
                r = selcall_encoder.encode_ondrix_selcall(ms, to.c_str(), from.c_str());
                break;
            case EncoderMsg::CCIR_493_4_TEST:
                r = selcall_encoder.encode_ondrix_testcall(ms, to.c_str(), from.c_str());
                break;
            case EncoderMsg::CCIR_493_4_PAGE:
                r = selcall_encoder.encode_ondrix_pagecall(ms, to.c_str(), from.c_str(),
                                                           order.message().c_str(), true);
                break;
            case EncoderMsg::CCIR_493_4_PAGE_ACK:
                r = selcall_encoder.encode_ondrix_pagecall_ack(ms, to.c_str(), from.c_str());
                break;
            default:
                TAVREL_LOGS(WARNING) << "unknown ondrix subtype received!!" << sub << std::endl;
                return nullptr;
        }
    } else {
        const bool vertex = type == ENC_CCIR_493_4_VERTEX;
        // This list guards the switch below, whose default case encodes an emergency location. A
        // new subtype has to be added in both places: missing here it is refused, missing there it
        // would go out as an emergency call.
        const bool known =
            vertex ? (sub == EncoderMsg::CCIR_493_4_SELECTIVE || sub == EncoderMsg::CCIR_493_4_TEST)
                   : (sub == EncoderMsg::CCIR_493_4_SELECTIVE ||
                      sub == EncoderMsg::CCIR_493_4_TEST || sub == EncoderMsg::CCIR_493_4_PAGE ||
                      sub == EncoderMsg::CCIR_493_4_LOCATION_REQUEST ||
                      sub == EncoderMsg::CCIR_493_4_LOCATION_RESPONSE ||
                      sub == EncoderMsg::CCIR_493_4_EMERGENCY_LOCATION);
        if (!known) {
            TAVREL_LOGS(WARNING) << (vertex ? "unknown vertex subtype received!!"
                                            : "unknown selcall subtype received!!")
                                 << sub << std::endl;
            return nullptr;
        }
        unsigned to_n = 0, from_n = 0;
        // Both addresses must parse before anything is encoded; "12A4" or an empty address drops
        // the order with a warning.
        if (!parse_number(to, to_n) || !parse_number(from, from_n)) {
            TAVREL_LOGS(WARNING) << "invalid numeric address: " << strip_control(to) << " / "
                                 << strip_control(from) << std::endl;
            return nullptr;
        }
        switch (sub) {
            case EncoderMsg::CCIR_493_4_SELECTIVE:
                r = vertex ? selcall_encoder.encode_vx_selcall(ms, to_n, from_n)
                           : selcall_encoder.encode_selcall(ms, to_n, from_n);
                break;
            case EncoderMsg::CCIR_493_4_TEST:
                r = vertex ? selcall_encoder.encode_vx_testcall(ms, to_n, from_n)
                           : selcall_encoder.encode_testcall(ms, to_n, from_n);
                break;
            case EncoderMsg::CCIR_493_4_PAGE:
                // The text is passed with its length, unlike the zero-terminated string handed
                // over for an Ondrix page.
                r = selcall_encoder.encode_open_pagecall(ms, to_n, from_n, order.message().data(),
                                                         order.message().size());
                break;
            case EncoderMsg::CCIR_493_4_LOCATION_REQUEST:
                r = selcall_encoder.encode_gpsreq(ms, to_n, from_n);
                break;
            case EncoderMsg::CCIR_493_4_LOCATION_RESPONSE:
                r = selcall_encoder.encode_gpsloc(ms, to_n, from_n, order.gps_lat(),
                                                  order.gps_lon(),
                                                  static_cast<unsigned>(order.gps_status()));
                break;
            default:  // EMERGENCY_LOCATION
                r = selcall_encoder.encode_open_emergency_gps(
                    ms, to_n, from_n, order.gps_lat(), order.gps_lon(),
                    static_cast<unsigned char>(order.gps_status()));
                break;
        }
    }
    // r starts at -1 and only an encoder returning 0 counts as success. The queue is emptied so
    // that nothing a failed encode may have added stays behind.
    if (r != 0) {
        TAVREL_LOGS(ERROR) << "failed to encode message!" << std::endl;
        selcall_encoder.clear_encoder_buffer();
        return nullptr;
    }
    return [this](float* b) { return selcall_encoder.work(b, chunk_max); };
}

// Encodes one ALE order by subtype; null means refused or failed. Preambles given in milliseconds
// are turned into repeat counts, rounded up, because the encoder sends whole words.
std::function<int(float*)> tx_chain::build_ale(EncoderMsg& o) {
    const std::string to = o.to_address_size() ? o.to_address(0) : std::string();
    const int n392 = repeat_count(o.preamble_length(), word_ms);
    int r = -1;
    switch (o.subtype()) {
        case EncoderMsg::MIL_STD_188_141A_CALL:
        case EncoderMsg::MIL_STD_188_141A_AMD:
            // A call without text goes out as a probe. A call with text takes the AMD encoder, and
            // so does an AMD order even when its text is empty.
            if (o.subtype() == EncoderMsg::MIL_STD_188_141A_CALL && o.message().empty())
                r = ale_encoder.encode_ale_call_probe(
                    n392, to, o.from_address(), o.lqa_ber(), o.lqa_sinad(), o.lqa_report(),
                    o.version_request(), static_cast<char>(o.version_comps()),
                    static_cast<char>(o.version_formats()), o.caps_request(), o.freq_select(),
                    o.freq_designator(), o.location_report(), o.location_request(),
                    o.location_lat(), o.location_lon(), o.location_abn(), o.respond_and_wait(),
                    o.respond_and_wait_time());
            else
                r = ale_encoder.encode_ale_amd_message(
                    n392, o.from_address_type(), to, o.from_address(), o.message(), o.lqa_ber(),
                    o.lqa_sinad(), o.lqa_report(), o.version_request(), o.version_comps(),
                    o.version_formats(), o.caps_request(), o.freq_select(), o.freq_designator(),
                    o.location_report(), o.location_request(), o.location_lat(), o.location_lon(),
                    o.location_abn(), o.respond_and_wait(), o.respond_and_wait_time());
            break;
        case EncoderMsg::MIL_STD_188_141A_RESPONSE:
        case EncoderMsg::MIL_STD_188_141A_ACK: {
            // Responses and acknowledgements pass on the full address list; the other subtypes use
            // at most the first address.
            std::vector<std::string> to_list(o.to_address().begin(), o.to_address().end());
            capabilities caps;
            from_caps(o.caps(), caps);
            r = ale_encoder.encode_ale_response_or_ack(
                o.from_address_type(), to_list, o.from_address(), o.lqa_ber(), o.lqa_sinad(),
                o.lqa_report(), o.caps_request(), o.caps_response(), caps, o.version_request(),
                static_cast<char>(o.version_comps()), static_cast<char>(o.version_formats()),
                o.version_response(), o.version_str(), o.freq_select(), o.freq_designator(),
                o.location_report(), o.location_request(), o.location_lat(), o.location_lon(),
                o.location_abn(), o.respond_and_wait(), o.respond_and_wait_time());
            break;
        }
        case EncoderMsg::MIL_STD_188_141A_LEAVE_LINK:
            r = ale_encoder.encode_ale_leave_link(to, o.from_address());
            break;
        case EncoderMsg::MIL_STD_188_141A_SOUND: {
            // A sounding repeats the whole address, three characters to a word. A four-character
            // address rounds up to 6, so it takes 2 words, and the repeat unit is two word times.
            const int words = roundUp(static_cast<int>(o.from_address().size()), 3) / 3;
            const int count = repeat_count(o.preamble_length(), words * word_ms);
            if (count < 0) {
                // No number of repeats of an empty address fills a preamble.
                TAVREL_LOGS(WARNING) << "sounding without an address refused" << std::endl;
                return nullptr;
            }
            r = ale_encoder.encode_ale_sounding(o.from_address_type(), count, o.from_address());
            break;
        }
        default:
            TAVREL_LOGS(ERROR) << "ERROR: unknown ale subtype received!!" << o.subtype()
                               << std::endl;
            return nullptr;
    }
    if (r != 0) {
        TAVREL_LOGS(ERROR) << "failed to encode message!" << std::endl;
        return nullptr;
    }
    return [this](float* b) { return ale_encoder.work(b, chunk_max); };
}

// Works like build_ale with the AQC encoders. Only the call and the sounding use the preamble, and
// the sounding counts it in single words here, not in whole addresses. The remaining subtypes
// ignore the preamble length.
std::function<int(float*)> tx_chain::build_aqc(EncoderMsg& o) {
    const std::string to = o.to_address_size() ? o.to_address(0) : std::string();
    const std::string& from = o.from_address();
    int r = -1;
    switch (o.subtype()) {
        case EncoderMsg::MIL_STD_188_141A_CALL:
            r = ale_encoder.encode_aqc_call_probe(repeat_count(o.preamble_length(), aqc_word_ms),
                                                  to, from, o.resource_type());
            break;
        case EncoderMsg::MIL_STD_188_141A_RESPONSE:
            r = ale_encoder.encode_aqc_call_response(o.from_address_type(), to, from);
            break;
        case EncoderMsg::MIL_STD_188_141A_ACK:
            r = ale_encoder.encode_aqc_ack(from);
            break;
        case EncoderMsg::MIL_STD_188_141A_INLINK_ACK:
            r = ale_encoder.encode_aqc_inlink_ack(from);
            break;
        case EncoderMsg::MIL_STD_188_141A_INLINK_NAK:
            r = ale_encoder.encode_aqc_inlink_nak(from);
            break;
        case EncoderMsg::MIL_STD_188_141A_LEAVE_LINK:
            r = ale_encoder.encode_aqc_inlink_leave_link(from);
            break;
        case EncoderMsg::MIL_STD_188_141A_DTM:
            r = ale_encoder.encode_aqc_dtm_message(
                from, o.message(), static_cast<unsigned>(o.block_number()), o.dtm_null());
            break;
        case EncoderMsg::MIL_STD_188_141A_SOUND:
            r = ale_encoder.encode_aqc_sounding(repeat_count(o.preamble_length(), aqc_word_ms),
                                                from);
            break;
        default:
            TAVREL_LOGS(ERROR) << "ERROR: unknown aqc subtype received!!" << o.subtype()
                               << std::endl;
            return nullptr;
    }
    if (r != 0) {
        TAVREL_LOGS(ERROR) << "failed to encode message!" << std::endl;
        return nullptr;
    }
    return [this](float* b) { return ale_encoder.work(b, chunk_max); };
}

// Chooses the encoder for an order and returns its sample source, or null if it cannot be sent.
// The tune encoder is not cleared with the others, as it writes its tone straight into the
// caller's buffer.
std::function<int(float*)> tx_chain::build(EncoderMsg& order) {
    // The tone encoders append to their queues: what an aborted order left
    // there must not go out in front of this one.
    for (auto* e :
         {&selcall_encoder, &test_revertive_encoder, &selective_revertive_encoder, &cw_encoder})
        e->clear_encoder_buffer();
    switch (order.type()) {
        case ENC_CCIR_493_4_OPEN:
        case ENC_CCIR_493_4_CODAN:
        case ENC_CCIR_493_4_ICOM:
        case ENC_CCIR_493_4_VERTEX:
        case ENC_CCIR_493_4_ONDRIX:
            return build_ccir(order);
        case ENC_CW:
            if (order.subtype() == EncoderMsg::TUNE)
                return [this, &order](float* b) { return tune_chunk(order, b); };
            // The Morse text is read from the from-address field; the message field is not used.
            if (cw_encoder.encode_cw(order.cw_wpm(), order.from_address().c_str()) != 0) {
                TAVREL_LOGS(ERROR) << "failed to encode message!" << std::endl;
                return nullptr;
            }
            return [this](float* b) { return cw_encoder.work(b, chunk_max); };
        case ENC_MIL_STD_188_141A_ALE:
        case ENC_MIL_STD_188_141A_AQC: {
            // The words are encoded before any preamble is played, so an order that fails to
            // encode never keys the transmitter for its tune or silence.
            auto words =
                order.type() == ENC_MIL_STD_188_141A_ALE ? build_ale(order) : build_aqc(order);
            if (!words) return nullptr;
            // Tune, then silence, then vox, then the words.
            return [this, &order, words](float* b) {
                // Each call serves the first phase with time left, and the order's own fields are
                // the only record of progress. Tune 1500, silence 300 and vox 200 give tune chunks
                // of 1000 and 500 ms, then 300 ms of silence, then the words: a tune cancels the
                // vox tone. Even 1 ms makes 8 samples, so no phase returns 0 and ends the order
                // early.
                if (order.tune_preamble() > 0) {
                    order.set_vox_preamble(0);
                    return tune_chunk(order, b);
                }
                if (order.silence_preamble() > 0) {
                    const int t = std::min(order.silence_preamble(), 1000);
                    order.set_silence_preamble(order.silence_preamble() - t);
                    const int n = preamble_samples(t);
                    // The buffer still holds the previous chunk, so the silence has to be written
                    // out.
                    std::fill(b, b + n, 0.0f);
                    return n;
                }
                // The vox tone is a single chunk; its field is zeroed at once so that the next
                // call moves on to the words.
                if (order.vox_preamble() > 0) {
                    const int n = preamble_samples(order.vox_preamble());
                    order.set_vox_preamble(0);
                    tune_encoder.encode_test_tone(b, n);
                    return n;
                }
                return words(b);
            };
        }
        default:
            TAVREL_LOGS(ERROR) << "ERROR: unknown type received!" << std::endl;
            return nullptr;
    }
}

// Rounds up to the next multiple: 4 to 6 for a multiple of 3, while 3 and 0 stay. A multiple of 0
// returns the value unchanged, as the remainder would divide by zero.
int tx_chain::roundUp(int value, int multiple) {
    if (multiple == 0) return value;
    int r = value % multiple;
    return r == 0 ? value : value + multiple - r;
}

// Number of units that cover the preamble, rounded up: 1000 ms in units of 400 gives (1000 + 399)
// / 400 = 3. No preamble gives 0 whatever the unit; a preamble with no usable unit gives -1, which
// callers with a computed unit must check.
int tx_chain::repeat_count(int preamble_ms, int unit_ms) {
    if (preamble_ms <= 0) return 0;
    if (unit_ms <= 0) return -1;
    return (preamble_ms + unit_ms - 1) / unit_ms;
}

// Converts a complete signal in memory. It uses an interpolator of its own, so the filter state of
// a running transmission is not disturbed. The closing silence is the zeroed tail of the vector
// that the loop never writes.
std::vector<float> tx_chain::channel_audio(const std::vector<float>& in) {
    tx_interpolator interp;
    std::vector<float> out(in.size() * tx_interpolator::factor + eom_silence, 0.0f);
    for (size_t at = 0; at < in.size(); at += chunk_max) {
        const int n = static_cast<int>(std::min<size_t>(chunk_max, in.size() - at));
        interp.execute(in.data() + at, n, out.data() + at * tx_interpolator::factor);
    }
    return out;
}

// Plays chunks until the source returns 0, then sends silence with the end-of-message mark.
// Failure and abort send the mark without the silence. In each case the mark goes out once, as the
// last thing of the order.
void tx_chain::output_loop(tx_port& port, const std::function<int(float*)>& next) {
    int n;
    do {
        // The clamp keeps an oversized count from overrunning the out buffer and makes a negative
        // result end the message like 0.
        n = std::clamp(next(chunk.data()), 0, chunk_max);
        if (n > 0) {
            interp.execute(chunk.data(), n, out.data());
            if (!port.play(out.data(), static_cast<unsigned long>(n) * tx_interpolator::factor,
                           false, true)) {
                // The transmitter would not key or the channel cannot play:
                // the order fails once, here, instead of asking again for
                // every chunk left. The end-of-message mark alone still ends
                // it, so the channel reports its end and PTT is released.
                port.play(out.data(), 0, true, false);
                // An abort that arrived meanwhile belongs to this order. Left pending, it would
                // cut off the next one after its first chunk.
                if (port.abort_requested()) port.take_abort();
                return;
            }
            // The tap gets the 8 kHz samples from before interpolation, and only those the port
            // accepted.
            port.tap(chunk.data(), n);
        } else {
            std::fill(out.begin(), out.begin() + eom_silence, 0.0f);
            port.play(out.data(), eom_silence, true, false);
        }
    } while (n > 0 && !port.abort_requested());
    // An abort ends the order at a chunk boundary, without the silence but
    // with the end-of-message mark: a back end that ends a transmission only
    // at the mark (an SDR driver) would otherwise keep PTT keyed and the
    // receiver muted.
    if (port.abort_requested()) {
        // With n at 0 the mark has already gone out with the silence, so it is not sent again.
        if (n > 0) port.play(out.data(), 0, true, false);
        port.take_abort();
    }
}

// Plays the order's own float samples through the interpolator. A stream may span several orders:
// the interpolator is kept between them, and the transmission ends only with an order that has its
// end flag set.
void tx_chain::play_audio(const EncoderMsg& order, tx_port& port) {
    const std::string& data = order.data();
    // Bytes beyond the last whole float are ignored: 10 bytes give 2 samples.
    const size_t total = data.size() / sizeof(float);
    // An order without samples still passes on its flag, so a sender can close a stream with an
    // empty last block.
    if (total == 0) {
        port.play(out.data(), 0, order.eom(), false);
        return;
    }
    // Blocks longer than the working buffer are played in pieces; only the
    // last carries the order's end-of-message flag.
    for (size_t done = 0; done < total;) {
        const int n = static_cast<int>(std::min<size_t>(total - done, chunk_max));
        // Copied rather than cast, because the bytes of a string need not be aligned for floats.
        std::memcpy(chunk.data(), data.data() + done * sizeof(float), n * sizeof(float));
        done += n;
        interp.execute(chunk.data(), n, out.data());
        // done already includes this piece, so the comparison is true for the last piece only.
        if (!port.play(out.data(), static_cast<unsigned long>(n) * tx_interpolator::factor,
                       order.eom() && done == total, true))
            return;  // keying failed: the order is dropped
        port.tap(chunk.data(), n);
    }
}

// Modulates data bytes and plays the result as it comes from the encoder, without the interpolator
// or the tap. The encoder is created on first use and kept across orders, so that later blocks
// continue the same transmission.
void tx_chain::play_voice(const EncoderMsg& order, tx_port& port) {
    if (!ms110a_encoder) {
        ms110a_encoder = std::make_unique<mil_std_188_110a_encoder>();
        ms110a_encoder->set_long_interleave(false);
        ms110a_encoder->set_rate(8);
    }
    const std::string& data = order.data();
    std::vector<std::complex<float>> audio;
    ms110a_encoder->run(mil_std_188_110a_fec::msb_first, order.eom(),
                        reinterpret_cast<const uint8_t*>(data.data()),
                        static_cast<unsigned>(data.size()), audio);
    if (audio.empty()) return;
    std::vector<float> real(audio.size());
    // The encoder yields complex samples; only their real part is played.
    for (size_t i = 0; i < audio.size(); ++i) real[i] = audio[i].real();
    if (!port.play(real.data(), real.size(), false, true)) {
        // Keying failed: the order is dropped and the next one starts a
        // new transmission, preamble first.
        ms110a_encoder.reset();
        return;
    }
    // The mark travels with the closing silence, 9600 samples or 200 ms at 48 kHz, after the last
    // of the signal.
    if (order.eom()) {
        const std::vector<float> silence(9600, 0.0f);
        port.play(silence.data(), silence.size(), true, false);
    }
}

// Runs the order to its end before returning. Audio and voice orders may be pieces of a longer
// transmission and carry their own end flag; the other types are complete messages that
// output_loop closes itself.
void tx_chain::handle(EncoderMsg& order, tx_port& port) {
    switch (order.type()) {
        case ENC_AUDIO:
            play_audio(order, port);
            return;
        case ENC_AUDIO_DV:
            play_voice(order, port);
            return;
        default:
            break;
    }
    auto next = build(order);
    if (next) output_loop(port, next);
}

}  // namespace tavrel
