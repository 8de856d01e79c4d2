// The sound-device channel of logical channel 0: one full-duplex PortAudio
// stream, mono float at 48000 Hz, 64 frames per buffer. Its callback plays the
// transmit ring, queues the input and notices the end of every transmission.
// A watchdog closes a stream whose callback stopped, re-opens it after 3 s
// (re-reading the device list) and reports AUDIO_IF_ERROR, and AUDIO_IF_FATAL
// at the third time-out without a callback. A card that has not opened
// since it was asked to (a device that does not exist, or is taken) is
// tried the same way, with its names in the log, but reported only by the
// AUDIO_IF_FATAL (value 0: it did not open), never as a device that
// stopped. The re-open runs on a thread of its own: PortAudio can wait
// inside an open for a sound server that does not answer, and a re-open
// still running after reopen_bound_ms is reported (AUDIO_IF_ERROR, an ERROR
// line) instead of leaving the card silently deaf and mute; once it returns
// without a running stream the card is tried again.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audioif.h"
#include "bus/timer.h"
#include "portaudio_runtime.h"

namespace tavrel {

class portaudio_audioif : public audioif, public tavrel::portaudio::user {
public:
    static constexpr double sample_rate = 48000.0;
    static constexpr unsigned long frames_per_buffer = 64;
    static constexpr int watchdog_ms = 1000;
    static constexpr int reopen_ms = 3000;
    // A re-open, PortAudio's restart included, takes well under a second on
    // an idle machine and a few on a loaded one.
    static constexpr int reopen_bound_ms = 10000;

    // `watchdog_thread` false leaves the watchdog to calls of watchdog_tick()
    // (tests drive it with the manual clock).
    explicit portaudio_audioif(bool watchdog_thread = true);
    ~portaudio_audioif() override;

    void close_device() override;
    int open_device() override;
    void stop() override;
    std::vector<std::string> get_input_devices() override;
    std::vector<std::string> get_output_devices() override;

    static int paCallback(const void* input, void* output, unsigned long frame_count,
                          const PaStreamCallbackTimeInfo* time_info,
                          PaStreamCallbackFlags status_flags, void* user_data);
    void set_cb_called(bool v);
    // One pass of the watchdog (the thread runs one a second).
    void watchdog_tick();
    void reinitialize();
    // A re-open asked by the watchdog has not returned yet.
    bool reopening() const { return reopen_busy.load(); }

    // Callbacks since construction (tests and diagnostics).
    uint64_t callbacks() const { return callback_count.load(); }
    int get_retries() const { return retries.load(); }

    // The index of the first of `names` that equals `name` or is `name` with
    // one trailing character (such as a blank) more; -1 when none does.
    static int find_device(const std::vector<std::string>& names, const std::string& name);

    // Another PortAudio user restarts the library.
    void pa_suspend() override;
    void pa_resume() override;

private:
    // open_device(); with `unless_released`, a card released meanwhile
    // stays closed (`released` returned).
    static constexpr int released = 1;
    int open_stream(bool unless_released);
    void timer_work();
    // The re-open thread: PortAudio restarted, then the device opened.
    void reopen_work();
    void start_reopen();
    std::vector<std::string> list_devices(bool output);  // caller holds the library
    // "(output "NAME", input "NAME")", for log lines; caller holds device_mutex.
    std::string device_names() const;

    // Closing is two steps. detach_stream_locked (caller holds device_mutex)
    // takes the stream out of service at once: `opened` is false from then
    // on. finish_close stops and closes what it took, holding neither
    // device_mutex nor anything of the audio side: on a frozen sound server
    // it blocks until the server thaws, and stop(), control requests and
    // another PortAudio user's suspend must not wait behind it. close_mutex
    // keeps one close at a time and makes an open wait for a close in flight
    // (PortAudio must not open while it closes); the destructor waits on it.
    struct detached {
        PaStream* stream = nullptr;
        uint64_t generation = 0;
    };
    detached detach_stream_locked();
    void finish_close(detached d);

    PaStream* stream = nullptr;
    uint64_t stream_generation = 0;
    timer watchdog_timer;
    timer reopen_timer;
    timer reopen_bound_timer;  // runs while a re-open is under way
    std::atomic<bool> cb_called{false};
    std::thread timer_thread;
    std::thread reopen_thread;
    std::atomic<bool> reopen_busy{false};  // asked and not returned
    // A stream has started since the card was last closed or asked to open
    // (a request, the settings, the radio); the watchdog's re-opens leave
    // it as it is.
    std::atomic<bool> has_opened{false};
    bool reopen_asked = false;  // under wake_mutex
    std::atomic<int> retries{3};
    std::atomic<uint64_t> callback_count{0};
    std::mutex wake_mutex;
    std::condition_variable wake_cv;
    bool resume_open = false;  // under device_mutex
    std::mutex close_mutex;    // taken before device_mutex, never inside it
};

}  // namespace tavrel
