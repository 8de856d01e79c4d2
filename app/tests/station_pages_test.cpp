// The radio page, the command box, the log composer, the live log and the
// propagation viewer in the station's own QML, with the real bridge and a
// real engine program: a CI-V radio simulator on a socat pseudo-terminal
// pair behind the engine, contacts in the front end's SQLite file and LQA
// rows put into the engine's lqa.db with the sqlite3 shell.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QWindow>

#include "ale-engine/backend/tests/test_support.h"
#include "app/tests/app_test_support.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/models/models.h"
#include "qt_common/models/sqlcontactmodel.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/waterfall/signalint_item.h"

namespace tavrel {

namespace {

using qt_test::wait_for;

struct station_pages : ::testing::Test, app_test::with_app {
    station_pages() : line(home.path().toStdString()) {
        setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1);
    }
    void SetUp() override {
        ASSERT_TRUE(line.start()) << "no socat pair";
        radio = std::make_unique<backend_test::child>(
            std::vector<std::string>{TAVREL_ICOM_CIV_SIM, "--port", line.feed},
            std::vector<std::string>{});
        ASSERT_GE(radio->wait_line(
                      [](const std::string& l) { return backend_test::starts_with(l, "ready "); }),
                  0)
            << "no simulator";
        eng = std::make_unique<backend_test::engine>(home.path().toStdString());
        ASSERT_GT(eng->port, 0) << "the engine did not listen";
        bridge.setWsToken(QString::fromStdString(eng->token));

        ASSERT_TRUE(app_test::load_station(qml, home.path(), &bridge, eng->port));
        root = qml.rootObjects().first();
        ASSERT_TRUE(wait_for([&] { return root->property("controlConnected").toBool(); }));
    }
    void TearDown() override {
        // The engine lets go of the radio before the simulator goes.
        if (eng) eng->proc->stop(SIGTERM, 20000);
        if (radio) radio->stop(SIGTERM, 5000);
        line.stop();
    }

    QObject* item(const char* name) { return root->findChild<QObject*>(name); }
    QVariant eval(QObject* scope, const QString& js) {
        QQmlExpression e(qmlContext(scope), scope, js);
        const QVariant v = e.evaluate();
        EXPECT_FALSE(e.hasError()) << e.error().toString().toStdString();
        return v;
    }
    QVariant state(const char* name) { return root->property(name); }

    // A figure of the simulator's own record ("state freq=N ... frames=N").
    long long radio_state(const std::string& key) {
        const std::size_t before = radio->lines().size();
        radio->write_line("state");
        long long v = -1;
        backend_test::eventually([&] {
            const auto l = radio->lines();
            for (std::size_t i = before; i < l.size(); ++i) {
                const std::size_t at = l[i].find(" " + key + "=");
                if (backend_test::starts_with(l[i], "state") && at != std::string::npos) {
                    v = std::atoll(l[i].c_str() + at + key.size() + 2);
                    return true;
                }
            }
            return false;
        });
        return v;
    }
    long long radio_freq() { return radio_state("freq"); }

    // The engine's radio on the simulator, stored as the radio settings
    // page stores it (the engine reloads it when its lists change) and
    // opened through the radio controller's own requests; open once the
    // simulator has heard from the engine. The radio tunes by the engine's
    // channel list: one channel is there.
    void open_radio() {
        QSignalSpy stored(&bridge, &backend_stub_qt::settingsDbGetSetting);
        bridge.newChannel("CH1", 7102000, "USB", true, true, true, true, false);
        bridge.modSetting("catSerialDevice", QString::fromStdString(line.device));
        bridge.modSetting("radioType", "Icom IC7300@94");
        bridge.getSetting("radioType");
        ASSERT_TRUE(wait_for([&] {
            for (const auto& args : stored)
                if (args[1].toString() == "Icom IC7300@94") return true;
            return false;
        }));
        QSignalSpy up(&bridge, &backend_stub_qt::catConnected);
        bridge.changeCatSerialDevice(QString::fromStdString(line.device), 19200, 8, 0, 1, false);
        bridge.changeCatControl("Icom IC7300@94");
        bridge.openCat();
        ASSERT_TRUE(wait_for([&] { return up.count() > 0 && radio_state("frames") > 0; }))
            << "the radio did not open";
    }

