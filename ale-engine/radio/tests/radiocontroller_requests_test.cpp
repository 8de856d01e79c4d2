// The request table, served with a stand-in driver on the real database:
// one row per request form, run in order on one controller, each checked
// for its reply, the driver calls it made and the radio events it
// published (the same text to all four consumers).
#include <gtest/gtest.h>

#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

// Builds a request of the given type and lets an optional filler set the fields that type needs,
// so a table row fits in one expression. The filler runs at once, before req returns.
RadioControllerCtrlMsg req(int type,
                           const std::function<void(RadioControllerCtrlMsg&)>& fill = {}) {
    RadioControllerCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    // A request without fields leaves fill empty, and calling an empty std::function would throw
    // std::bad_function_call.
    if (fill) fill(m);
    return m;
}

// Asks the settings database itself through its mailbox, not the controller, so a row can prove
// that a change was really stored. The value comes back as text: a volume of 0.5 reads "0.500000".
std::string setting(const std::string& name) {
    SettingsDbCtrlMsg m;
    m.set_type(GET_SETTING);
    m.set_config_name(name);
    return ask(mailbox::settingsdb_pair(), m).config_value();
}

// Takes the events of all four consumers, checks they are the same, and
// returns the front end's copy without time stamps.
std::vector<std::string> take_all_events() {
    // All four queues are emptied on each call, so whatever one row published cannot turn up in
    // the comparison of the next.
    const auto ai = take(mailbox::cat_events_ai());
    const auto sc = take(mailbox::cat_events_sc());
    const auto md = take(mailbox::cat_events_modem());
    const auto stub = take(mailbox::cat_events_stub());
    // Compared with the time stamps still in place: the consumers must get the very same text, not
    // merely the same event. A mismatch is reported and the function still returns its list.
    EXPECT_EQ(ai, stub);
    EXPECT_EQ(sc, stub);
    EXPECT_EQ(md, stub);
    std::vector<std::string> out;
    // The stamps differ from run to run, so they go before the rows compare with fixed text.
    for (const auto& e : stub) out.push_back(stamp_free(e));
    return out;
}

// Each TEST_F gets a new fixture object, so the tests share neither a bench nor a controller.
// SetUp stops short of starting the controller; each test calls b.start() once the channels and
// the network are in place.
struct RequestTable : ::testing::Test {
    bench b;
    void SetUp() override {
        add_channel({"Alpha", 7100000, "USB"});
        // Added second, but lowest in frequency, and it is the channel the controller starts on.
        // It belongs to no network, so its events carry the net "NONE".
        add_channel({"Bravo", 3600000, "LSB"});
        // Channel up from Alpha has to skip this one and wrap to Bravo, so 10100000 must not
        // appear in the driver calls of the table.
        add_channel({"Charlie", 10100000, "USB", 1, true, false, true});  // band receive off
        // Alpha is the network's only channel, which is why events for 7100000 name "N1".
        add_network({"N1", 500, 6, 0, 2, true, true, "Alpha"});
    }
};

}  // namespace

TEST_F(RequestTable, StartOpensTheRadioOnTheFirstChannel) {
    b.start();
    // The whole list is compared, so a call too many or out of order fails as well. The line
    // options come before openDriver(), and the channel, VFO, AGC, volume and data mode follow
    // once the driver is open.
    EXPECT_EQ(b.rec->take_calls(),
              (std::vector<std::string>{
                  "changeRadio(None,255)", "setPullRtsHigh(0)", "setPullDtrHigh(0)", "openDriver()",
                  // (VOX: no PTT path of the radio's to release)
                  "setRxFrequency(3600000)", "setMode(LSB)", "setVfoModeA()", "setVfoSplit(0)",
                  "setAgc(AGC-F)", "setVolume(0.25)", "setModeData()"}));
    // The channel is expected twice during the opening. VOICE_MODE without its flag means data
    // mode, matching the setModeData() that ends the calls, and "Opened" comes last.
    EXPECT_EQ(take_all_events(),
              (std::vector<std::string>{channel_json("Bravo", "NONE", "LSB", "3600000", false),
                                        channel_json("Bravo", "NONE", "LSB", "3600000", false),
                                        event_json(VOICE_MODE),
                                        event_json(STATUS, false, false, false, "Opened")}));
    std::map<std::string, std::string> config;
    {
        // Copied under the recorder's lock, so the comparison below works on a private map and
        // does not hold the lock while a failure is printed.
        std::lock_guard<std::mutex> lk(b.rec->lock);
        config = b.rec->open_config;
    }
    // Map equality also catches a missing or an extra key. All values are text; init_volume is the
    // same 0.25 that setVolume received, written with six decimals.
    EXPECT_EQ(config, (std::map<std::string, std::string>{{"name", "None"},
                                                          {"baud", "19200"},
                                                          {"bits", "8"},
                                                          {"parity", "0"},
                                                          {"stopbits", "1"},
                                                          {"rtscts", "0"},
                                                          {"init_volume", "0.250000"},
                                                          {"agc", "AGC-F"}}));
    EXPECT_TRUE(b.rc->cat_open());
}

