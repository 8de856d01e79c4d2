// The station's root QML and main window against the outside stand-in
// engine (Python, the same schemas): the "Reconnecting..." dialog while the
// engine does not answer, the exact requests of the load at every
// connection, settings replies taken into the shared state, and the
// configuration store read back at the next connection.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>
#include <QWindow>
#include <map>

#include "app/tests/app_test_support.h"
#include "backendmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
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
// setting (757) and the open squelch (728), the engine's copies of the
// operator's two audio levels written (61 twice), then the modem's audio
// stream closed (75) and opened again (78).
std::vector<std::string> expected_load(bool mute_disabled = false) {
    std::vector<std::string> r = {"14", "35", "54", "24"};
    for (const auto& s : settings_asked) r.push_back("63 " + s);
    r.insert(r.end(), {"755", "721", "514"});
    if (mute_disabled) r.insert(r.end(), {"757", "728"});
    r.insert(r.end(), {"61", "61", "75", "78"});
    return r;
}

struct fixture : ::testing::Test, app_test::with_app {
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
        ASSERT_TRUE(app_test::load_station(qml, home.path(), &bridge, port, tray));
        root = qml.rootObjects().first();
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
    // A link-controller report of the engine's, over the wire.
    void send_lc_event(int type) {
        LinkControllerRxMsg m;
        m.set_type(static_cast<MessageType>(type));
        BackendMsg env;
        env.set_type(static_cast<MessageType>(type));
        env.set_data(m.SerializeAsString());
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
    // A plain page pushed onto a stack.
    QQmlComponent page(&qml);
    page.setData("import QtQuick 2.15\nItem {}\n", QUrl());
    auto push = [&page](QObject* s) {
        QQmlContext with_page(qmlContext(s));
        with_page.setContextProperty("page", QVariant::fromValue(&page));
        QQmlExpression e(&with_page, s, "push(page)");
        e.evaluate();
        EXPECT_FALSE(e.hasError()) << e.error().toString().toStdString();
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

// The command box on the keyboard, with the real bridge's top-level
// commands; the launcher's tiles reach the views and carry the badge.
TEST_F(main_window, the_command_box_on_the_keyboard_and_the_launcher_tiles) {
    start_window();
    auto* win = qobject_cast<QWindow*>(window);
    ASSERT_NE(win, nullptr);
    QObject* box = root->findChild<QObject*>("cliBoxMain");
    ASSERT_NE(box, nullptr);
    auto eval = [&](const char* js) { return QQmlExpression(qmlContext(box), box, js).evaluate(); };
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(win, *c);
    };
    win->requestActivate();
    QObject* stack = root->findChild<QObject*>("radioStack");
    QMetaObject::invokeMethod(stack, "forceActiveFocus");
    QTest::keyClick(win, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(box->property("visible").toBool());
    EXPECT_EQ(eval("placeholderText").toString(), "What would you like to do?");
    ASSERT_EQ(eval("model.count").toInt(), 5);
    EXPECT_EQ(eval("model.get(0).cmd").toString(), "start scan");

    // The highlight stops at the first and the last row.
    for (int i = 0; i < 7; ++i) QTest::keyClick(win, Qt::Key_Down);
    EXPECT_EQ(eval("list.currentIndex").toInt(), 4);
    QTest::keyClick(win, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(eval("list.currentIndex").toInt(), 3);
    for (int i = 0; i < 7; ++i) QTest::keyClick(win, Qt::Key_Up);
    EXPECT_EQ(eval("list.currentIndex").toInt(), 0);

    // Typing ranks; nothing matching leaves no row, and Enter runs nothing.
    type("mes");
    ASSERT_TRUE(wait_for([&] { return eval("model.count").toInt() >= 1; }));
    EXPECT_EQ(eval("model.get(0).cmd").toString(), "<b>m</b><b>e</b><b>s</b>sage");
    type("qq");
    EXPECT_EQ(eval("model.count").toInt(), 0);
    QTest::keyClick(win, Qt::Key_Return);
    EXPECT_TRUE(box->property("visible").toBool());
    EXPECT_EQ(eval("text").toString(), "mesqq");
    QTest::keyClick(win, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(box->property("visible").toBool());

    // Picking "set UI dark Mode" acts and closes the box.
    QMetaObject::invokeMethod(box, "open", Q_ARG(QVariant, QString()));
    type("dark");
    ASSERT_TRUE(wait_for([&] { return eval("model.count").toInt() == 1; }));
    QTest::keyClick(win, Qt::Key_Return);
    EXPECT_FALSE(box->property("visible").toBool());
    EXPECT_TRUE(root_value("app_dark_mode").toBool());

    QObject* launcher = root->findChild<QObject*>("launcherView");
    QMetaObject::invokeMethod(window, "selectLauncherView");
    QObject* recents = launcher->findChild<QObject*>("launchRecents");
    ASSERT_NE(recents, nullptr);
    root->setProperty("newStationsCount", 3);
    EXPECT_EQ(QQmlExpression(qmlContext(recents), recents, "badge.text").evaluate().toString(),
              QString::number(root_value("recentsBadgeCount").toInt()));
    QMetaObject::invokeMethod(recents, "clicked");
    EXPECT_TRUE(root->findChild<QObject*>("activityStack")->property("visible").toBool());
    EXPECT_FALSE(launcher->property("visible").toBool());
    QMetaObject::invokeMethod(launcher->findChild<QObject*>("launchWaterfall"), "clicked");
    EXPECT_TRUE(root->findChild<QObject*>("spectrumWindow")->property("visible").toBool());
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
    ok();  // its leave-link waits for a clear channel: nothing more
    EXPECT_EQ(sent(), std::vector<std::string>{"2006"});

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

// The directory, messaging and recents pages on the real bridge and the
// real list models, the front-end file read back with the sqlite3 shell.
namespace {

QVariant eval(QObject* scope, const QString& expression) {
    QQmlExpression e(qmlContext(scope), scope, expression);
    const QVariant v = e.evaluate();
    EXPECT_FALSE(e.hasError()) << e.error().toString().toStdString();
    return v;
}

struct pages : fixture {
    void SetUp() override {
        fixture::SetUp();
        start_window();
        loaded = expected_load().size();
        ASSERT_EQ(connection_requests(0, loaded).size(), loaded);
        root->setProperty("networkNames", QVariantList{"A", "B", "NET1", "SEL"});
        root->setProperty("networkTypes", QVariantList{4, 6, 6, 4});
        root->setProperty("aleSelfNetworks", QVariantList{"B", "NET1"});
        root->setProperty("myAddr", "1234");
        root->setProperty("myAddr6", "123456");
    }
    std::string db(const std::string& sql) {
        QProcess p;
        p.start("sqlite3",
                {"-batch", home.path() + "/frontend.sqlite3", QString::fromStdString(sql)});
        EXPECT_TRUE(p.waitForFinished(20000));
        std::string out = p.readAllStandardOutput().toStdString();
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    QObject* child(const char* name) {
        QObject* o = root->findChild<QObject*>(name);
        EXPECT_NE(o, nullptr) << name;
        return o;
    }
    // The requests sent since the load, as their types.
    std::vector<std::string> sent() {
        QTest::qWait(300);
        const auto r = requests();
        if (r.empty() || r[0].size() < loaded) return {};
        return std::vector<std::string>(r[0].begin() + loaded, r[0].end());
    }
    // The items named `name` under `top` in the scene (a list's delegates
    // are items of the list, not its QObject children).
    static std::vector<QObject*> items(QObject* top, const QString& name) {
        std::vector<QObject*> out;
        std::vector<QQuickItem*> todo{qobject_cast<QQuickItem*>(top)};
        while (!todo.empty()) {
            QQuickItem* i = todo.back();
            todo.pop_back();
            if (!i) continue;
            if (i->objectName() == name) out.push_back(i);
            for (QQuickItem* c : i->childItems()) todo.push_back(c);
        }
        return out;
    }
    // The newest request as a transmission.
    LinkControllerTxMsg last_tx() {
        LinkControllerTxMsg m;
        const auto l = engine->lines_starting("bin ");
        if (!l.empty()) m.ParseFromString(unhex(l.back().substr(l.back().find(' ', 4) + 1)));
        return m;
    }
    std::size_t loaded = 0;
};

}  // namespace

TEST_F(pages,
       a_new_contact_folds_its_addresses_leaves_new_stations_and_refuses_a_second_of_its_name) {
    for (const char* a : {"1234", "5678", "ABC", "OTHER"})
        eval(root, QString("newStationsModel.newEvent('%1', 6, 0, 0, 7000000, 'CH', 'B', 0, 6, 1, "
                           "'--', %2)")
                       .arg(a)
                       .arg(1700000000 + a[0]));
    QObject* directory = child("contactRoot");
    QObject* stack = child("contactStack");
    for (int attempt = 0; attempt < 2; ++attempt) {
        QMetaObject::invokeMethod(directory, "addContact");
        ASSERT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 2; }));
        QObject* page = stack->property("currentItem").value<QObject*>();
        ASSERT_EQ(page->objectName(), "addContactPage");
        page->property("nameField").value<QObject*>()->setProperty("text", "Ann <b>O'Hara</b>");
        // Typed "," and ";" never reach a field: they separate stored lists.
        QObject* title = page->property("titleField").value<QObject*>();
        QMetaObject::invokeMethod(title, "forceActiveFocus");
        for (char c : std::string("K1,A;B")) QTest::keyClick(qobject_cast<QWindow*>(window), c);
        EXPECT_EQ(title->property("text").toString(), "K1AB");
        EXPECT_FALSE(page->property("canSave").toBool());  // no address yet
        // Entries in the order typed; the list sorts them by network.
        for (const auto& e :
             {std::make_pair("A", "1234"), std::make_pair("B", "abc"), std::make_pair("A", "5678")})
            QMetaObject::invokeMethod(page, "addEntry", Q_ARG(QVariant, e.first),
                                      Q_ARG(QVariant, e.second));
        QMetaObject::invokeMethod(page, "save");
        if (attempt == 0) {
            ASSERT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 1; }));
            continue;
        }
        // The same name again: refused, the page stays with its entries.
        QObject* error = page->property("errorDialog").value<QObject*>();
        EXPECT_TRUE(error->property("visible").toBool());
        EXPECT_EQ(error->property("text").toString(), "Contact already exists!");
        EXPECT_EQ(stack->property("depth").toInt(), 2);
        eval(stack, "pop()");
    }
    EXPECT_EQ(db("SELECT addresses, networks, name, title, gpsloc, avatar FROM Contacts;"),
              "1234;5678,ABC|A,B|Ann <b>O'Hara</b>|K1AB|--|qrc:/contacts_grey.svg");
    EXPECT_EQ(db("SELECT address FROM NewStations;"), "OTHER");

    // Deleting the only contact ends delete mode.
    directory->setProperty("deleteMode", true);
    QMetaObject::invokeMethod(directory, "deleteContact", Q_ARG(QVariant, "Ann <b>O'Hara</b>"));
    EXPECT_FALSE(directory->property("deleteMode").toBool());
    EXPECT_EQ(db("SELECT count(*) FROM Contacts;"), "0");
}

// The messaging window opened for a partner: what the operator types is cut
// to the type's rules, goes out on the link or through a channel drawer,
// is filed with its delivery, and a failure shows and frees the field.
TEST_F(pages, the_conversation_window_sends_on_each_path_and_follows_delivery) {
    QObject* conv = child("conversationPage");
    QObject* field = conv->property("composeField").value<QObject*>();
    QWindow* win = qobject_cast<QWindow*>(child("conversationDrawer"));
    auto type = [&](const std::string& text) {
        QMetaObject::invokeMethod(field, "forceActiveFocus");
        ASSERT_TRUE(wait_for([&] { return field->property("activeFocus").toBool(); }));
        for (char c : text) QTest::keyClick(win, c);
    };

    // Linked: an ALE message goes out on the current channel, upper-cased,
    // markup characters dropped, and is filed as sent.
    root->setProperty("isLinked", true);
    root->setProperty("currentChannel", "CH1");
    QMetaObject::invokeMethod(window, "openConversation", Q_ARG(QVariant, "BRAVO"),
                              Q_ARG(QVariant, "NET1"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    EXPECT_EQ(conv->property("selcall_type").toInt(), 6);
    type("hi <b>");
    EXPECT_EQ(field->property("text").toString(), "HI B");
    QTest::keyClick(win, Qt::Key_Return);
    const auto after_ale = sent();
    ASSERT_EQ(after_ale.size(), 1u);
    EXPECT_EQ(last_tx().to_address(), "BRAVO");
    EXPECT_EQ(last_tx().message(), "HI B");
    ASSERT_EQ(last_tx().channels_size(), 1);
    EXPECT_EQ(last_tx().channels(0).name(), "CH1");
    EXPECT_EQ(conv->property("buttonText").toString(), "Abort");
    EXPECT_EQ(db("SELECT author, recipient, message, status, network FROM Conversations;"),
              "Me|BRAVO|HI B|0|NET1");
    EXPECT_EQ(db("SELECT author, message FROM ConversationIndex WHERE author = 'BRAVO';"),
              "BRAVO|HI B");
    // The engine reports the link failed: the message is marked failed and
    // the field is free again.
    QMetaObject::invokeMethod(&bridge, "linkFailed", Q_ARG(QString, "no answer"));
    EXPECT_EQ(db("SELECT status FROM Conversations;"), "-1");
    EXPECT_EQ(conv->property("buttonText").toString(), "Send");
    EXPECT_TRUE(field->property("enabled").toBool());
    EXPECT_FALSE(root_value("isLinked").toBool());

    // A selective page on a chosen channel: 32 characters at most, from the
    // six-digit own address to a six-digit address.
    root->setProperty("selectedCallChannel", "CH1");
    QMetaObject::invokeMethod(window, "openConversation", Q_ARG(QVariant, "654321"),
                              Q_ARG(QVariant, "SEL"));
    type(std::string(40, 'x'));
    EXPECT_EQ(field->property("text").toString(), QString(32, 'X'));
    QTest::keyClick(win, Qt::Key_Return);
    const auto after_page = sent();
    ASSERT_EQ(after_page.size(), 2u);
    EXPECT_EQ(last_tx().from_address(), "123456");
    EXPECT_EQ(last_tx().to_address(), "654321");
    EXPECT_EQ(last_tx().message(), std::string(32, 'X'));
    EXPECT_EQ(db("SELECT count(*) FROM Conversations WHERE recipient = '654321' AND status = 0;"),
              "1");
    QMetaObject::invokeMethod(&bridge, "messageSent");
    EXPECT_EQ(db("SELECT status FROM Conversations WHERE recipient = '654321';"), "1");

    // No link and no channel yet: the channel drawer of the window opens;
    // cancelling it aborts and frees the field.
    root->setProperty("selectedCallChannel", "None");
    QMetaObject::invokeMethod(window, "openConversation", Q_ARG(QVariant, "BRAVO"),
                              Q_ARG(QVariant, "NET1"));
    type("again");
    QTest::keyClick(win, Qt::Key_Return);
    EXPECT_EQ(conv->property("placeholder").toString(), "PLEASE WAIT...");
    QObject* drawer = child("convCallSelectDrawer");
    ASSERT_TRUE(wait_for([&] { return drawer->property("opened").toBool(); }));
    EXPECT_EQ(root_value("selectedCallMessage").toString(), "AGAIN");
    QMetaObject::invokeMethod(drawer, "cancelSelect");
    EXPECT_EQ(sent().size(), 3u);  // the abort
    EXPECT_EQ(conv->property("buttonText").toString(), "Send");
    EXPECT_TRUE(field->property("enabled").toBool());
    EXPECT_EQ(db("SELECT count(*) FROM Conversations;"), "2");
    // A link failing while the window waits for nothing changes no message.
    QMetaObject::invokeMethod(&bridge, "linkFailed", Q_ARG(QString, "another call"));
    EXPECT_EQ(db("SELECT status FROM Conversations WHERE recipient = '654321';"), "1");

    // Opened with no partner: the newest conversation.
    conv->setProperty("address", "None");
    QMetaObject::invokeMethod(conv, "init");
    EXPECT_EQ(conv->property("address").toString(), "654321");
    EXPECT_EQ(conv->property("selcall_type").toInt(), 4);

    // Holding a bubble offers it again: OK puts the text in the field.
    QMetaObject::invokeMethod(conv, "offerResend", Q_ARG(QVariant, "Me"),
                              Q_ARG(QVariant, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));
    QObject* resend = conv->property("resendDialog").value<QObject*>();
    EXPECT_TRUE(resend->property("visible").toBool());
    QMetaObject::invokeMethod(resend, "accept");
    EXPECT_EQ(field->property("text").toString(), QString(32, 'X'));  // cut to the page's rule
    EXPECT_TRUE(conv->property("buttonEnabled").toBool());
    field->setProperty("text", "");

    // A network that is not in the list opens nothing, from an opener or
    // from the newest conversation.
    QVariant opened;
    QMetaObject::invokeMethod(window, "openConversation", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, "K9X"), Q_ARG(QVariant, "GONE"));
    EXPECT_FALSE(opened.toBool());
    EXPECT_EQ(conv->property("address").toString(), "654321");
    db("INSERT INTO Conversations VALUES ('K9X', 'Me', '2099-01-01T00:00:00Z', "
       "'<b>x</b> file:///etc/passwd https://a.example/p', 1, '--', 'GONE');");
    eval(root, "convModelIndex.setFilterMatch('')");
    QObject* index = child("conversationIndex");
    index->setProperty("currentIndex", 0);
    conv->setProperty("address", "None");
    QMetaObject::invokeMethod(conv, "init");
    EXPECT_EQ(conv->property("address").toString(), "None");

    // Received text is shown as text: markup escaped, only the web address
    // a link.
    eval(root, "convModel.setRecipient('K9X')");
    QString shown;
    ASSERT_TRUE(wait_for([&] {
        for (QObject* o : items(child("messageList"), "bubbleText"))
            shown = o->property("text").toString();
        return !shown.isEmpty();
    }));
    EXPECT_TRUE(shown.contains("&lt;b&gt;x&lt;/b&gt;")) << shown.toStdString();
    EXPECT_EQ(shown.count("<a href="), 1) << shown.toStdString();
    EXPECT_TRUE(shown.contains("<a href=\"https://a.example/p\">")) << shown.toStdString();
}

// A message on the link that has left whole (the engine says "sent") but
// whose acknowledgement never comes (END CALL, no reply in time) is shown as
// sent without one: a mark and words of its own, never the failure mark,
// and the send goes on until then (END CALL still aborts it). One cut before
// it left whole, or refused by the partner, is failed; one acknowledged is
// delivered. The engine's reports come over the wire through the bridge.
TEST_F(pages, a_message_that_left_whole_without_its_acknowledgement_is_not_marked_failed) {
    QObject* conv = child("conversationPage");
    QObject* field = conv->property("composeField").value<QObject*>();
    QWindow* win = qobject_cast<QWindow*>(child("conversationDrawer"));
    root->setProperty("networkNames", QVariantList{"NET1", "AQC1"});
    root->setProperty("networkTypes", QVariantList{6, 5});
    const std::string failed = "-1|qrc:/times-circle.svg|";
    const std::string unacked = "3|qrc:/sent-circle.svg|Sent, not acknowledged";
    struct row {
        const char* what;
        const char* network;
        std::vector<int> reports;  // the engine's, in order
        std::string shown;         // status | mark | words
    };
    const row rows[] = {
        {"END CALL after it left whole",
         "NET1",
         {LCEVT_MSG_SENT, LCEVT_LINK_FAILED, LCEVT_CALL_ABORTED},
         unacked},
        {"no answer in time, the link kept",
         "NET1",
         {LCEVT_MSG_SENT, LCEVT_MSG_SENT, LCEVT_CALL_ABORTED},
         unacked},
        {"no reply heard, no link", "NET1", {LCEVT_MSG_SENT, LCEVT_LINK_FAILED}, unacked},
        {"acknowledged", "NET1", {LCEVT_MSG_SENT, LCEVT_MSG_ACK}, "1|qrc:/check-circle.svg|"},
        {"cut by END CALL before it left whole",
         "NET1",
         {LCEVT_LINK_FAILED, LCEVT_CALL_ABORTED},
         failed},
        {"AQC blocks refused until the retries ran out",
         "AQC1",
         {LCEVT_MSG_SENT, LCEVT_DTM_MESSAGE_ABORT},
         failed},
        {"AQC block asked again, then no answer",
         "AQC1",
         {LCEVT_MSG_SENT, LCEVT_MSG_RESEND, LCEVT_CALL_ABORTED},
         failed},
        {"AQC message unanswered after it left whole",
         "AQC1",
         {LCEVT_MSG_SENT, LCEVT_CALL_ABORTED, LCEVT_DTM_MESSAGE_ABORT},
         unacked},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string text = "M" + std::to_string(++n);
        const QString partner = QString("K%1").arg(n);
        root->setProperty("isLinked", true);
        root->setProperty("currentChannel", "CH1");
        QMetaObject::invokeMethod(window, "openConversation", Q_ARG(QVariant, partner),
                                  Q_ARG(QVariant, r.network));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        QMetaObject::invokeMethod(field, "forceActiveFocus");
        ASSERT_TRUE(wait_for([&] { return field->property("activeFocus").toBool(); }));
        for (char c : text) QTest::keyClick(win, c);
        QTest::keyClick(win, Qt::Key_Return);
        const std::string newest =
            "SELECT status FROM Conversations WHERE message = '" + text + "';";
        ASSERT_TRUE(wait_for([&] { return db(newest) == "0"; }));
        for (std::size_t i = 0; i < r.reports.size(); ++i) {
            send_lc_event(r.reports[i]);
            if (i == 0 && r.reports[0] == LCEVT_MSG_SENT) {
                // Sent whole, the acknowledgement still to come: so shown at
                // once, and the send goes on.
                EXPECT_TRUE(wait_for([&] { return db(newest) == "3"; }));
                EXPECT_EQ(conv->property("buttonText").toString(), "Abort");
                EXPECT_TRUE(root_value("sendingCall").toBool());
            }
        }
        // What the operator sees on the message: its status mark and the
        // words under it.
        std::string shown;
        EXPECT_TRUE(wait_for([&] {
            for (QObject* bubble : items(child("messageList"), "bubble")) {
                if (bubble->property("text").toString().toStdString() != text) continue;
                QObject* mark = bubble->findChild<QObject*>("statusMark");
                QObject* caption = bubble->findChild<QObject*>("bubbleCaption");
                if (!mark || !caption) continue;
                // "Me  17 Dec 13:40" and the status words, two blanks apart.
                const QStringList parts = caption->property("text").toString().split("  ");
                shown = db(newest) + "|" + mark->property("source").toString().toStdString() + "|" +
                        (parts.size() > 2 ? parts[2].toStdString() : "");
            }
            return shown == r.shown;
        })) << shown;
        // The exchange is over: the field is free for the next message.
        EXPECT_TRUE(wait_for([&] { return conv->property("buttonText").toString() == "Send"; }));
        EXPECT_TRUE(field->property("enabled").toBool());
    }
}

// A delivery report goes to the message it is about, the one being sent:
// not to the newest own message in view, which may be an earlier one to the
// same partner stored within the same second (times are stored to the
// second) or, after the clock stepped back, stored "later". The earlier
// message was acknowledged before the next went out; the next is said sent
// whole and then cut off by END CALL.
TEST_F(pages, a_delivery_report_goes_to_the_message_it_is_about) {
    QObject* conv = child("conversationPage");
    QObject* field = conv->property("composeField").value<QObject*>();
    QWindow* win = qobject_cast<QWindow*>(child("conversationDrawer"));
    QObject* model = conv->property("convModel").value<QObject*>();
    ASSERT_NE(model, nullptr);
    auto send = [&](const std::string& text) {
        QMetaObject::invokeMethod(field, "forceActiveFocus");
        ASSERT_TRUE(wait_for([&] { return field->property("activeFocus").toBool(); }));
        for (char c : text) QTest::keyClick(win, c);
        QTest::keyClick(win, Qt::Key_Return);
        ASSERT_TRUE(wait_for([&] {
            return db("SELECT status FROM Conversations WHERE message = '" + text + "';") == "0";
        }));
    };
    struct row {
        const char* what;
        bool same_second;  // else the earlier one is stamped in the future
    };
    const row rows[] = {
        {"stored within the same second", true},
        {"the clock stepped back between them", false},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ++n;
        const std::string first = "FIRST" + std::to_string(n), next = "NEXT" + std::to_string(n);
        root->setProperty("isLinked", true);
        root->setProperty("currentChannel", "CH1");
        QMetaObject::invokeMethod(window, "openConversation", Q_ARG(QVariant, "BRAVO"),
                                  Q_ARG(QVariant, "NET1"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        send(first);
        send_lc_event(LCEVT_MSG_SENT);
        send_lc_event(LCEVT_MSG_ACK);
        ASSERT_TRUE(wait_for([&] { return conv->property("buttonText").toString() == "Send"; }));
        send(next);
        const std::string stamp =
            r.same_second ? "(SELECT timestamp FROM Conversations WHERE message = '" + next + "')"
                          : std::string("'2099-01-01T00:00:00Z'");
        db("UPDATE Conversations SET timestamp = " + stamp + " WHERE message = '" + first + "';");
        QMetaObject::invokeMethod(model, "select");
        const std::string statuses =
            "SELECT message, status FROM Conversations WHERE message IN ('" + first + "', '" +
            next + "') ORDER BY rowid;";
        send_lc_event(LCEVT_MSG_SENT);
        EXPECT_TRUE(wait_for([&] { return db(statuses) == first + "|1\n" + next + "|3"; }))
            << db(statuses);
        send_lc_event(LCEVT_LINK_FAILED);
        send_lc_event(LCEVT_CALL_ABORTED);
        EXPECT_TRUE(wait_for([&] { return conv->property("buttonText").toString() == "Send"; }));
        EXPECT_EQ(db(statuses), first + "|1\n" + next + "|3");
        // The window shows each message with its own mark.
        std::map<std::string, std::string> marks;
        EXPECT_TRUE(wait_for([&] {
            for (QObject* bubble : items(child("messageList"), "bubble")) {
                QObject* mark = bubble->findChild<QObject*>("statusMark");
                if (mark)
                    marks[bubble->property("text").toString().toStdString()] =
                        mark->property("source").toString().toStdString();
            }
            return marks[first] == "qrc:/check-circle.svg" && marks[next] == "qrc:/sent-circle.svg";
        })) << marks[first]
            << " " << marks[next];
    }
}

// A call placed from the command box and linked: its window keeps the link
// until the operator says otherwise. Escape and Ctrl+W ask "Hangup?" first;
// a message on the link neither reads "Calling..." nor restarts the call's
// time; opening a received message leaves the window; only OK hangs up.
TEST_F(pages, a_linked_call_window_asks_before_it_leaves_the_link) {
    root->setProperty("aleSelfAddrs", QVariantList{"ALPHA"});
    // The transmissions sent (the squelch opened at the link is not one).
    auto sent_tx = [&] {
        std::vector<std::string> tx;
        for (const auto& t : sent())
            if (t.size() == 4 && t[0] == '2') tx.push_back(t);
        return tx;
    };
    QObject* launches = child("main_window")->property("cliLaunches").value<QObject*>();
    ASSERT_NE(launches, nullptr);
    QVariant launched;
    QMetaObject::invokeMethod(launches, "launchCall", Q_RETURN_ARG(QVariant, launched),
                              Q_ARG(QVariant, "Bob"), Q_ARG(QVariant, "NET1"),
                              Q_ARG(QVariant, "BRAVO"), Q_ARG(QVariant, "CH1"));
    ASSERT_TRUE(launched.toBool());
    auto* call = qobject_cast<QWindow*>(child("callWindow"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(call));
    QObject* page = child("selectiveCallPage");
    ASSERT_EQ(sent_tx(), std::vector<std::string>{"2006"});  // the call
    const QVariantList link{"BRAVO", "ALPHA", "",      6,     0,      0,
                            10,      20,      7102000, "CH1", "NET1", 1700000000};
    QMetaObject::invokeMethod(&bridge, "linked", Q_ARG(QVariantList, link));
    ASSERT_TRUE(root_value("isLinked").toBool());
    EXPECT_EQ(page->property("callStatusText").toString(), "Call Linked.");

    // A message goes out on the link and comes back linked.
    root->setProperty("calltime_secs", 42);
    QMetaObject::invokeMethod(&bridge, "userStatusMessage", Q_ARG(QString, "Calling..."));
    EXPECT_EQ(page->property("callStatusText").toString(), "Sending message...");
    QVariantList again = link;
    again[2] = "HI";
    QMetaObject::invokeMethod(&bridge, "linked", Q_ARG(QVariantList, again));
    EXPECT_EQ(root_value("calltime_secs").toInt(), 42);

    // The keys ask; Cancel keeps window and link.
    QObject* ask = child("convHangupWindowDialog");
    for (const auto& key : {std::make_pair(Qt::Key_Escape, Qt::NoModifier),
                            std::make_pair(Qt::Key_W, Qt::ControlModifier)}) {
        call->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(call));
        QTest::keyClick(call, key.first, key.second);
        ASSERT_TRUE(wait_for([&] { return ask->property("visible").toBool(); }));
        EXPECT_EQ(ask->property("text").toString(), "Hangup?");
        EXPECT_TRUE(call->isVisible());
        QMetaObject::invokeMethod(ask, "reject");
        EXPECT_TRUE(call->isVisible());
        EXPECT_TRUE(root_value("isLinked").toBool());
    }
    EXPECT_EQ(sent_tx(), std::vector<std::string>{"2006"});  // no hang-up

    // "Open" on a message received on the link: the conversation window
    // opens beside the call window, which stays.
    root->setProperty("dest_selcall_type", 6);  // as the ALE message set it
    QObject* msg = child("msg_dialog");
    msg->setProperty("callsign", "BRAVO");
    msg->setProperty("network", "NET1");
    QMetaObject::invokeMethod(msg, "open");
    QMetaObject::invokeMethod(msg, "accept");
    EXPECT_TRUE(
        wait_for([&] { return child("conversationDrawer")->property("visible").toBool(); }));
    EXPECT_TRUE(call->isVisible());
    EXPECT_TRUE(root_value("isLinked").toBool());
    EXPECT_EQ(sent_tx(), std::vector<std::string>{"2006"});

    // OK leaves the link; the other side's end closes the window.
    call->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(call));
    QTest::keyClick(call, Qt::Key_Escape);
    ASSERT_TRUE(wait_for([&] { return ask->property("visible").toBool(); }));
    QMetaObject::invokeMethod(ask, "accept");
    EXPECT_EQ(sent_tx(), (std::vector<std::string>{"2006", "2006"}));
    EXPECT_EQ(last_tx().subtype(), LinkControllerTxMsg::MIL_STD_188_141A_HUP);
    QMetaObject::invokeMethod(&bridge, "notInLink", Q_ARG(double, 7102000));
    EXPECT_TRUE(wait_for([&] { return !call->isVisible(); }, 10000));

    // Not linked, Escape closes the window at once.
    QMetaObject::invokeMethod(launches, "launchCall", Q_RETURN_ARG(QVariant, launched),
                              Q_ARG(QVariant, "Bob"), Q_ARG(QVariant, "NET1"),
                              Q_ARG(QVariant, "BRAVO"), Q_ARG(QVariant, "CH1"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(call));
    call->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(call));
    QTest::keyClick(call, Qt::Key_Escape);
    EXPECT_TRUE(wait_for([&] { return !call->isVisible(); }));
    EXPECT_FALSE(ask->property("visible").toBool());
}

// An inbound call rings in the call window and leaves the main window on
// the operator's view.
TEST_F(pages, an_inbound_call_leaves_the_operators_view) {
    QMetaObject::invokeMethod(window, "selectKeyPadPage");
    const QVariantList reception{"BRAVO", "", "ALPHA", "", 6,  0,     1700000000, 10,
                                 20,      0,  7102000, 0,  "", "CH1", "NET1"};
    QMetaObject::invokeMethod(&bridge, "inboundCall", Q_ARG(QVariantList, reception), Q_ARG(int, 0),
                              Q_ARG(QString, ""), Q_ARG(int, 120));
    auto* call = qobject_cast<QWindow*>(child("callWindow"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(call));
    EXPECT_TRUE(root_value("isInboundCall").toBool());
    EXPECT_EQ(root_value("currentTabIndex").toInt(), 3);
    EXPECT_TRUE(child("keyPadStack")->property("visible").toBool());
    EXPECT_FALSE(child("contactStack")->property("visible").toBool());
}

// The messaging window: "New message" asks whom to write to, a station
// that is no contact is told where to go, and its channel drawer shows the
// station's propagation chart when it is tall enough.
TEST_F(pages, the_messaging_window_asks_whom_to_write_to_and_charts_the_channels) {
    db("INSERT INTO Contacts VALUES ('BRAVO', 'NET1', '', 0, 0, 0, 0, 'Bob', '--', '--', '--', "
       "'--', '--', '--', '--', '--', '--', '--');");
    eval(root, "contactModel.setFilterMatch('')");
    QMetaObject::invokeMethod(window, "openNewConversation");
    auto* win = qobject_cast<QWindow*>(child("conversationDrawer"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    QObject* box = child("conversationCliBox");
    QMetaObject::invokeMethod(child("newMessageButton"), "clicked");
    ASSERT_TRUE(box->property("visible").toBool());
    auto boxed = [&](const char* js) { return eval(box, js); };
    EXPECT_EQ(boxed("placeholderText").toString(), "Send message to?");
    ASSERT_EQ(boxed("model.count").toInt(), 1);
    EXPECT_EQ(boxed("model.get(0).cmd").toString(), "Bob");
    EXPECT_EQ(boxed("model.get(0).args").toString(), "message Bob");

    // An address that is no contact: no row, and the box says why.
    win->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    for (char c : std::string("K1XYZ")) QTest::keyClick(win, c);
    EXPECT_EQ(boxed("model.count").toInt(), 0);
    QObject* note = child("conversationCliBox")->findChild<QObject*>("cliNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->property("visible").toBool());
    EXPECT_EQ(note->property("text").toString(),
              "Only contacts are offered here: add the station in the Directory, or write to it "
              "from the Keypad.");
    QTest::keyClick(win, Qt::Key_Return);
    EXPECT_TRUE(box->property("visible").toBool());
    EXPECT_TRUE(note->property("visible").toBool());
    QMetaObject::invokeMethod(box, "close");

    // The window's channel drawer holds the chart, filled for the station.
    win->resize(640, 700);
    QObject* drawer = child("convCallSelectDrawer");
    ASSERT_TRUE(wait_for([&] { return drawer->property("height").toDouble() > 490; }));
    QObject* chart = child("convPropagationViewer");
    root->setProperty("selectedCallAddress", "BRAVO");
    root->setProperty("selectedCallNetwork", "NET1");
    QMetaObject::invokeMethod(drawer, "open");
    ASSERT_TRUE(wait_for([&] { return drawer->property("opened").toBool(); }));
    auto* area = qobject_cast<QQuickItem*>(drawer->property("propagationArea").value<QObject*>());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(qobject_cast<QQuickItem*>(chart)->parentItem(), area);
    EXPECT_GT(qobject_cast<QQuickItem*>(chart)->height(), 0);
    EXPECT_EQ(chart->property("propAddress").toString(), "BRAVO");
    EXPECT_EQ(chart->property("propNetwork").toString(), "NET1");
    QMetaObject::invokeMethod(drawer, "close");
}

// Recents: a missed call stays bold until opened, opening an entry leads to
// the contact's call page or the station's information page, and clearing
// one list leaves the others.
TEST_F(pages, recents_mark_missed_calls_open_stations_and_clear_one_list) {
    db("INSERT INTO MyCalls VALUES ('BRAVO', '--', 6, 0, 0, 7102000, 'CH1', 'NET1', 0, 120, 0, "
       "'--', 1700000100, 1);"
       "INSERT INTO NewStations VALUES ('CHARLIE', 6, 0, 0, 7102000, 'CH1', 'NET1', 0, 120, 1, "
       "'--', 1700000200);"
       "INSERT INTO AllActivity VALUES ('BRAVO', '--', 'ALPHA', '--', 6, 0, 0, 7102000, 'CH1', "
       "'NET1', 0, 120, 1, '--', 1700000300, 0);"
       "INSERT INTO AllActivity VALUES ('ALPHA', '--', 'DELTA', '--', 6, 0, 0, 7102000, 'CH1', "
       "'NET1', 0, 120, 1, '<b>x</b>', 1700000400, 1);"
       "INSERT INTO Contacts VALUES ('BRAVO', 'NET1', '', 0, 0, 0, 0, 'Bob', '--', '--', '--', "
       "'--', '--', '--', '--', '--', '--', '--');");
    root->setProperty("aleSelfAddrs", QVariantList{"ALPHA"});
    for (const char* m : {"myCallsModel", "newStationsModel", "allActivityModel", "contactModel"})
        eval(root, QString(m) + ".setFilterMatch('')");
    root->setProperty("missedCallsCount", eval(root, "myCallsModel.getMissedCount()"));
    QMetaObject::invokeMethod(window, "selectActivityPage");
    QObject* recents = child("activityRoot");
    QObject* stack = child("activityStack");
    QObject* tabs = child("activityTabs");
    EXPECT_EQ(tabs->property("currentIndex").toInt(), 2);  // opens on All Activity

    tabs->setProperty("currentIndex", 1);
    auto bold = [&] {
        for (QObject* o : items(child("activityList_mycalls"), "activityMainText"))
            if (o->property("text").toString() == "BRAVO")
                return o->property("font").value<QFont>().bold();
        ADD_FAILURE() << "no row";
        return false;
    };
    ASSERT_TRUE(wait_for(
        [&] { return !items(child("activityList_mycalls"), "activityMainText").empty(); }));
    EXPECT_TRUE(bold());
    EXPECT_EQ(root_value("missedCallsCount").toInt(), 1);
    QVariantMap row{{"address", "BRAVO"}, {"network_name", "NET1"}, {"timestamp", 1700000100}};
    QMetaObject::invokeMethod(recents, "openMyCall", Q_ARG(QVariant, row));
    ASSERT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 2; }));
    EXPECT_EQ(stack->property("currentItem").value<QObject*>()->objectName(), "callInfoPage");
    EXPECT_EQ(db("SELECT status FROM MyCalls;"), "1");
    EXPECT_EQ(root_value("missedCallsCount").toInt(), 0);
    eval(stack, "pop()");
    EXPECT_TRUE(wait_for([&] { return !bold(); }));

    // All Activity: an inbound call from a contact opens the contact's call
    // page; an outbound call to a stranger opens its information page with
    // the destination.
    tabs->setProperty("currentIndex", 2);
    QVariantMap in{{"callsign", "BRAVO"},     {"selcall", "--"},    {"dest_callsign", "ALPHA"},
                   {"dest_selcall", "--"},    {"outbound", 0},      {"network_name", "NET1"},
                   {"timestamp", 1700000300}, {"message_type", 120}};
    QMetaObject::invokeMethod(recents, "openAll", Q_ARG(QVariant, in));
    ASSERT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 2; }));
    QObject* page = stack->property("currentItem").value<QObject*>();
    EXPECT_EQ(page->objectName(), "callPage");
    EXPECT_EQ(page->property("modelData").toList().value(1).toString(), "Bob");
    eval(stack, "pop()");
    QVariantMap out = in;
    out["callsign"] = "ALPHA";
    out["dest_callsign"] = "DELTA";
    out["outbound"] = 1;
    QMetaObject::invokeMethod(recents, "openAll", Q_ARG(QVariant, out));
    ASSERT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 2; }));
    page = stack->property("currentItem").value<QObject*>();
    EXPECT_EQ(page->objectName(), "callInfoPage");
    EXPECT_EQ(page->property("modelData").toList().value(0).toString(), "DELTA");
    eval(stack, "pop()");

    // "Clear All" on New Stations empties that list alone.
    root->setProperty("newStationsCount", 1);
    tabs->setProperty("currentIndex", 0);
    recents->setProperty("deleteMode", true);
    QObject* clear = recents->property("clearDialog").value<QObject*>();
    QMetaObject::invokeMethod(clear, "open");
    QMetaObject::invokeMethod(clear, "accept");
    EXPECT_EQ(db("SELECT (SELECT count(*) FROM NewStations), (SELECT count(*) FROM MyCalls), "
                 "(SELECT count(*) FROM AllActivity);"),
              "0|1|2");
    EXPECT_EQ(root_value("newStationsCount").toInt(), 0);
    EXPECT_FALSE(recents->property("deleteMode").toBool());

    // The export writes the shown activity to the chosen file.
    const QString file = home.path() + "/activity log.txt";
    QObject* saver = recents->property("logSaver").value<QObject*>();
    root->setProperty("operatorName", "John Q Public");
    QVariant written;
    QMetaObject::invokeMethod(saver, "exportTo", Q_RETURN_ARG(QVariant, written),
                              Q_ARG(QVariant, QUrl::fromLocalFile(file).toString()));
    EXPECT_TRUE(written.toBool());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_EQ(text.count("\r\n"), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("JQP")) << text.toStdString();
}

