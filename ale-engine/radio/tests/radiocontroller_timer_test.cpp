// The timer thread's work, driven tick by tick on the manual clock: the PTT
// poll while the radio is open and no scan runs, and the mute applied again
// after a volume change.
#include <gtest/gtest.h>

#include "bus/clock.h"
#include "radio/radiocontroller.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

struct manual_clock {
    manual_clock() { clock::install_manual(); }
    ~manual_clock() { clock::use_steady(); }
};

RadioControllerCtrlMsg with(int type, const std::function<void(RadioControllerCtrlMsg&)>& fill) {
    RadioControllerCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    fill(m);
    return m;
}

}  // namespace

TEST(RadioTimer, PttIsPolledEvery500msWhileOpenAndNotScanning) {
    manual_clock mc;
    bench b;
    add_channel({"A", 7000000, "USB"});
    b.start();
    take_events();
    b.rc->timer_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{});
    clock::advance_ms(501);
    {
        std::lock_guard<std::mutex> lk(b.rec->lock);
        b.rec->ptt = true;
    }
    b.rc->timer_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{event_json(PTT, false, true)});
    clock::advance_ms(499);
    b.rc->timer_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{});

    // No poll while scanning; it resumes within 500 ms of the scan's end.
    ASSERT_EQ(radio_request(with(SET_SCAN, [](auto& m) { m.set_boolean(true); })).type(), OK);
    take_events();
    for (int i = 0; i < 3; ++i) {
        clock::advance_ms(501);
        b.rc->timer_tick();
    }
    EXPECT_EQ(take_events(), std::vector<std::string>{});  // the dwell steps: no network, no dwell
    ASSERT_EQ(radio_request(with(SET_SCAN, [](auto& m) { m.set_boolean(false); })).type(), OK);
    take_events();
    clock::advance_ms(501);
    b.rc->timer_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{event_json(PTT, false, true)});
}

TEST(RadioTimer, NothingIsPolledWithoutAnOpenRadio) {
    manual_clock mc;
    bench b(settings_map{{"volume", bench::absent}});  // the load fails: not opened
    b.start();
    take_events();
    clock::advance_ms(1000);
    b.rc->timer_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{});
}

// A volume change while muted lets the receiver play for 3000 ms; then the
// mute is applied again the way it was: squelch closed, or volume 0 on a
// radio without squelch control.
TEST(RadioTimer, MuteIsAppliedAgain3000msAfterAVolumeChange) {
    struct row {
        bool squelch;
        std::vector<std::string> mute;
    };
    for (const row& r : {row{true, {"setSquelch(S)"}}, row{false, {"setVolume(0)"}}}) {
        SCOPED_TRACE(r.squelch);
        manual_clock mc;
        bench b;
        add_channel({"A", 7000000, "USB"});
        {
            std::lock_guard<std::mutex> lk(b.rec->lock);
            b.rec->squelch = r.squelch;
        }
        b.start();
        ASSERT_EQ(radio_request(with(CHANGE_SQUELCH, [](auto& m) { m.set_squelch("S"); })).type(),
                  OK);
        ASSERT_EQ(radio_request(VOLUME_UP).type(), OK);
        b.rec->take_calls();
        clock::advance_ms(3000);
        b.rc->timer_tick();
        EXPECT_EQ(b.rec->take_calls(), std::vector<std::string>{});
        clock::advance_ms(1);
        b.rc->timer_tick();
        EXPECT_EQ(b.rec->take_calls(), r.mute);
        clock::advance_ms(5000);
        b.rc->timer_tick();
        EXPECT_EQ(b.rec->take_calls(), std::vector<std::string>{});
        b.rc.reset();
    }
}

}  // namespace tavrel

namespace tavrel {

// A set that cannot read its PTT (no query, or no answer) leaves the
// engine's own state on the poll: keyed while it transmits.
TEST(RadioTimer, APollThatCannotReadPttKeepsTheEngineState) {
    manual_clock mc;
    bench b(settings_map{{"pttMethod", "CAT"}});
    add_channel({"A", 7000000, "USB"});
    b.start();
    {
        std::lock_guard<std::mutex> lk(b.rec->lock);
        b.rec->ptt_readable = false;
    }
    ASSERT_EQ(radio_request(PTT_ON).type(), OK);
    take_events();
    clock::advance_ms(501);
    b.rc->timer_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{event_json(PTT, false, true)});
    ASSERT_EQ(radio_request(PTT_OFF).type(), OK);
    take_events();
    clock::advance_ms(501);
    b.rc->timer_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{event_json(PTT)});
}

}  // namespace tavrel
