// Every write of every table while another process (the sqlite3 shell) holds
// the table's file locked for writing: held for a second, the write waits and
// is stored; held past the busy time-out, the reply is ERR and the file is
// exactly as before.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using namespace dbtest;

namespace {

// The sqlite3 shell as another process holding a file's write lock (BEGIN
// IMMEDIATE) until `release`. The constructor returns
// once the shell has printed a mark that it prints only after taking the lock, so a request sent
// afterwards certainly meets it.
struct locking_shell {
    pid_t pid = -1;
    int to = -1;    // the shell's standard input
    int from = -1;  // its standard output and error
    std::string first_line;

    explicit locking_shell(const std::string& file) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, out[1], 2);
        const char* argv[] = {"sqlite3", "-batch", file.c_str(), nullptr};
        if (posix_spawnp(&pid, "sqlite3", &fa, nullptr, const_cast<char* const*>(argv), environ) !=
            0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        to = in[1];
        from = out[0];
        // With .bail, a lock the shell cannot take ends it before the mark;
        // its own time-out lets it wait out a momentary lock of ours.
        say(".bail on\n.timeout 10000\nBEGIN IMMEDIATE;\nSELECT 'locked';\n");
        first_line = line();
    }
    bool held() const { return first_line == "locked"; }

    // Gives the lock up; true once the shell confirms it.
    bool release() {
        say("ROLLBACK;\nSELECT 'released';\n");
        return line() == "released";
    }

    ~locking_shell() {
        if (to >= 0) close(to);  // end of input: the shell quits
        if (from >= 0) close(from);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }

