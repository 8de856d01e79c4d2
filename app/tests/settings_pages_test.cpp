// The settings pages in the station's own window against the real engine
// in this process: each page reads its values from the engine when it
// opens and writes what the operator changes; what reaches the engine's
// settings.db is read back with the sqlite3 shell once the page is left.
#include <QFile>
#include <QUrl>

#include "app/tests/settings_fixture.h"

namespace tavrel {

namespace {

using namespace qt_test;
using namespace settings_test;

using settings_pages = fixture;

}  // namespace

// The RECENTS badge counts what came since the operator last looked: a
// visit clears it for good (a restart keeps it cleared), what comes while
// Recents is shown adds nothing, and what was not seen is still counted
// at the next start.
TEST_F(settings_pages, the_recents_badge_clears_on_a_visit_and_stays_cleared) {
    start_window();
    QObject* window = root->findChild<QObject*>("main_window");
    auto heard = [&](const char* address) {
        eval(root, QString("newStationsModel.newEvent('%1', 6, 0, 0, 7102000, 'CH1', 'NET1', 0, "
                           "120, 1, '--', 1700000000)")
                       .arg(address));
    };
    auto badge = [&] { return eval(root->findChild<QObject*>("recentsButton"), "badge.text"); };
    QMetaObject::invokeMethod(window, "selectRadioPage");
    EXPECT_EQ(badge().toString(), "0");  // a fresh station
    heard("CHARLIE");
    heard("DELTA");
    EXPECT_EQ(badge().toString(), "2");
    QMetaObject::invokeMethod(window, "selectActivityPage");
    EXPECT_EQ(badge().toString(), "0");
    heard("ECHO");  // seen as it comes
    EXPECT_EQ(badge().toString(), "0");
    QMetaObject::invokeMethod(window, "selectRadioPage");
    EXPECT_EQ(badge().toString(), "0");

    restart();
    window = root->findChild<QObject*>("main_window");
    EXPECT_EQ(badge().toString(), "0");
    EXPECT_EQ(root_value("newStationsCount").toInt(), 3);  // the list keeps them
    heard("FOXTROT");
    EXPECT_EQ(badge().toString(), "1");
    restart();
    window = root->findChild<QObject*>("main_window");
    EXPECT_EQ(badge().toString(), "1");
    QMetaObject::invokeMethod(window, "selectActivityPage");
    EXPECT_EQ(badge().toString(), "0");
}

// A fresh station, with no channel yet, has its radio assets up: the radio
// view shows the green mark, and still after the first channel is added,
// as after a restart with that channel.
TEST_F(settings_pages, a_fresh_station_shows_its_radio_assets_up) {
    start_window();
    auto mark = [&] {
        return eval(root->findChild<QObject*>("connectionIcon"), "text").toString();
    };
    EXPECT_TRUE(wait_for([&] { return mark() == QString(QChar(0x25CF)); })) << mark().toStdString();
    bridge->newChannel("CH1", 7100000, "USB", true, true, true, true, false);
    sync();
    EXPECT_EQ(mark(), QString(QChar(0x25CF)));
    restart();
    EXPECT_TRUE(wait_for([&] { return mark() == QString(QChar(0x25CF)); })) << mark().toStdString();
}

// The list opens each page 200 ms after the click; Backspace goes back.
TEST_F(settings_pages, the_list_opens_a_page_after_the_click_and_backspace_leaves_it) {
    start_window();
    QObject* list = root->findChild<QObject*>("settingsPage");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    const int rows = eval(list, "settingsModel.count").toInt();
    for (int i = 0; i < rows; ++i)
        names.push_back(
            eval(list, QString("settingsModel.get(%1).name").arg(i)).toString().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Station", "Code Plugs", "Audio", "Radio Controls",
                                               "Channels", "Networks", "ALE", "ALE Nets",
                                               "ALE Self Addresses", "CCIR-493-4",
                                               "ICAO SELCAL (16 and 32)", "Other", "Emergency"}));
    auto* window = qobject_cast<QWindow*>(root->findChild<QObject*>("main_window"));
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* row = item(list, "settingsRow0");
    ASSERT_NE(row, nullptr);
    const QPointF at = qobject_cast<QQuickItem*>(row)->mapToScene(QPointF(100, 20));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QTest::qWait(100);
    EXPECT_EQ(stack->property("depth").toInt(), 1) << "not at once";
    ASSERT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 2; }, 2000));
    QObject* page = qvariant_cast<QObject*>(stack->property("currentItem"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), "operatorSettingsPage");
    EXPECT_EQ(eval(list, "settingsModel.count").toInt(), 13);
    EXPECT_EQ(eval(root->findChild<QObject*>("settingsList"), "currentIndex").toInt(), -1);

    QPointer<QObject> p(page);
    QTest::keyClick(window, Qt::Key_Backspace);
    ASSERT_TRUE(wait_for([&] { return p.isNull(); }, 2000));
    EXPECT_EQ(stack->property("depth").toInt(), 1);
}

