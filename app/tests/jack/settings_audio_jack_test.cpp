// The settings pages that need sound devices, with no hardware: a JACK
// server of the test's own (dummy driver) gives the engine's modem and the
// operator's headset the same device names, so the audio page's refusal to
// put the operator and the transmitter on one device shows, and the modem
// has a sound card to send the radio page's tune tone through.
#include <unistd.h>

#include "app/tests/settings_fixture.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "qt_common/portaudio_operator_audioif.h"

namespace tavrel {

namespace {

using namespace settings_test;

// The server, the one PortAudio finds from now on.
struct jack_server {
    bool start() {
        setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        return server.start();
    }
    // Long periods and real-time scheduling, as on a station: on a busy
    // machine the card's callbacks are otherwise starved into the audio
    // watchdog, which ends the tune ("Error during TX.").
    jack_test::private_server server{
        "tavrel-settings-" + std::to_string(getpid()), {"-p", "1024"}, true};
};

struct with_jack : fixture {
    void SetUp() override {
        ASSERT_TRUE(jack.start());
        audio = std::make_unique<portaudio_operator_audioif>();
        headset = audio.get();
        fixture::SetUp();
    }
    void TearDown() override {
        fixture::TearDown();
        audio->stop();
        audio.reset();
        jack.server.stop();
    }
    std::unique_ptr<portaudio_operator_audioif> audio;
    jack_server jack;
};

using audio_page_jack = with_jack;

// The CI-V simulator as the radio and the modem's sound card on JACK.
struct radio_page_jack : with_radio {
    void SetUp() override {
        ASSERT_TRUE(jack.start());
        with_radio::SetUp();
    }
    void TearDown() override {
        with_radio::TearDown();
        jack.server.stop();
    }
    jack_server jack;
};

// Chooses `name` in a device list as the operator does.
void choose(fixture& f, QObject* page, const char* box, const QString& name) {
    f.eval(f.item(page, box),
           "currentIndex = list.indexOf('" + name + "'); activated(currentIndex)");
}

}  // namespace

// "Save and Test" stores the radio, reopens it and, with the radio's
// frequency known, asks for a tune on the current channel: the modem sends
// the tone through its sound card and the radio is keyed by CAT for it,
// then released.
TEST_F(radio_page_jack, save_and_test_opens_the_radio_and_keys_it_for_a_tune) {
    start_sim({});
    seed("audioOutputDevice", "system");
    seed("audioInputDevice", "system");
    start_window();
    // The window opens the sound card as it connects.
    ASSERT_TRUE(wait_for([] { return !jack_test::sound_cards().empty(); }, 10000))
        << jack_test::shell("jack_lsp 2>&1");
    qt_messages log;
    QObject* page = save_and_test_on_a_channel();
    // The tune lasts 5 s.
    ASSERT_TRUE(wait_for([&] { return !eval(page, "testInProgress").toBool(); }, 90000));
    const std::vector<std::string> shown = statuses(log);
    EXPECT_EQ(shown,
              (std::vector<std::string>{
                  "Initializing, please wait...", "Initialized, checking radio...",
                  "Sending TUNE tone,\ncheck that radio is Transmitting", "Test complete."}));
    EXPECT_TRUE(eval(item(page, "saveAndTestButton"), "enabled").toBool());
    // The tune went out once the reopened card had reported open.
    EXPECT_TRUE(eval(page, "cardOpened").toBool());
    EXPECT_DOUBLE_EQ(root_value("currentFreq").toDouble(), 7100000);
    // The simulator was keyed and is unkeyed.
    EXPECT_TRUE(sim_was_keyed());
    expect_radio_saved(page);
}

TEST_F(audio_page_jack, one_device_never_serves_both_the_operator_and_the_transmitter) {
    start_window();
    QObject* page = open("AudioSettingsPage");
    ASSERT_TRUE(wait_for([&] {
        return eval(page,
                    "modemOutputs.length > 0 && operatorOutputs.length > 0 && "
                    "modemInputs.length > 0")
            .toBool();
    })) << eval(page,
                "JSON.stringify([modemInputs, modemOutputs, operatorInputs, operatorOutputs])")
               .toString()
               .toStdString();
    // A device both lists hold.
    const QString shared =
        eval(page,
             "operatorOutputs.filter(function (d) { return modemOutputs.indexOf(d) >= 0 })[0]")
            .toString();
    ASSERT_FALSE(shared.isEmpty());

    choose(*this, page, "operatorOutputBox", shared);
    EXPECT_EQ(config("UIAudioOutputDevice").toString(), shared);
    const std::string before = setting("audioOutputDevice");
    choose(*this, page, "modemOutputBox", shared);
    EXPECT_TRUE(eval(item(page, "audioProblemDialog"), "visible").toBool());
    EXPECT_EQ(eval(item(page, "modemOutputBox"), "currentIndex").toInt(), -1);
    EXPECT_EQ(setting("audioOutputDevice"), before);
    eval(item(page, "audioProblemDialog"), "accept()");

    // With the operator's audio off the transmitter may have it.
    click(page, "operatorEnableBox");
    choose(*this, page, "modemOutputBox", shared);
    EXPECT_EQ(stored("audioOutputDevice", shared.toStdString()), shared.toStdString());
    EXPECT_EQ(root_value("audioOutputDeviceName").toString(), shared);
    const QString input = eval(page, "modemInputs[0]").toString();
    choose(*this, page, "modemInputBox", input);
    EXPECT_EQ(stored("audioInputDevice", input.toStdString()), input.toStdString());
    leave(page);

    // The page shows the stored devices again.
    page = open("AudioSettingsPage");
    EXPECT_EQ(shows(page, "modemOutputBox", "currentText", shared.toStdString()),
              shared.toStdString());
    EXPECT_EQ(shows(page, "modemInputBox", "currentText", input.toStdString()),
              input.toStdString());
    EXPECT_FALSE(eval(item(page, "operatorEnableBox"), "checked").toBool());
}

// A fresh station: the modem's input, then its output chosen at once, as an
// operator does; the sound card opens on them (an output and an input port on
// the server) without a restart.
TEST_F(audio_page_jack, choosing_the_modem_devices_opens_the_sound_card) {
    start_window();
    QObject* page = open("AudioSettingsPage");
    ASSERT_TRUE(wait_for(
        [&] { return eval(page, "modemOutputs.length > 0 && modemInputs.length > 0").toBool(); }));
    ASSERT_TRUE(jack_test::sound_cards().empty());
    choose(*this, page, "modemInputBox", "system");
    choose(*this, page, "modemOutputBox", "system");
    EXPECT_TRUE(wait_for([] { return !jack_test::sound_cards().empty(); }, 10000))
        << jack_test::shell("jack_lsp 2>&1");
    EXPECT_EQ(setting("audioOutputDevice"), "system");
}

}  // namespace tavrel
