// The channel, network, ALE, ALE-net, self-address and code-plug pages in
// the station's own window, against the real engine in the same process:
// each page is driven as the operator's dialogs drive it, and what the
// engine stored is read from its files with the sqlite3 shell.
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "app/tests/app_test_support.h"
#include "backend/backend.h"
#include "bus/log.h"
#include "codeplugs/oxcodeplugloader.h"
#include "codeplugs/tests/codeplugs_test_support.h"
#include "database/database.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/test_support.h"

namespace tavrel {

namespace {

using namespace qt_test;

std::string shell(const std::string& command) { return cptest::run(command).first; }

struct fixture : ::testing::Test, app_test::with_app {
    fixture() { setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1); }
    void SetUp() override {
        folder = home.path().toStdString() + "/db";
        ASSERT_TRUE(database::make_data_folder(folder));
        backend_options opts;
        opts.ws_port = 0;
        opts.log_dir = folder;
        engine = std::make_unique<backend>(folder, home.path().toStdString() + "/email.db", opts);
        port = engine->wait_listening(wait_ms);
        ASSERT_GT(port, 0);
        bridge.setWsToken(QString::fromStdString(engine->ws_token()));

        qml.rootContext()->setContextProperty("oxplug", &oxplug);
        ASSERT_TRUE(app_test::load_station(qml, home.path(), &bridge, port));
        root = qml.rootObjects().first();
        stack = root->findChild<QObject*>("settingsStack");
        ASSERT_NE(stack, nullptr);
        ASSERT_TRUE(wait_for([&] { return root->property("controlConnected").toBool(); }));
        ASSERT_TRUE(settled());
    }
    void TearDown() override {
        qml.clearComponentCache();
        if (engine) engine->stop();
    }

    // Runs JavaScript in the scope of `scope`, with the ids of the file
    // that `scope` is the root of as names.
    QVariant js(QObject* scope, const QString& code) {
        QQmlContext* outer = qmlContext(scope);
        QQmlContext* own = outer;
        for (QObject* c : scope->findChildren<QObject*>()) {
            QQmlContext* cc = qmlContext(c);
            if (cc && cc->parentContext() == outer) {
                own = cc;
                break;
            }
        }
        QQmlExpression e(own, scope, code);
        QVariant v = e.evaluate();
        if (e.hasError()) ADD_FAILURE() << e.error().toString().toStdString();
        return v;
    }
    // Opens a page of the settings list as the list does.
    QObject* open_page(const QString& file) {
        js(stack, "main_window.selectSettingsPage(); push('qrc:/qml/" + file + "')");
        idle();
        QObject* page = stack->property("currentItem").value<QObject*>();
        // A page that did not load leaves the list on top.
        return page && page->objectName() != "settingsPage" ? page : nullptr;
    }
    void leave_page() {
        js(stack, "pop(null)");
        idle();
    }
    // The stack takes no push or pop while a transition runs.
    void idle() {
        EXPECT_TRUE(wait_for([&] { return !stack->property("busy").toBool(); }));
    }
    // Pushes a page from `page`'s function `open` (a form of the page).
    QObject* push_from(QObject* page, const QString& open) {
        idle();
        QObject* pushed = js(page, open).value<QObject*>();
        idle();
        return pushed;
    }
    // Requests behind everything sent so far, one to each store the pages
    // write (the engine answers each service in order, the services apart):
    // once their answers are here, so are all earlier ones.
    bool settled() {
        const QString mark = QString::number(++marks);
        if (marks == 1)
            bridge.newSetting("testMark", mark);
        else
            bridge.modSetting("testMark", mark);
        const std::vector<int> before = lists_seen;
        bridge.getSetting("testMark");
        bridge.getChannels();
        bridge.getNetworks();
        bridge.getNets();
        bridge.getAllAddresses();
        return wait_for([&] {
            for (std::size_t i = 0; i < before.size(); ++i)
                if (lists_seen[i] == before[i]) return false;
            return mark_seen == mark;
        });
    }
    // The WARNING lines of the station's log up to `mark`, logged now (the
    // log is written by a thread of its own: what came before the mark is
    // there once the mark is).
    std::vector<std::string> warnings_logged(const std::string& mark) {
        TAVREL_LOG(WARNING, mark);
        std::string log;
        EXPECT_TRUE(wait_for([&] {
            log.clear();
            for (const char* f : {"debug.log.1", "debug.log.0", "debug.log"})
                log += cptest::read_text(folder + "/" + f);
            return log.find(mark) != std::string::npos;
        })) << "the log never showed "
            << mark;
        std::vector<std::string> lines;
        for (std::size_t at = log.find("[WARNING]"); at != std::string::npos;
             at = log.find("[WARNING]", at + 1))
            lines.push_back(log.substr(at, log.find('\n', at) - at));
        return lines;
    }
    // An https server with the tests' certificate serving `dir`'s "www"
    // folder, and the code-plug object trusting that certificate.
    void start_https(const cptest::temp_dir& dir, std::unique_ptr<cptest::http_server>& https) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("www"))));
        ASSERT_TRUE(cptest::make_certificate(dir.file("cert.pem"), dir.file("key.pem")));
        https = std::make_unique<cptest::http_server>(dir.file("www"), dir.file("https.log"),
                                                      dir.file("cert.pem"), dir.file("key.pem"));
        ASSERT_NE(https->port, 0);
        codeplug::DownloadOptions o = oxplug.downloadOptions();
        o.ca_file = dir.file("cert.pem");
        oxplug.setDownloadOptions(o);
    }
    // Channel CH1, the ALE network HFN over it and the self address K9ME on
    // it, in the engine and in the window's lists.
    void seed_channel_network_address() {
        bridge.newChannel("CH1", 7102000, "USB", true, true, true, true, false);
        bridge.newNetwork("HFN", 300, 6, 60, 10, "None", false, true, true, "CH1");
        bridge.newAddress("K9ME", "HFN", 1);
        bridge.getChannels();
        bridge.getNetworks();
        bridge.getAllAddresses();
        ASSERT_TRUE(settled());
    }
    std::string sql(const std::string& file, const std::string& query) {
        return shell("sqlite3 -cmd '.timeout 10000' '" + folder + "/" + file + "' \"" + query +
                     "\"");
    }

    QTemporaryDir home;
    std::string folder;
    std::unique_ptr<backend> engine;
    int port = 0;
    backend_stub_qt bridge{nullptr, nullptr};
    int marks = 0;
    QString mark_seen;
    std::vector<int> lists_seen = std::vector<int>(4, 0);
    QMetaObject::Connection lists[4] = {
        QObject::connect(&bridge, &backend_stub_qt::channelDbGetChannels,
                         [this] { ++lists_seen[0]; }),
        QObject::connect(&bridge, &backend_stub_qt::networkDbGetNetworks,
                         [this] { ++lists_seen[1]; }),
        QObject::connect(&bridge, &backend_stub_qt::aleNetDbGetNets, [this] { ++lists_seen[2]; }),
        QObject::connect(&bridge, &backend_stub_qt::addressDbGetAddresses,
                         [this] { ++lists_seen[3]; })};
    QMetaObject::Connection counter = QObject::connect(
        &bridge, &backend_stub_qt::settingsDbGetSetting, [this](QVariant name, QVariant value) {
            if (name.toString() == "testMark") mark_seen = value.toString();
        });
    OxCodePlugLoader oxplug;
    QQmlApplicationEngine qml;
    QObject* root = nullptr;
    QObject* stack = nullptr;
};

using settings_lists = fixture;

// A plug written by the code-plug object itself, every section filled:
// controls, the engine's own radio and audio defaults, two channels, two
// networks (one without scanning), a net, a self address, a band, a
// contact, the reporting key and URL, a location. `channel` names the
// first channel; `lists`, when given, changes the lists before the save.
void write_plug(const std::string& path, const QString& channel = "CH1",
                const std::function<void(OxCodePlugLoader&)>& lists = nullptr) {
    OxCodePlugLoader p;
    p.set_ale_lqa_decay(5);
    p.set_ale_lqa_window(3);
    p.set_ale_retries(4);
    p.set_ale_soundings(1);
    p.set_cfg_lbt_mode(1);
    p.set_cfg_lbt_period(3);
    p.set_ale_accept_all_call(1);
    p.set_cfg_respond_gps(1);
    p.set_cfg_in_call_timeout(420);
    p.set_cfg_cw_id_speed(18);
    p.set_cfg_selcall_in_call_preamble(2);
    p.set_ale_call_response_timeout(7000);
    p.set_ale_call_ack_timeout(5000);
    p.set_aqc_arq_response_timeout(3000);
    p.set_aqc_arq_retry_count(5);
    p.set_ale_tune_preamble(100);
    p.set_ale_vox_preamble(200);
    p.set_ale_silence_preamble(50);
    p.set_ale_global_enable_sounding(1);
    p.set_ale_sound_on_hangup(1);
    p.set_ale_sound_on_hangup_length(3);
    p.set_cfg_call_detect_threshold(40);
    p.set_ale_call_threshold(60);
    p.set_ale_lqa_exchange(1);
    p.set_cfg_selcall_emergency_call_address("1234");
    p.set_radio_type("None@FF");
    p.set_ale_ptt_method("VOX");
    p.set_ptt_serial_device("None");
    p.set_cat_serial_device("None");
    p.set_cat_serial_device_baud("19200");
    p.set_cat_serial_device_bits("8");
    p.set_cat_serial_device_parity("0");
    p.set_cat_serial_device_stopbits("1");
    p.set_cat_serial_device_rtscts("1");
    for (auto set :
         {&OxCodePlugLoader::set_audio_input_device, &OxCodePlugLoader::set_audio_output_device,
          &OxCodePlugLoader::set_operator_audio_input_device,
          &OxCodePlugLoader::set_operator_audio_output_device})
        (p.*set)("--");
    for (auto set :
         {&OxCodePlugLoader::set_audio_input_level, &OxCodePlugLoader::set_audio_output_level,
          &OxCodePlugLoader::set_operator_audio_input_level,
          &OxCodePlugLoader::set_operator_audio_output_level})
        (p.*set)("25");
    p.set_operator_audio_enable(false);
    p.setChannelList({channel, "CH2"}, {7102000, 10145000}, {"USB", "LSB"}, {1, 0}, {1, 1}, {1, 1},
                     {1, 1}, {0, 1});
    p.setBandList({"40m", 7000000, 7300000, 1, 1});
    p.addNetwork({"HFN", 300, 6, 60, 10, "None", 0, 1, 1, channel + ",CH2"});
    p.addNetwork({"QUIET", -400, 5, 0, 5, "SHARES", 1, 0, 0, "CH2"});
    p.addAleNet({"NET1", "N1", "HFN", 1, 1, "AAA,K9ME"});
    p.setSelfAddressList({"K9ME"}, {"HFN"}, {1});
    p.addReportingKey("SHARES Reporting", "KEY1");
    p.addReportingUrl("SHARES Reporting", "https://example.invalid/r");
    QVariantList contact = {"K1ABC", "ALPHA", "Base"};
    for (int i = 0; i < 10; ++i) contact << "--";
    contact << "HFN";
    p.setAddressList(contact);
    p.set_location_lat(51.5);
    p.set_location_lon(-0.25);
    p.set_operator_grid("IO91");
    if (lists) lists(p);
    ASSERT_EQ(p.saveCodePlug(cptest::file_url(path)), 0) << p.get_errorString().toStdString();
}

// One label of a list's header or row, in the window's coordinates: from
// its left edge to where its text ends (past its right edge when the text
// neither wraps nor elides).
struct cell {
    double left, right, painted;
    bool truncated;
    QString text;
};

