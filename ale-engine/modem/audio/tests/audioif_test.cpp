// The common audio channel, driven through its SDR back end: the test plays
// the radio driver (it takes transmit samples and delivers received ones) and
// the radio controller (radio events), with a stand-in settings service.
#include "modem/audio/audioif.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "modem/audio/sdr_audioif.h"
#include "test_support.h"

namespace tavrel {

using namespace audio_test;

namespace {

class SdrChannel : public testing::Test {
public:
    void SetUp() override {
        mailbox::drain_all();
        settings = std::make_unique<settings_standin>(settings_for("SDR"));
        ai = std::make_unique<sdr_audioif>(false);
        ASSERT_EQ(ai->load_config(), 0);
        ASSERT_TRUE(eventually([] { return mailbox::audio_ctrl_req().has_consumer(); }));
    }
    void TearDown() override {
        ai.reset();
        tavrel::clock::use_steady();
    }

    // The driver's side: takes every queued sample; true when one carried eom.
    bool drain_ring(std::vector<SinkData>* out = nullptr) {
        float s;
        bool eom, seen = false;
        while (ai->buf_pop_front(s, eom)) {
            if (out) out->push_back({s, eom});
            seen = seen || eom;
        }
        return seen;
    }

    // Every consumer got exactly `want`, and nothing more arrives meanwhile;
    // the TX_COMPLETEs among them, in order, say whether their transmission
    // was given up as `cuts` does (when given).
    void expect_events_everywhere(const std::vector<int>& want,
                                  const std::vector<bool>& cuts = {}) {
        for (auto* box : event_boxes()) {
            std::vector<int> got;
            std::vector<bool> got_cuts;
            for (std::size_t i = 0; i < want.size(); ++i) {
                bool cut = false;
                got.push_back(next_event(*box, 2000, &cut));
                if (got.back() == TX_COMPLETE) got_cuts.push_back(cut);
            }
            EXPECT_EQ(got, want) << box->get_name();
            if (!cuts.empty()) {
                EXPECT_EQ(got_cuts, cuts) << box->get_name();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));  // four event polls
        for (auto* box : event_boxes()) EXPECT_TRUE(queued_events(*box).empty()) << box->get_name();
    }

