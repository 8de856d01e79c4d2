// tavrel: the station controller as one process. Builds the whole engine,
// then the front end (the bridge to the engine, the operator's headset
// audio, the code-plug loader, the QML window with the waterfall and the
// tray menu), runs the Qt event loop, and on quit stops and destroys
// everything in an order that leaves no thread running behind the objects
// it uses.
//
//   tavrel [-profile NAME] [-fullscreen] [-maildb FILE] [-port N] [-headless] [-verbose]
//          [Qt's own options]
//
// The engine keeps its databases and log files in the user's data location +
// "/tavrel.app/db_1_2" + profile (the folder of the engine program, too); the
// front end its own SQLite file and its configuration store (named after the
// profile) in the application's data location; all these folders are the
// operator's alone (0700), and one that another user owns, or that a link
// leads into, stops the program before anything is opened in it, naming the
// folder and its owner (database/private_folder.h). The program ends
// through Quit (tray menu, Ctrl+Q), Ok in the main window's exit
// confirmation, or SIGINT / SIGTERM; its exit status is the event loop's
// (the stop ends within 10 s even when the sound server does not answer:
// what is left waiting on it is logged, see bus/stopping.h). 1 when the
// engine cannot start (the mail file cannot be opened, among other reasons)
// or the root QML file does not load, or one of its folders cannot be used
// (a line names it), or the window system cannot start (a platform that is
// not installed, a display it cannot reach, linuxfb without a framebuffer:
// one line says why), 2 on a bad
// command line (an unknown option among them, or run as root an option
// that has the toolkit load code, see app/app_options.h), before anything
// is made. Run as root through sudo, doas or pkexec, it first becomes the
// user who ran it (backend/invoking_user.h), or ends with status 1 and one
// line. With -headless
// only the engine runs, without a display. The front end's Qt and QML
// messages go into the engine's log (debug.log) with their levels; the log
// drops its DEBUG lines unless -verbose is given, and the terminal shows
// warnings and errors only.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#ifdef QT_QML_DEBUG
#include <QQmlDebuggingEnabler>
#endif

#include "app/app_options.h"
#include "backend/backend.h"
#include "backend/invoking_user.h"
#include "bus/log.h"
#include "bus/stopping.h"
#include "codeplugs/oxcodeplugloader.h"
#include "database/private_folder.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/models/models.h"
#include "qt_common/portaudio_operator_audioif.h"
#include "qt_common/qt_message_rule.h"
#include "qt_common/waterfall/signalint_item.h"

#ifdef QT_QML_DEBUG
static QQmlDebuggingEnabler qml_debugging(true);
#endif

namespace {

using namespace tavrel;

// The front end's SQLite connection, the default one of the process. Qt's
// SQLite driver, which also serves the configuration store (QML local
// storage), cannot be told not to follow a link to the file; what keeps
// others' links out is the check of the folder first: it and every folder
// on its path belong to this user or root, so no one else can put anything
// there.
// False, once it has said why on standard error, when the program cannot go
// on: it then ends with status 1, as the engine does for its folders.
bool connectToDatabase(const QString& profile) {
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase("QSQLITE");
        if (!db.isValid()) {
            std::cerr << "tavrel: cannot add the SQLite database: "
                      << db.lastError().text().toStdString() << std::endl;
            return false;
        }
    }
    const QDir dir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    std::string problem;
    if (!make_private_folder(dir.absolutePath().toStdString(), &problem)) {
        std::cerr << "tavrel: " << problem << std::endl;
        return false;
    }
    const QString file =
        dir.absolutePath() + "/" + QString::fromStdString(frontend_db_name(profile.toStdString()));
    TAVREL_LOG(INFO, "SQLDatabase is at " + file.toStdString());
    db.setDatabaseName(file);
    if (!db.open()) {
        std::cerr << "tavrel: cannot open the database " << file.toStdString() << ": "
                  << db.lastError().text().toStdString() << std::endl;
        return false;
    }
    useWriteAheadLog(db);
    return true;
}

// SIGINT and SIGTERM end the event loop like Quit: the handler only writes
// to a socket that the GUI thread watches.
int signal_fds[2] = {-1, -1};
void on_stop_signal(int) {
    const char c = 1;
    ssize_t n = ::write(signal_fds[0], &c, 1);
    (void)n;
    // The stop's guard counts from the signal, also when the window's
    // thread that takes it is held (inside a sound-library call).
    stopping::begin_from_signal();
}