// The station page: what the operator types reaches the engine and the
// configuration store; leaving with a locator and no coordinates stores the
// locator's corner; numbers out of range are clamped, text that is no
// number is refused.
TEST_F(settings_pages, the_station_page_stores_its_fields_and_the_locator_on_leaving) {
    start_window();
    QObject* page = open("OperatorSettingsPage");
    type(page, "rigField", "IC-7300");
    type(page, "powerField", "100W");
    type(page, "antennaField", "");
    type(page, "gridField", "FN31");
    type(page, "latField", "");
    type(page, "lonField", "abc");  // refused
    click(page, "reportsBox");
    click(page, "cwHangupBox");  // on by default
    eval(item(page, "cwSpeedBox"), "operatorSet(12)");
    leave(page);
    EXPECT_EQ(config("operatorRig").toString(), "IC-7300");
    EXPECT_EQ(config("operatorPower").toString(), "100W");
    EXPECT_EQ(config("operatorAntenna").toString(), "--");
    EXPECT_EQ(root_value("operatorRig").toString(), "IC-7300");
    EXPECT_EQ(stored("GridSquare", "FN31"), "FN31");
    EXPECT_EQ(stored("GpsLocationLat", "41.000000000000"), "41.000000000000");
    EXPECT_EQ(stored("GpsLocationLon", "-74.000000000000"), "-74.000000000000");
    EXPECT_DOUBLE_EQ(root_value("location_lat").toDouble(), 41);
    EXPECT_DOUBLE_EQ(root_value("from_location_lon").toDouble(), -74);
    EXPECT_EQ(stored("gpsResponseEnabled", "1"), "1");
    EXPECT_EQ(stored("cwIdOnHangup", "0"), "0");
    EXPECT_EQ(stored("cwWordsPerMinute", "12"), "12");
    EXPECT_EQ(root_value("cwWpm").toInt(), 12);

    // The page shows what it stored; with coordinates given the locator is
    // not used, and a latitude beyond the pole is kept at it.
    page = open("OperatorSettingsPage");
    EXPECT_EQ(eval(item(page, "rigField"), "text").toString(), "IC-7300");
    EXPECT_EQ(eval(item(page, "antennaField"), "text").toString(), "");
    EXPECT_EQ(eval(item(page, "latField"), "text").toString(), "41");
    EXPECT_EQ(eval(item(page, "gridField"), "text").toString(), "FN31");
    type(page, "latField", "95");
    EXPECT_EQ(eval(item(page, "latField"), "text").toString(), "90");
    type(page, "lonField", "-0.5");
    leave(page);
    EXPECT_EQ(stored("GpsLocationLat", "90.000000000000"), "90.000000000000");
    EXPECT_EQ(stored("GpsLocationLon", "-0.500000000000"), "-0.500000000000");

    // Clearing the locator stores it empty; the root holds "--".
    page = open("OperatorSettingsPage");
    type(page, "gridField", "");
    leave(page);
    EXPECT_EQ(stored("GridSquare", ""), "");
    EXPECT_EQ(root_value("operatorGrid").toString(), "--");
}

// A stored speed outside 5 to 20, or no number, is shown within the range
// and stored as shown, once; a speed within it is not written back.
TEST_F(settings_pages, a_stored_cw_speed_is_shown_clamped_and_stored_as_shown) {
    start_window();
    const struct {
        const char* stored;
        int shown;
        const char* after;
    } cases[] = {{"3", 5, "5"}, {"25", 20, "20"}, {"fast", 20, "20"}, {"12", 12, "12"}};
    for (const auto& c : cases) {
        store("cwWordsPerMinute", c.stored);
        QObject* page = open("OperatorSettingsPage");
        EXPECT_EQ(eval(item(page, "cwSpeedBox"), "value").toInt(), c.shown) << c.stored;
        EXPECT_EQ(root_value("cwWpm").toInt(), c.shown) << c.stored;
        EXPECT_EQ(stored("cwWordsPerMinute", c.after), c.after) << c.stored;
        leave(page);
    }
}

