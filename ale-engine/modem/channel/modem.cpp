// Construction, threads and shutdown of the modem channel; its settings, the
// encoder and decoder control requests, and the transmit playback stream.
#include "modem.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "decoderctrlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "rawdatamsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// Runs the engine's usual mailbox loop: wait, leave when stopping, else
// hand every queued message to `handle`.
template <class F>
void mailbox_loop(mailbox::mailbox& box, const std::atomic<bool>& running, F handle) {
    while (running.load()) {
        box.wait();
        // stop() clears the flag before it notifies the box, so the wake-up that ends the thread
        // leaves here and messages still queued are not handled.
        if (!running.load()) return;
        std::string raw;
        while (running.load() && box.fetch(raw)) handle(raw);
    }
}

// A request queue served until stop, on the bus's serving loop: each request
// is answered once, after its effect is in place, and a requester still
// waiting when the modem stops is woken and fails.
template <class Msg>
void serve_loop(const mailbox::request_pair& pair, const std::atomic<bool>& running,
                const std::function<bool(Msg&)>& handle) {
    pair.req.attach_consumer();
    mailbox::serve_requests<Msg>(pair, running, handle);
}

}  // namespace

modem::modem(dataif* audio_, uint32_t channel) : audio(audio_), logical_channel(channel) {
    // Runs before any thread starts, so the encoder and decoder threads begin with the stored
    // thresholds and switches, or with the member defaults where a setting could not be read.
    load_settings();
    try {
        // The mailboxes are shared by the whole process, so only channel 0 consumes them; another
        // channel starts nothing but the receive thread below.
        if (logical_channel == 0) {
            settingsdb_events_thread = std::thread(&modem::settingsdb_events, this);
            encoder_control_thread = std::thread(&modem::encoder_control, this);
            encoder_work_thread = std::thread(&modem::encoder_work, this);
            sink_events_thread = std::thread(&modem::sink_events_work, this);
            cat_events_thread = std::thread(&modem::cat_events, this);
            decoder_control_thread = std::thread(&modem::decoder_control, this);
            tx_playback_thread = std::thread(&modem::tx_playback, this);
        }
        decoder_work_thread = std::thread(&modem::decoder_work, this);
    } catch (...) {
        // The threads already running must be gone before the members are.
        stop();
        // A constructor that throws never gets its destructor run, so the stop() above is the only
        // chance to join; destroying a joinable std::thread would end the process.
        throw;
    }
    TAVREL_LOG(DEBUG, "Created modem for logical channel " + std::to_string(logical_channel));
}

modem::~modem() { stop(); }

// Counts threads not yet joined, whether or not their function has already returned; after stop()
// the result is 0.
int modem::thread_count() const {
    int n = 0;
    for (const std::thread* t : {&encoder_control_thread, &encoder_work_thread, &cat_events_thread,
                                 &sink_events_thread, &decoder_control_thread, &decoder_work_thread,
                                 &settingsdb_events_thread, &tx_playback_thread})
        n += t->joinable() ? 1 : 0;
    return n;
}

// The mutex is held through all the joins, so a second caller returns only once the threads are
// gone. It must not be called from one of the modem's own threads, which would then be joining
// itself.
void modem::stop() {
    std::lock_guard<std::mutex> lk(stop_mutex);
    if (stopped) return;
    stopped = true;
    // Has to come before every wake-up below: a thread woken while the flag is still true would go
    // back to waiting, and its join would hang.
    running.store(false);
    // A radio request in progress gives up instead of waiting for a reply.
    mailbox::cat_ctrl_rep().notify();
    // The receive thread leaves even while its audio channel delivers nothing.
    audio->cancel_pull();
    struct step {
        std::thread& t;
        mailbox::mailbox* box;
        const char* line;
    };
    // Each thread is paired with the mailbox it sleeps on. The two null entries need no notify:
    // tx_playback naps at most 5 ms between checks of the flag, and the receive thread was
    // released by cancel_pull() above.
    const step steps[] = {
        {cat_events_thread, &mailbox::cat_events_modem(), "joined cat_event_thread"},
        {encoder_control_thread, &mailbox::encoder_ctrl_req(), "joined encoder control"},
        {encoder_work_thread, &mailbox::encodermsg(), "joined encoder work"},
        {sink_events_thread, &mailbox::sink_event_modem(), "joined sink events work"},
        {settingsdb_events_thread, &mailbox::settingsdb_events_modem(),
         "joined settingsdb events thread"},
        {decoder_control_thread, &mailbox::decoder_ctrl_req(), "joined decoder control"},
        {tx_playback_thread, nullptr, "joined tx_playback"},
        {decoder_work_thread, nullptr, "joined decoder_work"},
    };
    for (const step& s : steps) {
        // Tested before the notify, so an auxiliary channel, which never started the mailbox
        // threads, does not disturb the shared mailboxes that channel 0 is using.
        if (!s.t.joinable()) continue;
        if (s.box) s.box->notify();
        s.t.join();
        TAVREL_LOGS(DEBUG) << s.line << std::endl;
    }
}

