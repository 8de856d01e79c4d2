// The station's main window loaded in a test: the application object named
// as the program names it (Qt Quick drawn in software), the list models and
// the configuration store in the test's folder, a given bridge and engine
// port.
#pragma once

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSqlDatabase>

#include "qt_common/backend_stub_qt.h"
#include "qt_common/models/models.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/waterfall/signalint_item.h"

namespace tavrel {

namespace qt_test {

// The application object exists before a fixture's Qt members.
struct with_app {
    with_app() {
        setenv("QT_QUICK_BACKEND", "software", 1);
        ensure_app();
        QCoreApplication::setOrganizationName("tavrel.app");
        QCoreApplication::setApplicationName("TAVREL");
    }
};

// Loads main.qml into `qml`; its root object, or null when the load failed.
inline QObject* load_station_window(QQmlApplicationEngine& qml, backend_stub_qt* bridge,
                                    const QString& folder, int port, bool tray = true) {
    qml.rootContext()->setContextProperty("tray_available", tray);
    // The list models work on the default SQLite connection.
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.isValid()) db = QSqlDatabase::addDatabase("QSQLITE");
    db.close();
    db.setDatabaseName(folder + "/frontend.sqlite3");
    if (!db.open()) return nullptr;
    registerModels();
    registerWaterfall();
    qml.setOfflineStoragePath(folder + "/storage");
    qml.rootContext()->setContextProperty("backend_stub", bridge);
    qml.rootContext()->setContextProperty("engine_port", port);
    qml.load(QUrl("qrc:/main.qml"));
    return qml.rootObjects().isEmpty() ? nullptr : qml.rootObjects().first();
}

}  // namespace qt_test

}  // namespace tavrel
