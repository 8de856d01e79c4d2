// The front end's list models as QML types of the module "com.orlend.chat"
// 1.0: SqlContactModel, SqlBandModel, SqlAllActivityModel,
// SqlNewStationsModel, SqlMyCallsModel and SqlConversationModel. The models
// work on the process's default SQLite connection, which must be open before
// QML creates the first of them.
#pragma once

class QSqlDatabase;

namespace tavrel {

// Puts the open front-end file in write-ahead-log mode with
// synchronous=NORMAL: a write then waits for no flush to the disk (the log
// is synced at checkpoints), so storing a received message costs the
// models' own work only. A crash of the program loses nothing committed; a
// power cut may lose the last commits, never the file. False, with a
// warning, when the file refuses (the models still work, only slower).
bool useWriteAheadLog(QSqlDatabase& db);

// Registers the six types; call once, before the root QML file loads.
void registerModels();

}  // namespace tavrel
