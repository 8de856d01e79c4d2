#include "portaudio_audioif.h"

#include <chrono>
#include <iostream>

#include "bus/log.h"
#include "controlmsg.pb.h"

namespace tavrel {

namespace pa = tavrel::portaudio;

portaudio_audioif::portaudio_audioif(bool watchdog_thread) : audioif(false) {
    pa::attach(this);
    retries.store(3);
    report_error.store(true);
    if (watchdog_thread) timer_thread = std::thread(&portaudio_audioif::timer_work, this);
    reopen_thread = std::thread(&portaudio_audioif::reopen_work, this);
    start_threads();
}

portaudio_audioif::~portaudio_audioif() {
    stop();
    if (timer_thread.joinable()) timer_thread.join();
    // A re-open still waiting for its sound server holds this up; the
    // process cannot let it go on with this object freed.
    if (reopen_thread.joinable()) reopen_thread.join();
    // A close still in flight on another thread calls back into this object.
    { std::lock_guard<std::mutex> closing(close_mutex); }
    // Nothing opens once stop() has run, which closed what was open; a
    // stream still open here would call back into freed memory.
    close_device();
    pa::detach(this);
}

void portaudio_audioif::stop() {
    audioif::stop();
    std::lock_guard<std::mutex> lk(wake_mutex);
    wake_cv.notify_all();
}

// ----- devices

std::vector<std::string> portaudio_audioif::list_devices(bool output) {
    std::vector<std::string> names;
    PaDeviceIndex n = Pa_GetDeviceCount();
    if (n < 0) {
        TAVREL_LOG(ERROR, std::string(output ? "ERROR: " : "") + "Pa_GetDeviceCount returned " +
                              std::to_string(n));
        TAVREL_LOG(ERROR, "Error number: " + std::to_string(n));
        TAVREL_LOG(ERROR, std::string("Error message: ") + Pa_GetErrorText(n));
        return names;
    }
    TAVREL_LOG(INFO,
               std::string(output ? "Number of sink devices = " : "Number of source devices = ") +
                   std::to_string(n));
    for (PaDeviceIndex i = 0; i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        std::string name = info && info->name ? info->name : "";
        if (output) {
            if (info && info->maxOutputChannels > 0) {
                names.push_back(name);
                TAVREL_LOG(INFO, "Found output \"" + name + "\"");
            } else {
                TAVREL_LOG(DEBUG, "Device " + name + " not output, skipped");
                names.push_back("NO");
            }
        } else {
            if (info && info->maxInputChannels > 0) {
                names.push_back(name);
                TAVREL_LOG(INFO, "Input " + name);
            } else {
                names.push_back("NI");
            }
        }
    }
    return names;
}

std::vector<std::string> portaudio_audioif::get_output_devices() {
    auto lib = pa::use();
    return list_devices(true);
}

std::vector<std::string> portaudio_audioif::get_input_devices() {
    auto lib = pa::use();
    return list_devices(false);
}

int portaudio_audioif::find_device(const std::vector<std::string>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n == name || (n.size() == name.size() + 1 && n.compare(0, name.size(), name) == 0))
            return static_cast<int>(i);
    }
    return -1;
}

// ----- open and close

int portaudio_audioif::open_device() { return open_stream(false); }

