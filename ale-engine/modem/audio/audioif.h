// The common half of every modem audio channel: the transmit ring that the
// back end's reader drains, the receive queue that the modem pulls from, the
// levels and device names from the settings, the TX_ACTIVE / TX_COMPLETE
// events, the audio-control requests of the front end and the radio events
// that carry the frequency and PTT failures. Back ends (PortAudio, SDR) add
// the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dataif.h"

// Message classes of the schemas.
class AudioControlMsg;
class SettingsDbCtrlMsg;

namespace tavrel {

// One transmit sample, already scaled by the output level; `eom` marks the
// last sample of a block pushed with its end-of-message flag; `tail` marks
// the silence that closes a transmission (a block with the end-of-message
// flag and no sound in it), which the receiver need not be muted for.
struct SinkData {
    float sample;
    bool eom;
    bool tail = false;
    // The transmission's own end: its last sample, or a sample of its
    // closing silence (the block of silence that carries its end of
    // message). Once one is played, the transmission has left whole. A bare
    // end mark (an order cut short, a refused keying) carries false.
    bool ends_whole = false;
};

// The transmit ring: one writer at a time (under the owner's lock) and one
// reader that takes no lock (the audio callback). It never overwrites: the
// writer waits for room. Positions are atomic and every slot is one atomic
// word, so the reader never sees a slot before its contents. clear() may run
// while the reader is taking an entry: the reader's take is a compare-and-swap
// on the read position, so either it got the entry before the clear or it
// finds the ring empty, and the read position never passes the write position.
class sink_ring {
public:
    explicit sink_ring(uint32_t slots);
    sink_ring(const sink_ring&) = delete;
    sink_ring& operator=(const sink_ring&) = delete;

    bool write(const SinkData& d);  // false when full
    bool read(SinkData& d);         // false when empty
    void clear();                   // writer side
    bool empty() const;
    bool full() const;
    uint32_t size() const;
    uint32_t capacity() const { return slots - 1; }
    // Moves whenever the reader takes an entry: lets the writer see a stalled reader.
    uint32_t read_position() const { return tail.load(std::memory_order_acquire); }

private:
    const uint32_t slots;
    std::unique_ptr<std::atomic<uint64_t>[]> items;
    std::atomic<uint32_t> head{0};  // write position
    std::atomic<uint32_t> tail{0};  // read position
};

class audioif : public dataif {
public:
    static constexpr uint32_t ring_slots = 0x100000;
    static constexpr std::size_t source_limit = 1048576;
    // A writer waiting for room gives the rest of its block up when the reader
    // has taken nothing for this long (an SDR driver that stopped reading).
    static constexpr int reader_stall_ms = 2000;

    explicit audioif(bool no_threads);
    ~audioif() override;
    audioif(const audioif&) = delete;
    audioif& operator=(const audioif&) = delete;

    void pull(float* samples, double* freqs, int& count, bool& muted) override;
    void push(float* samples, unsigned long count, bool eom) override;
    bool buf_pop_front(float& sample, bool& eom) override;
    void buf_push_back(float* samples, double freq, unsigned long count) override;
    void send_tx_complete() override;
    void stop() override;
    int load_config() override;
    bool tx_queued() override { return !sink.empty(); }
    bool can_play() override { return opened.load(); }
    // AUDIO_IF_ERROR to the three consumers, as for a device that stopped.
    void play_refused() override;
    uint64_t errors_reported() const override { return error_reports.load(); }
    void cancel_pull() override;

    // Device names by back-end device number.
    virtual std::vector<std::string> get_input_devices() = 0;
    virtual std::vector<std::string> get_output_devices() = 0;

    // A reader that ends transmissions on an empty ring (the PortAudio
    // callback) found it empty: ends the transmission whose samples it has
    // played out, once. Not when a push queued more since the failed read.
    bool complete_from_reader();

    // Received samples on the current frequency (the audio callback).
    void buf_push_back(float* samples, unsigned long count);
    void buf_push_back(float sample, double freq);

    // One event, the same bytes to sink_event_modem, _stub and _sc.
    void deliver_event(AudioControlMsg& msg);
    // AUDIO_IF_OPEN: a stream has started on the chosen devices. A page
    // that had the card reopened waits for it before it transmits.
    void report_open();
    int get_setting(const std::string& name, std::string& value);
    void settingsdb_ctrl(SettingsDbCtrlMsg& msg);

    // No transmission owes its completion: every block pushed has been
    // reported played out, or given up.
    bool tx_complete() const { return tx_done.load() == tx_pushes.load(); }
    bool is_data_ready();
    bool buf_empty() const { return sink.empty(); }
    // Transmit samples waiting in the ring (tests and diagnostics).
    uint32_t buf_size() const { return sink.size(); }
    double get_freq() const { return freq.load(); }

    bool is_opened() const { return opened.load(); }
    bool is_running() const { return running.load(); }
    bool is_user_closed() const { return user_closed.load(); }
    float get_input_level() const { return input_level.load(); }
    float get_output_level() const { return output_level.load(); }
    float get_source_gain() const { return source_gain.load(); }
    std::string get_input_device();
    std::string get_output_device();
    std::size_t source_size();

protected:
    // Back ends call this last in their constructor: the threads reach the
    // back end's operations, which must exist first.
    void start_threads();
    // Stops and joins; back ends call it first in their destructor, while
    // their own parts still exist. Safe to call more than once.
    void stop_common(bool close = true);