    // The command box's row `label` run as the operator would pick it.
    void pick(QObject* box, const QString& label) {
        const QVariant at = eval(box,
                                 "(function () { for (var i = 0; i < model.count; ++i) "
                                 "if (model.get(i).cmd === '" +
                                     label + "') return i; return -1; })()");
        ASSERT_GE(at.toInt(), 0) << "no row " << label.toStdString();
        eval(box, "list.currentIndex = " + at.toString() + "; runCurrent()");
    }

    QTemporaryDir home;
    backend_test::pty_pair line;
    std::unique_ptr<backend_test::child> radio;
    std::unique_ptr<backend_test::engine> eng;
    backend_stub_qt bridge{nullptr, nullptr};
    QQmlApplicationEngine qml;
    QObject* root = nullptr;
};

}  // namespace

// A step of the 1 kHz digit reaches the radio, and the radio's report
// (the engine's channel event) redraws the readout; with no digit selected
// UP changes the channel instead.
TEST_F(station_pages, a_frequency_step_reaches_the_radio_and_its_report_redraws_the_readout) {
    QSignalSpy reports(&bridge, &backend_stub_qt::channel);
    open_radio();
    ASSERT_FALSE(HasFatalFailure());
    const int before_set = reports.count();
    bridge.setFrequency(7079000);
    ASSERT_TRUE(wait_for([&] { return state("currentFreq").toDouble() == 7079000; }))
        << "readout " << state("currentFreq").toString().toStdString() << ", radio " << radio_freq()
        << "\n"
        << [&] {
               std::string r;
               for (int i = 0; i < reports.count(); ++i)
                   r += (i == before_set ? " | " : " ") + reports[i][0].toString().toStdString() +
                        "@" + reports[i][3].toString().toStdString();
               return r;
           }();
    EXPECT_EQ(radio_freq(), 7079000);
    // The readout asks again whenever the radio reports "Opened" (which may
    // come after the step on a busy machine): the answer is the free
    // frequency, not the channel the radio left.
    bridge.getChannel();
    EXPECT_TRUE(wait_for([&] { return reports.count() > before_set + 1; }));
    EXPECT_EQ(state("currentFreq").toDouble(), 7079000);
    EXPECT_EQ(state("currentChannel").toString(), "VFO FREQ");

    QObject* controls = item("radioControls");
    ASSERT_NE(controls, nullptr);
    QObject* readout = item("frequencyReadout");
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(readout->property("visible").toBool());
    EXPECT_EQ(item("frequencySeparator")->property("text").toString(), ",");

    // From 7,079.00 the carry sends 7,080.00 twice.
    eval(controls, "selectedDigit = 8; step(1)");
    EXPECT_TRUE(state("vfo_mode").toBool());
    ASSERT_TRUE(wait_for([&] { return radio_freq() == 7080000; }));
    ASSERT_TRUE(wait_for([&] { return state("currentFreq").toDouble() == 7080000; }));
    EXPECT_EQ(state("currentKhz10").toInt(), 8);
    EXPECT_EQ(state("currentKhz1").toInt(), 0);
    EXPECT_EQ(state("currentChannel").toString(), "VFO FREQ");

    // Up to 30 MHz the separator and unit switch with the radio's report.
    bridge.setFrequency(29999000);
    ASSERT_TRUE(wait_for([&] { return state("currentFreq").toDouble() == 29999000; }));
    eval(controls, "step(1)");
    ASSERT_TRUE(wait_for([&] { return state("currentFreq").toDouble() == 30000000; }));
    EXPECT_EQ(radio_freq(), 30000000);
    EXPECT_EQ(item("frequencySeparator")->property("text").toString(), ".");
    EXPECT_EQ(item("frequencyUnit")->property("text").toString(), " MHz");

    // A click on the channel name leaves the digits: UP is the channel's.
    eval(controls, "selectChannel()");
    EXPECT_EQ(eval(controls, "selectedDigit").toInt(), -1);
    EXPECT_FALSE(state("vfo_mode").toBool());
}

