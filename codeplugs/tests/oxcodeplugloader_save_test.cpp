// Saving code plugs: the files as Python's strict INI reader sees them,
// save then load giving the configuration back, the four plug kinds, what
// is refused (the file left as it was), and owner-only files for keys.
#include <sys/stat.h>

#include <QRegularExpression>
#include <QVariantList>
#include <cmath>
#include <string>

#include "codeplugs/bounded_file.h"
#include "codeplugs/oxcodeplugloader.h"
#include "codeplugs_test_support.h"

namespace tavrel {
namespace {

using cptest::file_url;

// A loader filled the way the saver page fills it.
void fill(OxCodePlugLoader& l) {
    l.clearLists();
    l.set_ale_lqa_decay(7);
    l.set_ale_call_scan(2);
    l.set_ale_call_scan_cycles(5);
    l.set_cfg_call_detect_threshold(-3);
    l.set_cfg_reporting(1);
    l.set_scan_allow(1);  // never written
    l.set_cfg_selcall_emergency_call_address(QString::fromUtf8("1234"));
    l.set_radio_type("IC-7300");
    l.set_ale_ptt_method("CAT");
    l.set_cat_serial_device("/dev/ttyUSB0");
    l.set_cat_serial_device_baud("19200");
    l.set_audio_input_device(QString::fromUtf8("USB Äudio"));
    l.set_audio_output_device("USB Audio = out");
    l.set_operator_audio_enable(true);
    l.set_operator_audio_output_level("80");
    // CH4 is in no network: the file has no place for its mode.
    l.setChannelList({"CH1", "CH2", "CH3", "CH4"}, {7102000, 10145000, 14109000, 3596000},
                     {"USB", "LSB", "FM", "AM"}, {1, 0, 1, 0}, {0, 1, 1, 1}, {1, 1, 1, 1},
                     {1, 1, 1, 1}, {0, 1, 0, 0});
    l.setBandList({"40m", 7000000, 7300000, 1, 1, "20m", 14000000, 14350000, 1, 0});
    l.addNetwork({"HFN", 30, 6, 1, 5, "SHARES", 1, 0, 1, "CH1,CH2,CH3"});
    l.addNetwork({"SEL", 0, 4, 0, 0, "None", 0, 1, 0, "CH2,CH3"});
    l.addAleNet({"NET1", "N1", "HFN", 1, 1, "K1ABC,W2XYZ"});
    l.addAleNet({"NET2", "N2", "SEL", 0, 0, "AA,BB"});
    QVariantList rows;
    auto contact = [&rows](const char* addrs, const char* name, const char* nets) {
        rows << addrs << name << "Title";
        for (int i = 3; i < 13; ++i) rows << "skipped";
        rows << nets;
    };
    contact("X;Y,Z", "ALPHA", "A,B");
    contact("", "EMPTY", "");
    l.setAddressList(rows);
    l.setSelfAddressList({"K9ME", "K9YOU"}, {"HFN", "SEL"}, {true, false});
    l.addReportingKey("SHARES Reporting", "SECRETKEY123");
    l.addReportingUrl("SHARES Reporting", "https://example.invalid/report");
    l.set_location_lat(51.4779);
    l.set_location_lon(-0.0015);
    l.set_operator_grid("IO91wl");
}

TEST(CodePlugSave, CompletePlugAsAnOutsideReaderSeesIt) {
    cptest::core_app();
    cptest::temp_dir dir;
    OxCodePlugLoader l;
    fill(l);
    std::string path = dir.file("all.oxp");
    ASSERT_EQ(l.saveCodePlug(file_url(path)), 0) << l.get_errorString().toStdString();
    EXPECT_EQ(l.get_errorString(), "");

    cptest::IniWitness w = cptest::ini_witness(path);
    ASSERT_TRUE(w.ok) << w.message;
    EXPECT_EQ(w.sections,
              (std::vector<std::string>{
                  "General", "Controls", "Radio", "Audio", "Channels", "Bands", "Networks",
                  "HFN Channels", "SEL Channels", "ALE Self Addresses", "ALE Nets", "NET1 Members",
                  "NET2 Members", "Contacts", "Keys", "Reporting URLs", "Location"}));
    auto v = [&w](const char* s, const char* k) { return w.values[{s, k}]; };
    EXPECT_EQ(v("General", "Version"), "1.0");
    EXPECT_EQ(v("General", "Date"), "6 August 2019");
    EXPECT_EQ(v("General", "Comment"), "-- ADD COMMENT HERE --");
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d:\\d\\d:\\d\\d [A-Z][a-z]+day \\d\\d [A-Z][a-z]{2} \\d{4}$")
            .match(QString::fromStdString(v("General", "Created")))
            .hasMatch())
        << v("General", "Created");
    EXPECT_EQ(v("Controls", "Control1"), "ALE LQA Decay,7");
    EXPECT_EQ(v("Controls", "Control16"), "ALE Call Scan,2");
    EXPECT_EQ(v("Controls", "Control17"), "ALE Call Scan Cycles,5");
    EXPECT_EQ(v("Controls", "Control38"), "Cfg Selcall Emergency Call Address,1234");
    EXPECT_EQ(v("Controls", "Control40"), "Cfg Call Detect Threshold,-3");
    EXPECT_EQ(v("Audio", "AudioInputDevice"), "USB Äudio");
    EXPECT_EQ(v("Audio", "OperatorAudioEnable"), "1");
    EXPECT_EQ(v("Channels", "Channel1"), "CH1,7102000,7102000,1,0,0");
    EXPECT_EQ(v("Bands", "Band2"), "20m,14000000,14350000,1,0");
    EXPECT_EQ(v("Networks", "Network1"), "HFN,1,6,30,60,5,SHARES,1,0,1");
    // One channel count runs across the networks' sections; each line
    // carries its channel's mode.
    EXPECT_EQ(v("HFN Channels", "Chan1"), "CH1,USB");
    EXPECT_EQ(v("HFN Channels", "Chan2"), "CH2,LSB");
    EXPECT_EQ(v("HFN Channels", "Chan3"), "CH3,FM");
    EXPECT_EQ(v("SEL Channels", "Chan4"), "CH2,LSB");
    EXPECT_EQ(v("SEL Channels", "Chan5"), "CH3,FM");
    EXPECT_EQ(v("Channels", "Channel4"), "CH4,3596000,3596000,0,1,0");
    EXPECT_EQ(v("ALE Nets", "Net1"), "NET1,N1,HFN,1,1,0,");
    EXPECT_EQ(v("NET2 Members", "Memb2"), "BB");
    EXPECT_EQ(v("Contacts", "Contact1"), "ALPHA;Title;A;X;A;Y;B;Z");
    EXPECT_EQ(v("Contacts", "Contact2"), "EMPTY;Title;;");
    EXPECT_EQ(v("Keys", "Key1"), "SHARES Reporting,SECRETKEY123,");
    EXPECT_EQ(v("Location", "Coordinates"), "51.477900,-0.001500");
    EXPECT_EQ(v("Location", "Gridsquare"), "IO91wl");
    int controls = 0;
    for (const auto& kv : w.values) controls += kv.first.first == "Controls";
    EXPECT_EQ(controls, 40);
}

TEST(CodePlugSave, SaveThenLoadGivesTheConfigurationBack) {
    cptest::core_app();
    cptest::temp_dir dir;
    OxCodePlugLoader a, b;
    fill(a);
    std::string path = dir.file("round.oxp");
    ASSERT_EQ(a.saveCodePlug(file_url(path)), 0) << a.get_errorString().toStdString();
    ASSERT_EQ(b.loadCodePlugFile(file_url(path)), 0) << b.get_errorString().toStdString();

    // A channel's mode comes back from its networks' channel lines; CH4,
    // in no network, has none in the file and loads as "USB".
    QVariantList ch = a.getChannelList();
    ASSERT_EQ(ch.size(), 4 * 12);
    EXPECT_EQ(ch[3 * 12 + 2], "AM");
    ch[3 * 12 + 2] = "USB";
    EXPECT_EQ(b.getChannelList(), ch);
    EXPECT_EQ(b.getChannelList().value(12 + 2), "LSB");
    EXPECT_EQ(b.getBandList(), a.getBandList());
    EXPECT_EQ(b.getNetworkList(), a.getNetworkList());
    EXPECT_EQ(b.getAleNetList(), a.getAleNetList());
    EXPECT_EQ(b.getSelfAddressList(), a.getSelfAddressList());
    EXPECT_EQ(b.getKeyList(), a.getKeyList());
    EXPECT_EQ(b.getReportingUrlList(), a.getReportingUrlList());
    EXPECT_EQ(b.getAddressList(), a.getAddressList());
    EXPECT_EQ(b.get_ale_call_scan(), 2);
    EXPECT_EQ(b.get_ale_call_scan_cycles(), 5);
    EXPECT_EQ(b.get_cfg_call_detect_threshold(), -3);
    EXPECT_EQ(b.get_scan_allow(), 0);  // never written
    EXPECT_EQ(b.get_cfg_selcall_emergency_call_address(), "1234");
    EXPECT_EQ(b.get_audio_input_device(), QString::fromUtf8("USB Äudio"));
    EXPECT_EQ(b.get_audio_output_device(), "USB Audio = out");
    EXPECT_EQ(b.get_cat_serial_device_baud(), "19200");
    EXPECT_TRUE(b.get_operator_audio_enable());
    EXPECT_DOUBLE_EQ(b.get_location_lat(), 51.4779);
    EXPECT_DOUBLE_EQ(b.get_location_lon(), -0.0015);
    EXPECT_EQ(b.get_operator_grid(), "IO91wl");
    EXPECT_EQ(b.get_errorString(), "No such node (Modes)");  // [Modes] is read, never written
}

TEST(CodePlugSave, EachKindWritesItsSections) {
    cptest::core_app();
    cptest::temp_dir dir;
    OxCodePlugLoader l;
    fill(l);
    using S = std::vector<std::string>;
    struct {
        int (OxCodePlugLoader::*save)(const QString&);
        S sections;
    } kinds[] = {
        {&OxCodePlugLoader::saveCodePlugSystem,
         S{"General", "Controls", "Channels", "Bands", "Networks", "HFN Channels", "SEL Channels",
           "ALE Nets", "NET1 Members", "NET2 Members", "Reporting URLs"}},
        {&OxCodePlugLoader::saveCodePlugStation,
         S{"General", "Radio", "Audio", "ALE Self Addresses", "Keys", "Location"}},
        {&OxCodePlugLoader::saveCodePlugDirectory, S{"General", "Contacts"}},
    };
    for (const auto& k : kinds) {
        std::string path = dir.file("kind.oxp");
        ASSERT_EQ((l.*k.save)(file_url(path)), 0);
        cptest::IniWitness w = cptest::ini_witness(path);
        ASSERT_TRUE(w.ok) << w.message;
        EXPECT_EQ(w.sections, k.sections);
    }

    // Empty lists, no location: the fixed sections only.
    OxCodePlugLoader empty;
    empty.set_location_lat(51.0);  // longitude 0.0 suppresses the coordinates
    std::string path = dir.file("empty.oxp");
    ASSERT_EQ(empty.saveCodePlug(file_url(path)), 0);
    EXPECT_EQ(cptest::ini_witness(path).sections, (S{"General", "Controls", "Radio", "Audio"}));
    ASSERT_EQ(empty.saveCodePlugDirectory(file_url(path)), 0);
    EXPECT_EQ(cptest::ini_witness(path).sections, (S{"General"}));
    // No position yet (NaN) is left out as 0 is, never written as "nan".
    empty.set_location_lon(std::nan(""));
    empty.set_operator_grid("IO91");
    ASSERT_EQ(empty.saveCodePlugStation(file_url(path)), 0);
    EXPECT_EQ(cptest::read_text(path).find("Coordinates"), std::string::npos);
    EXPECT_NE(cptest::read_text(path).find("Gridsquare=IO91"), std::string::npos);
}

// What the reader would split, cut or lose is refused, naming the entry,
// and the file on disk stays as it was.
TEST(CodePlugSave, ValuesTheReaderWouldMisreadAreRefused) {
    cptest::core_app();
    cptest::temp_dir dir;
    struct Case {
        const char* what;
        void (*spoil)(OxCodePlugLoader&);
        const char* error;  // a part of the error text
    } cases[] = {
        {"comma in a channel name",
         [](OxCodePlugLoader& l) {
             l.setChannelList({"A,B"}, {1}, {"USB"}, {0}, {0}, {0}, {0}, {0});
         },
         "channel 1 \"A,B\": it holds \",\""},
        {"\\x2F at a channel name's end",
         [](OxCodePlugLoader& l) {
             l.setChannelList({"A\\x2F"}, {1}, {"USB"}, {0}, {0}, {0}, {0}, {0});
         },
         "channel 1: it holds \"\\x2F,\""},
        {"comma in a band name",
         [](OxCodePlugLoader& l) {
             l.setBandList({"4,0m", 1, 2, 1, 1});
         },
         "band 1 \"4,0m\""},
        {"comma in a report system",
         [](OxCodePlugLoader& l) {
             l.addNetwork({"N", 1, 6, 1, 0, "A,B", 0, 0, 0, "CH1"});
         },
         "network 3 report system"},
        {"] in a network name",
         [](OxCodePlugLoader& l) {
             l.addNetwork({"N]X", 1, 6, 1, 0, "x", 0, 0, 0, "CH1"});
         },
         "it holds \"]\""},
        {"empty network name with channels",
         [](OxCodePlugLoader& l) {
             l.addNetwork({"", 1, 6, 1, 0, "x", 0, 0, 0, "CH1"});
         },
         "an empty name cannot name its section"},
        {"two networks of one name",
         [](OxCodePlugLoader& l) {
             l.addNetwork({"HFN", 1, 6, 1, 0, "x", 0, 0, 0, "CH9"});
         },
         "two networks named \"HFN\""},
        {"two ALE nets of one name",
         [](OxCodePlugLoader& l) {
             l.addAleNet({"NET1", "N", "HFN", 1, 1, "Q"});
         },
         "two ALE nets named \"NET1\""},
        {"comma in an ALE net's address",
         [](OxCodePlugLoader& l) {
             l.clearAleNets();
             l.addAleNet({"NET5", "N,1", "HFN", 1, 1, "A"});
         },
         "ALE net 1 address"},
        {"semicolon in a contact name",
         [](OxCodePlugLoader& l) {
             QVariantList row{"X", "A;B", "T"};
             for (int i = 3; i < 14; ++i) row << "";
             l.setAddressList(row);
         },
         "contact 1 \"A;B\""},
        {"comma in a key", [](OxCodePlugLoader& l) { l.addReportingKey("K2", "SECRET,PART"); },
         "reporting key 2 (\"K2\") value: it holds \",\""},
        {"comma in a URL", [](OxCodePlugLoader& l) { l.addReportingUrl("U2", "https://x/?a=1,2"); },
         "reporting URL 2 (\"U2\") address"},
        // The reader refuses what no page stores in a key or URL.
        {"NEL in a URL",
         [](OxCodePlugLoader& l) { l.addReportingUrl("U2", "https://x/r\xC2\x85SECRET"); },
         "reporting URL 2 (\"U2\") address: it holds a control, format or separator character"},
        {"direction mark in a key",
         [](OxCodePlugLoader& l) { l.addReportingKey("K2", "SECRET\xE2\x80\x8F"); },
         "reporting key 2 (\"K2\") value: it holds a control, format or separator character"},
        {"key ending in a space", [](OxCodePlugLoader& l) { l.addReportingKey("K2", "SECRET "); },
         "reporting key 2 (\"K2\") value: it holds a control, format or separator character, "
         "or white space at an end"},
        // A network's channel line carries the channel's mode, which the
        // reader takes only as the channel page offers it.
        {"channel mode the page does not offer",
         [](OxCodePlugLoader& l) {
             l.setChannelList({"CH1", "CH2"}, {1, 2}, {"USB", "CW"}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                              {0, 0});
         },
         "channel \"CH2\" of network \"HFN\": its mode \"CW\" is none of the channel page's"},
        {"channel mode in lower case",
         [](OxCodePlugLoader& l) {
             l.setChannelList({"CH1"}, {1}, {"lsb"}, {0}, {0}, {0}, {0}, {0});
         },
         "channel \"CH1\" of network \"HFN\": its mode \"lsb\""},
        {"comma in the emergency address",
         [](OxCodePlugLoader& l) { l.set_cfg_selcall_emergency_call_address("12,34"); },
         "the emergency call address \"12,34\""},
        {"line break in a device",
         [](OxCodePlugLoader& l) { l.set_cat_serial_device("/dev/tty\n[Keys]"); },
         "CatSerialDevice"},
        {"SELCAL32 network, which no reader takes",
         [](OxCodePlugLoader& l) {
             l.addNetwork({"S32", 1, 8, 1, 0, "x", 0, 0, 0, "CH1"});
         },
         "network 3 \"S32\": its type 8 lies outside 0 to 7"},
        // The reader trims the ends of every value.
        {"device ending in a space",
         [](OxCodePlugLoader& l) { l.set_audio_input_device("USB Audio "); },
         "[Audio] AudioInputDevice: its value begins or ends with white space"},
        {"channel beginning with a space",
         [](OxCodePlugLoader& l) {
             l.setChannelList({" CH1"}, {1}, {"USB"}, {0}, {0}, {0}, {0}, {0});
         },
         "[Channels] Channel1: its value begins or ends with white space"},
        {"member ending in a space",
         [](OxCodePlugLoader& l) {
             l.clearAleNets();
             l.addAleNet({"NET5", "N5", "HFN", 1, 1, "ALPHA,BRAVO "});
         },
         "[NET5 Members] Memb2: its value begins or ends with white space"},
        {"emergency address ending in a space",
         [](OxCodePlugLoader& l) { l.set_cfg_selcall_emergency_call_address("1234 "); },
         "[Controls] Control38: its value begins or ends with white space"},
        {"latitude beyond 90", [](OxCodePlugLoader& l) { l.set_location_lat(91.5); },
         "cannot save the location"},
        {"longitude beyond 180", [](OxCodePlugLoader& l) { l.set_location_lon(195.0); },
         "cannot save the location"},
        {"dot in a network name",
         [](OxCodePlugLoader& l) {
             l.addNetwork({"N.1", 1, 6, 1, 0, "x", 0, 0, 0, "CH1"});
         },
         "ptree is too deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OxCodePlugLoader l;
        fill(l);
        std::string path = dir.file("kept.oxp");
        cptest::write_text(path, "[General]\nVersion=old\n");
        c.spoil(l);
        EXPECT_EQ(l.saveCodePlug(file_url(path)), -1);
        std::string err = l.get_errorString().toStdString();
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_EQ(err.find("SECRET"), std::string::npos) << err;
        EXPECT_EQ(cptest::read_text(path), "[General]\nVersion=old\n");
    }
}

TEST(CodePlugSave, FileNamesComeFromFileUrls) {
    cptest::core_app();
    cptest::temp_dir dir;
    OxCodePlugLoader l;
    for (const char* bad : {"", "file://", "/tmp/x.oxp", "http://host/x.oxp"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(l.saveCodePlug(bad), -1);
        EXPECT_EQ(l.get_errorString(), "<unspecified file>: cannot open file");
    }
    std::string odd = dir.file("plan #2 100%.oxp");
    ASSERT_EQ(l.saveCodePlugDirectory(file_url(odd)), 0);
    EXPECT_TRUE(cptest::ini_witness(odd).ok);
    // A successful save leaves the last error text alone.
    EXPECT_EQ(l.get_errorString(), "<unspecified file>: cannot open file");

    std::string missing = dir.file("no/such/folder/x.oxp");
    EXPECT_EQ(l.saveCodePlug(file_url(missing)), -1);
    EXPECT_EQ(l.get_errorString().toStdString().rfind(missing + ": cannot open file", 0), 0u);
}

// A new file is readable by others at most, owner-only when it holds keys,
// whatever the umask allows; an existing file keeps a stricter mode of its
// own and never keeps a looser one.
TEST(CodePlugSave, FileModesFollowTheContentAndKeepAStricterOne) {
    cptest::core_app();
    cptest::temp_dir dir;
    OxCodePlugLoader keys;
    fill(keys);
    OxCodePlugLoader plain;
    plain.addReportingUrl("SHARES Reporting", "https://example.invalid/report");
    const auto station = &OxCodePlugLoader::saveCodePlugStation;
    const auto system = &OxCodePlugLoader::saveCodePlugSystem;
    const auto directory = &OxCodePlugLoader::saveCodePlugDirectory;
    const struct {
        const char* what;
        mode_t umask_, existing;  // existing 0: no file before
        OxCodePlugLoader* l;
        int (OxCodePlugLoader::*save)(const QString&);
        mode_t want;
    } cases[] = {
        {"new, no keys, umask 000", 0, 0, &plain, system, 0644},
        {"new, keys, umask 000", 0, 0, &keys, station, 0600},
        {"new, no keys, umask 077", 077, 0, &plain, system, 0600},
        {"new, no keys, umask 022", 022, 0, &plain, directory, 0644},
        {"existing 0640, no keys", 0, 0640, &plain, system, 0640},
        {"existing 0600, no keys", 0, 0600, &plain, directory, 0600},
        {"existing 0666, no keys", 0, 0666, &plain, system, 0644},
        {"existing 0644, keys", 0, 0644, &keys, station, 0600},
        {"existing 0640, keys", 0, 0640, &keys, &OxCodePlugLoader::saveCodePlug, 0600},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("plug" + std::to_string(++n) + ".oxp");
        if (c.existing) {
            cptest::write_text(path, "old");
            ASSERT_EQ(chmod(path.c_str(), c.existing), 0);
        }
        const mode_t old = umask(c.umask_);
        EXPECT_EQ((c.l->*c.save)(file_url(path)), 0) << c.l->get_errorString().toStdString();
        umask(old);
        EXPECT_EQ(cptest::file_mode(path), c.want);
    }

    // A reporting URL with a user and password, or a token in its query,
    // is a credential too, whatever the umask.
    const mode_t old = umask(0);
    for (const char* url : {"https://user:pw0rd@example.invalid/report",
                            "https://example.invalid/report?token=abc"}) {
        SCOPED_TRACE(url);
        const std::string path = dir.file("url" + std::to_string(++n) + ".oxp");
        OxCodePlugLoader l;
        l.addReportingUrl("SHARES Reporting", url);
        for (auto save : {&OxCodePlugLoader::saveCodePlugSystem, &OxCodePlugLoader::saveCodePlug}) {
            ASSERT_EQ((l.*save)(file_url(path)), 0);
            EXPECT_EQ(cptest::file_mode(path), 0600u);
        }
        ::unlink(path.c_str());
        ASSERT_EQ(l.saveCodePlugDirectory(file_url(path)), 0);
        EXPECT_EQ(cptest::file_mode(path), 0644u);
    }
    umask(old);
}

// The longest names a folder takes are saved (the temporary file beside
// them has a short name of its own); a link is followed and its target
// written, the link kept; a file that may not be written is refused and
// left as it was. No temporary file stays behind.
TEST(CodePlugSave, LongNamesLinksAndReadOnlyFiles) {
    cptest::core_app();
    cptest::temp_dir dir;
    OxCodePlugLoader l;
    fill(l);
    for (std::size_t len : {250u, 255u}) {
        const std::string name = std::string(len - 4, 'p') + ".oxp";
        ASSERT_EQ(l.saveCodePlugSystem(file_url(dir.file(name))), 0)
            << len << ": " << l.get_errorString().toStdString();
        EXPECT_TRUE(cptest::ini_witness(dir.file(name)).ok);
    }

    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    const std::string target = dir.file("real/plug.oxp");
    cptest::write_text(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/plug.oxp", dir.file("link.oxp").c_str()), 0);
    ASSERT_EQ(l.saveCodePlugSystem(file_url(dir.file("link.oxp"))), 0)
        << l.get_errorString().toStdString();
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.oxp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(cptest::ini_witness(target).ok) << cptest::read_text(target);
    EXPECT_EQ(cptest::file_mode(target), 0640u);
    // A link to nothing is refused, and nothing is made at its end.
    ASSERT_EQ(symlink("real/absent.oxp", dir.file("dangling.oxp").c_str()), 0);
    EXPECT_EQ(l.saveCodePlugSystem(file_url(dir.file("dangling.oxp"))), -1);
    EXPECT_NE(access(dir.file("real/absent.oxp").c_str(), F_OK), 0);

    const std::string locked = dir.file("locked.oxp");
    cptest::write_text(locked, "keep me");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    EXPECT_EQ(l.saveCodePlugSystem(file_url(locked)), -1);
    EXPECT_EQ(l.get_errorString().toStdString(), locked + ": cannot open file (Permission denied)");
    EXPECT_EQ(cptest::read_text(locked), "keep me");
    EXPECT_EQ(cptest::file_mode(locked), 0444u);

    const auto listing = cptest::run("ls -A '" + dir.path + "' '" + dir.file("real") + "'");
    EXPECT_EQ(listing.first.find(".tmp"), std::string::npos) << listing.first;
}

// What a station saves loads again at the size bound: a plug that loads
// but whose save would pass the bound (a save adds the controls, radio and
// audio and numbers every key) is refused naming the bound, and nothing is
// written; a plug just under the bound in the form a save writes is saved
// and loads back equal.
TEST(CodePlugSave, PlugsAtTheSizeBoundSaveToFilesThatLoad) {
    cptest::core_app();
    cptest::temp_dir dir;
    const std::size_t bound = codeplug::kMaxFileBytes;
    // Channel lines up to the bound, numbered from 1, with the key that
    // key(n) gives; names of the 30 characters the pages take, so fewer
    // lines fill it.
    const auto fill_to_bound = [bound](std::string text, std::string (*key)(int)) {
        for (int n = 1;; ++n) {
            const std::string number = std::to_string(n);
            const std::string line = key(n) + "=" + std::string(30 - number.size(), 'C') + number +
                                     ",7000000,7000000,1,1,0\n";
            if (text.size() + line.size() > bound) return text;
            text += line;
        }
    };

    const std::string short_keys = fill_to_bound(
        "[General]\nVersion=1.0\nDate=d\nFormatVersion=1.0\nCreated=c\nComment=x\n[Channels]\n",
        [](int n) { return "C" + std::to_string(n); });
    ASSERT_GT(short_keys.size(), bound - 64);
    cptest::write_text(dir.file("short.oxp"), short_keys);
    OxCodePlugLoader a;
    ASSERT_EQ(a.loadCodePlugFile(file_url(dir.file("short.oxp"))), 0)
        << a.get_errorString().toStdString();
    EXPECT_EQ(a.saveCodePlug(file_url(dir.file("grown.oxp"))), -1);
    const std::string error = a.get_errorString().toStdString();
    EXPECT_EQ(error.rfind("cannot save: the code plug would be ", 0), 0u) << error;
    EXPECT_NE(error.find(" bytes, more than the 4194304 bytes a code plug may hold"),
              std::string::npos)
        << error;
    EXPECT_NE(access(dir.file("grown.oxp").c_str(), F_OK), 0);

    // A station's plug whose channels fill the save to the bound (on the
    // day of the longest name: no save of it is longer) saves, and the
    // file loads back equal.
    OxCodePlugLoader station, back;
    fill(station);
    station.setChannelList({}, {}, {}, {}, {}, {}, {}, {});
    ASSERT_EQ(station.saveCodePlug(file_url(dir.file("base.oxp"))), 0);
    std::string base = cptest::read_text(dir.file("base.oxp"));
    const std::size_t created = base.find("Created=");
    ASSERT_NE(created, std::string::npos);
    base.replace(created, base.find('\n', created) - created,
                 "Created=23:59:59 Wednesday 31 Dec 2025");
    const std::string full =
        fill_to_bound(base + "[Channels]\n", [](int n) { return "Channel" + std::to_string(n); });
    QVariantList names, freqs, modes, ones, zeros;
    for (std::size_t at = full.find("\nChannel"); at != std::string::npos;
         at = full.find("\nChannel", at + 1)) {
        const std::size_t name = full.find('=', at) + 1;
        names << QString::fromStdString(full.substr(name, full.find(',', name) - name));
        freqs << 7000000;
        modes << "USB";
        ones << 1;
        zeros << 0;
    }
    station.setChannelList(names, freqs, modes, ones, ones, ones, ones, zeros);
    ASSERT_EQ(station.saveCodePlug(file_url(dir.file("full.oxp"))), 0)
        << station.get_errorString().toStdString();
    const std::size_t size = cptest::read_text(dir.file("full.oxp")).size();
    EXPECT_LE(size, bound);
    EXPECT_GT(size, bound - 64);
    ASSERT_EQ(back.loadCodePlugFile(file_url(dir.file("full.oxp"))), 0)
        << back.get_errorString().toStdString();
    EXPECT_EQ(back.getChannelList().size(), names.size() * 12);
    EXPECT_TRUE(back.getChannelList() == station.getChannelList());
    EXPECT_EQ(back.getNetworkList(), station.getNetworkList());
    EXPECT_EQ(back.getKeyList(), station.getKeyList());
}

}  // namespace
}  // namespace tavrel