    void control();
    void events();
    void cat_events();

    // Gives a transmission up: the ring is emptied and the one TX_COMPLETE it
    // still owes is due, whatever a reader may be about to report for it.
    // Caller holds sink_mutex. Returns false when nothing was in progress.
    bool abandon_tx_locked();
    // AUDIO_IF_ERROR to the three consumers, counted first: a refusal that
    // sees the device closed also sees the count of the report made before
    // the close.
    void report_audio_error();

    std::atomic<bool> report_error{false};
    std::atomic<bool> opened{false};
    std::atomic<bool> user_closed{false};  // set under device_mutex
    std::mutex device_mutex;
    std::string input_device;   // under device_mutex
    std::string output_device;  // under device_mutex
    sink_ring sink;
    std::deque<std::pair<float, double>> source;
    std::atomic<bool> running{true};
    std::atomic<bool> tx_active{false};
    const bool no_threads;
    std::mutex sink_mutex;
    std::mutex source_mutex;
    std::condition_variable source_cv;
    bool data_ready = false;      // under source_mutex
    bool pull_cancelled = false;  // under source_mutex
    std::atomic<float> input_level{0.75f};
    std::atomic<float> output_level{0.75f};
    std::atomic<float> source_gain{0.75f};
    std::thread control_thread;
    std::thread events_thread;
    std::thread cat_events_thread;
    std::atomic<double> freq{0.0};

private:
    void handle_request(AudioControlMsg& msg);
    void handle_radio_event(const std::string& json);
    void deliver_type(int type);
    void raise_pending(uint32_t value);
    // Completion bookkeeping: every transmission gets exactly one TX_COMPLETE,
    // however its end is found, and the receiver is unmuted with it.
    //
    //   tx_pushes          blocks pushed, ever; push counts a block once all
    //                      of it is in the ring (under sink_mutex).
    //   tx_done            how many of those are accounted for: played out
    //                      and reported, or given up. Only grows. tx_complete()
    //                      is tx_done == tx_pushes.
    //   tx_generation      bumped each time a transmission is given up
    //                      (abandon_tx_locked, under sink_mutex).
    //   reader_generation  tx_generation at the reader's latest take.
    //   tx_complete_pending  0, or 1 + the generation of a completion still to
    //                      be announced; raise_pending never lowers it.
    //
    // Who ends a transmission:
    //   push            on a closed channel, or an end of message with the ring
    //                   empty: tx_done = all, pending for this generation.
    //   reader          (PortAudio callback) finds the ring empty: loads
    //                   tx_pushes first, then checks that the ring is still
    //                   empty, then moves tx_done up to what it loaded by
    //                   compare-and-swap; pending for reader_generation. A
    //                   push that lands between the failed read and this
    //                   check leaves the ring non-empty, so its block is not
    //                   counted as played (reported at once, its own end
    //                   would never be: PTT left keyed, receiver muted).
    //   send_tx_complete  (SDR driver, after the end-of-message sample):
    //                   tx_done = all, pending for reader_generation.
    //   abandon_tx_locked  (SINK_TX_ABORT, PTT_ERROR, the watchdog, a push
    //                   whose reader stopped): ring emptied, tx_done = all, a
    //                   new generation, and pending for it only when a
    //                   transmission was in progress or still to announce.
    //                   PTT_ERROR then announces TX_COMPLETE itself, at once,
    //                   and only when a transmission was in progress.
    //   events          under sink_mutex, takes pending and announces
    //                   TX_COMPLETE only when it names the current generation:
    //                   a reader's late report for a transmission given up is
    //                   dropped, since the give-up already owed its one event.
    // push and abandon_tx_locked hold sink_mutex, so they never interleave
    // (the modem's tx_mutex is taken before sink_mutex, never after); the
    // reader takes no lock, which the compare-and-swap and the generation
    // test make safe.
    std::atomic<uint64_t> tx_pushes{0};
    std::atomic<uint64_t> tx_done{0};
    std::atomic<uint32_t> tx_generation{0};
    std::atomic<uint32_t> reader_generation{0};
    std::atomic<uint32_t> tx_complete_pending{0};
    // Set by the reader while it plays the closing silence of a
    // transmission: the last sound has left, so the receiver hears again
    // at once (an answer may begin before the silence ends), and a
    // TX_ACTIVE announced that late does not mute it again.
    std::atomic<bool> in_tail{false};
    // Whether the TX_COMPLETE to announce next ends a whole transmission:
    // end_played_whole is set by the reader when it plays an entry that
    // ends_whole (cleared by a bare end mark), tx_cut when a transmission is
    // given up before its end was played, or is refused; the announcement
    // reads and clears both.
    std::atomic<bool> end_played_whole{false};
    std::atomic<bool> tx_cut{false};
    void announce_tx_complete(bool whole);
    // Everything queued so far counts as accounted for; never lowers tx_done.
    void account_all();
    std::atomic<uint64_t> error_reports{0};
    std::atomic<bool> stopped{false};
    std::mutex stop_mutex;
};

}  // namespace tavrel
