// Small RAII helpers over the SQLite C API, shared by every table of the
// engine database and by the mail store. A statement lives only for the one
// operation that needs it; every value is bound, never pasted into the text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace tavrel {

namespace sql {

// How long a connection waits for another process (the sqlite3 shell, a
// backup) to release the file before a statement gives up.
constexpr int default_busy_timeout_ms = 5000;

// Opens a database file in the serialized threading mode with a busy
// time-out. A missing file is created readable by its owner only. A file
// `in_data_folder` (the engine's own, which may hold keys; `path` then
// holds no link, as private_folder.h gives it) is brought down to 0600 if
// it exists, and is never opened through a link. Returns the connection,
// or nullptr when the file cannot be opened (errno tells why when the
// file itself could not be opened); the caller closes it.
sqlite3* open_private(const std::string& path, bool in_data_folder,
                      int busy_timeout_ms = default_busy_timeout_ms);

// Runs one fixed statement without parameters; true when it completed.
bool exec(sqlite3* db, const char* text);

// A whole number of hertz (or any double truncated toward zero) in the form
// the tables store; false for a value that has no such form (NaN, infinite,
// beyond 64 bits), which must never reach a statement as undefined behaviour.
bool to_whole(double value, int64_t& out);

class statement {
public:
    statement(sqlite3* db, const char* text);
    ~statement();
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    bool prepared() const { return stmt != nullptr; }

    // Bindings count from 1; a failed binding makes the statement fail.
    statement& bind(int index, const std::string& text);
    statement& bind(int index, int64_t value);
    statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    statement& bind(int index, bool value) {
        return bind(index, static_cast<int64_t>(value ? 1 : 0));
    }

    // Back to the start with no bindings, to run again with new values.
    void reset();

    // One step: true while it yields a row.
    bool next_row();
    // True once a step has reported that the statement is done.
    bool done() const { return finished; }
    // Runs a writing statement: true when one step reports that it is done.
    bool run();

    std::string text(int column) const;
    int32_t int32(int column) const;
    int64_t int64(int column) const;

private:
    sqlite3_stmt* stmt = nullptr;
    bool failed = false;
    bool finished = false;
};

// Deletes the rows that the selection finds, both statements bound with the
// same keys. `none` when there is no such row (nothing is run), `failed`
// when the delete does not complete.
enum class delete_result { deleted, none, failed };
delete_result delete_existing(sqlite3* db, const char* select_text, const char* delete_text,
                              std::initializer_list<std::string> keys);

// One write transaction on a connection: rolled back unless committed, so
// every early return leaves the table as it was. It takes the write lock at
// its start: a deferred transaction that reads first and then writes gets
// SQLITE_BUSY at once when another process holds the write lock, because
// SQLite does not wait on a lock upgrade that could deadlock; the busy
// time-out covers only a transaction that asks for the write lock up front.
class transaction {
public:
    explicit transaction(sqlite3* db) : db(db) { open = exec(db, "BEGIN IMMEDIATE;"); }
    ~transaction() {
        if (open) exec(db, "ROLLBACK;");
    }
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    bool begun() const { return open; }
    bool commit() {
        if (!open || !exec(db, "COMMIT;")) return false;
        open = false;
        return true;
    }

private:
    sqlite3* db;
    bool open;
};

}  // namespace sql

}  // namespace tavrel
