// Shared by the radio tests: the real database on a temporary folder seeded
// with the settings the radio controller reads, a stand-in driver that
// records every call and answers from a table, a recording audio channel,
// radio requests and the radio events and log lines collected.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/mailboxes.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "database/database.h"
#include "modem/audio/dataif.h"
#include "networkdbctrlmsg.pb.h"
#include "radio/drivers/radio_driver.h"
#include "radio/radiocontroller.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace radio_test {

constexpr int wait_ms = 10000;

inline bool eventually(const std::function<bool()>& done, int ms = wait_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/tavrel_radio_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

// Everything queued on a mailbox, taken.
inline std::vector<std::string> take(mailbox::mailbox& box) {
    std::vector<std::string> out;
    std::string s;
    while (box.fetch(s)) out.push_back(s);
    return out;
}

// Radio events as the front end's copy received them. The time stamp of a
// CHANNEL event varies: it is replaced by "T" once checked to be a
// present-day time in the %.15g form.
inline std::string stamp_free(const std::string& json) {
    const std::string key = "\"timestamp\":";
    auto at = json.find(key);
    if (at == std::string::npos) return json;
    at += key.size();
    auto end = json.find(',', at);
    const std::string v = json.substr(at, end - at);
    if (v == "0") return json;
    // Ten digits, a point and up to five decimals.
    if (v.size() < 10 || v.find('.') != 10) return json;
    return json.substr(0, at) + "T" + json.substr(end);
}

inline std::vector<std::string> take_events() {
    std::vector<std::string> out;
    for (const std::string& e : take(mailbox::cat_events_stub())) out.push_back(stamp_free(e));
    return out;
}

inline std::string channel_json(const std::string& name, const std::string& net,
                                const std::string& mode, const std::string& freq, bool voice) {
    return std::string("{\"type\":744,\"voice\":") + (voice ? "true" : "false") +
           ",\"ptt\":false,\"scanning\":false,\"frequency\":" + freq +
           ",\"timestamp\":T,\"name\":\"" + name + "\",\"net\":\"" + net + "\",\"mode\":\"" + mode +
           "\",\"status\":\"\",\"squelch\":\"\"}";
}

// An event with only its type and the given members changed, as JSON.
inline std::string event_json(int type, bool voice = false, bool ptt = false, bool scanning = false,
                              const std::string& status = "", const std::string& squelch = "") {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return "{\"type\":" + std::to_string(type) + ",\"voice\":" + b(voice) + ",\"ptt\":" + b(ptt) +
           ",\"scanning\":" + b(scanning) +
           ",\"frequency\":0,\"timestamp\":0,\"name\":\"\",\"net\":\"\",\"mode\":\"\",\"status\":"
           "\"" +
           status + "\",\"squelch\":\"" + squelch + "\"}";
}

inline std::vector<std::string> take_log() { return take(mailbox::log()); }

inline bool logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// What a stand-in driver was asked, in order, and how it answers. Shared by
// every stand-in the test's factory builds, so calls stay visible after the
// controller replaced the driver.
struct driver_record {
    std::mutex lock;
    std::vector<std::string> calls;
    std::map<std::string, int> results;  // by operation name; 0 unless set
    bool ptt = false;                    // what getPtt answers
    bool squelch = true;                 // hasSquelch
    bool hw_scan = false;                // hasHwScan
    std::map<std::string, std::string> open_config;
    int built = 0;

    void call(const std::string& c) {
        std::lock_guard<std::mutex> lk(lock);
        calls.push_back(c);
    }
    int result(const std::string& op) {
        std::lock_guard<std::mutex> lk(lock);
        auto it = results.find(op);
        return it == results.end() ? 0 : it->second;
    }
    void answer(const std::string& op, int r) {
        std::lock_guard<std::mutex> lk(lock);
        results[op] = r;
    }
    std::vector<std::string> take_calls() {
        std::lock_guard<std::mutex> lk(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

inline std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// A RadioDriver that records each call as "op(args)" and answers from the
// record's table.
class standin_driver : public RadioDriver {
public:
    explicit standin_driver(std::shared_ptr<driver_record> r) : rec(std::move(r)) {
        std::lock_guard<std::mutex> lk(rec->lock);
        ++rec->built;
    }
    ~standin_driver() override { rec->call("destroyed"); }

    int op(const std::string& name, const std::string& args = "") {
        rec->call(name + "(" + args + ")");
        return rec->result(name);
    }
    int setPttOn(PttControlType t, uint32_t c) override {
        return op("setPttOn", std::to_string(t) + "," + std::to_string(c));
    }
    int setPttOff(PttControlType t, uint32_t c) override {
        return op("setPttOff", std::to_string(t) + "," + std::to_string(c));
    }
    int openDriver(std::map<std::string, std::string>& config) override {
        {
            std::lock_guard<std::mutex> lk(rec->lock);
            rec->open_config = config;
        }
        return op("openDriver");
    }
    int closeDriver() override { return op("closeDriver"); }
    int setModeData(uint32_t) override { return op("setModeData"); }
    int setModeVoice(uint32_t) override { return op("setModeVoice"); }
    int setMode(const std::string& m, uint32_t) override { return op("setMode", m); }
    int setVfoModeA(uint32_t) override { return op("setVfoModeA"); }
    int setVfoModeB(uint32_t) override { return op("setVfoModeB"); }
    int setRxFrequency(double hz, uint32_t) override { return op("setRxFrequency", num(hz)); }
    int setTxFrequency(double hz, uint32_t) override { return op("setTxFrequency", num(hz)); }
    int setAgc(const std::string& a, uint32_t) override { return op("setAgc", a); }
    int setPullRtsHigh(bool h) override { return op("setPullRtsHigh", h ? "1" : "0"); }
    int setPullDtrHigh(bool h) override { return op("setPullDtrHigh", h ? "1" : "0"); }
    int setVolume(float v, uint32_t) override { return op("setVolume", num(v)); }
    int setVfoSplit(bool s, uint32_t) override { return op("setVfoSplit", s ? "1" : "0"); }
    int setSquelch(const std::string& s, uint32_t) override { return op("setSquelch", s); }
    int setHwScan(bool s, uint32_t) override { return op("setHwScan", s ? "1" : "0"); }
    void getCapModes(std::string& m) override { m = "USB,LSB"; }
    void getCapAgcLevels(std::string& l) override { l = "AGC-F,AGC-S"; }
    bool getCapVolumeCtrl() override { return false; }
    bool getCapNetworkSelect() override { return false; }
    bool getPtt(uint32_t) override {
        std::lock_guard<std::mutex> lk(rec->lock);
        return rec->ptt;
    }
    bool hasSquelch() override {
        std::lock_guard<std::mutex> lk(rec->lock);
        return rec->squelch;
    }
    bool hasHwScan() override {
        std::lock_guard<std::mutex> lk(rec->lock);
        return rec->hw_scan;
    }
    int changeRadio(const std::string& radio, int civ) override {
        return op("changeRadio", radio + "," + std::to_string(civ));
    }

private:
    std::shared_ptr<driver_record> rec;
};

// The settings a radio controller needs to open the radio, as the backend
// seeds them, for the stand-in driver.
inline std::vector<std::pair<std::string, std::string>> default_settings() {
    return {{"radioType", "None@FF"},
            {"pttMethod", "VOX"},
            {"pttSerialDevice", "None"},
            {"catSerialDeviceBaud", "19200"},
            {"catSerialDeviceBits", "8"},
            {"catSerialDeviceParity", "0"},
            {"catSerialDeviceStopBits", "1"},
            {"catSerialDeviceRtsCts", "false"},
            {"catSerialDevice", "None"},
            {"pullRTSHigh", "false"},
            {"pullDTRHigh", "false"},
            {"volume", "0.25"},
            {"radioAGC", "AGC-F"},
            {"dataModeBehavior", "0"},
            {"lastUserChannel", ""},
            {"auxRxNetworkList", "NOT-SET"},
            {"auxRxChannelList", "NOT-SET"}};
}

struct channel_row {
    std::string name;
    double frequency;
    std::string mode;
    int scan = 1;
    bool tx = true;
    bool band_rx = true;
    bool band_tx = true;
};

struct network_row {
    std::string name;
    int dwell = 0;
    int type = 6;
    int sound = 0;
    int preamble = 0;
    bool voice = false;
    bool tx = true;
    std::string channels;
};

template <class Msg>
Msg ask(const mailbox::request_pair& pair, Msg msg) {
    EXPECT_EQ(mailbox::request(pair, msg, mailbox::identity::frontend), mailbox::REQUEST_OK);
    return msg;
}

inline void add_channel(const channel_row& c) {
    ChannelDbCtrlMsg m;
    m.set_type(NEW_CHANNEL);
    m.set_name(c.name);
    m.set_frequency(c.frequency);
    m.set_mode(c.mode);
    m.set_scan(c.scan);
    m.set_tx(c.tx);
    m.set_bandrxenable(c.band_rx);
    m.set_bandtxenable(c.band_tx);
    ASSERT_EQ(ask(mailbox::channeldb_pair(), m).type(), OK);
}

inline void add_network(const network_row& n) {
    NetworkDbCtrlMsg m;
    m.set_type(NEW_NETWORK);
    m.set_name(n.name);
    m.set_dwell(n.dwell);
    m.set_call_type(n.type);
    m.set_sound(n.sound);
    m.set_preamble(n.preamble);
    m.set_voice(n.voice);
    m.set_tx(n.tx);
    m.set_channels(n.channels);
    ASSERT_EQ(ask(mailbox::networkdb_pair(), m).type(), OK);
}

inline RadioControllerCtrlMsg radio_request(RadioControllerCtrlMsg m) {
    return ask(mailbox::cat_pair(), m);
}

inline RadioControllerCtrlMsg radio_request(int type) {
    RadioControllerCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    return radio_request(m);
}

using settings_map = std::map<std::string, std::string>;

// The real database on a temporary folder, and a radio controller whose
// serial radios are stand-in drivers and whose channel 0 has no audio (so
// no modem) unless the test gives its own options.
struct bench {
    // An override that leaves the setting without a row.
    static constexpr const char* absent = "<absent>";
    temp_dir dir;
    std::unique_ptr<database> db;
    std::shared_ptr<driver_record> rec = std::make_shared<driver_record>();
    std::unique_ptr<RadioController> rc;

    explicit bench(const settings_map& overrides = settings_map()) {
        mailbox::drain_all();
        db = std::make_unique<database>(dir.path);
        for (const auto& [name, value] : default_settings()) {
            auto o = overrides.find(name);
            if (o != overrides.end() && o->second == absent) continue;
            db->newSetting(name, o == overrides.end() ? value : o->second);
        }
    }

    radio_options options() {
        radio_options o;
        auto r = rec;
        o.serial_driver = [r](RadioController&) { return std::make_unique<standin_driver>(r); };
        o.flrig_driver = [r] { return std::make_unique<standin_driver>(r); };
        o.micom3_driver = [r] { return std::make_unique<standin_driver>(r); };
        o.sound_card_audio = [] { return std::unique_ptr<dataif>(); };
        o.list_ports = [] {
            return std::vector<serial_port_info>{{"/dev/ttyUSB0", "one", "USB 1"},
                                                 {"", "nameless", "?"},
                                                 {"/dev/ttyS0", "two", "n/a"}};
        };
        o.timer_thread = false;
        return o;
    }

    // Starts the controller and waits for its start-up (lists, settings,
    // open) to end; the events and calls of the start are left queued.
    void start(radio_options o) {
        // Change events of the seeding are not the controller's business.
        take(mailbox::channeldb_events_rc());
        take(mailbox::networkdb_events_rc());
        take(mailbox::settingsdb_events_rd());
        rc = std::make_unique<RadioController>(std::move(o));
        ASSERT_TRUE(eventually([&] { return rc->started(); }));
    }
    void start() { start(options()); }

    ~bench() {
        rc.reset();
        db.reset();
        mailbox::drain_all();
    }
};

}  // namespace radio_test

}  // namespace tavrel