// Editing a contact: leaving after a changed title pops at once, after a
// removed address asks to save; saving keeps the addresses on networks the
// page was not given.
TEST_F(pages, the_edit_page_asks_only_for_address_changes_and_keeps_hidden_networks) {
    eval(root,
         "contactModel.newContact('1234;5678,XYZ', 'A,C', '', 0, 0, 0, 0, 'Ann', 'Chief', "
         "'--', '--', '--', '--', '--', '--', '--', '--', '--')");
    eval(root,
         "newStationsModel.newEvent('5678', 4, 0, 0, 7000000, 'CH', 'A', 0, 120, 1, '--', 1)");
    QObject* stack = child("contactStack");
    QMetaObject::invokeMethod(window, "selectContactPage");
    const QString push =
        "push(Qt.createComponent('qrc:/qml/directory/ContactInfoPage.qml'), {root: main, scope: "
        "main.callScope, modelData: ['1234;5678,XYZ', 'Ann', 'Chief', '--', '--', '--', '--', "
        "'--', '--', '--', '--', 'A,C'], contactMethodsList: Qt.createQmlObject('import "
        "QtQuick 2.15; ListModel { ListElement { name: \"A\"; address: \"1234;5678\" } }', "
        "main)})";
    auto open_page = [&] {
        eval(stack, push);
        EXPECT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 2; }));
        return stack->property("currentItem").value<QObject*>();
    };

    QObject* page = open_page();
    ASSERT_EQ(page->objectName(), "contactInfoPage");
    EXPECT_EQ(eval(page, "entries.count").toInt(), 2);  // one entry per address
    page->property("titleField").value<QObject*>()->setProperty("text", "Captain");
    QMetaObject::invokeMethod(page, "goBack");
    EXPECT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 1; }));
    EXPECT_EQ(db("SELECT title FROM Contacts;"), "Chief");

    page = open_page();
    QMetaObject::invokeMethod(page, "removeEntry", Q_ARG(QVariant, 0));
    QMetaObject::invokeMethod(page, "goBack");
    QObject* ask = page->findChild<QObject*>("unsavedChangesDialog");
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(wait_for([&] { return ask->property("visible").toBool(); }));
    EXPECT_EQ(stack->property("depth").toInt(), 2);
    QMetaObject::invokeMethod(ask, "accept");
    EXPECT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 1; }));
    EXPECT_EQ(db("SELECT addresses, networks, name, title FROM Contacts;"),
              "5678,XYZ|A,C|Ann|Chief");
    EXPECT_EQ(db("SELECT count(*) FROM NewStations;"), "0");
}