std::vector<QQuickItem*> items_named(QQuickItem* item, const QString& name) {
    std::vector<QQuickItem*> found;
    for (QQuickItem* c : item->childItems()) {
        if (c->objectName() == name) found.push_back(c);
        for (QQuickItem* d : items_named(c, name)) found.push_back(d);
    }
    return found;
}

// The labels of a laid-out row, left to right.
std::vector<cell> cells(QQuickItem* row) {
    std::vector<cell> out;
    for (QQuickItem* c : row->childItems()) {
        const QVariant content = c->property("contentWidth");
        if (!content.isValid() || !c->isVisible()) continue;  // the Repeater
        const double left = c->mapToScene(QPointF(0, 0)).x();
        out.push_back({left, left + c->width(), left + std::max(c->width(), content.toReal()),
                       c->property("truncated").toBool(), c->property("text").toString()});
    }
    std::sort(out.begin(), out.end(), [](const cell& a, const cell& b) { return a.left < b.left; });
    return out;
}

}  // namespace

TEST_F(settings_lists, channels_are_added_edited_searched_and_deleted_from_their_networks) {
    QObject* page = open_page("ChannelSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    auto add = [&](const QString& name, const QString& khz, bool traffic) {
        js(page, "openNewChannel(); newName.text = '" + name + "'; newFrequency.text = '" + khz +
                     "'; newTraffic.checked = " + (traffic ? "true" : "false") +
                     "; acceptNewChannel()");
    };
    add("CH1", "7102.5", false);
    add("CH10", "10145", true);
    add("CH2", "14109", false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db",
                  "SELECT name, frequency, mode, scan, tx, traffic FROM CHANNEL "
                  "ORDER BY name"),
              "CH1|7102500|USB|1|1|0\nCH10|10145000|USB|0|1|1\nCH2|14109000|USB|1|1|0\n");
    ASSERT_TRUE(wait_for([&] { return js(page, "chanModel.count").toInt() == 3; }));
    EXPECT_EQ(js(page, "chanModel.get(0).name + ' ' + chanModel.get(0).frequency").toString(),
              "CH1 7102500");

    // Bad input: nothing is sent, the error dialog says why.
    struct refusal {
        QString name, khz, error;
    };
    for (const refusal& r :
         std::vector<refusal>{{"", "7100", "Invalid or empty name\nor frequency"},
                              {"CH3", "1.2.3", "Invalid or empty name\nor frequency"},
                              {"CH2", "7200", "Channel already exists!"}}) {
        js(page, "errorDialog.close()");
        add(r.name, r.khz, false);
        EXPECT_TRUE(js(page, "errorDialog.opened").toBool()) << r.name.toStdString();
        EXPECT_EQ(js(page, "errorDialog.text").toString(), r.error);
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT count(*) FROM CHANNEL"), "3\n");

    // Edit: a channel made a traffic channel stops scanning.
    js(page, "openEdit(0); editFrequency.text = '7103'; editTraffic.checked = true; acceptEdit()");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT frequency, scan, traffic FROM CHANNEL WHERE name='CH1'"),
              "7103000|0|1\n");

    // Search, then every channel again.
    js(page, "searchText = 'CH1'");
    ASSERT_TRUE(wait_for([&] { return js(page, "chanModel.count").toInt() == 2; }));
    js(page, "searchText = ''");
    ASSERT_TRUE(wait_for([&] { return js(page, "chanModel.count").toInt() == 3; }));

    // Deleting CH1 takes it out of every network by its exact name.
    bridge.newNetwork("N1", 300, 6, 60, 10, "None", false, true, true, "CH1,CH10,CH2");
    bridge.newNetwork("N2", 300, 6, 60, 10, "None", false, true, true, "CH2,CH1");
    bridge.newNetwork("N3", -200, 5, 0, 10, "None", true, false, false, "CH10");
    bridge.getNetworks();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(wait_for([&] { return root->property("networkNames").toList().size() == 3; }));
    const std::string before_n3 = sql("network.db", "SELECT * FROM NETWORK WHERE name='N3'");
    js(page, "openEdit(0); deleteEdited()");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY name"), "CH10\nCH2\n");
    EXPECT_EQ(sql("network.db",
                  "SELECT name, scan, type, sound, preamble, report_sys, voice, tx, "
                  "filter_short_addrs, channels FROM NETWORK ORDER BY name"),
              "N1|300|6|60|10|None|0|1|1|CH10,CH2\nN2|300|6|60|10|None|0|1|1|CH2\n"
              "N3|-200|5|0|10|None|1|0|0|CH10\n");
    EXPECT_EQ(sql("network.db", "SELECT * FROM NETWORK WHERE name='N3'"), before_n3);
}

// What is typed is taken whole or refused whole: a letter typed into a
// frequency stays in the field and the page refuses the text, rather than
// storing the digits around it; a name holding "," or ";" (which would
// split the lists of channels, networks and members it stands in) is
// refused on every page, and a plug holding one is refused whole.
TEST_F(settings_lists, stray_letters_and_list_separators_are_refused_not_dropped_or_stored) {
    seed_channel_network_address();
    const std::string channels = sql("channel.db", "SELECT * FROM CHANNEL ORDER BY name");
    const std::string networks = sql("network.db", "SELECT * FROM NETWORK ORDER BY name");

    QObject* page = open_page("ChannelSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    // Key by key, as the operator types: each character goes through the
    // field's validator on its own.
    auto add = [&](const QString& name, const QString& khz) {
        js(page, "errorDialog.close(); openNewChannel(); newName.text = '" + name +
                     "'; for (var i = 0; i < '" + khz +
                     "'.length; ++i) "
                     "newFrequency.insert(newFrequency.length, '" +
                     khz + "'.charAt(i))");
        return js(page, "newFrequency.text").toString();
    };
    const struct {
        const char* name;
        const char* khz;
    } refused[] = {{"CH9", "71o2.5"}, {"CH9", "7102.5kHz"}, {"A,B", "7100"}, {"A;B", "7100"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.name) + " " + r.khz);
        EXPECT_EQ(add(r.name, r.khz), r.khz) << "the field shows what was typed";
        js(page, "acceptNewChannel()");
        EXPECT_TRUE(js(page, "errorDialog.opened").toBool());
        EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name\nor frequency");
    }
    // An edit's frequency the same way.
    js(page,
       "errorDialog.close(); openEdit(0); editFrequency.text = ''; "
       "editFrequency.insert(0, '7'); editFrequency.insert(1, 'O'); "
       "editFrequency.insert(2, '00'); acceptEdit()");
    EXPECT_EQ(js(page, "editFrequency.text").toString(), "7O00");
    EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name\nor frequency");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT * FROM CHANNEL ORDER BY name"), channels);
    // What is accepted is shown as it was stored.
    add("CH9", "7102.5");
    js(page, "acceptNewChannel()");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT frequency FROM CHANNEL WHERE name='CH9'"), "7102500\n");
    ASSERT_TRUE(wait_for([&] { return js(page, "chanModel.count").toInt() == 2; }));
    EXPECT_EQ(js(page, "chanModel.get(1).name + ' ' + chanModel.get(1).frequency").toString(),
              "CH9 7102500");
    leave_page();

    // A new network, an ALE net and a self address named with a separator.
    QObject* list = open_page("NetworkSettingsPage.qml");
    ASSERT_NE(list, nullptr);
    QObject* form = push_from(list, "openNew()");
    ASSERT_NE(form, nullptr);
    for (const char* name : {"N,1", "N;1"}) {
        js(form, "errorDialog.close(); nameField.text = '" + QString(name) +
                     "'; addChannel('CH1'); save()");
        EXPECT_EQ(js(form, "errorDialog.text").toString(), "Invalid or empty name.") << name;
    }
    js(form, "errorDialog.close(); unsavedChanges = false");
    leave_page();
    page = open_page("AleNetSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    cptest::temp_dir dir;
    cptest::write_text(dir.file("net.csv"), "Slot Number,Address\n1,AAA\n2,K9ME\n");
    js(page, "openNew(); loadCsv('" + cptest::file_url(dir.file("net.csv")) +
                 "'); nameField.text = 'NET,1'; addressField.text = 'n1'");
    EXPECT_TRUE(js(page, "loadedValid").toBool());
    EXPECT_FALSE(js(page, "save()").toBool());
    EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name/address.");
    leave_page();
    page = open_page("AleAddressSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(js(page, "openNew(); addressField.text = 'K9,X'; accept()").toBool());
    EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name/address.");
    leave_page();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("network.db", "SELECT * FROM NETWORK ORDER BY name"), networks);
    EXPECT_EQ(sql("alenet.db", "SELECT count(*) FROM ALENET"), "0\n");
    EXPECT_EQ(sql("address.db", "SELECT address FROM ADDRESS"), "K9ME\n");

    // A plug with such a name is refused whole, with the reason.
    write_plug(dir.file("in.oxp"));
    std::string text = cptest::read_text(dir.file("in.oxp"));
    const std::size_t at = text.find("Channel2=CH2,");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen("Channel2=CH2,"), "Channel2=C;2,");
    cptest::write_text(dir.file("semicolon.oxp"), text);
    page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    js(page, "loadFile('" + cptest::file_url(dir.file("semicolon.oxp")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "errorDialog.opened").toBool(); }));
    EXPECT_TRUE(js(page, "errorDialog.text")
                    .toString()
                    .endsWith("the channel \"C;2\" holds \";\", which a name in the station's "
                              "lists cannot hold"))
        << js(page, "errorDialog.text").toString().toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY name"), "CH1\nCH9\n");
    EXPECT_EQ(sql("network.db", "SELECT * FROM NETWORK ORDER BY name"), networks);
}

