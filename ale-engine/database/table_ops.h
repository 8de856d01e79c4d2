// Steps that several tables share.
#pragma once

#include <functional>
#include <string>

#include "bus/log.h"
#include "sqlite_util.h"

namespace tavrel {
namespace db {

// Replaces a row within one transaction: `remove` (0 when a row went;
// otherwise `remove_warning` is logged and the insert goes ahead), then
// `insert`. When the insert fails, `insert_error` is logged and the
// transaction rolled back, so the old row is still there; -1. 0 once
// committed.
inline int replace_row(sqlite3* db, const std::function<int()>& remove,
                       const std::string& remove_warning, const std::function<int()>& insert,
                       const std::string& insert_error) {
    tavrel::sql::transaction t(db);
    if (!t.begun()) {
        TAVREL_LOG(ERROR, insert_error);
        return -1;
    }
    if (remove() != 0) TAVREL_LOG(WARNING, remove_warning);
    if (insert() != 0 || !t.commit()) {
        TAVREL_LOG(ERROR, insert_error);
        return -1;
    }
    return 0;
}

// The value that a reading statement or a list reply carries for a list
// held as separate entries: the entries joined with ",".
inline std::string join_commas(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ",";
        out += parts[i];
    }
    return out;
}

}  // namespace db
}  // namespace tavrel
