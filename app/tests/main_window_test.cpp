// The station's root QML and main window against the outside stand-in
// engine (Python, the same schemas): the "Reconnecting..." dialog while the
// engine does not answer, the exact requests of the load at every
// connection, settings replies taken into the shared state, and the
// configuration store read back at the next connection.
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>
#include <QWindow>

#include "app/tests/station_window.h"
#include "backendmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/models/models.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/waterfall/signalint_item.h"
#include "qt_common/wavfile.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;

const std::string token = "main-window-stand-in-token";

// What the load asks of the engine, in order: the four lists (channels
// before networks), then the 21 engine settings by name.
const std::vector<std::string> settings_asked = {
    "myAddr",           "myAddr6",        "myAddrSelCal16",
    "myAddrSelCal32",   "myCall",         "cwWordsPerMinute",
    "cwIdOnHangup",     "PreambleShort",  "LQADecay",
    "LQAWindow",        "reporting",      "EnableSounding",
    "FilterShortAddrs", "radioAGC",       "gpsResponseEnabled",
    "GpsLocationLat",   "GpsLocationLon", "GridSquare",
    "volume",           "fmSqlLevel",     "dataModeBehavior",
};

// The whole load on the wire: the lists, the settings, the radio's
// capabilities (755) and channel (721), the modem's digital-voice decoder
// switched as the operator left it (514), with a disabled mute the mute
// setting (757) and the open squelch (728), then the modem's audio stream
// closed (75) and opened again (78).
std::vector<std::string> expected_load(bool mute_disabled = false) {
    std::vector<std::string> r = {"14", "35", "54", "24"};
    for (const auto& s : settings_asked) r.push_back("63 " + s);
    r.insert(r.end(), {"755", "721", "514"});
    if (mute_disabled) r.insert(r.end(), {"757", "728"});
    r.insert(r.end(), {"75", "78"});
    return r;
}

struct fixture : ::testing::Test, with_app {
    // The window keeps its geometry in a settings file of the test's own.
    fixture() { setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1); }
    void SetUp() override {
        engine = std::make_unique<child>(
            std::vector<std::string>{"/usr/bin/python3", TAVREL_STANDIN},
            std::vector<std::string>{std::string("PYTHONPATH=") + TAVREL_STANDIN_PY,
                                     "TAVREL_WS_TOKEN=" + token});
        ASSERT_TRUE(engine->wait_lines("listening ", 1));
        port = std::stoi(engine->lines_starting("listening ")[0].substr(10));
        bridge.setWsToken(QString::fromStdString(token));
    }
    void start_window(bool tray = true) {
        root = load_station_window(qml, &bridge, home.path(), port, tray);
        ASSERT_NE(root, nullptr);
        window = root->findChild<QObject*>("main_window");
        dialog = root->findChild<QObject*>("control_connecting_dialog");
        ASSERT_NE(window, nullptr);
        ASSERT_NE(dialog, nullptr);
        // The program hooks the waterfall to the bridge by this name.
        ASSERT_NE(root->findChild<SignalIntItem*>("waterfallPlot"), nullptr);
    }
    // The requests received on each connection, as "TYPE" or, for a
    // setting, "63 NAME".
    std::vector<std::vector<std::string>> requests() {
        std::vector<std::vector<std::string>> r;
        for (const auto& l : engine->lines()) {
            if (l == "open") r.emplace_back();
            if (!starts_with(l, "bin ") || r.empty()) continue;
            const std::size_t sp = l.find(' ', 4);
            const std::string type = l.substr(4, sp - 4);
            if (type == "63") {
                SettingsDbCtrlMsg m;
                m.ParseFromString(unhex(l.substr(sp + 1)));
                r.back().push_back("63 " + m.config_name());
            } else {
                r.back().push_back(type);
            }
        }
        return r;
    }
    // The requests of connection `i` once there are `n`, and a moment
    // later, so that one too many shows.
    std::vector<std::string> connection_requests(std::size_t i, std::size_t n) {
        if (!wait_for([&] { return requests().size() > i && requests()[i].size() >= n; }))
            return {};
        QTest::qWait(200);
        return requests()[i];
    }
    void send_setting(const std::string& name, const std::string& value) {
        SettingsDbCtrlMsg s;
        s.set_type(OK);
        s.set_config_name(name);
        s.set_config_value(value);
        BackendMsg env;
        env.set_type(GET_SETTING);
        env.set_data(s.SerializeAsString());
        engine->write_line("send " + hex(env.SerializeAsString()));
    }
    bool dialog_shown() { return dialog->property("visible").toBool(); }
    QVariant root_value(const char* name) { return root->property(name); }

    QTemporaryDir home;
    std::unique_ptr<child> engine;
    int port = 0;
    backend_stub_qt bridge{nullptr, nullptr};
    QQmlApplicationEngine qml;
    QObject* root = nullptr;
    QObject* window = nullptr;
    QObject* dialog = nullptr;
};

