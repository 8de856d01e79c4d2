// Channels and networks from the database: the order of the list, the
// current channel kept across reloads, the networks' attributes in the
// channels, the last user channel, and the driver's frequency reports.
#include <gtest/gtest.h>

#include "radio/radiocontroller.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

std::string current_channel() {
    const RadioControllerCtrlMsg r = radio_request(GET_CHANNEL);
    EXPECT_EQ(r.type(), OK);
    return r.channels_size() ? r.channels(0).name() : std::string("<none>");
}

// The names of the CHANNEL events published since the last call.
std::vector<std::string> channel_names() {
    std::vector<std::string> out;
    for (const auto& e : take(mailbox::cat_events_stub())) {
        RadioEventMsgB m;
        EXPECT_TRUE(m.deserialize_json(e));
        if (m.type() == CHANNEL) out.push_back(m.name());
    }
    return out;
}

}  // namespace

TEST(RadioChannels, OrderedByFrequencyAndTheCurrentOneKeptAcrossReloads) {
    bench b;
    add_channel({"F14", 14100000, "USB"});
    add_channel({"F3", 3600000, "LSB"});
    add_channel({"F21", 21100000, "USB"});
    add_channel({"F7", 7100000, "USB"});
    b.start();
    EXPECT_EQ(current_channel(), "F3");
    take_events();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(radio_request(CHANNEL_UP).type(), OK);
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"F7", "F14", "F21", "F3"}));
    ASSERT_EQ(radio_request(CHANNEL_UP).type(), OK);  // on F7
    b.rec->take_calls();
    take_events();

    // A new channel below it moves it one place up the list: the reload
    // finds the current channel again by its frequency.
    add_channel({"F1", 1900000, "LSB"});
    // The reload ends with the networks', which announces the current
    // channel with its network; the channels' reload before it may announce
    // it without one (the networks are not loaded yet).
    std::vector<std::string> seen;
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : take(mailbox::cat_events_stub())) seen.push_back(e);
        return !seen.empty() && seen.back().find("\"net\":\"NONE\"") != std::string::npos;
    }));
    for (const auto& e : seen) EXPECT_NE(e.find("\"name\":\"F7\""), std::string::npos) << e;
    EXPECT_EQ(current_channel(), "F7");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(radio_request(CHANNEL_DOWN).type(), OK);
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"F3", "F1", "F21", "F14", "F7"}));
}

TEST(RadioChannels, NetworksGiveTheirChannelsNameAndVoiceFromTheirRows) {
    bench b;
    add_channel({"V", 5000000, "USB"});
    add_channel({"D", 6000000, "USB"});
    add_channel({"Free", 7000000, "USB"});
    add_network({"Voice", 300, 6, 0, 1, true, true, "V"});
    add_network({"Data", 300, 6, 0, 1, false, true, "D, Free"});  // " Free" names no channel
    b.start();
    take_events();
    struct step {
        double frequency;
        std::string event;
    };
    const step steps[] = {
        {5000000, channel_json("V", "Voice", "USB", "5000000", true)},
        {6000000, channel_json("D", "Data", "USB", "6000000", false)},
        {7000000, ""},  // outside every network: tuned without an event
    };
    for (const step& s : steps) {
        RadioControllerCtrlMsg m;
        m.set_type(SET_FREQUENCY);
        m.set_frequency(s.frequency);
        ASSERT_EQ(radio_request(m).type(), OK);
        EXPECT_EQ(take_events(),
                  s.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.event});
    }
    RadioControllerCtrlMsg g = radio_request(GET_CHANNEL);
    ASSERT_EQ(g.channels_size(), 1);
    EXPECT_EQ(g.channels(0).name(), "Free");
    EXPECT_EQ(g.channels(0).net(), "NONE");
}

TEST(RadioChannels, ScanChannelUpTunesTheCurrentChannelAgain) {
    bench b;
    add_channel({"A", 7000000, "USB"});
    add_channel({"B", 8000000, "LSB"});
    b.start();
    ASSERT_EQ(radio_request(CHANNEL_UP).type(), OK);  // on B
    RadioControllerCtrlMsg m;                         // off to a free VFO frequency
    m.set_type(SET_FREQUENCY);
    m.set_frequency(9100000);
    ASSERT_EQ(radio_request(m).type(), OK);
    b.rec->take_calls();
    EXPECT_EQ(b.rc->scanChanUp(), 0);
    const auto calls = b.rec->take_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setRxFrequency(8000000)"), calls.end());
    EXPECT_EQ(current_channel(), "B");
}

