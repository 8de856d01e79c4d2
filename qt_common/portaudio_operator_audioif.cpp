/*
 * Runs the operator's sound stream on PortAudio, from finding the devices by name to moving
 * samples in the callback. open_device turns the stored names into device indexes through the same
 * lists the user chooses from, then starts a stream whose callback drains the speaker buffers and
 * fills the microphone ring of the base class. device_mutex covers the stream's opening and
 * closing, and the stream remembers the PortAudio generation it was opened in, so that a handle
 * from before a restart is not closed twice. A separate thread checks a flag set by the callback
 * and logs a stall.
 */
#include "qt_common/portaudio_operator_audioif.h"

#include <chrono>
#include <iostream>

#include "bus/log.h"

namespace tavrel {

namespace {

void report_pa_error(const char* what, PaError code) {
    TAVREL_LOGS(ERROR) << what << std::endl;
    TAVREL_LOGS(ERROR) << "Error number: " << code << std::endl;
    TAVREL_LOGS(ERROR) << "Error message: " << Pa_GetErrorText(code) << std::endl;
}

}  // namespace

// Attaching comes before the first PortAudio call, and the attached flag is set at once so that
// the destructor detaches even when the device count fails. In that case the object still exists,
// but running is false, so pull returns stop_mark, and no watchdog thread is started.
portaudio_operator_audioif::portaudio_operator_audioif(bool with_watchdog_thread) {
    portaudio::attach(this);
    attached = true;
    PaError count;
    {
        auto lib = portaudio::use();
        count = Pa_GetDeviceCount();
    }
    if (count < 0) {
        TAVREL_LOGS(ERROR) << "An error occured while using the portaudio "
                           << "stream\n"
                           << std::endl;
        TAVREL_LOGS(ERROR) << "Error number: " << count << std::endl;
        TAVREL_LOGS(ERROR) << "Error message: " << Pa_GetErrorText(count) << std::endl;
        running.store(false);
        initialized.store(false);
        return;
    }
    initialized.store(true);
    cb_called.store(false);
    if (with_watchdog_thread)
        watchdog_thread =
            std::make_unique<std::thread>(&portaudio_operator_audioif::timer_work, this);
}

// The order matters. The stream goes first because its callback uses this object, the watchdog is
// joined before the timers it uses are destroyed, and detaching comes last because closing the
// stream still needs PortAudio.
portaudio_operator_audioif::~portaudio_operator_audioif() {
    {
        std::lock_guard<std::mutex> lk(device_mutex);
        close_stream();
    }
    running.store(false);
    {
        // Taking the mutex keeps the notification from falling between the watchdog's check of
        // running and its wait; missed there, it would hold up the join until the wait times out,
        // up to watchdog_ms.
        std::lock_guard<std::mutex> lk(watchdog_mutex);
        watchdog_wake.notify_all();
    }
    if (watchdog_thread && watchdog_thread->joinable()) watchdog_thread->join();
    watchdog_thread.reset();
    if (attached) portaudio::detach(this);
}

// Device lists: every PortAudio device keeps the position of its index.

std::list<std::string> portaudio_operator_audioif::get_input_devices() {
    std::list<std::string> names;
    auto lib = portaudio::use();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count is itself a PortAudio error code. The list returned is then empty, without
    // the leading entries, so find_device gives -1.
    if (count < 0) {
        TAVREL_LOGS(ERROR) << "ERROR: Pa_GetDeviceCount returned " << count << std::endl;
        TAVREL_LOGS(ERROR) << "Error number: " << count << std::endl;
        TAVREL_LOGS(ERROR) << "Error message: " << Pa_GetErrorText(count) << std::endl;
        return names;
    }
    // Two entries precede the devices here and one in the output list; open_device passes these
    // numbers to find_device as leading. Adding an entry means changing that argument too.
    names = {"None", "Default"};
    TAVREL_LOGS(DEBUG) << "Number of source devices = " << count << std::endl;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (d && d->maxInputChannels != 0) {
            names.push_back(d->name);
            TAVREL_LOGS(DEBUG) << "Input " << d->name << std::endl;
        } else {
            // The placeholder holds the position of a device without inputs. Skipping it would
            // shift every later device and make find_device return the wrong PortAudio index.
            names.push_back("NI");
        }
    }
    return names;
}