using main_window = fixture;

}  // namespace

TEST_F(main_window, reconnecting_until_the_engine_answers_then_the_load_in_order_each_time) {
    engine->write_line("stall");
    start_window();
    // The engine takes the connection but does not answer: "Reconnecting...".
    ASSERT_TRUE(engine->wait_lines("handshake", 1));
    ASSERT_TRUE(wait_for([&] { return dialog_shown(); }));
    EXPECT_FALSE(root_value("controlConnected").toBool());

    engine->write_line("go");
    const std::vector<std::string> load = expected_load();
    EXPECT_EQ(connection_requests(0, load.size()), load);
    ASSERT_TRUE(wait_for([&] { return !dialog_shown(); }));
    EXPECT_TRUE(root_value("controlConnected").toBool());
    // The version, not the web user agent that carries it.
    EXPECT_EQ(window->property("title").toString(), "TAVREL 0.9.8.3");

    // A lost engine brings the dialog back; the next connection repeats the
    // whole load.
    // The window's handler runs before this one, which sees the dialog.
    std::vector<bool> shown_at_loss;
    QObject::connect(&bridge, &backend_stub_qt::ctrlDisconnected,
                     [&] { shown_at_loss.push_back(dialog_shown()); });
    engine->write_line("drop");
    ASSERT_TRUE(wait_for([&] { return !shown_at_loss.empty(); }));
    EXPECT_TRUE(shown_at_loss[0]);
    EXPECT_EQ(connection_requests(1, load.size()), load);
    ASSERT_TRUE(wait_for([&] { return !dialog_shown(); }));
}

TEST_F(main_window, settings_replies_reach_the_shared_state) {
    start_window();
    ASSERT_TRUE(wait_for([&] { return root_value("controlConnected").toBool(); }));
    send_setting("PreambleShort", "2");
    send_setting("volume", "0.25");
    send_setting("myCall", "K1ABC");
    send_setting("cwIdOnHangup", "0");
    send_setting("dataModeBehavior", "1");
    send_setting("dataModeBehavior", "0");  // leaves voice mode set
    send_setting("NoSuchSetting", "5");     // ignored
    send_setting("GridSquare", "FN20");
    ASSERT_TRUE(wait_for([&] { return root_value("operatorGrid").toString() == "FN20"; }));
    EXPECT_EQ(root_value("preamble_short").toInt(), 2000);
    EXPECT_EQ(root_value("currentVolume").toInt(), 25);
    EXPECT_EQ(root_value("myCall").toString(), "K1ABC");
    EXPECT_FALSE(root_value("cwIdOnHangup").toBool());
    EXPECT_TRUE(root_value("callModeVoice").toBool());
}

TEST_F(main_window, the_configuration_store_is_read_at_the_next_connection) {
    start_window();
    ASSERT_TRUE(wait_for([&] { return root_value("controlConnected").toBool(); }));
    // The defaults of a fresh store.
    EXPECT_EQ(root_value("call_alert_selective_source").toString(), ":/beep5_1750hz_100ms.wav");
    EXPECT_EQ(root_value("missedCallBeepDuration").toInt(), 300);
    EXPECT_EQ(root_value("gLogBufferLength").toInt(), 4000);

    for (const auto& kv :
         std::vector<std::pair<const char*, QVariant>>{{"emergencyAddr", 7},
                                                       {"selectiveAlert", 12},
                                                       {"missedCallBeepDuration", "2 hrs"},
                                                       {"UILeftButtonBar", 1},
                                                       {"operatorRig", "Rig 'one'; DROP TABLE x"},
                                                       {"UIAudioMuteDisabled", 1}}) {
        QMetaObject::invokeMethod(root, "configWrite", Q_ARG(QVariant, kv.first),
                                  Q_ARG(QVariant, kv.second));
    }
    // The dark mode asked of the bridge (by the settings or the command box)
    // is stored and comes back at the next connection.
    bridge.setUiModeDark(true);
    EXPECT_TRUE(root_value("app_dark_mode").toBool());
    engine->write_line("drop");
    ASSERT_TRUE(wait_for([&] { return !root_value("controlConnected").toBool(); }));
    ASSERT_TRUE(wait_for([&] { return root_value("controlConnected").toBool(); }));
    EXPECT_EQ(root_value("emergencyAddr").toString(), "0007");
    EXPECT_EQ(root_value("call_alert_selective_source").toString(), ":/Silence.wav");
    EXPECT_EQ(root_value("missedCallBeepDuration").toInt(), 7200);
    EXPECT_TRUE(root_value("leftButtonBar").toBool());
    EXPECT_TRUE(root_value("app_dark_mode").toBool());
    EXPECT_EQ(root_value("operatorRig").toString(), "Rig 'one'; DROP TABLE x");
    // A disabled mute opens the squelch at every connection.
    EXPECT_TRUE(root_value("userMuteDisabled").toBool());
    EXPECT_EQ(root_value("sql").toString(), "O");
    const std::vector<std::string> load = expected_load(true);
    EXPECT_EQ(connection_requests(1, load.size()), load);
}