// A name holding a control or format character (a line break, a tab, a
// zero-width space, a direction override) is refused on the channel,
// network, ALE-net and self-address pages: pasted, the field takes none of
// it; set by any other route, saving it is refused. "AUTO" in any case is
// no new channel's name, while a channel stored under it stays editable.
TEST_F(settings_lists, names_with_control_or_format_characters_and_auto_channels_are_refused) {
    bridge.newChannel("Auto", 7200000, "USB", true, true, true, true, false);
    seed_channel_network_address();
    const std::string networks = sql("network.db", "SELECT * FROM NETWORK ORDER BY name");
    // As JavaScript literals, so that the page's own engine makes the text.
    const QStringList bad = {"'P\\nQ\\tR'", "'P\\rQ'",     "'P\\u200BQ'",
                             "'P\\u202EQ'", "'P\\u0085Q'", "'P\\u0000Q'"};
    // The field's text after `text` was pasted into it from the clipboard.
    auto pasted = [&](QObject* scope, const QString& field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        return js(scope, field + ".clear(); " + field + ".paste(); " + field + ".text").toString();
    };
    auto paste_refused = [&](QObject* scope, const QString& field) {
        EXPECT_EQ(pasted(scope, field, "P Q.R"), "P Q.R") << field.toStdString();
        for (const QString& b : bad)
            EXPECT_EQ(pasted(scope, field, js(scope, b).toString()), "") << b.toStdString();
    };

    QObject* page = open_page("ChannelSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    js(page, "openNewChannel()");
    paste_refused(page, "newName");
    for (const QString& b : bad) {
        js(page, "errorDialog.close(); openNewChannel(); newName.text = " + b +
                     "; newFrequency.text = '7100'; acceptNewChannel()");
        EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name\nor frequency")
            << b.toStdString();
    }
    for (const char* name : {"AUTO", "auto", " Auto "}) {
        js(page, "errorDialog.close(); openNewChannel(); newName.text = '" + QString(name) +
                     "'; newFrequency.text = '7100'; acceptNewChannel()");
        EXPECT_EQ(js(page, "errorDialog.text").toString(),
                  "AUTO is the automatic channel choice:\nchoose another name")
            << name;
    }
    js(page, "errorDialog.close(); newChannelDialog.close()");
    ASSERT_TRUE(wait_for([&] { return js(page, "chanModel.count").toInt() == 2; }));
    ASSERT_EQ(js(page, "chanModel.get(0).name").toString(), "Auto");
    js(page, "openEdit(0); editFrequency.text = '7250'; acceptEdit()");
    EXPECT_FALSE(js(page, "errorDialog.opened").toBool());
    js(page, "editChannelDialog.close()");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT name, frequency FROM CHANNEL ORDER BY name"),
              "Auto|7250000\nCH1|7102000\n");
    leave_page();

    QObject* list = open_page("NetworkSettingsPage.qml");
    ASSERT_NE(list, nullptr);
    QObject* form = push_from(list, "openNew()");
    ASSERT_NE(form, nullptr);
    paste_refused(form, "nameField");
    for (const QString& b : bad) {
        js(form, "errorDialog.close(); nameField.text = " + b + "; addChannel('CH1'); save()");
        EXPECT_EQ(js(form, "errorDialog.text").toString(), "Invalid or empty name.")
            << b.toStdString();
    }
    js(form, "errorDialog.close(); unsavedChanges = false");
    leave_page();

    page = open_page("AleNetSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    cptest::temp_dir dir;
    cptest::write_text(dir.file("net.csv"), "Slot Number,Address\n1,AAA\n2,K9ME\n");
    js(page, "openNew(); loadCsv('" + cptest::file_url(dir.file("net.csv")) + "')");
    ASSERT_TRUE(js(page, "loadedValid").toBool());
    paste_refused(page, "nameField");
    for (const QString& b : bad) {
        js(page, "errorDialog.close(); nameField.text = " + b + "; addressField.text = 'n1'");
        EXPECT_FALSE(js(page, "save()").toBool()) << b.toStdString();
        EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name/address.");
    }
    js(page, "errorDialog.close()");
    leave_page();

    page = open_page("AleAddressSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    js(page, "openNew()");
    paste_refused(page, "addressField");
    for (const QString& b : bad) {
        EXPECT_FALSE(
            js(page, "errorDialog.close(); openNew(); addressField.text = " + b + "; accept()")
                .toBool())
            << b.toStdString();
        EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name/address.");
    }
    js(page, "errorDialog.close(); addressDialog.close()");
    leave_page();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("network.db", "SELECT * FROM NETWORK ORDER BY name"), networks);
    EXPECT_EQ(sql("alenet.db", "SELECT count(*) FROM ALENET"), "0\n");
    EXPECT_EQ(sql("address.db", "SELECT address FROM ADDRESS"), "K9ME\n");
}

TEST_F(settings_lists, networks_are_saved_from_the_forms_and_checked_for_shared_frequencies) {
    bridge.newChannel("CH1", 7102000, "USB", true, true, true, true, false);
    bridge.newChannel("CH2", 10145000, "USB", true, true, true, true, false);
    bridge.newNetwork("OLD", -300, 6, 0, 10, "None", false, true, true, "CH2,undefined");
    bridge.getChannels();
    bridge.getNetworks();
    ASSERT_TRUE(settled());
    QObject* list = open_page("NetworkSettingsPage.qml");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(js(list, "netModel.count").toInt(), 1);
    EXPECT_TRUE(root->property("enableNetworkConflictChecking").toBool());

    // Refusals keep the form open with its edits; nothing is sent.
    QObject* form = push_from(list, "openNew()");
    ASSERT_NE(form, nullptr);
    js(form, "nameField.text = 'NEW'; save()");
    EXPECT_EQ(js(form, "errorDialog.text").toString(), "Network must have channels!");
    js(form,
       "errorDialog.close(); addChannel('CH1'); addChannel('CH1'); nameField.text = 'OLD'; save()");
    EXPECT_EQ(js(form, "chanModel.count").toInt(), 1);
    EXPECT_EQ(js(form, "errorDialog.text").toString(), "Network already exists!");
    js(form, "errorDialog.close(); nameField.text = ''; save()");
    EXPECT_EQ(js(form, "errorDialog.text").toString(), "Invalid or empty name.");

    // SELCAL disables sounding, scanning, the cycle and the filter; their
    // values are still sent. Unchecked sounding sends interval 0.
    js(form,
       "errorDialog.close(); nameField.text = 'SEL'; protocolBox.currentIndex = 3; "
       "protocolBox.activated(3); soundingBox.checked = false; soundingBox.toggled()");
    EXPECT_FALSE(js(form,
                    "scanBox.enabled || soundingBox.enabled || preambleSpin.enabled || "
                    "filterBox.enabled")
                     .toBool());
    EXPECT_TRUE(js(form, "save()").toBool());
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("network.db",
                  "SELECT scan, type, sound, preamble, report_sys, voice, tx, "
                  "filter_short_addrs, channels FROM NETWORK WHERE name='SEL'"),
              "200|7|0|10|None|0|1|1|CH1\n");

    // The stored network with scanning off opens as such; leaving without a
    // change asks nothing, after one it asks.
    ASSERT_TRUE(wait_for([&] { return js(list, "netModel.count").toInt() == 2; }));
    form = push_from(list, "openEdit(0)");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(js(form, "nameField.text").toString(), "OLD");
    EXPECT_FALSE(js(form, "scanBox.checked").toBool());
    EXPECT_EQ(js(form, "dwellSpin.value").toInt(), 300);
    EXPECT_EQ(js(form, "chanModel.count").toInt(), 1);  // "undefined" dropped
    EXPECT_FALSE(js(form, "unsavedChanges").toBool());
    js(form, "scanBox.checked = true; scanBox.toggled(); addChannel('CH1'); changed(); goBack()");
    EXPECT_TRUE(js(form, "unsavedDialog.opened").toBool());
    js(form, "unsavedDialog.accept()");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("network.db", "SELECT scan, channels FROM NETWORK WHERE name='OLD'"),
              "300|CH1,CH2\n");

    // Two ALE networks on one frequency: the reload after the save warns.
    ASSERT_TRUE(wait_for([&] { return stack->property("currentItem").value<QObject*>() == list; }));
    form = push_from(list, "openNew()");
    ASSERT_NE(form, nullptr);
    js(form, "nameField.text = 'TWIN'; addChannel('CH1'); save()");
    ASSERT_TRUE(settled());
    ASSERT_TRUE(
        wait_for([&] { return js(stack, "mainEvents.networkConflictDialog.opened").toBool(); }));
    EXPECT_EQ(sql("network.db", "SELECT count(*) FROM NETWORK"), "3\n");
}

TEST_F(settings_lists, the_ale_page_applies_stored_and_changed_timing_to_the_link_controller) {
    bridge.modSetting("LinkTimeout", "360");
    bridge.modSetting("ArqRetryCount", "3");
    ASSERT_TRUE(settled());
    int lc_errors = 0;
    QObject::connect(&bridge, &backend_stub_qt::LinkControllerCtrlError, [&] { ++lc_errors; });
    QObject* page = open_page("AleSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled());
    EXPECT_EQ(root->property("inCallTimeout").toInt(), 360000);
    EXPECT_EQ(js(page, "controls['LinkTimeout'].value").toInt(), 360);
    EXPECT_EQ(js(page, "controls['ArqRetryCount'].value").toInt(), 3);

    // The operator's changes: applied and stored in the settings' unit.
    js(page,
       "controls['CallRetryCount'].value = 5; controls['CallRetryCount'].valueModified(); "
       "controls['UseHangupSound'].checked = true; controls['UseHangupSound'].toggled(); "
       "controls['HangupSoundLength'].value = 4; controls['HangupSoundLength'].valueModified()");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("settings.db",
                  "SELECT config_name, config_value FROM SETTINGS WHERE config_name "
                  "IN ('CallRetryCount', 'UseHangupSound', 'HangupSoundLength', "
                  "'LinkTimeout') ORDER BY config_name"),
              "CallRetryCount|5\nHangupSoundLength|4\nLinkTimeout|360\nUseHangupSound|1\n");
    // The link controller took every value.
    EXPECT_EQ(lc_errors, 0);
}

