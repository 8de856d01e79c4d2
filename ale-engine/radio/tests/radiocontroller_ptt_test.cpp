// Keying through every PTT type: the serial CAT driver on a fake line (its
// own RTS, DTR and CAT command) and the auxiliary PTT port on a second fake
// line; and the recovery of an auxiliary port that fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "radio/drivers/serial_radio_driver.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

// A CI-V radio's acknowledgement to the controller.
const std::vector<uint8_t> civ_ack = {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};

struct ptt_bench {
    std::shared_ptr<fake_line::record> cat = std::make_shared<fake_line::record>();
    std::shared_ptr<fake_line::record> aux = std::make_shared<fake_line::record>();
    std::shared_ptr<std::vector<serial_port_info>> ports =
        std::make_shared<std::vector<serial_port_info>>(std::vector<serial_port_info>{
            {"/dev/ttyCAT", "cat", "USB 1"}, {"/dev/ttyAUX", "ptt", "USB 2"}});
    std::mutex ports_lock;
    bench b;

    ptt_bench(const std::string& method, const std::string& aux_device)
        : b(settings_map{{"radioType", "Icom IC7300@94"},
                         {"catSerialDevice", "/dev/ttyCAT"},
                         {"pttMethod", method},
                         {"pttSerialDevice", aux_device}}) {
        cat->answer = civ_ack;
        add_channel({"A", 7000000, "USB"});
        radio_options o = b.options();
        auto c = cat;
        auto a = aux;
        o.serial_driver = [c](RadioController& rc) {
            auto d = std::make_unique<SerialRadioDriver>(std::make_unique<fake_line>(c));
            d->set_controller(&rc);
            return std::unique_ptr<RadioDriver>(std::move(d));
        };
        o.ptt_line = [a] { return std::make_unique<fake_line>(a); };
        o.list_ports = [this] {
            std::lock_guard<std::mutex> lk(ports_lock);
            return *ports;
        };
        b.start(std::move(o));
        EXPECT_TRUE(b.rc->cat_open());
    }
    void unplug_aux() {
        std::lock_guard<std::mutex> lk(ports_lock);
        ports->pop_back();
    }
};

// The lines and writes of a port, without its set-up.
std::vector<std::string> keying(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.find("high") != std::string::npos || c.find("low") != std::string::npos ||
            c.find("write") == 0)
            out.push_back(c);
    return out;
}

RadioControllerCtrlMsg ptt_device(const std::string& name) {
    RadioControllerCtrlMsg m;
    m.set_type(CHANGE_PTT_DEVICE);
    m.add_devices()->set_name(name);
    return m;
}

}  // namespace