// Selecting a view returns every stack to its root page; the launcher
// keeps their depth.
TEST_F(main_window, views_are_selected_with_every_stack_back_at_its_root) {
    start_window();
    const char* names[] = {"radioStack", "activityStack", "contactStack", "keyPadStack",
                           "settingsStack"};
    std::vector<QObject*> stacks;
    for (const char* n : names) {
        stacks.push_back(root->findChild<QObject*>(n));
        ASSERT_NE(stacks.back(), nullptr) << n;
    }
    QObject* launcher = root->findChild<QObject*>("launcherView");
    ASSERT_NE(launcher, nullptr);
    auto visible = [&] {
        std::string v;
        for (QObject* s : stacks) v += s->property("visible").toBool() ? '1' : '0';
        return v + (launcher->property("visible").toBool() ? 'L' : '-');
    };
    auto depth = [](QObject* s) { return s->property("depth").toInt(); };
    auto push = [](QObject* s) {
        QQmlExpression(qmlContext(s), s, "push('qrc:/qml/PlaceholderPage.qml')").evaluate();
    };
    // The radio view is the first one shown.
    EXPECT_EQ(visible(), "10000-");
    EXPECT_EQ(root_value("currentTabIndex").toInt(), 0);

    const char* selects[] = {"selectRadioPage", "selectActivityPage", "selectContactPage",
                             "selectKeyPadPage", "selectSettingsPage"};
    for (int i = 0; i < 5; ++i) {
        push(stacks[i]);
        EXPECT_EQ(depth(stacks[i]), 2);
        QMetaObject::invokeMethod(window, selects[(i + 1) % 5]);
        std::string want = "00000-";
        want[(i + 1) % 5] = '1';
        EXPECT_EQ(visible(), want);
        EXPECT_EQ(root_value("currentTabIndex").toInt(), (i + 1) % 5);
        EXPECT_EQ(depth(stacks[i]), 1) << names[i];
    }

    push(stacks[3]);
    QMetaObject::invokeMethod(window, "selectLauncherView");
    EXPECT_EQ(visible(), "00000L");
    EXPECT_EQ(depth(stacks[3]), 2);
    EXPECT_EQ(root_value("currentTabIndex").toInt(), 0);
    QMetaObject::invokeMethod(window, "selectKeyPadPage");
    EXPECT_EQ(visible(), "00010-");
    EXPECT_EQ(depth(stacks[3]), 1);
}

// A window stored beyond the screen comes back at (100, 100) when shown.
TEST_F(main_window, windows_left_beyond_the_screen_come_back) {
    QSettings stored;
    stored.setValue("x", 5000);
    stored.setValue("y", 40);
    stored.setValue("logWindow/x", 30);
    stored.setValue("logWindow/y", 5000);
    stored.sync();
    start_window();
    EXPECT_EQ(window->property("x").toInt(), 100);
    EXPECT_EQ(window->property("y").toInt(), 100);
    QObject* log = root->findChild<QObject*>("logWindow");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->property("y").toInt(), 5000);  // hidden: left alone
    QMetaObject::invokeMethod(window, "showAndRaise", Q_ARG(QVariant, QVariant::fromValue(log)),
                              Q_ARG(QVariant, false));
    EXPECT_EQ(log->property("x").toInt(), 100);
    EXPECT_EQ(log->property("y").toInt(), 100);
}