std::list<std::string> portaudio_operator_audioif::get_output_devices() {
    std::list<std::string> names;
    auto lib = portaudio::use();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) {
        TAVREL_LOGS(ERROR) << "ERROR: Pa_GetDeviceCount returned " << count << std::endl;
        TAVREL_LOGS(ERROR) << "Error number: " << count << std::endl;
        TAVREL_LOGS(ERROR) << "Error message: " << Pa_GetErrorText(count) << std::endl;
        // Unlike the input list, a failure here also marks PortAudio as not initialized; a later
        // reinitialize that succeeds sets the flag again.
        initialized.store(false);
        return names;
    }
    names = {"Default"};
    TAVREL_LOGS(DEBUG) << "Number of sink devices = " << count << std::endl;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (d && d->maxOutputChannels != 0) {
            names.push_back(d->name);
            TAVREL_LOGS(DEBUG) << "Output " << d->name << std::endl;
        } else {
            names.push_back("NO");
        }
    }
    return names;
}

// The position in the list less the leading entries is the PortAudio index. With the list
// "Default", "NO", "USB " and the name "USB", the third entry is one character longer and begins
// with the name, so p is 2 and, with leading 1, the result is 1. The first hit in list order wins,
// so of two devices with the same name the lower index is taken.
int portaudio_operator_audioif::find_device(const std::list<std::string>& list,
                                            const std::string& name, int leading) {
    int p = 0;
    for (const std::string& entry : list) {
        if (entry == name) {
            TAVREL_LOGS(DEBUG) << "virtual int portaudio_operator_audioif::open_device()"
                               << ":" << __LINE__ << " found the device index (" << p << ") for "
                               << name << std::endl;
            return p - leading;
        }
        if (entry.size() == name.size() + 1 && entry.compare(0, name.size(), name) == 0) {
            TAVREL_LOG(DEBUG, "found match with single trailing space");
            return p - leading;
        }
        ++p;
    }
    return -1;
}

// Opening and closing.