TEST_F(settings_lists, self_addresses_then_ale_nets_that_must_hold_one) {
    bridge.newChannel("CH1", 7102000, "USB", true, true, true, true, false);
    bridge.newNetwork("HFN", 300, 6, 60, 10, "None", false, true, true, "CH1");
    bridge.newNetwork("SEL", 300, 4, 0, 10, "None", false, true, true, "CH1");
    bridge.getChannels();
    bridge.getNetworks();
    ASSERT_TRUE(settled());

    QObject* page = open_page("AleAddressSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(js(page, "networks").toStringList(), QStringList{"HFN"});
    auto add = [&](const QString& address, bool primary) {
        return js(page, "openNew(); addressField.text = '" + address + "'; primaryBox.checked = " +
                            (primary ? "true" : "false") + "; accept()")
            .toBool();
    };
    EXPECT_FALSE(add(" ", true));
    EXPECT_EQ(js(page, "errorDialog.text").toString(), "Invalid or empty name/address.");
    js(page, "errorDialog.close()");
    EXPECT_TRUE(add("k9me", true));
    EXPECT_TRUE(add("K9ALT", true));
    ASSERT_TRUE(settled());
    // One primary address per network.
    EXPECT_EQ(
        sql("address.db", "SELECT address, network, primary_addr FROM ADDRESS ORDER BY address"),
        "K9ALT|HFN|1\nK9ME|HFN|0\n");
    // An edit replaces the row; marking it primary clears the others' marks.
    ASSERT_TRUE(wait_for([&] { return js(page, "addrModel.count").toInt() == 2; }));
    js(page,
       "openEdit(addrModel.get(0).address === 'K9ME' ? 0 : 1); addressField.text = 'k9new'; "
       "primaryBox.checked = true; accept()");
    EXPECT_EQ(js(page, "addrModel.get(0).primary + addrModel.get(1).primary").toInt(), 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(
        sql("address.db", "SELECT address, network, primary_addr FROM ADDRESS ORDER BY address"),
        "K9ALT|HFN|0\nK9NEW|HFN|1\n");
    ASSERT_TRUE(
        wait_for([&] { return root->property("aleSelfAddrs").toStringList().contains("K9NEW"); }));
    // The engine's refusal (the same address twice on a network) is shown.
    js(page, "errorDialog.close()");
    add("K9ALT", false);
    ASSERT_TRUE(wait_for([&] { return js(page, "errorDialog.opened").toBool(); }));
    EXPECT_EQ(js(page, "errorDialog.title").toString(), "ALE Address Error");
    leave_page();

    page = open_page("AleNetSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    cptest::temp_dir dir;
    cptest::write_text(dir.file("net.csv"), "Slot Number,Address\n1,AAA\n2,k9new\n");
    const QString csv = "'" + cptest::file_url(dir.file("net.csv")) + "'";
    const QString sorted = "'" + cptest::file_url(cptest::data_file("csv/sorted.csv")) + "'";

    // An invalid file leaves Save disabled and shows the reader's report:
    // an empty slot before a filled one, slots that do not run 1, 2, 3 (a
    // member would be stored in another slot than the file's).
    const struct {
        const char* file;
        const char* status;
    } invalid[] = {
        {"gap.csv", "INVALID: must be a contiguous set of assigned slots (no empty slots)\n"},
        {"slot_gap.csv", "INVALID: slot 3 follows slot 1; slot 2 is missing\n"},
        {"slot_twice.csv", "INVALID: slot 1 is given more than once\n"},
        {"first_slot.csv", "INVALID: the first slot is 2; slots begin at 1\n"},
    };
    for (const auto& c : invalid) {
        js(page, "openNew(); loadCsv('" +
                     cptest::file_url(cptest::data_file(std::string("csv/") + c.file)) + "')");
        EXPECT_FALSE(js(page, "loadedValid").toBool()) << c.file;
        EXPECT_EQ(js(page, "statusText").toString().toStdString(), c.status);
    }
    // A valid net without a self address is refused on saving.
    js(page, "loadCsv(" + sorted + "); nameField.text = 'NET0'; addressField.text = 'n0'");
    EXPECT_TRUE(js(page, "loadedValid").toBool());
    EXPECT_FALSE(js(page, "save()").toBool());
    EXPECT_TRUE(js(page, "errorDialog.text").toString().startsWith("Your self address must"));
    js(page, "errorDialog.close(); openNew(); loadCsv(" + csv +
                 "); nameField.text = 'NET1'; addressField.text = 'n1'");
    EXPECT_TRUE(js(page, "save()").toBool());
    ASSERT_TRUE(settled());
    EXPECT_EQ(
        sql("alenet.db", "SELECT name, address, network, link, response, members FROM ALENET"),
        "NET1|N1|HFN|1|1|AAA,K9NEW\n");
    // A second net of that name is refused; the stored one, opened and
    // saved unchanged, keeps its members.
    ASSERT_TRUE(wait_for([&] { return root->property("aleNetNames").toStringList().size() == 1; }));
    js(page, "openNew(); loadCsv(" + csv + "); nameField.text = 'NET1'; addressField.text = 'n2'");
    EXPECT_FALSE(js(page, "save()").toBool());
    EXPECT_EQ(js(page, "errorDialog.text").toString(), "ALE Net already exists!");
    js(page, "errorDialog.close(); openEdit(0); addressField.text = 'n3'");
    EXPECT_EQ(js(page, "statusText").toString(),
              "VALID NET:\n\tSLOT\t\tADDRESS\n\t1\t\tAAA\n\t2\t\tK9NEW\n");
    EXPECT_TRUE(js(page, "save()").toBool());
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("alenet.db", "SELECT name, address, members FROM ALENET"), "NET1|N3|AAA,K9NEW\n");
}

// The lists with a header, at the window's starting size (its smallest
// laid-out width) and wider: every heading is shown whole and ends before
// the next begins, and each row's columns start under their headings with
// long values cut short inside their column.
TEST_F(settings_lists, list_headings_and_rows_line_up_without_overlap_at_any_width) {
    const QString longest = "ABCDEFGHIJKLMNO";
    bridge.newChannel(longest, 29999999, "USB", true, true, true, true, true);
    bridge.newNetwork(longest, -300, 6, 3600, 100, "SHARES", true, true, true, longest);
    bridge.newAddress(longest, longest, 1);
    bridge.newNet(longest, longest, longest, 1, 1, longest);
    bridge.getNetworks();
    bridge.getNets();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(wait_for([&] { return root->property("aleNetNames").toStringList().size() == 1; }));
    QObject* window = js(root, "main_window").value<QObject*>();
    ASSERT_NE(window, nullptr);

    for (const char* file : {"ChannelSettingsPage.qml", "NetworkSettingsPage.qml",
                             "AleAddressSettingsPage.qml", "AleNetSettingsPage.qml"}) {
        auto* page = qobject_cast<QQuickItem*>(open_page(file));
        ASSERT_NE(page, nullptr) << file;
        for (int width : {640, 1024}) {
            SCOPED_TRACE(std::string(file) + " at " + std::to_string(width) + " px");
            window->setProperty("width", width);
            const std::vector<QQuickItem*> headers = items_named(page, "listHeader");
            ASSERT_EQ(headers.size(), 1u);
            QQuickItem* header = headers.front();
            // Laid out at this width: the header and the row span the page's
            // column (10 px margins) and their last labels reach its end.
            std::vector<cell> head, row;
            ASSERT_TRUE(wait_for([&] {
                const std::vector<QQuickItem*> rows = items_named(page, "listRow");
                if (rows.size() != 1) return false;
                head = cells(header);
                row = cells(rows.front());
                const double end = width - 10;
                return !head.empty() && head.size() == row.size() &&
                       std::abs(head.back().right - end) < 1 &&
                       std::abs(row.back().right - end) < 1;
            })) << "never laid out";
            for (std::size_t i = 0; i < head.size(); ++i) {
                const double next = i + 1 < head.size() ? head[i + 1].left : width - 10;
                SCOPED_TRACE(head[i].text.toStdString());
                EXPECT_FALSE(head[i].truncated);
                EXPECT_LE(head[i].painted, next + 0.5) << "the heading runs into the next";
                EXPECT_NEAR(row[i].left, head[i].left, 1) << "the column is not under its heading";
                EXPECT_LE(row[i].painted, next + 0.5) << row[i].text.toStdString();
            }
        }
        window->setProperty("width", 640);
        leave_page();
    }
}

TEST_F(settings_lists, a_plug_applied_to_a_fresh_engine_saves_back_section_by_section) {
    cptest::temp_dir dir;
    write_plug(dir.file("in.oxp"));
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    js(page, "loadFile('" + cptest::file_url(dir.file("in.oxp")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("network.db", "SELECT name, scan, type, channels FROM NETWORK ORDER BY name"),
              "HFN|300|6|CH1,CH2\nQUIET|-400|5|CH2\n");
    EXPECT_EQ(sql("alenet.db", "SELECT name, members FROM ALENET"), "NET1|AAA,K9ME\n");
    EXPECT_EQ(sql("settings.db",
                  "SELECT config_value FROM SETTINGS WHERE config_name "
                  "IN ('LinkTimeout', 'sharesReportingKey') ORDER BY config_name"),
              "420\nKEY1\n");
    EXPECT_EQ(root->property("emergencyAddr").toString(), "1234");
    // The store itself, read as the pages read it, holds what the plug wrote.
    EXPECT_EQ(js(root, "pad4(configSeedAndRead('emergencyAddr', '0000'))").toString(), "1234");

    // The file is chosen at once, before the settings have come back: it
    // is written only once every one of them is in.
    js(page, "okDialog.close(); startSave('complete'); chooseSaveFile('" +
                 cptest::file_url(dir.file("out.oxp")) + "')");
    EXPECT_GT(js(page, "saveRepliesDue").toInt(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("out.oxp"))));
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }));
    EXPECT_EQ(js(page, "okDialog.text").toString(), "Saved Successfully");

    // A stored latitude of 0 is not handed over: the station plug keeps
    // the object's location.
    bridge.modSetting("GpsLocationLat", "0");
    js(page, "okDialog.close(); startSave('station')");
    ASSERT_TRUE(settled());
    js(page, "chooseSaveFile('" + cptest::file_url(dir.file("station.oxp")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }));
    const cptest::IniWitness station = cptest::ini_witness(dir.file("station.oxp"));
    const auto coordinates = station.values.find({"Location", "Coordinates"});
    ASSERT_NE(coordinates, station.values.end());
    EXPECT_EQ(coordinates->second.substr(0, 4), "51.5") << coordinates->second;

    // The station's own complete plug merged back: every entry is already
    // there with the same values, nothing is refused, and the sections the
    // save leaves out ([Modes] among them) are no warnings. A channel added
    // since stays where it is, after the plug's: an entry the merge
    // replaces keeps its place in the list.
    bridge.newChannel("ZZZ", 14100000, "USB", true, true, true, true, false);
    ASSERT_TRUE(settled());
    const std::string order = sql("channel.db", "SELECT name FROM CHANNEL ORDER BY rowid");
    EXPECT_EQ(order.substr(order.size() - 4), "ZZZ\n");
    js(page, "okDialog.close(); overwrite = false; loadFile('" +
                 cptest::file_url(dir.file("out.oxp")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }))
        << js(page, "partialDialog.text + errorDialog.text").toString().toStdString();
    EXPECT_EQ(js(page, "okDialog.text").toString(), "Loaded Successfully");
    for (const std::string& line : warnings_logged("the merge of the own plug is over")) {
        EXPECT_EQ(line.find("odeplug"), std::string::npos) << line;
        EXPECT_EQ(line.find("unexpected response"), std::string::npos) << line;
    }

    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY rowid"), order);

    const cptest::IniWitness in = cptest::ini_witness(dir.file("in.oxp"));
    const cptest::IniWitness out = cptest::ini_witness(dir.file("out.oxp"));
    ASSERT_TRUE(in.ok && out.ok) << in.message << out.message;
    for (const auto& v : in.values) {
        if (v.first.first == "General") continue;
        auto o = out.values.find(v.first);
        EXPECT_TRUE(o != out.values.end() && o->second == v.second)
            << "[" << v.first.first << "] " << v.first.second << ": " << v.second
            << " came back as " << (o == out.values.end() ? "nothing" : o->second);
    }
}