// Returns a copy made under the lock, because the control and settings threads may replace the id
// while the encoder and decoder threads read it.
std::string modem::get_id() const {
    std::lock_guard<std::mutex> lk(id_mutex);
    return id;
}

void modem::set_id(const std::string& v) {
    std::lock_guard<std::mutex> lk(id_mutex);
    id = v;
}

void modem::deliver_log_line(const std::string& line) { mailbox::log().deliver(line); }

// ---------------------------------------------------------------- settings

int modem::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    // The reply comes back in the same message object, so the type set above as the request is
    // read below as the result.
    mailbox::request(mailbox::settingsdb_pair(), msg, mailbox::identity::modem_settings);
    if (msg.type() != OK) {
        TAVREL_LOGS(ERROR) << ": unexpected response: " << msg.type() << ", failed to load " << name
                           << std::endl;
        // `value` is left untouched on this path.
        return -1;
    }
    value = msg.config_value();
    return 0;
}

namespace {

enum class kind { text, real, integer };

// Ties a setting's name to the way its text is parsed. A new setting needs a row here and a branch
// in apply_setting(): without the row it is ignored as foreign.
struct setting_desc {
    const char* name;
    kind k;
};

// In the order they are read at start-up.
const setting_desc settings_table[] = {
    {"myCall", kind::text},
    {"AleCallDetectThreshold", kind::real},
    {"ScCallDetectThreshold", kind::real},
    {"selCalDetectThreshold", kind::real},
    {"selCalEnable", kind::integer},
    {"selCal32Enable", kind::integer},
    {"selCallEnable", kind::integer},
    {"TuneToneAmplitude", kind::real},
    {"dataModeBehavior", kind::integer},
};

void info_line(const std::string& text) {
    // The newline is added after strip_control(), so the line keeps its own ending whatever the
    // text held.
    mailbox::log().deliver(time_of_day_prefix() + " [INFO] " + strip_control(text) + "\n");
}

}  // namespace