TEST(RadioPtt, EveryTypeKeysAndReleasesItsOwnLine) {
    struct row {
        const char* method;
        std::vector<std::string> cat;  // on the CAT port
        std::vector<std::string> aux;  // on the auxiliary port
    };
    // A CI-V PTT order is eight bytes; the auxiliary port set both lines
    // low when it opened.
    // The channel's frequency (an eleven-byte order) goes first, whatever
    // keys the radio.
    const std::string f = "write 11";
    const row rows[] = {
        {"VOX", {f}, {}},
        {"RTS", {f, "RTS high", "RTS low"}, {}},
        {"DTR", {f, "DTR high", "DTR low"}, {}},
        {"CAT", {f, "write 8", "write 8"}, {}},
        {"AuxRTS", {f}, {"RTS high", "RTS low"}},
        {"AuxDTR", {f}, {"DTR high", "DTR low"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.method);
        ptt_bench p(r.method, "/dev/ttyAUX");
        auto opened = keying(p.aux->take());
        const std::vector<std::string> low = {"DTR low", "RTS low"};
        // Every type but VOX and CAT opens a named port, both lines low
        // first; the radio's opening then releases the keying line again.
        const bool opens = r.method != std::string("VOX") && r.method != std::string("CAT");
        if (!r.aux.empty() && opened.size() > 2) {
            EXPECT_EQ(opened.back(), r.aux.back());
            opened.pop_back();
        }
        EXPECT_EQ(opened, opens ? low : std::vector<std::string>{});
        p.cat->take();
        take_events();
        EXPECT_EQ(radio_request(PTT_ON).type(), OK);
        EXPECT_EQ(radio_request(PTT_OFF).type(), OK);
        // (These radios take no transmit frequency of their own: the
        // receive frequency, which they transmit on, is sent.)
        const auto cat = keying(p.cat->take());
        EXPECT_EQ(cat, r.cat);
        EXPECT_EQ(keying(p.aux->take()), r.aux);
        EXPECT_EQ(take_events(),
                  (std::vector<std::string>{event_json(PTT, false, true), event_json(PTT)}));
    }
}

// An auxiliary type with no port to key refuses instead of reporting the
// radio keyed; the port keeps the type it was opened with.
TEST(RadioPtt, AuxiliaryKeyingNeedsItsPortAndKeepsItsType) {
    ptt_bench p("AuxRTS", "None");
    take_events();
    EXPECT_EQ(radio_request(PTT_ON).type(), ERR);
    EXPECT_EQ(take_events(),
              std::vector<std::string>{
                  event_json(PTT_ERROR, false, false, false, "Failed to set PTT ON via DTR/RTS")});
    EXPECT_TRUE(logged(take_log(), "PTT serial device is not opened"));

    // A path that is not a terminal device never reaches the port.
    EXPECT_EQ(radio_request(ptt_device("/etc/passwd")).type(), ERR);
    EXPECT_EQ(p.aux->take(), std::vector<std::string>{});

    // A real terminal device name (the port itself is the fake).
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pts = ::ptsname(master);
    EXPECT_EQ(radio_request(ptt_device(pts)).type(), OK);
    RadioControllerCtrlMsg dtr;
    dtr.set_type(CHANGE_PTT_TYPE);
    dtr.set_ptt_type("AuxDTR");
    EXPECT_EQ(radio_request(dtr).type(), OK);
    p.aux->take();
    EXPECT_EQ(radio_request(PTT_ON).type(), OK);
    EXPECT_EQ(radio_request(PTT_OFF).type(), OK);
    EXPECT_EQ(keying(p.aux->take()), (std::vector<std::string>{"RTS high", "RTS low"}));
    ::close(master);
}

// The port fails while keying: the failure is only flagged there, and the
// recovery (run here tick by tick) reopens the port while it is listed, sets
// "None" once it is gone, and gives up after three failed reopens in a row.
TEST(RadioPtt, AFailedAuxiliaryPortIsReopenedDroppedOrGivenUp) {
    const std::string failed = "Failed to reinitialize driver.";
    enum { comes_back, unplugged, keeps_failing };
    for (int scenario : {comes_back, unplugged, keeps_failing}) {
        SCOPED_TRACE(scenario);
        ptt_bench p("AuxDTR", "/dev/ttyAUX");
        take_events();
        auto fail = [&](bool on) {
            std::lock_guard<std::mutex> lk(p.aux->m);
            p.aux->fail_lines = on;
        };
        fail(true);
        EXPECT_EQ(radio_request(PTT_ON).type(), ERR);
        EXPECT_EQ(take_events(),
                  std::vector<std::string>{event_json(PTT_ERROR, false, false, false,
                                                      "Failed to set PTT ON via DTR/RTS")});
        if (scenario == comes_back) {
            fail(false);
            p.b.rc->recovery_tick();
            EXPECT_EQ(take_events(),
                      std::vector<std::string>{event_json(
                          ERR, false, false, false,
                          "PTT serial device stopped working but was successfully reopened. "
                          "Check your cables and configuration.")});
            p.aux->take();
            EXPECT_EQ(radio_request(PTT_ON).type(), OK);
            EXPECT_EQ(keying(p.aux->take()), std::vector<std::string>{"DTR high"});
        } else if (scenario == unplugged) {
            p.unplug_aux();
            p.b.rc->recovery_tick();
            EXPECT_EQ(take_events(),
                      std::vector<std::string>{event_json(
                          ERR, false, false, false,
                          "Configured PTT serial device\\n/dev/ttyAUX\\nhas been removed by the "
                          "OS. Please check cables, and configuration.")});
            // The request thread set the port to "None" and answered no one:
            // the next request gets its own reply and nothing else is left.
            EXPECT_EQ(radio_request(SCAN_STATUS).type(), OK);
            EXPECT_EQ(take(mailbox::cat_ctrl_rep()), std::vector<std::string>{});
            EXPECT_EQ(radio_request(PTT_ON).type(), ERR);
        } else {
            for (int attempt = 0; attempt < 3; ++attempt) {
                p.b.rc->recovery_tick();
                EXPECT_EQ(take_events(), std::vector<std::string>{event_json(
                                             ERR, false, false, false,
                                             "PTT serial device has stopped working." + failed)});
            }
            take_log();
            p.b.rc->recovery_tick();
            EXPECT_EQ(take_events(), std::vector<std::string>{});
            EXPECT_TRUE(logged(take_log(), "exceeded PTT recovery attempts, gave up..."));
        }
    }
}

}  // namespace tavrel

