// Shared by the modem-channel tests: a stand-in radio controller on the real
// radio-control pair, a channel-0 modem over an SDR audio channel whose
// transmit ring the test drains by hand, and collection of what the modem
// delivers on the bus.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "modem/audio/sdr_audioif.h"
#include "modem/audio/tests/test_support.h"
#include "modem/channel/modem.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace modem_test {

using audio_test::eventually;

// Answers the modem's radio requests (OK unless the type is refused),
// records them in order and, like the real one, publishes a PTT event for
// a successful PTT_ON or PTT_OFF.
class radio_standin {
public:
    radio_standin() {
        pair.req.attach_consumer();
        th = std::thread([this] { run(); });
    }
    ~radio_standin() {
        running = false;
        pair.req.notify();
        th.join();
        pair.req.detach_consumer();
    }
    void refuse(int type, bool on = true) {
        std::lock_guard<std::mutex> lk(m);
        if (on)
            refused.insert(type);
        else
            refused.erase(type);
    }
    std::vector<int> requests() {
        std::lock_guard<std::mutex> lk(m);
        return seen;
    }
    size_t count(int type) {
        std::lock_guard<std::mutex> lk(m);
        size_t n = 0;
        for (int t : seen) n += t == type;
        return n;
    }

private:
    void run() {
        while (running) {
            pair.req.wait();
            if (!running) break;
            mailbox::serve_pending<RadioControllerCtrlMsg>(
                pair, [this](RadioControllerCtrlMsg& msg) {
                    const int type = msg.type();
                    bool ok;
                    {
                        std::lock_guard<std::mutex> lk(m);
                        seen.push_back(type);
                        ok = !refused.count(type);
                    }
                    msg.set_type(ok ? OK : ERR);
                    if (ok && (type == PTT_ON || type == PTT_OFF))
                        mailbox::deliver_radio_event(std::string("{\"type\":745,\"ptt\":") +
                                                     (type == PTT_ON ? "true" : "false") + "}");
                    return true;
                });
        }
    }
    mailbox::request_pair pair = mailbox::cat_pair();
    std::mutex m;
    std::vector<int> seen;
    std::set<int> refused;
    std::atomic<bool> running{true};
    std::thread th;
};

inline std::map<std::string, std::string> modem_settings() {
    auto s = audio_test::settings_for("SDR");
    s.insert({{"myCall", "XYZ"},
              {"AleCallDetectThreshold", "30"},
              {"ScCallDetectThreshold", "50"},
              {"selCalDetectThreshold", "8"},
              {"selCalEnable", "1"},
              {"selCal32Enable", "0"},
              {"selCallEnable", "1"},
              {"TuneToneAmplitude", "50"},
              {"dataModeBehavior", "0"}});
    return s;
}

// One transmit sample as the driver took it from the ring.
struct played {
    float sample;
    bool eom;
};

// Channel 0 over an SDR audio channel (with its threads), a stand-in
// settings service and radio controller. The test is the SDR driver.
class PrimaryModemChannel : public testing::Test {
public:
    void SetUp() override {
        mailbox::drain_all();
        settings = std::make_unique<audio_test::settings_standin>(modem_settings());
        radio = std::make_unique<radio_standin>();
        ai = std::make_unique<sdr_audioif>(false);
        ASSERT_EQ(ai->load_config(), 0);
        m = std::make_unique<tavrel::modem>(ai.get(), 0);
        ASSERT_TRUE(eventually([] {
            return mailbox::encoder_ctrl_req().has_consumer() &&
                   mailbox::decoder_ctrl_req().has_consumer();
        }));
    }
    void TearDown() override {
        ai->stop();
        m->stop();
        m.reset();
        ai.reset();
        tavrel::clock::use_steady();
    }

    static void order(const EncoderMsg& o) {
        std::string bytes;
        o.SerializeToString(&bytes);
        mailbox::encodermsg().deliver(bytes);
    }
    static EncoderMsg tune(int ms) {
        EncoderMsg o;
        o.set_type(ENC_CW);
        o.set_subtype(EncoderMsg::TUNE);
        o.set_tune_preamble(ms);
        return o;
    }
    static EncoderMsg audio_order(const std::vector<float>& x, bool eom) {
        EncoderMsg o;
        o.set_type(ENC_AUDIO);
        o.set_data(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(float));
        o.set_eom(eom);
        return o;
    }
    // Takes what the ring holds now.
    void drain() {
        float s;
        bool eom;
        while (ai->buf_pop_front(s, eom)) out.push_back({s, eom});
    }
    // Drains until a sample marked end of message arrived (then reports the
    // completion, as a driver does) or `ms` passed.
    bool play_out(bool complete = true, int ms = 30000) {
        bool ok = eventually(
            [&] {
                drain();
                return !out.empty() && out.back().eom;
            },
            ms);
        if (ok && complete) ai->send_tx_complete();
        return ok;
    }
    // A tune (ten minutes unless told) that the driver does not take yet: the
    // ring fills and the chain waits in push (the manual clock: the pause is
    // no stalled reader).
    void fill_ring_with_a_tune(int ms = 600000) {
        tavrel::clock::install_manual();
        order(tune(ms));
        ASSERT_TRUE(eventually([&] { return ai->buf_size() == audioif::ring_slots - 1; }, 30000));
    }
    EncoderCtrlMsg encoder_ctrl(MessageType type, const std::string& id = "", bool enable = false) {
        EncoderCtrlMsg c;
        c.set_type(type);
        c.set_id(id);
        c.set_enable(enable);
        mailbox::request(mailbox::encoder_pair(), c, mailbox::identity::frontend);
        return c;
    }

    std::unique_ptr<audio_test::settings_standin> settings;
    std::unique_ptr<radio_standin> radio;
    std::unique_ptr<sdr_audioif> ai;
    std::unique_ptr<tavrel::modem> m;
    std::vector<played> out;
};

// Every message of `type` on a raw-data or decoder mailbox within `ms`.
template <class Msg>
std::vector<Msg> collect(mailbox::mailbox& box, int type, size_t want, int ms = 5000) {
    std::vector<Msg> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string raw;
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        if (!box.fetch(raw)) {
            box.wait(20);
            continue;
        }
        Msg msg;
        if (msg.ParseFromString(raw) && msg.type() == type) got.push_back(msg);
    }
    return got;
}

// The audio channel's events delivered so far, oldest first (consumes them).
inline std::vector<int> sink_events() {
    std::vector<int> events;
    std::string raw;
    while (mailbox::sink_event_stub().fetch(raw)) {
        AudioControlMsg e;
        if (e.ParseFromString(raw)) events.push_back(e.type());
    }
    return events;
}

// Whether a log line containing `text` was delivered (consumes the log).
// Every line in the log mailbox, taken out and joined.
inline std::string log_text() {
    std::string all, raw;
    while (mailbox::log().fetch(raw)) all += raw;
    return all;
}

inline bool logged(const std::string& text, int ms = 2000) {
    return eventually(
        [&] {
            std::string raw;
            while (mailbox::log().fetch(raw))
                if (raw.find(text) != std::string::npos) return true;
            return false;
        },
        ms);
}

}  // namespace modem_test

}  // namespace tavrel
