// The operator's headset: every sample buffer between the front end and the
// sound device, the mix the operator hears and the microphone handed to
// whoever asks. It knows no sound hardware: the device operations are
// implemented by portaudio_operator_audioif, whose callback calls
// buf_pop_front once per output frame and buf_push_back once per input frame.
//
// Three sources reach the speaker, mixed sample by sample: channel audio
// (push), decoded digital voice (push_deep, played from a queue that refills
// to more than 2000 samples after it runs dry, and only while the channel
// ring is empty) and prompts (play / push_file). Gains are applied when a
// sample enters a buffer (or leaves the microphone ring), so a new level
// changes only what passes afterwards. All samples are mono 32-bit floats at
// 8000 Hz, full scale 1.0; the mix is not clipped here.
//
// Threads: the GUI thread (push, push_deep, play, the setters, the device
// operations, stop), the bridge's microphone thread (pull), the sound
// library's callback thread (buf_pop_front, buf_push_back). speaker_mutex
// guards the speaker buffers, mic_mutex the microphone ring; no operation
// holds both. The flags and levels read across threads are atomic.
#pragma once

#include <QAudioFormat>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>

#include "bus/ringbuf.h"

namespace tavrel {

class operator_audioif : public QObject {
    Q_OBJECT

public:
    // What pull() leaves in its count when the audio has stopped.
    static constexpr unsigned int stop_mark = 0xFFFFFFFFu;
    static constexpr int channel_slots = 2000;
    static constexpr int playback_slots = 0x100000;
    static constexpr int mic_slots = 2000;
    // The deep queue plays again once it holds more than this.
    static constexpr std::size_t deep_refill = 2000;

    operator_audioif();
    ~operator_audioif() override;

    // Device operations.
    virtual std::list<std::string> get_input_devices() = 0;
    virtual std::list<std::string> get_output_devices() = 0;
    virtual void close_device() = 0;
    virtual int open_device() = 0;  // 0: running (or nothing to open); -1: failed
    virtual void reinitialize() = 0;

    // Speaker side.
    void push(const float* samples, unsigned long count);
    void push_deep(const float* samples, unsigned long count);
    void push_file(const float* samples, int count);
    void buffer_abort();
    bool buf_pop_front(float& out);  // false: nothing queued, play silence
    bool out_buf_ready();
    bool buf_empty();
    // The deep queue holds digital voice that plays: it is playing, or it
    // holds enough to start.
    bool deep_pending();

    // Microphone side.
    void buf_push_back(float sample);
    // Blocks until `count` samples are in `out`; sets `count` to stop_mark
    // (and returns at once) when the audio has stopped. With the device
    // closed (or closing meanwhile) it returns at once with what it has, so
    // a caller holding push-to-talk is never stuck on a silent device.
    void pull(float* out, unsigned int& count);
    // The same for the bridge's microphone thread while push-to-talk decides
    // how long to wait: while `held` is set it waits as pull() does; once it
    // is clear (a release, made known with wake_microphone()) it waits at
    // most `after_release` more and returns with what it has. A microphone
    // that stops delivering then (its stream stalled on a busy sound
    // server) never keeps a transmission from its end.
    void pull(float* out, unsigned int& count, const std::atomic<bool>& held,
              std::chrono::milliseconds after_release);
    bool is_data_ready();
    // Samples the microphone has delivered since the start, kept or not:
    // how long it actually ran (a stream on a busy sound server delivers
    // less than the wall clock).
    uint64_t microphone_samples() const { return mic_count.load(); }

    // Settings and control. The rate is accepted and not used: the device
    // always runs at 8000 Hz.
    int set_output_device(const std::string& name, int rate);
    int set_input_device(const std::string& name, int rate);
    int set_channel_level(float level);
    int set_mic_level(float level);
    int set_beep_level(float level);
    int set_mute(bool on);
    // Ends the audio for good: closes the device and wakes a blocked pull().
    void stop();

    // Prompts: plays a 16-bit PCM WAV file (a resource path or a file).
    void play(const QString& path);
    static bool isPCM(const QAudioFormat& format);
    static bool isPCMS16LE(const QAudioFormat& format);
    static QString formatToString(const QAudioFormat& format);

    bool is_running() const { return running.load(); }
    bool is_open() const { return device_open.load(); }

    // Releases a pull() waiting on the microphone to look again: the
    // implementations call it after the device has closed, the bridge at
    // the release of push-to-talk.
    void wake_microphone();

protected:
    std::atomic<bool> initialized{false};
    std::atomic<bool> running{true};
    std::atomic<bool> device_open{false};
    std::mutex device_mutex;
    std::string input_device;
    std::string output_device;
    ringbuf<float> channel_buffer{channel_slots};
    std::deque<float> deep_buffer;
    std::mutex speaker_mutex;
    bool deep_filling = true;
    std::mutex mic_mutex;
    ringbuf<float> playback_buffer{playback_slots};
    ringbuf<float> mic_buffer{mic_slots};
    std::condition_variable mic_ready;
    bool data_ready = false;
    std::atomic<uint64_t> mic_count{0};
    std::atomic<float> channel_level{0.75f};
    std::atomic<float> beep_level{0.5f};
    std::atomic<float> mic_level{0.75f};
    std::atomic<bool> mute{false};
};

}  // namespace tavrel
