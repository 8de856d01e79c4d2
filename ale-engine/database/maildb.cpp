// The mail store. Message text came over the air and is the station's
// traffic: it is never printed, only ids and lengths are. Every copy into a
// fixed buffer is bounded.
#include "maildb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus/log.h"
#include "private_folder.h"
#include "sqlite_util.h"

namespace tavrel {

namespace {

const char* const create_email =
    "CREATE TABLE IF NOT EXISTS email(id INTEGER PRIMARY KEY, user, message)";

// Longest address database_list takes: it is followed by "@%" and the zero
// in a 256-byte pattern.
constexpr std::size_t max_address = 253;

struct guard {
    explicit guard(email_db* h) : h(h) { pthread_mutex_lock(&h->lock); }
    ~guard() { pthread_mutex_unlock(&h->lock); }
    email_db* h;
};

void report(email_db* h) { TAVREL_LOGF(ERROR, "sqlite3: %s", sqlite3_errmsg(h->db)); }

bool prepare(email_db* h, const char* text, sqlite3_stmt** out) {
    if (sqlite3_prepare_v2(h->db, text, -1, out, nullptr) == SQLITE_OK) return true;
    *out = nullptr;
    report(h);
    return false;
}

email_record* make_record(int32_t id, const void* bytes, int len) {
    if (len < 0) len = 0;
    auto* r = static_cast<email_record*>(std::malloc(sizeof(email_record) + len));
    if (!r) return nullptr;
    r->id = id;
    r->len = len;
    r->next = nullptr;
    r->user[0] = '\0';
    if (len > 0 && bytes) std::memcpy(r->message, bytes, len);
    return r;
}

}  // namespace

sqlite3* open_mail_file(const std::string& path, std::string* problem) {
    const auto refuse = [&](const std::string& why) -> sqlite3* {
        if (problem) *problem = why;
        return nullptr;
    };
    const std::size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? "."
                               : cut == 0               ? "/"
                                                        : path.substr(0, cut);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return refuse("it names no file");
    // The folder's real path holds no link: the file is then opened without
    // following one, here and by SQLite, for the whole path. SQLite also
    // opens its journal and write-ahead files beside the file by name, and
    // plays back a journal it finds there: no one else may make them (the
    // folder is no one else's to write in), and ones another user left are
    // refused, not played back over the operator's messages.
    std::string why, real;
    if (!check_file_folder(folder, &why, &real, {name + "-journal", name + "-wal", name + "-shm"}))
        return refuse(why);
    const std::string file = (real == "/" ? "" : real) + "/" + name;
    // Made here, never through a link and never with the umask's mode.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(errno == ELOOP ? std::string("it is a link") : std::strerror(errno));
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    const int stat_error = errno;
    // The station's traffic is its owner's alone, as the engine's databases
    // are: a file left readable (or writable) by others is tightened, on
    // the very file opened, once it is known to be this user's.
    bool tightened = false;
    if (stated && S_ISREG(st.st_mode) && owner_problem(st.st_uid).empty() &&
        (st.st_mode & 07777 & ~0600u) != 0) {
        if (::fchmod(fd, st.st_mode & 0600) == 0)
            tightened = true;
        else
            TAVREL_LOG(WARNING, "cannot make the mail file " + file +
                                    " readable by its owner only: " + std::strerror(errno));
    }
    ::close(fd);
    if (!stated) return refuse(std::strerror(stat_error));
    if (!S_ISREG(st.st_mode)) return refuse("it is not a file");
    // Another user's file in a folder open to all (with the sticky bit)
    // would take this user's traffic, or give them this user's.
    if (const std::string theirs = owner_problem(st.st_uid); !theirs.empty()) return refuse(theirs);
    if (tightened) {
        char was[8];
        std::snprintf(was, sizeof was, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        TAVREL_LOG(WARNING, "the mail file " + file + " was open to others (mode " + was +
                                "): made readable by its owner only");
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    if (rc != SQLITE_OK) {
        const std::string said = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return refuse(said);
    }
    sqlite3_busy_timeout(db, sql::default_busy_timeout_ms);
    return db;
}

std::string mail_store_problem(const std::string& path) {
    std::string problem;
    sqlite3* db = open_mail_file(path, &problem);
    if (!db) return problem.empty() ? "it cannot be opened" : problem;
    if (sqlite3_exec(db, create_email, nullptr, nullptr, nullptr) != SQLITE_OK)
        problem = sqlite3_errmsg(db);
    sqlite3_close(db);
    return problem;
}

extern "C" {

int database_open(email_db* h, const char* path) {
    h->db = nullptr;
    h->stmt_insert = h->stmt_list = h->stmt_list_all = h->stmt_delete = nullptr;
    pthread_mutex_init(&h->lock, nullptr);
    std::string problem = "no file named";
    h->db = path ? tavrel::open_mail_file(path, &problem) : nullptr;
    if (!h->db) {
        TAVREL_LOG(ERROR, "cannot open the mail file: " + problem.substr(0, 300));
        return -1;
    }
    if (sqlite3_exec(h->db, create_email, nullptr, nullptr, nullptr) != SQLITE_OK) {
        report(h);
        return -1;
    }
    if (!prepare(h, "INSERT INTO email (user, message) VALUES (?, ?)", &h->stmt_insert) ||
        !prepare(h, "SELECT id, message FROM email WHERE user LIKE ?", &h->stmt_list) ||
        !prepare(h, "SELECT id, user, message FROM email", &h->stmt_list_all) ||
        !prepare(h, "DELETE FROM email WHERE id = ?", &h->stmt_delete))
        return -1;
    TAVREL_LOGF(DEBUG, "DB FILE %p", static_cast<void*>(h->db));
    return 0;
}

int database_close(email_db* h) {
    TAVREL_LOGF(DEBUG, "DB FILE (CLOSE) %p", static_cast<void*>(h->db));
    for (sqlite3_stmt** s : {&h->stmt_insert, &h->stmt_list, &h->stmt_list_all, &h->stmt_delete}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    int rc = sqlite3_close(h->db);
    if (rc != SQLITE_OK)
        TAVREL_LOGF(ERROR, "sqlite3_close: %s", sqlite3_errmsg(h->db));
    else
        h->db = nullptr;
    pthread_mutex_destroy(&h->lock);
    return rc;
}

void database_set_busy_timeout(email_db* h, int milliseconds) {
    if (h->db) sqlite3_busy_timeout(h->db, milliseconds);
}

int database_send(email_db* h, const char* user, const char* message) {
    if (!user || !message) return -1;
    const std::size_t len = std::strlen(message);
    TAVREL_LOGF(DEBUG, "total length in %lu", static_cast<unsigned long>(len));
    guard g(h);
    if (!h->stmt_insert) return -1;
    if (sqlite3_reset(h->stmt_insert) != SQLITE_OK ||
        sqlite3_bind_text(h->stmt_insert, 1, user, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_blob(h->stmt_insert, 2, message, static_cast<int>(len), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
        report(h);
        return -1;
    }
    // Done means stored; a busy file that outlasted the time-out, a full disk
    // or anything else is a message not stored, and is reported as such.
    int rc = sqlite3_step(h->stmt_insert);
    sqlite3_reset(h->stmt_insert);
    return rc == SQLITE_DONE ? 0 : -1;
}

email_record* database_list(email_db* h, const char* address) {
    if (!address) return nullptr;
    const std::size_t n = std::strlen(address);
    // A cut address would match other stations' mail: refuse it whole.
    if (n > max_address) {
        TAVREL_LOGF(WARNING, "database_list: address of %zu bytes is too long", n);
        return nullptr;
    }
    char pattern[256];
    std::snprintf(pattern, sizeof pattern, "%s@%%", address);
    guard g(h);
    if (!h->stmt_list) return nullptr;
    if (sqlite3_reset(h->stmt_list) != SQLITE_OK ||
        sqlite3_bind_text(h->stmt_list, 1, pattern, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
        report(h);
        return nullptr;
    }
    email_record* head = nullptr;
    while (sqlite3_step(h->stmt_list) == SQLITE_ROW) {
        const void* blob = sqlite3_column_blob(h->stmt_list, 1);
        int len = sqlite3_column_bytes(h->stmt_list, 1);
        email_record* r = make_record(sqlite3_column_int(h->stmt_list, 0), blob, len);
        if (!r) break;
        r->next = head;
        head = r;
    }
    sqlite3_reset(h->stmt_list);
    return head;
}

email_record* database_list_all(email_db* h) {
    guard g(h);
    if (!h->stmt_list_all) return nullptr;
    if (sqlite3_reset(h->stmt_list_all) != SQLITE_OK) {
        report(h);
        return nullptr;
    }
    email_record* head = nullptr;
    while (sqlite3_step(h->stmt_list_all) == SQLITE_ROW) {
        TAVREL_LOGF(DEBUG, "OK so far");
        const void* blob = sqlite3_column_blob(h->stmt_list_all, 2);
        int len = sqlite3_column_bytes(h->stmt_list_all, 2);
        TAVREL_LOGF(DEBUG, "total length out = %d", len);
        email_record* r = make_record(sqlite3_column_int(h->stmt_list_all, 0), blob, len);
        if (!r) break;
        const unsigned char* user = sqlite3_column_text(h->stmt_list_all, 1);
        // The user came from over the air: a longer one is cut, not overrun.
        if (user) std::snprintf(r->user, sizeof r->user, "%s", reinterpret_cast<const char*>(user));
        r->next = head;
        head = r;
    }
    sqlite3_reset(h->stmt_list_all);
    return head;
}

int database_delete(email_db* h, int id) {
    guard g(h);
    if (!h->stmt_delete) return -1;
    if (sqlite3_reset(h->stmt_delete) != SQLITE_OK ||
        sqlite3_bind_int(h->stmt_delete, 1, id) != SQLITE_OK) {
        report(h);
        return -1;
    }
    int rc = sqlite3_step(h->stmt_delete);
    sqlite3_reset(h->stmt_delete);
    if (rc != SQLITE_DONE) {
        report(h);
        return -1;
    }
    return 0;
}

}  // extern "C"

}  // namespace tavrel