// The rows form one long story: each starts from the channel, mode, PTT type, scan state and
// settings the rows before it left behind. Moving, adding or removing a row can therefore change
// what later rows must expect.
TEST_F(RequestTable, EveryRequestFormAnswersAndActsAsItsRowSays) {
    b.start();
    // Drops the calls and events of the start, which would otherwise be counted against the first
    // row.
    b.rec->take_calls();
    take_all_events();

    const std::string B = "3600000";
    // The volume at the start plus one step of 0.2, about 0.45. The sum is done in float and
    // formatted by num, since its text need not be what a double sum would give.
    const std::string vol_up = num(0.25f + 0.2f);
    struct row {
        const char* what;
        RadioControllerCtrlMsg request;
        // The type of the reply, OK or ERR. OK does not always mean the radio obeyed: the rows
        // where it refuses an AGC level or a channel step still expect OK.
        int reply;
        // Every driver call the request makes, in order. An empty list is a check too: nothing may
        // reach the driver.
        std::vector<std::string> calls;
        std::vector<std::string> events;
        // Looks at the fields of the reply, or at what the request left in the settings or the
        // controller. The default lets a row leave it out.
        std::function<void(const RadioControllerCtrlMsg&)> check = {};
        std::function<void()> before = {};
    };
    auto mode = [](const char* m) { return [m](RadioControllerCtrlMsg& r) { r.set_mode(m); }; };
    // The level is compared with the one in use, so "AGC-F" right after the start makes no driver
    // call, while "AGC-S" does.
    auto agc = [](const char* a) { return [a](RadioControllerCtrlMsg& r) { r.set_agc(a); }; };
    // "S" closes the squelch and "O" opens it. Asking for the state it is already in answers OK
    // without a call or an event, and so does any squelch request while muting is disabled.
    auto sql = [](const char* s) { return [s](RadioControllerCtrlMsg& r) { r.set_squelch(s); }; };
    // The same boolean field serves many types, and its sense follows the type: true starts a scan
    // or gives up the radio, false forbids transmission under GLOBAL_TX_ENABLE.
    auto flag = [](bool v) { return [v](RadioControllerCtrlMsg& r) { r.set_boolean(v); }; };
    // The frequency alone picks the channel. 7100000 finds Alpha and publishes it with N1; 3600000
    // finds Bravo and tunes it with its mode but publishes nothing, as it is in no network;
    // 5000000 finds none and is tuned as a free frequency. A logical channel other than 0 is an
    // auxiliary one: the request answers OK and leaves the radio alone.
    auto freq = [](double f, int channel = 0) {
        return [f, channel](RadioControllerCtrlMsg& r) {
            r.set_frequency(f);
            r.set_logical_channel(channel);
        };
    };
    // The names are case-sensitive: "CAT" is taken, "cat" is refused and the type in force stays.
    auto ptt_type = [](const char* t) {
        return [t](RadioControllerCtrlMsg& r) { r.set_ptt_type(t); };
    };
    // Adds one entry to the repeated field. The rows that send no entry at all expect ERR.
    auto device = [](const char* d) {
        return [d](RadioControllerCtrlMsg& r) { r.add_devices()->set_name(d); };
    };
    auto radio = [](const char* n) {
        return [n](RadioControllerCtrlMsg& r) { r.set_radio_name(n); };
    };
    const auto squelch = [](const char* s) {
        return event_json(SQUELCH_CHANGED, false, false, false, "", s);
    };
    // A repeated PTT ON publishes this event again although no order goes to the driver.
    const auto ptt = [](bool on) { return event_json(PTT, false, on); };
    // A free frequency has no mode of its own: 5000000 is reported as LSB, left over from Bravo,
    // and no setMode call is made.
    const auto vfo = [](const char* net, const char* mode, const std::string& f) {
        return channel_json("VFO FREQ", net, mode, f, true);
    };

    // All requests are built here, before the first one is sent. Anything that must happen between
    // two rows belongs in before or check, which run inside the loop.
    const std::vector<row> rows = {
        {"unhandled type", req(SET_USE_DATA_MODE), ERR, {}, {}},
        {"scan status",
         req(SCAN_STATUS),
         OK,
         {},
         {},
         [](const RadioControllerCtrlMsg& r) { EXPECT_FALSE(r.scanning()); }},
        {"supported radios",
         req(GET_SUPPORTED_RADIOS),
         OK,
         {},
         {},
         [](const RadioControllerCtrlMsg& r) {
             // An ASSERT in a lambda leaves only that lambda, so the indexing below is skipped
             // when the size is wrong and the other rows still run. Index 24 is the last of the
             // 25, so a radio added to the list changes this row.
             ASSERT_EQ(r.radios_size(), 25);
             EXPECT_EQ(r.radios(0).name(), "None");
             EXPECT_EQ(r.radios(6).name(), "Icom IC7300");
             EXPECT_EQ(r.radios(24).name(), "SDRExample");
         }},
        {"serial devices skip empty names",
         req(GET_SERIAL_DEVICES),
         OK,
         {},
         {},
         [](const RadioControllerCtrlMsg& r) {
             // The count catches an extra entry, which the two name checks alone would miss.
             ASSERT_EQ(r.devices_size(), 2);
             EXPECT_EQ(r.devices(0).name(), "/dev/ttyUSB0");
             EXPECT_EQ(r.devices(1).name(), "/dev/ttyS0");
         }},
        {"current channel",
         req(GET_CHANNEL),
         OK,
         {},
         {},
         [](const RadioControllerCtrlMsg& r) {
             // No earlier row has tuned the radio, so this is still the channel chosen at the
             // start.
             ASSERT_EQ(r.channels_size(), 1);
             EXPECT_EQ(r.channels(0).name(), "Bravo");
             EXPECT_EQ(r.channels(0).net(), "NONE");
             EXPECT_EQ(r.channels(0).frequency(), 3600000.0);
         }},
        {"mode", req(CHANGE_MODE, mode("USB")), OK, {"setMode(USB)"}, {}},
        {"same mode again", req(CHANGE_MODE, mode("USB")), OK, {}, {}},
        {"AGC as stored", req(CHANGE_AGC, agc("AGC-F")), OK, {}, {}},
        {"AGC", req(CHANGE_AGC, agc("AGC-S")), OK, {"setAgc(AGC-S)"}, {}},
        {"AGC the radio refuses",
         req(CHANGE_AGC, agc("AGC-X")),
         OK,
         {"setAgc(AGC-X)"},
         {},
         {},
         [&] { b.rec->answer("setAgc", -1); }},
        {"squelch closed",
         req(CHANGE_SQUELCH, sql("S")),
         OK,
         {"setSquelch(S)"},
         {squelch("S")},
         {},
         [&] { b.rec->answer("setAgc", 0); }},
        {"squelch closed twice", req(CHANGE_SQUELCH, sql("S")), OK, {}, {}},
        {"squelch open", req(CHANGE_SQUELCH, sql("O")), OK, {"setSquelch(O)"}, {squelch("O")}},
        {"squelch open when open", req(CHANGE_SQUELCH, sql("O")), OK, {}, {}},
        {"volume up", req(VOLUME_UP), OK, {"setVolume(" + vol_up + ")"}, {}},
        {"volume set",
         req(VOLUME_SET, [](RadioControllerCtrlMsg& r) { r.set_level(0.5f); }),
         OK,
         {"setVolume(0.5)"},
         {},
         [](const RadioControllerCtrlMsg&) { EXPECT_EQ(setting("volume"), "0.500000"); }},
        {"frequency of a networked channel",
         req(SET_FREQUENCY, freq(7100000)),
         OK,
         {"setRxFrequency(7100000)", "setMode(USB)"},
         {channel_json("Alpha", "N1", "USB", "7100000", true)}},
        {"frequency of a channel outside every network",
         req(SET_FREQUENCY, freq(3600000)),
         OK,
         {"setRxFrequency(3600000)", "setMode(LSB)"},
         {}},
        {"free frequency",
         req(SET_FREQUENCY, freq(5000000)),
         OK,
         {"setRxFrequency(5000000)"},
         {vfo("NONE", "LSB", "5000000")}},
        {"free frequency again: sent again (the dial may have moved)",
         req(SET_FREQUENCY, freq(5000000)),
         OK,
         {"setRxFrequency(5000000)"},
         {vfo("NONE", "LSB", "5000000")}},
        {"frequency of an auxiliary channel", req(SET_FREQUENCY, freq(7100000, 1)), OK, {}, {}},
        {"frequency the radio refuses",
         req(SET_FREQUENCY, freq(6000000)),
         ERR,
         {"setRxFrequency(6000000)"},
         {},
         {},
         [&] { b.rec->answer("setRxFrequency", -1); }},
        {"memory mode leaves the free frequency",
         req(SET_MEM_MODE),
         OK,
         {"setRxFrequency(3600000)", "setMode(LSB)"},
         {channel_json("Bravo", "NONE", "LSB", B, false)},
         {},
         [&] { b.rec->answer("setRxFrequency", 0); }},
        {"channel up passes a channel without band receive",
         req(CHANNEL_UP),
         OK,
         {"setRxFrequency(7100000)", "setMode(USB)"},
         {channel_json("Alpha", "N1", "USB", "7100000", true)},
         [](const RadioControllerCtrlMsg&) { EXPECT_EQ(setting("lastUserChannel"), "Alpha"); }},
        {"channel up wraps round",
         req(CHANNEL_UP),
         OK,
         {"setRxFrequency(3600000)", "setMode(LSB)"},
         {channel_json("Bravo", "NONE", "LSB", B, false)}},
        {"channel down wraps round",
         req(CHANNEL_DOWN),
         OK,
         {"setRxFrequency(7100000)", "setMode(USB)"},
         {channel_json("Alpha", "N1", "USB", "7100000", true)}},
        {"channel down the radio refuses",
         req(CHANNEL_DOWN),
         OK,
         {"setRxFrequency(3600000)"},
         {},
         [](const RadioControllerCtrlMsg&) { EXPECT_EQ(setting("lastUserChannel"), "Alpha"); },
         [&] { b.rec->answer("setRxFrequency", -1); }},
        {"PTT on by VOX",
         req(PTT_ON),
         OK,
         {"setTxFrequency(3600000)"},
         {ptt(true)},
         {},
         [&] { b.rec->answer("setRxFrequency", 0); }},
        {"PTT on while on", req(PTT_ON), OK, {}, {ptt(true)}},
        {"PTT off by VOX", req(PTT_OFF), OK, {}, {ptt(false)}},
        {"PTT type CAT", req(CHANGE_PTT_TYPE, ptt_type("CAT")), OK, {}, {}},
        {"unknown PTT type is refused",
         req(CHANGE_PTT_TYPE, ptt_type("cat")),
         ERR,
         {},
         {},
         [&](const RadioControllerCtrlMsg&) { EXPECT_EQ(b.rc->ptt_type(), CAT); }},
        {"PTT on by CAT",
         req(PTT_ON),
         OK,
         {"setTxFrequency(3600000)", "setPttOn(5,0)"},
         {ptt(true)}},
        {"PTT off by CAT", req(PTT_OFF), OK, {"setPttOff(5,0)"}, {ptt(false)}},
        // The order may have keyed the radio all the same: released at once.
        {"PTT on the radio refuses",
         req(PTT_ON),
         ERR,
         {"setTxFrequency(3600000)", "setPttOn(5,0)", "setPttOff(5,0)"},
         {event_json(PTT_ERROR, false, false, false, "PTT ON command failed!")},
         {},
         [&] { b.rec->answer("setPttOn", -1); }},
        {"transmission disabled", req(GLOBAL_TX_ENABLE, flag(false)), OK, {}, {}},
        {"PTT on while disabled",
         req(PTT_ON),
         ERR,
         {},
         {event_json(PTT_ERROR, false, false, false, "Global TX disabled for 3.6e+06")}},
        {"transmission enabled",
         req(GLOBAL_TX_ENABLE, flag(true)),
         OK,
         {},
         {},
         {},
         [&] { b.rec->answer("setPttOn", 0); }},
        {"data mode already set", req(SET_MODE_DATA), OK, {}, {event_json(VOICE_MODE)}},
        {"voice mode",
         req(SET_MODE_VOICE),
         OK,
         {"setModeVoice()"},
         {event_json(VOICE_MODE, true), event_json(VOICE_MODE, true)}},
        {"split", req(SET_VFO_SPLIT, flag(true)), OK, {"setVfoSplit(1)"}, {}},
        {"split again", req(SET_VFO_SPLIT, flag(true)), OK, {}, {}},
        {"pull RTS high", req(SET_PULL_RTS_HIGH, flag(true)), OK, {"setPullRtsHigh(1)"}, {}},
        {"pull DTR high", req(SET_PULL_DTR_HIGH, flag(true)), OK, {"setPullDtrHigh(1)"}, {}},
        {"capabilities",
         req(GET_RADIO_CAPS),
         OK,
         {},
         {},
         [](const RadioControllerCtrlMsg& r) {
             // Lists come as one comma-separated string each. The controller does not hold
             // requests to them: an earlier row sends "AGC-X", which is not listed, and it still
             // reaches setAgc.
             EXPECT_EQ(r.cap_modes(), "USB,LSB");
             EXPECT_EQ(r.cap_agc_levels(), "AGC-F,AGC-S");
             EXPECT_FALSE(r.cap_volume_ctrl());
             EXPECT_FALSE(r.cap_network_select());
         }},
        {"mute disabled", req(USER_MUTE_DISABLE, flag(true)), OK, {}, {}},
        {"squelch while mute is disabled", req(CHANGE_SQUELCH, sql("S")), OK, {}, {}},
        {"mute enabled", req(USER_MUTE_DISABLE, flag(false)), OK, {}, {}},
        {"scan on",
         req(SET_SCAN, flag(true)),
         OK,
         {"setSquelch(S)", "setPttOff(5,0)", "setModeData()"},
         {squelch("S"), event_json(USER_SCAN_MODE, false, false, true), event_json(VOICE_MODE),
          event_json(SCANNING, false, false, true)}},
        {"scan status while scanning",
         req(SCAN_STATUS),
         OK,
         {},
         {},
         [](const RadioControllerCtrlMsg& r) { EXPECT_TRUE(r.scanning()); }},
        {"PTT on while scanning", req(PTT_ON), ERR, {}, {}},
        {"scan pause", req(SCAN_PAUSE), OK, {}, {event_json(SCANNING)}},
        {"scan resume",
         req(SCAN_RESUME),
         OK,
         {"setPttOff(5,0)"},
         {event_json(SCANNING, false, false, true)}},
        {"scan pause on an auxiliary channel",
         req(SCAN_PAUSE, [](RadioControllerCtrlMsg& r) { r.set_logical_channel(2); }),
         OK,
         {},
         {}},
        {"scan off",
         req(SET_SCAN, flag(false)),
         OK,
         {"setSquelch(O)", "setVfoSplit(0)"},
         {event_json(USER_SCAN_MODE), squelch("O"), event_json(SCANNING)}},
        {"scan cycle",
         req(START_SCAN_CYCLE),
         OK,
         {"setSquelch(S)", "setPttOff(5,0)"},
         {squelch("S")}},
        {"scan off ends the cycle first",
         req(SET_SCAN, flag(false)),
         OK,
         {"setSquelch(O)"},
         {event_json(CYCLE_ABORT), event_json(USER_SCAN_MODE), squelch("O"), event_json(SCANNING)}},
        {"serial device without a device", req(CHANGE_SERIAL_DEVICE), ERR, {}, {}},
        {"serial device that is no terminal",
         req(CHANGE_SERIAL_DEVICE, device("/etc/passwd")),
         ERR,
         {},
         {}},
        {"serial device None", req(CHANGE_SERIAL_DEVICE, device("None")), OK, {}, {}},
        {"PTT device without a device", req(CHANGE_PTT_DEVICE), ERR, {}, {}},
        {"PTT device None", req(CHANGE_PTT_DEVICE, device("None")), OK, {"setPttOff(5,0)"}, {}},
        {"driver change",
         req(CHANGE_DRIVER, radio("Icom IC7300@94")),
         OK,
         {"setPttOff(5,0)", "closeDriver()", "destroyed", "changeRadio(Icom IC7300,148)"},
         {},
         [&](const RadioControllerCtrlMsg&) { EXPECT_FALSE(b.rc->cat_open()); }},
        {"FlRig address that is not host:port",
         req(CHANGE_DRIVER, radio("FlRig@a b:12")),
         ERR,
         {},
         {}},
        {"FlRig port out of range",
         req(CHANGE_DRIVER, radio("FlRig@localhost:99999")),
         ERR,
         {},
         {}},
        {"FlRig",
         req(CHANGE_DRIVER, radio("FlRig@rig.local:12346")),
         OK,
         {"closeDriver()", "destroyed", "changeRadio(rig.local,12346)"},
         {}},
        {"release",
         req(SET_RELEASE, flag(true)),
         OK,
         {"closeDriver()", "destroyed", "changeRadio(None,255)"},
         {}},
        {"take the radio back, which does not open",
         req(SET_RELEASE, flag(false)),
         ERR,
         {"closeDriver()", "destroyed", "changeRadio(None,255)", "setPullRtsHigh(0)",
          "setPullDtrHigh(0)", "openDriver()"},
         {},
         {},
         [&] { b.rec->answer("openDriver", -1); }},
        {"open the driver, which does not open",
         req(OPEN_DRIVER),
         ERR,
         {"closeDriver()", "destroyed", "changeRadio(None,255)", "setPullRtsHigh(0)",
          "setPullDtrHigh(0)", "openDriver()"},
         {}},
        {"open the driver",
         req(OPEN_DRIVER),
         OK,
         {"closeDriver()", "destroyed", "changeRadio(None,255)", "setPullRtsHigh(0)",
          "setPullDtrHigh(0)", "openDriver()", "setRxFrequency(7100000)", "setMode(USB)",
          "setPttOff(5,0)", "setVfoModeA()", "setVfoSplit(0)", "setAgc(AGC-F)", "setVolume(0.5)",
          "setModeData()"},
         {channel_json("Alpha", "N1", "USB", "7100000", true), event_json(VOICE_MODE),
          event_json(STATUS, false, false, false, "Opened")},
         {},
         [&] { b.rec->answer("openDriver", 0); }},
    };
    // The checks below are EXPECTs, so one failing row does not hide the rest. Later failures may
    // only follow from the state it left, so the first one is the one to look at.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.before) r.before();
        // Calls and events are collected right after the reply, without waiting, so the controller
        // must have finished the request's work before it answers.
        const RadioControllerCtrlMsg reply = radio_request(r.request);
        EXPECT_EQ(reply.type(), r.reply);
        // Taking the calls also clears the record, so each row sees only its own.
        EXPECT_EQ(b.rec->take_calls(), r.calls);
        EXPECT_EQ(take_all_events(), r.events);
        // Runs after the calls are taken, and may itself ask the settings database, as the
        // lastUserChannel rows do.
        if (r.check) r.check(reply);
    }
}

}  // namespace tavrel
