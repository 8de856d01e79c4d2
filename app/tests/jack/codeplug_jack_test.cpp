// A station's own complete code plug saved and loaded back through the Code
// Plugs page, with the radio on the CI-V simulator and the modem's sound
// card and the operator's headset on a JACK server of the test's own: the
// apply replaces the radio's driver, its sound card and the lists while the
// sound card's callback runs, and the station must come through it whole.
#include <unistd.h>

#include <QFile>
#include <QUrl>

#include "app/tests/settings_fixture.h"
#include "codeplugs/oxcodeplugloader.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "qt_common/portaudio_operator_audioif.h"

namespace tavrel {

namespace {

using namespace settings_test;

// How long a device may take to open (again) before the test says it never
// did: a bound for a fault, not a speed to meet; a loaded two-core machine
// can take several seconds for one reopen of the radio and its sound card.
constexpr int device_wait_ms = 45000;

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
        // (Nothing more was made when the server could not start.)
        if (audio) audio->stop();
        audio.reset();
        server.stop();
    }
    // How often the simulated radio has been sent `frame` so far.
    int sim_frames(const std::string& frame) {
        sim->write_line("frames");
        EXPECT_TRUE(sim->wait_lines("frames", ++frame_reads));
        const std::vector<std::string> all = sim->lines_starting("frames");
        if (all.size() < frame_reads) return -1;
        const std::string& l = all[frame_reads - 1];
        int n = 0;
        for (std::size_t at = l.find(frame); at != std::string::npos; at = l.find(frame, at + 1))
            ++n;
        return n;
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
    std::size_t frame_reads = 0;
    std::unique_ptr<portaudio_operator_audioif> audio;
    // Long periods and real-time scheduling, as on a station: on a busy
    // machine the card's callbacks are otherwise starved into the audio
    // watchdog, and every reopen waits on a starved server.
    jack_test::private_server server{
        "tavrel-codeplug-" + std::to_string(getpid()), {"-p", "1024"}, true};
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
    ASSERT_TRUE(wait_for([] { return !jack_test::sound_cards().empty(); }, device_wait_ms))
        << jack_test::shell("jack_lsp 2>&1");
    // Lists as a station has them: merging the plug deletes and adds each
    // entry again, and its self address, already there, is kept as it is.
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

    // Each opening of the radio selects VFO A once; each opening of the
    // sound card logs the device it found.
    const std::string vfo_a = "94 E0 07 00 FD";
    int sound_card_opens = 0;
    QObject::connect(bridge.get(), &backend_stub_qt::appendLog, [&](const QString& line) {
        if (line.contains("Sink device number = ")) ++sound_card_opens;
    });
    // A sound server stalled by a busy machine makes the engine's audio
    // watchdog report the card and open it again: such openings are not the
    // load's.
    int stalls = 0;
    QObject::connect(bridge.get(), &backend_stub_qt::audioInterfaceError, [&] { ++stalls; });
    // The engine started before the radio was stored: open it now.
    bridge->openCat();
    int radio_opens_before = 0;
    ASSERT_TRUE(
        wait_for([&] { return (radio_opens_before = sim_frames(vfo_a)) == 1; }, device_wait_ms));
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("load " + std::to_string(round + 1));
        eval(page, "okDialog.close(); overwrite = false; loadFile('" + plug + "')");
        ASSERT_TRUE(ok_shows(page, "Loaded Successfully"))
            << eval(page, "partialDialog.text + errorDialog.text").toString().toStdString();
        ASSERT_TRUE(
            wait_for([&] { return eval(page, "openDue").toString().isEmpty(); }, device_wait_ms));
        sync();
        ASSERT_TRUE(wait_for([] { return !jack_test::sound_cards().empty(); }, device_wait_ms))
            << jack_test::shell("jack_lsp 2>&1");
        // The radio answers on its line again before the next load.
        ASSERT_TRUE(wait_for([&] { return sim_frames(vfo_a) == radio_opens_before + round + 1; },
                             device_wait_ms))
            << sim_frames(vfo_a) - radio_opens_before << " openings of the radio";
    }
    // One opening of each device per load (and the sound card's with the
    // radio's first opening above), and none left to come.
    EXPECT_TRUE(wait_for([&] { return sound_card_opens >= rounds + 1; }, device_wait_ms))
        << sound_card_opens;
    wait_for([] { return false; }, 1000);  // a second opening would be logged by now
    if (stalls == 0)
        EXPECT_EQ(sound_card_opens, rounds + 1);
    else  // a stall's reopen may take a few tries
        EXPECT_LE(sound_card_opens, rounds + 1 + 3 * stalls) << stalls << " stalls";
    EXPECT_EQ(sim_frames(vfo_a), radio_opens_before + rounds);
    sim->write_line("state");
    ASSERT_TRUE(sim->wait_lines("state ", 1));
    EXPECT_NE(sim->lines_starting("state ").at(0).find("ptt=0"), std::string::npos);

    // The plug's own radio and sound-card settings are the ones opened,
    // though they are stored while the reopen is already asked for: here
    // the radio moves to the other port.
    std::string text;
    {
        QFile f(home.path() + "/own.oxp");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        text = f.readAll().toStdString();
    }
    const std::size_t at = text.find(cat);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, cat.size(), cat + "-aux");
    {
        QFile f(home.path() + "/moved.oxp");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(text));
    }
    eval(page, "okDialog.close(); loadFile('" +
                   QUrl::fromLocalFile(home.path() + "/moved.oxp").toString() + "')");
    ASSERT_TRUE(ok_shows(page, "Loaded Successfully"))
        << eval(page, "partialDialog.text + errorDialog.text").toString().toStdString();
    EXPECT_EQ(stored("catSerialDevice", cat + "-aux"), cat + "-aux");
    EXPECT_TRUE(
        wait_for([&] { return holds_open(cat + "-aux") && !holds_open(cat); }, device_wait_ms));
}

}  // namespace tavrel