// A contact's networks may bear names a plain object answers from its
// prototype: saved from the edit page, an address on such a network stays
// whether the page shows that network or not, and two addresses on one
// are both stored.
TEST_F(pages, the_edit_page_keeps_addresses_on_networks_named_like_object_members) {
    QObject* stack = child("contactStack");
    QMetaObject::invokeMethod(window, "selectContactPage");
    for (const QString net :
         {"toString", "constructor", "valueOf", "hasOwnProperty", "__proto__"}) {
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(net.toStdString() + (shown ? " shown" : " hidden"));
            eval(root, "contactModel.deleteAll(); contactModel.newContact('K1;K2,1234', '" + net +
                           ",A', '', 0, 0, 0, 0, 'Ann', 'Chief', '--', '--', '--', '--', '--', "
                           "'--', '--', '--', '--')");
            const QString methods =
                QString("ListElement { name: \"A\"; address: \"1234\" }") +
                (shown ? " ListElement { name: \"" + net + "\"; address: \"K1;K2\" }" : "");
            eval(stack,
                 "push(Qt.createComponent('qrc:/qml/directory/ContactInfoPage.qml'), {root: main, "
                 "scope: main.callScope, modelData: ['K1;K2,1234', 'Ann', 'Chief', '--', '--', "
                 "'--', '--', '--', '--', '--', '--', '" +
                     net +
                     ",A'], contactMethodsList: Qt.createQmlObject('import QtQuick 2.15; "
                     "ListModel { " +
                     methods + " }', main)})");
            ASSERT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 2; }));
            QObject* page = stack->property("currentItem").value<QObject*>();
            ASSERT_EQ(page->objectName(), "contactInfoPage");
            EXPECT_EQ(eval(page, "entries.count").toInt(), shown ? 3 : 1);
            EXPECT_EQ(eval(page, "save()").toInt(), 0);
            EXPECT_TRUE(wait_for([&] { return stack->property("depth").toInt() == 1; }));
            EXPECT_EQ(db("SELECT addresses, networks, name FROM Contacts;"),
                      "1234,K1;K2|A," + net.toStdString() + "|Ann");
        }
    }
}

}  // namespace tavrel
