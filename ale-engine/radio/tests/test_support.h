// Shared by the radio tests: the real database on a temporary folder seeded
// with the settings the radio controller reads, a stand-in driver that
// records every call and answers from a table, a recording audio channel,
// radio requests and the radio events and log lines collected; a fake
// serial line that records RTS and DTR; child processes (socat, the CAT
// simulator) and a radio on a pseudo-terminal pair.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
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
#include "radio/drivers/serial_line.h"
#include "radio/drivers/serial_radio_driver.h"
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
        std::string tmpl = testing::TempDir() + "tavrel_radio_XXXXXX";
        path = mkdtemp(tmpl.data());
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
    bool ptt_readable = true;            // readPtt: ptt, or -1 (cannot tell)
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
    // A logical channel other than 0 is shown after the value: "(3600000,1)".
    static std::string on(uint32_t c) { return c == 0 ? "" : "," + std::to_string(c); }
    int setMode(const std::string& m, uint32_t c) override { return op("setMode", m + on(c)); }
    int setVfoModeA(uint32_t) override { return op("setVfoModeA"); }
    int setVfoModeB(uint32_t) override { return op("setVfoModeB"); }
    int setRxFrequency(double hz, uint32_t c) override {
        return op("setRxFrequency", num(hz) + on(c));
    }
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
    int readPtt(uint32_t) override {
        std::lock_guard<std::mutex> lk(rec->lock);
        return rec->ptt_readable ? (rec->ptt ? 1 : 0) : -1;
    }
    bool hasSquelch() override {
        std::lock_guard<std::mutex> lk(rec->lock);
        return rec->squelch;
    }
    bool hasHwScan() override {
        std::lock_guard<std::mutex> lk(rec->lock);
        return rec->hw_scan;
    }
    int addChannel(dataif*, uint32_t c) override { return op("addChannel", std::to_string(c)); }
    int removeChannel(uint32_t c) override { return op("removeChannel", std::to_string(c)); }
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
        o.recovery_thread = false;
        return o;
    }

    // The options with the real serial driver (for a simulator on a
    // pseudo-terminal); with `port`, the only serial port listed.
    radio_options serial_options(const std::string& port = "") {
        radio_options o = options();
        o.serial_driver = [](RadioController& rc) {
            auto d = std::make_unique<SerialRadioDriver>();
            d->set_controller(&rc);
            return std::unique_ptr<RadioDriver>(std::move(d));
        };
        if (!port.empty())
            o.list_ports = [port] { return std::vector<serial_port_info>{{port, "cat", "USB"}}; };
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

// ---- a fake serial line: RTS, DTR and what reaches the port ----

// Records configure/open/close, the lines and the writes. It can refuse to
// open or to set a line (as a port that has gone), and can answer every
// write with fixed bytes (a CI-V acknowledgement, say).
struct fake_line : SerialLine {
    struct record {
        std::mutex m;
        std::vector<std::string> calls;
        bool open = false;
        bool fail_open = false;
        bool fail_lines = false;
        std::vector<uint8_t> answer;
        size_t unanswered_size = 0;  // writes of this many bytes get no answer
        std::deque<uint8_t> rx;
        std::vector<std::string> take() {
            std::lock_guard<std::mutex> lk(m);
            std::vector<std::string> out;
            out.swap(calls);
            return out;
        }
    };
    std::shared_ptr<record> rec = std::make_shared<record>();
    fake_line() = default;
    explicit fake_line(std::shared_ptr<record> r) : rec(std::move(r)) {}
    void note(const std::string& s) {
        std::lock_guard<std::mutex> lk(rec->m);
        rec->calls.push_back(s);
    }
    void configure(const std::string& port, uint32_t baud, bool two, bool rtscts) override {
        note("configure " + port + " " + std::to_string(baud) + (two ? " two" : " one") +
             (rtscts ? " rtscts" : " none"));
    }
    void open() override {
        note("open");
        std::lock_guard<std::mutex> lk(rec->m);
        if (rec->fail_open) throw std::runtime_error("No such file or directory");
        rec->open = true;
    }
    bool isOpen() const override {
        std::lock_guard<std::mutex> lk(rec->m);
        return rec->open;
    }
    void close() override {
        note("close");
        std::lock_guard<std::mutex> lk(rec->m);
        rec->open = false;
    }
    size_t read(uint8_t* buffer, size_t size) override {
        {
            std::lock_guard<std::mutex> lk(rec->m);
            if (size > 0 && !rec->rx.empty()) {
                buffer[0] = rec->rx.front();
                rec->rx.pop_front();
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 0;
    }
    size_t write(const cmd_t& data) override {
        note("write " + std::to_string(data.size()));
        std::lock_guard<std::mutex> lk(rec->m);
        if (data.size() != rec->unanswered_size)
            rec->rx.insert(rec->rx.end(), rec->answer.begin(), rec->answer.end());
        return data.size();
    }
    void line(const char* which, bool level) {
        {
            std::lock_guard<std::mutex> lk(rec->m);
            if (!rec->open || rec->fail_lines) throw std::runtime_error("Serial port not opened.");
        }
        note(std::string(which) + (level ? " high" : " low"));
    }
    void setRTS(bool level) override { line("RTS", level); }
    void setDTR(bool level) override { line("DTR", level); }
};

// ---- children: socat, the CAT simulator, rigctl; killed by pid ----

struct child {
    pid_t pid = -1;
    int out = -1;  // its stdout or stderr, as asked
    int in = -1;   // its stdin
    std::string buffered;

    child() = default;
    child(const child&) = delete;
    child& operator=(const child&) = delete;
    ~child() { stop(); }

    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        out = in = -1;
        buffered.clear();
    }

    // Next line within the deadline; false at its end or at end of file.
    bool line(std::string& text, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto nl = buffered.find('\n');
            if (nl != std::string::npos) {
                text = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || out < 0) return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) return false;
            buffered.append(buf, static_cast<size_t>(n));
        }
    }

    // Reads lines until one starts with `prefix` (or holds it, `anywhere`);
    // that line, or "" at the deadline.
    std::string until(const std::string& prefix, bool anywhere = false, int ms = wait_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string text;
        while (line(text, deadline)) {
            const auto at = text.find(prefix);
            if (at == 0 || (anywhere && at != std::string::npos)) return text;
        }
        return "";
    }

    void say(const std::string& text) {
        const std::string l = text + "\n";
        ASSERT_EQ(::write(in, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
};

// Starts argv[0] with its stdout (or stderr) on a pipe we read, and its
// stdin on a pipe we write.
inline void spawn(child& c, const std::vector<std::string>& args, bool read_stderr = false) {
    int o[2], i[2];
    ASSERT_EQ(::pipe2(o, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(i, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(i[0], 0);
        ::dup2(o[1], read_stderr ? 2 : 1);
        if (read_stderr) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(o[1]);
    ::close(i[0]);
    c.pid = pid;
    c.out = o[0];
    c.in = i[1];
}

// ---- a radio on a pseudo-terminal pair ----

struct pty_radio {
    std::string dir;
    std::string radio_end, cat_end;
    child socat, sim;

    pty_radio() {
        std::string tmpl = testing::TempDir() + "tavrel_civ_XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        radio_end = dir + "/radio";
        cat_end = dir + "/cat";
    }
    ~pty_radio() {
        sim.stop();
        socat.stop();
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // The pair is ready once socat says it runs its transfer loop.
    void start_line() {
        socat.stop();
        spawn(socat,
              {"socat", "-d", "-d", "pty,raw,echo=0,link=" + radio_end,
               "pty,raw,echo=0,link=" + cat_end},
              true);
        ASSERT_NE(socat.until("starting data transfer loop", true), "") << "socat did not start";
    }

    // The simulator is ready once it says so.
    void start_sim(const std::vector<std::string>& extra) { start_sim(TAVREL_ICOM_CIV_SIM, extra); }
    void start_sim(const char* program, const std::vector<std::string>& extra) {
        sim.stop();
        std::vector<std::string> args = {program, "--port", radio_end};
        args.insert(args.end(), extra.begin(), extra.end());
        spawn(sim, args);
        ASSERT_NE(sim.until("ready "), "") << "the simulator did not start";
    }

    void tell(const std::string& order) {
        sim.say(order);
        ASSERT_NE(sim.until("ok " + order), "") << order;
    }

    std::string state() {
        sim.say("state");
        return sim.until("state ");
    }
    std::string frames() {
        sim.say("frames");
        return sim.until("frames");
    }

    // The reply state of an exchange may be satisfied before the radio has
    // applied an order (a late second acknowledgement), so state checks
    // wait, bounded, for the radio to show it.
    bool shows(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (std::chrono::steady_clock::now() < end)
            if (state().find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace radio_test

}  // namespace tavrel