TEST_F(settings_lists, merge_keeps_overwrite_replaces_bands_always_and_a_bad_plug_changes_nothing) {
    bridge.newChannel("KEEP", 3596000, "LSB", true, true, true, true, false);
    bridge.newChannel("CH1", 3000000, "AM", true, true, true, true, false);
    bridge.newAddress("OLDME", "HFN", 1);
    bridge.getAllAddresses();
    ASSERT_TRUE(settled());
    js(stack, "bandModel.newBand('10m', 28000000, 29700000, 1, 1)");
    const std::string channels_before = sql("channel.db", "SELECT * FROM CHANNEL ORDER BY name");
    cptest::temp_dir dir;
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);

    // Plugs that are refused leave everything as it was.
    cptest::write_text(dir.file("broken.oxp"), "[Channels\nChannel1=X,1,1,1,1,1\n");
    std::string many =
        "[General]\nVersion=1.0\nDate=d\nFormatVersion=1.0\nCreated=c\nComment=x\n[Channels]\n";
    for (int i = 1; i <= 10001; ++i)
        many +=
            "Channel" + std::to_string(i) + "=C" + std::to_string(i) + ",7000000,7000000,1,1,1\n";
    cptest::write_text(dir.file("many.oxp"), many);
    // A plug whose channel line has a "," in its name (one field too many),
    // a channel named AUTO, a line break pasted into a network's name: the
    // whole plug is refused, its line named.
    const std::string general = many.substr(0, many.find("[Channels]"));
    const std::string good_channel = "[Channels]\nChannel1=NEW1,7000000,7000000,1,1,0\n";
    cptest::write_text(dir.file("fields.oxp"),
                       general + good_channel + "Channel2=CH,2,7200000,7200000,0,1,0\n");
    cptest::write_text(dir.file("auto.oxp"),
                       general + good_channel + "Channel2=auto,7200000,7200000,0,1,0\n");
    cptest::write_text(
        dir.file("control.oxp"),
        general + good_channel + "[Networks]\nNetwork1=P\x0bQ,1,6,300,0,10,None,0,1,1\n");
    // A name with a space at its end, which the command box and the edits
    // would take for another name.
    cptest::write_text(dir.file("space.oxp"),
                       general + good_channel + "Channel2=AUTO ,7200000,7200000,0,1,0\n");
    const struct {
        const char* file;
        const char* says;  // the error names the line and what is wrong
    } refused[] = {
        {"broken.oxp", "(1): unmatched '['"},
        {"absent.oxp", "cannot open file"},
        {"many.oxp", "the plug holds 10001 channels; at most 10000 are taken"},
        {"fields.oxp", "fields.oxp(9): the channel line holds 7 fields; a channel has at most 6"},
        {"auto.oxp", "auto.oxp(9): the channel \"auto\" is named AUTO"},
        {"control.oxp",
         "control.oxp(10): the network \"P<U+000B>Q\" holds a control or format character"},
        {"space.oxp", "space.oxp(9): the channel \"AUTO \" begins or ends with white space"},
    };
    for (const auto& r : refused) {
        js(page, "errorDialog.close(); loadFile('" + cptest::file_url(dir.file(r.file)) + "')");
        ASSERT_TRUE(wait_for([&] { return js(page, "errorDialog.opened").toBool(); })) << r.file;
        const QString text = js(page, "errorDialog.text").toString();
        EXPECT_TRUE(text.startsWith("Error while loading codeplug\n")) << r.file;
        EXPECT_TRUE(text.contains(r.says)) << text.toStdString();
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT * FROM CHANNEL ORDER BY name"), channels_before);

    // A net listed without its member section refuses the plug, naming
    // the net's line: no net is changed.
    write_plug(dir.file("in.oxp"));
    std::string text = cptest::read_text(dir.file("in.oxp"));
    const std::size_t members = text.find("[NET1 Members]");
    ASSERT_NE(members, std::string::npos);
    text.erase(members, text.find('[', members + 1) - members);
    cptest::write_text(dir.file("nomembers.oxp"), text);
    js(page,
       "errorDialog.close(); loadFile('" + cptest::file_url(dir.file("nomembers.oxp")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "errorDialog.opened").toBool(); }));
    EXPECT_TRUE(js(page, "errorDialog.text")
                    .toString()
                    .contains("): the ALE net \"NET1\" has no [NET1 Members] section"))
        << js(page, "errorDialog.text").toString().toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("alenet.db", "SELECT count(*) FROM ALENET"), "0\n");

    // Merge: same names replaced, the rest kept, self addresses added
    // beside; the bands replaced all the same.
    js(page, "okDialog.close()");
    js(stack, "bandModel.newBand('10m', 28000000, 29700000, 1, 1)");
    js(page, "errorDialog.close(); overwrite = false; loadFile('" +
                 cptest::file_url(dir.file("in.oxp")) + "')");
    // The self address is already there with the same values (the load
    // above added it): it is left as it is, not sent to be refused.
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }))
        << js(page, "partialDialog.text + errorDialog.text").toString().toStdString();
    EXPECT_EQ(js(page, "okDialog.text").toString(), "Loaded Successfully");
    ASSERT_TRUE(settled());
    // The plug's networks and net are new to the station: merged, they are
    // added, and no request of the merge is refused on the way.
    EXPECT_EQ(sql("network.db", "SELECT name FROM NETWORK ORDER BY name"), "HFN\nQUIET\n");
    EXPECT_EQ(sql("alenet.db", "SELECT name FROM ALENET"), "NET1\n");
    for (const std::string& line : warnings_logged("the merge of a plug of new networks is over"))
        EXPECT_EQ(line.find("unexpected response"), std::string::npos) << line;
    EXPECT_EQ(sql("channel.db", "SELECT name, frequency FROM CHANNEL ORDER BY name"),
              "CH1|7102000\nCH2|10145000\nKEEP|3596000\n");
    EXPECT_EQ(sql("address.db", "SELECT address FROM ADDRESS ORDER BY address"), "K9ME\nOLDME\n");
    EXPECT_EQ(js(stack, "bandModel.getNames()").toStringList(), QStringList{"40m"});
    ASSERT_TRUE(wait_for([&] { return root->property("aleSelfAddrs").toList().size() == 2; }));

    // Overwrite, from the web over https with the tests' certificate: only
    // the plug's entries stay.
    // The test server serves a path's last part from its folder.
    std::unique_ptr<cptest::http_server> https;
    start_https(dir, https);
    ASSERT_FALSE(HasFatalFailure());
    write_plug(dir.file("www/hflink.oxp"), "CH9");
    js(page, "okDialog.close(); errorDialog.close(); overwrite = true; webUrl = '" +
                 QString::fromStdString(https->url("https", "/software/hflink.oxp")) + "'");
    EXPECT_TRUE(js(page, "loadWeb()").toBool());
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY name"), "CH2\nCH9\n");
    EXPECT_EQ(sql("address.db", "SELECT address FROM ADDRESS ORDER BY address"), "K9ME\n");
    EXPECT_EQ(sql("network.db", "SELECT channels FROM NETWORK WHERE name='HFN'"), "CH9,CH2\n");

    // Plain http is refused unless the operator allowed it.
    cptest::http_server http(dir.file("www"), dir.file("http.log"));
    js(page, "okDialog.close(); errorDialog.close(); webUrl = '" +
                 QString::fromStdString(http.url("http", "/software/hflink.oxp")) + "'");
    EXPECT_FALSE(js(page, "loadWeb()").toBool());
    EXPECT_TRUE(js(page, "errorDialog.opened").toBool());
}

// What the apply cannot store is said beside what it stored: a network's
// channels that will not exist after the apply (not in the plug and, with
// merge, not on the station) are left out of it and named; an entry the
// engine refuses is named, the rest reported applied. The merge dialog
// opens on Merge whatever was chosen before.
TEST_F(settings_lists, channels_that_will_not_exist_and_refused_entries_are_named_as_left_out) {
    bridge.newChannel("KEEP", 3596000, "LSB", true, true, true, true, false);
    ASSERT_TRUE(settled());
    cptest::temp_dir dir;
    write_plug(dir.file("ghost.oxp"), "CH1", [](OxCodePlugLoader& p) {
        p.clearNetworks();
        p.addNetwork({"HFN", 300, 6, 60, 10, "None", 0, 1, 1, "CH1,GHOST1,KEEP"});
        p.addNetwork({"EMPTY", 300, 6, 60, 10, "None", 0, 1, 1, "GHOST2"});
    });
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    const auto load = [&](bool overwrite, const std::string& file) {
        js(page, QString("okDialog.close(); partialDialog.close(); errorDialog.close(); "
                         "overwrite = %1; loadFile('%2')")
                     .arg(overwrite ? "true" : "false", cptest::file_url(dir.file(file))));
        EXPECT_TRUE(wait_for([&] {
            return js(page, "okDialog.opened || partialDialog.opened || errorDialog.opened")
                .toBool();
        }));
        EXPECT_TRUE(settled());
        return js(page,
                  "partialDialog.opened ? partialDialog.text : okDialog.opened ? "
                  "okDialog.text : 'error: ' + errorDialog.text")
            .toString()
            .toStdString();
    };

    EXPECT_EQ(load(false, "ghost.oxp"),
              "Loaded, except:\nChannels left out of their networks (neither in the plug nor on "
              "the station):\nnetwork \"HFN\": GHOST1\nnetwork \"EMPTY\": GHOST2\n"
              "Networks left without a channel:\nnetwork \"EMPTY\"");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK ORDER BY name"),
              "EMPTY|\nHFN|CH1,KEEP\n");
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY name"), "CH1\nCH2\nKEEP\n");
    // Overwrite: the station's own channel goes, so it is left out too,
    // as one the Overwrite removed.
    EXPECT_EQ(load(true, "ghost.oxp"),
              "Loaded, except:\nChannels left out of their networks (neither in the plug nor on "
              "the station):\nnetwork \"HFN\": GHOST1\nnetwork \"EMPTY\": GHOST2\n"
              "Channels the Overwrite removed from their networks:\nnetwork \"HFN\": KEEP\n"
              "Networks left without a channel:\nnetwork \"EMPTY\"");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK ORDER BY name"),
              "EMPTY|\nHFN|CH1\n");

    // A channel twice in the plug: the plug is refused whole, naming the
    // line, and nothing changes.
    write_plug(dir.file("twice.oxp"), "CH1", [](OxCodePlugLoader& p) {
        p.setChannelList({"CH1", "CH2", "CH1"}, {7102000, 10145000, 14100000},
                         {"USB", "LSB", "USB"}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
                         {0, 1, 0});
    });
    const std::string twice = load(true, "twice.oxp");
    EXPECT_EQ(twice.rfind("error: Error while loading codeplug\n", 0), 0u) << twice;
    EXPECT_NE(twice.find("the channel \"CH1\" is given twice"), std::string::npos) << twice;
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK ORDER BY name"),
              "EMPTY|\nHFN|CH1\n");

    // An entry the engine refuses (its channel file refuses CH3 by a
    // trigger): it is named, and the rest reported applied.
    sql("channel.db",
        "CREATE TRIGGER refuse_ch3 BEFORE INSERT ON CHANNEL WHEN NEW.name = 'CH3' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    write_plug(dir.file("refused.oxp"), "CH1", [](OxCodePlugLoader& p) {
        p.setChannelList({"CH1", "CH2", "CH3"}, {7102000, 10145000, 14100000},
                         {"USB", "LSB", "USB"}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
                         {0, 1, 0});
    });
    EXPECT_EQ(load(true, "refused.oxp"),
              "Loaded, except:\nThe engine refused 1 entry of the code plug:\nchannel \"CH3\"");
    EXPECT_EQ(sql("channel.db", "SELECT name, frequency FROM CHANNEL ORDER BY name"),
              "CH1|7102000\nCH2|10145000\n");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK ORDER BY name"),
              "HFN|CH1,CH2\nQUIET|CH2\n");
    EXPECT_EQ(sql("alenet.db", "SELECT name FROM ALENET"), "NET1\n");

    // The merge dialog: Overwrite chosen once, then opened again.
    js(page, "partialDialog.close(); mergeDialog.open()");
    ASSERT_TRUE(wait_for([&] { return js(page, "mergeDialog.opened").toBool(); }));
    EXPECT_TRUE(js(page, "mergeButton.checked && !overwriteButton.checked").toBool());
    // Overwrite clicked as the operator does.
    auto* overwrite = js(page, "overwriteButton").value<QQuickItem*>();
    ASSERT_NE(overwrite, nullptr);
    QTest::mouseClick(
        overwrite->window(), Qt::LeftButton, Qt::NoModifier,
        overwrite->mapToScene(QPointF(overwrite->width() / 2, overwrite->height() / 2)).toPoint());
    EXPECT_TRUE(js(page, "overwriteButton.checked && !mergeButton.checked").toBool());
    js(page, "mergeDialog.reject()");
    ASSERT_TRUE(wait_for([&] { return !js(page, "mergeDialog.visible").toBool(); }));
    js(page, "mergeDialog.open()");
    ASSERT_TRUE(wait_for([&] { return js(page, "mergeDialog.opened").toBool(); }));
    EXPECT_TRUE(js(page, "mergeButton.checked && !overwriteButton.checked").toBool());
}

// A small plug written as a file holds it: `sections` after the header.
std::string plug_text(const std::string& sections) {
    return "[General]\nVersion=1.0\nDate=d\nFormatVersion=1.0\nCreated=c\nComment=x\n" + sections;
}

// The outcome of loading `file` on the code-plug page, once the engine has
// stored it: the text of the dialog that opened ("error: " before an
// error's), or "" when none did.
std::string load_outcome(settings_lists& t, QObject* page, bool overwrite,
                         const std::string& file) {
    t.js(page, QString("okDialog.close(); partialDialog.close(); errorDialog.close(); "
                       "overwrite = %1; loadFile('%2')")
                   .arg(overwrite ? "true" : "false", cptest::file_url(file)));
    const auto shown = [&] {
        return t.js(page, "okDialog.opened || partialDialog.opened || errorDialog.opened").toBool();
    };
    if (!wait_for(shown) || !t.settled()) return "";
    return t
        .js(page,
            "partialDialog.opened ? partialDialog.text : okDialog.opened ? "
            "okDialog.text : 'error: ' + errorDialog.text")
        .toString()
        .toStdString();
}

