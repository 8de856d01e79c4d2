#include "sqlite_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace tavrel {

namespace sql {

sqlite3* open_private(const std::string& path, bool in_data_folder, int busy_timeout_ms) {
    // Create the file ourselves so it never exists, even for a moment, with
    // the permissive mode the process umask would give: it may hold keys.
    // SQLite gives its journal files the mode of the database file.
    const int nofollow = in_data_folder ? O_NOFOLLOW : 0;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | nofollow, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    if (in_data_folder && ::fstat(fd, &st) == 0 && (st.st_mode & 0077) != 0) ::fchmod(fd, 0600);
    ::close(fd);

    // SQLite's own check refuses a link anywhere on the path: the data
    // folder is given by its real path (private_folder.h).
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                                 (in_data_folder ? SQLITE_OPEN_NOFOLLOW : 0),
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    return db;
}

bool exec(sqlite3* db, const char* text) {
    statement s(db, text);
    return s.run();
}

bool to_whole(double value, int64_t& out) {
    if (!std::isfinite(value)) return false;
    double t = std::trunc(value);
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return false;
    out = static_cast<int64_t>(t);
    return true;
}

delete_result delete_existing(sqlite3* db, const char* select_text, const char* delete_text,
                              std::initializer_list<std::string> keys) {
    {
        statement find(db, select_text);
        int i = 1;
        for (const std::string& k : keys) find.bind(i++, k);
        if (!find.next_row()) return delete_result::none;
    }
    statement del(db, delete_text);
    int i = 1;
    for (const std::string& k : keys) del.bind(i++, k);
    return del.run() ? delete_result::deleted : delete_result::failed;
}

statement::statement(sqlite3* db, const char* text) {
    if (!db || sqlite3_prepare_v2(db, text, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

statement::~statement() { sqlite3_finalize(stmt); }

statement& statement::bind(int index, const std::string& text) {
    if (!stmt || sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT) != SQLITE_OK)
        failed = true;
    return *this;
}

statement& statement::bind(int index, int64_t value) {
    if (!stmt || sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) failed = true;
    return *this;
}

void statement::reset() {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    failed = false;
    finished = false;
}

bool statement::next_row() {
    if (!stmt || failed) return false;
    int rc = sqlite3_step(stmt);
    finished = rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

bool statement::run() {
    if (!stmt || failed) return false;
    finished = sqlite3_step(stmt) == SQLITE_DONE;
    return finished;
}

std::string statement::text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt, column);
    if (!p) return std::string();
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

int32_t statement::int32(int column) const { return sqlite3_column_int(stmt, column); }

int64_t statement::int64(int column) const { return sqlite3_column_int64(stmt, column); }

}  // namespace sql

}  // namespace tavrel
