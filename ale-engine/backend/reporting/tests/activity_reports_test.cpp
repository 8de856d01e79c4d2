// The activity reports against a local HTTP server that records what it
// receives: every report kind with its exact path, headers and body; text
// from the air that holds "&" and "=" staying in its field (Python's own form
// parser is the witness); no report without a key, none with the key over
// plain http to another host, and the key in no log line; a service that
// never answers; the bound on reports in flight; the engine's own report
// when it comes on line, and what its link controller hears on the networks
// of each service.
#include "backend/reporting/activity_reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "backend/backend.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "database/database.h"
#include "decodermsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "reporting_test_support.h"

namespace tavrel {

namespace {

using namespace reporting_test;
using backend_test::wait_ms;

// Drives the report object and checks what comes out at both ends: the requests a local server
// recorded and the lines left in the log mailbox. Reports run in the background, so a test
// launches one, waits with wait_requests() until it was recorded, and then reads it by its index
// in the server's list. The log mailbox is shared by the tests and emptied by reading, so a test
// that judges log lines drains it first and reads it after wait_idle(). The last two tests put a
// whole engine in place of direct calls, one as a child process and one inside the test.
const char* ua = "tavrel/0.9.8.3 (Macintosh; Intel Mac OS X 10)";
const std::string key = "k3y";

// Fetching takes the lines out of the mailbox, so a second call returns just what was logged since
// the first. Tests also call it for that effect alone, to drop lines left by earlier work.
std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    std::string s;
    while (mailbox::log().fetch(s)) out.push_back(s);
    return out;
}

// One report to launch and the request expected from it. The callbacks capture the test's locals
// by reference, so rows must be run while those locals are alive.
struct row {
    const char* what;
    std::function<void(activity_reports&)> launch;
    std::string path, body;
};

// Launches each row alone and checks what the server received for it.
void check_rows(report_server& server, activity_reports& reports, const std::vector<row>& rows) {
    for (const row& r : rows) {
        // The count before the launch is the index of this row's own request. That holds because
        // the wait at the end of the previous turn left no report running that could still add
        // one.
        const std::size_t before = server.requests().size();
        r.launch(reports);
        ASSERT_TRUE(server.wait_requests(before + 1)) << r.what;
        const request got = server.requests()[before];
        EXPECT_EQ(got.method, "POST") << r.what;
        EXPECT_EQ(got.path, r.path) << r.what;
        EXPECT_EQ(got.body, r.body) << r.what;
        EXPECT_EQ(got.user_agent, ua) << r.what;
        EXPECT_EQ(got.content_type, "application/x-www-form-urlencoded") << r.what;
        ASSERT_TRUE(reports.sender().wait_idle(wait_ms));
    }
}

// Gives the first field of that name. The marker for a missing field differs from an empty string,
// so a field sent with an empty value, such as "send", can be told from one that was not sent.
std::string field(const request& r, const std::string& name) {
    for (const auto& f : r.fields)
        if (f.first == name) return f.second;
    return "<none>";
}

}  // namespace