// The readout asks for the channel again whenever the radio opens: the
// answer is what the radio is tuned to, a free frequency included, with the
// channel's voice permission.
TEST(RadioChannels, GetChannelAnswersWhatTheRadioIsTunedTo) {
    bench b;
    add_channel({"V", 5000000, "USB"});
    add_network({"Voice", 300, 6, 0, 1, true, true, "V"});
    b.start();
    auto tune = [](double hz) {
        RadioControllerCtrlMsg m;
        m.set_type(SET_FREQUENCY);
        m.set_frequency(hz);
        ASSERT_EQ(radio_request(m).type(), OK);
    };
    auto answer = [] {
        const RadioControllerCtrlMsg g = radio_request(GET_CHANNEL);
        EXPECT_EQ(g.channels_size(), 1);
        return g.channels_size() ? g.channels(0) : ::Channel();
    };
    tune(5000000);
    ::Channel c = answer();
    EXPECT_EQ(c.name(), "V");
    EXPECT_EQ(c.frequency(), 5000000);
    EXPECT_TRUE(c.voice());

    tune(7079000);
    c = answer();
    EXPECT_EQ(c.name(), "VFO FREQ");
    EXPECT_EQ(c.frequency(), 7079000);
    EXPECT_EQ(c.mode(), "USB");

    tune(5000000);
    EXPECT_EQ(answer().name(), "V");
}

TEST(RadioChannels, ALastUserChannelThatIsGoneLeavesAValidCurrentChannel) {
    bench b(settings_map{{"lastUserChannel", "Gone"}});
    add_channel({"A", 7000000, "USB"});
    add_channel({"B", 8000000, "USB"});
    b.start();
    EXPECT_TRUE(b.rc->cat_open());
    EXPECT_EQ(current_channel(), "A");
    ASSERT_EQ(radio_request(CHANNEL_UP).type(), OK);
    EXPECT_EQ(current_channel(), "B");
}

TEST(RadioChannels, TheLastUserChannelIsRestoredOnOpen) {
    bench b(settings_map{{"lastUserChannel", "B"}});
    add_channel({"A", 7000000, "USB"});
    add_channel({"B", 8000000, "LSB"});
    b.start();
    const auto calls = b.rec->take_calls();
    const std::vector<std::string> tuned(calls.begin() + 4, calls.begin() + 6);
    EXPECT_EQ(tuned, (std::vector<std::string>{"setRxFrequency(8000000)", "setMode(LSB)"}));
    EXPECT_EQ(current_channel(), "B");
}

TEST(RadioChannels, FrequencyReportsSelectTheFirstChannelOfExactlyThatFrequency) {
    bench b;
    add_channel({"A", 7000000, "USB"});
    add_channel({"A2", 7000000, "USB"});
    add_channel({"B", 8000000, "USB"});
    add_channel({"C", 9000000, "USB"});
    add_network({"N", 300, 6, 0, 1, false, true, "A,A2,C"});
    b.start();
    take_events();
    b.rc->frequencyEvent(9000000.5);  // half a hertz away: no channel
    EXPECT_EQ(take_events(), std::vector<std::string>{});
    EXPECT_EQ(current_channel(), "VFO FREQ");
    b.rc->frequencyEvent(8000000);  // outside every network: current, no event
    EXPECT_EQ(take_events(), std::vector<std::string>{});
    EXPECT_EQ(current_channel(), "B");
    b.rc->frequencyEvent(7000000);
    const auto names = channel_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(current_channel(), names[0]);  // the first of the two in the list
    b.rc->scanEvent(true);
    EXPECT_EQ(take_events(), std::vector<std::string>{});
}

// A voice channel beside the ALE one: two channels of one frequency, one of
// them in no network, whichever is stored first. A report of their
// frequency leaves the radio on the one it is on; a selection of it (a call
// on the network) lands on the network's, announced, so that every listener
// knows where the radio is.
TEST(RadioChannels, AChannelInNoNetworkOnTheSameFrequencyNeverDisplacesTheNetworks) {
    for (const bool twin_first : {true, false}) {
        SCOPED_TRACE(twin_first ? "stored first" : "stored last");
        bench b;
        if (twin_first) add_channel({"PASTE1", 7102000, "USB"});
        add_channel({"CH1", 7102000, "USB"});
        if (!twin_first) add_channel({"PASTE1", 7102000, "USB"});
        add_channel({"CH2", 10145000, "USB"});
        add_network({"N", 300, 6, 0, 1, false, true, "CH1,CH2"});
        b.start();
        auto select = [](double hz) {
            RadioControllerCtrlMsg m;
            m.set_type(SET_FREQUENCY);
            m.set_frequency(hz);
            return radio_request(m).type();
        };
        const std::vector<std::string> ch1 = {channel_json("CH1", "N", "USB", "7102000", false)};
        ASSERT_EQ(select(10145000), OK);
        take_events();
        EXPECT_EQ(select(7102000), OK);
        EXPECT_EQ(take_events(), ch1);
        EXPECT_EQ(current_channel(), "CH1");
        b.rc->frequencyEvent(7102000);  // the radio confirms
        EXPECT_EQ(take_events(), ch1);
        EXPECT_EQ(current_channel(), "CH1");

        // The operator steps to the other one: a report keeps it current.
        for (int i = 0; i < 3 && current_channel() != "PASTE1"; ++i)
            ASSERT_EQ(radio_request(CHANNEL_UP).type(), OK);
        ASSERT_EQ(current_channel(), "PASTE1");
        take_events();
        b.rc->frequencyEvent(7102000);
        EXPECT_EQ(take_events(), std::vector<std::string>{});
        EXPECT_EQ(current_channel(), "PASTE1");
        EXPECT_EQ(select(7102000), OK);
        EXPECT_EQ(take_events(), ch1);
        EXPECT_EQ(current_channel(), "CH1");
    }
}

}  // namespace tavrel

