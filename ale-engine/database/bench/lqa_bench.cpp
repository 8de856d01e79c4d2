// Time of one LQA_GET_SORTED and one LQA_GET_HISTORICAL request over 100,000
// stored rows and 20 frequencies, through the real mailboxes and files.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "bus/mailboxes.h"
#include "bus/request.h"
#include "database/database.h"
#include "database/sqlite_util.h"
#include "lqadbctrlmsg.pb.h"

namespace tavrel {

namespace {

constexpr int rows = 100'000;
constexpr int frequencies = 20;
constexpr int64_t day_ms = 86'400'000;

// Writes the file directly, before any database object exists. The columns match those the
// database creates for LQA, so its own CREATE TABLE IF NOT EXISTS leaves this table in place.
void fill(const std::string& file, int64_t now) {
    sqlite3* db = tavrel::sql::open_private(file, true);
    tavrel::sql::exec(db,
                      "CREATE TABLE IF NOT EXISTS LQA (timestamp INTEGER,address TEXT NOT "
                      "NULL,name TEXT NOT NULL,frequency INTEGER,ber INTEGER,sinad INTEGER);");
    // One transaction around all the inserts; otherwise every row would be a commit of its own and
    // filling would take far longer.
    tavrel::sql::exec(db, "BEGIN;");
    // The fixed seed gives the same number sequence on each run, so timings are taken over
    // comparable data.
    std::mt19937 rng(1);
    tavrel::sql::statement s(db, "INSERT INTO LQA VALUES (?, ?, ?, ?, ?, ?);");
    for (int i = 0; i < rows; ++i) {
        // Name and frequency both come from f, so they agree: f = 19 gives CH19 at 22,000,000.
        int f = static_cast<int>(rng() % frequencies);
        s.reset();
        // 30 * day_ms is 2,592,000,000, too large for a 32-bit int but fine here because day_ms is
        // 64 bits wide. Rows land at now or up to just under 30 days before it.
        s.bind(1, now - static_cast<int64_t>(rng() % (30 * day_ms)))
            .bind(2, "STATION" + std::to_string(rng() % 10))
            .bind(3, "CH" + std::to_string(f))
            .bind(4, static_cast<int64_t>(3'000'000 + f * 1'000'000))
            .bind(5, static_cast<int>(rng() % 31))
            .bind(6, static_cast<int>(rng() % 31))
            .run();
    }
    tavrel::sql::exec(db, "COMMIT;");
    sqlite3_close(db);
}

double time_request(LqaDbCtrlMsg msg, int repeat) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) {
        // Each round sends its own copy, so it asks the same question whatever the call does to
        // its message.
        LqaDbCtrlMsg m = msg;
        mailbox::request(mailbox::lqadb_pair(), m, mailbox::identity::frontend);
    }
    std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
    return d.count() / repeat;
}

}  // namespace

}  // namespace tavrel

int main() {
    using namespace tavrel;
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tavrel_lqa_bench_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    const int64_t now = database::system_now_ms();
    fill(dir + "/lqa.db", now);
    {
        // The clock is frozen at the time fill used, so the day limits fall on the same rows
        // however long the run takes. The enclosing block destroys the database, joining its
        // threads and closing its files, before the folder is removed.
        database db(dir, [now] { return now; });
        LqaDbCtrlMsg m;
        m.set_address("STATION3");
        for (int f = 0; f < frequencies; ++f) m.add_frequencies(3'000'000 + f * 1'000'000);
        std::printf("%d rows, %d frequencies\n", rows, frequencies);
        // One untimed pass, so the first figure does not include reading the
        // file into the page cache.
        m.set_type(LQA_GET_SORTED);
        m.set_days(1);
        m.set_window_hours(1);
        time_request(m, 1);
        for (int days : {1, 7, 30}) {
            m.set_type(LQA_GET_SORTED);
            m.set_days(days);
            m.set_window_hours(2);
            m.set_sorted(true);
            std::printf("LQA_GET_SORTED     days %2d window 2 h: %8.2f ms per call\n", days,
                        time_request(m, 5));
            m.set_type(LQA_GET_HISTORICAL);
            std::printf("LQA_GET_HISTORICAL days %2d:            %8.2f ms per call\n", days,
                        time_request(m, 1));
        }
        mailbox::drain_all();
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
