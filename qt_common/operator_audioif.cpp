// The operator's audio buffers and the speaker mix.
#include "qt_common/operator_audioif.h"

#include <chrono>
#include <thread>

#include "bus/log.h"

namespace tavrel {

operator_audioif::operator_audioif() = default;

operator_audioif::~operator_audioif() {
    running.store(false);
    std::lock_guard<std::mutex> lk(mic_mutex);
    data_ready = true;
    mic_ready.notify_all();
}

// Speaker side.

void operator_audioif::push(const float* samples, unsigned long count) {
    if (!device_open.load()) {
        // No callback runs while the device is closed.
        std::lock_guard<std::mutex> lk(speaker_mutex);
        channel_buffer.clear();
        return;
    }
    const bool muted = mute.load();
    const float level = channel_level.load();
    std::lock_guard<std::mutex> lk(speaker_mutex);
    for (unsigned long i = 0; i < count; ++i)
        channel_buffer.write(muted ? 0.0f : samples[i] * level);
}

void operator_audioif::push_deep(const float* samples, unsigned long count) {
    if (!device_open.load()) {
        std::lock_guard<std::mutex> lk(speaker_mutex);
        deep_buffer.clear();
        return;
    }
    const bool muted = mute.load();
    const float level = channel_level.load();
    std::lock_guard<std::mutex> lk(speaker_mutex);
    for (unsigned long i = 0; i < count; ++i)
        deep_buffer.push_back(muted ? 0.0f : samples[i] * level);
}

void operator_audioif::push_file(const float* samples, int count) {
    if (!device_open.load()) {
        buffer_abort();
        return;
    }
    {
        // A new prompt replaces whatever prompt is still queued.
        std::lock_guard<std::mutex> lk(speaker_mutex);
        playback_buffer.clear();
    }
    // Written a block at a time under one lock: a writer descheduled
    // between single samples would let the callback run dry in the middle
    // of the prompt. A block is short enough to hold the lock only
    // briefly; a full ring is waited out without the lock.
    const float level = beep_level.load();
    constexpr int block = 4096;
    int i = 0;
    while (i < count) {
        {
            std::lock_guard<std::mutex> lk(speaker_mutex);
            for (int n = 0; n < block && i < count && !playback_buffer.full(); ++n)
                playback_buffer.write(samples[i++] * level);
        }
        if (i < count) {
            bool full;
            {
                std::lock_guard<std::mutex> lk(speaker_mutex);
                full = playback_buffer.full();
            }
            if (full) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void operator_audioif::buffer_abort() {
    std::lock_guard<std::mutex> lk(speaker_mutex);
    channel_buffer.clear();
}

bool operator_audioif::buf_pop_front(float& out) {
    float a = 0.0f, b = 0.0f;
    bool taken = false;
    std::lock_guard<std::mutex> lk(speaker_mutex);
    if (playback_buffer.read(a)) taken = true;
    if (channel_buffer.read(b)) {
        taken = true;
    } else if (deep_buffer.empty()) {
        if (!deep_filling) TAVREL_LOGS(DEBUG) << "went empty\n";
        deep_filling = true;
    } else {
        if (deep_filling && deep_buffer.size() > deep_refill) {
            TAVREL_LOGS(DEBUG) << "got enough!\n";
            deep_filling = false;
        }
        if (!deep_filling) {
            b = deep_buffer.front();
            deep_buffer.pop_front();
            taken = true;
        }
    }
    out = a + b;
    return taken;
}

bool operator_audioif::out_buf_ready() {
    std::lock_guard<std::mutex> lk(speaker_mutex);
    return playback_buffer.size() > 256 || channel_buffer.size() > 256;
}

bool operator_audioif::buf_empty() {
    std::lock_guard<std::mutex> lk(speaker_mutex);
    return channel_buffer.empty();
}

bool operator_audioif::deep_pending() {
    std::lock_guard<std::mutex> lk(speaker_mutex);
    return !deep_buffer.empty() && (!deep_filling || deep_buffer.size() > deep_refill);
}

// Microphone side.

void operator_audioif::buf_push_back(float sample) {
    {
        std::lock_guard<std::mutex> lk(mic_mutex);
        mic_buffer.write(sample);
        data_ready = true;
    }
    mic_count.fetch_add(1, std::memory_order_relaxed);
    mic_ready.notify_one();
}

void operator_audioif::pull(float* out, unsigned int& count) {
    static const std::atomic<bool> always{true};
    pull(out, count, always, std::chrono::milliseconds(0));
}

void operator_audioif::pull(float* out, unsigned int& count, const std::atomic<bool>& held,
                            std::chrono::milliseconds after_release) {
    unsigned int delivered = 0;
    if (!running.load()) {
        count = stop_mark;
        return;
    }
    bool released = false;
    std::chrono::steady_clock::time_point deadline;
    while (delivered < count) {
        std::unique_lock<std::mutex> lk(mic_mutex);
        if (!released && !held.load()) {
            released = true;
            deadline = std::chrono::steady_clock::now() + after_release;
        }
        const auto ready = [&] {
            return data_ready || mic_buffer.size() > 0 || !device_open.load() ||
                   (!released && !held.load());
        };
        if (!released)
            mic_ready.wait(lk, ready);
        else if (!mic_ready.wait_until(lk, deadline, ready))
            break;
        data_ready = false;
        if (!running.load()) {
            count = stop_mark;
            return;
        }
        const float level = mic_level.load();
        float s = 0.0f;
        while (delivered < count && mic_buffer.read(s)) out[delivered++] = s * level;
        // A closed device sends nothing more: what came is all there is.
        if (!device_open.load()) break;
    }
    count = delivered;
}

bool operator_audioif::is_data_ready() {
    std::lock_guard<std::mutex> lk(mic_mutex);
    return data_ready;
}

// Settings and control.

int operator_audioif::set_output_device(const std::string& name, int) {
    TAVREL_LOG(DEBUG, "setting output device to " + name);
    std::lock_guard<std::mutex> lk(device_mutex);
    output_device = name;
    return 0;
}

int operator_audioif::set_input_device(const std::string& name, int) {
    TAVREL_LOG(DEBUG, "setting input device to " + name);
    std::lock_guard<std::mutex> lk(device_mutex);
    input_device = name;
    return 0;
}

int operator_audioif::set_channel_level(float level) {
    channel_level.store(level);
    return 0;
}

int operator_audioif::set_mic_level(float level) {
    mic_level.store(level);
    return 0;
}

int operator_audioif::set_beep_level(float level) {
    beep_level.store(level);
    return 0;
}

int operator_audioif::set_mute(bool on) {
    mute.store(on);
    return 0;
}

void operator_audioif::wake_microphone() {
    {
        std::lock_guard<std::mutex> lk(mic_mutex);
        data_ready = true;
    }
    mic_ready.notify_all();
}

void operator_audioif::stop() {
    running.store(false);
    {
        std::lock_guard<std::mutex> lk(mic_mutex);
        data_ready = true;
    }
    // Every waiter: a pull that is woken only once must not leave another
    // behind. Woken before the close, which waits for the sound server: the
    // microphone thread leaves, and the bridge's stop that joins it does
    // not wait behind the close.
    mic_ready.notify_all();
    close_device();
}

}  // namespace tavrel
