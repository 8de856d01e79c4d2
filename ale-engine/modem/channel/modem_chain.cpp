// The modem's transmit and receive threads: the chains of modem_tx and
// modem_rx with the channel's audio, radio and mailboxes behind them.
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "modem.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

// The transmit chain's view of the channel: keying through the radio
// controller, the audio channel, the transmit tap and the abort flag.
class modem::port : public tx_port {
public:
    explicit port(modem& m) : m(m) {}

    bool play(const float* samples, unsigned long n, bool eom, bool key) override {
        std::lock_guard<std::mutex> lk(m.tx_mutex);
        // A closed channel (the audio watchdog closed a stalled device) would
        // take the audio and report it played at once: nothing is keyed for
        // it, and the channel reports the failure before the order's end
        // mark, so the link controller sees the error first. One report a
        // transmission: none when the channel already reported the device
        // lost since this one began (the watchdog, mid-order), none for the
        // rest of an operator's key-down once its first block was refused.
        if (key && n > 0 && !m.audio->can_play()) {
            if (m.audio->errors_reported() == errors_at_start) m.audio->play_refused();
            // Keyed for an earlier part (the device was closed under it
            // without the transmission being given up, as the operator's
            // close of the card does): the end mark ends it, and the
            // channel's completion releases PTT.
            if (m.ptt_keyed.load()) m.audio->push(const_cast<float*>(samples), 0, true);
            return false;
        }
        if (key && n > 0 && !m.ptt_keyed.load()) {
            if (m.catctrl_ptt_on() != 0) return false;
            m.ptt_keyed.store(true);
        }
        m.audio->push(const_cast<float*>(samples), n, eom);
        return true;
    }
    void tap(const float* samples, int n) override { m.sink_data_push(samples, n); }
    bool abort_requested() override { return m.tx_abort.load(); }
    void take_abort() override { m.tx_abort.store(false); }

    // The channel's error count when the present transmission began: a
    // link controller's order, or the operator's audio from the first block
    // of a key-down to the one that carries its end mark.
    uint64_t errors_at_start = 0;

private:
    modem& m;
};

void modem::encoder_work() {
    port p(*this);
    bool key_down = false;  // the operator's audio under way, its end mark not yet seen
    auto& box = mailbox::encodermsg();
    while (running.load()) {
        box.wait();
        if (!running.load()) break;
        std::string raw;
        if (tx_abort.load()) {
            // An abort while idle discards everything queued.
            while (box.fetch(raw)) {
            }
            tx_abort.store(false);
            key_down = false;
            continue;
        }
        while (running.load() && box.fetch(raw)) {
            EncoderMsg order;
            if (!order.ParseFromString(raw)) {
                TAVREL_LOGS(ERROR) << "ERROR: order does not parse, dropped" << std::endl;
                continue;
            }
            tx.set_tune_gain(tune_gain.load());
            const bool operator_audio = order.type() == ENC_AUDIO || order.type() == ENC_AUDIO_DV;
            if (!key_down || !operator_audio) p.errors_at_start = audio->errors_reported();
            key_down = operator_audio && !order.eom();
            if (!wait_to_key(order.key_delay())) {
                // Aborted (or stopping) before it keyed: the order ends
                // unkeyed, its end mark alone, so its end is still reported.
                float none = 0.0f;
                p.play(&none, 0, true, false);
                tx_abort.store(false);
                continue;
            }
            tx.handle(order, p);
            std::string line;
            // Before any radio has told its frequency there is none to show:
            // no field rather than a frequency of 0.
            const double f = frequency.load();
            const std::string prefix =
                "[" + get_id() + "]" + (f > 0 ? "[FRQ " + fixed6(f) + "]" : std::string());
            while (tx.consume_log_line(line))
                deliver_log_line(time_of_day_prefix() + prefix + line + "\n");
        }
    }
}

