// Shared by the app's in-process tests: the station's root QML loaded with
// a given bridge, over a front-end SQLite file and a configuration store in
// `home`, pointed at the engine on `port`.
#pragma once

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSqlDatabase>
#include <QString>
#include <QUrl>

#include "qt_common/backend_stub_qt.h"
#include "qt_common/models/models.h"
#include "qt_common/waterfall/signalint_item.h"

namespace tavrel {

namespace app_test {

// The root item, or nullptr (with a test failure) when the QML did not load.
inline QObject* load_station(QQmlApplicationEngine& qml, backend_stub_qt& bridge,
                             const QString& home, int port, bool tray) {
    qml.rootContext()->setContextProperty("tray_available", tray);
    // The list models work on the default SQLite connection.
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.isValid()) db = QSqlDatabase::addDatabase("QSQLITE");
    db.close();
    db.setDatabaseName(home + "/frontend.sqlite3");
    EXPECT_TRUE(db.open());
    registerModels();
    registerWaterfall();
    qml.setOfflineStoragePath(home + "/storage");
    qml.rootContext()->setContextProperty("backend_stub", &bridge);
    qml.rootContext()->setContextProperty("engine_port", port);
    qml.load(QUrl("qrc:/main.qml"));
    EXPECT_FALSE(qml.rootObjects().isEmpty());
    return qml.rootObjects().isEmpty() ? nullptr : qml.rootObjects().first();
}

}  // namespace app_test

}  // namespace tavrel
