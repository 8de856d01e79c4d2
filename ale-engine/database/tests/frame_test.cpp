// The service frame: the seven files and their tables, seen from outside,
// failed starts, shutdown, and requests the tables do not serve.
#include <sys/stat.h>

#include <fstream>

#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using DatabaseService = dbtest::database_test;

using namespace dbtest;

namespace {

// Pairs a database file with the exact text the sqlite3 shell prints for its schema. The
// comparison is character by character, so spacing inside the SQL counts: a column added to the
// service's CREATE statement, or even a blank moved, has to be repeated here.
struct table_file {
    const char* file;
    const char* create;
};

// The stored schema is the CREATE text without "IF NOT EXISTS" and the
// closing semicolon.
const table_file tables[] = {
    {"settings.db",
     "CREATE TABLE SETTINGS (config_name TEXT NOT NULL UNIQUE,config_value TEXT NOT NULL)"},
    {"lqa.db",
     "CREATE TABLE LQA (timestamp INTEGER,address TEXT NOT NULL,name TEXT NOT NULL,frequency "
     "INTEGER,ber INTEGER,sinad INTEGER)"},
    {"address.db",
     "CREATE TABLE ADDRESS (address TEXT NOT NULL,network TEXT NOT NULL,primary_addr INTEGER, "
     "UNIQUE(address, network))"},
    {"caps.db",
     "CREATE TABLE CAPS (address TEXT NOT NULL,scan_rate INTEGER,chans_scanned "
     "INTEGER,max_tune_time INTEGER,turnaround_time INTEGER,activity_timeout INTEGER,listen_time "
     "INTEGER,polling INTEGER,lp_levels INTEGER,lp_time INTEGER,ale_protos INTEGER,alqa "
     "INTEGER,orderwire INTEGER,sched INTEGER,timestamp INTEGER, UNIQUE(address))"},
    {"channel.db",
     "CREATE TABLE CHANNEL (name TEXT NOT NULL UNIQUE,frequency INTEGER,mode TEXT NOT NULL,scan "
     "INTEGER,tx INTEGER,bandRxEnable INTEGER,bandTxEnable INTEGER,traffic INTEGER)"},
    {"network.db",
     "CREATE TABLE NETWORK (name TEXT NOT NULL UNIQUE,scan INTEGER,type INTEGER,sound "
     "INTEGER,preamble INTEGER,report_sys TEXT NOT NULL,voice INTEGER,tx "
     "INTEGER,filter_short_addrs INTEGER,channels TEXT NOT NULL)"},
    {"alenet.db",
     "CREATE TABLE ALENET (name TEXT NOT NULL UNIQUE,address TEXT NOT NULL,network TEXT NOT "
     "NULL,link INTEGER,response INTEGER,members TEXT NOT NULL)"},
};

// A function, not a global: the mailboxes are globals of another file.
std::vector<mailbox::request_pair> pairs() {
    // Same order as the tables above. The tests use the list to check that none of the seven
    // request mailboxes still has a consumer.
    return {mailbox::settingsdb_pair(), mailbox::lqadb_pair(),     mailbox::addressdb_pair(),
            mailbox::capsdb_pair(),     mailbox::channeldb_pair(), mailbox::networkdb_pair(),
            mailbox::alenetdb_pair()};
}

}  // namespace

TEST(DatabaseFrame, CreatesSevenPrivateFilesWithTheirTables) {
    temp_dir dir;
    // The mailboxes are globals that outlive a test, so anything left by an earlier one is dropped
    // before a new service can pick it up.
    mailbox::drain_all();
    {
        database db(dir.path);
        auto log = take_log();
        int infos = 0;
        // The search text stops at "ex" because the settings line goes on with "exits" and the
        // alenet line with "exists". The shorter text matches both spellings, so one count covers
        // all seven tables.
        for (const auto& l : log)
            if (l.find("] [INFO] Creating table if not aleady ex") != std::string::npos) ++infos;
        EXPECT_EQ(infos, 7);
        EXPECT_TRUE(
            logged(log, "Creating table if not aleady exits: " + dir.path + "/settings.db"));
        EXPECT_TRUE(logged(log, "Creating table if not aleady exists: " + dir.path + "/alenet.db"));
    }
    for (const table_file& t : tables) {
        std::string path = dir.path + "/" + t.file;
        // The shell ends each schema statement with a semicolon and a newline, which the stored
        // text lacks, so both are added before comparing.
        EXPECT_EQ(shell(path, ".schema"), std::string(t.create) + ";\n") << t.file;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // st_mode also carries the file type. The mask keeps the permission bits only: a regular
        // file's 0100600 becomes 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << t.file;
    }
}