int portaudio_audioif::open_stream(bool unless_released) {
    std::lock_guard<std::mutex> closing(close_mutex);
    std::lock_guard<std::mutex> dev(device_mutex);
    // A card released (STREAM_CLOSE_DEVICE) while the watchdog's re-open or
    // a PortAudio restart was under way stays closed: the release was
    // answered, and the front end that asked for it may be gone.
    if (unless_released && user_closed.load()) {
        TAVREL_LOG(INFO, "the sound card was released during its re-open: it stays closed");
        return released;
    }
    // A stopped interface stays closed: stop() closes after clearing
    // `running`, so an open that any thread (a control request, the
    // watchdog, a PortAudio restart) began before is closed again, and none
    // begins after. Its owner deletes it next, and a stream left open would
    // call it back after that.
    if (!running.load()) {
        TAVREL_LOG(DEBUG, "audio channel stopped: not opened");
        return -1;
    }
    if (output_device == "--" || input_device == "--") {
        TAVREL_LOG(INFO, "No valid audio devices set yet.");
        reopen_timer.stop();
        return 0;
    }
    auto lib = pa::streams();
    if (opened.load()) {
        if (stream_generation == pa::generation()) return 0;
        // PortAudio was restarted under this stream: it no longer exists.
        stream = nullptr;
        opened.store(false);
    }
    watchdog_timer.start(watchdog_ms);
    reopen_timer.stop();

    PaError err = paNoError;
    const char* missing = nullptr;
    int out = find_device(list_devices(true), output_device);
    if (out >= 0)
        TAVREL_LOG(DEBUG,
                   "found the device index (" + std::to_string(out) + ") for " + output_device);
    TAVREL_LOG(INFO, "Sink device number = " + std::to_string(out));
    int in = -1;
    if (out < 0) {
        TAVREL_LOG(ERROR, "No such output device: " + output_device);
        missing = "there is no such output device";
    } else {
        in = find_device(list_devices(false), input_device);
        TAVREL_LOG(INFO, "Source device number = " + std::to_string(in));
        if (in < 0) {
            TAVREL_LOG(ERROR, "No such input device. " + input_device);
            missing = "there is no such input device";
        }
    }
    if (out >= 0 && in >= 0) {
        PaStreamParameters ip{};
        ip.device = in;
        ip.channelCount = 1;
        ip.sampleFormat = paFloat32;
        ip.suggestedLatency = Pa_GetDeviceInfo(in)->defaultLowInputLatency;
        ip.hostApiSpecificStreamInfo = nullptr;
        PaStreamParameters op{};
        op.device = out;
        op.channelCount = 1;
        op.sampleFormat = paFloat32;
        op.suggestedLatency = Pa_GetDeviceInfo(out)->defaultLowOutputLatency;
        op.hostApiSpecificStreamInfo = nullptr;
        PaStream* s = nullptr;
        err = Pa_OpenStream(&s, &ip, &op, sample_rate, frames_per_buffer, paClipOff,
                            &portaudio_audioif::paCallback, this);
        if (err == paNoError) {
            err = Pa_StartStream(s);
            if (err == paNoError) {
                stream = s;
                stream_generation = pa::generation();
                // The callbacks are awaited from the stream's start: on a busy
                // machine opening and starting can take longer than the
                // watchdog's whole time-out.
                watchdog_timer.start(watchdog_ms);
                opened.store(true);
                has_opened.store(true);
                TAVREL_LOG(INFO, "audio stream started on " + output_device);
                report_open();
                return 0;
            }
            Pa_CloseStream(s);
        }
    }
    TAVREL_LOG(ERROR, "audioif: An error occured while using the portaudio stream");
    // A device that is not there has no PortAudio error to show ("0,
    // Success" said nothing); the device's names tell what to check.
    if (!missing) {
        TAVREL_LOG(ERROR, "Error number: " + std::to_string(err));
        TAVREL_LOG(ERROR, std::string("Error message: ") + Pa_GetErrorText(err));
    }
    TAVREL_LOG(ERROR, "the sound device did not open " + device_names() + ": " +
                          (missing ? missing : Pa_GetErrorText(err)));
    // Asked from outside (a request, the settings): the card has not opened
    // since, and what the watchdog finds next is not a device that stopped.
    if (!unless_released) has_opened.store(false);
    return -1;
}

std::string portaudio_audioif::device_names() const {
    return "(output \"" + output_device + "\", input \"" + input_device + "\")";
}

portaudio_audioif::detached portaudio_audioif::detach_stream_locked() {
    detached d;
    if (!opened.load()) return d;
    d.stream = stream;
    d.generation = stream_generation;
    stream = nullptr;
    opened.store(false);
    return d;
}