    std::unique_ptr<settings_standin> settings;
    std::unique_ptr<sdr_audioif> ai;
};

std::string radio_event(int type, double frequency = 0.0) {
    return "{\"type\":" + std::to_string(type) + ",\"frequency\":" + std::to_string(frequency) +
           ",\"ptt\":false,\"timestamp\":0,\"scanning\":false}";
}

}  // namespace

TEST_F(SdrChannel, TransmissionIsAnnouncedOnceAndCompletesOnlyAtEndOfMessage) {
    EXPECT_TRUE(ai->is_opened());
    EXPECT_EQ(ai->open_device(), 0);
    ASSERT_EQ(control(SET_OUTPUT_LEVEL, 0.5f).type(), OK);

    std::vector<float> block(1000, 0.8f);
    ai->push(block.data(), block.size(), false);
    std::vector<int> seen;
    ASSERT_TRUE(await_event(TX_ACTIVE, seen));

    // The receive path is muted while the transmission is active.
    std::vector<float> rx(1440, 0.25f), got(1440);
    std::vector<double> f(1440);
    ai->buf_push_back(rx.data(), 7070000.0, rx.size());
    int n = 1440;
    bool muted = false;
    ai->pull(got.data(), f.data(), n, muted);
    EXPECT_EQ(n, 1440);
    EXPECT_TRUE(muted);
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(f[0], 7070000.0);

    // A block without end of message, played out: not complete.
    std::vector<SinkData> played;
    EXPECT_FALSE(drain_ring(&played));
    ASSERT_EQ(played.size(), 1000u);
    EXPECT_FLOAT_EQ(played[0].sample, 0.4f);
    EXPECT_EQ(next_event(mailbox::sink_event_modem(), 60), -1);

    // The last block carries the mark on its last sample only.
    ai->push(block.data(), 10, true);
    played.clear();
    EXPECT_TRUE(drain_ring(&played));
    ASSERT_EQ(played.size(), 10u);
    EXPECT_FALSE(played[8].eom);
    EXPECT_TRUE(played[9].eom);
    ai->send_tx_complete();

    mailbox::sink_event_modem().drain();
    for (auto* box : {&mailbox::sink_event_stub(), &mailbox::sink_event_sc()})
        EXPECT_EQ(next_event(*box), TX_ACTIVE);
    for (auto* box : event_boxes()) EXPECT_EQ(next_event(*box), TX_COMPLETE);

    ai->buf_push_back(rx.data(), 7070000.0, rx.size());
    n = 1440;
    ai->pull(got.data(), f.data(), n, muted);
    EXPECT_FALSE(muted);
    EXPECT_FLOAT_EQ(got[0], 0.25f);
}

// The receiver hears again as soon as the last sound has left: while the
// closing silence (a block with the end-of-message flag and only silence in
// it) plays, not once it has played out, so that an answer that begins
// within it is heard whole. A transmission queued behind the silence mutes
// the receiver again as it sounds.
TEST_F(SdrChannel, TheReceiverHearsAgainAsTheClosingSilenceBegins) {
    std::vector<float> sound(1000, 0.5f), silence(9600, 0.0f);
    ai->push(sound.data(), sound.size(), false);
    ai->push(silence.data(), silence.size(), true);
    std::vector<int> seen;
    ASSERT_TRUE(await_event(TX_ACTIVE, seen));
    EXPECT_EQ(ai->get_source_gain(), 0.0f);
    float s;
    bool eom;
    for (std::size_t i = 0; i < sound.size(); ++i) ASSERT_TRUE(ai->buf_pop_front(s, eom));
    EXPECT_EQ(ai->get_source_gain(), 0.0f);
    ASSERT_TRUE(ai->buf_pop_front(s, eom));  // the first sample of the silence
    EXPECT_EQ(ai->get_source_gain(), 1.0f);

    ai->push(sound.data(), sound.size(), true);
    for (std::size_t i = 1; i < silence.size(); ++i) ASSERT_TRUE(ai->buf_pop_front(s, eom));
    EXPECT_EQ(ai->get_source_gain(), 1.0f);
    ASSERT_TRUE(ai->buf_pop_front(s, eom));
    EXPECT_EQ(ai->get_source_gain(), 0.0f);
    // Sound that carries the end of message itself keeps the receiver muted
    // until the transmission is complete.
    EXPECT_TRUE(drain_ring());
    EXPECT_EQ(ai->get_source_gain(), 0.0f);
    ai->send_tx_complete();
    EXPECT_TRUE(eventually([&] { return ai->get_source_gain() == 1.0f; }));
}

// Each way a transmission can end early still ends it with exactly one
// TX_COMPLETE, leaves nothing queued and the receiver unmuted.
TEST_F(SdrChannel, EveryEndingOfATransmissionCompletesItExactlyOnce) {
    struct Case {
        const char* name;
        bool start_first;  // a transmission is under way (TX_ACTIVE seen)
        std::function<void(SdrChannel&)> end;
        std::vector<int> events;
        // Each TX_COMPLETE says whether its transmission was given up
        // before it had played whole.
        std::vector<bool> cuts;
    };
    std::vector<float> block(4800, 0.5f);
    std::vector<Case> cases = {
        {"abort request",
         true,
         [](SdrChannel&) { EXPECT_EQ(control(SINK_TX_ABORT).type(), OK); },
         {TX_ACTIVE, TX_COMPLETE},
         {true}},
        {"PTT error",
         true,
         [](SdrChannel&) { mailbox::deliver_radio_event(radio_event(PTT_ERROR)); },
         {TX_ACTIVE, TX_COMPLETE},
         {true}},
        {"PTT error after the driver took the end mark",
         true,
         [&](SdrChannel& t) {
             EXPECT_TRUE(t.drain_ring());
             mailbox::deliver_radio_event(radio_event(PTT_ERROR));
             EXPECT_TRUE(eventually([&] { return t.ai->get_source_gain() == 1.0f; }));
             // The next transmission starts before the driver's late report
             // of the one given up: that report changes nothing.
             t.ai->push(block.data(), 10, true);
             EXPECT_TRUE(eventually([&] { return t.ai->get_source_gain() == 0.0f; }));
             t.ai->send_tx_complete();
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             EXPECT_TRUE(t.drain_ring());
             t.ai->send_tx_complete();
         },
         {TX_ACTIVE, TX_COMPLETE, TX_ACTIVE, TX_COMPLETE},
         {true, false}},
        // Nothing transmits: a PTT error (a release that failed on a radio
        // gone) ends nothing, so the modem is not asked for another PTT
        // OFF, whose failure would bring the next PTT error.
        {"PTT errors with nothing in progress",
         false,
         [&](SdrChannel& t) {
             for (int i = 0; i < 3; ++i) mailbox::deliver_radio_event(radio_event(PTT_ERROR));
             // Events are taken in order: once the channel event is seen,
             // the errors have been handled.
             mailbox::deliver_radio_event(radio_event(CHANNEL, 7102000.0));
             EXPECT_TRUE(eventually([&] { return t.ai->get_freq() == 7102000.0; }));
         },
         {},
         {}},
        // A bare end mark (an order cut short) played nothing of its own:
        // it did not leave whole.
        {"empty push with end of message",
         false,
         [&](SdrChannel& t) { t.ai->push(block.data(), 0, true); },
         {TX_COMPLETE},
         {true}},
        {"push on a closed channel",
         false,
         [&](SdrChannel& t) {
             EXPECT_EQ(control(STREAM_CLOSE_DEVICE).type(), OK);
             t.ai->push(block.data(), block.size(), true);
         },
         {TX_COMPLETE},
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ai->open_device();
        if (c.start_first) {
            ai->push(block.data(), block.size(), true);
            std::vector<int> seen;
            ASSERT_TRUE(eventually([&] { return ai->get_source_gain() == 0.0f; }));
        }
        c.end(*this);
        expect_events_everywhere(c.events, c.cuts);
        EXPECT_TRUE(ai->buf_empty());
        EXPECT_TRUE(ai->tx_complete());
        EXPECT_FLOAT_EQ(ai->get_source_gain(), 1.0f);
        float s;
        bool eom;
        EXPECT_FALSE(ai->buf_pop_front(s, eom));
    }
}

// TX_COMPLETE says whether the transmission left whole: its last sound
// played (the last sample of the block that carries its end of message,
// or the start of its closing silence) while it was keyed. Given up before
// that (an abort, a PTT fault, a closed channel) or ended by a bare end
// mark (an order cut short), it did not; an abort after its last sound, in
// its closing silence, cuts nothing.
TEST_F(SdrChannel, TxCompleteSaysWhetherTheTransmissionLeftWhole) {
    std::vector<float> block(4800, 0.5f);
    auto completion = [](mailbox::mailbox& box) {
        std::string raw;
        for (int tries = 0; tries < 200; ++tries) {
            while (box.fetch(raw)) {
                AudioControlMsg m;
                if (m.ParseFromString(raw) && m.type() == TX_COMPLETE) return m.whole() ? 1 : 0;
            }
            box.wait(10);
        }
        return -1;
    };
    // Sound, then its closing silence with the end of message; the driver
    // plays `played` samples of them before the abort.
    auto abort_after = [&](SdrChannel& t, std::size_t played) {
        std::vector<float> silence(4800, 0.0f);
        t.ai->push(block.data(), block.size(), false);
        t.ai->push(silence.data(), silence.size(), true);
        float s;
        bool eom;
        for (std::size_t i = 0; i < played; ++i) EXPECT_TRUE(t.ai->buf_pop_front(s, eom));
        EXPECT_EQ(control(SINK_TX_ABORT).type(), OK);
    };
    struct Case {
        const char* name;
        std::function<void(SdrChannel&)> run;
        int whole;
    };
    const std::vector<Case> cases = {
        {"played to its end",
         [&](SdrChannel& t) {
             t.ai->push(block.data(), block.size(), true);
             EXPECT_TRUE(t.drain_ring());
             t.ai->send_tx_complete();
         },
         1},
        {"aborted after its last sample played",
         [&](SdrChannel& t) {
             t.ai->push(block.data(), block.size(), true);
             EXPECT_TRUE(t.drain_ring());
             EXPECT_EQ(control(SINK_TX_ABORT).type(), OK);
         },
         1},
        {"aborted during its closing silence",
         [&](SdrChannel& t) { abort_after(t, block.size() + 1); }, 1},
        {"aborted just before its closing silence",
         [&](SdrChannel& t) { abort_after(t, block.size()); }, 0},
        {"aborted with samples still queued", [&](SdrChannel& t) { abort_after(t, 100); }, 0},
        {"PTT error",
         [&](SdrChannel& t) {
             t.ai->push(block.data(), block.size(), true);
             ASSERT_TRUE(eventually([&] { return t.ai->get_source_gain() == 0.0f; }));
             mailbox::deliver_radio_event(radio_event(PTT_ERROR));
         },
         0},
        {"a bare end mark behind queued samples",
         [&](SdrChannel& t) {
             t.ai->push(block.data(), block.size(), false);
             t.ai->push(block.data(), 0, true);
             EXPECT_TRUE(t.drain_ring());
             t.ai->send_tx_complete();
         },
         0},
        {"a bare end mark after the samples played",
         [&](SdrChannel& t) {
             t.ai->push(block.data(), block.size(), false);
             EXPECT_FALSE(t.drain_ring());
             t.ai->push(block.data(), 0, true);
         },
         0},
        {"pushed on a closed channel",
         [&](SdrChannel& t) {
             EXPECT_EQ(control(STREAM_CLOSE_DEVICE).type(), OK);
             t.ai->push(block.data(), block.size(), true);
         },
         0},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ai->open_device();
            c.run(*this);
            // The link controller's copy and the front ends'.
            EXPECT_EQ(completion(mailbox::sink_event_sc()), c.whole);
            EXPECT_EQ(completion(mailbox::sink_event_stub()), c.whole);
            mailbox::sink_event_modem().drain();
            EXPECT_TRUE(ai->tx_complete());
        }
}

// A reader that ends a transmission on an empty ring (as the PortAudio
// callback does, one frame at a time) finds the ring empty, and a push lands
// before it tests whether a transmission is owed its end. That block is not
// played yet: it must not be reported now, and must be reported once it is.
// Reported at once, its own end would never be, leaving PTT keyed and the
// receiver muted.
TEST_F(SdrChannel, ABlockPushedAsTheReaderFindsTheRingEmptyCompletesWhenPlayed) {
    std::vector<float> block(4800, 0.5f);
    auto reader_frame = [&] {
        float s;
        bool eom;
        return ai->buf_pop_front(s, eom);
    };
    auto reader_end = [&] {
        if (!ai->tx_complete()) ai->complete_from_reader();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(reader_frame());  // idle: the ring is empty
        ai->push(block.data(), block.size(), false);
        reader_end();  // the same frame goes on
        EXPECT_FALSE(ai->tx_complete());
        expect_events_everywhere({TX_ACTIVE});
        std::size_t played = 0;
        while (reader_frame()) ++played;
        EXPECT_EQ(played, block.size());
        reader_end();
        reader_end();  // later frames: once only
        EXPECT_TRUE(ai->tx_complete());
        expect_events_everywhere({TX_COMPLETE});
        EXPECT_FLOAT_EQ(ai->get_source_gain(), 1.0f);
    }
}

TEST_F(SdrChannel, FullRingWaitsForTheReaderAndGivesUpWhenItStops) {
    const uint32_t cap = audioif::ring_slots - 1;
    std::vector<float> big(cap, 0.1f);
    ai->push(big.data(), big.size(), false);
    std::vector<int> seen;
    ASSERT_TRUE(await_event(TX_ACTIVE, seen));

    // One more sample waits until the reader takes one.
    std::atomic<bool> done{false};
    float one = 0.3f;
    std::thread writer([&] {
        ai->push(&one, 1, true);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    float s;
    bool eom;
    ASSERT_TRUE(ai->buf_pop_front(s, eom));
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ai->buf_empty() == false);

    // A reader that stops for good: the waiting writer gives the rest up on
    // the stall time-out (driven on the manual clock) and ends the transmission.
    tavrel::clock::install_manual();
    ASSERT_TRUE(ai->buf_pop_front(s, eom));
    ai->push(&one, 1, false);  // fills the slot just freed
    done = false;
    std::thread stuck([&] {
        ai->push(big.data(), 100, true);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    // The writer may only now begin to wait: drive the time-out until it
    // has seen it.
    EXPECT_TRUE(eventually([&] {
        tavrel::clock::advance_ms(audioif::reader_stall_ms + 1);
        return done.load();
    }));
    stuck.join();
    EXPECT_TRUE(ai->buf_empty());
    EXPECT_EQ(next_event(mailbox::sink_event_modem()), TX_COMPLETE);
    EXPECT_EQ(next_event(mailbox::sink_event_modem(), 60), -1);

    // Closing the channel also releases a waiting writer.
    ai->push(big.data(), big.size(), false);
    done = false;
    std::thread closed([&] {
        ai->push(big.data(), 100, true);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    ai->close_device();
    closed.join();
    EXPECT_TRUE(ai->buf_empty());
    std::vector<int> got;
    ASSERT_TRUE(await_event(TX_COMPLETE, got));
    EXPECT_EQ(std::count(got.begin(), got.end(), TX_COMPLETE), 1);
}

TEST_F(SdrChannel, ReceiveQueueIsBoundedAndCarriesTheFrequency) {
    std::vector<float> chunk(4096, 0.5f);
    std::size_t pushed = 0;
    while (pushed < audioif::source_limit + 10) {
        ai->buf_push_back(chunk.data(), 3.6e6 + static_cast<double>(pushed / 4096), chunk.size());
        pushed += chunk.size();
    }
    EXPECT_EQ(ai->source_size(), audioif::source_limit);

    std::vector<float> got(5000);
    std::vector<double> f(5000);
    int n = 5000;
    bool muted = true;
    ai->pull(got.data(), f.data(), n, muted);
    EXPECT_EQ(n, 5000);
    EXPECT_FALSE(muted);
    EXPECT_FLOAT_EQ(got[0], 0.5f);
    EXPECT_EQ(f[0], 3.6e6);
    EXPECT_EQ(f[4096], 3.6e6 + 1);
}

TEST_F(SdrChannel, FrequencyFollowsChannelEventsAndPullEndsAtStop) {
    mailbox::deliver_radio_event(radio_event(CHANNEL, 14109000.0));
    mailbox::deliver_radio_event("{not json");
    mailbox::deliver_radio_event(radio_event(VOLUME_SET));
    ASSERT_TRUE(eventually([&] { return ai->get_freq() == 14109000.0; }));
    float x[4] = {1, 2, 3, 4};
    ai->audioif::buf_push_back(x, 4);  // the callback's variant: the current frequency
    std::vector<float> got(4);
    std::vector<double> f(4);
    int n = 4;
    bool muted;
    ai->pull(got.data(), f.data(), n, muted);
    EXPECT_EQ(f[3], 14109000.0);

    // A pull blocked for more samples than will come returns -1 at stop.
    std::thread blocked([&] {
        int want = 1440;
        std::vector<float> s(want);
        std::vector<double> fr(want);
        ai->pull(s.data(), fr.data(), want, muted);
        EXPECT_EQ(want, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ai->stop();
    blocked.join();
    n = 4;
    ai->pull(got.data(), f.data(), n, muted);
    EXPECT_EQ(n, -1);
}

TEST_F(SdrChannel, ControlRequests) {
    AudioControlMsg out = control(SINK_GET_DEVICES);
    EXPECT_EQ(out.type(), DEVICE_LIST);
    ASSERT_EQ(out.devices_size(), 1);
    EXPECT_EQ(out.devices(0), "SDR TX CHANNEL");
    out = control(SOURCE_GET_DEVICES);
    ASSERT_EQ(out.devices_size(), 1);
    EXPECT_EQ(out.devices(0), "SDR RX CHANNEL");

    EXPECT_EQ(control(SET_INPUT_LEVEL, 0.3f).type(), OK);
    EXPECT_FLOAT_EQ(ai->get_source_gain(), 0.3f);
    EXPECT_EQ(control(TX_ABORT).type(), ERR);
    EXPECT_EQ(control(DEVICE_LIST).type(), ERR);

    // A request that does not parse is answered ERR and acts on nothing.
    std::string reply;
    ASSERT_EQ(mailbox::request_raw(mailbox::audio_pair(), std::string("\xff\xff\xff", 3), reply),
              mailbox::REQUEST_OK);
    AudioControlMsg r;
    ASSERT_TRUE(r.ParseFromString(reply));
    EXPECT_EQ(r.type(), ERR);

    EXPECT_EQ(control(STREAM_CLOSE_DEVICE).type(), OK);
    EXPECT_FALSE(ai->is_opened());
    EXPECT_TRUE(ai->is_user_closed());

    // A settings service that refuses: ERR, but the names held are tried.
    settings->refuse("audioInputLevel");
    EXPECT_EQ(control(STREAM_OPEN_DEVICE).type(), ERR);
    EXPECT_TRUE(ai->is_opened());
    EXPECT_TRUE(ai->is_user_closed());
}

TEST_F(SdrChannel, LoadConfigReadsLevelsAndKeepsOldOnesForBadText) {
    settings->set("audioOutputLevel", "40");
    settings->set("audioInputLevel", "not a number");
    settings->set("audioOutputDevice", "Radio out ");
    EXPECT_EQ(ai->load_config(), 0);
    EXPECT_FLOAT_EQ(ai->get_output_level(), 0.4f);
    EXPECT_FLOAT_EQ(ai->get_input_level(), 1.0f);
    EXPECT_EQ(ai->get_output_device(), "Radio out ");
    settings->refuse("audioOutputDevice");
    EXPECT_EQ(ai->load_config(), -1);
}

TEST(SdrChannelDeath, ControlThreadEndsTheProcessOnUnreadableSettings) {
    EXPECT_EXIT(
        {
            mailbox::drain_all();
            settings_standin s(settings_for("SDR"));
            s.refuse("audioOutputLevel");
            sdr_audioif ai(false);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "AUDIO: FATAL ERROR, INVALID CONFIGATION");
}

TEST(SdrChannelNoThreads, NeverAnnouncesAndStopsWithoutJoining) {
    mailbox::drain_all();
    sdr_audioif ai(true);
    EXPECT_TRUE(ai.is_opened());
    float s[3] = {1, 1, 1};
    ai.push(s, 3, true);
    float x;
    bool eom;
    while (ai.buf_pop_front(x, eom)) {
    }
    ai.send_tx_complete();
    mailbox::deliver_radio_event(radio_event(CHANNEL, 7.0e6));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (auto* box : event_boxes()) EXPECT_TRUE(queued_events(*box).empty());
    EXPECT_EQ(ai.get_freq(), 0.0);
    ai.stop();
    EXPECT_FALSE(ai.is_running());
}

// The reader's take races clear(): it never delivers an entry twice, never
// one older than one it already delivered, and the ring never claims more
// than it can hold.
TEST(SinkRing, ClearIsSafeAgainstAConcurrentReader) {
    sink_ring ring(64);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        float last = -1.0f;
        SinkData d;
        while (!stop) {
            if (ring.read(d)) {
                if (d.sample <= last) ++bad;
                last = d.sample;
            }
            if (ring.size() > ring.capacity()) ++bad;
        }
    });
    float v = 0.0f;
    for (int round = 0; round < 20000; ++round) {
        for (int i = 0; i < round % 70; ++i)
            if (ring.write({v, false})) v += 1.0f;
        if (round % 3 == 0) ring.clear();
        if (ring.size() > ring.capacity()) ++bad;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace tavrel
