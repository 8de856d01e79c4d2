/*
 * Sets up what the front end's list models rely on: the journal mode of the open SQLite file, and
 * the model classes under the names by which QML pages create them.
 */
#include "qt_common/models/models.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtQml>

#include "qt_common/models/sqlallactivitymodel.h"
#include "qt_common/models/sqlbandmodel.h"
#include "qt_common/models/sqlcontactmodel.h"
#include "qt_common/models/sqlconversationmodel.h"
#include "qt_common/models/sqlmycallsmodel.h"
#include "qt_common/models/sqlnewstationsmodel.h"

namespace tavrel {

bool useWriteAheadLog(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next() &&
        q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0 &&
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return true;
    qWarning() << "The front-end file stays in its journal mode:" << q.lastError().text();
    return false;
}

void registerModels() {
    const char* const uri = "com.orlend.chat";
    qmlRegisterType<SqlContactModel>(uri, 1, 0, "SqlContactModel");
    qmlRegisterType<SqlBandModel>(uri, 1, 0, "SqlBandModel");
    qmlRegisterType<SqlAllActivityModel>(uri, 1, 0, "SqlAllActivityModel");
    qmlRegisterType<SqlNewStationsModel>(uri, 1, 0, "SqlNewStationsModel");
    qmlRegisterType<SqlMyCallsModel>(uri, 1, 0, "SqlMyCallsModel");
    qmlRegisterType<SqlConversationModel>(uri, 1, 0, "SqlConversationModel");
}

}  // namespace tavrel