void portaudio_audioif::finish_close(detached d) {
    if (!d.stream) return;
    std::lock_guard<std::mutex> closing(close_mutex);
    auto lib = pa::streams();
    if (d.generation != pa::generation()) return;  // gone with a restart
    if (Pa_IsStreamActive(d.stream) == 1) {
        Pa_StopStream(d.stream);
        Pa_CloseStream(d.stream);
    } else {
        // Only the host stops a stream of ours: its sound server went
        // away. Stopping or closing it now would wait for minutes.
        TAVREL_LOG(ERROR, "the sound server shut the audio stream down; it is left behind");
        pa::stream_lost();
    }
}

void portaudio_audioif::close_device() {
    detached d;
    {
        std::lock_guard<std::mutex> dev(device_mutex);
        d = detach_stream_locked();
        // Closed on purpose (a release, another device chosen, the stop):
        // the silence from here on is no stall. Without this, an open that
        // waits on the close (slow on a busy machine) was reported as a
        // card that stopped working, and re-opened behind the operator's
        // own open. What opens next is a card asked for anew.
        watchdog_timer.stop();
        has_opened.store(false);
    }
    finish_close(d);
}

void portaudio_audioif::pa_suspend() {
    detached d;
    {
        std::lock_guard<std::mutex> dev(device_mutex);
        resume_open = opened.load();
        d = detach_stream_locked();
    }
    finish_close(d);
}

void portaudio_audioif::pa_resume() {
    bool reopen;
    {
        std::lock_guard<std::mutex> dev(device_mutex);
        reopen = resume_open;
        resume_open = false;
    }
    if (reopen && running.load()) open_stream(true);
}

// ----- the callback

int portaudio_audioif::paCallback(const void* input, void* output, unsigned long frame_count,
                                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                  void* user_data) {
    auto* self = static_cast<portaudio_audioif*>(user_data);
    self->set_cb_called(true);
    self->callback_count.fetch_add(1, std::memory_order_relaxed);
    float* out = static_cast<float*>(output);
    for (unsigned long i = 0; i < frame_count; ++i) {
        float s;
        bool eom;
        if (self->buf_pop_front(s, eom)) {
            out[i] = s;
        } else {
            out[i] = 0.0f;
            if (!self->tx_complete()) self->complete_from_reader();
        }
    }
    if (input) self->buf_push_back(static_cast<float*>(const_cast<void*>(input)), frame_count);
    return paContinue;
}

void portaudio_audioif::set_cb_called(bool v) {
    retries.store(3);
    cb_called.store(v);
}

// ----- the watchdog

void portaudio_audioif::reinitialize() {
    {
        std::lock_guard<std::mutex> lk(sink_mutex);
        sink.clear();
    }
    if (pa::restart(this)) {
        TAVREL_LOGS(DEBUG) << "Portaudio reinitialized." << std::endl;
    } else {
        TAVREL_LOG(ERROR,
                   "PortAudio cannot be reinitialized in this process: a lost stream "
                   "would block it; the device list stays as it was");
    }
}