// The radio view's CHANNELS list, clicked as the operator does, with two
// channels of one network on one frequency in two modes: each choice tunes
// the radio (the simulator's own record) to that channel in its mode, and
// the panel names it, whichever of the two the radio was on.
TEST_F(station_pages, the_channels_list_tunes_the_channel_chosen_in_its_mode) {
    open_radio();
    ASSERT_FALSE(HasFatalFailure());
    bridge.newChannel("VOICE1", 7102000, "LSB", true, true, true, true, false);
    bridge.newNetwork("NET1", 200, 6, 0, 0, "None", false, true, false, "VOICE1,CH1");
    bridge.getChannels();
    bridge.getNetworks();
    ASSERT_TRUE(wait_for([&] {
        return eval(root, "networkChannels[networkNames.indexOf('NET1')]").toString() ==
                   "VOICE1,CH1" &&
               eval(root, "channelNames.indexOf('VOICE1')").toInt() >= 0;
    }));
    auto* window = qobject_cast<QWindow*>(item("main_window"));
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The row of the list `list` (in its pop-up) that reads `text`, as the
    // list holds it now: a list filled anew as its pop-up opens keeps the
    // rows of the last opening until it lays out, and a click on one of
    // those is lost.
    std::function<QQuickItem*(QQuickItem*, const QString&)> named = [&](QQuickItem* in,
                                                                        const QString& n) {
        for (QQuickItem* c : in->childItems())
            if (QQuickItem* f = c->objectName() == n ? c : named(c, n)) return f;
        return static_cast<QQuickItem*>(nullptr);
    };
    auto row_of = [&](const char* drawer, const char* list, const QString& text) -> QQuickItem* {
        auto* popup = qvariant_cast<QQuickItem*>(item(drawer)->property("contentItem"));
        QQuickItem* view = popup ? named(popup, list) : nullptr;
        if (!view || !item(drawer)->property("opened").toBool()) return nullptr;
        // The list applies the model's changes when it next lays out.
        QMetaObject::invokeMethod(view, "forceLayout");
        for (int i = 0; i < view->property("count").toInt(); ++i) {
            QQuickItem* r = nullptr;
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, r),
                                      Q_ARG(int, i));
            if (r && r->isVisible() && r->property("text").toString() == text) return r;
        }
        return nullptr;
    };
    auto network_row = [&](const QString& text) {
        return row_of("quickNetworkSelectDrawer", "quickNetworkList", text);
    };
    auto channel_row = [&](const QString& text) {
        return row_of("quickChannelSelectDrawer", "quickChannelList", text);
    };
    auto click = [&](QObject* o) {
        auto* q = qobject_cast<QQuickItem*>(o);
        ASSERT_NE(q, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          q->mapToScene(QPointF(q->width() / 2, q->height() / 2)).toPoint());
    };
    // Icom CI-V mode codes.
    const struct {
        const char* name;
        const char* mode;
        long long code;
    } choices[] = {{"VOICE1", "LSB", 0}, {"CH1", "USB", 1}, {"VOICE1", "LSB", 0}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        click(item("channelsButton"));
        ASSERT_TRUE(wait_for([&] { return network_row("NET1"); }));
        click(network_row("NET1"));
        // Both rows name their channel and the frequency they share.
        ASSERT_TRUE(wait_for(
            [&] { return channel_row("VOICE1   7102 kHz") && channel_row("CH1   7102 kHz"); }));
        QQuickItem* row = channel_row(QString(c.name) + "   7102 kHz");
        click(row);
        ASSERT_TRUE(wait_for([&] {
            return radio_state("mode") == c.code && state("currentChannel").toString() == c.name;
        })) << "radio mode "
            << radio_state("mode") << ", panel on "
            << state("currentChannel").toString().toStdString();
        EXPECT_EQ(radio_freq(), 7102000);
        EXPECT_EQ(state("mode").toString(), c.mode);
        EXPECT_EQ(item("channelName")->property("text").toString(), c.name);
        EXPECT_FALSE(item("quickChannelSelectDrawer")->property("visible").toBool());
    }
}

