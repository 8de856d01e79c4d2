// A station's own complete code plug saved and loaded back through the Code
// Plugs page, with the radio on the CI-V simulator and the modem's sound
// card and the operator's headset on a JACK server of the test's own: the
// apply replaces the radio's driver, its sound card and the lists while the
// sound card's callback runs, and the station must come through it whole.
#include <unistd.h>

#include <QUrl>

#include "app/tests/settings_fixture.h"
#include "codeplugs/oxcodeplugloader.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "qt_common/portaudio_operator_audioif.h"

namespace tavrel {

namespace {

using namespace settings_test;

struct codeplug_jack : with_radio {
    void SetUp() override {
        setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(server.start());
        audio = std::make_unique<portaudio_operator_audioif>();
        headset = audio.get();
        with_radio::SetUp();
    }
    void TearDown() override {
        with_radio::TearDown();
        audio->stop();
        audio.reset();
        server.stop();
    }
    // The page's OK dialog shows `text`.
    bool ok_shows(QObject* page, const QString& text) {
        return wait_for(
            [&] {
                return eval(page, "okDialog.opened").toBool() &&
                       eval(page, "okDialog.text").toString() == text;
            },
            30000);
    }
    std::unique_ptr<portaudio_operator_audioif> audio;
    jack_test::private_server server{"tavrel-codeplug-" + std::to_string(getpid())};
};

}  // namespace

TEST_F(codeplug_jack, loading_the_stations_own_plug_again_and_again_keeps_it_running) {
    start_sim({});
    seed("audioOutputDevice", "system");
    seed("audioInputDevice", "system");
    seed("radioType", "Icom IC7300@94");
    seed("catSerialDevice", cat);
    seed("pttMethod", "CAT");
    start_window();
    OxCodePlugLoader oxplug;
    qml->rootContext()->setContextProperty("oxplug", &oxplug);
    ASSERT_TRUE(wait_for([] { return !jack_test::sound_cards().empty(); }, 10000))
        << jack_test::shell("jack_lsp 2>&1");
    // Lists as a station has them: merging the plug deletes and adds each
    // entry again, and its self address is refused as already there.
    bridge->newChannel("CH1", 7100000, "USB", true, true, true, true, false);
    bridge->newChannel("CH2", 10145000, "LSB", true, true, true, true, true);
    bridge->newNetwork("HFN", 300, 6, 60, 10, "None", false, true, true, "CH1,CH2");
    bridge->newAddress("K9ME", "HFN", 1);
    bridge->newNet("NET1", "N1", "HFN", 1, 1, "AAA,K9ME");
    sync();
    bridge->getChannels();
    bridge->getNetworks();
    bridge->getNets();
    bridge->getAllAddresses();

    const QString plug = QUrl::fromLocalFile(home.path() + "/own.oxp").toString();
    QObject* page = open("CodePlugsPage");
    ASSERT_NE(page, nullptr);
    eval(page, "startSave('complete'); chooseSaveFile('" + plug + "')");
    ASSERT_TRUE(ok_shows(page, "Saved Successfully"));

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("load " + std::to_string(round + 1));
        eval(page, "okDialog.close(); overwrite = false; loadFile('" + plug + "')");
        ASSERT_TRUE(ok_shows(page, "Loaded Successfully"));
        sync();
        ASSERT_TRUE(wait_for([] { return !jack_test::sound_cards().empty(); }, 10000))
            << jack_test::shell("jack_lsp 2>&1");
    }
}

}  // namespace tavrel
