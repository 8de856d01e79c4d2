// Shared by the audio-channel tests: a stand-in settings service on the real
// settings mailboxes, event collection from the audio-event mailboxes, and
// audio-control requests through the real request pair.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bus/mailboxes.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace audio_test {

// Answers GET_SETTING from a table; names in `refuse` are answered ERR.
class settings_standin {
public:
    explicit settings_standin(std::map<std::string, std::string> values)
        : table(std::move(values)) {
        pair.req.attach_consumer();
        th = std::thread([this] { run(); });
    }
    ~settings_standin() {
        running = false;
        pair.req.notify();
        th.join();
        pair.req.detach_consumer();
    }
    void set(const std::string& name, const std::string& value) {
        std::lock_guard<std::mutex> lk(m);
        table[name] = value;
    }
    void refuse(const std::string& name) {
        std::lock_guard<std::mutex> lk(m);
        refused.insert(name);
    }

private:
    void run() {
        while (running) {
            pair.req.wait();
            if (!running) break;
            mailbox::serve_pending<SettingsDbCtrlMsg>(pair, [this](SettingsDbCtrlMsg& msg) {
                std::lock_guard<std::mutex> lk(m);
                if (msg.type() != GET_SETTING || refused.count(msg.config_name())) {
                    msg.set_type(ERR);
                    return true;
                }
                auto it = table.find(msg.config_name());
                msg.set_config_value(it == table.end() ? "" : it->second);
                msg.set_type(OK);
                return true;
            });
        }
    }
    mailbox::request_pair pair = mailbox::settingsdb_pair();
    std::mutex m;
    std::map<std::string, std::string> table;
    std::set<std::string> refused;
    std::atomic<bool> running{true};
    std::thread th;
};

inline std::map<std::string, std::string> settings_for(const std::string& device) {
    return {{"audioOutputDevice", device},
            {"audioInputDevice", device},
            {"audioOutputLevel", "100"},
            {"audioInputLevel", "100"}};
}

// The next audio event on `box` within `ms`, or -1. The notices of a
// stream that started (AUDIO_IF_OPEN) are passed over: these tests follow
// transmissions and faults.
// The next event's type (-1 when none came within `ms`); `cut`, when given,
// gets a TX_COMPLETE's flag of a transmission given up.
inline int next_event(mailbox::mailbox& box, int ms = 2000, bool* cut = nullptr) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::string raw;
        while (!box.fetch(raw)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return -1;
            box.wait(static_cast<uint32_t>(left.count()));
        }
        AudioControlMsg m;
        EXPECT_TRUE(m.ParseFromString(raw));
        if (cut) *cut = !m.whole();
        if (m.type() != AUDIO_IF_OPEN) return m.type();
    }
}

// Every event queued on `box` now, without waiting (AUDIO_IF_OPEN passed
// over, as above).
inline std::vector<int> queued_events(mailbox::mailbox& box) {
    std::vector<int> out;
    std::string raw;
    while (box.fetch(raw)) {
        AudioControlMsg m;
        m.ParseFromString(raw);
        if (m.type() != AUDIO_IF_OPEN) out.push_back(m.type());
    }
    return out;
}

// The three consumers of audio events, in delivery order.
inline std::vector<mailbox::mailbox*> event_boxes() {
    return {&mailbox::sink_event_modem(), &mailbox::sink_event_stub(), &mailbox::sink_event_sc()};
}

// Waits for `type` on the modem's copy (events before it are kept in `seen`).
inline bool await_event(int type, std::vector<int>& seen, int ms = 3000) {
    for (;;) {
        int t = next_event(mailbox::sink_event_modem(), ms);
        if (t < 0) return false;
        seen.push_back(t);
        if (t == type) return true;
    }
}

inline AudioControlMsg control(MessageType type, float value = 0.0f) {
    AudioControlMsg m;
    m.set_type(type);
    m.set_value(value);
    mailbox::request(mailbox::audio_pair(), m, mailbox::identity::frontend);
    return m;
}

// Waits until `pred` holds, polling; false after `ms`.
template <class Pred>
bool eventually(Pred pred, int ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace audio_test

}  // namespace tavrel
