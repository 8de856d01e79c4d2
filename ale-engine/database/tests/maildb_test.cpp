// The mail store on real files, with the sqlite3 shell as a witness and as a
// second process that holds the file locked.
#include "database/maildb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "test_support.h"

namespace tavrel {

using namespace dbtest;

namespace {

struct records {
    email_record* head = nullptr;
    explicit records(email_record* h) : head(h) {}
    ~records() {
        while (head) {
            email_record* n = head->next;
            free(head);
            head = n;
        }
    }
    std::vector<std::pair<int, std::string>> items() const {
        std::vector<std::pair<int, std::string>> out;
        for (email_record* r = head; r; r = r->next)
            out.push_back({r->id, std::string(r->message, r->len)});
        return out;
    }
};

struct MailStore : ::testing::Test {
    temp_dir dir;
    std::string path;
    email_db h;
    void SetUp() override {
        path = dir.path + "/mail.db";
        ASSERT_EQ(database_open(&h, path.c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(database_close(&h), 0); }
};

using items = std::vector<std::pair<int, std::string>>;

}  // namespace

TEST_F(MailStore, StoresBytesListsNewestFirstAndMatchesUsersByAddress) {
    const std::string high = "caf\xc3\xa9 \x80\xff";
    ASSERT_EQ(database_send(&h, "k1abc@relay", high.c_str()), 0);
    ASSERT_EQ(database_send(&h, "K1ABC@other", ""), 0);
    ASSERT_EQ(database_send(&h, "K1ABCD@relay", "not for K1ABC"), 0);
    ASSERT_EQ(database_send(&h, "K1A_C%@x", "wildcards"), 0);
    const char cut[] = "before\0after";
    ASSERT_EQ(database_send(&h, "W2XYZ@relay", cut), 0);

    EXPECT_EQ(records(database_list(&h, "K1ABC")).items(), (items{{2, ""}, {1, high}}));
    EXPECT_EQ(records(database_list(&h, "w2xyz")).items(), (items{{5, "before"}}));
    // The address is a LIKE pattern: "_" and "%" inside it stay wildcards.
    EXPECT_EQ(records(database_list(&h, "K1A_C")).items(), (items{{2, ""}, {1, high}}));
    EXPECT_EQ(records(database_list(&h, "NOBODY")).head, nullptr);

    records all(database_list_all(&h));
    ASSERT_EQ(all.items().size(), 5u);
    EXPECT_STREQ(all.head->user, "W2XYZ@relay");
    EXPECT_EQ(all.head->next->next->next->next->len, static_cast<int32_t>(high.size()));
    EXPECT_EQ(shell(path, "SELECT id, user, length(message), typeof(message) FROM email;"),
              "1|k1abc@relay|" + std::to_string(high.size()) +
                  "|blob\n2|K1ABC@other|0|blob\n3|K1ABCD@relay|13|blob\n4|K1A_C%@x|9|blob\n"
                  "5|W2XYZ@relay|6|blob\n");
}

TEST_F(MailStore, DeletesReuseOfIdsAndReopen) {
    ASSERT_EQ(database_send(&h, "A@b", "one"), 0);
    ASSERT_EQ(database_send(&h, "A@b", "two"), 0);
    EXPECT_EQ(database_delete(&h, 42), 0);
    EXPECT_EQ(database_delete(&h, 2), 0);
    ASSERT_EQ(database_send(&h, "A@b", "three"), 0);
    EXPECT_EQ(records(database_list(&h, "A")).items(), (items{{2, "three"}, {1, "one"}}));
    ASSERT_EQ(database_close(&h), 0);
    ASSERT_EQ(database_open(&h, path.c_str()), 0);
    EXPECT_EQ(records(database_list_all(&h)).items().size(), 2u);
}

TEST_F(MailStore, OverlongAddressesAndUsersAreBounded) {
    const std::string user(400, 'U');
    ASSERT_EQ(database_send(&h, (user + "@x").c_str(), "m"), 0);
    records all(database_list_all(&h));
    ASSERT_NE(all.head, nullptr);
    EXPECT_EQ(std::string(all.head->user), user.substr(0, 255));
    // An address too long for the pattern is refused whole rather than cut
    // into a prefix that would match other stations' mail.
    EXPECT_EQ(database_list(&h, std::string(254, 'U').c_str()), nullptr);
    EXPECT_EQ(records(database_list(&h, user.c_str())).head, nullptr);
    EXPECT_EQ(records(database_list(&h, std::string(253, 'U').c_str())).head, nullptr);
}

// Only the length of a message is logged, and nothing is printed.
TEST_F(MailStore, MessageTextNeverReachesTheLogOrTheTerminal) {
    take_log();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(database_send(&h, "A@b", "SECRET-TRAFFIC"), 0);
    records(database_list_all(&h));
    records(database_list(&h, "A"));
    const std::string out =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    const auto lines = take_log();
    EXPECT_TRUE(logged(lines, "total length in 14"));
    for (const auto& l : lines) EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
}

TEST_F(MailStore, TwoThreadsStoringAndListingAtOnce) {
    std::thread writer([this] {
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(database_send(&h, "A@b", std::to_string(i).c_str()), 0);
    });
    std::size_t seen = 0;
    while (seen < 300) {
        records r(database_list(&h, "A"));
        auto it = r.items();
        ASSERT_GE(it.size(), seen);
        // Every listed record is whole: newest first, ids and texts in step.
        for (const auto& [id, text] : it) ASSERT_EQ(std::to_string(id - 1), text);
        seen = it.size();
    }
    writer.join();
}

namespace {

// The sqlite3 shell holding the mail file under BEGIN IMMEDIATE until told
// to commit through its standard input.
struct locking_shell {
    FILE* in = nullptr;
    explicit locking_shell(const std::string& path) {
        in = popen(("sqlite3 -batch '" + path + "' > /dev/null").c_str(), "w");
        // The shell waits out the probe below, which takes the lock for a moment.
        fputs(
            ".timeout 5000\nBEGIN IMMEDIATE;\nINSERT INTO email (user, message) VALUES ('shell@x', "
            "'x');\n",
            in);
        fflush(in);
        // Wait until the lock is really held.
        sqlite3* probe = nullptr;
        sqlite3_open(path.c_str(), &probe);
        while (sqlite3_exec(probe, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) ==
               SQLITE_OK)
            std::this_thread::yield();
        sqlite3_close(probe);
    }
    void commit() {
        fputs("COMMIT;\n", in);
        fflush(in);
    }
    ~locking_shell() {
        fputs(".quit\n", in);
        pclose(in);
    }
};

}  // namespace

TEST_F(MailStore, AStoreWaitsForAnotherProcessAndNeverClaimsALostMessage) {
    {
        locking_shell other(path);
        std::atomic<int> result{1};
        std::thread store([&] { result = database_send(&h, "A@b", "waited"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the store is blocked now
        EXPECT_EQ(result.load(), 1);
        other.commit();
        store.join();
        EXPECT_EQ(result.load(), 0);
    }
    EXPECT_EQ(shell(path, "SELECT user FROM email ORDER BY id;"), "shell@x\nA@b\n");

    // A lock held beyond the time-out: the store reports failure, and indeed
    // nothing was stored.
    database_set_busy_timeout(&h, 100);
    {
        locking_shell other(path);
        EXPECT_EQ(database_send(&h, "B@b", "lost"), -1);
        EXPECT_EQ(database_delete(&h, 1), -1);
    }
    EXPECT_EQ(shell(path, "SELECT user FROM email ORDER BY id;"), "shell@x\nA@b\n");
}

// The station's traffic is its owner's alone: a mail file left open to
// others is made 0600 on open, with a line that says so, and keeps its
// messages; one already tight keeps its mode, without a line.
TEST(MailStoreFile, AFileOpenToOthersIsMadeItsOwnersAloneAndKeepsItsMessages) {
    const struct {
        mode_t before, after;
        bool said;
    } rows[] = {{0666, 0600, true}, {0644, 0600, true},  {0640, 0600, true},
                {0604, 0600, true}, {0600, 0600, false}, {06600, 0600, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.before);
        temp_dir dir;
        const std::string path = dir.path + "/mail.db";
        shell(path,
              "CREATE TABLE email(id INTEGER PRIMARY KEY, user, message); "
              "INSERT INTO email(user, message) VALUES ('A@b', 'kept');");
        ASSERT_EQ(::chmod(path.c_str(), r.before), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(mail_store_problem(path), "");
        const std::string said = testing::internal::GetCapturedStderr();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.after);
        EXPECT_EQ(said.find("the mail file " + path + " was open to others") != std::string::npos,
                  r.said)
            << said;
        EXPECT_EQ(shell(path, "SELECT user || ' ' || message FROM email;"), "A@b kept\n");
    }
}

namespace {

std::string bytes_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A hot rollback journal of another mail file (its one row 'Z@z theirs'):
// its pages written back to that file mid-transaction, the journal taken
// before the commit, as a crash leaves it. Played back over any file of
// the same page size, it makes that file the other one.
std::string theirs_hot_journal(const std::string& dir) {
    const std::string theirs = dir + "/theirs.db";
    shell(theirs,
          "CREATE TABLE email(id INTEGER PRIMARY KEY, user, message); "
          "INSERT INTO email(user, message) VALUES ('Z@z', 'theirs');");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(theirs.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "BEGIN; DELETE FROM email; "
                           "INSERT INTO email(user, message) VALUES ('x', zeroblob(20000));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_db_cacheflush(db), SQLITE_OK);
    const std::string journal = bytes_of(theirs + "-journal");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return journal;
}

}  // namespace

// SQLite plays back a journal it finds beside the file by name. Another
// user's, left in a folder others may write in (sticky, as /tmp) or from
// before in the operator's own, is refused naming the folder or the journal,
// and the operator's messages stay as they were.
TEST(MailStoreFile, AnotherUsersJournalBesideItIsRefusedAndTheMessagesStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    const struct {
        const char* name;
        mode_t folder_mode;
        const char* side;     // the side file left by another user
        const char* problem;  // <d> stands for the folder
    } rows[] = {
        {"a sticky folder open to all", 01777, "-journal",
         "cannot use the folder <d>: every user may write in it (mode 1777)"},
        {"the operator's folder", 0755, "-journal",
         "cannot use the folder <d>: it holds <d>/mail.db-journal, a file of another user "
         "(nobody, uid 65534); remove it"},
        {"a write-ahead log", 0700, "-wal",
         "cannot use the folder <d>: it holds <d>/mail.db-wal, a file of another user (nobody, "
         "uid 65534); remove it"},
        {"its shared-memory index", 0700, "-shm",
         "cannot use the folder <d>: it holds <d>/mail.db-shm, a file of another user (nobody, "
         "uid 65534); remove it"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir top;
        const std::string dir = top.path + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        const std::string path = dir + "/mail.db";
        shell(path,
              "CREATE TABLE email(id INTEGER PRIMARY KEY, user, message); "
              "INSERT INTO email(user, message) VALUES ('A@b', 'one'), ('C@d', 'two');");
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        const std::string before = bytes_of(path);
        const std::string side = path + r.side;
        { std::ofstream(side, std::ios::binary) << theirs_hot_journal(top.path); }
        ASSERT_EQ(::chown(side.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(side.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(dir.c_str(), r.folder_mode), 0);
        std::string expected = r.problem;
        for (auto at = expected.find("<d>"); at != std::string::npos; at = expected.find("<d>"))
            expected.replace(at, 3, dir);
        EXPECT_EQ(mail_store_problem(path), expected);
        email_db h;
        EXPECT_EQ(database_open(&h, path.c_str()), -1);
        EXPECT_EQ(database_close(&h), 0);
        // Nothing was played back, nothing removed.
        EXPECT_TRUE(bytes_of(path) == before) << "the journal was played back over the file";
        struct stat st {};
        ASSERT_EQ(::stat(side.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        // Once the operator has removed it, the messages are there.
        ASSERT_EQ(::unlink(side.c_str()), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(mail_store_problem(path), "");
        EXPECT_EQ(shell(path, "SELECT user || ' ' || message FROM email ORDER BY id;"),
                  "A@b one\nC@d two\n");
    }
}

// The mail file's folder is held to the data folder's rules: one that
// others may write in, sticky or not, is refused naming it and its mode,
// before anything is made in it.
TEST(MailStoreFile, AFolderOthersMayWriteInIsRefusedStickyOrNot) {
    const struct {
        mode_t mode;
        const char* problem;
    } rows[] = {{01777, "every user may write in it (mode 1777)"},
                {0777, "every user may write in it (mode 0777, no sticky bit)"},
                {01733, "every user may write in it (mode 1733)"},
                {0755, ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        temp_dir top;
        const std::string dir = top.path + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), r.mode), 0);
        const std::string path = dir + "/mail.db";
        const std::string problem = mail_store_problem(path);
        if (*r.problem) {
            EXPECT_EQ(problem, "cannot use the folder " + dir + ": " + r.problem);
            struct stat st {};
            EXPECT_NE(::lstat(path.c_str(), &st), 0) << "made in a folder refused";
        } else {
            EXPECT_EQ(problem, "");
        }
    }
}

TEST(MailStoreAfterAFailedOpen, OperationsAfterAFailedOpenFailWithoutTouchingAnything) {
    temp_dir dir;
    email_db h;
    std::memset(&h, 0xab, sizeof h);  // the caller's memory need not be clean
    ASSERT_EQ(database_open(&h, (dir.path + "/missing/mail.db").c_str()), -1);
    EXPECT_EQ(database_send(&h, "A@b", "x"), -1);
    EXPECT_EQ(database_list(&h, "A"), nullptr);
    EXPECT_EQ(database_list_all(&h), nullptr);
    EXPECT_EQ(database_delete(&h, 1), -1);
    EXPECT_EQ(database_close(&h), 0);
}

}  // namespace tavrel