bool modem::apply_setting(const std::string& name, const std::string& value, bool live) {
    const setting_desc* d = nullptr;
    for (const auto& s : settings_table)
        if (name == s.name) d = &s;
    // Counts as success, so a change event for a setting the modem does not use passes without an
    // error.
    if (!d) return true;  // not one of ours
    if (d->k == kind::text) {
        set_id(value);
        return true;
    }
    float f = 0;
    int i = 0;
    // stof and stoi throw on text that does not start with a number and on values out of range.
    // Parsing ends before any store, so a bad value leaves the current one in force.
    try {
        if (d->k == kind::real)
            f = std::stof(value);
        else
            i = std::stoi(value, nullptr, 10);
    } catch (const std::exception& e) {
        const std::string what = d->k == kind::real ? "stof() failed: " : "stoi() failed: ";
        TAVREL_LOG(ERROR, what + e.what() + " / " + value);
        return false;
    }
    if (name == "AleCallDetectThreshold") {
        // Stored in percent, used as a fraction: "50" becomes 0.5.
        ale_threshold.store(f / 100.0f);
    } else if (name == "ScCallDetectThreshold") {
        // Values below 2.0 are raised to it: "1.5" gives 2.0, "3" stays 3.0. The decoder control
        // request applies the same floor.
        sc_threshold.store(f < 2.0f ? 2.0f : f);
    } else if (name == "selCalDetectThreshold") {
        selcal_threshold.store(f);
        if (live)
            info_line("Updating SELCAL Call Detect Threshold: " + std::to_string(f));
        else
            TAVREL_LOGS(DEBUG) << "SELCAL DETECT THRESHOLD: " << value << std::endl;
    } else if (name == "TuneToneAmplitude") {
        // Percent to a linear factor: "31.6" gives 0.316. encoder_work() hands it to the transmit
        // chain before each order, so a change takes effect with the next one.
        tune_gain.store(f / 100.0f);
    } else if (name == "selCalEnable") {
        selcal_enable.store(i != 0);
        if (live)
            info_line("SELCAL ENABLE: " + std::to_string(i != 0));
        else
            TAVREL_LOGS(DEBUG) << "SELCAL ENABLE: " << (i != 0) << std::endl;
    } else if (name == "selCal32Enable") {
        selcal32_enable.store(i != 0);
        TAVREL_LOGS(DEBUG) << "SELCAL 32 ENABLE: " << (i != 0) << std::endl;
    } else if (name == "selCallEnable") {
        selcall_enable.store(i != 0);
        if (live)
            info_line("SELCALL CCIR ENABLE: " + std::to_string(i != 0));
        else
            TAVREL_LOGS(DEBUG) << "SELCALL CCIR ENABLE: " << (i != 0) << std::endl;
    } else if (name == "dataModeBehavior") {
        // Only 0, 1 and 2 are accepted; anything else keeps the previous mode. The function still
        // returns true, since the text did parse.
        if (i >= 0 && i <= 2)
            data_mode_behavior.store(i);
        else
            TAVREL_LOG(ERROR, "invalid DataModeBehavior in settings DB, ignoring");
        if (live)
            info_line("LOADED DATA MODE BEHAVIOR: " + std::to_string(i));
        else
            TAVREL_LOGS(DEBUG) << "LOADED DATA MODE BEHAVIOR: " << i << std::endl;
    }
    return true;
}

void modem::load_settings() {
    bool valid = true;
    for (const auto& s : settings_table) {
        std::string value;
        // A setting that cannot be fetched keeps its default and the loop carries on with the
        // rest.
        if (get_setting(s.name, value) != 0) {
            valid = false;
            continue;
        }
        // apply_setting() stands first in the condition so that it runs for every setting. It logs
        // a parse failure itself; only the tune amplitude's also marks the configuration invalid.
        if (!apply_setting(s.name, value, false) && std::string(s.name) == "TuneToneAmplitude")
            valid = false;
    }
    // Only reported: construction goes on with whatever values are in place.
    if (!valid) TAVREL_LOGS(ERROR) << "FATAL ERROR, INVALID CONFIGATION" << std::endl;
}

void modem::settingsdb_events() {
    mailbox_loop(mailbox::settingsdb_events_modem(), running, [this](const std::string& raw) {
        SettingsDbCtrlMsg msg;
        if (!msg.ParseFromString(raw)) {
            TAVREL_LOG(ERROR, "FAILED TO PARSE");
            return;
        }
        // A deleted setting (empty value) changes nothing.
        if (msg.config_value().empty()) return;
        apply_setting(msg.config_name(), msg.config_value(), true);
    });
    TAVREL_LOGS(DEBUG) << "exiting settingsdb events" << std::endl;
}

// ---------------------------------------------------------------- control

void modem::encoder_control() {
    serve_loop<EncoderCtrlMsg>(mailbox::encoder_pair(), running, [this](EncoderCtrlMsg& m) {
        switch (m.type()) {
            case ENC_TX_ABORT:
                // Set before the notify, so an idle encoder_work() wakes, finds the flag, empties
                // its queue and clears it. During an order the flag is seen by wait_to_key() or
                // through the port's abort_requested().
                tx_abort.store(true);
                mailbox::encodermsg().notify();
                // Drops the tapped audio not yet streamed, so the playback copy ends with the
                // abort too.
                sink_data_dump();
                break;
            case ENC_SET_ID:
                set_id(m.id());
                break;
            case ENC_SET_MS110_DV_ENABLE:
                ms110a_dv_tx_enable.store(m.enable());
                break;
            case ENC_SET_MS110_DATA_ENABLE:
                ms110a_data_tx_enable.store(m.enable());
                break;
            default:
                TAVREL_LOGS(WARNING)
                    << __func__ << ":" << __LINE__ << " unknown control message type!" << std::endl;
                return false;
        }
        // The request doubles as the reply, so its type is overwritten only after the switch has
        // read it.
        m.set_type(OK);
        return true;
    });
}