// Overwriting the channels takes the gone ones out of every network that
// stays, the station's own included, and names them; a plug without
// channels leaves the station's, and its networks keep them.
TEST_F(settings_lists, after_an_overwrite_no_network_names_a_channel_that_is_gone) {
    bridge.newChannel("KEEP", 3596000, "LSB", true, true, true, true, false);
    bridge.newChannel("CH1", 3000000, "AM", true, true, true, true, false);
    bridge.newNetwork("STATION", -400, 5, 0, 5, "SHARES", true, false, false, "KEEP,CH1");
    bridge.newNetwork("OTHER", 300, 6, 60, 10, "None", false, true, true, "CH1");
    ASSERT_TRUE(settled());
    const std::string all = "SELECT * FROM NETWORK ORDER BY name";
    std::string networks = sql("network.db", all);
    cptest::temp_dir dir;
    cptest::write_text(dir.file("channels.oxp"),
                       plug_text("[Channels]\nChannel1=CH1,7102000,7102000,1,1,0\n"
                                 "Channel2=CH2,10145000,10145000,0,1,1\n"));
    cptest::write_text(dir.file("networks.oxp"),
                       plug_text("[Networks]\nNetwork1=NEW,1,6,300,60,10,None,0,1,1\n"
                                 "[NEW Channels]\nChan1=CH2,USB\nChan2=GHOST,USB\n"));
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);

    EXPECT_EQ(load_outcome(*this, page, true, dir.file("channels.oxp")),
              "Loaded, except:\nChannels the Overwrite removed from their networks:\n"
              "network \"STATION\": KEEP");
    EXPECT_EQ(sql("channel.db", "SELECT name, frequency FROM CHANNEL ORDER BY name"),
              "CH1|7102000\nCH2|10145000\n");
    // Only the channels changed: the rest of the network is as it was.
    networks.replace(networks.find("|KEEP,CH1\n"), std::strlen("|KEEP,CH1\n"), "|CH1\n");
    EXPECT_EQ(sql("network.db", all), networks);
    EXPECT_EQ(root->property("networkChannels").toStringList(), (QStringList{"CH1", "CH1"}));

    EXPECT_EQ(load_outcome(*this, page, true, dir.file("networks.oxp")),
              "Loaded, except:\nChannels left out of their networks (neither in the plug nor on "
              "the station):\nnetwork \"NEW\": GHOST");
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY name"), "CH1\nCH2\n");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK"), "NEW|CH2\n");
}

// A channel's mode (its sideband) goes through a plug the page saved and
// comes back when another station merges it: on its networks' channel
// lines, the file's only place for it. A channel in no network has none
// in the file: the save says so, a merge keeps the station's own mode and
// an overwrite gives the default USB.
TEST_F(settings_lists, a_channels_mode_goes_through_a_saved_plug_and_back) {
    bridge.newChannel("DATA1", 10145000, "USB", true, true, true, true, false);
    bridge.newChannel("VOICE1", 7102000, "LSB", true, true, true, true, false);
    bridge.newChannel("SOLO", 3596000, "LSB", true, true, true, true, false);
    bridge.newChannel("TALK", 27065000, "FM", true, true, true, true, false);
    bridge.newNetwork("SEL1", 300, 4, 60, 10, "None", true, true, false, "DATA1,TALK,VOICE1");
    ASSERT_TRUE(settled());
    cptest::temp_dir dir;
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);

    const std::map<QString, std::string> saves = {{"complete", "all.oxp"},
                                                  {"system", "system.oxp"}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.first.toStdString());
        js(page, "okDialog.close(); startSave('" + save.first + "'); chooseSaveFile('" +
                     cptest::file_url(dir.file(save.second)) + "')");
        ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }))
            << js(page, "errorDialog.text").toString().toStdString();
        EXPECT_EQ(js(page, "okDialog.text").toString().toStdString(),
                  "Saved Successfully\nThe file keeps a channel's mode on its networks' channel "
                  "lines only: these channels are in no network and load as USB (a merge keeps "
                  "the mode of a channel the station already has):\nSOLO (LSB)");
        // The whole note is in the dialog, above its OK button.
        QQuickItem* text = page->findChild<QQuickItem*>("okText");
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->property("truncated").toBool());
        EXPECT_GT(text->property("lineCount").toInt(), 2);
        EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.5);
        QQuickItem* shown = js(page, "okDialog.contentItem").value<QQuickItem*>();
        ASSERT_NE(shown, nullptr);
        const QRectF inside = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        const QRectF label = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        EXPECT_TRUE(inside.contains(label));
        // The dialog (the popup's own item) lies inside the window.
        QQuickItem* dialog = shown->parentItem();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(
            QRectF(0, 0, dialog->window()->width(), dialog->window()->height())
                .contains(dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()))));
        const cptest::IniWitness w = cptest::ini_witness(dir.file(save.second));
        ASSERT_TRUE(w.ok) << w.message;
        EXPECT_EQ(w.values.at({"SEL1 Channels", "Chan1"}), "DATA1,USB");
        EXPECT_EQ(w.values.at({"SEL1 Channels", "Chan2"}), "TALK,FM");
        EXPECT_EQ(w.values.at({"SEL1 Channels", "Chan3"}), "VOICE1,LSB");
    }
    // A station plug carries no channels: nothing to say.
    js(page, "okDialog.close(); startSave('station'); chooseSaveFile('" +
                 cptest::file_url(dir.file("station.oxp")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }));
    EXPECT_EQ(js(page, "okDialog.text").toString(), "Saved Successfully");

    // Another station's modes: every channel in USB, SOLO in AM.
    for (const char* name : {"VOICE1", "TALK"})
        bridge.modChannel(name, name[0] == 'V' ? 7102000 : 27065000, "USB", true, true, true, true,
                          false);
    bridge.modChannel("SOLO", 3596000, "AM", true, true, true, true, false);
    ASSERT_TRUE(settled());
    const std::string modes = "SELECT name, mode FROM CHANNEL ORDER BY name";
    EXPECT_EQ(load_outcome(*this, page, false, dir.file("all.oxp")), "Loaded Successfully");
    EXPECT_EQ(sql("channel.db", modes), "DATA1|USB\nSOLO|AM\nTALK|FM\nVOICE1|LSB\n");
    EXPECT_EQ(load_outcome(*this, page, true, dir.file("system.oxp")), "Loaded Successfully");
    EXPECT_EQ(sql("channel.db", modes), "DATA1|USB\nSOLO|USB\nTALK|FM\nVOICE1|LSB\n");
    // The channel page shows what was stored.
    leave_page();
    QObject* channels = open_page("ChannelSettingsPage.qml");
    ASSERT_NE(channels, nullptr);
    ASSERT_TRUE(wait_for([&] { return js(channels, "chanModel.count").toInt() == 4; }));
    EXPECT_EQ(
        js(channels,
           "var o = []; for (var i = 0; i < chanModel.count; ++i) o.push(chanModel.get(i).name "
           "+ ' ' + chanModel.get(i).mode); o.sort().join(',')")
            .toString()
            .toStdString(),
        "DATA1 USB,SOLO USB,TALK FM,VOICE1 LSB");
}

// The station keeps one reporting key and one URL, the first of each named
// "SHARES Reporting": the plug's others are named as left unused, by their
// names only (a key is a secret, and a URL may carry one).
TEST_F(settings_lists, reporting_keys_and_urls_the_station_does_not_use_are_named) {
    cptest::temp_dir dir;
    cptest::write_text(
        dir.file("keys.oxp"),
        plug_text("[Keys]\nKey1=Other service,OTHERSECRET,\n"
                  "Key2=SHARES Reporting,KEY1,\n"
                  "Key3=SHARES Reporting,LATERSECRET,\n"
                  "[Reporting URLs]\nURL1=shares reporting,https://u:pw@h.invalid/r,\n"
                  "URL2=SHARES Reporting,https://reports.invalid/in,\n"));
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(load_outcome(*this, page, false, dir.file("keys.oxp")),
              "Loaded, except:\nReporting keys and URLs left unused (the station takes the first "
              "named \"SHARES Reporting\"):\nkey \"Other service\"\n"
              "key \"SHARES Reporting\" (again)\nURL \"shares reporting\"");
    EXPECT_EQ(sql("settings.db",
                  "SELECT config_value FROM SETTINGS WHERE config_name "
                  "IN ('sharesReportingKey', 'sharesReportingUrl') ORDER BY config_name"),
              "KEY1\nhttps://reports.invalid/in\n");
}

