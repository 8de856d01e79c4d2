// The command box: the matcher's scores, the ranked and escaped lists, the
// dialogues over a real contact file and the dispatcher's channel and
// network lists, and the direct commands.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "backendmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/fuzzy_match.h"
#include "qt_common/models/sqlcontactmodel.h"
#include "qt_common/models/tests/models_test_support.h"
#include "qt_common/tests/test_support.h"

namespace tavrel {

namespace {

using namespace qt_test;

TEST(fuzzy_match, scores_and_positions) {
    struct case_t {
        const char* pattern;
        const char* text;
        bool matched;
        int score;
        std::vector<int> indices;
    };
    const case_t cases[] = {
        // The second word's "sc" beats the first letter: separator and run.
        {"sc", "start scan", true, 122, {6, 7}},
        {"sc", "stop scan", true, 123, {5, 6}},
        {"SC", "start scan", true, 122, {6, 7}},
        {"st", "set UI dark Mode", true, 101, {0, 2}},
        // Two words' first letters, each after a blank.
        {"dm", "set UI dark Mode", true, 131, {7, 12}},
        // A camel-case hump.
        {"mc", "myCall", true, 141, {0, 2}},
        {"call", "call", true, 160, {0, 1, 2, 3}},
        {"cs", "scan", false, 0, {}},
        {"x", "call", false, 0, {}},
        {"a", "", false, 0, {}},
    };
    for (const auto& c : cases) {
        const fuzzy_result r = fuzzy_match(c.pattern, c.text);
        EXPECT_EQ(r.matched, c.matched) << c.pattern << " / " << c.text;
        if (!c.matched) continue;
        EXPECT_EQ(r.score, c.score) << c.pattern << " / " << c.text;
        EXPECT_EQ(r.indices, c.indices) << c.pattern << " / " << c.text;
    }
    // The bounded search ends on a long run of the same letter.
    const fuzzy_result many = fuzzy_match(QByteArray(40, 'a'), QByteArray(250, 'a'));
    EXPECT_TRUE(many.matched);
    EXPECT_EQ(many.indices.size(), 40u);
}

struct cli : models_test::ModelsTest {
    void SetUp() override {
        models_test::ModelsTest::SetUp();
        contacts = std::make_unique<SqlContactModel>();
        bridge = std::make_unique<backend_stub_qt>(nullptr, nullptr);
        results = std::make_unique<QSignalSpy>(bridge.get(), &backend_stub_qt::cliCmdResults);
        done = std::make_unique<QSignalSpy>(bridge.get(), &backend_stub_qt::cliCmdDone);

        ChannelDbCtrlMsg ch;
        for (auto [name, freq] : {std::pair<const char*, double>{"CH1", 7000000},
                                  {"CH10", 10100000},
                                  {"CH2", 14100000}}) {
            DbChannel* c = ch.add_channels();
            c->set_name(name);
            c->set_frequency(freq);
        }
        bridge->backend_recv(engine_reply(GET_CHANNELS, ch, OK));
        NetworkDbCtrlMsg net;
        for (auto [name, type, channels] :
             {std::tuple<const char*, int, const char*>{"ALE1", 6, "CH1,CH10"},
              {"SEL", 4, "CH1"},
              {"BARE", 5, ""}}) {
            DbNet* n = net.add_networks();
            n->set_name(name);
            n->set_type(type);
            n->set_channels(channels);
        }
        bridge->backend_recv(engine_reply(GET_NETWORKS, net, OK));
    }
    void TearDown() override {
        results.reset();
        done.reset();
        bridge.reset();
        contacts.reset();
        models_test::ModelsTest::TearDown();
    }
    void add(const QString& name, const QString& addresses, const QString& networks,
             const QString& avatar = "--") {
        ASSERT_EQ(contacts->newContact(addresses, networks, "ALE", 0, 0, 0, 0, name, "--", "--",
                                       "--", "--", "--", "--", "--", "--", "--", avatar),
                  0);
    }
    // The last list: prompt, then label and command pairs.
    QVariantList last() {
        return results->isEmpty() ? QVariantList() : results->last()[0].toList();
    }
    QStringList labels() {
        QStringList out;
        const QVariantList l = last();
        for (int i = 1; i + 1 < l.size(); i += 2) out << l[i].toString();
        return out;
    }
    // Runs the command of the entry labelled `label` in the last list.
    void pick(const QString& label) {
        const QVariantList l = last();
        for (int i = 1; i + 1 < l.size(); i += 2) {
            if (l[i].toString() == label) {
                bridge->cliCmdExecute(l[i + 1].toString());
                return;
            }
        }
        ADD_FAILURE() << "no entry " << label.toStdString() << " in "
                      << labels().join(" | ").toStdString();
    }