TEST(DatabaseFrame, ExistingRowsSurviveAStartAndLooseModesAreTightened) {
    temp_dir dir;
    std::string settings = dir.path + "/settings.db";
    shell(settings,
          "CREATE TABLE SETTINGS (config_name TEXT NOT NULL UNIQUE,config_value TEXT NOT NULL);"
          "INSERT INTO SETTINGS VALUES ('callsign', 'K1ABC');");
    // Sets the loose mode outright, so the test does not depend on the umask under which the shell
    // created the file.
    chmod(settings.c_str(), 0644);
    mailbox::drain_all();
    {
        database db(dir.path);
        SettingsDbCtrlMsg get;
        get.set_type(GET_SETTING);
        get.set_config_name("callsign");
        // The reply overwrites the request, so the type and value checked next are the service's
        // answer.
        get = ask(mailbox::settingsdb_pair(), get);
        EXPECT_EQ(get.type(), OK);
        EXPECT_EQ(get.config_value(), "K1ABC");
    }
    struct stat st;
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DatabaseFrame, AFolderThatCannotHoldTheFilesFailsAndStartsNothing) {
    temp_dir dir;
    std::string not_a_folder = dir.path + "/plain";
    std::ofstream(not_a_folder) << "x";
    // Two ways for a path to be unusable: its parent is a plain file, or the folder does not
    // exist.
    for (const std::string& folder : {not_a_folder, dir.path + "/missing"}) {
        mailbox::drain_all();
        // The inner braces make the declaration a block, so a database that did start would be
        // destroyed at once. The constructor has to throw an int; another exception type fails the
        // check.
        EXPECT_THROW({ database db(folder); }, int) << folder;
        auto log = take_log();
        EXPECT_TRUE(logged(log, "Failed to create table!"));
        EXPECT_TRUE(logged(log, "SETTINGS Database initialization failed!"));
        // Settings is the first table to be set up, so a missing LQA line shows that the start
        // ended at the first failure instead of trying the other files.
        EXPECT_FALSE(logged(log, "LQA Database initialization failed!"));
        for (const auto& p : pairs()) EXPECT_FALSE(p.req.has_consumer()) << p.req.get_name();
    }
    struct stat st;
    // The failed start must not have created the missing folder either; that is left to
    // make_data_folder.
    EXPECT_NE(stat((dir.path + "/missing").c_str(), &st), 0);
}

TEST(DatabaseFrame, MakeDataFolderCreatesPrivateFolders) {
    temp_dir dir;
    // Neither level exists yet, so one call has to create the parent as well as the leaf. The mode
    // is checked on the leaf.
    std::string folder = dir.path + "/tavrel.app/db_1_2";
    ASSERT_TRUE(database::make_data_folder(folder));
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder that already exists counts as success, so the call can be repeated; a plain file at
    // the path does not.
    EXPECT_TRUE(database::make_data_folder(folder));
    std::ofstream(dir.path + "/file") << "x";
    EXPECT_FALSE(database::make_data_folder(dir.path + "/file"));
}

TEST_F(DatabaseService, DestructionWithoutStopEndsAndLaterRequestsFailAtOnce) {
    // Destroys the service with no stop() beforehand. A destructor that waited for a stop would
    // hang the test here.
    db.reset();
    SettingsDbCtrlMsg get;
    get.set_type(GET_SETTING);
    EXPECT_EQ(mailbox::request(mailbox::settingsdb_pair(), get, mailbox::identity::frontend),
              mailbox::REQUEST_UNDELIVERED);
    for (const auto& p : pairs()) EXPECT_FALSE(p.req.has_consumer()) << p.req.get_name();
}