// A plug with a line that cannot be read whole, or with an entry the
// settings pages would not make, is refused by Overwrite too: the error
// dialog names the line and nothing of the station changes (with the
// Overwrite a line passed over would have lost the station's entries of
// its kind). A byte-order mark at the start of the file is no fault, and a
// contact the Directory holds is replaced by a merge, never dropped.
TEST_F(settings_lists, a_plug_read_in_part_or_with_what_the_pages_would_not_make_changes_nothing) {
    seed_channel_network_address();
    ASSERT_FALSE(HasFatalFailure());
    bridge.newNet("NET1", "N1", "HFN", 1, 1, "K9ME");
    ASSERT_TRUE(settled());
    js(stack, "bandModel.newBand('10m', 28000000, 29700000, 1, 1)");
    js(stack,
       "contactModel.newContact('K1ABC', 'HFN', '', 0, 0, 0, 0, 'ALPHA', 'Base', '--', '--', "
       "'--', '--', '--', '--', '--', '--', '--')");
    const auto stored = [&] {
        return sql("channel.db", "SELECT name, frequency FROM CHANNEL ORDER BY name") +
               sql("network.db", "SELECT name, channels FROM NETWORK ORDER BY name") +
               sql("address.db", "SELECT address, network FROM ADDRESS ORDER BY address") +
               sql("alenet.db", "SELECT name, members FROM ALENET ORDER BY name") +
               js(stack, "bandModel.getNames().join(',') + '|' + contactModel.getContacts()")
                   .toString()
                   .toStdString();
    };
    const std::string before = stored();
    cptest::temp_dir dir;
    const std::string net = "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n";
    const std::string chan = "[Channels]\nChannel1=CB,27000000,27000000,1,1,0\n";
    const struct {
        const char* what;
        std::string sections;
        std::string says;  // after the file's name
    } refused[] = {
        {"band", "[Bands]\nBand1=40m,7000000,7300000,1\n",
         "(8): the band line holds 4 fields; a band has 5"},
        {"mode", "[Modes]\nMode1=USB\n", "(8): the mode line holds 1 field; a mode has 2"},
        {"network's channel", chan + net + "[HFN Channels]\nChan1=CB\n",
         "(12): network HFN's channel line holds 1 field; a network's channel has 2"},
        {"member", "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n[NET1 Members]\nMemb1=K9ME,K1ABC\n",
         "(10): ALE net NET1's member in slot 1: the line holds 2 fields"},
        {"odd contact", "[Contacts]\nContact1=BOB;Base;HFN;K1ABC;SEL\n",
         "(8): the contact \"BOB\" holds 3 fields after its name and title"},
        {"contact twice",
         "[Contacts]\nContact1=BOB;Base;HFN;K1ABC\nContact2=BOB;Mobile;HFN;K2ABC\n",
         "(9): the contact \"BOB\" is given twice (first as Contact1)"},
        {"empty contact", "[Contacts]\nContact1=;;;\n", "(8): the contact has no name"},
        {"bracket",
         "[Networks]\nNetwork1=A]B,1,6,300,0,10,None,0,1,1\n[A]B Channels]\n"
         "Chan1=CB,USB\n",
         "(8): the network \"A]B\" holds \"]\""},
        {"long network",
         chan + "[Networks]\nNetwork1=" + std::string(31, 'N') + ",1,6,300,0,10,None,0,1,1\n[" +
             std::string(31, 'N') + " Channels]\nChan1=CB,USB\n",
         "(10): the network \"" + std::string(31, 'N') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"long net address",
         "[ALE Nets]\nNet1=NET1,ABCDEFGHIJKLM,HFN,1,1,0,\n[NET1 Members]\nMemb1=K9ME\n",
         "(8): ALE net NET1's address \"ABCDEFGHIJKLM\" is 13 characters long"},
        {"self address", "[ALE Self Addresses]\nSelfAddr1=k9-me/x y,HFN,1\n",
         "(8): the self address \"k9-me/x y\" holds \"-\""},
        {"contact network", "[Contacts]\nContact1=BOB;Base;HFN ;K1ABC\n",
         "(8): contact BOB's network \"HFN \" begins or ends with white space"},
        {"contact address", "[Contacts]\nContact1=BOB;Base;HFN;K1\xC2\x85 ABC\n",
         "(8): contact BOB's address \"K1<U+0085> ABC\" holds \"<U+0085>\""},
        {"U+FEFF",
         "[Channels]\nChannel1=\xEF\xBB\xBF"
         "CH9,7000000,7000000,1,1,0\n",
         "(8): the channel \"<U+FEFF>CH9\" holds a control or format character"},
        {"key line of four fields", "[Keys]\nKey1=KE,YX,secret,\n",
         "(8): the key line holds 4 fields; a key line has 2 (name, key)"},
        {"URL name", "[Reporting URLs]\nURL1=SHARES [Reporting],https://h/r,\n",
         "(8): the URL \"SHARES [Reporting]\" holds \"[\""},
        {"band name", "[Bands]\nBand1=" + std::string(31, 'B') + ",7000000,7300000,1,1\n",
         "(8): the band \"" + std::string(31, 'B') + "\" is 31 characters long"},
        {"band of six fields", "[Bands]\nBand1=40,1,7000000,7300000,1,1\n",
         "(8): the band line holds 6 fields; a band has 5"},
        {"band twice", "[Bands]\nBand1=40m,7000000,7300000,1,1\nBand2=40m,7000000,7200000,1,1\n",
         "(9): the band \"40m\" is given twice (first as Band1)"},
        {"NEL in a URL", "[Reporting URLs]\nURL1=SHARES Reporting,https://h/secret\xC2\x85,\n",
         "(8): the URL \"SHARES Reporting\" holds a control, format or separator character"},
        {"channel mode", chan + net + "[HFN Channels]\nChan1=CB,CW\n",
         "(12): network HFN's channel \"CB\" has the mode \"CW\", none of the channel page's"},
    };
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    for (const auto& r : refused) {
        const std::string file =
            dir.file(std::string("bad-") + std::to_string(&r - refused) + ".oxp");
        cptest::write_text(file, plug_text(r.sections));
        const std::string shown = load_outcome(*this, page, true, file);
        EXPECT_EQ(shown.rfind("error: Error while loading codeplug\n", 0), 0u) << r.what << shown;
        EXPECT_NE(shown.find(file + r.says), std::string::npos) << r.what << ": " << shown;
        EXPECT_EQ(shown.find("secret"), std::string::npos) << r.what << ": " << shown;
    }
    EXPECT_EQ(stored(), before);

    // A byte-order mark at the start, as some editors write one: the plug
    // loads as the same plug without it. The Directory's ALPHA is
    // replaced by the plug's by a merge.
    cptest::write_text(
        dir.file("bom.oxp"),
        "\xEF\xBB\xBF" + plug_text("[Channels]\nChannel1=CH2,10145000,10145000,1,1,0\n"
                                   "[Contacts]\nContact1=ALPHA;Mobile;HFN;K1NEW\n"));
    EXPECT_EQ(load_outcome(*this, page, false, dir.file("bom.oxp")), "Loaded Successfully");
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY name"), "CH1\nCH2\n");
    EXPECT_EQ(js(stack,
                 "var c = contactModel.findContactByName('ALPHA'); "
                 "[c[0], c[2], c[13], contactModel.getCount()].join('|')")
                  .toString(),
              "K1NEW|Mobile|HFN|1");
}

// Names longer than the pages take, stored by an older version: the edit
// forms show them cut to their limit, and send them whole as the keys of
// their entries (a cut one would make a second entry or rename the
// station's own address).
TEST_F(settings_lists, edits_send_long_stored_names_whole) {
    const QString network = "NETWORK-NAME-OF-THIRTY-ONE-CH31",
                  self = "SELF-ADDRESS-OF-THIRTY-ONE-CH31",
                  ale_net = "ALE-NET-NAME-OF-THIRTY-ONE-CH31", address = "ABCDEFGHIJKLM";
    ASSERT_EQ(network.size(), 31);
    bridge.newChannel("CH1", 7102000, "USB", true, true, true, true, false);
    bridge.newNetwork(network, 300, 6, 60, 10, "None", false, true, true, "CH1");
    bridge.newAddress(self, network, 1);
    bridge.newNet(ale_net, address, network, 1, 1, "AAA," + self);
    bridge.getChannels();
    bridge.getNetworks();
    bridge.getNets();
    bridge.getAllAddresses();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(wait_for([&] { return root->property("aleNetNames").toStringList().size() == 1; }));
    const std::string n = network.toStdString(), s = self.toStdString(), a = ale_net.toStdString();

    QObject* list = open_page("NetworkSettingsPage.qml");
    ASSERT_NE(list, nullptr);
    QObject* form = push_from(list, "openEdit(0)");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(js(form, "nameField.text").toString(), network.left(30));
    js(form, "dwellSpin.value = 200; changed(); save()");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("network.db", "SELECT name, scan FROM NETWORK"), n + "|200\n");
    leave_page();

    QObject* page = open_page("AleNetSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    js(page, "openEdit(0)");
    EXPECT_EQ(js(page, "addressField.text").toString(), address.left(12));
    EXPECT_TRUE(js(page, "save()").toBool());
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("alenet.db", "SELECT name, address, network FROM ALENET"),
              a + "|ABCDEFGHIJKLM|" + n + "\n");
    leave_page();

    page = open_page("AleAddressSettingsPage.qml");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(wait_for([&] { return js(page, "addrModel.count").toInt() == 1; }));
    js(page, "openEdit(0)");
    EXPECT_EQ(js(page, "addressField.text").toString(), self.left(30));
    EXPECT_TRUE(js(page, "accept()").toBool());
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("address.db", "SELECT address, network, primary_addr FROM ADDRESS"),
              s + "|" + n + "|1\n");
}

// An Overwrite that removes networks names the self addresses, ALE nets
// and contacts it leaves on them; one that removes channels says it
// removed them from the networks that stay, and which of those it leaves
// without a channel (with the self addresses on them).
TEST_F(settings_lists, an_overwrite_names_what_it_leaves_on_networks_and_channels_it_removed) {
    bridge.newChannel("KEEP", 3596000, "LSB", true, true, true, true, false);
    bridge.newNetwork("OLD", 300, 6, 60, 10, "None", false, true, true, "KEEP");
    bridge.newAddress("K9ME", "OLD", 1);
    bridge.newNet("NET1", "N1", "OLD", 1, 1, "AAA,K9ME");
    bridge.getChannels();
    bridge.getNetworks();
    bridge.getNets();
    bridge.getAllAddresses();
    ASSERT_TRUE(settled());
    js(stack,
       "contactModel.newContact('K1ABC', 'OLD', '', 0, 0, 0, 0, 'ALPHA', 'Base', '--', '--', "
       "'--', '--', '--', '--', '--', '--', '--')");
    ASSERT_TRUE(wait_for([&] { return root->property("aleNetNames").toStringList().size() == 1; }));
    cptest::temp_dir dir;
    cptest::write_text(dir.file("networks.oxp"),
                       plug_text("[Networks]\nNetwork1=NEW,1,6,300,60,10,None,0,1,1\n"
                                 "[NEW Channels]\nChan1=KEEP,USB\n"));
    cptest::write_text(dir.file("channels.oxp"),
                       plug_text("[Channels]\nChannel1=CH1,7102000,7102000,1,1,0\n"));
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);

    EXPECT_EQ(load_outcome(*this, page, true, dir.file("networks.oxp")),
              "Loaded, except:\nEntries on networks the Overwrite removed:\n"
              "ALE net \"NET1\" on OLD\nself address \"K9ME\" on OLD\ncontact \"ALPHA\" on OLD");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK"), "NEW|KEEP\n");
    EXPECT_EQ(sql("alenet.db", "SELECT name, network FROM ALENET"), "NET1|OLD\n");
    EXPECT_EQ(sql("address.db", "SELECT address, network FROM ADDRESS"), "K9ME|OLD\n");

    bridge.newAddress("K9NEW", "NEW", 1);
    bridge.getAllAddresses();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(
        wait_for([&] { return root->property("aleSelfAddrs").toStringList().contains("K9NEW"); }));
    EXPECT_EQ(load_outcome(*this, page, true, dir.file("channels.oxp")),
              "Loaded, except:\nChannels the Overwrite removed from their networks:\n"
              "network \"NEW\": KEEP\nNetworks left without a channel:\n"
              "network \"NEW\" (self address \"K9NEW\")");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK"), "NEW|\n");
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL"), "CH1\n");
}

// Channel names that a plain object would take for its own ("__proto__",
// "hasOwnProperty", "toString") are names like any other; and a load that
// fails in the page's script half-way ends in the error dialog, never in
// the wait closing on nothing or in a success.
TEST_F(settings_lists, names_objects_inherit_load_and_a_load_that_fails_says_so) {
    bridge.newChannel("KEEP", 3596000, "LSB", true, true, true, true, false);
    bridge.newNetwork("STATION", 300, 6, 60, 10, "None", false, true, true, "KEEP");
    ASSERT_TRUE(settled());
    cptest::temp_dir dir;
    cptest::write_text(dir.file("names.oxp"),
                       plug_text("[Channels]\nChannel1=hasOwnProperty,7102000,7102000,1,1,0\n"
                                 "Channel2=__proto__,10145000,10145000,1,1,0\n"
                                 "[Networks]\nNetwork1=HFN,1,6,300,60,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=__proto__,USB\nChan2=hasOwnProperty,USB\n"
                                 "Chan3=toString,USB\nChan4=KEEP,USB\n"));
    cptest::write_text(dir.file("channels.oxp"),
                       plug_text("[Channels]\nChannel1=CH1,7102000,7102000,1,1,0\n"));
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);

    ASSERT_EQ(load_outcome(*this, page, false, dir.file("names.oxp")),
              "Loaded, except:\nChannels left out of their networks (neither in the plug nor on "
              "the station):\nnetwork \"HFN\": toString");
    EXPECT_EQ(sql("channel.db", "SELECT name FROM CHANNEL ORDER BY name"),
              "KEEP\n__proto__\nhasOwnProperty\n");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK ORDER BY name"),
              "HFN|__proto__,hasOwnProperty,KEEP\nSTATION|KEEP\n");
    // Overwritten, they go like any other name.
    ASSERT_EQ(load_outcome(*this, page, true, dir.file("channels.oxp")),
              "Loaded, except:\nChannels the Overwrite removed from their networks:\n"
              "network \"STATION\": KEEP\nnetwork \"HFN\": __proto__, hasOwnProperty, KEEP\n"
              "Networks left without a channel:\nnetwork \"STATION\"\nnetwork \"HFN\"");
    EXPECT_EQ(sql("network.db", "SELECT name, channels FROM NETWORK ORDER BY name"),
              "HFN|\nSTATION|\n");

    // A fault in the middle of the apply (the root state's self addresses
    // unreadable when the overwrite comes to delete them).
    write_plug(dir.file("in.oxp"));
    root->setProperty("aleSelfAddrs", QVariant());
    const std::string failed = load_outcome(*this, page, true, dir.file("in.oxp"));
    EXPECT_EQ(failed.rfind("error: Error while loading codeplug\nthe plug was applied only in "
                           "part: TypeError",
                           0),
              0u)
        << failed;
    EXPECT_FALSE(js(page, "waitDialog.opened || waitDialog.visible").toBool());
    EXPECT_EQ(js(page, "applyRepliesDue").toInt(), 0);
}

