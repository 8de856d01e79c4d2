// The settings pages' test fixture: the real engine in this process and
// the station's whole window connected to it; controls found by object
// name, typed into and clicked as the operator does; the engine's
// settings.db read with the sqlite3 shell.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/tests/app_test_support.h"
#include "backend/backend.h"
#include "codeplugs/oxcodeplugloader.h"
#include "database/database.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/models/models.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/waterfall/signalint_item.h"
#include "radio/serial_ports.h"

namespace tavrel {

namespace settings_test {

using namespace qt_test;

// True when this process holds `device` (a link to a terminal) open.
inline bool holds_open(const std::string& device) {
    char target[PATH_MAX];
    if (!realpath(device.c_str(), target)) return false;
    QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().toStdString() == target) return true;
    }
    return false;
}

inline std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct fixture : ::testing::Test, app_test::with_app {
    fixture() { setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1); }
    void SetUp() override { start_engine(); }
    void TearDown() override { stop_all(); }
    void stop_all() {
        qml.reset();
        bridge.reset();
        stop_engine();
        // The configuration store's connection goes with the window.
        for (const QString& name : QSqlDatabase::connectionNames())
            if (name != QLatin1String(QSqlDatabase::defaultConnection))
                QSqlDatabase::removeDatabase(name);
    }
    // The station stopped and started again on the same files.
    void restart() {
        stop_all();
        start_engine();
        start_window();
    }
    void start_engine() {
        folder = (home.path() + "/db").toStdString();
        ASSERT_TRUE(database::make_data_folder(folder));
        backend_options opts;
        opts.ws_port = 0;
        opts.log_dir = folder;
        // Serial ports as a station lists them, here the test's own
        // pseudo-terminals (nothing of this machine's hardware).
        if (!ports.empty())
            opts.radio.list_ports = [p = ports] {
                std::vector<serial_port_info> l;
                for (const auto& n : p) l.push_back({n, "test port", "n/a"});
                return l;
            };
        engine = std::make_unique<backend>(folder, home.path().toStdString() + "/email.db", opts);
        port = engine->wait_listening(wait_ms);
        ASSERT_GT(port, 0);
    }
    void stop_engine() {
        if (engine) engine->stop();
        engine.reset();
    }
    // The whole window, connected to the engine and loaded.
    void start_window() {
        bridge = std::make_unique<backend_stub_qt>(nullptr, headset);
        bridge->setWsToken(QString::fromStdString(engine->ws_token()));
        settings =
            std::make_unique<QSignalSpy>(bridge.get(), &backend_stub_qt::settingsDbGetSetting);
        qml = std::make_unique<QQmlApplicationEngine>();
        qml->rootContext()->setContextProperty("oxplug", &oxplug);
        root = app_test::load_station(*qml, home.path(), bridge.get(), port)
                   ? qml->rootObjects().first()
                   : nullptr;
        ASSERT_NE(root, nullptr);
        stack = root->findChild<QObject*>("settingsStack");
        ASSERT_NE(stack, nullptr);
        ASSERT_TRUE(wait_for([&] { return root->property("initialized").toBool(); }));
        sync();
        QMetaObject::invokeMethod(root->findChild<QObject*>("main_window"), "selectSettingsPage");
    }
    // The replies to the reads sent so far have arrived: a read behind them
    // has been answered.
    void sync() {
        const int before = settings->count();
        bridge->getSetting("LQAWindow");
        ASSERT_TRUE(wait_for([&] {
            for (int i = before; i < settings->count(); ++i)
                if ((*settings)[i][0].value<QVariant>().toString() == "LQAWindow") return true;
            return false;
        }));
    }
    QVariant eval(QObject* on, const QString& expression) {
        QQmlExpression e(qmlContext(on), on, expression);
        const QVariant v = e.evaluate();
        EXPECT_FALSE(e.hasError()) << e.error().toString().toStdString();
        return v;
    }
    // Opens a settings page and waits until it has its values (and for
    // the writes that reading them makes, until `stored` shows them).
    QObject* open(const QString& file) {
        const QVariant item = eval(stack, "push('qrc:/qml/" + file + ".qml')");
        QObject* page = qvariant_cast<QObject*>(item);
        EXPECT_NE(page, nullptr) << file.toStdString();
        if (page) {
            EXPECT_TRUE(wait_for([&] { return page->property("loaded").toBool(); }));
        }
        return page;
    }
    // Leaves the page as the back button does.
    void leave(QObject* page) {
        QPointer<QObject> p(page);
        QMetaObject::invokeMethod(page, "goBack");
        ASSERT_TRUE(wait_for([&] { return p.isNull(); }));
        sync();
    }
    // A control of a page by its object name, also among the items that a
    // Repeater made (children of the page's items, not of the page).
    static QObject* find(QObject* in, const QString& name) {
        if (QObject* c = in->findChild<QObject*>(name)) return c;
        if (auto* i = qobject_cast<QQuickItem*>(in)) {
            for (QQuickItem* c : i->childItems()) {
                if (c->objectName() == name) return c;
                if (QObject* f = find(c, name)) return f;
            }
        }
        return nullptr;
    }
    QObject* item(QObject* page, const char* name) {
        QObject* c = find(page, name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The operator types `text` into a field (through its validator and
    // length limit) and leaves it.
    void type(QObject* page, const char* field, const QString& text) {
        QObject* f = item(page, field);
        eval(f, "clear(); insert(0, \"" + text + "\"); editingFinished()");
    }
    void click(QObject* page, const char* box) { eval(item(page, box), "toggle(); clicked()"); }
    std::string setting(const std::string& name) {
        return shell("sqlite3 -cmd '.timeout 2000' '" + folder +
                     "/settings.db' \"SELECT config_value FROM SETTINGS WHERE config_name='" +
                     name + "'\"");
    }
    // The value in the engine's file once it is `want` (the engine serves
    // requests side by side, so a read behind a write may overtake it), or
    // the value found at the end of the wait.
    std::string stored(const std::string& name, const std::string& want) {
        std::string v;
        wait_for(
            [&] {
                v = setting(name);
                return v == want;
            },
            10000);
        return v;
    }
    // Stored in the engine's file (before the window starts). The engine
    // may be writing its defaults there: the shell waits for its lock
    // rather than leave the value out.
    void seed(const std::string& name, const std::string& value) {
        EXPECT_EQ(shell("sqlite3 -cmd '.timeout 20000' '" + folder +
                        "/settings.db' \"UPDATE SETTINGS SET config_value='" + value +
                        "' WHERE config_name='" + name + "'\" 2>&1"),
                  "")
            << "seeding " << name;
    }
    // Stored through the engine while the window runs.
    void store(const QString& name, const QString& value) {
        bridge->modSetting(name, value);
        ASSERT_EQ(stored(name.toStdString(), value.toStdString()), value.toStdString());
    }
    QVariant root_value(const char* name) { return root->property(name); }
    // A control's property as text once it is `want` (or as it is at the
    // end of the wait).
    std::string shows(QObject* page, const char* name, const char* property,
                      const std::string& want) {
        QObject* c = item(page, name);
        std::string v;
        if (!c) return v;
        wait_for(
            [&] {
                v = c->property(property).toString().toStdString();
                return v == want;
            },
            10000);
        return v;
    }
    QVariant config(const QString& key) {
        return eval(root, "main.configSeedAndRead('" + key + "', 'missing')");
    }

    QTemporaryDir home;
    std::vector<std::string> ports;
    std::string folder;
    std::unique_ptr<backend> engine;
    int port = 0;
    // The operator's audio, when a test has one.
    operator_audioif* headset = nullptr;
    std::unique_ptr<backend_stub_qt> bridge;
    std::unique_ptr<QSignalSpy> settings;
    // The code-plug object, as the program publishes it to the pages.
    OxCodePlugLoader oxplug;
    std::unique_ptr<QQmlApplicationEngine> qml;
    QObject* root = nullptr;
    QObject* stack = nullptr;
};

// A CI-V radio (the simulator) on one end of a pseudo-terminal pair, the
// engine's CAT port on the other.
struct with_radio : fixture {
    void SetUp() override {
        cat = (home.path() + "/cat").toStdString();
        ports = {cat, cat + "-aux"};
        line = std::make_unique<qt_test::child>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + cat,
                                     "pty,raw,echo=0,link=" + cat + "-radio"},
            std::vector<std::string>{});
        aux = std::make_unique<qt_test::child>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + cat + "-aux",
                                     "pty,raw,echo=0,link=" + cat + "-aux2"},
            std::vector<std::string>{});
        ASSERT_TRUE(wait_for([&] {
            return QFileInfo::exists(QString::fromStdString(cat + "-radio")) &&
                   QFileInfo::exists(QString::fromStdString(cat + "-aux2"));
        }));
        fixture::SetUp();
    }
    void start_sim(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {
            TAVREL_ICOM_CIV_SIM, "--port", cat + "-radio", "--model", "ic7300", "--address", "94"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        sim = std::make_unique<qt_test::child>(argv, std::vector<std::string>{});
        ASSERT_TRUE(sim->wait_lines("ready ", 1));
    }
    // The radio page set up for the simulator's radio (or the radio named,
    // on the simulator's port), then "Save and Test".
    QObject* save_and_test(QObject* page = nullptr, const QString& radio = "Icom IC7300") {
        if (!page) page = open("RadioSettingsPage");
        lists(page);
        const int at = eval(page, "radios.indexOf('" + radio + "')").toInt();
        EXPECT_GT(at, 0);
        eval(item(page, "radioBox"), QString("currentIndex = %1; activated(%1)").arg(at));
        if (radio.startsWith("Icom")) type(page, "civField", "94");
        const int port =
            eval(page, QString("portIndex('%1')").arg(QString::fromStdString(cat))).toInt();
        EXPECT_GE(port, 0);
        eval(item(page, "catPortBox"), QString("currentIndex = %1; activated(%1)").arg(port));
        eval(item(page, "ptt_CAT"), "clicked()");
        eval(item(page, "saveAndTestButton"), "clicked()");
        return page;
    }
    // With channel CH1 (7.1 MHz) the one the radio goes back to when it
    // opens, so its frequency is known: "Save and Test" pressed, the page's
    // statuses logged (collect them with a qt_messages made before), the
    // test under way.
    QObject* save_and_test_on_a_channel() {
        bridge->newChannel("CH1", 7100000, "USB", true, true, true, true, false);
        store("lastUserChannel", "CH1");
        QObject* page = open("RadioSettingsPage");
        log_statuses(page);
        page = save_and_test(page);
        EXPECT_FALSE(eval(item(page, "saveAndTestButton"), "enabled").toBool());
        EXPECT_TRUE(root_value("inRadioSettingsPage").toBool());
        return page;
    }
    // The radio and port lists have arrived.
    void lists(QObject* page) {
        EXPECT_TRUE(wait_for(
            [&] { return eval(page, "radios.length > 0 && serialPorts.length > 0").toBool(); }));
    }
    // Every status text the page shows from now on, as log lines
    // "status: TEXT" (collect them with a qt_messages).
    void log_statuses(QObject* page) {
        eval(page, "statusChanged.connect(function () { console.log('status: ' + status) })");
    }
    QString status(QObject* page) { return eval(item(page, "radioStatusText"), "text").toString(); }
    // The statuses log_statuses logged, in order.
    static std::vector<std::string> statuses(qt_messages& log) {
        std::vector<std::string> shown;
        for (const auto& l : log.lines())
            if (starts_with(l, "status: ")) shown.push_back(l.substr(8));
        return shown;
    }
    // Whether the simulator was ever keyed (CI-V 1C 00 01); it must be
    // unkeyed now whatever happened.
    bool sim_was_keyed() {
        sim->write_line("frames");
        EXPECT_TRUE(sim->wait_lines("frames", 1));
        const std::string frames = sim->lines_starting("frames").at(0);
        sim->write_line("state");
        EXPECT_TRUE(sim->wait_lines("state ", 1));
        EXPECT_NE(sim->lines_starting("state ").at(0).find("ptt=0"), std::string::npos)
            << sim->lines_starting("state ").at(0);
        return frames.find("94 E0 1C 00 01 FD") != std::string::npos;
    }
    // The simulator's radio, as save_and_test chose it, is stored, and the
    // page shows it again after it was left and opened anew.
    void expect_radio_saved(QObject* page) {
        EXPECT_EQ(stored("radioType", "Icom IC7300@94"), "Icom IC7300@94");
        EXPECT_EQ(stored("pttMethod", "CAT"), "CAT");
        EXPECT_EQ(stored("catSerialDevice", cat), cat);
        EXPECT_EQ(stored("pttSerialDevice", "None"), "None");
        leave(page);
        EXPECT_FALSE(root_value("inRadioSettingsPage").toBool());
        page = open("RadioSettingsPage");
        EXPECT_EQ(shows(page, "radioBox", "currentText", "Icom IC7300"), "Icom IC7300");
        EXPECT_EQ(shows(page, "civField", "text", "94"), "94");
        EXPECT_EQ(shows(page, "catPortBox", "currentText", cat), cat);
    }

    std::string cat;
    std::unique_ptr<qt_test::child> line, aux, sim;
};

}  // namespace settings_test

}  // namespace tavrel