// Leaving the page with "Enable GPS Device" checked makes the engine open
// the stored receiver port; leaving it unchecked closes the port.
TEST_F(settings_pages, leaving_the_station_page_opens_and_closes_the_gps_port) {
    start_window();
    QTemporaryDir dir;
    const std::string link = (dir.path() + "/gps").toStdString();
    child socat({"socat", "pty,raw,echo=0,link=" + link, "pty,raw,echo=0,link=" + link + "-nmea"},
                {});
    ASSERT_TRUE(
        wait_for([&] { return QFileInfo::exists(QString::fromStdString(link + "-nmea")); }));
    store("gpsSerialDevice", QString::fromStdString(link));
    store("gpsSerialDeviceBaud", "4800");

    QObject* page = open("OperatorSettingsPage");
    EXPECT_EQ(eval(item(page, "gpsBaudBox"), "currentText").toString(), "4800");
    EXPECT_FALSE(eval(item(page, "gpsEnableBox"), "checked").toBool());
    click(page, "gpsEnableBox");
    leave(page);
    EXPECT_EQ(stored("gpsDeviceEnable", "1"), "1");
    ASSERT_TRUE(wait_for([&] { return holds_open(link); }));
    // An NMEA writer on the other end: the engine reads from the port.

    page = open("OperatorSettingsPage");
    EXPECT_TRUE(eval(item(page, "gpsEnableBox"), "checked").toBool());
    click(page, "gpsEnableBox");
    leave(page);
    EXPECT_EQ(stored("gpsDeviceEnable", "0"), "0");
    EXPECT_TRUE(wait_for([&] { return !holds_open(link); }));
}

// The audio page: the operator's choices in the configuration store and
// the root state, the modem's levels in the engine's settings.
TEST_F(settings_pages, the_audio_page_stores_levels_alerts_and_the_operator_audio_switch) {
    seed("audioInputLevel", "150");
    seed("audioOutputLevel", "40");
    start_window();
    QObject* page = open("AudioSettingsPage");
    EXPECT_EQ(eval(item(page, "modemInputLevel"), "value").toInt(), 100);
    EXPECT_EQ(stored("audioInputLevel", "100"), "100");
    EXPECT_EQ(eval(item(page, "modemOutputLevel"), "value").toInt(), 40);
    EXPECT_EQ(stored("audioOutputLevel", "40"), "40");

    eval(item(page, "missedCallDurationBox"), "currentIndex = 5; activated(5)");
    EXPECT_EQ(config("missedCallBeepDuration").toString(), "2 hrs");
    EXPECT_EQ(root_value("missedCallBeepDuration").toInt(), 7200);
    eval(item(page, "alert_cqAlert"), "currentIndex = 2; activated(2)");
    EXPECT_EQ(config("cqAlert").toInt(), 2);
    EXPECT_EQ(root_value("call_alert_cq_source").toString(), ":/CV_R_morse_1a.wav");
    eval(item(page, "operatorInputLevel"), "operatorSet(450)");
    EXPECT_EQ(config("UIAudioInputLevel").toInt(), 450);

    // Channel audio goes off with the operator audio and stays off.
    click(page, "channelAudioBox");
    EXPECT_EQ(config("ChannelAudio").toInt(), 1);
    click(page, "operatorEnableBox");
    EXPECT_EQ(config("SoundEffects").toInt(), 0);
    EXPECT_EQ(config("ChannelAudio").toInt(), 0);
    EXPECT_FALSE(root_value("channelAudio").toBool());
    click(page, "operatorEnableBox");
    EXPECT_EQ(config("SoundEffects").toInt(), 1);
    EXPECT_FALSE(eval(item(page, "channelAudioBox"), "checked").toBool());
    leave(page);

    page = open("AudioSettingsPage");
    EXPECT_EQ(eval(item(page, "missedCallDurationBox"), "currentText").toString(), "2 hrs");
    EXPECT_EQ(eval(item(page, "alert_cqAlert"), "currentIndex").toInt(), 2);
    EXPECT_EQ(eval(item(page, "operatorInputLevel"), "value").toInt(), 450);
    leave(page);
}