TEST_F(DatabaseService, StopAnswersTheDrainUnderWayThenServesNoMore) {
    // Queue two requests before the thread wakes: both are served in one
    // drain, in order, each with its own reply.
    SettingsDbCtrlMsg a;
    a.set_type(MOD_SETTING);
    a.set_config_name("a");
    a.set_config_value("1");
    SettingsDbCtrlMsg b = a;
    b.set_type(GET_SETTING);
    std::string ra, rb;
    a.SerializeToString(&ra);
    b.SerializeToString(&rb);
    {
        std::lock_guard<std::mutex> lk(mailbox::settingsdb_ctrl_mutex());
        mailbox::settingsdb_ctrl_req().deliver(ra);
        mailbox::settingsdb_ctrl_req().deliver(rb);
        std::vector<std::string> replies;
        // One wake-up may bring one reply or both, so replies are collected until there are two.
        // They are kept in arrival order, which lets replies[0] be checked as the answer to the
        // first request.
        while (replies.size() < 2) {
            mailbox::settingsdb_ctrl_rep().wait();
            for (auto& r : take(mailbox::settingsdb_ctrl_rep())) replies.push_back(r);
        }
        SettingsDbCtrlMsg r1, r2;
        ASSERT_TRUE(r1.ParseFromString(replies[0]));
        ASSERT_TRUE(r2.ParseFromString(replies[1]));
        EXPECT_EQ(r1.type(), OK);
        EXPECT_EQ(r2.type(), OK);
        EXPECT_EQ(r2.config_value(), "1");
    }
    // The test does not rely on the loop having ended when stop() returns: it notifies the
    // mailboxes, then polls until the consumer is gone.
    db->stop();
    mailbox::notify_all();
    // Once the loop has gone, a request is refused rather than left waiting.
    while (mailbox::settingsdb_ctrl_req().has_consumer()) std::this_thread::yield();
    EXPECT_EQ(mailbox::request(mailbox::settingsdb_pair(), b, mailbox::identity::frontend),
              mailbox::REQUEST_UNDELIVERED);
}

TEST_F(DatabaseService, RequestsThatDoNotParseOrAreNotServedGetErrAndTouchNothing) {
    struct {
        std::string bytes;
        const char* log_end;
    } cases[] = {
        {"\xff\xff\xff", "does not parse"},
        {[] {
             SettingsDbCtrlMsg m;
             m.set_type(EMPTY);
             m.set_config_name("x");
             std::string s;
             m.SerializeToString(&s);
             return s;
         }(),
         "unhandled Settings DB control message type 0"},
        {[] {
             SettingsDbCtrlMsg m;
             // Message types share one enum across the tables, so this request parses as a
             // settings message and has to be refused by its type.
             m.set_type(LQA_NEW_RECORD);
             m.set_config_name("x");
             m.set_config_value("y");
             std::string s;
             m.SerializeToString(&s);
             return s;
         }(),
         "unhandled Settings DB control message type 40"},
    };
    for (const auto& c : cases) {
        // Empties the log, so the line found below can only come from this case.
        take_log();
        std::string reply;
        // REQUEST_OK means only that a reply came back. The refusal is in the reply's type, and
        // even bytes that do not parse get a well-formed ERR message.
        ASSERT_EQ(mailbox::request_raw(mailbox::settingsdb_pair(), c.bytes, reply),
                  mailbox::REQUEST_OK);
        SettingsDbCtrlMsg r;
        ASSERT_TRUE(r.ParseFromString(reply));
        EXPECT_EQ(r.type(), ERR);
        EXPECT_TRUE(logged(take_log(), c.log_end)) << c.log_end;
        EXPECT_TRUE(take(mailbox::settingsdb_events_lc()).empty());
    }
    EXPECT_EQ(shell(file("settings.db"), "SELECT count(*) FROM SETTINGS;"), "0\n");
}

TEST(DatabaseFrame, ARequestQueuedBeforeTheServiceStartsIsServed) {
    temp_dir dir;
    // Must come before deliver, or it would throw away the very request under test.
    mailbox::drain_all();
    SettingsDbCtrlMsg m;
    m.set_type(MOD_SETTING);
    m.set_config_name("early");
    m.set_config_value("1");
    std::string bytes;
    m.SerializeToString(&bytes);
    mailbox::settingsdb_ctrl_req().deliver(bytes);
    database db(dir.path);
    std::string reply;
    while (!mailbox::settingsdb_ctrl_rep().fetch(reply)) mailbox::settingsdb_ctrl_rep().wait();
    ASSERT_TRUE(m.ParseFromString(reply));
    EXPECT_EQ(m.type(), OK);
    // The row is read from outside while the service is still running, so the write must already
    // be committed when OK is sent.
    EXPECT_EQ(shell(dir.path + "/settings.db", "SELECT config_value FROM SETTINGS;"), "1\n");
}

}  // namespace tavrel
