#include "audioif.h"

#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

// ---------------------------------------------------------------- sink_ring

namespace {
uint64_t pack(const SinkData& d) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof d.sample, "float is 32 bits");
    std::memcpy(&bits, &d.sample, sizeof bits);
    return (static_cast<uint64_t>(d.ends_whole) << 34) | (static_cast<uint64_t>(d.tail) << 33) |
           (static_cast<uint64_t>(d.eom) << 32) | bits;
}
SinkData unpack(uint64_t w) {
    SinkData d;
    uint32_t bits = static_cast<uint32_t>(w);
    std::memcpy(&d.sample, &bits, sizeof bits);
    d.eom = ((w >> 32) & 1) != 0;
    d.tail = ((w >> 33) & 1) != 0;
    d.ends_whole = ((w >> 34) & 1) != 0;
    return d;
}
}  // namespace

sink_ring::sink_ring(uint32_t n) : slots(n < 2 ? 2 : n), items(new std::atomic<uint64_t>[slots]) {
    for (uint32_t i = 0; i < slots; ++i) items[i].store(0, std::memory_order_relaxed);
}

bool sink_ring::write(const SinkData& d) {
    uint32_t h = head.load(std::memory_order_relaxed);
    uint32_t next = (h + 1) % slots;
    if (next == tail.load(std::memory_order_acquire)) return false;
    items[h].store(pack(d), std::memory_order_relaxed);
    head.store(next, std::memory_order_release);
    return true;
}

bool sink_ring::read(SinkData& d) {
    uint32_t t = tail.load(std::memory_order_acquire);
    for (;;) {
        if (t == head.load(std::memory_order_acquire)) return false;
        uint64_t w = items[t].load(std::memory_order_relaxed);
        // Fails when clear() moved the read position meanwhile: t is reloaded
        // and the ring is then seen empty.
        if (tail.compare_exchange_weak(t, (t + 1) % slots, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
            d = unpack(w);
            return true;
        }
    }
}

void sink_ring::clear() {
    tail.store(head.load(std::memory_order_relaxed), std::memory_order_release);
}

bool sink_ring::empty() const {
    return head.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire);
}

bool sink_ring::full() const {
    return (head.load(std::memory_order_acquire) + 1) % slots ==
           tail.load(std::memory_order_acquire);
}

uint32_t sink_ring::size() const {
    uint32_t h = head.load(std::memory_order_acquire);
    uint32_t t = tail.load(std::memory_order_acquire);
    return (h + slots - t) % slots;
}

// ---------------------------------------------------------------- audioif

audioif::audioif(bool no_threads_) : sink(ring_slots), no_threads(no_threads_) {}

audioif::~audioif() {
    // Back ends stop first, while their parts exist (the threads call into
    // them); this only ends the threads of an object whose back end did not.
    stop_common(false);
}

void audioif::start_threads() {
    if (no_threads) return;
    control_thread = std::thread(&audioif::control, this);
    events_thread = std::thread(&audioif::events, this);
    cat_events_thread = std::thread(&audioif::cat_events, this);
}

// ----- transmit side

