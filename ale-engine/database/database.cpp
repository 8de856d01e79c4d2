/*
 * Opens the station's seven SQLite files, one table in each, and runs one thread per table to
 * serve its requests. The constructor opens every file first, then marks the request queues as
 * served, and starts the threads last, so no thread meets a missing connection. If one table
 * cannot be set up, everything opened so far is closed and the constructor throws. Shutdown goes
 * the other way: clear the shared running flag, wake the threads, join them, and only then close
 * the connections they were using.
 */
#include "database.h"

#include <date/date.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "private_folder.h"
#include "sqlite_util.h"
#include "table_loop.h"

namespace tavrel {

namespace db {

void info_line(const std::string& text) {
    using namespace std::chrono;
    // Cut to milliseconds so that %T prints three decimals, for example 14:03:07.250. The time is
    // UTC, as system_clock is not converted to a local zone.
    std::string t = date::format("%T", floor<milliseconds>(system_clock::now()));
    // Like every log line: with nobody reading the log yet (tools, tests), a
    // full queue drops the line quietly instead of reporting an overflow.
    if (!mailbox::log().has_consumer() && mailbox::log().size() >= mailbox::mailbox::capacity)
        return;
    mailbox::log().deliver("[" + t + "] [INFO] " + strip_control(text));
}

}  // namespace db
namespace {

// Here and below, IF NOT EXISTS leaves a table already in the file untouched, so an edit to these
// texts reaches new files only. Column order matters too, because rows are read by position from
// SELECT *.
const char* const create_settings =
    "CREATE TABLE IF NOT EXISTS SETTINGS (config_name TEXT NOT NULL UNIQUE,"
    "config_value TEXT NOT NULL);";
// No UNIQUE rule: a station can have many rows for one channel, told apart by their timestamps.
const char* const create_lqa =
    "CREATE TABLE IF NOT EXISTS LQA (timestamp INTEGER,address TEXT NOT NULL,name TEXT NOT "
    "NULL,frequency INTEGER,ber INTEGER,sinad INTEGER);";
// The pair is unique, not the address: one address may stand in several networks, but only once in
// each.
const char* const create_address =
    "CREATE TABLE IF NOT EXISTS ADDRESS (address TEXT NOT NULL,network TEXT NOT "
    "NULL,primary_addr INTEGER, UNIQUE(address, network));";
// newCaps depends on UNIQUE(address); without it, INSERT OR REPLACE would add a row for every
// report.
const char* const create_caps =
    "CREATE TABLE IF NOT EXISTS CAPS (address TEXT NOT NULL,scan_rate INTEGER,chans_scanned "
    "INTEGER,max_tune_time INTEGER,turnaround_time INTEGER,activity_timeout "
    "INTEGER,listen_time INTEGER,polling INTEGER,lp_levels INTEGER,lp_time "
    "INTEGER,ale_protos INTEGER,alqa INTEGER,orderwire INTEGER,sched INTEGER,timestamp "
    "INTEGER, UNIQUE(address));";
// Only the name is unique. Two channels may have the same frequency, so a lookup by frequency can
// match more than one row.
const char* const create_channel =
    "CREATE TABLE IF NOT EXISTS CHANNEL (name TEXT NOT NULL UNIQUE,frequency INTEGER,mode TEXT "
    "NOT NULL,scan INTEGER,tx INTEGER,bandRxEnable INTEGER,bandTxEnable INTEGER,traffic "
    "INTEGER);";
const char* const create_network =
    "CREATE TABLE IF NOT EXISTS NETWORK (name TEXT NOT NULL UNIQUE,scan INTEGER,type "
    "INTEGER,sound INTEGER,preamble INTEGER,report_sys TEXT NOT NULL,voice INTEGER,tx "
    "INTEGER,filter_short_addrs INTEGER,channels TEXT NOT NULL);";
const char* const create_alenet =
    "CREATE TABLE IF NOT EXISTS ALENET (name TEXT NOT NULL UNIQUE,address TEXT NOT "
    "NULL,network TEXT NOT NULL,link INTEGER,response INTEGER,members TEXT NOT NULL);";

const char* const creating = "Creating table if not aleady exists: ";

}  // namespace

// Milliseconds since the Unix epoch from the wall clock, so the value can jump when the system
// time is set.
int64_t database::system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool database::make_data_folder(const std::string& folder) { return make_private_folder(folder); }

// Throws the int -1 on failure, not a std::exception, so a caller has to catch an int or use a
// catch-all.
database::database(const std::string& folder, wall_clock now, int busy_timeout_ms)
    : now_ms(std::move(now)), busy_timeout_ms(busy_timeout_ms) {
    // Must be true before any thread starts, because each serve loop is handed this flag.
    running = true;

    settings_file = folder + "/settings.db";
    lqa_file = folder + "/lqa.db";
    address_file = folder + "/address.db";
    caps_file = folder + "/caps.db";
    channel_file = folder + "/channel.db";
    network_file = folder + "/network.db";
    alenet_file = folder + "/alenet.db";

    // Pairs each init method with its own log text. The loop below runs them in order and stops at
    // the first that fails.
    struct step {
        int (database::*init)();
        const char* failed;
    };
    const step steps[] = {
        {&database::settings_init, "SETTINGS Database initialization failed!"},
        {&database::lqa_init, "LQA Database initialization failed!"},
        {&database::address_init, "ADDRESS Database initialization failed!"},
        {&database::caps_init, "CAPS Database initialization failed!"},
        {&database::channel_init, "CHANNEL Database initialization failed!"},
        {&database::network_init, "NETWORK Database initialization failed!"},
        {&database::alenet_init, "ALENET Database initialization failed!"},
    };
    for (const step& s : steps) {
        if ((this->*s.init)() != 0) {
            TAVREL_LOG(ERROR, s.failed);
            // The destructor does not run for an object whose constructor throws, so the
            // connections opened by earlier steps have to be closed here.
            close_all();
            running = false;
            throw -1;
        }
    }

    // Requests sent before a thread first waits stay queued for it: mark the
    // queues as served before any thread runs.
    for (const mailbox::request_pair& p :
         {mailbox::settingsdb_pair(), mailbox::lqadb_pair(), mailbox::addressdb_pair(),
          mailbox::capsdb_pair(), mailbox::channeldb_pair(), mailbox::networkdb_pair(),
          mailbox::alenetdb_pair()})
        p.req.attach_consumer();

    settings_thread = std::thread(&database::settings_run, this);
    lqa_thread = std::thread(&database::lqa_run, this);
    address_thread = std::thread(&database::address_run, this);
    caps_thread = std::thread(&database::caps_run, this);
    channel_thread = std::thread(&database::channel_run, this);
    network_thread = std::thread(&database::network_run, this);
    alenet_thread = std::thread(&database::alenet_run, this);
}

// The order matters. The flag is cleared before notify, so a thread woken from its queue finds it
// false; the joins come before close_all, because a thread may use its connection until it ends.
database::~database() {
    running = false;
    for (mailbox::mailbox* m : {&mailbox::settingsdb_ctrl_req(), &mailbox::lqadb_ctrl_req(),
                                &mailbox::addressdb_ctrl_req(), &mailbox::capsdb_ctrl_req(),
                                &mailbox::channeldb_ctrl_req(), &mailbox::networkdb_ctrl_req(),
                                &mailbox::alenetdb_ctrl_req()})
        m->notify();
    for (std::thread* t : {&settings_thread, &lqa_thread, &address_thread, &caps_thread,
                           &channel_thread, &network_thread, &alenet_thread})
        if (t->joinable()) t->join();
    close_all();
    // No sqlite3_shutdown(): the front end's Qt SQLite driver uses the same
    // library in this process and may still hold connections.
}

// Clears the flag and nothing more; waking the threads, joining them and closing the files are
// left to the destructor.
void database::stop() { running = false; }

void database::close_all() {
    // Holds the address of the member, not the handle, so the loop can set the member itself to
    // null.
    struct conn {
        sqlite3** db;
        const char* failed;
    };
    const conn conns[] = {
        {&settings_db, "failed to close the SETTINGS DB"},
        {&lqa_db, "failed to close the LQA DB"},
        {&address_db, "failed to close the ADDRESS DB"},
        {&channel_db, "failed to close the CHANNEL DB"},
        {&network_db, "failed to close the NETWORK DB"},
        {&alenet_db, "failed to close the ALENET DB"},
        {&caps_db, "failed to close the CAPS DB"},
    };
    for (const conn& c : conns) {
        // Handles are set to null once closed, so calling this again skips them.
        if (!*c.db) continue;
        if (sqlite3_close(*c.db) != SQLITE_OK) TAVREL_LOG(ERROR, c.failed);
        *c.db = nullptr;
    }
}

// db is a reference to the member, so the connection is stored even when this returns -1, and
// close_all can then close it. A journal mode that cannot be set only costs a warning; a table
// that cannot be created is a failure.
int database::open_table(sqlite3*& db, const std::string& path, const char* create,
                         const char* info_text) {
    db = tavrel::sql::open_private(path, true, busy_timeout_ms);
    tavrel::db::info_line(info_text + path);
    // A write-ahead log, synchronised with the disk at its checkpoints, not
    // at each change: a code plug's ten thousand channels are ten thousand
    // changes, and a disk synchronisation each (milliseconds on a busy disk)
    // made most of its apply. The file stays whole after a crash of the
    // machine; the last changes before it may be lost.
    bool wal = false;
    {
        tavrel::sql::statement mode(db, "PRAGMA journal_mode=WAL;");
        wal = mode.next_row() && mode.text(0) == "wal";
    }
    if (!wal || !tavrel::sql::exec(db, "PRAGMA synchronous=NORMAL;"))
        TAVREL_LOG(WARNING, "the table stays in its journal mode: " + path);
    if (!tavrel::sql::exec(db, create)) {
        TAVREL_LOG(ERROR, "Failed to create table!");
        return -1;
    }
    return 0;
}

int database::settings_init() {
    return open_table(settings_db, settings_file, create_settings,
                      "Creating table if not aleady exits: ");
}
int database::lqa_init() { return open_table(lqa_db, lqa_file, create_lqa, creating); }
int database::address_init() {
    return open_table(address_db, address_file, create_address, creating);
}
int database::caps_init() { return open_table(caps_db, caps_file, create_caps, creating); }
int database::channel_init() {
    return open_table(channel_db, channel_file, create_channel, creating);
}
int database::network_init() {
    return open_table(network_db, network_file, create_network, creating);
}
int database::alenet_init() { return open_table(alenet_db, alenet_file, create_alenet, creating); }

}  // namespace tavrel
