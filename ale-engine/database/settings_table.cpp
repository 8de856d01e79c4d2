// The SETTINGS table: one text row per engine setting, and the change event
// that tells the modem, the link controller, the radio driver settings and
// the backend about a stored change.
#include <algorithm>

#include "bus/log.h"
#include "bus/request.h"
#include "database.h"
#include "settingsdbctrlmsg.pb.h"
#include "sqlite_util.h"
#include "table_loop.h"
#include "table_ops.h"

namespace tavrel {

using tavrel::sql::statement;

int database::newSetting(const std::string& name, const std::string& value) {
    return insertSetting(name, value, nullptr);
}

int database::newSettings(const std::vector<std::pair<std::string, std::string>>& rows) {
    // Each statement stays well under the smallest bound SQLite may be built
    // with on the parameters of one statement (999).
    constexpr std::size_t per_statement = 400;
    for (std::size_t first = 0; first < rows.size(); first += per_statement) {
        const std::size_t n = std::min(per_statement, rows.size() - first);
        std::string text = "INSERT INTO SETTINGS (config_name, config_value) VALUES (?, ?)";
        for (std::size_t i = 1; i < n; ++i) text += ", (?, ?)";
        text += " ON CONFLICT(config_name) DO NOTHING;";
        statement s(settings_db, text.c_str());
        for (std::size_t i = 0; i < n; ++i) {
            const int at = static_cast<int>(2 * i + 1);
            s.bind(at, rows[first + i].first).bind(at + 1, rows[first + i].second);
        }
        if (!s.run()) {
            TAVREL_LOG(ERROR, "Failed to insert settings!");
            return -1;
        }
    }
    return 0;
}

// Inserts unless the name exists. `inserted`, when given, tells whether a row
// was stored: RETURNING answers that within the one statement, which matters
// because the creator's thread may be seeding on the same connection.
int database::insertSetting(const std::string& name, const std::string& value, bool* inserted) {
    statement s(settings_db,
                "INSERT INTO SETTINGS (config_name, config_value) VALUES (?, ?) "
                "ON CONFLICT(config_name) DO NOTHING RETURNING config_name;");
    s.bind(1, name).bind(2, value);
    bool row = s.next_row();
    if (!row && !s.done()) {
        TAVREL_LOG(ERROR, "Failed to insert setting!");
        return -1;
    }
    if (row && !s.run()) {
        TAVREL_LOG(ERROR, "Failed to insert setting!");
        return -1;
    }
    if (inserted) *inserted = row;
    return 0;
}

int database::modSetting(const std::string& name, const std::string& value) {
    statement s(settings_db,
                "INSERT OR REPLACE INTO SETTINGS (config_name, config_value) VALUES (?, ?);");
    if (!s.bind(1, name).bind(2, value).run()) {
        TAVREL_LOG(ERROR, "Failed to change setting!");
        return -1;
    }
    return 0;
}

int database::deleteSetting(const std::string& name) {
    return tavrel::db::delete_rows(settings_db, "SELECT * FROM SETTINGS WHERE config_name = ?;",
                                   "DELETE FROM SETTINGS WHERE config_name = ?;", {name},
                                   "Failed to delete setting " + name);
}

int database::getSetting(const std::string& name, std::string& value) {
    statement s(settings_db, "SELECT * FROM SETTINGS WHERE config_name = ?;");
    if (s.bind(1, name).next_row()) {
        value = s.text(1);
    } else if (!s.done()) {
        // No row and no end: the read failed (a lock held past the time-out).
        // An empty value here would be taken for the stored one.
        TAVREL_LOG(ERROR, "Failed to read setting!");
        return -1;
    }
    return 0;
}

void database::SettingsDbEventDeliver(const SettingsDbCtrlMsg& msg) {
    mailbox::deliver_settings_event(tavrel::db::wire(msg));
}

void database::serve_settings(SettingsDbCtrlMsg& msg) {
    int result = 0;
    bool event = false;
    switch (msg.type()) {
        case NEW_SETTING: {
            // A name that is stored already keeps its row; telling the services
            // the requested value would announce a value that is not stored.
            bool inserted = false;
            result = insertSetting(msg.config_name(), msg.config_value(), &inserted);
            event = result == 0 && inserted;
            break;
        }
        case MOD_SETTING:
            result = modSetting(msg.config_name(), msg.config_value());
            event = result == 0;
            break;
        case DELETE_SETTING:
            result = deleteSetting(msg.config_name());
            event = result == 0;
            break;
        case GET_SETTING: {
            std::string value;
            result = getSetting(msg.config_name(), value);
            msg.set_config_value(value);
            break;
        }
        default:
            TAVREL_LOG(ERROR,
                       "unhandled Settings DB control message type " + std::to_string(msg.type()));
            msg.set_type(ERR);
            return;
    }
    msg.set_type(result == 0 ? OK : ERR);
    if (event) SettingsDbEventDeliver(msg);
}

void database::settings_run() {
    tavrel::db::serve_loop<SettingsDbCtrlMsg>(running, mailbox::settingsdb_pair(),
                                              [this](SettingsDbCtrlMsg& m) { serve_settings(m); });
}

}  // namespace tavrel