// Every alert the window can choose or starts with is among the resources,
// in the headset's format: mono 16-bit PCM at 8000 samples per second.
TEST_F(main_window, every_alert_sound_is_a_resource_the_headset_plays) {
    start_window();
    ASSERT_TRUE(wait_for([&] { return root_value("controlConnected").toBool(); }));
    QStringList files = root_value("alertValues").toStringList();
    ASSERT_EQ(files.size(), 13);
    EXPECT_EQ(root_value("alertNames").toStringList().value(12), "Silence");
    EXPECT_EQ(files.value(12), "Silence.wav");
    for (const char* source : {"call_alert_emergency_source", "msg_alert_selective_source",
                               "inbound_call_missed_alert_source", "call_alert_cq_source"})
        files << root_value(source).toString().mid(2);  // without ":/"
    files << "touch_tone_500hz.wav";
    for (const QString& f : files) {
        WavFile w;
        ASSERT_TRUE(w.open(":/" + f)) << f.toStdString();
        EXPECT_EQ(w.fileFormat().channelCount(), 1) << f.toStdString();
        EXPECT_EQ(w.fileFormat().sampleRate(), 8000) << f.toStdString();
        EXPECT_EQ(w.fileFormat().sampleSize(), 16) << f.toStdString();
        EXPECT_GT(w.dataLength(), 0u) << f.toStdString();
    }
}

// Ok in the hang-up dialog ends the link that is up, and only once.
TEST_F(main_window, the_hangup_dialog_ends_a_link_once) {
    start_window();
    const std::size_t loaded = expected_load().size();
    ASSERT_EQ(connection_requests(0, loaded).size(), loaded);
    QObject* hangup = root->findChild<QObject*>("hangup_dialog");
    ASSERT_NE(hangup, nullptr);
    auto ok = [&] {
        QMetaObject::invokeMethod(hangup, "open");
        QMetaObject::invokeMethod(hangup, "accept");
    };
    auto sent = [&] {
        const auto r = connection_requests(0, loaded);
        return std::vector<std::string>(r.begin() + loaded, r.end());
    };

    ok();  // no link: nothing is sent
    EXPECT_EQ(sent(), std::vector<std::string>{});

    root->setProperty("isLinked", true);
    root->setProperty("selectedCallType", 6);
    ok();  // an ALE link: the ALE hang-up
    EXPECT_EQ(sent(), std::vector<std::string>{"2006"});
    EXPECT_FALSE(root_value("isLinked").toBool());

    root->setProperty("isLinked", true);
    root->setProperty("selectedCallType", 4);
    root->setProperty("sendingCall", true);
    ok();  // a selective call still being sent: abort, then the hang-up with CW
    EXPECT_EQ(sent(), (std::vector<std::string>{"2006", "801", "2009"}));
    EXPECT_TRUE(root_value("hangupInProgress").toBool());

    root->setProperty("isLinked", true);
    ok();  // the hang-up is under way: nothing more
    EXPECT_EQ(sent(), (std::vector<std::string>{"2006", "801", "2009"}));
}

// The page area gives way to the button bar at the bottom or on the left,
// and takes the full height in full-screen mode, where the bar is hidden.
TEST_F(main_window, the_page_area_makes_room_for_the_button_bar) {
    bridge.setFullScreen(false);
    start_window();
    QObject* area = root->findChild<QObject*>("pageArea");
    QObject* bar = root->findChild<QObject*>("buttonBar");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(bar, nullptr);
    auto size = [](QObject* o) {
        return std::make_pair(o->property("width").toInt(), o->property("height").toInt());
    };
    const auto win = size(window);
    EXPECT_EQ(size(area), std::make_pair(win.first, win.second - 20 - 62));
    EXPECT_TRUE(bar->property("visible").toBool());

    root->setProperty("leftButtonBar", true);
    EXPECT_EQ(size(area), std::make_pair(win.first - 52, win.second - 20));
    EXPECT_EQ(size(bar).first, 52);
    EXPECT_FALSE(root_value("enableTabButtonText").toBool());

    root->setProperty("leftButtonBar", false);
    root->setProperty("use_fullscreen", true);
    EXPECT_FALSE(bar->property("visible").toBool());
    EXPECT_EQ(size(area), std::make_pair(window->property("width").toInt(),
                                         window->property("height").toInt() - 20));
}