// Most rows compare the raw body, so field order, number format and escaping count as well as the
// values. The calls take the called address before the calling one, while the body carries scs,
// the caller, before dcs.
TEST(activity_reports, shares_reports_carry_their_paths_and_bodies) {
    report_server server;
    ASSERT_GT(server.port, 0);
    const std::string url = server.base();
    activity_reports reports;
    const double t = 1700000000.0;
    std::vector<row> rows = {
        {"online",
         [&](activity_reports& a) { a.post_online(ua, url, key, 600, 51.5, -0.125, false); },
         "/k3y/online", "interval=600"},
        {"online with position",
         [&](activity_reports& a) { a.post_online(ua, url, key, 600, 51.5, -0.125, true); },
         "/k3y/online", "interval=600&lat=51.500000&long=-0.125000"},
        {"heartbeat",
         [&](activity_reports& a) {
             a.post_heartbeat(ua, url, key, 1700000600, 51.5, -0.125, false);
         },
         "/k3y/heartbeat", "next=1700000600"},
        // Coordinates that are no place on earth are left out.
        {"online with a NaN position",
         [&](activity_reports& a) {
             // The product overflows a double to infinity, so the latitude is NaN and the
             // longitude infinite. The report must still go out, with its interval and without lat
             // and long.
             a.post_online(ua, url, key, 600, std::nan(""), 1e300 * 1e300, true);
         },
         "/k3y/online", "interval=600"},
        {"heartbeat with a position beyond range",
         [&](activity_reports& a) {
             // Finite numbers can be unusable too: 1000 and -5000 are outside the ranges of
             // latitude and longitude. The next row sends -90 and 180 to show that the limits
             // themselves are accepted.
             a.post_heartbeat(ua, url, key, 1700000600, 1000, -5000, true);
         },
         "/k3y/heartbeat", "next=1700000600"},
        {"heartbeat with the poles and the date line",
         [&](activity_reports& a) { a.post_heartbeat(ua, url, key, 1700000600, -90, 180, true); },
         "/k3y/heartbeat", "next=1700000600&lat=-90.000000&long=180.000000"},
        {"offline", [&](activity_reports& a) { a.shares_post_offline(ua, url, key, "shutdown"); },
         "/k3y/offline", "reason=shutdown"},
        {"call, no BER",
         [&](activity_reports& a) {
             // A BER of 31 stands for no measurement here: ber, sinad and score are all left out,
             // although a SINAD of 20 was passed.
             a.shares_post_call(ua, url, key, "XYZ", "ABC", 7102000, 31, 20, t);
         },
         "/k3y/call", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000"},
        {"call",
         [&](activity_reports& a) {
             a.shares_post_call(ua, url, key, "XYZ", "ABC", 7102000, 5, 20, t);
         },
         "/k3y/call", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000&ber=5&sinad=20&score=55"},
        {"call, fractions dropped",
         [&](activity_reports& a) {
             // Frequency and time are cut, not rounded: 7102000.7 becomes 7102000 and 1700000000.9
             // becomes 1700000000.
             a.shares_post_call(ua, url, key, "XYZ", "ABC", 7102000.7, 10, 21, 1700000000.9);
         },
         "/k3y/call", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000&ber=10&sinad=21&score=46"},
        {"sounding",
         [&](activity_reports& a) { a.shares_post_sound(ua, url, key, "ABC", 7102000, 31, 0, t); },
         "/k3y/sounding", "ts=1700000000&scs=ABC&freq=7102000"},
        {"sounding with BER",
         [&](activity_reports& a) { a.shares_post_sound(ua, url, key, "ABC", 7102000, 0, 30, t); },
         "/k3y/sounding", "ts=1700000000&scs=ABC&freq=7102000&ber=0&sinad=30&score=100"},
        {"linked",
         [&](activity_reports& a) { a.shares_post_linked(ua, url, key, "XYZ", "ABC", 7102000, t); },
         "/k3y/linked", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000"},
        {"unlinked",
         [&](activity_reports& a) {
             a.shares_post_unlinked(ua, url, key, "XYZ", "ABC", 7102000, t);
         },
         "/k3y/unlinked", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000"},
        // Addresses decoded from the air, and a key that would reach another
        // path: each stays one value.
        {"hostile addresses and key",
         [&](activity_reports& a) {
             // The slashes and the question mark of the key must arrive as %2F and %3F, which
             // keeps the key a single path segment. The "&" and "=" in the addresses must arrive
             // as %26 and %3D, or the text after them would be read as further fields.
             a.shares_post_call(ua, url, "a/../b?c", "X&dcs=EVIL", "A=B&C", 7102000, 31, 0, t);
         },
         "/a%2F..%2Fb%3Fc/call", "ts=1700000000&scs=A%3DB%26C&dcs=X%26dcs%3DEVIL&freq=7102000"},
    };
    check_rows(server, reports, rows);
    const request hostile = server.requests().back();
    // Four fields are ts, scs, dcs and freq. An unescaped "&dcs=EVIL" would have added a fifth and
    // given the service two values for dcs.
    ASSERT_EQ(hostile.fields.size(), 4u);
    EXPECT_EQ(field(hostile, "scs"), "A=B&C");
    EXPECT_EQ(field(hostile, "dcs"), "X&dcs=EVIL");

    // The score as the service defines it.
    const int32_t scores[][3] = {{0, 30, 100}, {15, 15, 25}, {30, 40, 0}, {10, 21, 46}};
    // The expected values fit (30 - BER) * SINAD / 9 rounded down: BER 10 and SINAD 21 give 20 *
    // 21 / 9 = 46.7, so 46, and a BER of 30 gives 0 whatever the SINAD.
    for (const auto& s : scores) EXPECT_EQ(shares_score(s[0], s[1]), s[2]) << s[0] << " " << s[1];
}

TEST(activity_reports, hflink_lines_carry_the_reception_in_one_field) {
    report_server server;
    ASSERT_GT(server.port, 0);
    activity_report_options o;
    // The HFLINK address is an option of the report object, whereas the SHARES calls take their
    // URL and key as arguments.
    o.hflink_url = server.base() + "/log/postit.php";
    activity_reports reports(o);
    const double t = 1700000000.6;
    const std::string tail = "&email=linker&send=&Submit=send";
    std::vector<row> rows = {
        {"call",
         [&](activity_reports& a) {
             // The log line shows quality, not the BER passed in: BER 5 is written as "BER 25",
             // from 30 - 5, and falls under smeter3. The clock is the time of day in UTC:
             // 1700000000 leaves 80000 seconds after whole days, which is 22:13:20.
             a.hflink_post_call(ua, "NOCALL", "H2F2N2", 7102000, "XYZ", "ABC", 5, 20, t);
         },
         "/log/postit.php",
         "nick=H2F2N2%20NOCALL&shout=%5B22%3A13%3A20%5D%5BFRQ%207102000%5D%5BTO%5D%5BXYZ%5D%5BTIS%"
         "5D%5BABC%5D%5BAL0%5D%20%20BER%2025%20SN%2020%20smeter3" +
             tail},
    };
    check_rows(server, reports, rows);

    // The rest by the log line as the service's form parser reads it.
    struct line_row {
        const char* what;
        std::function<void(activity_reports&)> launch;
        std::string shout;
    };
    const std::vector<line_row> lines = {
        {"sounding, no BER",
         [&](activity_reports& a) {
             // With BER 31 the line still carries its reception part, as "BER 0" and the lowest
             // meter word, unlike a SHARES report, which drops the fields.
             a.hflink_post_sound(ua, "NOCALL", "NET1", 7102000, "ABC", 31, 12, t);
         },
         "[22:13:20][FRQ 7102000][TIS][ABC][AL0]  BER 0 SN 12 smeter1"},
        {"call with a message that holds & and =",
         [&](activity_reports& a) {
             a.hflink_post_call_msg(ua, "NOCALL", "NET1", 7102000.9, "XYZ", "ABC", 0, 30, t,
                                    "HI & email=x&Submit=no");
         },
         "[22:13:20][FRQ 7102000][TO][XYZ][TIS][ABC][AL0] HI & email=x&Submit=no BER 30 SN 30 "
         "smeter5"},
        {"linked",
         [&](activity_reports& a) { a.hflink_post_linked(ua, "NOCALL", "NET1", 7102000, t); },
         "[22:13:20][FRQ 7102000][LINKED]"},
        {"unlinked",
         [&](activity_reports& a) { a.hflink_post_unlinked(ua, "NOCALL", "NET1", 7102000, t); },
         "[22:13:20][FRQ 7102000][UNLINKED]"},
    };
    for (const auto& l : lines) {
        const std::size_t before = server.requests().size();
        l.launch(reports);
        ASSERT_TRUE(server.wait_requests(before + 1)) << l.what;
        const request got = server.requests()[before];
        // The five are nick, shout, email, send and Submit. The message row depends on this count:
        // if its "&" split the text, extra fields would appear and its own Submit could compete
        // with the real one.
        ASSERT_EQ(got.fields.size(), 5u) << l.what;
        EXPECT_EQ(field(got, "nick"), "NET1 NOCALL") << l.what;
        EXPECT_EQ(field(got, "shout"), l.shout) << l.what;
        EXPECT_EQ(field(got, "email"), "linker") << l.what;
        EXPECT_EQ(field(got, "send"), "") << l.what;
        EXPECT_EQ(field(got, "Submit"), "send") << l.what;
    }

    // Without the service's address nothing is posted, and that is said once.
    activity_report_options none;
    none.hflink_url = "";
    activity_reports unset(none);
    std::string s;
    // Earlier lines are thrown away so that the count below covers the two calls on this object
    // alone.
    while (mailbox::log().fetch(s)) {
    }
    for (int i = 0; i < 2; ++i) unset.hflink_post_linked(ua, "NOCALL", "NET1", 7102000, t);
    EXPECT_EQ(unset.sender().in_flight(), 0);
    int said = 0;
    while (mailbox::log().fetch(s))
        said += s.find("HFLINK report not sent: no logging service address") != std::string::npos;
    EXPECT_EQ(said, 1);

    // The S-meter words by BER (quality 30 - BER).
    const std::pair<int, const char*> words[] = {
        {0, "smeter5"}, {3, "smeter4"}, {4, "smeter3"}, {7, "smeter2"}, {10, "smeter1"}};
    // The pairs sit on both sides of a step: quality 27 (BER 3) is still smeter4 and 26 (BER 4) is
    // already smeter3.
    for (const auto& w : words) EXPECT_STREQ(get_smeter_string(30 - w.first), w.second);
}

TEST(activity_reports, nothing_leaves_without_a_key_nor_the_key_over_plain_http_elsewhere) {
    report_server server;
    ASSERT_GT(server.port, 0);
    const std::string url = server.base();
    activity_reports reports;
    log_lines();
    const std::string secret = "S3cretKey";
    // No key, or no service: nothing, silently.
    for (const char* k : {"NotSet", ""}) {
        reports.post_online(ua, url, k, 600, 0, 0, false);
        reports.shares_post_call(ua, url, k, "XYZ", "ABC", 7102000, 31, 0, 0);
    }
    // These three URL values count as no service and are passed over without a log line. "NotSet"
    // is silent only as a key; as a URL it is among the refused ones below.
    for (const char* u : {"", "Invalid", "None"})
        reports.post_online(ua, u, secret, 600, 0, 0, false);
    EXPECT_EQ(reports.sender().in_flight(), 0);
    EXPECT_TRUE(log_lines().empty());

    // A key goes to no other scheme, and over plain http only to this
    // machine: refused with a log line before any connection.
    for (const char* u :
         {"NotSet", "ftp://127.0.0.1", "http://192.0.2.1:9", "http://127.0.0.1@192.0.2.1"})
        reports.shares_post_call(ua, u, secret, "XYZ", "ABC", 7102000, 31, 0, 0);
    EXPECT_EQ(reports.sender().in_flight(), 0);
    auto lines = log_lines();
    // One line for each of the four refused URLs. In the last one the loopback address before the
    // "@" is user information and the real host comes after it, so a check of the text's beginning
    // would be fooled. The lines are kept for the search for the key at the end.
    EXPECT_EQ(lines.size(), 4u);

    // A service at a loopback address gets its one report.
    reports.post_online(ua, "http://localhost:" + std::to_string(server.port), secret, 600, 0, 0,
                        false);
    ASSERT_TRUE(server.wait_requests(1));
    ASSERT_TRUE(reports.sender().wait_idle(wait_ms));
    // The server's list has been growing since the test began, so a count of one also proves that
    // none of the calls above reached it.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/" + secret + "/online");

    // A failed transfer is logged by its report's name, not its URL.
    reports.post_online(ua, "http://127.0.0.1:1", secret, 600, 0, 0, false);
    // The failure line is written by the time the sender is idle, so the log is read only after
    // this wait.
    ASSERT_TRUE(reports.sender().wait_idle(wait_ms));
    for (const auto& l : log_lines()) lines.push_back(l);
    bool failure_seen = false;
    for (const auto& l : lines) {
        EXPECT_EQ(l.find(secret), std::string::npos) << l;
        failure_seen |= l.find("SHARES /online: curl_easy_perform() failed: ") != std::string::npos;
    }
    EXPECT_TRUE(failure_seen);
}

TEST(activity_reports,
     a_service_that_never_answers_holds_nothing_and_reports_in_flight_are_bounded) {
    report_server server;
    ASSERT_GT(server.port, 0);
    const std::string hang = server.base() + "/hang";
    {
        activity_report_options o;
        // Short enough for the test to sit through, as the time-out is the only thing that ends a
        // transfer to the hanging path.
        o.limits.total_timeout_ms = 500;
        o.limits.max_in_flight = 2;
        activity_reports reports(o);
        log_lines();
        for (int i = 0; i < 3; ++i) reports.post_online(ua, hang, key, 600, 0, 0, false);
        // Two run, the third was dropped at once.
        EXPECT_LE(reports.sender().in_flight(), 2);
        bool dropped = false;
        for (const auto& l : log_lines())
            dropped |= l.find("SHARES /online report dropped: 2 reports still running") !=
                       std::string::npos;
        EXPECT_TRUE(dropped);
        // Both end at their time-out.
        ASSERT_TRUE(reports.sender().wait_idle(wait_ms));
        // Two time-outs for three calls: the dropped report was never started, so it leaves its
        // own line and no transfer error.
        int timeouts = 0;
        for (const auto& l : log_lines())
            timeouts +=
                l.find("curl_easy_perform() failed: Timeout was reached") != std::string::npos;
        EXPECT_EQ(timeouts, 2);
    }
    // Reports still waiting when the engine goes are ended with it.
    const std::size_t before = server.requests().size();
    const auto start = std::chrono::steady_clock::now();
    {
        activity_report_options o;
        // Ten minutes, far beyond the 20 seconds allowed at the end. The block can be left in time
        // only if destroying the report object ends the transfer instead of waiting for it.
        o.limits.total_timeout_ms = 600000;
        activity_reports reports(o);
        reports.post_online(ua, hang, key, 600, 0, 0, false);
        // Makes sure that the transfer is under way when the object is destroyed; otherwise the
        // test might end a report that had not yet connected.
        ASSERT_TRUE(server.wait_requests(before + 1));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

namespace {

// Returns what the command wrote to standard output. Its exit status is dropped, and a command
// that could not be started gives an empty string, so callers must judge by the text.
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace

TEST(activity_reports, the_engine_reports_itself_on_line_and_keeps_its_key_out_of_its_logs) {
    report_server server;
    ASSERT_GT(server.port, 0);
    backend_test::temp_dir home;
    const std::string folder = home.path + "/tavrel.app/db_1_2";
    {
        // The first run is there to create the settings database. The UPDATE below changes
        // existing rows and adds none, so without this run the URL and key would not be stored.
        backend_test::engine e(home.path);
        ASSERT_GT(e.port, 0);
        ASSERT_EQ(e.proc->stop(SIGTERM, wait_ms), 0);
    }
    const std::string secret = "Eng1neKey";
    shell("sqlite3 '" + folder + "/settings.db' \"UPDATE SETTINGS SET config_value='" +
          server.base() + "' WHERE config_name='sharesReportingUrl'; UPDATE SETTINGS SET " +
          "config_value='" + secret + "' WHERE config_name='sharesReportingKey'\"");
    backend_test::engine e(home.path);
    ASSERT_GT(e.port, 0);
    ASSERT_TRUE(server.wait_requests(1));
    // The key in the path proves that the engine loaded and used it, which gives the searches of
    // its output and log their meaning.
    EXPECT_EQ(server.requests()[0].path, "/" + secret + "/online");
    EXPECT_EQ(server.requests()[0].body, "interval=600");
    EXPECT_EQ(server.requests()[0].user_agent, ua);
    ASSERT_EQ(e.proc->stop(SIGTERM, wait_ms), 0);
    // The key is in neither the engine's output nor its log file.
    for (const auto& l : e.proc->lines()) EXPECT_EQ(l.find(secret), std::string::npos) << l;
    // grep -c prints 0 for a file without a match but prints no count if the file is missing, so
    // this also fails when the engine wrote no log there.
    EXPECT_EQ(shell("grep -c '" + secret + "' '" + folder + "/debug.log'"), "0\n");
}

TEST(activity_reports, what_the_link_controller_hears_reaches_the_network_s_service) {
    report_server server;
    ASSERT_GT(server.port, 0);
    backend_test::temp_dir dir;
    const std::string folder = dir.path + "/db";
    ASSERT_TRUE(database::make_data_folder(folder));
    {
        // One channel on a network that reports to each service.
        database db(folder);
        // Settings, channels and networks are stored before the engine starts on the same folder.
        // The database object of this block is stopped and gone by then.
        ASSERT_EQ(db.newSetting("sharesReportingUrl", server.base()), 0);
        ASSERT_EQ(db.newSetting("sharesReportingKey", key), 0);
        for (const auto& c : {std::make_pair("CH1", 7102000.0), std::make_pair("CH2", 7200000.0)}) {
            ChannelDbCtrlMsg m;
            m.set_type(NEW_CHANNEL);
            m.set_name(c.first);
            m.set_frequency(c.second);
            m.set_mode("USB");
            m.set_scan(1);
            m.set_tx(true);
            // The request is answered in the same message object, so the type checked next is the
            // reply's and no longer NEW_CHANNEL.
            ASSERT_EQ(mailbox::request(mailbox::channeldb_pair(), m, mailbox::identity::frontend),
                      mailbox::REQUEST_OK);
            ASSERT_EQ(m.type(), OK);
        }
        for (const auto& n : {std::make_pair("NETS", "SHARES"), std::make_pair("HFN", "HFLINK")}) {
            NetworkDbCtrlMsg m;
            m.set_type(NEW_NETWORK);
            m.set_name(n.first);
            m.set_dwell(1);
            m.set_call_type(6);
            m.set_report_sys(n.second);
            m.set_tx(true);
            // Each network gets its own channel, so the frequency of a reception alone decides the
            // service: 7102000 leads to SHARES and 7200000 to HFLINK.
            m.set_channels(std::string(n.first) == "NETS" ? "CH1" : "CH2");
            ASSERT_EQ(mailbox::request(mailbox::networkdb_pair(), m, mailbox::identity::frontend),
                      mailbox::REQUEST_OK);
            ASSERT_EQ(m.type(), OK);
        }
        db.stop();
        mailbox::notify_all();
    }
    activity_report_options o;
    o.hflink_url = server.base() + "/log/postit.php";
    backend_options opts;
    opts.ws_port = 0;
    opts.log_dir = folder;
    // The engine is handed a report object whose HFLINK address is the local server. The SHARES
    // address and key reach it through the stored settings.
    opts.link.reports = std::make_shared<activity_reports>(o);
    backend engine(folder, dir.path + "/email.db", opts);
    // Waiting for the engine's own report fixes the indexes: it is request 0, the call 1 and the
    // sounding 2.
    ASSERT_TRUE(server.wait_requests(1));
    EXPECT_EQ(server.requests()[0].path, "/k3y/online");

    // An ALE call and a sounding as the modem's decoder hands them over.
    auto heard = [](double hz, const std::string& to, int ber, int sinad) {
        DecoderMsg d;
        d.set_type(DEC_MIL_STD_188_141A_ALE);
        // Without a called address the message is a sounding, which is why the second reception
        // passes an empty string.
        if (!to.empty()) d.add_to_address(to);
        d.set_from_address("ABC");
        d.set_message_type(120);
        d.set_selcall_type(6);
        d.set_ber(ber);
        d.set_sinad(sinad);
        d.set_frequency(hz);
        d.set_timestamp(1700000000.25);
        std::string bytes;
        d.SerializeToString(&bytes);
        mailbox::decodermsg().deliver(bytes);
    };
    heard(7102000, "XYZ", 5, 20);
    // Waiting here before the next reception keeps the two reports in a known order, as they go
    // out in the background.
    ASSERT_TRUE(server.wait_requests(2));
    EXPECT_EQ(server.requests()[1].path, "/k3y/call");
    EXPECT_EQ(server.requests()[1].body,
              "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000&ber=5&sinad=20&score=55");

    heard(7200000, "", 31, 12);
    ASSERT_TRUE(server.wait_requests(3));
    const request h = server.requests()[2];
    EXPECT_EQ(h.path, "/log/postit.php");
    EXPECT_EQ(field(h, "nick"), "H2F2N2 NOCALL");
    EXPECT_EQ(field(h, "shout"), "[22:13:20][FRQ 7200000][TIS][ABC][AL0]  BER 0 SN 12 smeter1");
    engine.stop();
}

}  // namespace tavrel
