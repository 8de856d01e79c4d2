/* The HF mail store: received data text messages waiting to be passed on to
 * another station, in one SQLite file. A C interface over a handle that the
 * caller owns; the link controller's receive path stores and deletes, its
 * timer thread lists and deletes, both through one handle. */
#ifndef TAVREL_MAILDB_H
#define TAVREL_MAILDB_H

#include <pthread.h>
#include <sqlite3.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#endif

namespace tavrel {

#ifdef __cplusplus
extern "C" {
#endif

struct email_db {
    sqlite3* db;
    sqlite3_stmt* stmt_insert;
    sqlite3_stmt* stmt_list;
    sqlite3_stmt* stmt_list_all;
    sqlite3_stmt* stmt_delete;
    /* Serialises whole operations (reset, bind, steps) on this handle. */
    pthread_mutex_t lock;
};

/* One listed record: header and message bytes in one allocation, released by
 * the caller with free(). */
struct email_record {
    int32_t id;
    int32_t len;
    struct email_record* next;
    char user[256]; /* filled by database_list_all only; at most 255 bytes */
    char message[]; /* len bytes, not zero-terminated */
};

int database_open(struct email_db* handle, const char* path);
int database_close(struct email_db* handle);
/* Default 5000 ms: how long an operation waits for another process that
 * holds the file locked before it reports failure. */
void database_set_busy_timeout(struct email_db* handle, int milliseconds);
int database_send(struct email_db* handle, const char* user, const char* message);
/* Records whose user is the address followed by "@" (ASCII case ignored),
 * newest first; NULL when there are none or on failure. */
struct email_record* database_list(struct email_db* handle, const char* address);
struct email_record* database_list_all(struct email_db* handle);
int database_delete(struct email_db* handle, int id);

#ifdef __cplusplus
}

/* The mail file, which may live anywhere the operator names (by default the
 * home folder): its folder is held to the program's folder rules
 * (check_file_folder in private_folder.h: this user's or root's, the path
 * without others' folders or links, nothing on it that others may write in
 * without the sticky bit, and the folder itself no one else's to write in,
 * sticky bit or not), SQLite's journal and write-ahead files beside it must
 * not be another user's, the file itself must be this user's, and it is
 * opened without following a link. A file open to others is made 0600 (a
 * WARNING line names it). Returns the connection, or nullptr with `problem`
 * saying why (naming the folder and its owner, or in the system's or
 * SQLite's words). */
sqlite3* open_mail_file(const std::string& path, std::string* problem);

/* Empty when the mail store at `path` opens (as open_mail_file opens it) and
 * holds its table (made as database_open makes it); otherwise why not. Logs
 * nothing but the tightening above: the caller names the file. */
std::string mail_store_problem(const std::string& path);
#endif

}  // namespace tavrel

#endif