    void say(const std::string& text) {
        if (to >= 0 && write(to, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "sqlite3 shell input";
    }

    // One line of the shell's output, without its end; what came before the
    // end of output when the shell quit.
    std::string line() {
        std::string l;
        char c;
        while (from >= 0 && read(from, &c, 1) == 1 && c != '\n') l += c;
        return l;
    }
};

struct write_case {
    const char* name;
    const char* file;
    const char* seed;     // rows the shell puts in first
    const char* witness;  // what the shell reads back
    const char* before;   // the witness before, and after a refused write
    const char* after;    // the witness after the write
    std::function<MessageType()> send;
};

void PrintTo(const write_case& c, std::ostream* os) { *os << c.name; }

template <class Msg>
std::function<MessageType()> sends(mailbox::request_pair (*pair)(), Msg m) {
    return [pair, m] { return ask(pair(), m).type(); };
}

SettingsDbCtrlMsg setting(MessageType t, const char* name, const char* value = "") {
    SettingsDbCtrlMsg m;
    m.set_type(t);
    m.set_config_name(name);
    m.set_config_value(value);
    return m;
}

LqaDbCtrlMsg lqa(MessageType t) {
    LqaDbCtrlMsg m;
    m.set_type(t);
    m.set_address("K1ABC");
    m.set_name("CH2");
    m.set_frequency(10'000'000);
    m.set_max_count(1);
    return m;
}

AddressDbCtrlMsg address(MessageType t, const char* addr, const char* old_addr = "") {
    AddressDbCtrlMsg m;
    m.set_type(t);
    m.set_address(addr);
    m.set_network("NET");
    m.set_primary(true);
    m.set_old_address(old_addr);
    m.set_old_network("NET");
    return m;
}

CapsDbCtrlMsg caps(MessageType t) {
    CapsDbCtrlMsg m;
    m.set_type(t);
    m.set_address("K1ABC");
    m.mutable_caps()->set_scan_rate(7);
    m.set_timestamp(2);
    return m;
}

ChannelDbCtrlMsg channel(MessageType t, const char* name = "") {
    ChannelDbCtrlMsg m;
    m.set_type(t);
    m.set_name(name);
    m.set_frequency(3'596'000);
    m.set_mode("LSB");
    return m;
}

NetworkDbCtrlMsg network(MessageType t, const char* name = "", int dwell = 700) {
    NetworkDbCtrlMsg m;
    m.set_type(t);
    m.set_name(name);
    m.set_dwell(dwell);
    m.set_channels("CH2");
    return m;
}

AleNetDbCtrlMsg net(MessageType t, const char* name = "") {
    AleNetDbCtrlMsg m;
    m.set_type(t);
    m.set_name(name);
    m.set_address("A2");
    m.set_network("N2");
    m.set_members("D");
    return m;
}

const std::string lqa_seed_time = std::to_string(midnight - 2 * day);

std::vector<write_case> cases() {
    using mailbox::addressdb_pair;
    using mailbox::alenetdb_pair;
    using mailbox::capsdb_pair;
    using mailbox::channeldb_pair;
    using mailbox::lqadb_pair;
    using mailbox::networkdb_pair;
    using mailbox::settingsdb_pair;
    const char* const settings_seed = "INSERT INTO SETTINGS VALUES ('a', '1');";
    const char* const settings_rows = "SELECT * FROM SETTINGS;";
    static const std::string lqa_seed =
        "INSERT INTO LQA VALUES (" + lqa_seed_time + ", 'K1ABC', 'CH1', 7000000, 1, 2);";
    static const std::string lqa_before = lqa_seed_time + "|7000000\n";
    static const std::string lqa_after = lqa_before + std::to_string(midnight) + "|10000000\n";
    const char* const lqa_rows = "SELECT timestamp, frequency FROM LQA;";
    const char* const address_seed = "INSERT INTO ADDRESS VALUES ('A1', 'NET', 1);";
    const char* const address_rows = "SELECT * FROM ADDRESS;";
    const char* const caps_seed = "INSERT INTO CAPS (address, scan_rate) VALUES ('K1ABC', 5);";
    const char* const caps_rows = "SELECT address, scan_rate FROM CAPS;";
    const char* const channel_seed =
        "INSERT INTO CHANNEL VALUES ('CH1', 7000000, 'USB', 1, 1, 1, 1, 0);";
    const char* const channel_rows = "SELECT name, frequency, mode FROM CHANNEL;";
    const char* const network_seed =
        "INSERT INTO NETWORK VALUES ('N1', 500, 0, 0, 0, '', 0, 0, 0, 'CH1');";
    const char* const network_rows = "SELECT name, scan, channels FROM NETWORK;";
    const char* const net_seed = "INSERT INTO ALENET VALUES ('NET1', 'A1', 'N1', 1, 0, 'B,C');";
    const char* const net_rows = "SELECT name, address, members FROM ALENET;";
    return {
        {"NewSetting", "settings.db", settings_seed, settings_rows, "a|1\n", "a|1\nb|2\n",
         sends(settingsdb_pair, setting(NEW_SETTING, "b", "2"))},
        {"ModSetting", "settings.db", settings_seed, settings_rows, "a|1\n", "a|9\n",
         sends(settingsdb_pair, setting(MOD_SETTING, "a", "9"))},
        {"DeleteSetting", "settings.db", settings_seed, settings_rows, "a|1\n", "",
         sends(settingsdb_pair, setting(DELETE_SETTING, "a"))},
        {"LqaNewRecord", "lqa.db", lqa_seed.c_str(), lqa_rows, lqa_before.c_str(),
         lqa_after.c_str(), sends(lqadb_pair, lqa(LQA_NEW_RECORD))},
        {"LqaDeleteOlderThan", "lqa.db", lqa_seed.c_str(), lqa_rows, lqa_before.c_str(), "",
         sends(lqadb_pair, lqa(LQA_DELETE_OLDER_THAN))},
        {"NewAddress", "address.db", address_seed, address_rows, "A1|NET|1\n",
         "A1|NET|0\nA2|NET|1\n", sends(addressdb_pair, address(NEW_ADDRESS, "A2"))},
        {"ModAddress", "address.db", address_seed, address_rows, "A1|NET|1\n", "A3|NET|1\n",
         sends(addressdb_pair, address(MOD_ADDRESS, "A3", "A1"))},
        {"DeleteAddress", "address.db", address_seed, address_rows, "A1|NET|1\n", "",
         sends(addressdb_pair, address(DELETE_ADDRESS, "A1"))},
        {"NewCaps", "caps.db", caps_seed, caps_rows, "K1ABC|5\n", "K1ABC|7\n",
         sends(capsdb_pair, caps(NEW_CAPS))},
        {"DeleteCaps", "caps.db", caps_seed, caps_rows, "K1ABC|5\n", "",
         sends(capsdb_pair, caps(DELETE_CAPS))},
        {"NewChannel", "channel.db", channel_seed, channel_rows, "CH1|7000000|USB\n",
         "CH1|7000000|USB\nCH2|3596000|LSB\n", sends(channeldb_pair, channel(NEW_CHANNEL, "CH2"))},
        {"ModChannel", "channel.db", channel_seed, channel_rows, "CH1|7000000|USB\n",
         "CH1|3596000|LSB\n", sends(channeldb_pair, channel(MOD_CHANNEL, "CH1"))},
        {"DeleteChannel", "channel.db", channel_seed, channel_rows, "CH1|7000000|USB\n", "",
         sends(channeldb_pair, channel(DELETE_CHANNEL, "CH1"))},
        {"DeleteChannels", "channel.db", channel_seed, channel_rows, "CH1|7000000|USB\n", "",
         sends(channeldb_pair, channel(DELETE_CHANNELS))},
        {"NewNetwork", "network.db", network_seed, network_rows, "N1|500|CH1\n",
         "N1|500|CH1\nN2|700|CH2\n", sends(networkdb_pair, network(NEW_NETWORK, "N2"))},
        {"ModNetwork", "network.db", network_seed, network_rows, "N1|500|CH1\n", "N1|700|CH2\n",
         sends(networkdb_pair, network(MOD_NETWORK, "N1"))},
        {"ModNetworkScan", "network.db", network_seed, network_rows, "N1|500|CH1\n",
         "N1|-500|CH1\n", sends(networkdb_pair, network(MOD_NETWORK_SCAN, "N1", -500))},
        {"DeleteNetwork", "network.db", network_seed, network_rows, "N1|500|CH1\n", "",
         sends(networkdb_pair, network(DELETE_NETWORK, "N1"))},
        {"DeleteNetworks", "network.db", network_seed, network_rows, "N1|500|CH1\n", "",
         sends(networkdb_pair, network(DELETE_NETWORKS))},
        {"NewNet", "alenet.db", net_seed, net_rows, "NET1|A1|B,C\n", "NET1|A1|B,C\nNET2|A2|D\n",
         sends(alenetdb_pair, net(NEW_NET, "NET2"))},
        {"ModNet", "alenet.db", net_seed, net_rows, "NET1|A1|B,C\n", "NET1|A2|D\n",
         sends(alenetdb_pair, net(MOD_NET, "NET1"))},
        {"DeleteNet", "alenet.db", net_seed, net_rows, "NET1|A1|B,C\n", "",
         sends(alenetdb_pair, net(DELETE_NET, "NET1"))},
        {"DeleteNets", "alenet.db", net_seed, net_rows, "NET1|A1|B,C\n", "",
         sends(alenetdb_pair, net(DELETE_NETS))},
    };
}

struct DatabaseReopen : database_test {
    // A fresh service on the same folder, waiting `busy_ms` for a lock.
    void reopen(int busy_ms) {
        db.reset();  // one service per process: the old one goes first
        mailbox::drain_all();
        db = std::make_unique<database>(
            dir.path, [] { return wall().load(); }, busy_ms);
    }
};

struct DatabaseLock : DatabaseReopen, ::testing::WithParamInterface<write_case> {};

}  // namespace

TEST_P(DatabaseLock, WriteWaitsForAnotherProcessOrChangesNothing) {
    const write_case& c = GetParam();
    const std::string path = file(c.file);
    shell(path, c.seed);
    ASSERT_EQ(shell(path, c.witness), c.before);

    // Held past the time-out (until the reply, which comes only once the
    // service gave up): ERR, and nothing half-written.
    reopen(100);
    {
        locking_shell other(path);
        ASSERT_TRUE(other.held()) << other.first_line;
        EXPECT_EQ(c.send(), ERR);
        EXPECT_TRUE(other.release());
    }
    EXPECT_EQ(shell(path, c.witness), c.before);

    // Held for a second under the service's own time-out: no answer while
    // the lock is held, then the write is stored and answered OK.
    reopen(sql::default_busy_timeout_ms);
    {
        locking_shell other(path);
        ASSERT_TRUE(other.held()) << other.first_line;
        auto reply = std::async(std::launch::async, c.send);
        EXPECT_EQ(reply.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
            << "answered while another process held the lock";
        EXPECT_TRUE(other.release());
        EXPECT_EQ(reply.get(), OK);
    }
    EXPECT_EQ(shell(path, c.witness), c.after);
}

INSTANTIATE_TEST_SUITE_P(EveryTableWrite, DatabaseLock, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<write_case>& i) {
                             return std::string(i.param.name);
                         });

// A setting read is the stored value or an error, never an empty value
// that a page would show and the station take as the stored one: while
// another process holds the file's write lock with a change of its own not
// yet committed (the file is write-ahead logged: a read does not wait for a
// writer), and when the read fails (the table gone).
TEST_F(DatabaseReopen, ASettingReadIsTheStoredValueOrAnErrorNeverAnEmptyValue) {
    const std::string path = file("settings.db");
    shell(path, "INSERT OR REPLACE INTO SETTINGS VALUES ('GridSquare', 'JO62');");
    reopen(100);
    {
        locking_shell other(path);
        ASSERT_TRUE(other.held()) << other.first_line;
        other.say("UPDATE SETTINGS SET config_value = 'XX00';\n");
        const SettingsDbCtrlMsg r =
            ask(mailbox::settingsdb_pair(), setting(GET_SETTING, "GridSquare"));
        EXPECT_EQ(r.type(), OK);
        EXPECT_EQ(r.config_value(), "JO62");
        EXPECT_TRUE(other.release());
    }
    EXPECT_EQ(shell(path, "PRAGMA journal_mode;"), "wal\n");
    // A setting that is not stored is an empty value, not an error.
    EXPECT_EQ(ask(mailbox::settingsdb_pair(), setting(GET_SETTING, "noSuchSetting")).type(), OK);
    shell(path, "DROP TABLE SETTINGS;");
    EXPECT_EQ(ask(mailbox::settingsdb_pair(), setting(GET_SETTING, "GridSquare")).type(), ERR);
}

}  // namespace tavrel