// The tray's entries reach the window through the bridge: a view entry shows
// the main window at that view, a window entry shows that window.
TEST_F(main_window, tray_requests_show_the_view_or_the_window) {
    start_window();
    QMetaObject::invokeMethod(window, "hide");
    bridge.settingsWindow();
    EXPECT_TRUE(window->property("visible").toBool());
    EXPECT_EQ(root_value("currentTabIndex").toInt(), 4);
    bridge.recentsWindow();
    EXPECT_EQ(root_value("currentTabIndex").toInt(), 1);
    bridge.directoryWindow();
    EXPECT_EQ(root_value("currentTabIndex").toInt(), 2);
    bridge.radioWindow();
    EXPECT_EQ(root_value("currentTabIndex").toInt(), 0);

    const std::vector<std::pair<void (backend_stub_qt::*)(), const char*>> windows = {
        {&backend_stub_qt::messageWindow, "conversationDrawer"},
        {&backend_stub_qt::spectrumWindow, "spectrumWindow"},
        {&backend_stub_qt::logWindow, "logWindow"},
    };
    for (const auto& w : windows) {
        QObject* win = root->findChild<QObject*>(w.second);
        ASSERT_NE(win, nullptr) << w.second;
        EXPECT_FALSE(win->property("visible").toBool()) << w.second;
        (bridge.*w.first)();
        EXPECT_TRUE(win->property("visible").toBool()) << w.second;
    }
}

// Without a system tray nothing could bring a hidden window back: closing
// asks about exiting only, Cancel keeps the window, and Escape in the
// command box closes the box, not the window.
TEST_F(main_window, without_a_tray_closing_offers_exit_and_cancel_keeps_the_window) {
    start_window(false);
    auto* win = qobject_cast<QWindow*>(window);
    ASSERT_NE(win, nullptr);
    QObject* confirm = root->findChild<QObject*>("closeWindowDialog");
    ASSERT_NE(confirm, nullptr);
    QMetaObject::invokeMethod(window, "close");
    EXPECT_TRUE(win->isVisible());
    ASSERT_TRUE(confirm->property("visible").toBool());
    EXPECT_EQ(confirm->property("text").toString(), "Click Ok to exit.");
    QMetaObject::invokeMethod(confirm, "reject");
    EXPECT_FALSE(confirm->property("visible").toBool());
    EXPECT_TRUE(win->isVisible());

    QObject* box = root->findChild<QObject*>("cliBoxMain");
    ASSERT_NE(box, nullptr);
    QMetaObject::invokeMethod(box, "open", Q_ARG(QVariant, QString()));
    ASSERT_TRUE(box->property("visible").toBool());
    win->requestActivate();
    QTest::keyClick(win, Qt::Key_Escape);
    EXPECT_FALSE(box->property("visible").toBool());
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(confirm->property("visible").toBool());
}

TEST_F(main_window, with_a_tray_closing_hides_the_window_and_offers_the_tray) {
    start_window(true);
    auto* win = qobject_cast<QWindow*>(window);
    ASSERT_NE(win, nullptr);
    QObject* confirm = root->findChild<QObject*>("closeWindowDialog");
    ASSERT_NE(confirm, nullptr);
    QMetaObject::invokeMethod(window, "close");
    EXPECT_FALSE(win->isVisible());
    EXPECT_NE(confirm->property("text").toString().indexOf("system tray"), -1);
    QMetaObject::invokeMethod(confirm, "reject");
}

// A second copy of the program whose engine could not listen reaches the
// first copy's engine, which refuses its token: the window says why instead
// of reconnecting without end.
TEST_F(main_window, a_refused_token_is_told_in_the_reconnecting_dialog) {
    bridge.setWsToken("not-this-engines-token");
    qml.rootContext()->setContextProperty("engine_problem",
                                          QString("This program's engine could not listen"));
    start_window();
    QObject* text = root->findChild<QObject*>("control_connecting_text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(wait_for([&] { return dialog_shown(); }));
    EXPECT_TRUE(wait_for([&] {
        return text->property("text").toString().contains("refused this program's token");
    })) << text->property("text").toString().toStdString();
    EXPECT_FALSE(root_value("controlConnected").toBool());
}

// A dialog with buttons and a line of text measures itself once: no
// binding loop when it opens.
TEST_F(main_window, dialogs_open_without_a_binding_loop) {
    qt_messages messages;
    start_window();
    QObject* dlg = root->findChild<QObject*>("cw_error_dialog");
    ASSERT_NE(dlg, nullptr);
    dlg->setProperty("text", QString("No primary address for CW on this network. ").repeated(4));
    QMetaObject::invokeMethod(dlg, "open");
    QTest::qWait(300);
    EXPECT_TRUE(dlg->property("visible").toBool());
    EXPECT_EQ(messages.count("Binding loop"), 0);
}

}  // namespace tavrel