bool modem::wait_to_key(int ms) {
    if (ms <= 0) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (tx_abort.load() || !running.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !tx_abort.load();
}

// The receive chain's view of the channel: reports to the link controller
// and the backend, log lines to the engine log.
class modem::rx_sink : public rx_output {
public:
    explicit rx_sink(modem& m) : m(m) {}
    void report(const DecoderMsg& msg) override { m.deliver_decodermsg(msg); }
    void decoder_log(const std::string& line) override {
        m.deliver_log_line(time_of_day_prefix() + "[" + m.get_id() + "]" + line + "\n");
    }
    void log(const std::string& line) override { m.deliver_log_line(line); }

private:
    modem& m;
};

void modem::deliver_decodermsg(const DecoderMsg& msg) {
    std::string bytes;
    msg.SerializeToString(&bytes);
    mailbox::deliver_decoder_msg(bytes);
}

void modem::decoder_work() {
    std::vector<float> in(rx_chain::max_input);
    std::vector<double> in_freq(rx_chain::max_input);
    std::vector<float> dec(rx_chain::max_decimated);
    std::vector<double> dec_freq(rx_chain::max_decimated);
    rx_sink sink(*this);
    while (running.load()) {
        int count = rx_chain::pull_size;
        bool muted = false;
        audio->pull(in.data(), in_freq.data(), count, muted);
        if (count == -1) {
            TAVREL_LOGS(DEBUG) << "pulled -1 shutdown <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<" << std::endl;
            return;
        }
        const int b = rx.decimate(in.data(), in_freq.data(), count, dec.data(), dec_freq.data());

        if (logical_channel == 0) {
            const std::string own = get_id();
            int done = 0;
            do {
                const int len = std::min(b - done, playback_block);
                RawDataMsg msg;
                msg.set_id(own);
                if (source_tap_enable.load()) {
                    msg.set_type(RAW_SOURCE_DATA);
                    msg.set_data(reinterpret_cast<const char*>(dec.data() + done),
                                 len * sizeof(float));
                }
                deliver_rawdatamsg(msg);
                done += len;
            } while (done < b);
        }

        rx_state st;
        st.id = get_id();
        st.logical_channel = logical_channel;
        st.radio_frequency = frequency.load();
        st.selcall_enable = selcall_enable.load();
        st.selcal_enable = selcal_enable.load();
        st.selcal32_enable = selcal32_enable.load();
        st.scanning = scanning.load();
        st.ale_threshold = ale_threshold.load();
        st.sc_threshold = sc_threshold.load();
        st.selcal_threshold = selcal_threshold.load();
        st.ccir_call_detect = ccir_call_detect.load();
        // The serial-tone receiver takes the 48 kHz block while data or
        // digital-voice reception is on and the radio is not scanning; its
        // bytes go out as they are decoded, the last ones with the end flag.
        if ((ms110a_data_rx_enable.load() || ms110a_dv_rx_enable.load()) && !st.scanning &&
            count > 0) {
            ms110a_in.resize(static_cast<size_t>(count));
            rx_chain::condition(in.data(), count, ms110a_in.data());
            std::vector<uint8_t> bytes;
            const int end = ms110a_rx.run(2, ms110a_in.data(), static_cast<unsigned>(count), bytes);
            if (end == 1 || !bytes.empty()) {
                RawDataMsg msg;
                msg.set_id(st.id);
                msg.set_type(ms110a_rx.get_rate() == 8 ? DEC_AUDIO_DV : DEC_EVT_MODEM);
                msg.set_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                msg.set_eom(end == 1);
                deliver_rawdatamsg(msg);
            }
        }
        st.serial_active = ms110a_rx.get_state() != mil_std_188_110a_decoder::search;
        rx.decode(dec.data(), dec_freq.data(), b, st, sink);
    }
    TAVREL_LOGS(DEBUG) << "============= decoder work exiting =====================" << std::endl;
}

}  // namespace tavrel
