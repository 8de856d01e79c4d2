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

// Deletes the rows that the selection finds: 0 when they went, -1 without a
// log line when there were none, -1 after `failure_line` when the delete did
// not complete.
inline int delete_rows(sqlite3* db, const char* select_text, const char* delete_text,
                       std::initializer_list<std::string> keys, const std::string& failure_line) {
    auto r = tavrel::sql::delete_existing(db, select_text, delete_text, keys);
    if (r == tavrel::sql::delete_result::failed) TAVREL_LOG(ERROR, failure_line);
    return r == tavrel::sql::delete_result::deleted ? 0 : -1;
}

// Runs one fixed statement: 0, or -1 after `failure_line`.
inline int run_logged(sqlite3* db, const char* text, const char* failure_line) {
    if (tavrel::sql::exec(db, text)) return 0;
    TAVREL_LOG(ERROR, failure_line);
    return -1;
}

// A message in its wire form, for the event fan-outs.
template <class Msg>
std::string wire(const Msg& msg) {
    std::string bytes;
    msg.SerializeToString(&bytes);
    return bytes;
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
