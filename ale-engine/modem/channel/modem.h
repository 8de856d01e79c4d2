// tavrel::modem: the modem of one logical radio channel.
//
// Channel 0 transmits and receives: it takes transmission orders from
// mailbox::encodermsg(), keys the radio through the radio controller, plays
// the orders' audio through its audio channel and streams a real-time copy
// of it; it serves the encoder and decoder control requests and follows
// settings changes and radio events. Every channel (the auxiliary ones are
// receive-only) pulls its received audio, decodes it and publishes the
// decoders' reports on mailbox::decodermsg() and mailbox::decodermsg_stub().
//
// Threads (channel 0 / others): settings events, encoder control, transmit,
// sink events, radio events, decoder control, playback / -, and receive on
// every channel. The audio channel outlives the modem: stop() wakes the
// receive thread through it (dataif::cancel_pull), so a modem stopped while
// its channel still runs, or delivers nothing, does not hang there.
//
// Codec parameters that other threads change (thresholds, switches, gains)
// travel as atomic values and are applied by the thread that runs the codec.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "bus/timer.h"
#include "modem/audio/dataif.h"
#include "modem/channel/rx_chain.h"
#include "modem/channel/tx_chain.h"
#include "modem/ms110a/mil_std_188_110a_decoder.h"

// Message classes of the schemas.
class RadioControllerCtrlMsg;
class SettingsDbCtrlMsg;
class RawDataMsg;
class DecoderMsg;

namespace tavrel {

class modem {
public:
    static constexpr int playback_block = 368;  // 46 ms at 8 kHz
    static constexpr int playback_interval_us = 46000;

    modem(dataif* audio, uint32_t logical_channel);
    ~modem();
    modem(const modem&) = delete;
    modem& operator=(const modem&) = delete;

    // Stops and joins every thread; safe to call more than once.
    void stop();

    // ---- Views of the channel's state (owner, diagnostics, tests) ----
    std::string get_id() const;
    uint32_t get_logical_channel() const { return logical_channel; }
    int get_data_mode_behavior() const { return data_mode_behavior.load(); }
    bool get_selcal_enable() const { return selcal_enable.load(); }
    bool get_selcal32_enable() const { return selcal32_enable.load(); }
    bool get_selcall_enable() const { return selcall_enable.load(); }
    float get_ale_call_detect_threshold() const { return ale_threshold.load(); }
    float get_sc_call_detect_threshold() const { return sc_threshold.load(); }
    float get_selcal_detect_threshold() const { return selcal_threshold.load(); }
    float get_tune_gain() const { return tune_gain.load(); }
    bool get_ccir_call_detect() const { return ccir_call_detect.load(); }
    bool get_ms110a_dv_tx_enable() const { return ms110a_dv_tx_enable.load(); }
    bool get_ms110a_data_tx_enable() const { return ms110a_data_tx_enable.load(); }
    bool get_ms110a_dv_rx_enable() const { return ms110a_dv_rx_enable.load(); }
    bool get_ms110a_data_rx_enable() const { return ms110a_data_rx_enable.load(); }
    bool get_ptt_keyed() const { return ptt_keyed.load(); }
    double get_frequency() const { return frequency.load(); }
    double get_event_timestamp() const { return event_timestamp.load(); }
    bool get_scanning() const { return scanning.load(); }
    bool get_source_tap_enable() const { return source_tap_enable.load(); }
    // Threads this modem started (channel 0: 8, others: 1).
    int thread_count() const;

    // ---- Radio requests (radio controller, through the cat pair) ----
    // 0 when the radio controller answered OK, -1 otherwise.
    int catctrl_set_mode_voice();
    int catctrl_set_mode_data();
    int catctrl_ptt_on();
    int catctrl_ptt_off();

    // ---- Transmit tap queue (8 kHz copy of the transmitted audio) ----
    void sink_data_push(const float* samples, int count);
    void sink_data_pull(float* buffer, int& count);
    void sink_data_dump();

private:
    class port;
    class rx_sink;
    friend class port;
    friend class rx_sink;

    // Threads.
    void settingsdb_events();
    void encoder_control();
    void encoder_work();
    // An order's key delay (an answer's turnaround): false when an abort or
    // the stop came first. Encoder thread.
    bool wait_to_key(int ms);
    void sink_events_work();
    void cat_events();
    void decoder_control();
    void tx_playback();
    void decoder_work();

    // Settings.
    void load_settings();
    int get_setting(const std::string& name, std::string& value);
    // Parses and applies one setting; false when its value did not parse
    // (the target is left as it was). `live` is a change after start-up.
    bool apply_setting(const std::string& name, const std::string& value, bool live);
    void set_id(const std::string& v);

    int cat_ctrl(int type);
    // One radio request under cat_mutex: 0 on OK, else the ERROR line
    // `failure` + the reply type and -1.
    int cat_request(int type, const char* failure);
    void on_tx_complete();
    void on_radio_event(const std::string& json);

    void deliver_rawdatamsg(RawDataMsg& msg);
    void deliver_decodermsg(const DecoderMsg& msg);
    void deliver_log_line(const std::string& line);  // already formatted

    std::atomic<int> data_mode_behavior{0};
    std::atomic<bool> running{true};
    std::thread encoder_control_thread, encoder_work_thread, cat_events_thread, sink_events_thread,
        decoder_control_thread, decoder_work_thread, settingsdb_events_thread, tx_playback_thread;
    std::mutex rawdata_mutex;
    std::mutex sink_data_mutex;
    // Lock order: tx_mutex, then cat_mutex, then mailbox::cat_ctrl_mutex()
    // (taken by the radio request itself); the audio channel's sink_mutex
    // comes after tx_mutex (push) and is never held while one of these is
    // taken. Nothing takes them the other way round: the audio channel
    // reaches the modem only through the sink-event mailbox.
    std::mutex cat_mutex;
    // Held by the transmit thread from its keying decision until the audio is
    // queued, and by the sink-events thread from a TX_COMPLETE until PTT is
    // released: audio is never queued in the gap in which PTT goes off.
    std::mutex tx_mutex;
    std::mutex stop_mutex;
    bool stopped = false;

    std::atomic<bool> tx_abort{false};
    std::atomic<bool> ptt_keyed{false};
    std::atomic<bool> selcal_enable{false};
    std::atomic<bool> selcal32_enable{false};
    std::atomic<bool> selcall_enable{false};
    std::atomic<bool> ms110a_dv_tx_enable{false};
    std::atomic<bool> ms110a_dv_rx_enable{false};
    std::atomic<bool> ms110a_data_tx_enable{false};
    std::atomic<bool> ms110a_data_rx_enable{false};
    std::atomic<bool> ccir_call_detect{true};
    std::atomic<float> ale_threshold{0.5f};
    std::atomic<float> sc_threshold{2.0f};
    std::atomic<float> selcal_threshold{8.0f};
    std::atomic<float> tune_gain{0.316f};
    std::atomic<double> frequency{0.0};
    std::atomic<double> event_timestamp{0.0};
    mutable std::mutex id_mutex;
    std::string id = "NOCALL";
    std::deque<float> sink_data;
    dataif* audio;
    const uint32_t logical_channel;
    std::atomic<bool> scanning{false};
    interval_timer playback_timer;
    std::atomic<bool> source_tap_enable{false};

    tx_chain tx;                         // transmit thread only
    rx_chain rx;                         // receive thread only
    mil_std_188_110a_decoder ms110a_rx;  // receive thread only
    std::vector<float> ms110a_in;        // receive thread only
};

}  // namespace tavrel