int portaudio_operator_audioif::open_device() {
    // Held to the end, so the device names cannot change between lookup and opening. Code called
    // from here must not lock device_mutex again, which is why close_device and pa_resume do their
    // locking outside.
    std::lock_guard<std::mutex> lk(device_mutex);
    if (output_device == "--" || output_device == "None") {
        TAVREL_LOGS(DEBUG) << "No valid audio devices set yet." << std::endl;
        return 0;
    }
    // An open stream is left alone, so newly set device names take effect after a close and
    // another open.
    if (device_open.load()) return 0;

    PaError code = paNoError;
    // Captures code by reference, so it reports the value at the time of the call, not the initial
    // one.
    auto fail = [&] {
        device_open.store(false);
        report_pa_error(
            "portaudio_operator_audioif: An error occured while using the portaudio stream", code);
        return -1;
    };

    PaDeviceIndex out_index;
    if (output_device == "Default") {
        auto lib = portaudio::use();
        out_index = Pa_GetDefaultOutputDevice();
        if (out_index == paNoDevice) {
            TAVREL_LOGS(ERROR) << "Error: No default output device.\n";
            return fail();
        }
    } else {
        // The list is built afresh for each opening, since the name is what is stored and the
        // index belonging to it can differ after a restart.
        out_index = find_device(get_output_devices(), output_device, 1);
        TAVREL_LOGF(DEBUG, "Sink device number = %d\n", out_index);
        std::fflush(stdout);
        if (out_index < 0) {
            TAVREL_LOGS(ERROR) << "Error: No such output device: " << output_device << std::endl;
            return fail();
        }
    }

    // Set before the stream starts, because the callback reads it through has_input to decide
    // whether to take microphone samples.
    no_input.store(input_device == "None");
    PaDeviceIndex in_index = paNoDevice;
    if (input_device == "Default") {
        auto lib = portaudio::use();
        in_index = Pa_GetDefaultInputDevice();
        if (in_index == paNoDevice) {
            TAVREL_LOGS(ERROR) << "Error: No default input device.\n";
            return fail();
        }
    } else if (!no_input.load()) {
        in_index = find_device(get_input_devices(), input_device, 2);
        TAVREL_LOGF(DEBUG, "Source device number = %d\n", in_index);
        std::fflush(stdout);
        if (in_index < 0) {
            TAVREL_LOGS(ERROR) << "Error: No such input device. " << input_device << std::endl;
            return fail();
        }
    }

    {
        // Drops channel audio left from an earlier stream so that it is not heard late; queued
        // digital voice and prompts are kept. The lock ends with this block, before the stream
        // starts and its callback wants the same mutex.
        std::lock_guard<std::mutex> sk(speaker_mutex);
        channel_buffer.clear();
    }

    // One stream order at a time in the process (the modem's sound card
    // opens and closes from its own threads).
    auto lib = portaudio::streams();
    const PaDeviceInfo* out_info = Pa_GetDeviceInfo(out_index);
    const PaDeviceInfo* in_info = no_input.load() ? nullptr : Pa_GetDeviceInfo(in_index);
    // The indexes were looked up before this handle on the streams was taken, so they are checked
    // again: a null info means the index is no longer valid.
    if (!out_info || (!no_input.load() && !in_info)) {
        code = paInvalidDevice;
        return fail();
    }
    PaStreamParameters out{out_index, 1, paFloat32, out_info->defaultLowOutputLatency, nullptr};
    PaStreamParameters in{in_index, 1, paFloat32, in_info ? in_info->defaultLowInputLatency : 0.0,
                          nullptr};
    if (no_input.load()) TAVREL_LOG(DEBUG, "open only output device");
    // A null input parameter opens the stream for output only; the input structure filled in
    // above, with paNoDevice as its device, is then unused.
    code = Pa_OpenStream(&stream, no_input.load() ? nullptr : &in, &out, sample_rate,
                         frames_per_buffer, paClipOff, &paCallback, this);
    if (code == paNoError) {
        code = Pa_StartStream(stream);
        if (code != paNoError) {
            // Opened but not started: nothing will call it back; close it.
            Pa_CloseStream(stream);
        }
    }
    if (code != paNoError) {
        // After a failure no handle may remain, whether the stream was never opened or was just
        // closed above.
        stream = nullptr;
        return fail();
    }
    stream_generation = portaudio::generation();
    // Set once the stream runs: until then push discards its samples and pull does not wait for
    // the microphone.
    device_open.store(true);
    callback_timer.start(watchdog_ms);
    recovery_timer.stop();
    return 0;
}

// Under device_mutex. The stream is stopped, so the callback has ended,
// before the flag is cleared.
void portaudio_operator_audioif::close_stream() {
    // Makes a repeated close harmless, for example the destructor after an explicit close_device.
    if (!device_open.load()) return;
    {
        auto lib = portaudio::streams();
        // A restart of PortAudio has already closed a stream of an earlier
        // generation.
        if (stream && stream_generation == portaudio::generation()) {
            // Pa_StopStream waits for the callback to finish, and the callback locks speaker_mutex
            // and mic_mutex. Holding either of them while calling this would deadlock.
            Pa_StopStream(stream);
            Pa_CloseStream(stream);
        }
    }
    stream = nullptr;
    device_open.store(false);
    // Has to follow the clearing of device_open: a pull that wakes checks that flag, and finding
    // it still set could go back to waiting for samples that no longer come.
    wake_microphone();
    // A closed device is not a stalled one.
    callback_timer.stop();
}

void portaudio_operator_audioif::close_device() {
    std::lock_guard<std::mutex> lk(device_mutex);
    close_stream();
}