// A plug saved under a name typed without a suffix gets ".oxp", so the
// load chooser (which lists "*.oxp") shows it; the choosers open where the
// last plug was, on this visit to the page and the next.
TEST_F(settings_lists, plugs_are_saved_with_their_suffix_and_the_choosers_open_where_they_are) {
    cptest::temp_dir dir;
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    // A fresh station has no folder of its own for plugs: the choosers
    // open in the home folder ("" here), never in a folder named "null".
    EXPECT_EQ(js(page, "loadChooser.startFolder() + '|' + saveChooser.startFolder()").toString(),
              "|");
    const QString folder = QUrl::fromLocalFile(QString::fromStdString(dir.path)).toString();
    js(page,
       "startSave('directory'); saveChooser.take('" + cptest::file_url(dir.file("alpha")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("alpha.oxp"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("alpha"))));
    // A suffix of the operator's own is kept.
    js(page, "okDialog.close(); startSave('directory'); saveChooser.take('" +
                 cptest::file_url(dir.file("beta.plug")) + "')");
    ASSERT_TRUE(wait_for([&] { return js(page, "okDialog.opened").toBool(); }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("beta.plug"))));
    js(page, "okDialog.close()");

    // Both choosers open the toolkit's dialog in that folder (the dialog
    // itself needs the program's widgets, which this test has not: the
    // folder it is handed is checked).
    const auto opens_in = [&](QObject* p, const char* chooser) {
        return js(p, QString(chooser) + ".startFolder()").toString();
    };
    EXPECT_EQ(opens_in(page, "loadChooser"), folder);
    EXPECT_EQ(opens_in(page, "saveChooser"), folder);
    leave_page();
    page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(opens_in(page, "loadChooser"), folder);
}

// A web load shows the wait dialog while it runs, and its Cancel ends a
// download that the server never answers, at once: no error, nothing
// applied. Leaving the page ends one the same way.
TEST_F(settings_lists, a_stalled_web_load_waits_in_the_dialog_and_cancels) {
    cptest::temp_dir dir;
    std::unique_ptr<cptest::http_server> server;
    start_https(dir, server);
    ASSERT_FALSE(HasFatalFailure());
    cptest::http_server& https = *server;
    codeplug::DownloadOptions o = oxplug.downloadOptions();
    o.total_timeout_ms = 600000;  // beyond the test's own time-out
    oxplug.setDownloadOptions(o);
    const std::string channels = sql("channel.db", "SELECT count(*) FROM CHANNEL");

    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leaving the page" : "Cancel");
        QObject* page = open_page("CodePlugsPage.qml");
        ASSERT_NE(page, nullptr);
        QPointer<QObject> alive(page);
        js(page, "webUrl = '" + QString::fromStdString(https.url("https", "/stall")) + "'");
        const std::size_t asked = https.requests().size();
        bool waited = false, cancel_shown = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (https.requests().size() == asked) return;
            poll.stop();
            waited = js(page, "waitDialog.opened").toBool();
            cancel_shown = js(page, "webCancelButton.visible").toBool();
            if (leave)
                js(stack, "pop(null)");
            else
                js(page, "webCancelButton.clicked()");
        });
        poll.start(20);
        QVariant result;
        if (leave) {
            // The page goes while its load runs: what it returns no one reads.
            QQmlExpression e(qmlContext(page), page, "loadWeb()");
            e.evaluate();
        } else {
            result = js(page, "loadWeb()");
        }
        EXPECT_FALSE(poll.isActive());
        EXPECT_TRUE(waited);
        EXPECT_TRUE(cancel_shown);
        if (leave) {
            idle();
            EXPECT_TRUE(wait_for([&] { return alive.isNull(); }));
        } else {
            EXPECT_FALSE(result.toBool());
            EXPECT_FALSE(js(page, "waitDialog.opened || waitDialog.visible").toBool());
            EXPECT_FALSE(js(page, "errorDialog.opened").toBool());
            EXPECT_FALSE(js(page, "okDialog.opened").toBool());
            leave_page();
        }
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("channel.db", "SELECT count(*) FROM CHANNEL"), channels);
}

// Ctrl+Q ends the program at once, also while a web load waits in its
// modal dialog: the key, typed on the X server (xdotool) as the operator
// types it, asks the application to quit, and the wait ends at once (the
// download is cancelled) rather than at its time-out. The platform's key
// bindings say which key quits, so this runs on xcb under Xvfb
// (codeplugs_ctrl_q_xvfb), where Quit is Ctrl+Q as on the desktop.
TEST_F(settings_lists, ctrl_q_quits_while_a_web_load_waits) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X display: ctest -R codeplugs_ctrl_q_xvfb";
    cptest::temp_dir dir;
    std::unique_ptr<cptest::http_server> server;
    start_https(dir, server);
    ASSERT_FALSE(HasFatalFailure());
    codeplug::DownloadOptions o = oxplug.downloadOptions();
    o.total_timeout_ms = 600000;  // beyond the test's own time-out
    oxplug.setDownloadOptions(o);
    QObject* page = open_page("CodePlugsPage.qml");
    ASSERT_NE(page, nullptr);
    js(page, "webUrl = '" + QString::fromStdString(server->url("https", "/stall")) + "'");
    auto* window = qobject_cast<QQuickWindow*>(root->findChild<QObject*>("main_window"));
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == window; }));

    QSignalSpy quit(&qml, &QQmlEngine::quit);
    const std::size_t asked = server->requests().size();
    bool waited = false;
    QElapsedTimer since_key;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server->requests().size() == asked) return;
        poll.stop();
        waited = js(page, "waitDialog.opened").toBool();
        since_key.start();
        shell("xdotool key --clearmodifiers ctrl+q 2>&1");
    });
    poll.start(20);
    // A key that does nothing leaves the load waiting for its ten minutes:
    // it is ended here, 20 s after the key, and the test fails on it rather
    // than hang. The key itself takes well under a second, a few on a
    // loaded machine (xdotool started, the X server and the event loop
    // behind other work): the bound leaves room for that and no more, so a
    // key that takes its time fails too.
    constexpr int key_bound_ms = 20000;
    QTimer give_up;
    give_up.setSingleShot(true);
    bool gave_up = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (since_key.isValid() && !give_up.isActive()) give_up.start(key_bound_ms);
    });
    QObject::connect(&give_up, &QTimer::timeout, [&] {
        gave_up = true;
        js(page, "cancelWeb()");
    });
    js(page, "loadWeb()");
    ASSERT_TRUE(since_key.isValid()) << "the download never reached the server";
    const qint64 took = since_key.elapsed();
    EXPECT_FALSE(gave_up) << "the key did not end the wait within " << key_bound_ms << " ms";
    EXPECT_LT(took, key_bound_ms) << "the key took " << took << " ms to end the wait";
    EXPECT_TRUE(waited);
    EXPECT_EQ(quit.count(), 1);
}

// A station-sized plug (500 channels, 50 networks over them, 100 contacts),
// its requests written to the engine in one pass, applied by merge onto a
// station that holds some of the same names and then by overwrite: every
// entry is in the engine's files and the front end's, and the page says
// "Loaded Successfully" only once the engine has answered every entry.
TEST_F(settings_lists, a_station_sized_plug_is_applied_whole_by_merge_and_by_overwrite) {
    const int channels = 500, networks = 50, contacts = 100;
    auto channel = [](int i) { return QString("C%1").arg(i, 4, 10, QChar('0')); };
    cptest::temp_dir dir;
    write_plug(dir.file("big.oxp"), "CH1", [&](OxCodePlugLoader& p) {
        QVariantList names, freqs, modes, scans, txs, rx, tx, traffic;
        for (int i = 0; i < channels; ++i) {
            names << channel(i);
            freqs << 2000000 + 1000 * i;
            modes << "USB";
            scans << 1;
            txs << 1;
            rx << 1;
            tx << 1;
            traffic << 0;
        }
        p.setChannelList(names, freqs, modes, scans, txs, rx, tx, traffic);
        p.clearNetworks();
        for (int n = 0; n < networks; ++n) {
            QStringList over;
            for (int i = 0; i < 10; ++i) over << channel(n * 10 + i);
            // The plug's net and self address are on HFN.
            p.addNetwork({n == 0 ? QString("HFN") : QString("N%1").arg(n), 300, 6, 60, 10, "None",
                          0, 1, 1, over.join(',')});
        }
        QVariantList book;
        for (int c = 0; c < contacts; ++c) {
            book << QString("K%1X").arg(c) << QString("NAME%1").arg(c) << "Base";
            for (int i = 0; i < 10; ++i) book << "--";
            book << "HFN";
        }
        p.setAddressList(book);
    });
    auto load = [&](bool overwrite) {
        QObject* page = open_page("CodePlugsPage.qml");
        EXPECT_NE(page, nullptr);
        if (!page) return;
        js(page, QString("overwrite = %1; loadFile('%2')")
                     .arg(overwrite ? "true" : "false", cptest::file_url(dir.file("big.oxp"))));
        EXPECT_TRUE(wait_for(
            [&] { return js(page, "okDialog.opened || errorDialog.opened").toBool(); }, 120000));
        EXPECT_TRUE(js(page, "okDialog.opened").toBool())
            << js(page, "errorDialog.text").toString().toStdString();
        EXPECT_EQ(js(page, "applyRepliesDue").toInt(), 0);
        leave_page();
    };
    auto contacts_stored = [&] {
        return shell("sqlite3 -cmd '.timeout 10000' '" + home.path().toStdString() +
                     "/frontend.sqlite3' \"SELECT count(*), count(DISTINCT name) FROM Contacts\"");
    };

    // Merge: the plug's C0007 replaces the station's, OWN stays.
    bridge.newChannel("C0007", 3000000, "AM", true, true, true, true, false);
    bridge.newChannel("OWN", 3596000, "LSB", true, true, true, true, false);
    ASSERT_TRUE(settled());
    load(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(sql("channel.db", "SELECT count(*), count(DISTINCT name) FROM CHANNEL"), "501|501\n");
    EXPECT_EQ(sql("channel.db",
                  "SELECT frequency, mode FROM CHANNEL WHERE name IN ('C0007', "
                  "'C0499', 'OWN') ORDER BY name"),
              "2007000|USB\n2499000|USB\n3596000|LSB\n");
    EXPECT_EQ(sql("network.db", "SELECT count(*) FROM NETWORK"), "50\n");
    EXPECT_EQ(sql("network.db", "SELECT channels FROM NETWORK WHERE name='N49'"),
              "C0490,C0491,C0492,C0493,C0494,C0495,C0496,C0497,C0498,C0499\n");
    EXPECT_EQ(contacts_stored(), "100|100\n");

    // Overwrite: only the plug's entries stay.
    bridge.newChannel("EXTRA", 3700000, "LSB", true, true, true, true, false);
    ASSERT_TRUE(settled());
    load(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(sql("channel.db", "SELECT count(*), min(name), max(name) FROM CHANNEL"),
              "500|C0000|C0499\n");
    EXPECT_EQ(sql("network.db", "SELECT count(*) FROM NETWORK"), "50\n");
    EXPECT_EQ(sql("alenet.db", "SELECT name FROM ALENET"), "NET1\n");
    EXPECT_EQ(sql("address.db", "SELECT address, network FROM ADDRESS"), "K9ME|HFN\n");
    EXPECT_EQ(contacts_stored(), "100|100\n");
}

}  // namespace tavrel