// The operator's audio levels the page shows are the levels in use, and
// the engine's settings (which a saved plug carries) hold the same: from
// the first start on, after a change and after a restart.
TEST_F(settings_pages, the_operator_levels_shown_are_those_stored_and_saved_in_a_plug) {
    start_window();
    QObject* page = open("AudioSettingsPage");
    EXPECT_EQ(eval(item(page, "operatorInputLevel"), "value").toInt(), 50);  // the store's default
    EXPECT_EQ(eval(item(page, "operatorOutputLevel"), "value").toInt(), 50);
    EXPECT_EQ(stored("operatorAudioInputLevel", "50"), "50");
    EXPECT_EQ(stored("operatorAudioOutputLevel", "50"), "50");
    eval(item(page, "operatorInputLevel"), "operatorSet(120)");
    eval(item(page, "operatorOutputLevel"), "operatorSet(70)");
    leave(page);
    EXPECT_EQ(stored("operatorAudioInputLevel", "120"), "120");
    EXPECT_EQ(stored("operatorAudioOutputLevel", "70"), "70");

    restart();
    page = open("AudioSettingsPage");
    EXPECT_EQ(eval(item(page, "operatorInputLevel"), "value").toInt(), 120);
    EXPECT_EQ(eval(item(page, "operatorOutputLevel"), "value").toInt(), 70);
    leave(page);
    EXPECT_EQ(setting("operatorAudioInputLevel"), "120");

    QTemporaryDir dir;
    const QString plug = dir.filePath("station.oxp");
    page = open("CodePlugsPage");
    eval(page, "startSave('station')");
    eval(page, "chooseSaveFile('" + QUrl::fromLocalFile(plug).toString() + "')");
    ASSERT_TRUE(wait_for(
        [&] { return eval(page, "saveFile").toString().isEmpty() && QFile::exists(plug); }));
    QFile f(plug);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("OperatorAudioInputLevel=120\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("OperatorAudioOutputLevel=70\n")) << text.toStdString();
}

// Values that are not what they look like are refused whole, and the field
// shows what was stored: a coordinate is a plain decimal (no base, no
// exponent, no stray letter), a locator gives a position, a reporting key
// holds no control or format characters.
TEST_F(settings_pages, coordinates_locators_and_keys_that_are_no_such_thing_are_refused) {
    start_window();
    QObject* page = open("OperatorSettingsPage");
    type(page, "latField", "12.5");
    type(page, "lonField", "+007.250");
    EXPECT_EQ(eval(item(page, "lonField"), "text").toString().toStdString(), "7.25");
    type(page, "gridField", "JO62");
    for (const char* bad : {"0x1A", "1e1", "4l.5", "Infinity", "--5"}) {
        type(page, "latField", bad);
        EXPECT_EQ(eval(item(page, "latField"), "text").toString().toStdString(), "12.5") << bad;
        type(page, "lonField", bad);
        EXPECT_EQ(eval(item(page, "lonField"), "text").toString().toStdString(), "7.25") << bad;
    }
    for (const char* bad : {"<b>ZZ</b>", "JO6", "JO62\\u202E", "ZZ00"}) {
        type(page, "gridField", bad);
        EXPECT_EQ(eval(item(page, "gridField"), "text").toString().toStdString(), "JO62") << bad;
    }
    leave(page);
    EXPECT_EQ(setting("GpsLocationLat"), "12.500000000000");
    EXPECT_EQ(setting("GpsLocationLon"), "7.250000000000");
    EXPECT_EQ(setting("GridSquare"), "JO62");
    EXPECT_DOUBLE_EQ(root_value("location_lat").toDouble(), 12.5);
    EXPECT_EQ(root_value("operatorGrid").toString().toStdString(), "JO62");

    page = open("OtherSettingsPage");
    QObject* key = item(page, "keyField");
    eval(key, "text = 'GOODKEY'; editingFinished()");
    EXPECT_EQ(stored("sharesReportingKey", "GOODKEY"), "GOODKEY");
    for (const char* bad : {"AB\\u0000CD", "AB\\u2028CD", "AB\\u0085CD", "AB\\u202ECD"}) {
        eval(key, QString("text = '%1'; editingFinished()").arg(bad));
        EXPECT_EQ(eval(key, "text").toString().toStdString(), "GOODKEY") << bad;
    }
    leave(page);
    EXPECT_EQ(setting("sharesReportingKey"), "GOODKEY");
}

// While another program holds settings.db in a write transaction past the
// engine's wait, a change cannot be stored: the window says so, the page
// shows the stored value again and the station's state keeps it; once the
// other writer is gone, the next change is stored.
TEST_F(settings_pages, a_setting_the_engine_cannot_store_is_reported_and_the_stored_one_shown) {
    start_window();
    QObject* page = open("OperatorSettingsPage");
    type(page, "gridField", "JO62");
    ASSERT_EQ(stored("GridSquare", "JO62"), "JO62");
    QObject* dialog = root->findChild<QObject*>("settingsStoreErrorDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("opened").toBool());

    {
        child other({"sqlite3", folder + "/settings.db"}, {});
        other.write_line("BEGIN IMMEDIATE;");
        other.write_line("UPDATE SETTINGS SET config_value = config_value;");
        other.write_line("SELECT 'held';");
        ASSERT_TRUE(other.wait_lines("held", 1));
        type(page, "gridField", "FN31");
        ASSERT_TRUE(wait_for([&] { return dialog->property("opened").toBool(); }, 60000));
        EXPECT_EQ(eval(dialog, "text").toString(),
                  "Modify setting failed\nThe engine could not store the change:\nthe stored "
                  "value is shown again.");
        EXPECT_EQ(shows(page, "gridField", "text", "JO62"), "JO62");
        EXPECT_TRUE(wait_for([&] { return root_value("operatorGrid").toString() == "JO62"; }));
        other.write_line("ROLLBACK;");
        other.write_line(".quit");
    }
    EXPECT_EQ(setting("GridSquare"), "JO62");
    eval(dialog, "close()");
    type(page, "gridField", "FN31");
    EXPECT_EQ(stored("GridSquare", "FN31"), "FN31");
    leave(page);
    EXPECT_EQ(root_value("operatorGrid").toString(), "FN31");
    EXPECT_FALSE(dialog->property("opened").toBool());
}

// What the pages store is what they show after the station restarts.
TEST_F(settings_pages, the_pages_values_survive_a_restart) {
    const struct {
        const char* page;
        const char* field;
        const char* typed;
        const char* shown;
    } fields[] = {{"OperatorSettingsPage", "rigField", "IC-7300", "IC-7300"},
                  {"OperatorSettingsPage", "gridField", "JO62", "JO62"},
                  {"CCIRSettingsPage", "addr4Field", "1234", "1234"},
                  {"SELCALSettingsPage", "sc16aField", "ef", "EF"},
                  {"SELCALSettingsPage", "sc16bField", "gh", "GH"},
                  {"OtherSettingsPage", "callSignField", "dl1abc", "DL1ABC"}};
    start_window();
    for (const auto& f : fields) {
        QObject* page = open(f.page);
        type(page, f.field, f.typed);
        leave(page);
    }
    QObject* page = open("AudioSettingsPage");
    eval(item(page, "missedCallDurationBox"), "currentIndex = 8; activated(8)");
    leave(page);
    page = open("RadioSettingsPage");
    ASSERT_TRUE(wait_for([&] { return eval(page, "radios.length > 0").toBool(); }));
    eval(item(page, "radioBox"),
         "currentIndex = radios.indexOf('Yaesu FT891'); activated(currentIndex)");
    eval(item(page, "ptt_CAT"), "clicked()");
    EXPECT_EQ(stored("pttMethod", "CAT"), "CAT");
    leave(page);
    EXPECT_EQ(stored("radioType", "Yaesu FT891@FF"), "Yaesu FT891@FF");
    EXPECT_EQ(stored("myCall", "DL1ABC"), "DL1ABC");

    restart();
    EXPECT_EQ(root_value("myCall").toString(), "DL1ABC");
    EXPECT_EQ(root_value("missedCallBeepDuration").toInt(), 86400);
    for (const auto& f : fields) {
        page = open(f.page);
        EXPECT_EQ(eval(item(page, f.field), "text").toString().toStdString(), f.shown) << f.field;
        leave(page);
    }
    page = open("OperatorSettingsPage");
    EXPECT_EQ(eval(item(page, "latField"), "text").toString(), "52");  // from the locator
    leave(page);
    page = open("AudioSettingsPage");
    EXPECT_EQ(eval(item(page, "missedCallDurationBox"), "currentText").toString(), "1 day");
    leave(page);
    page = open("RadioSettingsPage");
    EXPECT_EQ(shows(page, "radioBox", "currentText", "Yaesu FT891"), "Yaesu FT891");
    EXPECT_TRUE(eval(item(page, "ptt_CAT"), "checked").toBool());
}

using radio_page = with_radio;

// "Save and Test" stores the radio and reopens it; the tune waits for the
// modem's sound card as well. This engine has no sound card to open, so no
// tune is asked for: the radio has answered, and after the card's 20 s the
// test ends saying that the sound card did not open; the simulator is never
// keyed.
const char* const card_not_open =
    "Audio device did not open...\nNOTE: check the devices in "
    "Audio Settings!";

TEST_F(radio_page, save_and_test_without_a_sound_card_sends_no_tune) {
    start_sim({});
    start_window();
    qt_messages log;
    QObject* page = save_and_test_on_a_channel();
    ASSERT_TRUE(wait_for([&] { return !eval(page, "testInProgress").toBool(); }, 60000));
    EXPECT_EQ(statuses(log),
              (std::vector<std::string>{"Initializing, please wait...",
                                        "Initialized, checking radio...", card_not_open}));
    EXPECT_FALSE(eval(page, "tuneSent").toBool());
    EXPECT_TRUE(eval(item(page, "saveAndTestButton"), "enabled").toBool());
    EXPECT_DOUBLE_EQ(root_value("currentFreq").toDouble(), 7100000);
    // The simulator was never keyed and is unkeyed.
    EXPECT_FALSE(sim_was_keyed());
    expect_radio_saved(page);
}

// The radios the page counts as SDRs but the engine drives through the
// modem's sound card (here their names on the simulator's port) wait for
// the card like any radio: no tune before it opens. (Only the example SDR
// has an audio channel of its own.) The card's wait is cut short here: it
// never opens.
TEST_F(radio_page, an_sdr_radio_on_the_sound_card_waits_for_the_card) {
    start_sim({});
    start_window();
    bridge->newChannel("CH1", 7100000, "USB", true, true, true, true, false);
    store("lastUserChannel", "CH1");
    for (const char* radio : {"Kolvane", "PlutoSDR"}) {
        qt_messages log;
        QObject* page = open("RadioSettingsPage");
        log_statuses(page);
        eval(item(page, "radioCardTimer"), "interval = 2000");
        save_and_test(page, radio);
        ASSERT_TRUE(wait_for([&] { return !eval(page, "testInProgress").toBool(); }, 30000))
            << radio;
        EXPECT_FALSE(eval(page, "tuneSent").toBool()) << radio;
        EXPECT_FALSE(eval(page, "cardOpened").toBool()) << radio;
        const std::vector<std::string> shown = statuses(log);
        ASSERT_FALSE(shown.empty()) << radio;
        EXPECT_EQ(shown.back(), card_not_open) << radio;
        EXPECT_EQ(log.count("status: Sending TUNE tone,\ncheck that radio is Transmitting"), 0)
            << radio;
        leave(page);
    }
    EXPECT_FALSE(sim_was_keyed());
}

// A radio that never answers ends the test after 6 s (the status timer's
// length) with "Radio is not responding...".
TEST_F(radio_page, a_radio_that_never_answers_ends_the_test_with_the_engines_error) {
    start_sim({"--silent"});
    start_window();
    qt_messages log;
    QObject* page = open("RadioSettingsPage");
    log_statuses(page);
    page = save_and_test(page);
    ASSERT_TRUE(wait_for([&] { return !eval(page, "testInProgress").toBool(); }, 15000));
    // The engine finds the radio silent as it unkeys it on opening.
    EXPECT_EQ(log.count("status: Initializing, please wait..."), 1);
    EXPECT_EQ(log.count("status: Error: PTT OFF command failed!"), 1);
    EXPECT_TRUE(eval(item(page, "saveAndTestButton"), "enabled").toBool());
    // The main window keeps its own CAT error dialog shut meanwhile.
    QObject* events = find(root->findChild<QObject*>("main_window"), "mainEvents");
    ASSERT_NE(events, nullptr);
    EXPECT_FALSE(eval(events, "catErrorDialog.visible").toBool());
}

// Refused input: a CI-V address that is not two hexadecimal digits is the
// radio's default, an auxiliary PTT port equal to the CAT port is refused
// with the dialog and nothing stored.
TEST_F(radio_page, bad_civ_addresses_and_a_ptt_port_equal_to_the_cat_port_are_refused) {
    start_window();
    // Opening the page stops a scan.
    root->setProperty("user_scan_mode", true);
    QObject* page = open("RadioSettingsPage");
    EXPECT_FALSE(root_value("user_scan_mode").toBool());
    lists(page);
    const int at = eval(page, "radios.indexOf('Icom IC7300')").toInt();
    eval(item(page, "radioBox"), QString("currentIndex = %1; activated(%1)").arg(at));
    for (const char* civ : {"ZZ", "9", "@1"}) {
        type(page, "civField", civ);
        EXPECT_EQ(stored("radioType", "Icom IC7300@FF"), "Icom IC7300@FF") << civ;
        EXPECT_EQ(eval(item(page, "civField"), "text").toString(), "") << civ;
    }
    type(page, "civField", "5e");
    EXPECT_EQ(stored("radioType", "Icom IC7300@5E"), "Icom IC7300@5E");

    const QString p = QString::fromStdString(cat);
    eval(item(page, "catPortBox"),
         QString("currentIndex = portIndex('%1'); activated(currentIndex)").arg(p));
    eval(item(page, "ptt_AuxDTR"), "clicked()");
    EXPECT_EQ(stored("pttMethod", "AuxDTR"), "AuxDTR");
    eval(item(page, "pttPortBox"),
         QString("currentIndex = portIndex('%1'); activated(currentIndex)").arg(p));
    EXPECT_TRUE(eval(item(page, "radioProblemDialog"), "visible").toBool());
    EXPECT_EQ(eval(item(page, "pttPortBox"), "currentIndex").toInt(), -1);
    EXPECT_EQ(stored("pttSerialDevice", "None"), "None");
    eval(item(page, "radioProblemDialog"), "accept()");
    eval(item(page, "pttPortBox"),
         QString("currentIndex = portIndex('%1-aux'); activated(currentIndex)").arg(p));
    EXPECT_EQ(stored("pttSerialDevice", cat + "-aux"), cat + "-aux");

    // The port's DTR line is offered for PTT only while neither RTS/CTS
    // nor "Pull DTR High" holds it.
    EXPECT_TRUE(eval(item(page, "rtsctsBox"), "checked").toBool());  // the engine's default
    EXPECT_FALSE(eval(item(page, "ptt_DTR"), "visible").toBool());
    click(page, "rtsctsBox");
    EXPECT_TRUE(eval(item(page, "ptt_DTR"), "visible").toBool());
    EXPECT_TRUE(eval(item(page, "ptt_RTS"), "visible").toBool());
    click(page, "pullDtrBox");
    EXPECT_FALSE(eval(item(page, "ptt_DTR"), "visible").toBool());
    EXPECT_TRUE(eval(item(page, "ptt_RTS"), "visible").toBool());
    EXPECT_EQ(stored("pullDTRHigh", "1"), "1");
}

// The selective-call pages: addresses held with their leading zeros, a
// SELCAL code written only whole, the emergency address in the
// configuration store; the fields take only what their codes are made of.
TEST_F(settings_pages, selective_call_selcal_and_emergency_pages_store_whole_padded_codes) {
    start_window();
    QObject* page = open("CCIRSettingsPage");
    EXPECT_EQ(shows(page, "addr6Field", "text", "033999"), "033999");  // the engine's 33999
    EXPECT_EQ(root_value("myAddr6").toString(), "033999");
    EXPECT_EQ(shows(page, "scThresholdBox", "value", "50"), "50");
    EXPECT_EQ(shows(page, "preambleBox", "value", "2"), "2");
    EXPECT_EQ(root_value("preamble_short").toInt(), 2000);
    EXPECT_EQ(shows(page, "selCallEnableBox", "checked", "true"), "true");
    type(page, "addr4Field", "");
    EXPECT_EQ(stored("myAddr", "0000"), "0000");
    type(page, "addr4Field", "7");
    EXPECT_EQ(stored("myAddr", "0007"), "0007");
    EXPECT_EQ(root_value("myAddr").toString(), "0007");
    eval(item(page, "preambleBox"), "operatorSet(25)");  // beyond 20
    EXPECT_EQ(stored("PreambleShort", "20"), "20");
    EXPECT_EQ(root_value("preamble_short").toInt(), 20000);
    click(page, "selCallEnableBox");
    EXPECT_EQ(stored("selCallEnable", "0"), "0");
    EXPECT_FALSE(eval(item(page, "addr4Field"), "enabled").toBool());
    const struct {
        const char* field;
        const char* typed;
        const char* kept;
    } refused[] = {{"addr4Field", "12a4", ""}, {"addr6Field", "1234567", "123456"}};
    for (const auto& r : refused)
        EXPECT_EQ(eval(item(page, r.field), QString("clear(); insert(0, '%1'); text").arg(r.typed))
                      .toString()
                      .toStdString(),
                  r.kept)
            << r.typed;
    leave(page);

    page = open("SELCALSettingsPage");
    EXPECT_EQ(shows(page, "sc32bField", "text", "1Z"), "1Z");
    type(page, "sc16aField", "ef");
    type(page, "sc16bField", "gh");
    EXPECT_EQ(stored("myAddrSelCal16", "EF-GH"), "EF-GH");
    EXPECT_EQ(root_value("myAddrSelCal16").toString(), "EF-GH");
    type(page, "sc16bField", "");  // half a code: nothing written
    type(page, "sc16aField", "jk");
    type(page, "sc32aField", "k2");
    EXPECT_EQ(stored("myAddrSelCal32", "K2-1Z"), "K2-1Z");
    EXPECT_EQ(stored("myAddrSelCal16", "EF-GH"), "EF-GH");
    EXPECT_EQ(eval(item(page, "sc16aField"), "clear(); insert(0, '1z'); text").toString(), "");
    leave(page);

    page = open("EmergencySettingsPage");
    EXPECT_EQ(eval(item(page, "emergencyAddrField"), "text").toString(), "0000");
    type(page, "emergencyAddrField", "7");
    // The store's column has integer affinity: the zeros come back on reading.
    EXPECT_EQ(config("emergencyAddr").toInt(), 7);
    EXPECT_EQ(root_value("emergencyAddr").toString(), "0007");
    leave(page);
    page = open("EmergencySettingsPage");
    EXPECT_EQ(eval(item(page, "emergencyAddrField"), "text").toString(), "0007");
}

// The other settings: a reporting URL must be http(s) with a host (else
// "None" and the dialog), the key loses its line breaks and appears in no
// log, the call sign reaches the engine in capitals, out-of-range numbers
// are clamped and stored as shown.
TEST_F(settings_pages, other_settings_check_the_reporting_url_key_and_call_sign) {
    start_window();
    qt_messages log;
    QObject* page = open("OtherSettingsPage");
    // The store's 4000 lines are more than the box allows: 200, stored.
    EXPECT_EQ(eval(item(page, "logBufferBox"), "value").toInt(), 200);
    EXPECT_EQ(config("logBufferLines").toInt(), 200);
    EXPECT_EQ(root_value("gLogBufferLength").toInt(), 200);
    EXPECT_EQ(eval(item(page, "keyField"), "echoMode").toInt(), 2);  // TextInput.Password
    leave(page);
    // The engine's "NotSet" is no URL.
    EXPECT_EQ(stored("sharesReportingUrl", "None"), "None");

    page = open("OtherSettingsPage");
    for (const char* bad : {"httpx://reports.example.org", "http", "http://", "https:///x",
                            "ftp://reports.example.org", "http//reports.example.org"}) {
        store("sharesReportingUrl", "https://old.example.org");
        type(page, "urlField", bad);
        EXPECT_EQ(stored("sharesReportingUrl", "None"), "None") << bad;
        EXPECT_TRUE(eval(item(page, "urlProblemDialog"), "visible").toBool()) << bad;
        eval(item(page, "urlProblemDialog"), "accept()");
    }
    type(page, "urlField", "https://reports.example.org:8443/in?x=1");
    EXPECT_EQ(stored("sharesReportingUrl", "https://reports.example.org:8443/in?x=1"),
              "https://reports.example.org:8443/in?x=1");
    eval(item(page, "keyField"), "text = 'S3cretKey\\r\\n'; editingFinished()");
    EXPECT_EQ(stored("sharesReportingKey", "S3cretKey"), "S3cretKey");
    type(page, "callSignField", "n0call");
    EXPECT_EQ(stored("myCall", "N0CALL"), "N0CALL");
    EXPECT_EQ(root_value("myCall").toString(), "N0CALL");
    EXPECT_EQ(eval(item(page, "callSignField"), "clear(); insert(0, 'n0@x'); text").toString(), "");
    eval(item(page, "tuneAmplitudeBox"), "operatorSet(150)");
    EXPECT_EQ(stored("TuneToneAmplitude", "100"), "100");
    click(page, "darkModeBox");
    EXPECT_EQ(config("useDarkMode").toInt(), 1);
    EXPECT_TRUE(root_value("app_dark_mode").toBool());
    eval(item(page, "buttonBarBox"), "currentIndex = 0; activated(0)");
    EXPECT_EQ(config("UILeftButtonBar").toInt(), 1);
    EXPECT_TRUE(root_value("leftButtonBar").toBool());
    leave(page);
    EXPECT_EQ(stored("sharesReportingUrl", "https://reports.example.org:8443/in?x=1"),
              "https://reports.example.org:8443/in?x=1");

    page = open("OtherSettingsPage");
    EXPECT_EQ(eval(item(page, "callSignField"), "text").toString(), "N0CALL");
    EXPECT_EQ(eval(item(page, "buttonBarBox"), "currentIndex").toInt(), 0);
    EXPECT_TRUE(eval(item(page, "darkModeBox"), "checked").toBool());
    leave(page);
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("S3cretKey"), std::string::npos) << l;
    // Nor in the engine's log files (only its settings and their write-ahead
    // log hold it, owner-only).
    EXPECT_EQ(shell("grep -rl S3cretKey '" + folder + "' | grep -v '/settings.db\\(-wal\\)\\?$'"),
              "");
    EXPECT_EQ(shell("stat -c %a '" + folder + "/settings.db-wal' 2>&1"), "600");
}

}  // namespace tavrel