// The command box against the real bridge: a call to a network the station
// does not have opens nothing; a message opens the conversation window; two
// propagation checks open two viewers, whose charts come from the engine's
// LQA records.
TEST_F(station_pages, the_command_box_opens_conversations_and_propagation_viewers) {
    SqlContactModel* contacts = pSqlContactModel;
    ASSERT_NE(contacts, nullptr);
    ASSERT_EQ(contacts->newContact("K1ABC", "NET1", "ALE", 0, 0, 0, 0, "Bob", "--", "--", "--",
                                   "--", "--", "--", "--", "--", "--", "--"),
              0);
    QSignalSpy nets(&bridge, &backend_stub_qt::networkDbGetNetworks);
    QSignalSpy chans(&bridge, &backend_stub_qt::channelDbGetChannels);
    bridge.newChannel("CH1", 7102000, "USB", true, true, true, true, false);
    bridge.newChannel("CH2", 14109500, "USB", true, true, true, true, false);
    bridge.newChannel("TR", 3600000, "USB", true, true, true, true, true);
    bridge.newNetwork("NET1", 200, 6, 0, 0, "None", false, true, false, "CH1,TR,CH2");
    bridge.getChannels();
    bridge.getNetworks();
    ASSERT_TRUE(wait_for([&] {
        return nets.count() > 0 && chans.count() > 0 &&
               eval(root, "networkNames.indexOf('NET1')").toInt() >= 0 &&
               eval(root, "channelNames.indexOf('CH2')").toInt() >= 0;
    }));

    // One strong record now on CH1 (ber 30 and sinad 25 score full marks,
    // 30), none on CH2.
    const QString lqa_db = home.path() + "/tavrel.app/db_1_2/lqa.db";
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    QProcess sqlite;
    sqlite.start("sqlite3", {lqa_db, QString("INSERT INTO LQA (timestamp, address, name, "
                                             "frequency, ber, sinad) VALUES (%1, 'K1ABC', "
                                             "'CH1', 7102000, 30, 25);")
                                         .arg(now_ms)});
    ASSERT_TRUE(sqlite.waitForFinished(20000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();

    QObject* box = item("cliBoxMain");
    ASSERT_NE(box, nullptr);
    eval(box, "open('checkprop')");
    ASSERT_TRUE(wait_for(
        [&] { return eval(box, "placeholderText").toString() == "Check propagation to?"; }));
    EXPECT_EQ(eval(box, "text").toString(), "");
    pick(box, "Bob");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_for([&] { return eval(box, "model.count").toInt() == 1; }));
    pick(box, "NET1");
    ASSERT_TRUE(wait_for([&] { return !box->property("visible").toBool(); }));

    auto viewers = [&] { return root->findChildren<QObject*>("propagationViewerWindow"); };
    ASSERT_EQ(viewers().size(), 1);
    QObject* viewer = viewers()[0]->findChild<QObject*>("propagationViewer");
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(wait_for([&] { return eval(viewer, "rows.length").toInt() == 3; }));
    EXPECT_EQ(eval(viewer, "rows[1][0].name").toString(), "7");
    EXPECT_EQ(eval(viewer, "rows[2][0].name").toString(), "14");
    // The record's hour (this one, or the last should the hour have turned
    // meanwhile) is coloured from the scale; CH2 has no data; this hour is
    // marked.
    auto cells = [&](int row, const QString& test) {
        return eval(viewer, QString("rows[%1].filter(function (c, i) { return i > 0 && (%2); })"
                                    ".length")
                                .arg(row)
                                .arg(test))
            .toInt();
    };
    const QString coloured = "['#ffffff', '#e4e4e4'].indexOf(c.color) < 0";
    EXPECT_EQ(cells(1, coloured), 1);
    EXPECT_EQ(cells(1, coloured + " && c.color.charAt(0) === '#' && c.color.length === 7"), 1);
    EXPECT_EQ(cells(2, coloured), 0);
    EXPECT_EQ(cells(2, "c.current_hour"), 1);
    EXPECT_EQ(eval(viewer, "propAddress + ' (' + propNetwork + ')'").toString(), "K1ABC (NET1)");

    // A second check is a second window.
    eval(box, "open('checkprop')");
    pick(box, "Bob");
    ASSERT_TRUE(wait_for([&] { return eval(box, "model.count").toInt() == 1; }));
    pick(box, "NET1");
    ASSERT_TRUE(wait_for([&] { return viewers().size() == 2; }));

    // A call on a network the station does not have opens nothing.
    qt_test::qt_messages log;
    QObject* callWindow = item("callWindow");
    bridge.cliCmdExecute("call Bob network GONE address K1ABC channel CH1");
    EXPECT_EQ(log.count("ERROR: invalid network name!"), 1);
    EXPECT_FALSE(callWindow->property("visible").toBool());

    // A message walks to the channel and opens the conversation window.
    eval(box, "open('message')");
    pick(box, "Bob");
    ASSERT_TRUE(wait_for([&] { return eval(box, "model.count").toInt() == 1; }));
    pick(box, "NET1");
    ASSERT_TRUE(
        wait_for([&] { return eval(box, "placeholderText").toString() == "On what channel?"; }));
    EXPECT_EQ(eval(box, "model.get(0).cmd").toString(), "AUTO, select automatically");
    EXPECT_EQ(eval(box, "model.count").toInt(), 4);  // the traffic channel's label too
    pick(box, "CH2, 14109.5 kHz");
    ASSERT_TRUE(wait_for([&] { return item("conversationDrawer")->property("visible").toBool(); }));
    EXPECT_EQ(state("selectedCallAddress").toString(), "K1ABC");
    EXPECT_EQ(state("selectedCallChannel").toString(), "CH2");
    EXPECT_FALSE(box->property("visible").toBool());
}

// The command box offers the channels of the chosen network only: a
// channel named "CH1, 9" beside CH1 is a channel of its own, not one of
// CH1's, and the conversation opens on the channel picked.
TEST_F(station_pages, the_command_box_opens_on_the_channel_picked_not_one_named_alike) {
    ASSERT_EQ(pSqlContactModel->newContact("K1ABC", "NET1", "ALE", 0, 0, 0, 0, "Bob", "--", "--",
                                           "--", "--", "--", "--", "--", "--", "--", "--"),
              0);
    bridge.newChannel("CH1", 7102000, "USB", true, true, true, true, false);
    bridge.newChannel("CH1, 9", 9000000, "USB", true, true, true, true, false);
    bridge.newNetwork("NET1", 200, 6, 0, 0, "None", false, true, false, "CH1");
    bridge.getChannels();
    bridge.getNetworks();
    ASSERT_TRUE(wait_for([&] {
        return eval(root, "networkNames.indexOf('NET1')").toInt() >= 0 &&
               eval(root, "channelNames.indexOf('CH1, 9')").toInt() >= 0;
    }));

    QObject* box = item("cliBoxMain");
    ASSERT_NE(box, nullptr);
    eval(box, "open('message')");
    ASSERT_TRUE(
        wait_for([&] { return eval(box, "placeholderText").toString() == "Send message to?"; }));
    pick(box, "Bob");
    ASSERT_TRUE(wait_for([&] { return eval(box, "model.count").toInt() == 1; }));
    pick(box, "NET1");
    ASSERT_TRUE(
        wait_for([&] { return eval(box, "placeholderText").toString() == "On what channel?"; }));
    QStringList offered;
    for (int i = 0; i < eval(box, "model.count").toInt(); ++i)
        offered << eval(box, QString("model.get(%1).cmd").arg(i)).toString();
    EXPECT_EQ(offered, (QStringList{"AUTO, select automatically", "CH1, 7102 kHz"}));
    pick(box, "CH1, 7102 kHz");
    ASSERT_TRUE(wait_for([&] { return item("conversationDrawer")->property("visible").toBool(); }));
    EXPECT_EQ(state("selectedCallChannel").toString(), "CH1");
}

// The operator log form saved through the real bridge and read back with
// Python's csv module; a file that cannot be written keeps the form. The
// live log keeps the newest lines, as plain text.
TEST_F(station_pages, the_log_form_and_the_live_log) {
    QObject* composer = item("logComposer");
    ASSERT_NE(composer, nullptr);
    QObject* window = item("logComposerStackWindow");
    eval(root, "main_window.openLogComposer()");
    ASSERT_TRUE(window->property("visible").toBool());
    // Opening fills the date, time, frequency and mode.
    EXPECT_NE(eval(composer, "fields[1].text").toString(), "");
    EXPECT_EQ(eval(composer, "fields[2].text").toString().size(), 8);
    EXPECT_EQ(eval(composer, "fields[9].text").toString(), "0");
    eval(composer, "fields[3].text = '=CMD|x'; fields[11].text = 'two\\nlines, \"quoted\"'");
    // A typed ";" is refused in the notes.
    eval(composer, "fields[11].text = fields[11].text + ';'");
    EXPECT_EQ(eval(composer, "fields[11].text").toString(), "two\nlines, \"quoted\"");

    // "Close" keeps the form, and opening again keeps what was typed.
    QMetaObject::invokeMethod(item("logCloseButton"), "clicked");
    EXPECT_FALSE(window->property("visible").toBool());
    eval(composer, "fields[2].text = 'typed'");
    eval(root, "main_window.openLogComposer()");
    EXPECT_EQ(eval(composer, "fields[2].text").toString(), "typed");
    EXPECT_EQ(eval(composer, "fields[3].text").toString(), "=CMD|x");

    // A folder in place of the file: reported, and the form stays.
    eval(composer, QString("fileChosen('%1')").arg(QUrl::fromLocalFile(home.path()).toString()));
    EXPECT_TRUE(item("logSaveErrorDialog")->property("visible").toBool());
    EXPECT_EQ(eval(composer, "fields[3].text").toString(), "=CMD|x");
    eval(root, "logComposer.saveErrorDialog.close()");

    const QString file = home.path() + "/ops log.csv";
    eval(composer, QString("fileChosen('%1')").arg(QUrl::fromLocalFile(file).toString()));
    EXPECT_FALSE(window->property("visible").toBool());
    EXPECT_EQ(eval(composer, "fields[3].text").toString(), "");
    EXPECT_EQ(eval(composer, "selectedFileName").toString(), QUrl::fromLocalFile(file).toString());
    QProcess py;
    py.start("python3", {"-c",
                         "import csv,sys\n"
                         "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                         "print(len(rows), rows[1][3], repr(rows[1][11]), len(rows[1]))\n",
                         file});
    ASSERT_TRUE(py.waitForFinished(20000));
    EXPECT_EQ(py.readAllStandardOutput().toStdString(), "2 '=CMD|x 'two\\nlines, \"quoted\"' 12\n");

    // "Cancel" empties the form.
    eval(root, "main_window.openLogComposer()");
    eval(composer, "fields[0].text = 'event'");
    QMetaObject::invokeMethod(item("logCancelButton"), "clicked");
    EXPECT_FALSE(window->property("visible").toBool());
    EXPECT_EQ(eval(composer, "fields.map(function (f) { return f.text; }).join('')").toString(),
              "");

    // Hundreds of lines at once: the newest 101, in order, plain.
    QObject* view = item("logView");
    ASSERT_NE(view, nullptr);
    root->setProperty("gLogBufferLength", 100);
    for (int i = 0; i < 300; ++i) Q_EMIT bridge.appendLog(QString("line %1 <b>\x1b[31m").arg(i));
    ASSERT_TRUE(wait_for([&] { return eval(view, "model.count").toInt() == 101; }));
    QTest::qWait(300);
    EXPECT_EQ(eval(view, "model.count").toInt(), 101);
    // Ours are the newest, in order, ending with the last (engine lines may
    // stand between them).
    const QString ours =
        "(function () { var r = []; for (var i = 0; i < model.count; ++i) { "
        "var l = model.get(i).line; if (l.indexOf('line ') === 0) "
        "r.push(parseInt(l.substring(5))); } return r; })()";
    const QVariantList numbers = eval(view, ours).toList();
    ASSERT_GE(numbers.size(), 95);
    for (int i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i].toInt(), numbers[i - 1].toInt() + 1);
    EXPECT_EQ(numbers.last().toInt(), 299);
    EXPECT_EQ(eval(view,
                   "(function () { for (var i = 0; i < model.count; ++i) if "
                   "(model.get(i).line.indexOf('line 299') === 0) return model.get(i).line; "
                   "})()")
                  .toString(),
              QString("line 299 <b>") + QChar(0xFFFD) + "[31m");
}

// Save As adds ".csv" to a name typed without a suffix (the dialog lists
// "*.csv"), and the dialog opens in the log file's folder.
TEST_F(station_pages, save_as_adds_the_csv_suffix_and_opens_where_the_log_is) {
    QObject* composer = item("logComposer");
    ASSERT_NE(composer, nullptr);
    eval(root, "main_window.openLogComposer()");
    eval(composer, "fields[0].text = 'event'");
    const QString base = home.path() + "/ops";
    eval(composer, QString("saveAsChosen('%1')").arg(QUrl::fromLocalFile(base).toString()));
    EXPECT_TRUE(QFile::exists(base + ".csv"));
    EXPECT_FALSE(QFile::exists(base));
    EXPECT_EQ(eval(composer, "selectedFileName").toString(),
              QUrl::fromLocalFile(base + ".csv").toString());
    // (The toolkit's dialog needs the program's widgets, which this test
    // has not: the folder it is handed is checked.)
    EXPECT_EQ(eval(composer, "dialogFolder()").toString(),
              QUrl::fromLocalFile(home.path()).toString());
}

}  // namespace tavrel