namespace tavrel {

// Whatever the radio reported or was sent before (the operator may have
// turned the dial, and most radios never say so), each selection sends the
// channel's frequency and mode and each PTT ON the transmit frequency.
// Nothing goes to a keyed radio: selecting the channel it transmits on
// keeps the transmission going, selecting another releases first, and a
// release that fails sends nothing.
TEST(RadioChannels, EverySelectionAndEveryKeyingSendTheFrequency) {
    bench b(settings_map{{"pttMethod", "CAT"}});
    add_channel({"CH1", 7102000, "USB"});
    add_channel({"CH2", 10145000, "LSB"});
    b.start();
    auto select = [](double hz) {
        RadioControllerCtrlMsg m;
        m.set_type(SET_FREQUENCY);
        m.set_frequency(hz);
        return radio_request(m).type();
    };
    using calls = std::vector<std::string>;
    const calls ch1 = {"setRxFrequency(7102000)", "setMode(USB)"};
    EXPECT_EQ(select(7102000), OK);
    b.rec->take_calls();
    EXPECT_EQ(select(7102000), OK);
    EXPECT_EQ(b.rec->take_calls(), ch1) << "the channel the radio is on, again";
    b.rc->frequencyEvent(14200000);
    EXPECT_EQ(select(7102000), OK);
    EXPECT_EQ(b.rec->take_calls(), ch1) << "after the dial was reported";

    const calls keying = {"setTxFrequency(7102000)", "setPttOn(5,0)"};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(radio_request(PTT_ON).type(), OK);
        EXPECT_EQ(b.rec->take_calls(), keying) << "keying " << round;
        EXPECT_EQ(radio_request(PTT_OFF).type(), OK);
        b.rec->take_calls();
    }

    EXPECT_EQ(radio_request(PTT_ON).type(), OK);
    b.rec->take_calls();
    EXPECT_EQ(select(7102000), OK);
    EXPECT_EQ(b.rec->take_calls(), calls{}) << "keyed on that channel: it goes on";
    EXPECT_EQ(select(10145000), OK);
    EXPECT_EQ(b.rec->take_calls(),
              (calls{"setPttOff(5,0)", "setRxFrequency(10145000)", "setMode(LSB)"}));

    EXPECT_EQ(radio_request(PTT_ON).type(), OK);
    b.rec->answer("setPttOff", -1);
    b.rec->take_calls();
    EXPECT_EQ(select(7102000), ERR);
    EXPECT_EQ(b.rec->take_calls(), calls{"setPttOff(5,0)"}) << "not released: nothing sent";
    b.rec->answer("setPttOff", 0);
    EXPECT_EQ(select(7102000), OK);
    EXPECT_EQ(b.rec->take_calls(),
              (calls{"setPttOff(5,0)", "setRxFrequency(7102000)", "setMode(USB)"}));
}

}  // namespace tavrel