void audioif::push(float* samples, unsigned long count, bool eom) {
    // `opened` is tested under the lock: a close that ends the transmission
    // (the watchdog: closed, then given up under this lock) is never followed
    // by a block queued for a reader that is gone.
    std::lock_guard<std::mutex> lk(sink_mutex);
    if (!opened.load()) {
        TAVREL_LOGS(DEBUG) << "NOT OPENED" << std::endl;
        sink.clear();
        tx_cut.store(true);
        account_all();
        raise_pending(tx_generation.load() + 1);
        return;
    }
    if (count == 0 && eom && sink.empty()) {
        // An end of message without samples and nothing queued to carry the
        // mark to the reader: the transmission ends here.
        account_all();
        raise_pending(tx_generation.load() + 1);
        return;
    }
    uint32_t seen = sink.read_position();
    int64_t since = tavrel::clock::now_ms();
    // Writes one entry, waiting for room. A reader that stopped (device
    // closed, stream stalled, driver no longer reading) would keep a full
    // ring full forever: then the rest is given up and the transmission ends.
    auto write = [&](const SinkData& d, unsigned long left) {
        while (!sink.write(d)) {
            uint32_t now_pos = sink.read_position();
            int64_t now = tavrel::clock::now_ms();
            if (now_pos != seen) {
                seen = now_pos;
                since = now;
            }
            if (!opened.load() || !running.load() || now - since > reader_stall_ms) {
                TAVREL_LOG(WARNING, "transmit ring full and its reader stopped: " +
                                        std::to_string(left) + " samples dropped");
                abandon_tx_locked();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    };
    // An end of message without samples rides on one silent sample.
    if (count == 0 && eom && !write({0.0f, true, true}, 1)) return;
    bool tail = eom;
    for (unsigned long i = 0; tail && i < count; ++i) tail = samples[i] == 0.0f;
    const float level = output_level.load();
    // Its own end of message (a block of samples, not a bare mark): the
    // transmission has left whole once its last sound has played, that is
    // at the first sample of a closing silence, or at the last sample.
    for (unsigned long i = 0; i < count; ++i) {
        const bool last = eom && i == count - 1;
        if (!write({samples[i] * level, last, tail, last || tail}, count - i)) return;
    }
    // Counted once it is all in the ring (an empty block too: on a reader
    // that ends transmissions on an empty ring, it still owes its end).
    tx_pushes.fetch_add(1);
}

void audioif::play_refused() {
    TAVREL_LOG(ERROR, "no sound device open: the transmission is not sent");
    report_audio_error();
}

void audioif::report_audio_error() {
    error_reports.fetch_add(1);
    deliver_type(AUDIO_IF_ERROR);
}

bool audioif::buf_pop_front(float& sample, bool& eom) {
    reader_generation.store(tx_generation.load(std::memory_order_acquire),
                            std::memory_order_relaxed);
    SinkData d;
    if (!sink.read(d)) {
        sample = 0.0f;
        eom = false;
        return false;
    }
    sample = d.sample;
    eom = d.eom;
    if (d.ends_whole)
        end_played_whole.store(true);
    else if (d.eom)
        end_played_whole.store(false);
    if (d.tail != in_tail.load(std::memory_order_relaxed)) {
        in_tail.store(d.tail, std::memory_order_relaxed);
        // The last sound has left: the receiver hears the answer that may
        // come while the closing silence still plays (and is muted again
        // when a transmission queued behind it sounds).
        source_gain.store(d.tail ? input_level.load() : 0.0f);
    }
    return true;
}

void audioif::raise_pending(uint32_t value) {
    // Never replaces a report of a later generation with an older one.
    uint32_t cur = tx_complete_pending.load();
    while (cur < value && !tx_complete_pending.compare_exchange_weak(cur, value)) {
    }
}

void audioif::account_all() {
    const uint64_t all = tx_pushes.load();
    uint64_t done = tx_done.load();
    while (done < all && !tx_done.compare_exchange_weak(done, all)) {
    }
}

void audioif::send_tx_complete() {
    account_all();
    raise_pending(reader_generation.load() + 1);
}

bool audioif::complete_from_reader() {
    // The count first, then the ring: every block counted was in the ring
    // before it was counted, so an empty ring now means all of them played.
    const uint64_t played = tx_pushes.load();
    if (!sink.empty()) return false;
    uint64_t done = tx_done.load();
    if (done >= played || !tx_done.compare_exchange_strong(done, played)) return false;
    raise_pending(reader_generation.load() + 1);
    return true;
}

bool audioif::abandon_tx_locked() {
    bool in_progress =
        tx_active.load() || !tx_complete() || !sink.empty() || tx_complete_pending.load() != 0;
    // Something queued was not played: the transmission is cut. (One whose
    // last sound has played, its closing silence under way or its end still
    // to be announced, is not.)
    if (!end_played_whole.load() && (!sink.empty() || !tx_complete())) tx_cut.store(true);
    sink.clear();
    account_all();
    uint32_t g = tx_generation.fetch_add(1) + 1;
    tx_complete_pending.store(in_progress ? g + 1 : 0);
    return in_progress;
}

// ----- events

void audioif::deliver_event(AudioControlMsg& msg) {
    std::string bytes;
    msg.SerializeToString(&bytes);
    mailbox::deliver_audio_event(bytes);
}

void audioif::report_open() { deliver_type(AUDIO_IF_OPEN); }

void audioif::deliver_type(int type) {
    AudioControlMsg m;
    m.set_type(static_cast<MessageType>(type));
    deliver_event(m);
}

void audioif::announce_tx_complete(bool whole) {
    // Both read and cleared whatever `whole` already is: the next
    // transmission starts with neither.
    const bool played = end_played_whole.exchange(false);
    const bool cut = tx_cut.exchange(false);
    AudioControlMsg m;
    m.set_type(TX_COMPLETE);
    m.set_whole(whole && played && !cut);
    deliver_event(m);
}

void audioif::events() {
    while (running.load()) {
        {
            std::lock_guard<std::mutex> lk(sink_mutex);
            uint32_t p = tx_complete_pending.exchange(0);
            if (p != 0 && p - 1 == tx_generation.load()) {
                source_gain.store(input_level.load());
                announce_tx_complete(true);
                tx_active.store(false);
                in_tail.store(false);
            } else if (!sink.empty() && !tx_active.load()) {
                // (A report for a generation already given up lands here:
                // its transmission has had its TX_COMPLETE.)
                tx_active.store(true);
                if (!in_tail.load()) source_gain.store(0.0f);
                deliver_type(TX_ACTIVE);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ----- receive side

void audioif::buf_push_back(float* samples, double f, unsigned long count) {
    {
        std::lock_guard<std::mutex> lk(source_mutex);
        for (unsigned long i = 0; i < count; ++i) {
            if (source.size() < source_limit) {
                source.emplace_back(samples[i], f);
            } else {
                TAVREL_LOGF(DEBUG, ">>> dumped! buf is %lu\n",
                            static_cast<unsigned long>(source.size()));
            }
        }
        data_ready = true;
        source_cv.notify_one();
    }
}

void audioif::buf_push_back(float* samples, unsigned long count) {
    const double f = freq.load();
    std::lock_guard<std::mutex> lk(source_mutex);
    for (unsigned long i = 0; i < count && source.size() < source_limit; ++i)
        source.emplace_back(samples[i], f);
    data_ready = true;
    source_cv.notify_one();
}

void audioif::buf_push_back(float sample, double f) {
    {
        std::lock_guard<std::mutex> lk(source_mutex);
        if (source.size() < source_limit) {
            source.emplace_back(sample, f);
        } else {
            TAVREL_LOGF(DEBUG, ">>> dumped! buf is %lu\n",
                        static_cast<unsigned long>(source.size()));
        }
        data_ready = true;
    }
    source_cv.notify_one();
}

void audioif::cancel_pull() {
    std::lock_guard<std::mutex> lk(source_mutex);
    pull_cancelled = true;
    source_cv.notify_all();
}

void audioif::pull(float* samples, double* freqs, int& count, bool& muted) {
    std::unique_lock<std::mutex> lk(source_mutex);
    const std::size_t wanted = count < 0 ? 0 : static_cast<std::size_t>(count);
    if (pull_cancelled) {
        pull_cancelled = false;
        count = -1;
        return;
    }
    while (source.size() < wanted) {
        source_cv.wait(lk, [this] { return data_ready || !running.load() || pull_cancelled; });
        data_ready = false;
        if (pull_cancelled) {
            pull_cancelled = false;
            count = -1;
            return;
        }
        if (!running.load()) {
            TAVREL_LOGS(DEBUG) << "<<<<<<<<<<<<<<<<<< audio shutdown return -1 in len" << std::endl;
            count = -1;
            return;
        }
    }
    const float gain = source_gain.load();
    for (std::size_t i = 0; i < wanted; ++i) {
        samples[i] = source.front().first * gain;
        freqs[i] = source.front().second;
        source.pop_front();
        if (!running.load()) {
            count = -1;
            return;
        }
    }
    muted = gain == 0.0f;
}

bool audioif::is_data_ready() {
    std::lock_guard<std::mutex> lk(source_mutex);
    return data_ready;
}

std::size_t audioif::source_size() {
    std::lock_guard<std::mutex> lk(source_mutex);
    return source.size();
}

std::string audioif::get_input_device() {
    std::lock_guard<std::mutex> lk(device_mutex);
    return input_device;
}

std::string audioif::get_output_device() {
    std::lock_guard<std::mutex> lk(device_mutex);
    return output_device;
}

// ----- settings

void audioif::settingsdb_ctrl(SettingsDbCtrlMsg& msg) {
    mailbox::request(mailbox::settingsdb_pair(), msg, mailbox::identity::audio);
}

int audioif::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    settingsdb_ctrl(msg);
    if (msg.type() != OK) {
        TAVREL_LOG(ERROR, "ERROR: unexpected response: " + std::to_string(msg.type()) +
                              ", failed to load " + name);
        return -1;
    }
    value = msg.config_value();
    return 0;
}

namespace {
// A level setting in percent; false (with the reason) when it does not convert.
bool parse_level(const std::string& text, float& gain, std::string& why) {
    try {
        std::size_t used = 0;
        float v = std::stof(text, &used);
        gain = v / 100.0f;
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}
}  // namespace

int audioif::load_config() {
    bool ok = true;
    std::string value;

    if (get_setting("audioOutputDevice", value) == 0) {
        std::lock_guard<std::mutex> lk(device_mutex);
        output_device = value;
    } else {
        ok = false;
    }

    if (get_setting("audioOutputLevel", value) == 0) {
        float g;
        std::string why;
        if (parse_level(value, g, why)) {
            output_level.store(g);
            TAVREL_LOG(DEBUG, "Sink level set to " + std::to_string(g));
        } else {
            TAVREL_LOG(DEBUG, "Invalid audioOutputLevel config value: " + why);
        }
    } else {
        ok = false;
    }

    if (get_setting("audioInputDevice", value) == 0) {
        std::lock_guard<std::mutex> lk(device_mutex);
        input_device = value;
    } else {
        ok = false;
    }

    if (get_setting("audioInputLevel", value) == 0) {
        float g;
        std::string why;
        if (parse_level(value, g, why)) {
            input_level.store(g);
            source_gain.store(g);
            TAVREL_LOG(DEBUG, "Source level set to " + std::to_string(g));
        } else {
            TAVREL_LOG(DEBUG, "Invalid audioInputLevel config value: " + why);
        }
    } else {
        ok = false;
    }

    if (ok) {
        user_closed.store(false);
        return 0;
    }
    TAVREL_LOG(ERROR, "AUDIO: FATAL ERROR, INVALID CONFIGATION");
    return -1;
}

// ----- control requests

void audioif::handle_request(AudioControlMsg& msg) {
    switch (msg.type()) {
        case SINK_GET_DEVICES:
            for (const auto& n : get_output_devices()) msg.add_devices(n);
            msg.set_type(DEVICE_LIST);
            break;
        case SOURCE_GET_DEVICES:
            for (const auto& n : get_input_devices()) msg.add_devices(n);
            msg.set_type(DEVICE_LIST);
            break;
        case SHUTDOWN:
            close_device();
            running.store(false);
            msg.set_type(OK);
            break;
        case SET_OUTPUT_LEVEL:
            output_level.store(msg.value());
            msg.set_type(OK);
            break;
        case STREAM_CLOSE_DEVICE:
            // Set under the device lock: an open in progress (a re-open
            // after a stall, a PortAudio restart's) ends first and is
            // closed here; one that comes after sees the release and opens
            // nothing.
            {
                std::lock_guard<std::mutex> dev(device_mutex);
                user_closed.store(true);
            }
            close_device();
            msg.set_type(OK);
            break;
        case STREAM_OPEN_DEVICE: {
            close_device();
            int cfg = load_config();
            // The names already held are tried even when the settings could
            // not be read; the reply tells whether the device is open.
            int dev = open_device();
            msg.set_type(cfg == 0 && dev == 0 ? OK : ERR);
            break;
        }
        case SET_INPUT_LEVEL:
            input_level.store(msg.value());
            source_gain.store(msg.value());
            msg.set_type(OK);
            break;
        case SINK_TX_ABORT: {
            std::lock_guard<std::mutex> lk(sink_mutex);
            abandon_tx_locked();
            msg.set_type(OK);
            break;
        }
        default:
            TAVREL_LOG(DEBUG, "unhandled radio control message type " + std::to_string(msg.type()));
            msg.set_type(ERR);
            break;
    }
}

void audioif::control() {
    if (load_config() != 0) std::exit(-1);
    mailbox::audio_ctrl_req().attach_consumer();
    // handle_request answers every type itself, ERR for one it does not know.
    mailbox::serve_requests<AudioControlMsg>(mailbox::audio_pair(), running,
                                             [this](AudioControlMsg& msg) {
                                                 handle_request(msg);
                                                 return true;
                                             });
    TAVREL_LOGS(DEBUG) << "control exiting..." << std::endl;
}

// ----- radio events

void audioif::handle_radio_event(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("type") ||
        !doc["type"].IsNumber()) {
        TAVREL_LOG(ERROR, "radio event does not parse: " + tavrel::strip_control(json));
        return;
    }
    const int type = doc["type"].GetInt();
    if (type == CHANNEL) {
        if (doc.HasMember("frequency") && doc["frequency"].IsNumber())
            freq.store(doc["frequency"].GetDouble());
    } else if ((type >= PTT && type <= CYCLE_ABORT) || type == HW_CALL_DETECT) {
        // Nothing to do on this side.
    } else if (type == PTT_ERROR) {
        // The transmitter is not keyed: give the transmission up at once and
        // unmute the receiver, so it is not left deaf until a later one ends.
        // Only a transmission that exists gets its TX_COMPLETE: the modem
        // answers one with PTT OFF, and a PTT OFF that fails (a radio gone)
        // brings another PTT_ERROR, which must not start the round again.
        std::lock_guard<std::mutex> lk(sink_mutex);
        if (abandon_tx_locked()) {
            TAVREL_LOG(WARNING, "PTT error: the transmission is given up");
            tx_complete_pending.store(0);
            // Not keyed: nothing of it left whole, whatever was played.
            announce_tx_complete(false);
        }
        source_gain.store(input_level.load());
        tx_active.store(false);
    } else {
        TAVREL_LOG(ERROR, "unhandled cat event " + std::to_string(type));
    }
}

void audioif::cat_events() {
    while (running.load()) {
        mailbox::cat_events_ai().wait();
        std::string json;
        while (running.load() && mailbox::cat_events_ai().fetch(json)) handle_radio_event(json);
    }
}

// ----- stop

void audioif::stop() { stop_common(true); }

void audioif::stop_common(bool close) {
    std::lock_guard<std::mutex> guard(stop_mutex);
    if (stopped.exchange(true)) return;
    running.store(false);
    // A pull is woken before the close: closing waits for the sound server,
    // and the modem's stop must not wait behind it.
    {
        std::lock_guard<std::mutex> lk(source_mutex);
        data_ready = true;
        source_cv.notify_all();
    }
    if (close) close_device();
    if (no_threads) return;
    mailbox::cat_events_ai().notify();
    if (events_thread.joinable()) {
        events_thread.join();
        TAVREL_LOGS(DEBUG) << "joined events" << std::endl;
    }
    mailbox::audio_ctrl_req().notify();
    if (control_thread.joinable()) {
        control_thread.join();
        TAVREL_LOGS(DEBUG) << "joined control" << std::endl;
    }
    if (cat_events_thread.joinable()) {
        cat_events_thread.join();
        TAVREL_LOGS(DEBUG) << "joined cat events" << std::endl;
    }
}

}  // namespace tavrel
