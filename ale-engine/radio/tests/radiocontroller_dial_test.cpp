// The operator turns the radio's dial between two selections of the same
// channel: through the real serial driver, against the dialect simulators
// on a socat pair, with the radio reporting the turn on its line (CI-V
// transceive, Kenwood and Yaesu auto-information) and without a word. The
// radio's own frequency is read at the simulator after each selection and
// at each keying; the simulator also counts the frequency orders it took
// and the tuning orders that reached it while keyed (there must be none).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "radio/drivers/serial_radio_driver.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

struct model_row {
    const char* program;
    const char* model;      // the simulator's key
    const char* radio;      // the radio-type name
    const char* report_on;  // the console order that makes it report a turn
};

const model_row models[] = {
    {TAVREL_ICOM_CIV_SIM, "ic7300", "Icom IC7300", "transceive on"},
    {TAVREL_KENWOOD_YAESU_SIM, "ts590", "Kenwood TS-590", "ai on"},
    {TAVREL_KENWOOD_YAESU_SIM, "ft991a", "Yaesu FT991A", "ai on"},
};

// A number after "name=" in the simulator's state line; -1 when absent.
long long field(const std::string& state, const std::string& name) {
    const auto at = state.find(" " + name + "=");
    if (at == std::string::npos) return -1;
    return std::atoll(state.c_str() + at + name.size() + 2);
}

struct dial_bench {
    pty_radio r;
    std::unique_ptr<bench> b;

    explicit dial_bench(const model_row& m) {
        r.start_line();
        r.start_sim(m.program, {"--model", m.model});
        b = std::make_unique<bench>(settings_map{{"radioType", std::string(m.radio) + "@94"},
                                                 {"catSerialDevice", r.cat_end},
                                                 {"pttMethod", "CAT"},
                                                 {"radioAGC", "None"}});
        add_channel({"CH1", 7102000, "USB"});
        add_channel({"CH2", 10145000, "LSB"});
        radio_options o = b->serial_options(r.cat_end);
        b->start(std::move(o));
    }

    static int select(double hz) {
        RadioControllerCtrlMsg m;
        m.set_type(SET_FREQUENCY);
        m.set_frequency(hz);
        return radio_request(m).type();
    }
};

}  // namespace

// Selecting CH1, turning the dial to 14.2 MHz (reported, then silently)
// and selecting CH1 again leaves the radio on CH1, one frequency order per
// selection; a PTT ON after a silent turn keys on CH1's frequency.
TEST(RadioDial, EachSelectionAndKeyingPutsTheRadioBackOnTheChannel) {
    for (const model_row& m : models) {
        SCOPED_TRACE(m.radio);
        dial_bench d(m);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(d.b->rc->cat_open());
        // The opening may switch the reports off: the operator switches
        // them on again at the radio.
        d.r.tell(m.report_on);
        for (const char* turn : {"dial", "move"}) {
            SCOPED_TRACE(turn);
            ASSERT_EQ(dial_bench::select(7102000), OK);
            EXPECT_TRUE(d.r.shows("freq=7102000 "));
            const long long orders = field(d.r.state(), "freq_orders");
            d.r.tell(std::string(turn) + " 14200000");
            EXPECT_TRUE(d.r.shows("freq=14200000 "));
            ASSERT_EQ(dial_bench::select(7102000), OK);
            EXPECT_TRUE(d.r.shows("freq=7102000 ")) << d.r.state();
            EXPECT_EQ(field(d.r.state(), "freq_orders"), orders + 1);
        }
        d.r.tell("move 14200000");
        ASSERT_EQ(radio_request(PTT_ON).type(), OK);
        const std::string keyed = d.r.state();
        EXPECT_EQ(field(keyed, "ptt"), 1) << keyed;
        EXPECT_EQ(field(keyed, "keyed_freq"), 7102000) << keyed;
        EXPECT_EQ(radio_request(PTT_OFF).type(), OK);
        EXPECT_TRUE(d.r.shows(" ptt=0 "));
    }
}

// Nothing reaches a keyed radio: selecting the channel it transmits on
// keeps the transmission going; selecting another releases first; and when
// the release goes unanswered (the radio silent), the selection fails
// without a tuning order, and the next poll, the radio answering again,
// leaves it unkeyed.
TEST(RadioDial, NoTuningOrderReachesAKeyedRadio) {
    for (const model_row& m : models) {
        SCOPED_TRACE(m.radio);
        dial_bench d(m);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(d.b->rc->cat_open());
        ASSERT_EQ(dial_bench::select(7102000), OK);
        ASSERT_EQ(radio_request(PTT_ON).type(), OK);
        EXPECT_EQ(dial_bench::select(7102000), OK);
        std::string s = d.r.state();
        EXPECT_EQ(field(s, "ptt"), 1) << "the transmission goes on: " << s;
        EXPECT_EQ(dial_bench::select(10145000), OK);
        EXPECT_TRUE(d.r.shows("freq=10145000 "));
        s = d.r.state();
        EXPECT_EQ(field(s, "ptt"), 0) << s;

        ASSERT_EQ(radio_request(PTT_ON).type(), OK);
        EXPECT_EQ(field(d.r.state(), "keyed_freq"), 10145000);
        d.r.tell("silent");
        EXPECT_EQ(dial_bench::select(7102000), ERR);
        d.r.tell("answer");
        s = d.r.state();
        EXPECT_EQ(field(s, "freq"), 10145000) << s;
        EXPECT_TRUE(eventually([&] {
            d.b->rc->timer_tick();
            return field(d.r.state(), "ptt") == 0;
        })) << "still keyed";
        EXPECT_EQ(field(d.r.state(), "tuned_keyed"), 0);
    }
}

}  // namespace tavrel