namespace tavrel {

namespace {

// The channel the radio controller names, once a reload that a change of
// the lists started has announced it (the last event of a reload names the
// current channel).
std::string current_after_reload() {
    std::string last;
    EXPECT_TRUE(eventually([&] {
        for (const auto& n : channel_names()) last = n;
        return !last.empty() && current_channel() == last;
    }));
    return current_channel();
}

// Starts the controller on the lists stored so far, without the change
// events they left (its start loads them anyway): no reload runs later.
void start_on_stored_lists(bench& b) {
    take(mailbox::channeldb_events_rc());
    take(mailbox::networkdb_events_rc());
    b.start();
}

RadioControllerCtrlMsg select_request(double hz, const std::string& name = "") {
    RadioControllerCtrlMsg m;
    m.set_type(SET_FREQUENCY);
    m.set_frequency(hz);
    if (!name.empty()) m.add_channels()->set_name(name);
    return m;
}

}  // namespace

// A voice channel in no network listed before the network's channel at the
// same frequency: whatever the operator adds, edits or takes out around it,
// the current channel stays the one it was, by its name; only a channel
// that is gone is looked for by its frequency (the network's one first).
TEST(RadioChannels, TheCurrentChannelStaysByNameAcrossEveryChangeOfTheLists) {
    bench b;
    add_channel({"VOICE1", 7102000, "LSB"});
    add_channel({"CH1", 7102000, "USB"});
    add_channel({"CH2", 10145000, "USB"});
    add_network({"NET1", 300, 6, 0, 1, false, true, "CH1,CH2"});
    start_on_stored_lists(b);
    ASSERT_EQ(radio_request(select_request(7102000)).type(), OK);
    ASSERT_EQ(current_channel(), "CH1");
    take_events();

    ChannelDbCtrlMsg edit;
    edit.set_type(MOD_CHANNEL);
    edit.set_name("VOICE1");
    edit.set_frequency(7102000);
    edit.set_mode("LSB");
    edit.set_bandrxenable(true);
    edit.set_bandtxenable(true);
    struct step {
        const char* what;
        std::function<void()> change;
        const char* current;
    } steps[] = {
        {"a new channel",
         [] {
             add_channel({"CH9", 7200000, "USB"});
         },
         "CH1"},
        {"an edit of the channel beside it", [&] { ask(mailbox::channeldb_pair(), edit); }, "CH1"},
        {"a new network",
         [] {
             add_network({"NET2", 300, 6, 0, 1, false, true, "CH9"});
         },
         "CH1"},
        {"the operator on the other one, then a new channel",
         [] {
             for (int i = 0; i < 5 && current_channel() != "VOICE1"; ++i)
                 radio_request(CHANNEL_DOWN);
             take_events();
             add_channel({"CH10", 14100000, "USB"});
         },
         "VOICE1"},
        {"the current one gone",
         [] {
             ChannelDbCtrlMsg gone;
             gone.set_type(DELETE_CHANNEL);
             gone.set_name("VOICE1");
             ask(mailbox::channeldb_pair(), gone);
         },
         "CH1"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(current_after_reload(), s.current);
        take_events();
    }
}

// Two channels in networks at one frequency, a selective-call network's in
// LSB listed before the ALE network's in USB: the link controller names the
// channel it calls on, and the radio takes that one, in its mode. A name
// that is not on that frequency (or not there at all) tunes by frequency.
TEST(RadioChannels, ASelectionThatNamesAChannelTunesThatChannelInItsMode) {
    bench b;
    add_channel({"VOICE1", 7102000, "LSB"});
    add_channel({"CH1", 7102000, "USB"});
    add_network({"SEL1", 300, 4, 0, 1, true, true, "VOICE1"});
    add_network({"NET1", 300, 6, 0, 1, false, true, "CH1"});
    start_on_stored_lists(b);
    ASSERT_EQ(current_channel(), "VOICE1");
    struct {
        const char* name;
        const char* current;
        const char* mode;
    } cases[] = {{"CH1", "CH1", "setMode(USB)"},
                 {"VOICE1", "VOICE1", "setMode(LSB)"},
                 {"GONE", "VOICE1", "setMode(LSB)"},  // the current one stays
                 {"CH1", "CH1", "setMode(USB)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.rec->take_calls();
        ASSERT_EQ(radio_request(select_request(7102000, c.name)).type(), OK);
        EXPECT_EQ(current_channel(), c.current);
        const auto calls = b.rec->take_calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.mode), calls.end());
        ASSERT_EQ(radio_request(select_request(10000000)).type(), OK);  // away, a free one
    }
}

// A station set up by a code plug: no channel was ever chosen ("--", as the
// engine's settings have it) when the plug's radio is opened. The channel
// the window shows (the current one) becomes the radio's: tuned and
// announced, so the modem hears on it with its frequency.
TEST(RadioChannels, OpeningTheRadioWithoutAKnownLastChannelTunesAndAnnouncesTheCurrentOne) {
    bench b(settings_map{{"lastUserChannel", "--"}});
    add_channel({"VOICE1", 7102000, "LSB"});
    add_channel({"CH1", 7102000, "USB"});
    add_network({"NET1", 300, 6, 0, 1, false, true, "CH1"});
    start_on_stored_lists(b);
    const std::string shown = current_channel();
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open ? "the plug's radio opened" : "the engine's start");
        if (open) {
            take_events();
            b.rec->take_calls();
            ASSERT_EQ(radio_request(OPEN_DRIVER).type(), OK);
            EXPECT_EQ(channel_names(), std::vector<std::string>{shown});
        }
        EXPECT_EQ(current_channel(), shown);
        const auto calls = b.rec->take_calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "setRxFrequency(7102000)"), calls.end());
    }
}

}  // namespace tavrel
