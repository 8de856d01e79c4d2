// Shared by the tests that load the station's own window: the application
// object with the program's names, and the root QML loaded as the program
// loads it, on a front-end SQLite file and configuration store of the
// test's own.
#pragma once

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSqlDatabase>
#include <QString>
#include <QUrl>

#include "qt_common/models/models.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/waterfall/signalint_item.h"

namespace tavrel {
namespace app_test {

// The application object exists before a fixture's Qt members.
struct with_app {
    with_app() {
        setenv("QT_QUICK_BACKEND", "software", 1);
        qt_test::ensure_app();
        QCoreApplication::setOrganizationName("tavrel.app");
        QCoreApplication::setApplicationName("TAVREL");
    }
};

// Loads qrc:/main.qml with `bridge` as "backend_stub" and the engine's
// port; the list models work on home/frontend.sqlite3. False when the
// database or the QML did not load.
inline bool load_station(QQmlApplicationEngine& qml, const QString& home, QObject* bridge, int port,
                         bool tray = true) {
    qml.rootContext()->setContextProperty("tray_available", tray);
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.isValid()) db = QSqlDatabase::addDatabase("QSQLITE");
    db.close();
    db.setDatabaseName(home + "/frontend.sqlite3");
    if (!db.open()) return false;
    registerModels();
    registerWaterfall();
    qml.setOfflineStoragePath(home + "/storage");
    qml.rootContext()->setContextProperty("backend_stub", bridge);
    qml.rootContext()->setContextProperty("engine_port", port);
    qml.load(QUrl("qrc:/main.qml"));
    return !qml.rootObjects().isEmpty();
}

}  // namespace app_test
}  // namespace tavrel