    std::unique_ptr<SqlContactModel> contacts;
    std::unique_ptr<backend_stub_qt> bridge;
    std::unique_ptr<QSignalSpy> results, done;
};

TEST_F(cli, top_level_hides_what_is_already_so_and_ranks_typed_letters) {
    bridge->cliCmdQuery("");
    EXPECT_EQ(last().value(0), "What would you like to do?");
    EXPECT_EQ(labels(), (QStringList{"start scan", "check propagation", "call", "message",
                                     "set UI dark Mode"}));
    EXPECT_EQ(last().value(2), "setScan true");

    bridge->cliCmdQuery("sc");
    EXPECT_EQ(labels(), QStringList{"start <b>s</b><b>c</b>an"});
    bridge->cliCmdQuery("ca");
    EXPECT_EQ(labels().value(0), "<b>c</b><b>a</b>ll");
    // Nothing to pick: the prompt says so.
    bridge->cliCmdQuery("qqq");
    EXPECT_EQ(last(), QVariantList{"Nothing matches what was typed."});

    // Scanning and the dark interface swap what is offered.
    bridge->backend_recv(engine_frame(746, R"({"type":746,"scanning":true})"));
    QSignalSpy dark(bridge.get(), &backend_stub_qt::uiDarkMode);
    bridge->cliCmdExecute("setUiModeDark true");
    EXPECT_EQ(dark.count(), 1);
    EXPECT_EQ(done->count(), 1);
    bridge->cliCmdQuery("");
    EXPECT_EQ(labels(), (QStringList{"stop scan", "check propagation", "call", "message",
                                     "set UI light Mode"}));
    bridge->cliCmdQuery("sc");
    EXPECT_EQ(labels(), QStringList{"stop <b>s</b><b>c</b>an"});
}

TEST_F(cli, direct_commands) {
    QSignalSpy scan(bridge.get(), &backend_stub_qt::cliSetScan);
    bridge->cliCmdExecute("setScan true");
    bridge->cliCmdExecute("setScan false");
    bridge->cliCmdExecute("setScan");
    ASSERT_EQ(scan.count(), 3);
    EXPECT_EQ(scan[0][0], true);
    EXPECT_EQ(scan[1][0], false);
    EXPECT_EQ(scan[2][0], false);
    EXPECT_EQ(done->count(), 3);

    qt_messages log;
    bridge->cliCmdExecute("reboot now");
    bridge->cliCmdExecute("callme");
    EXPECT_EQ(log.count("unhandled command: "), 2);
    EXPECT_EQ(done->count(), 3);
    EXPECT_TRUE(results->isEmpty());
}

TEST_F(cli, a_call_walks_name_network_address_and_channel) {
    add("Bob", "A1;A2,B1,ALLCALL", "SEL,ALE1,BARE");
    add("Ann", "X1", "ALE1");
    QSignalSpy call(bridge.get(), &backend_stub_qt::guiLaunchCall);

    bridge->cliCmdExecute("call");
    EXPECT_EQ(last().value(0), "Call who?");
    EXPECT_EQ(labels(), (QStringList{"Ann", "Bob"}));
    pick("Bob");
    EXPECT_EQ(last().value(0), "What network (address)?");
    EXPECT_EQ(labels(), (QStringList{"SEL", "ALE1", "BARE"}));
    pick("SEL");
    EXPECT_EQ(last().value(0), "Which address?");
    EXPECT_EQ(labels(), (QStringList{"A1", "A2"}));
    // Typing filters the step's own choices.
    bridge->cliCmdQuery("2");
    EXPECT_EQ(labels(), QStringList{"A<b>2</b>"});
    bridge->cliCmdQuery("");
    pick("A2");
    // A selective-call network: no automatic choice; only CH1's own label.
    EXPECT_EQ(last().value(0), "On what channel?");
    EXPECT_EQ(labels(), QStringList{"CH1, 7000 kHz"});
    pick("CH1, 7000 kHz");
    ASSERT_EQ(call.count(), 1);
    EXPECT_EQ(call[0], (QVariantList{"Bob", "SEL", "A2", "CH1"}));
    EXPECT_EQ(done->count(), 1);

    // An ALE network with one address: straight to the channels, the
    // automatic choice first, CH1 and CH10 each once.
    bridge->initCliCmds();
    bridge->cliCmdExecute("call");
    pick("Bob");
    pick("ALE1");
    EXPECT_EQ(labels(),
              (QStringList{"AUTO, select automatically", "CH1, 7000 kHz", "CH10, 10100 kHz"}));
    pick("AUTO, select automatically");
    ASSERT_EQ(call.count(), 2);
    EXPECT_EQ(call[1], (QVariantList{"Bob", "ALE1", "B1", "AUTO"}));

    // A broadcast address gets no automatic choice.
    bridge->cliCmdExecute("call");
    pick("Bob");
    pick("BARE");
    EXPECT_EQ(last().value(0), "On what channel?");
    EXPECT_TRUE(labels().isEmpty());
}

// A channel whose name begins with another's name and ", " is a channel
// of its own: the channel step offers only the network's channel, and the
// call goes out on the channel picked, by its whole name.
TEST_F(cli, a_channel_named_like_another_channels_label_is_not_offered_for_it) {
    ChannelDbCtrlMsg ch;
    for (auto [name, freq] : {std::pair<const char*, double>{"CH1", 7000000},
                              {"CH1, 9", 9000000},
                              {"CH1 9", 9100000}}) {
        DbChannel* c = ch.add_channels();
        c->set_name(name);
        c->set_frequency(freq);
    }
    bridge->backend_recv(engine_reply(GET_CHANNELS, ch, OK));
    add("Bob", "B1", "SEL");
    QSignalSpy call(bridge.get(), &backend_stub_qt::guiLaunchCall);
    bridge->cliCmdExecute("call");
    pick("Bob");
    pick("SEL");
    EXPECT_EQ(last().value(0), "On what channel?");
    EXPECT_EQ(labels(), QStringList{"CH1, 7000 kHz"});
    pick("CH1, 7000 kHz");
    ASSERT_EQ(call.count(), 1);
    EXPECT_EQ(call[0], (QVariantList{"Bob", "SEL", "B1", "CH1"}));
}

TEST_F(cli, message_check_propagation_and_failed_steps) {
    add("Bob", "B1,B2", "ALE1,BARE", "file:///bob.png");
    QSignalSpy message(bridge.get(), &backend_stub_qt::guiLaunchMessage);
    QSignalSpy prop(bridge.get(), &backend_stub_qt::guiLaunchCheckProp);

    bridge->cliCmdExecute("message");
    EXPECT_EQ(last().value(0), "Send message to?");
    pick("Bob");
    pick("BARE");
    EXPECT_EQ(labels(), QStringList{"AUTO, select automatically"});
    pick("AUTO, select automatically");
    ASSERT_EQ(message.count(), 1);
    EXPECT_EQ(message[0], (QVariantList{"Bob", "BARE", "B2", "AUTO"}));

    bridge->cliCmdExecute("checkprop");
    EXPECT_EQ(last().value(0), "Check propagation to?");
    pick("Bob");
    pick("ALE1");
    ASSERT_EQ(prop.count(), 1);
    EXPECT_EQ(prop[0], (QVariantList{"Bob", "file:///bob.png", "ALE1", "B1"}));
    EXPECT_EQ(done->count(), 2);

    // A network the contact does not have ends the dialogue; a network not
    // in the engine's list offers no channel.
    qt_messages log;
    bridge->cliCmdExecute("call Bob network SEL");
    EXPECT_EQ(log.count("never found it????"), 1);
    EXPECT_EQ(done->count(), 3);
    add("Eve", "E1", "GONE");
    bridge->cliCmdExecute("call Eve network GONE");
    EXPECT_EQ(last(), QVariantList{"On what channel?"});
    // A name no contact has any more: no networks to offer.
    bridge->cliCmdExecute("call Nobody");
    EXPECT_EQ(last(), QVariantList{"What network (address)?"});
}

// Only contacts are offered by name: a station that is none (heard in
// Recents, or an address typed) leaves the list empty, and the prompt says
// why and where to go, at each kind of dialogue and with no contact at all.
TEST_F(cli, a_station_that_is_not_a_contact_is_told_where_to_go) {
    const struct {
        const char* kind;
        const char* told;
    } cases[] = {
        {"call",
         "Only contacts are offered here: add the station in the Directory, or call it from the "
         "Keypad."},
        {"message",
         "Only contacts are offered here: add the station in the Directory, or write to it from "
         "the Keypad."},
        {"checkprop", "Only contacts are offered here: add the station in the Directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        bridge->initCliCmds();
        bridge->cliCmdExecute(c.kind);
        EXPECT_EQ(last(), QVariantList{c.told});  // no contact yet
    }
    add("Bob", "B1", "ALE1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        bridge->initCliCmds();
        bridge->cliCmdExecute(c.kind);
        EXPECT_EQ(labels(), QStringList{"Bob"});
        bridge->cliCmdQuery("K1XYZ");
        EXPECT_EQ(last(), QVariantList{c.told});
        // A contact's letters still find the contact.
        bridge->cliCmdQuery("bo");
        EXPECT_EQ(labels(), QStringList{"<b>B</b><b>o</b>b"});
    }
    // Back at the top, a pattern that matches nothing is told as such.
    bridge->initCliCmds();
    bridge->cliCmdQuery("K1XYZ");
    EXPECT_EQ(last(), QVariantList{"Nothing matches what was typed."});
}

TEST_F(cli, names_with_markup_or_the_dialogue_words_stay_names) {
    const QString odd = "Bob network <i>Ann</i> address & channel 5";
    add(odd, "Z9", "ALE1");
    QSignalSpy call(bridge.get(), &backend_stub_qt::guiLaunchCall);

    bridge->cliCmdExecute("call");
    const QString shown = "Bob network &lt;i&gt;Ann&lt;/i&gt; address &amp; channel 5";
    EXPECT_EQ(labels(), QStringList{shown});
    bridge->cliCmdQuery("<i>");
    EXPECT_EQ(labels(), QStringList{"Bob network <b>&lt;</b><b>i</b><b>&gt;</b>Ann&lt;/i&gt; "
                                    "address &amp; channel 5"});
    bridge->cliCmdQuery("");
    pick(shown);
    EXPECT_EQ(labels(), QStringList{"ALE1"});
    pick("ALE1");
    pick("CH10, 10100 kHz");
    ASSERT_EQ(call.count(), 1);
    EXPECT_EQ(call[0], (QVariantList{odd, "ALE1", "Z9", "CH10"}));
}

// A stored name is used as stored: a channel "AUTO " is not the automatic
// choice, a network or contact with white space at an end is not another.
TEST_F(cli, names_with_white_space_at_their_ends_are_used_as_stored) {
    const QString nbsp = QString(QChar(0x00A0));
    ChannelDbCtrlMsg ch;
    for (auto [name, freq] : {std::pair<const char*, double>{"CH1", 7000000}, {"AUTO ", 7100000}}) {
        DbChannel* c = ch.add_channels();
        c->set_name(name);
        c->set_frequency(freq);
    }
    bridge->backend_recv(engine_reply(GET_CHANNELS, ch, OK));
    NetworkDbCtrlMsg net;
    DbNet* n = net.add_networks();
    n->set_name(("HFN" + nbsp).toStdString());
    n->set_type(6);
    n->set_channels("CH1,AUTO ");
    bridge->backend_recv(engine_reply(GET_NETWORKS, net, OK));
    add(" Bob", "B1", "HFN" + nbsp);
    QSignalSpy call(bridge.get(), &backend_stub_qt::guiLaunchCall);

    bridge->cliCmdExecute("call");
    pick(" Bob");
    pick("HFN" + nbsp);
    EXPECT_EQ(labels(),
              (QStringList{"AUTO, select automatically", "CH1, 7000 kHz", "AUTO , 7100 kHz"}));
    pick("AUTO , 7100 kHz");
    ASSERT_EQ(call.count(), 1);
    EXPECT_EQ(call[0], (QVariantList{" Bob", "HFN" + nbsp, "B1", "AUTO "}));
}

// What Python's csv module reads from `file`, rows joined by "\n" and
// fields by "|".
std::string python_csv(const QString& file) {
    QProcess p;
    p.start("python3", {"-c",
                        "import csv,sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                        "    rows = list(csv.reader(f))\n"
                        "print(len(rows))\n"
                        "for r in rows: print(repr(r))\n",
                        file});
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

TEST(log_form, rows_read_back_with_the_csv_module) {
    ensure_app();
    QTemporaryDir dir;
    backend_stub_qt bridge(nullptr, nullptr);
    const QString file = dir.filePath("log, \"one\".csv");
    const QString url = QUrl::fromLocalFile(file).toString();
    const QString notes = "line one, with comma\n\"quoted\" line two";
    EXPECT_EQ(
        bridge.saveForm001(url, "Drill", "05 Mar 2026", "14:03:07", "=HYPERLINK(\"x\")", "JN58",
                           "+K1ABC", "FN42", "-59", "@SUM(A1)", "7074000", "USB", notes),
        0);
    EXPECT_EQ(bridge.saveForm001(url, "", "", "", "", "", "", "", "", "", "", "", ""), 0);
    EXPECT_EQ(python_csv(file),
              "3\n"
              "['Event Name', 'Date', 'Time', 'To', 'To Location', 'From', 'From Location', "
              "'Sent Report', 'Received Report', 'Frequency', 'Mode', 'Notes']\n"
              "['Drill', '05 Mar 2026', '14:03:07', '\\'=HYPERLINK(\"x\")', 'JN58', "
              "\"'+K1ABC\", 'FN42', '-59', \"'@SUM(A1)\", '7074000', 'USB', "
              "'line one, with comma\\n\"quoted\" line two']\n"
              "['', '', '', '', '', '', '', '', '', '', '', '']\n");

    // An existing empty file gets the header as a new one does; a last row
    // without its line end gets one before the new row.
    const QString empty = dir.filePath("empty.csv");
    QFile(empty).open(QIODevice::WriteOnly);
    const QString unended = dir.filePath("unended.csv");
    {
        QFile f(unended);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Event Name,Date\nOld,row");
    }
    for (const QString& f : {empty, unended})
        EXPECT_EQ(bridge.saveForm001(QUrl::fromLocalFile(f).toString(), "E", "", "", "", "", "", "",
                                     "", "", "", "", ""),
                  0);
    EXPECT_EQ(python_csv(empty),
              "2\n"
              "['Event Name', 'Date', 'Time', 'To', 'To Location', 'From', 'From Location', "
              "'Sent Report', 'Received Report', 'Frequency', 'Mode', 'Notes']\n"
              "['E', '', '', '', '', '', '', '', '', '', '', '']\n");
    EXPECT_EQ(python_csv(unended),
              "3\n['Event Name', 'Date']\n['Old', 'row']\n"
              "['E', '', '', '', '', '', '', '', '', '', '', '']\n");
    // Created readable by others at most, whatever the umask.
    const QString fresh = dir.filePath("fresh.csv");
    const mode_t old_umask = umask(0);
    EXPECT_EQ(bridge.saveForm001(QUrl::fromLocalFile(fresh).toString(), "E", "", "", "", "", "", "",
                                 "", "", "", "", ""),
              0);
    umask(old_umask);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // What cannot be written is reported.
    qt_messages log;
    EXPECT_EQ(bridge.saveForm001(QUrl::fromLocalFile(dir.filePath("no/such/dir.csv")).toString(),
                                 "", "", "", "", "", "", "", "", "", "", "", ""),
              -1);
    EXPECT_EQ(bridge.saveForm001("http://example.org/x.csv", "", "", "", "", "", "", "", "", "", "",
                                 "", ""),
              -1);
    // A named pipe is refused at once, never waited on for a reader.
    const QString fifo = dir.filePath("pipe.csv");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(bridge.saveForm001(QUrl::fromLocalFile(fifo).toString(), "", "", "", "", "", "", "",
                                 "", "", "", "", ""),
              -1);
    EXPECT_EQ(log.count("failed to save log file"), 3);
}

// A row that the disk cannot take whole (here a file-size limit, as a full
// disk would stop it part way) is taken back: the save fails, the file is as
// it was, and the next save's row reads back whole.
TEST(log_form, a_row_is_written_whole_or_taken_back) {
    ensure_app();
    QTemporaryDir dir;
    backend_stub_qt bridge(nullptr, nullptr);
    const QString file = dir.filePath("log.csv");
    const QString url = QUrl::fromLocalFile(file).toString();
    ASSERT_EQ(bridge.saveForm001(url, "First", "", "", "", "", "", "", "", "", "", "", ""), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    struct sigaction ignore {
    }, old_action{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    limit.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    qt_messages log;
    const int full = bridge.saveForm001(url, "Lost", "", "", "", "", "", "", "", "", "", "",
                                        "notes \"quoted\" and long enough to pass the limit");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_EQ(full, -1);
    EXPECT_EQ(log.count("failed to save log file File too large"), 1)
        << ::testing::PrintToString(log.lines());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    ASSERT_EQ(bridge.saveForm001(url, "Second", "", "", "", "", "", "", "", "", "", "", "n"), 0)
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(python_csv(file),
              "3\n"
              "['Event Name', 'Date', 'Time', 'To', 'To Location', 'From', 'From Location', "
              "'Sent Report', 'Received Report', 'Frequency', 'Mode', 'Notes']\n"
              "['First', '', '', '', '', '', '', '', '', '', '', '']\n"
              "['Second', '', '', '', '', '', '', '', '', '', '', 'n']\n");
}

}  // namespace

}  // namespace tavrel
