// The operator's headset on PortAudio: one stream, mono 32-bit float at
// 8000 Hz, 64 frames a buffer, full duplex or output only when the input is
// "None". Devices are named as in the lists below, where every PortAudio
// device keeps its index's position ("NI"/"NO" for a device without inputs
// or outputs), and a stored name also finds the same name with one more
// character (a device that gained a trailing space).
//
// PortAudio is shared with the modem's sound device through the process's
// PortAudio runtime: a restart (reinitialize) suspends and resumes the other
// users. A watchdog reports, once, a callback that has stopped; the stream
// is left as it is, and the operator recovers by closing and opening the
// device.
#pragma once

#include <portaudio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "bus/timer.h"
#include "modem/audio/portaudio_runtime.h"
#include "qt_common/operator_audioif.h"

namespace tavrel {

class portaudio_operator_audioif : public operator_audioif, public portaudio::user {
    Q_OBJECT

public:
    static constexpr int sample_rate = 8000;
    static constexpr int frames_per_buffer = 64;
    static constexpr int watchdog_ms = 1000;
    static constexpr int recovery_ms = 3000;

    // `watchdog_thread` false leaves the watchdog to calls of
    // watchdog_tick() (tests, on the manual clock).
    explicit portaudio_operator_audioif(bool watchdog_thread = true);
    ~portaudio_operator_audioif() override;

    std::list<std::string> get_input_devices() override;
    std::list<std::string> get_output_devices() override;
    void close_device() override;
    int open_device() override;
    void reinitialize() override;

    static int paCallback(const void* input, void* output, unsigned long frames,
                          const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                          void* user);
    void set_cb_called(bool called) { cb_called.store(called); }
    bool callback_seen() const { return cb_called.load(); }
    bool has_input() const { return !no_input.load(); }

    // One pass of the watchdog (its thread runs one a second); true when it
    // reported a stalled callback.
    bool watchdog_tick();
    void timer_work();

    // PortAudio restarts by another user of it.
    void pa_suspend() override;
    void pa_resume() override;

private:
    // Position of `name` in `list` less `leading`, or -1.
    int find_device(const std::list<std::string>& list, const std::string& name, int leading);
    void close_stream();

    PaStream* stream = nullptr;
    uint64_t stream_generation = 0;
    timer callback_timer;
    timer recovery_timer;
    std::atomic<bool> cb_called{false};
    std::unique_ptr<std::thread> watchdog_thread;
    std::atomic<bool> no_input{false};
    bool attached = false;
    bool reopen_after_restart = false;
    std::mutex watchdog_mutex;
    std::condition_variable watchdog_wake;
};

}  // namespace tavrel