// While the window's toolkit starts: a platform it cannot start on (one
// not installed, a display it cannot reach) is a fatal message, which
// would abort the program. It ends it instead with status 1 and one line
// saying why, as the program's other refusals do; the warnings that led to
// it are in that line, and are otherwise passed on once the start is over.
// A platform that starts without a screen (linuxfb without a framebuffer)
// would abort later, on the first window: screenless() ends it the same way.
class toolkit_start {
public:
    toolkit_start() { previous = qInstallMessageHandler(&held); }
    // Called once the application object exists.
    static void screenless() {
        if (QGuiApplication::primaryScreen()) return;
        std::lock_guard<std::mutex> hold(lock);
        give_up("the platform " + QGuiApplication::platformName() + " has no screen");
    }
    ~toolkit_start() {
        qInstallMessageHandler(previous);
        std::vector<std::pair<QtMsgType, QString>> said;
        {
            std::lock_guard<std::mutex> hold(lock);
            said.swap(warnings);
        }
        const QMessageLogContext none;
        for (const auto& w : said)
            if (previous) previous(w.first, none, w.second);
    }
    toolkit_start(const toolkit_start&) = delete;
    toolkit_start& operator=(const toolkit_start&) = delete;

private:
    static void held(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtDebugMsg || type == QtInfoMsg) {
            if (previous) previous(type, context, message);
            return;
        }
        std::lock_guard<std::mutex> hold(lock);
        if (type != QtFatalMsg) {
            warnings.emplace_back(type, message);
            return;
        }
        give_up(message);
    }
    // Under `lock`.
    [[noreturn]] static void give_up(const QString& message) {
        QString why;
        for (const auto& w : warnings) why += w.second.trimmed() + "; ";
        why = (why + message).simplified();
        std::cerr << "tavrel: the window system cannot start: " << why.toStdString() << std::endl;
        std::fflush(nullptr);
        ::_exit(1);
    }
    static inline QtMessageHandler previous = nullptr;
    static inline std::mutex lock;
    static inline std::vector<std::pair<QtMsgType, QString>> warnings;
};

}  // namespace