namespace tavrel {

// The auxiliary line and the radio are keyed; each change that could leave
// one of them keyed releases both first: a scan start, a driver change, a
// PTT device change, a PTT type change, a frequency change and the stop. A
// PTT OFF is sent even when the controller believes nothing is keyed.
TEST(RadioPtt, EveryChangeReleasesTheAuxiliaryLineAndTheRadio) {
    struct row {
        const char* what;
        std::function<void(ptt_bench&)> act;
    };
    auto request = [](RadioControllerCtrlMsg m) { return radio_request(m).type(); };
    const row rows[] = {
        {"PTT off while not keyed",
         [&](ptt_bench&) {
             EXPECT_EQ(radio_request(PTT_OFF).type(), OK);
             EXPECT_EQ(radio_request(PTT_OFF).type(), OK);
         }},
        {"scan start",
         [&](ptt_bench&) {
             RadioControllerCtrlMsg m;
             m.set_type(SET_SCAN);
             m.set_boolean(true);
             EXPECT_EQ(request(m), OK);
         }},
        {"driver change",
         [&](ptt_bench&) {
             RadioControllerCtrlMsg m;
             m.set_type(CHANGE_DRIVER);
             m.set_radio_name("None@FF");
             EXPECT_EQ(request(m), OK);
         }},
        {"PTT device change", [&](ptt_bench&) { EXPECT_EQ(request(ptt_device("None")), OK); }},
        {"PTT type change",
         [&](ptt_bench&) {
             RadioControllerCtrlMsg m;
             m.set_type(CHANGE_PTT_TYPE);
             m.set_ptt_type("CAT");
             EXPECT_EQ(request(m), OK);
         }},
        {"frequency change",
         [&](ptt_bench&) {
             RadioControllerCtrlMsg m;
             m.set_type(SET_FREQUENCY);
             m.set_frequency(7100000);
             EXPECT_EQ(request(m), OK);
         }},
        {"stop", [&](ptt_bench& p) { p.b.rc->stop(); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ptt_bench p("AuxRTS", "/dev/ttyAUX");
        ASSERT_EQ(radio_request(PTT_ON).type(), OK);
        p.aux->take();
        if (std::string(r.what) == "PTT off while not keyed") {
            // The controller's own state says released; the line is
            // lowered all the same, each time.
            r.act(p);
            EXPECT_EQ(keying(p.aux->take()), (std::vector<std::string>{"RTS low", "RTS low"}));
            continue;
        }
        r.act(p);
        const auto lines = keying(p.aux->take());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "RTS low");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "RTS high"), 0);
    }
}

// A radio whose PTT ON answer was lost (the order failed) is released
// at once; a release that failed leaves the state uncertain, and the next
// frequency change releases again before it is sent.
TEST(RadioPtt, AFailedPttOnIsReleasedAndAFailedReleaseIsRetried) {
    ptt_bench p("CAT", "None");
    {
        // The radio takes the frequency, keys, but is never heard again.
        std::lock_guard<std::mutex> lk(p.cat->m);
        p.cat->unanswered_size = 8;
    }
    p.cat->take();
    take_events();
    EXPECT_EQ(radio_request(PTT_ON).type(), ERR);
    // The frequency, five PTT ON orders, then five PTT OFF orders
    // (unanswered too).
    std::vector<std::string> orders(11, "write 8");
    orders[0] = "write 11";
    EXPECT_EQ(keying(p.cat->take()), orders);
    const auto events = take_events();
    EXPECT_EQ(events, (std::vector<std::string>{
                          event_json(PTT_ERROR, false, false, false, "PTT ON command failed!")}));
    {
        std::lock_guard<std::mutex> lk(p.cat->m);
        p.cat->unanswered_size = 0;
    }
    RadioControllerCtrlMsg tune;
    tune.set_type(SET_FREQUENCY);
    tune.set_frequency(7100000);
    EXPECT_EQ(radio_request(tune).type(), OK);
    const auto after = keying(p.cat->take());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "write 8") << "PTT OFF before the channel change";
}

}  // namespace tavrel
