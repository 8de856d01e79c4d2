// The front end's list models as QML types of the module "com.orlend.chat"
// 1.0: SqlContactModel, SqlBandModel, SqlAllActivityModel,
// SqlNewStationsModel, SqlMyCallsModel and SqlConversationModel. The models
// work on the process's default SQLite connection, which must be open before
// QML creates the first of them.
#pragma once

namespace tavrel {

// Registers the six types; call once, before the root QML file loads.
void registerModels();

}  // namespace tavrel