int main(int argc, char** argv) {
    // Before a file is read, an option parsed or the toolkit started: a run
    // on a user's behalf is that user's, their files and their powers.
    if (const std::string problem = become_invoking_user(); !problem.empty()) {
        std::cerr << "tavrel: " << problem << std::endl;
        return 1;
    }
    // Nothing this program makes is writable by others, whatever umask it
    // was started with (000 would leave exports, plugs and Qt's compiled-QML
    // cache 0666 and its folders 0777). Set before any thread exists.
    ::umask(::umask(0) | 022);
    std::vector<std::string> args(argv + 1, argv + argc);
    const app_options opts = parse_app_options(args, ::geteuid() == 0);
    set_debug_logging(opts.verbose);
    // The front end's Qt and QML messages join the engine's log with their
    // levels; their debug lines, like the engine's DEBUG lines, only with
    // -verbose. The terminal shows warnings and errors.
    apply_qt_message_rule(opts.verbose);
    TAVREL_LOG(DEBUG, "Current Path: " + QDir::currentPath().toStdString());
    for (const auto& n : opts.notes) TAVREL_LOG(DEBUG, n);
    if (!opts.error.empty()) {
        std::cerr << "tavrel: " << opts.error << std::endl;
        if (opts.usage)
            std::cerr << "usage: tavrel [-profile NAME] [-fullscreen] [-maildb FILE] [-port N] "
                         "[-headless] [-verbose] [Qt's options: -platform NAME, -style NAME, ...]"
                      << std::endl;
        return 2;
    }
    std::string maildb = opts.maildb;
    if (maildb.empty()) {
        maildb = QDir::homePath().toStdString() + "/email.db";
        TAVREL_LOG(INFO, "using default email database path " + maildb);
    }

    // Taken before the application object exists: the user's data location
    // itself, the engine program's too.
    const QString data_home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const std::string folder =
        QDir(engine_data_folder(data_home.toStdString(), opts.profile).c_str())
            .absolutePath()
            .toStdString();
    TAVREL_LOG(INFO, "DB path is " + folder);
    for (const std::string& f : {data_home.toStdString() + "/tavrel.app", folder})
        if (std::string problem; !make_private_folder(f, &problem)) {
            std::cerr << "tavrel: " << problem << std::endl;
            return 1;
        }

    const QString version = QStringLiteral("tavrel/0.9.8.3 (Macintosh; Intel Mac OS X 10)");
    TAVREL_LOG(INFO, version.toStdString() + " starting up...");

    // Headless: the engine alone, on an event loop without a display.
    std::unique_ptr<QCoreApplication> app_holder;
    if (opts.headless) {
        app_holder = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        toolkit_start start;
        app_holder = std::make_unique<QApplication>(argc, argv);
        toolkit_start::screenless();
    }
    QCoreApplication& app = *app_holder;
    QCoreApplication::setApplicationName("TAVREL");
    QCoreApplication::setOrganizationName("tavrel.app");
    const bool tray_available = !opts.headless && QSystemTrayIcon::isSystemTrayAvailable();
    if (!opts.headless) QApplication::setQuitOnLastWindowClosed(false);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) == 0) {
        auto* notifier = new QSocketNotifier(signal_fds[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char c;
            ssize_t n = ::read(signal_fds[1], &c, 1);
            (void)n;
            QCoreApplication::quit();
        });
        stopping::arm(folder + "/debug.log");
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    // The configuration store (QML local storage) lives where the QML engine
    // puts it by default; its folders are checked before anything opens a
    // file in them, and the QML engine is then given that same place.
    QString store;
    if (!opts.headless) {
        if (!connectToDatabase(QString::fromStdString(opts.profile))) return 1;
        store = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                "/QML/OfflineStorage";
        // Qt writes there too, following links: the compiled-QML cache
        // (cache location + "/qmlcache") and the window's settings file (the
        // organisation's folder in the configuration location). They are
        // held to the same rules: HOME of another user stops the program.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
            QCoreApplication::organizationName();
        for (const QString& f : {QFileInfo(store).path(), store, store + "/Databases", cache,
                                 cache + "/qmlcache", config})
            if (std::string problem; !make_private_folder(f.toStdString(), &problem)) {
                std::cerr << "tavrel: " << problem << std::endl;
                return 1;
            }
    }

    operator_audioif* audio = opts.headless ? nullptr : new portaudio_operator_audioif();

    backend_options engine_opts;
    engine_opts.ws_port = opts.port;
    // The log files go to the data folder, never to the working folder.
    engine_opts.log_dir = folder;
    std::unique_ptr<backend> engine;
    try {
        engine = std::make_unique<backend>(folder, maildb, engine_opts);
    } catch (...) {
        // A folder of another user, a mail file that cannot be opened, a
        // database file that cannot be opened (a link in its place).
        std::string why;
        try {
            throw;
        } catch (const std::exception& e) {
            why = std::string(": ") + e.what();
        } catch (...) {
        }
        std::cerr << "the engine could not start" << why << " (see " << folder << "/debug.log)"
                  << std::endl;
        if (audio) audio->stop();
        delete audio;
        return 1;
    }
    const int port = engine->wait_listening(30000);
    if (port < 0) std::cerr << "the engine's websocket does not listen (see the log)" << std::endl;

    int status = 1;
    if (opts.headless) {
        std::cout << "tavrel: the engine runs headless on port " << port << std::endl;
        status = app.exec();
        stopping::begin(folder + "/debug.log");
        engine->stop();
        engine.reset();
        stopping::orderly();
        std::cout << "tavrel stopped" << std::endl;
        stopping::finish(status);
        return status;
    }
    {
        backend_stub_qt bridge(nullptr, audio);
        bridge.setFullScreen(opts.fullscreen);
        bridge.setWsToken(QString::fromStdString(engine->ws_token()));
        bridge.setWsUrl("ws://127.0.0.1:" + QString::number(port < 0 ? opts.port : port));

        OxCodePlugLoader oxplug;

        // Every text in the typeface of the resources, so the window looks
        // the same on every machine.
        const int face = QFontDatabase::addApplicationFont(":/fonts/B612-Regular.otf");
        if (face >= 0)
            QGuiApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(face).value(0)));

        registerModels();
        registerWaterfall();
        QQmlApplicationEngine qml;
        qml.rootContext()->setContextProperty("backend_stub", &bridge);
        qml.rootContext()->setContextProperty("oxplug", &oxplug);
        // The configuration store is named after the profile, however the
        // command line was ordered; its folders are the operator's alone.
        qml.rootContext()->setContextProperty("station_profile",
                                              QString::fromStdString(opts.profile));
        qml.setOfflineStoragePath(store);
        // Where this process's engine listens, for the window's connection.
        qml.rootContext()->setContextProperty("engine_port", port < 0 ? opts.port : port);
        // Why the window may never connect: this run's engine has no port.
        qml.rootContext()->setContextProperty(
            "engine_problem",
            port < 0 ? QString("This program's engine could not listen on port %1: is another "
                               "copy of TAVREL running?")
                           .arg(opts.port)
                     : QString());
        // Without a tray the window cannot be hidden to keep running.
        qml.rootContext()->setContextProperty("tray_available", tray_available);
        qml.load(QUrl("qrc:/main.qml"));

        if (qml.rootObjects().isEmpty()) {
            std::cerr << "tavrel: the user interface (qrc:/main.qml) did not load; see the "
                         "messages above"
                      << std::endl;
        } else {
            QObject* root = qml.rootObjects().first();
            auto* plot = root->objectName() == "waterfallPlot"
                             ? qobject_cast<SignalIntItem*>(root)
                             : root->findChild<SignalIntItem*>("waterfallPlot");
            if (plot) {
                qml.rootContext()->setContextProperty("signalint", plot);
                // The marks of received calls on the waterfall.
                QObject::connect(&bridge, &backend_stub_qt::txAbort, plot, &SignalIntItem::txAbort);
                QObject::connect(&bridge, &backend_stub_qt::scMessageReceived, plot,
                                 &SignalIntItem::scMessageReceived);
                QObject::connect(&bridge, &backend_stub_qt::aleMessageReceived, plot,
                                 &SignalIntItem::aleMessageReceived);
                QObject::connect(&bridge, &backend_stub_qt::callDetect, plot,
                                 &SignalIntItem::callDetect);
            } else {
                TAVREL_LOG(WARNING, "contentView is null");
            }

            struct item {
                const char* text;
                void (backend_stub_qt::*slot)();
            };
            const item items[] = {
                {"&Directory", &backend_stub_qt::directoryWindow},
                {"&Message", &backend_stub_qt::messageWindow},
                {"&Radio", &backend_stub_qt::radioWindow},
                {"R&ecents", &backend_stub_qt::recentsWindow},
                {"&Log", &backend_stub_qt::logWindow},
                {"&Waterfall", &backend_stub_qt::spectrumWindow},
                {"Se&ttings", &backend_stub_qt::settingsWindow},
            };
            std::vector<QAction*> actions;
            for (const item& it : items) {
                auto* a = new QAction(QObject::tr(it.text), root);
                QObject::connect(a, &QAction::triggered, &bridge, it.slot);
                actions.push_back(a);
            }
            auto* quit = new QAction(QObject::tr("&Quit"), root);
            QObject::connect(quit, &QAction::triggered, &app, &QCoreApplication::quit);

            if (tray_available) {
                auto* menu = new QMenu();  // lives until the process ends
                for (QAction* a : actions) menu->addAction(a);
                menu->addSeparator();
                menu->addAction(quit);
                auto* tray = new QSystemTrayIcon(root);
                tray->setContextMenu(menu);
                tray->setIcon(QIcon(":/tavrel_logov2_white_64.png"));
                tray->show();
                bridge.setTrayIcon(tray);
            }
            status = app.exec();
        }

        // Bounded (see bus/stopping.h): PTT released before anything that
        // may wait on the sound server, whose calls have no time-out; the
        // headset's device is closed (its microphone thread woken first)
        // and released within a bound each, or left to the end of the
        // process; the databases closed; the stop's guard ends the process
        // should anything else hold it.
        stopping::begin(folder + "/debug.log");
        engine->release_ptt();
        const bool headset_closed =
            stopping::run_bounded("closing the headset audio", [audio] { audio->stop(); });
        stopping::step("stopping the front end's link");
        bridge.stop();
        engine->stop();
        if (headset_closed)
            stopping::run_bounded("releasing the headset audio", [audio] { delete audio; });
        stopping::step("closing the window");
        // The QML engine goes first, then the code-plug loader and the
        // bridge, at the end of this block; the engine after them.
    }
    engine.reset();
    stopping::orderly();
    std::cout << "tavrel stopped" << std::endl;
    stopping::finish(status);
    return status;
}
