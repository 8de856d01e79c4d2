// The audio settings page with named sound devices and no hardware: a JACK
// server of the test's own (dummy driver) gives the engine's modem and the
// operator's headset the same device names, so the page's refusal to put
// the operator and the transmitter on one device shows.
#include <unistd.h>

#include "app/tests/settings_fixture.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "qt_common/portaudio_operator_audioif.h"

namespace tavrel {

namespace {

using namespace settings_test;

struct with_jack : fixture {
    void SetUp() override {
        setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(server.start());
        audio = std::make_unique<portaudio_operator_audioif>();
        headset = audio.get();
        fixture::SetUp();
    }
    void TearDown() override {
        fixture::TearDown();
        audio->stop();
        audio.reset();
        server.stop();
    }
    std::unique_ptr<portaudio_operator_audioif> audio;
    jack_test::private_server server{"tavrel-settings-" + std::to_string(getpid())};
};

using audio_page_jack = with_jack;

// Chooses `name` in a device list as the operator does.
void choose(fixture& f, QObject* page, const char* box, const QString& name) {
    f.eval(f.item(page, box),
           "currentIndex = list.indexOf('" + name + "'); activated(currentIndex)");
}

}  // namespace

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

}  // namespace tavrel