void portaudio_audioif::watchdog_tick() {
    // A channel being stopped has closed its stream on purpose: the silence
    // is no stall, and a recovery now (PortAudio restarted for the whole
    // process, the device opened again) would hold up the stop that waits
    // for this thread.
    if (user_closed.load() || !running.load()) return;
    if (reopen_busy.load()) {
        // The re-open is still inside PortAudio: a sound server that does
        // not answer keeps it there (for minutes, in JACK's case). Nothing
        // is open meanwhile, so nothing can be keyed; the operator hears of
        // it once, and the time-out is judged after the open returns, which
        // leads to the next try when it brought no running stream back.
        if (reopen_bound_timer.expired()) {
            reopen_bound_timer.stop();
            TAVREL_LOG(ERROR, "the sound device is not back " +
                                  std::to_string(reopen_bound_ms / 1000) +
                                  " s after its re-open began (the sound server does not "
                                  "answer); it is tried again when that open returns");
            // A card that has not opened since it was asked to is reported
            // once its tries are over, as one that did not open.
            if (has_opened.load()) report_audio_error();
        }
        return;
    }
    reopen_bound_timer.stop();
    if (cb_called.load()) {
        cb_called.store(false);
        watchdog_timer.start(watchdog_ms);
        return;
    }
    if (watchdog_timer.expired()) {
        // The stream is out of service before the error is reported, so no
        // push queues audio for it. Taking it waits for an open in progress
        // (it holds the device): the time-out is judged after that open,
        // which starts the wait for callbacks again once its stream runs;
        // judged before, a slow open was reported as a failure followed by
        // its own "open", and the stream it had just opened was closed.
        detached d;
        {
            std::lock_guard<std::mutex> dev(device_mutex);
            if (cb_called.load() || !watchdog_timer.expired()) return;
            // Always in the operator's log (and on the terminal): a card
            // that stalls, and its re-open, explain what follows. A card
            // that has not opened since it was asked to did not stop: the
            // window hears of it once its tries are over, as a device that
            // did not open, never as one that stopped working.
            const bool never_opened = !has_opened.load();
            if (never_opened)
                TAVREL_LOG(WARNING,
                           "the sound device " + device_names() + " is not open: trying again");
            else
                TAVREL_LOG(WARNING, "PA callback timeout!");
            if (retries.fetch_sub(1) - 1 < 1) {
                // PortAudio's own text before this ("Insufficient memory" for
                // a JACK server that is gone) does not tell what helps. Only
                // a stream that its server took with it keeps PortAudio from
                // starting again in this process; otherwise the device did
                // not open (a device that does not exist, one taken by
                // another program), and the settings are what helps.
                const bool server_gone = !pa::restartable();
                TAVREL_LOG(ERROR,
                           server_gone
                               ? "exceeded audio recovery retries, aborting: the sound device "
                                 "cannot be opened again in this process (its sound server has "
                                 "gone); restart the program"
                               : "exceeded audio recovery retries, aborting: the sound device "
                                 "did not open " +
                                     device_names() + "; check the audio devices in the settings");
                watchdog_timer.stop();
                AudioControlMsg m;
                m.set_type(AUDIO_IF_FATAL);
                // Read by the front end: 1 when only a restart helps.
                m.set_value(server_gone ? 1.0f : 0.0f);
                deliver_event(m);
                return;
            }
            if (report_error.exchange(false) && !never_opened) report_audio_error();
            watchdog_timer.stop();
            d = detach_stream_locked();
        }
        // The transmission ends before the close: closing waits for the sound
        // server, and a frozen one would hold PTT keyed until it thaws.
        {
            std::lock_guard<std::mutex> lk(sink_mutex);
            abandon_tx_locked();
        }
        finish_close(d);
        reopen_timer.start(reopen_ms);
    }
    if (reopen_timer.expired() && running.load()) {
        TAVREL_LOG(INFO, "try re-open of the device");
        cb_called.store(false);
        report_error.store(true);
        reopen_timer.stop();
        start_reopen();
    }
}

void portaudio_audioif::start_reopen() {
    reopen_busy.store(true);
    reopen_bound_timer.start(reopen_bound_ms);
    {
        std::lock_guard<std::mutex> lk(wake_mutex);
        reopen_asked = true;
    }
    wake_cv.notify_all();
}

void portaudio_audioif::reopen_work() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(wake_mutex);
            wake_cv.wait(lk, [this] { return reopen_asked || !running.load(); });
            reopen_asked = false;
        }
        if (!running.load()) break;
        reinitialize();
        const int opened_now = open_stream(true);
        if (opened_now != 0) report_error.store(false);
        if (opened_now == -1) TAVREL_LOG(DEBUG, "Failed to open device...");
        reopen_busy.store(false);
    }
    reopen_busy.store(false);
}

void portaudio_audioif::timer_work() {
    watchdog_timer.stop();
    reopen_timer.stop();
    while (running.load()) {
        {
            std::unique_lock<std::mutex> lk(wake_mutex);
            wake_cv.wait_for(lk, std::chrono::milliseconds(watchdog_ms),
                             [this] { return !running.load(); });
        }
        if (!running.load()) break;
        watchdog_tick();
    }
}

}  // namespace tavrel