void modem::decoder_control() {
    TAVREL_LOGS(DEBUG) << "decoder control starting..." << std::endl;
    serve_loop<DecoderCtrlMsg>(mailbox::decoder_pair(), running, [this](DecoderCtrlMsg& m) {
        switch (m.type()) {
            case DEC_SET_ID:
                set_id(m.id());
                break;
            case DEC_SET_CALL_DETECT_THRESHOLD:
                // Taken as a fraction without scaling: 0.5 here equals the setting value "50".
                ale_threshold.store(m.call_detect_threshold());
                break;
            case DEC_SET_SC_CALL_DETECT_THRESHOLD: {
                float t = m.sc_call_detect_threshold();
                sc_threshold.store(t < 2.0f ? 2.0f : t);
                break;
            }
            case DEC_SET_MS110_DV_ENABLE:
                ms110a_dv_rx_enable.store(m.enable());
                break;
            case DEC_SET_MS110_DATA_ENABLE:
                ms110a_data_rx_enable.store(m.enable());
                break;
            default:
                TAVREL_LOGS(WARNING) << ": unknown control message type!" << std::endl;
                return false;
        }
        m.set_type(OK);
        return true;
    });
    TAVREL_LOGS(DEBUG) << "exiting" << std::endl;
}

// ---------------------------------------------------------------- playback

void modem::sink_data_push(const float* samples, int count) {
    std::lock_guard<std::mutex> lk(sink_data_mutex);
    sink_data.insert(sink_data.end(), samples, samples + count);
}

// `count` is the buffer's capacity on entry and the number of samples delivered on return: with
// 100 queued and a count of 368 it comes back as 100, and with an empty queue as 0.
void modem::sink_data_pull(float* buffer, int& count) {
    std::lock_guard<std::mutex> lk(sink_data_mutex);
    int n = 0;
    while (n < count && !sink_data.empty()) {
        buffer[n++] = sink_data.front();
        sink_data.pop_front();
    }
    count = n;
}

void modem::sink_data_dump() {
    std::lock_guard<std::mutex> lk(sink_data_mutex);
    sink_data.clear();
}

void modem::deliver_rawdatamsg(RawDataMsg& msg) {
    // The playback and receive threads both post here on channel 0; the lock lets one message
    // through at a time.
    std::lock_guard<std::mutex> lk(rawdata_mutex);
    std::string bytes;
    msg.SerializeToString(&bytes);
    mailbox::rawdatamsg().deliver(bytes);
}

void modem::tx_playback() {
    float block[playback_block];
    // One block of 368 samples at 8 kHz lasts 46 ms, the length of the interval, so the copy
    // leaves at the pace of real time.
    playback_timer.start(playback_interval_us);
    while (running.load()) {
        int64_t wait = playback_timer.remaining();
        if (wait > 0) {
            // Short naps keep stop() prompt even on a clock that stands still.
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(wait, 5000)));
            continue;
        }
        playback_timer.next_interval();
        int n = playback_block;
        sink_data_pull(block, n);
        if (n == 0) {
            // With no transmit audio waiting, decoder_work() may fill its raw messages with
            // received audio. The flag is cleared again below once there is a block to send, so
            // the stream carries one source or the other.
            source_tap_enable.store(true);
            continue;
        }
        source_tap_enable.store(false);
        RawDataMsg msg;
        msg.set_type(RAW_SINK_DATA);
        // The size is in bytes and follows n, not the block length: a full block is 1472 bytes,
        // and a short last one is sent without padding.
        msg.set_data(reinterpret_cast<const char*>(block), n * sizeof(float));
        deliver_rawdatamsg(msg);
    }
}

}  // namespace tavrel