void portaudio_operator_audioif::reinitialize() {
    // The callers close the device first; a stream still open would not
    // survive the restart.
    close_device();
    const bool was_initialized = initialized.load();
    {
        std::lock_guard<std::mutex> sk(speaker_mutex);
        channel_buffer.clear();
    }
    // A refused restart leaves initialized as it was and the device closed. After a successful one
    // the device is closed as well, and opening it is up to the caller.
    if (!portaudio::restart(this)) {
        TAVREL_LOGS(ERROR)
            << "Portaudio operator audio cannot be restarted: a sound server went away "
               "under a stream; restart the program"
            << std::endl;
        return;
    }
    PaError count;
    {
        auto lib = portaudio::use();
        count = Pa_GetDeviceCount();
    }
    // Zero devices still counts as initialized; a negative count, being an error, does not.
    initialized.store(count >= 0);
    TAVREL_LOGS(DEBUG) << (was_initialized ? "Portaudio operator audio reinitialized."
                                           : "Portaudio operator audio initialized.")
                       << std::endl;
}

void portaudio_operator_audioif::pa_suspend() {
    std::lock_guard<std::mutex> lk(device_mutex);
    // Noted before close_stream clears the flag, so that pa_resume reopens a device that was open
    // and leaves a closed one closed.
    reopen_after_restart = device_open.load();
    close_stream();
}

void portaudio_operator_audioif::pa_resume() {
    bool reopen;
    {
        // The flag is taken and cleared under the lock, which is released before open_device locks
        // the same non-recursive mutex. If the reopening fails, open_device logs it and the device
        // stays closed.
        std::lock_guard<std::mutex> lk(device_mutex);
        reopen = reopen_after_restart;
        reopen_after_restart = false;
    }
    if (reopen) open_device();
}

// The callback: one mixed sample out, one microphone sample in, per frame.

int portaudio_operator_audioif::paCallback(const void* input, void* output, unsigned long frames,
                                           const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                           void* user) {
    // The pointer is the object that open_device handed to Pa_OpenStream. A buffer of 64 frames at
    // 8000 Hz is 8 ms of sound, and the buffer mutexes are taken anew for every sample, so other
    // threads can get in between.
    auto* self = static_cast<portaudio_operator_audioif*>(user);
    self->set_cb_called(true);
    float* out = static_cast<float*>(output);
    const float* in = static_cast<const float*>(input);
    const bool with_input = self->has_input() && in;
    for (unsigned long i = 0; i < frames; ++i) {
        float s = 0.0f;
        // Every output frame must be written, as PortAudio plays whatever the buffer holds; an
        // empty queue therefore gives explicit silence.
        out[i] = self->buf_pop_front(s) ? s : 0.0f;
        if (with_input) self->buf_push_back(in[i]);
    }
    return paContinue;
}

// The watchdog.

bool portaudio_operator_audioif::watchdog_tick() {
    // The callback sets the flag and this pass clears it, so finding it set means at least one
    // call since the last pass. The deadline then starts again, and a stall is reported no sooner
    // than watchdog_ms after the last pass that saw a call.
    if (cb_called.load()) {
        cb_called.store(false);
        callback_timer.start(watchdog_ms);
        return false;
    }
    if (callback_timer.expired()) {
        TAVREL_LOGS(WARNING) << __PRETTY_FUNCTION__ << ": callback timeout!" << std::endl;
        // Stopping the timer keeps one stall from being logged on every pass. The next callback
        // arms it again through the branch above, so a later stall gets its own report.
        callback_timer.stop();
        recovery_timer.start(recovery_ms);
        return true;
    }
    return false;
}

void portaudio_operator_audioif::timer_work() {
    callback_timer.stop();
    recovery_timer.stop();
    std::unique_lock<std::mutex> lk(watchdog_mutex);
    while (running.load()) {
        // The wait serves as the one-second tick and ends early when the destructor clears running
        // and notifies. stop() clears running without notifying here, so after it the thread
        // leaves at its next timeout.
        watchdog_wake.wait_for(lk, std::chrono::milliseconds(watchdog_ms),
                               [this] { return !running.load(); });
        if (!running.load()) break;
        // The pass runs without the mutex, so the destructor can take it while a stall is being
        // logged.
        lk.unlock();
        watchdog_tick();
        lk.lock();
    }
}

}  // namespace tavrel
