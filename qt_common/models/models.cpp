#include "qt_common/models/models.h"

#include <QtQml>

#include "qt_common/models/sqlallactivitymodel.h"
#include "qt_common/models/sqlbandmodel.h"
#include "qt_common/models/sqlcontactmodel.h"
#include "qt_common/models/sqlconversationmodel.h"
#include "qt_common/models/sqlmycallsmodel.h"
#include "qt_common/models/sqlnewstationsmodel.h"

namespace tavrel {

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
