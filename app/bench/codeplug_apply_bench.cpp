// How long the code-plug page takes to apply a plug of the largest size it
// takes: ten thousand channels and one network over all of them, loaded from
// a file through the page as the operator's load dialog does, against the
// real engine in this process, until the page says it is loaded (the engine
// has answered every entry). Three applies in a row on one station: Merge
// onto a station without channels, Merge of the same plug again (each
// channel deleted and stored anew, the network already over all of them),
// then Overwrite. Prints the seconds of each, the channels and networks the
// engine stored, and the engine's mailbox overflow lines meanwhile.
//
//   build/app/codeplug_apply_bench [channels]
//
// Run by hand (figures in the README, measured with `taskset -c 0,1`); it
// times nothing as a pass mark.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "app/tests/app_test_support.h"
#include "backend/backend.h"
#include "codeplugs/oxcodeplugloader.h"
#include "database/database.h"
#include "qt_common/backend_stub_qt.h"

namespace tavrel {

namespace {

// The plug as a file: `n` channels, one ALE network over all of them.
bool write_plug(const QString& path, int n) {
    std::ostringstream s;
    s << "[General]\nVersion=1.0\nDate=d\nFormatVersion=1.0\nCreated=c\nComment=bench\n"
      << "[Channels]\n";
    for (int i = 0; i < n; ++i) {
        const long hz = 2000000L + 1000L * i;
        s << "Channel" << i + 1 << "=P" << i << "," << hz << "," << hz << ",1,1,0\n";
    }
    s << "[Networks]\nNetwork1=HFN,1,6,300,60,10,None,0,1,1\n[HFN Channels]\n";
    for (int i = 0; i < n; ++i) s << "Chan" << i + 1 << "=P" << i << ",USB\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const std::string text = s.str();
    return f.write(text.data(), static_cast<qint64>(text.size())) ==
           static_cast<qint64>(text.size());
}

QVariant eval(QObject* on, const QString& expression) {
    QQmlExpression e(qmlContext(on), on, expression);
    const QVariant v = e.evaluate();
    if (e.hasError()) std::fprintf(stderr, "%s\n", qPrintable(e.error().toString()));
    return v;
}

// One value of the engine's file, as the sqlite3 shell reads it.
std::string sqlite(const std::string& file, const std::string& query) {
    QProcess shell;
    shell.start("sqlite3", {"-cmd", ".timeout 10000", QString::fromStdString(file),
                            QString::fromStdString(query)});
    shell.waitForFinished(60000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed().toStdString();
}

int run(int channels) {
    app_test::with_app app;
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1);
    const std::string folder = home.path().toStdString() + "/db";
    if (!database::make_data_folder(folder)) return 1;
    backend_options opts;
    opts.ws_port = 0;
    opts.log_dir = folder;
    backend engine(folder, home.path().toStdString() + "/email.db", opts);
    const int port = engine.wait_listening(20000);
    if (port <= 0) return 1;
    backend_stub_qt bridge(nullptr, nullptr);
    bridge.setWsToken(QString::fromStdString(engine.ws_token()));
    OxCodePlugLoader oxplug;
    QQmlApplicationEngine qml;
    qml.rootContext()->setContextProperty("oxplug", &oxplug);
    if (!app_test::load_station(qml, home.path(), &bridge, port)) return 1;
    QObject* root = qml.rootObjects().first();
    QObject* stack = root->findChild<QObject*>("settingsStack");
    if (!stack ||
        !qt_test::wait_for([&] { return root->property("controlConnected").toBool(); }, 60000))
        return 1;
    const QString plug = home.path() + "/big.oxp";
    if (!write_plug(plug, channels)) return 1;
    eval(stack, "main_window.selectSettingsPage(); push('qrc:/qml/CodePlugsPage.qml')");
    qt_test::wait_for([&] { return !stack->property("busy").toBool(); });
    QObject* page = stack->property("currentItem").value<QObject*>();
    if (!page || page->objectName() == "settingsPage") return 1;

    std::printf("code-plug apply through the page: %d channels, one network over all\n", channels);
    int failed = 0;
    for (const char* how :
         {"merge, no channels before", "merge, the same plug again", "overwrite"}) {
        const bool overwrite = std::string(how) == "overwrite";
        // The engine in this process writes its overflow lines here.
        std::ostringstream err;
        std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
        QElapsedTimer t;
        t.start();
        eval(page, QString("okDialog.close(); partialDialog.close(); errorDialog.close(); "
                           "overwrite = %1; loadFile('%2')")
                       .arg(overwrite ? "true" : "false", QUrl::fromLocalFile(plug).toString()));
        const bool ended = qt_test::wait_for(
            [&] {
                return eval(page, "okDialog.opened || partialDialog.opened || errorDialog.opened")
                    .toBool();
            },
            1200000);
        const double seconds = t.elapsed() / 1000.0;
        std::cerr.rdbuf(old);
        const std::string said =
            eval(page,
                 "okDialog.opened ? okDialog.text : partialDialog.opened ? partialDialog.text : "
                 "'error: ' + errorDialog.text")
                .toString()
                .toStdString();
        int overflows = 0;
        for (std::size_t at = err.str().find("OVERFLOW"); at != std::string::npos;
             at = err.str().find("OVERFLOW", at + 1))
            ++overflows;
        const std::string stored =
            sqlite(folder + "/channel.db", "SELECT count(*) FROM CHANNEL") + " channels, " +
            sqlite(folder + "/network.db",
                   "SELECT count(*) || ' network(s), ' || "
                   "(length(channels) - length(replace(channels, ',', '')) + 1) FROM NETWORK") +
            " channels in its network";
        std::printf("  %-28s %8.1f s  %s  \"%s\"  overflow lines: %d\n", how, seconds,
                    stored.c_str(), ended ? said.c_str() : "(no end)", overflows);
        failed += !ended || said != "Loaded Successfully";
    }
    return failed;
}

}  // namespace

}  // namespace tavrel

int main(int argc, char** argv) {
    const int channels = argc > 1 ? std::atoi(argv[1]) : 10000;
    return tavrel::run(channels > 0 ? channels : 10000);
}
