// Loading code-plug files: what each section gives, the rules that read a
// field as 0, the bad-input table (every error names its line and changes
// nothing), and file URLs.
#include <QVariantList>
#include <string>

#include "codeplugs/oxcodeplugloader.h"
#include "codeplugs_test_support.h"

namespace tavrel {
namespace {

using cptest::data_file;
using cptest::file_url;

// Loads code-plug texts, some from fixture files and some composed in a temporary folder, through
// OxCodePlugLoader and checks what its getters give back. A test that needs the whole state copies
// it with snap() into a Snapshot. Comparing two snapshots shows either that two spellings of one
// plug load alike, or that a refused load left an earlier good load as it was. The result code
// says whether a load succeeded, get_errorString() gives the wording, and the mailbox log is
// drained with take_log() before a load whose log lines are to be checked. The loaders live within
// one test, and core_app() comes first in each.
const char* const kGeneral =
    "[General]\nVersion=1.0\nDate=d\nFormatVersion=1.0\nCreated=c\nComment=x\n";

// Everything a loader holds that the pages can read.
struct Snapshot {
    // These are the flat lists the loader's getters return, with a fixed number of values per
    // entry and no separators between entries: 12 for a channel, 11 for a network, 5 for a band, 6
    // for an ALE net, 4 for a contact. Comparing them as whole lists therefore catches a changed
    // value, a lost entry and a changed order alike.
    QVariantList channels, bands, networks, nets, addresses, selfs, keys, urls;
    // Holds the loaded_ flags in the order snap() lists them, 14 in all. A vector compares its
    // length as well as its values, so the flags can be checked as one value or looped over
    // without naming them.
    std::vector<bool> flags;
    // Taken from get_ale_retries(), get_ale_call_scan() and get_ale_call_scan_cycles(), in that
    // order. The brace list in snap() fills members by position, so three ints in another order
    // would compile without complaint and sit under the wrong names.
    int retries, scan, cycles;
    // Three texts stand for the radio, location and controls parts of the plug, which have no list
    // getter of their own in this snapshot.
    QString radio, grid, emergency;
    // Compared bit for value with ==, which is right here because both sides come from the same
    // parsing code. A NaN would compare unequal even to itself, so a loader that had taken one
    // would fail the unchanged check instead of slipping through it.
    double lat;
    // True when all the members above match. A value added to the loader takes part in the
    // before-and-after checks once it has a member here, a getter call in snap() at the same
    // position and a term in this chain; a member left out of the chain would be copied but not
    // compared.
    bool operator==(const Snapshot& o) const {
        return channels == o.channels && bands == o.bands && networks == o.networks &&
               nets == o.nets && addresses == o.addresses && selfs == o.selfs && keys == o.keys &&
               urls == o.urls && flags == o.flags && retries == o.retries && scan == o.scan &&
               cycles == o.cycles && radio == o.radio && grid == o.grid &&
               emergency == o.emergency && lat == o.lat;
    }
};

// Builds the Snapshot by aggregate initialisation, so the calls must follow the order in which the
// members are declared. The members are values and not references, which lets a snapshot taken
// before a second load keep the old state for comparison afterwards.
Snapshot snap(OxCodePlugLoader& l) {
    return {l.getChannelList(),
            l.getBandList(),
            l.getNetworkList(),
            l.getAleNetList(),
            l.getAddressList(),
            l.getSelfAddressList(),
            l.getKeyList(),
            l.getReportingUrlList(),
            {l.loaded_channels(), l.loaded_controls(), l.loaded_networks(), l.loaded_directory(),
             l.loaded_radio(), l.loaded_audio(), l.loaded_keys(), l.loaded_urls(),
             l.loaded_ale_nets(), l.loaded_ale_self_addrs(), l.loaded_bands(),
             l.loaded_ale_net_members(), l.loaded_location(), l.loaded_modes()},
            l.get_ale_retries(),
            l.get_ale_call_scan(),
            l.get_ale_call_scan_cycles(),
            l.get_radio_type(),
            l.get_operator_grid(),
            l.get_cfg_selcall_emergency_call_address(),
            l.get_location_lat()};
}

// Ties the contents of good.oxp to exact getter results, section by section. Other tests here load
// the same fixture as their reference or as the state to be preserved, so a change to the fixture
// has to be matched by the expectations in this test.
TEST(CodePlugLoad, GoodFileGivesEverySection) {
    cptest::core_app();
    OxCodePlugLoader l;
    // An ASSERT and not an EXPECT: after a failed load the checks below would only repeat the
    // failure many times over. The loader's own error text is streamed into the message to say
    // why.
    ASSERT_EQ(l.loadCodePlugFile(file_url(data_file("good.oxp"))), 0)
        << l.get_errorString().toStdString();
    // An empty text here means that no part was found absent. A load can also return 0 and leave a
    // text behind, as MissingPartsAreReportedNotFatal shows with its missing [Location], so the
    // result code and the text have to be checked separately.
    EXPECT_EQ(l.get_errorString(), "");
    // The range is a member of the temporary that snap() returns, and binding to a member keeps
    // the whole Snapshot alive until the loop ends. A getter function returning a reference to the
    // flags would not extend that lifetime in the same way.
    for (bool f : snap(l).flags) EXPECT_TRUE(f);

    // Controls: "ALE Call Scan Cycles" is not taken for "ALE Call Scan";
    // the address is the second field; unknown names pass.
    EXPECT_EQ(l.get_ale_lqa_decay(), 7);
    // Control lines carry a name and a value, such as "ALE Retries,3", and the name decides which
    // setting takes the value. The number in the key, as in Control1, plays no part in the choice:
    // the emergency address case in the table below uses the bare key C.
    EXPECT_EQ(l.get_ale_retries(), 3);
    EXPECT_EQ(l.get_ale_call_scan_cycles(), 4);
    EXPECT_EQ(l.get_ale_call_scan(), 2);
    EXPECT_EQ(l.get_scan_allow(), 1);
    // A negative threshold shows that the value is read as a signed number and keeps its sign.
    EXPECT_EQ(l.get_cfg_call_detect_threshold(), -5);
    // The emergency address is kept as text although it looks like a number, so it is compared
    // with a string; leading zeros or letters in such an address would not survive a detour
    // through an int.
    EXPECT_EQ(l.get_cfg_selcall_emergency_call_address(), "1234");

    EXPECT_EQ(l.get_radio_type(), "IC-7300");
    EXPECT_EQ(l.get_cat_serial_device(), "/dev/ttyUSB0");
    // Several radio and audio settings come back as texts, the flag "0" and the level "60" among
    // them, while the operator audio switch below is tested as a truth value. The expectations
    // follow the getters' types and not the look of the file.
    EXPECT_EQ(l.get_cat_serial_device_rtscts(), "0");
    EXPECT_EQ(l.get_audio_output_level(), "60");
    EXPECT_TRUE(l.get_operator_audio_enable());
    EXPECT_EQ(l.get_operator_audio_output_level(), "80");

    // Channels: "\x2F," is dropped (so CH2 has five fields: traffic off and
    // an unreadable scan flag read as 0).
    QVariantList ch = l.getChannelList();
    // Twelve values per channel, three channels. The ASSERT guards the index arithmetic below:
    // ch[24 + 1] on a shorter list would read past its end instead of failing a check.
    ASSERT_EQ(ch.size(), 3 * 12);
    // The first channel is compared as a full row, which fixes the position of each value:
    // frequency at 0, name at 1, mode at 2. The other two channels are then checked at single
    // offsets, 12 * row + column.
    EXPECT_EQ(ch.mid(0, 12), (QVariantList{7102000, "CH1", "USB", "NONE", true, 6, true, 10, false,
                                           false, true, true}));
    // Row 1 starts at index 12, so 12 + 1 is the second channel's name and 12 + 0 its frequency.
    EXPECT_EQ(ch[12 + 1], "CH2");
    EXPECT_EQ(ch[12 + 0], 10145000);
    EXPECT_EQ(ch[12 + 4], false);
    EXPECT_EQ(ch[12 + 11], false);
    EXPECT_EQ(ch[24 + 1], "CH3");

    // Bands: transmit only with receive.
    EXPECT_EQ(l.getBandList(),
              (QVariantList{"40m", 7000000, 7300000, true, true, "30m", 10100000, 10150000, false,
                            false, "20m", 14000000, 14350000, true, false}));

    // Networks with their channel sections ("\x2F" dropped); unreadable
    // preamble and voice read as 0.
    EXPECT_EQ(l.getNetworkList(),
              (QVariantList{"HFN", true,  6, 30, 60, 5, "SHARES", true,  false, true,  "CH1,CH3",
                            "SEL", false, 4, 10, 0,  0, "None",   false, true,  false, "CH2"}));

    // Six values per net: name, address, network, two settings, then the members joined with ",".
    // The tune time that a net's line also carries has no place in this list.
    EXPECT_EQ(l.getAleNetList(), (QVariantList{"NET1", "N1", "HFN", 1, true, "K1ABC,W2XYZ"}));
    // Three values per self address: the address, its network and its flag. The second entry's
    // false shows that an address switched off is still listed and not dropped.
    EXPECT_EQ(l.getSelfAddressList(), (QVariantList{"K9ME", "HFN", true, "K9YOU", "SEL", false}));
    // Keys come back as name and key side by side, so a plug with one key gives a list of two. The
    // reporting URLs below have the same shape.
    EXPECT_EQ(l.getKeyList(), (QVariantList{"SHARES Reporting", "SECRETKEY123"}));
    EXPECT_EQ(l.getReportingUrlList(),
              (QVariantList{"SHARES Reporting", "https://example.invalid/report"}));

    // Contacts: pairs of one network join; one empty pair gives empty
    // texts (a contact without addresses).
    EXPECT_EQ(l.getAddressList(), (QVariantList{"ALPHA", "Base", "AA1;AA2,BB1", "NET1,NET2",
                                                "GAMMA", "Fixed", "", ""}));

    // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, since the decimal
    // text has no exact binary form. The second coordinate is negative and small, which also
    // covers the sign of a value that begins with 0.
    EXPECT_DOUBLE_EQ(l.get_location_lat(), 51.4779);
    EXPECT_DOUBLE_EQ(l.get_location_lon(), -0.0015);
    EXPECT_EQ(l.get_operator_grid(), "IO91wl");
}

// Rewrites good.oxp with different line ends and spacing, loads each variant into a loader of its
// own, and requires the same Snapshot as the untouched file gives. The comparison stands in for a
// list of expected values, so this test follows the fixture when it changes.
TEST(CodePlugLoad, LineEndsSpacesAndAByteOrderMarkDoNotMatter) {
    cptest::core_app();
    cptest::temp_dir dir;
    // Two strings: text is the fixture as read, crlf starts empty and is built up from it
    // character by character.
    std::string text = cptest::read_text(data_file("good.oxp")), crlf;
    // Traced on "Key=v" and its line end: the letters are copied, "=" becomes "  =  ", and the
    // newline is preceded by a space and a carriage return, giving "Key  =  v", a space, CR and
    // LF. An "=" inside a compared value would be spread out too and make the snapshots differ, so
    // the fixture has to keep "=" out of such values.
    for (char c : text) {
        // No else follows this branch: after the space and carriage return are added, the newline
        // itself still falls through to the copy below. Making it the first arm of the next if
        // would swallow the line ends and join the file into one line.
        if (c == '\n') crlf += " \r";
        if (c == '=')
            crlf += "  =  ";
        else
            crlf += c;
    }
    cptest::write_text(dir.file("crlf.oxp"), crlf);
    // A byte-order mark at the very start, as some editors write one
    // (before the section header: before a comment it would pass unseen).
    cptest::write_text(dir.file("bom.oxp"), "\xEF\xBB\xBF" + crlf.substr(crlf.find("[General]")));
    // Three separate loaders, so that nothing from one load can be left over and make a later one
    // look right. The first holds the plain file and serves as the reference for the other two.
    OxCodePlugLoader a, b, c;
    ASSERT_EQ(a.loadCodePlugFile(file_url(data_file("good.oxp"))), 0);
    ASSERT_EQ(b.loadCodePlugFile(file_url(dir.file("crlf.oxp"))), 0)
        << b.get_errorString().toStdString();
    EXPECT_TRUE(snap(a) == snap(b));
    ASSERT_EQ(c.loadCodePlugFile(file_url(dir.file("bom.oxp"))), 0)
        << c.get_errorString().toStdString();
    EXPECT_TRUE(snap(a) == snap(c));
}

// Each bad file is loaded over a good load: the load fails, the error
// names the line, and the loader still holds the good load.
TEST(CodePlugLoad, BadInputFailsWholeAndNamesTheLine) {
    // The table is a list of whole plug texts with the refusal each must bring. The loop after it
    // runs them all through the same steps, so a new rule of the reader needs one more entry and
    // no new code.
    cptest::core_app();
    cptest::temp_dir dir;
    // Some texts split a literal right after an escape, as in "CH\x7f" followed by "1,USB". A hex
    // escape takes in as many hex digits as follow it, so "\x7f1" would be read as one oversized
    // escape. Digits and the letters A to F need the split; "\x01N" does not, because N is no hex
    // digit.
    struct Case {
        // Shown through SCOPED_TRACE when a check fails, which is the quickest way to tell which
        // entry of the table it was.
        const char* what;
        std::string text;
        // In "escape left over" the name starts as A\x2F\x2F followed by two commas. The reader
        // deletes one "\x2F,", which leaves A\x2F, and so forms the same sequence again. The line
        // then has its five fields, yet a save of it would not read back the same, hence an error
        // that speaks of saving.
        std::string error;  // the error text ends with this
    } cases[] = {
        {"duplicate key",
         std::string(kGeneral) + "[Channels]\nChannel1=a,1,1,0,0\nChannel1=b,2,2,0,0\n",
         "(9): duplicate key name"},
        {"duplicate section", std::string(kGeneral) + "[Keys]\nKey1=a,b,\n[Keys]\nKey2=c,d,\n",
         "(9): duplicate section name"},
        {"unmatched [", std::string(kGeneral) + "[Keys\n", "(7): unmatched '['"},
        {"no key", std::string(kGeneral) + "[Keys]\n=x\n", "(8): key expected"},
        {"no General.Comment",
         "[General]\nVersion=1.0\nDate=d\nFormatVersion=1.0\nCreated=c\n[Keys]\nKey1=a,b,\n",
         "No such node (General.Comment)"},
        {"control without value", std::string(kGeneral) + "[Controls]\nControl1=ALE Retries\n",
         "(8): failed to parse ALE Retries"},
        {"control not a number", std::string(kGeneral) + "[Controls]\nControl1=ALE Retries,x\n",
         "(8): failed to parse ALE Retries,x"},
        {"address without value",
         std::string(kGeneral) + "[Controls]\nControl1=Cfg Selcall Emergency Call Address\n",
         "(8): failed to parse Cfg Selcall Emergency Call Address"},
        {"operator audio not a number",
         std::string(kGeneral) +
             "[Audio]\nAudioInputDevice=a\nAudioOutputDevice=b\nAudioInputLevel=1\n"
             "AudioOutputLevel=2\nOperatorAudioEnable=yes\n",
         "(12): failed to parse yes"},
        {"mode bandwidth", std::string(kGeneral) + "[Modes]\nMode1=USB,wide\n",
         "(8): failed to parse USB,wide"},
        {"channel frequency", std::string(kGeneral) + "[Channels]\nChannel1=a,7 MHz,7,1,1\n",
         "(8): failed to parse a,7 MHz,7,1,1"},
        {"band stop", std::string(kGeneral) + "[Bands]\nBand1=a,1,high,1,1\n",
         "(8): failed to parse a,1,high,1,1"},
        {"network type 8", std::string(kGeneral) + "[Networks]\nNetwork1=n,1,8,30,60,0,x,0,0,0\n",
         "(8): failed to parse n,1,8,30,60,0,x,0,0,0"},
        {"network scan flag", std::string(kGeneral) + "[Networks]\nN=n,on,6,30,60,0,x,0,0,0\n",
         "(8): failed to parse n,on,6,30,60,0,x,0,0,0"},
        {"ALE net tune time", std::string(kGeneral) + "[ALE Nets]\nNet1=a,b,c,1,1,t,\n",
         "(8): failed to parse a,b,c,1,1,t,"},
        {"self address fields", std::string(kGeneral) + "[ALE Self Addresses]\nS=K1,HFN\n",
         "(8): Self Addresses: expected 3 fields, found 2"},
        {"self address flag", std::string(kGeneral) + "[ALE Self Addresses]\nS=K1,HFN,yes\n",
         "(8): failed to parse K1,HFN,yes"},
        {"key fields", std::string(kGeneral) + "[Keys]\nKey1=lonely\n",
         "(8): Keys: expected 2 fields, found 1"},
        {"url fields", std::string(kGeneral) + "[Reporting URLs]\nURL1=lonely\n",
         "(8): Reporting URLs: expected 2 fields, found 1"},
        {"contact fields", std::string(kGeneral) + "[Contacts]\nContact1=A;B\n",
         "(8): Addresses: expected 3 fields, found 2"},
        {"coordinates", std::string(kGeneral) + "[Location]\nCoordinates=51.5 N,0.1\n",
         "(8): failed to parse 51.5 N,0.1"},
        // A "," would split the contact's address group on the next save.
        {"comma in a contact address", cptest::read_text(data_file("contact_comma.oxp")),
         "(8): Addresses: the address \"AB,CD\" of ALPHA holds \",\", which a contact cannot "
         "keep"},
        {"comma in a contact network",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;NET1,NET2;AB\n",
         "(8): Addresses: the network \"NET1,NET2\" of ALPHA holds \",\", which a contact "
         "cannot keep"},
        // Coordinates that are no place on earth.
        {"NaN coordinates", cptest::read_text(data_file("nan_coordinates.oxp")),
         "(8): the coordinates nan,nan are no latitude within 90 and longitude within 180 "
         "degrees"},
        {"infinite coordinates", std::string(kGeneral) + "[Location]\nCoordinates=inf,-inf\n",
         "(8): the coordinates inf,-inf are no latitude within 90 and longitude within 180 "
         "degrees"},
        {"coordinates out of range", std::string(kGeneral) + "[Location]\nCoordinates=1000,-5000\n",
         "(8): the coordinates 1000,-5000 are no latitude within 90 and longitude within 180 "
         "degrees"},
        // Names the station keeps in ","- and ";"-joined lists (a network's
        // channels, a contact's networks and addresses).
        {"semicolon in a channel name",
         std::string(kGeneral) + "[Channels]\nChannel1=CH;1,7000000,7000000,1,1,0\n",
         "(8): the channel \"CH;1\" holds \";\", which a name in the station's lists cannot "
         "hold"},
        {"semicolon in a network name",
         std::string(kGeneral) + "[Networks]\nNetwork1=A;B,1,6,300,0,10,None,0,1,1\n",
         "(8): the network \"A;B\" holds \";\", which a name in the station's lists cannot "
         "hold"},
        {"semicolon in a network's channel",
         std::string(kGeneral) + "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CH1,USB\nChan2=CH;2,USB\n",
         "(11): network HFN's channel \"CH;2\" holds \";\", which a name in the "
         "station's lists cannot hold"},
        {"semicolon in an ALE net name",
         std::string(kGeneral) + "[ALE Nets]\nNet1=N;1,N1,HFN,1,1,0,\n",
         "(8): the ALE net \"N;1\" holds \";\", which a name in the station's lists cannot "
         "hold"},
        {"semicolon in an ALE net's network",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,H;FN,1,1,0,\n",
         "(8): ALE net NET1's network \"H;FN\" holds \";\", which a name in the "
         "station's lists cannot hold"},
        {"semicolon in a self address",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=K9;ME,HFN,1\n",
         "(8): the self address \"K9;ME\" holds \";\", which a name in the station's lists "
         "cannot hold"},
        {"semicolon in a self address's network",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=K9ME,H;FN,1\n",
         "(8): self address K9ME's network \"H;FN\" holds \";\", which a name in the "
         "station's lists cannot hold"},
        // A "," inside a channel's name makes one field too many: the rest
        // would be read as the wrong fields (a channel "CH" at 2 Hz).
        {"channel line of seven fields",
         std::string(kGeneral) + "[Channels]\nChannel1=CH1,7100000,7100000,1,1,0\nChannel2=CH,2,"
                                 "7200000,7200000,0,1,0\n",
         "(9): the channel line holds 7 fields; a channel has at most 6 (name, frequency, "
         "frequency, scan, transmit, traffic)"},
        // AUTO stands for the automatic choice of channel, in any case.
        {"channel named AUTO",
         std::string(kGeneral) + "[Channels]\nChannel1=AUTO,7000000,7000000,1,1,0\n",
         "(8): the channel \"AUTO\" is named AUTO, which stands for the automatic choice of "
         "channel"},
        {"channel named auto",
         std::string(kGeneral) + "[Channels]\nChannel1=Auto,7000000,7000000,1,1\n",
         "(8): the channel \"Auto\" is named AUTO, which stands for the automatic choice of "
         "channel"},
        // Control and format characters: a tab, a C0 control, DEL, a C1
        // control, a direction mark, a zero-width no-break space.
        {"tab in a channel name",
         std::string(kGeneral) + "[Channels]\nChannel1=P\tQ,7000000,7000000,1,1,0\n",
         "(8): the channel \"P<U+0009>Q\" holds a control or format character, which a name "
         "cannot hold"},
        {"control character in a network name",
         std::string(kGeneral) + "[Networks]\nNetwork1=H\x01N,1,6,300,0,10,None,0,1,1\n",
         "(8): the network \"H<U+0001>N\" holds a control or format character, which a name "
         "cannot hold"},
        {"DEL in a network's channel",
         std::string(kGeneral) + "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CH\x7f"
                                 "1,USB\n",
         "(10): network HFN's channel \"CH<U+007F>1\" holds a control or format character, "
         "which a name cannot hold"},
        {"C1 control in an ALE net name",
         std::string(kGeneral) + "[ALE Nets]\nNet1=N\xC2\x85"
                                 "1,N1,HFN,1,1,0,\n",
         "(8): the ALE net \"N<U+0085>1\" holds a control or format character, which a name "
         "cannot hold"},
        {"direction mark in a self address",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=K9\xE2\x80\x8EME,HFN,1\n",
         "(8): the self address \"K9<U+200E>ME\" holds a control or format character, which a "
         "name cannot hold"},
        {"zero-width no-break space in a self address's network",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=K9ME,HF\xEF\xBB\xBFN,1\n",
         "(8): self address K9ME's network \"HF<U+FEFF>N\" holds a control or format character, "
         "which a name cannot hold"},
        // A lone CR stays inside its value, where no save could write it.
        {"carriage return inside a value", cptest::read_text(data_file("lone_cr.oxp")),
         "(8): carriage return inside a line"},
        // Values that would not save as they read: white space at the end
        // of a value once its fields are rejoined, "\x2F," left over after
        // the reader's deletion, two networks sharing one channel section.
        {"emergency address with a trailing space",
         std::string(kGeneral) + "[Controls]\nC=Cfg Selcall Emergency Call Address,1234 ,x\n",
         "(cannot save [Controls] Control38: its value begins or ends with white space, which "
         "the code-plug file does not keep)"},
        {"escape left over", std::string(kGeneral) + "[Channels]\nC=A\\x2F\\x2F,,1,1,0,0\n",
         "it holds \"\\x2F,\", which the reader removes)"},
        {"two networks, one channel section",
         std::string(kGeneral) + "[Networks]\nN1=HFN,1,6,1,0,0,x,0,0,0\nN2=HFN,1,6,1,0,0,x,0,0,0\n"
                                 "[HFN Channels]\nChan1=CH1,USB\n",
         "they would share one section and read back as one list)"},
        // White space at either end of a name, of any kind: the pages trim
        // what is typed, so "AUTO " would be taken for AUTO and an edit of
        // "HFN" + no-break space would make a second HFN.
        {"channel name with a trailing space",
         std::string(kGeneral) + "[Channels]\nChannel1=AUTO ,7000000,7000000,1,1,0\n",
         "(8): the channel \"AUTO \" begins or ends with white space, which a name cannot hold"},
        {"channel name after a no-break space",
         std::string(kGeneral) + "[Channels]\nChannel1=\xC2\xA0"
                                 "CH2,7000000,7000000,1,1,0\n",
         "(8): the channel \"<U+00A0>CH2\" begins or ends with white space, which a name cannot "
         "hold"},
        {"network name before a no-break space",
         std::string(kGeneral) + "[Networks]\nNetwork1=HFN\xC2\xA0,1,6,300,0,10,None,0,1,1\n",
         "(8): the network \"HFN<U+00A0>\" begins or ends with white space, which a name cannot "
         "hold"},
        {"network's channel with a trailing space",
         std::string(kGeneral) + "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CH1 ,USB\n",
         "(10): network HFN's channel \"CH1 \" begins or ends with white space, "
         "which a name cannot hold"},
        {"ALE net name before an ideographic space",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1\xE3\x80\x80,N1,HFN,1,1,0,\n",
         "(8): the ALE net \"NET1<U+3000>\" begins or ends with white space, "
         "which a name cannot hold"},
        {"self address with a trailing space",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=K9ME ,HFN,1\n",
         "(8): the self address \"K9ME \" begins or ends with white space, "
         "which a name cannot hold"},
        // Line and paragraph separators.
        {"line separator in a channel name",
         std::string(kGeneral) + "[Channels]\nChannel1=CH\xE2\x80\xA8"
                                 "1,7000000,7000000,1,1,0\n",
         "(8): the channel \"CH<U+2028>1\" holds a line or paragraph separator, which a name "
         "cannot hold"},
        {"paragraph separator in a self address's network",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=K9ME,HF\xE2\x80\xA9N,1\n",
         "(8): self address K9ME's network \"HF<U+2029>N\" holds a line or paragraph separator, "
         "which a name cannot hold"},
        // ALE-net addresses and members: the 38 characters of the ALE
        // address set, as the ALE-net CSV import takes them; each member
        // in the slot its key names, from 1 without a gap or a repeat.
        {"direction mark in an ALE net's address",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N\xE2\x80\x8E"
                                 "1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\n",
         "(8): ALE net NET1's address \"N<U+200E>1\" holds a character outside the ALE address "
         "set (A-Z, 0-9, @ and ?)"},
        {"empty ALE net address",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,,HFN,1,1,0,\n[NET1 Members]\nMemb1=K9ME\n",
         "(8): ALE net NET1's address is empty"},
        {"C1 control in a member",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\nMemb2=AB\xC2\x9F"
                                 "C\n",
         "(11): ALE net NET1's member in slot 2 \"AB<U+009F>C\" holds a character outside the "
         "ALE address set (A-Z, 0-9, @ and ?)"},
        {"space in a member",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=BRA VO\n",
         "(10): ALE net NET1's member in slot 1 \"BRA VO\" holds a character outside the ALE "
         "address set (A-Z, 0-9, @ and ?)"},
        {"member slots with a gap",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\nMemb3=K1ABC\n",
         "(11): ALE net NET1's member in slot 3 leaves slot 2 empty"},
        {"member slot given twice",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\nMemb01=K1ABC\n",
         "(11): ALE net NET1's member in slot 1 is given twice (first as Memb1)"},
        {"empty member",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\nMemb2=\nMemb3=K1ABC\n",
         "(11): ALE net NET1's member in slot 2 is empty"},
        {"member key that names no slot",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\nMember=K1ABC\n",
         "(11): the key Member names no member slot of ALE net NET1 (Memb1 to Memb32)"},
        {"member slot beyond 32",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb33=K9ME\n",
         "(10): the key Memb33 names no member slot of ALE net NET1 (Memb1 to Memb32)"},
        // Lines that used to be skipped without a word.
        {"channel line of four fields",
         std::string(kGeneral) + "[Channels]\nChannel1=CH1,7100000,7100000,1,1,0\n"
                                 "Channel2=CH2,7200000,7200000,1\n",
         "(9): the channel line holds 4 fields; a channel has at least 5 (name, frequency, "
         "frequency, scan, transmit)"},
        {"network line a field short",
         std::string(kGeneral) + "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1\n",
         "(8): the network line holds 9 fields; a network has 10 (name, scan, type, dwell, "
         "sounding "
         "interval, preamble, report system, voice, transmit, filter)"},
        {"ALE net line of six fields",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0\n",
         "(8): the ALE net line holds 6 fields; an ALE net has 7 (name, address, network, link, "
         "response, tune time, then the empty field after the last \",\")"},
        {"ALE net without its members",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\nNet2=NET2,N2,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\n",
         "(9): the ALE net \"NET2\" has no [NET2 Members] section"},
        // Channels without a name or a frequency, and one name twice.
        {"empty channel name",
         std::string(kGeneral) + "[Channels]\nChannel1=,7000000,7000000,1,1,0\n",
         "(8): the channel has no name"},
        {"channel frequency 0", std::string(kGeneral) + "[Channels]\nChannel1=CH1,0,0,1,1,0\n",
         "(8): the channel \"CH1\" has the frequency 0, which is not above 0 Hz"},
        {"negative channel frequency",
         std::string(kGeneral) + "[Channels]\nChannel1=CH1,-7000000,-7000000,1,1,0\n",
         "(8): the channel \"CH1\" has the frequency -7000000, which is not above 0 Hz"},
        {"one channel name twice",
         std::string(kGeneral) + "[Channels]\nChannel1=CH1,7000000,7000000,1,1,0\n"
                                 "Channel2=CH1,7100000,7100000,1,1,0\n",
         "(9): the channel \"CH1\" is given twice (first as Channel1)"},
        // The grid square and the reporting key as the operator and
        // reporting pages take them.
        {"grid square with markup and a direction mark",
         std::string(kGeneral) + "[Location]\nGridsquare=<b>ZZ</b>\xE2\x80\x8F\n",
         "(8): the grid square \"<b>ZZ</b><U+200F>\" is no Maidenhead locator (such as IO91wl)"},
        {"grid square beyond the fields", std::string(kGeneral) + "[Location]\nGridsquare=ZZ99\n",
         "(8): the grid square \"ZZ99\" is no Maidenhead locator (such as IO91wl)"},
        {"reporting key with a direction mark",
         std::string(kGeneral) + "[Keys]\nKey1=SHARES Reporting,SEC\xE2\x80\x8ERET,\n",
         "(8): the key \"SHARES Reporting\" holds a control, format or separator character, or "
         "begins or ends with white space, which a key cannot hold"},
        // Lines that were passed over in silence.
        {"band line of four fields",
         std::string(kGeneral) + "[Bands]\nBand1=40m,7000000,7300000,1,1\nBand2=30m,10100000,"
                                 "10150000,1\n",
         "(9): the band line holds 4 fields; a band has 5 (name, start, stop, receive, "
         "transmit)"},
        {"mode line of one field", std::string(kGeneral) + "[Modes]\nMode1=USB,3000\nMode2=LSB\n",
         "(9): the mode line holds 1 field; a mode has 2 (name, bandwidth)"},
        {"network's channel line of one field",
         std::string(kGeneral) + "[Channels]\nChannel1=CB,27000000,27000000,1,1,0\n"
                                 "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CH1,USB\nChan2=CB\n",
         "(13): network HFN's channel line holds 1 field; a network's channel has 2 (name, "
         "mode)"},
        // The mode on a network's channel line is the channel's own: a
        // third field, a mode the channel page does not offer, or a second
        // mode for a channel refuses the plug.
        {"network's channel line of three fields",
         std::string(kGeneral) + "[Channels]\nChannel1=CB,27000000,27000000,1,1,0\n"
                                 "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CB,LSB,USB\n",
         "(12): network HFN's channel line holds 3 fields; a network's channel has 2 (name, "
         "mode)"},
        {"network's channel in a mode the page does not offer",
         std::string(kGeneral) + "[Channels]\nChannel1=CB,27000000,27000000,1,1,0\n"
                                 "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CB,CW\n",
         "(12): network HFN's channel \"CB\" has the mode \"CW\", none of the channel page's "
         "(USB, LSB, FM, AM)"},
        {"network's channel without a mode",
         std::string(kGeneral) + "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CB,\n",
         "(10): network HFN's channel \"CB\" has the mode \"\", none of the channel page's "
         "(USB, LSB, FM, AM)"},
        {"channel of two modes",
         std::string(kGeneral) + "[Channels]\nChannel1=CB,27000000,27000000,1,1,0\n"
                                 "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
                                 "Network2=SEL,1,4,300,0,10,None,0,1,1\n"
                                 "[HFN Channels]\nChan1=CB,LSB\n[SEL Channels]\nChan2=CB,usb\n",
         "(15): network SEL's channel \"CB\" has the mode USB, but LSB in [HFN Channels] Chan1; "
         "a channel has one mode"},
        {"band line of six fields",
         std::string(kGeneral) + "[Bands]\nBand1=40,1,7000000,7300000,1,1\n",
         "(8): the band line holds 6 fields; a band has 5 (name, start, stop, receive, "
         "transmit)"},
        {"two bands of one name",
         std::string(kGeneral) +
             "[Bands]\nBand1=40m,7000000,7300000,1,1\nBand2=40m,7000000,7200000,1,0\n",
         "(9): the band \"40m\" is given twice (first as Band1)"},
        {"NEL in a URL's address",
         std::string(kGeneral) + "[Reporting URLs]\nURL1=SHARES Reporting,https://h/r\xC2\x85x,\n",
         "(8): the URL \"SHARES Reporting\" holds a control, format or separator character, or "
         "begins or ends with white space, which a URL cannot hold"},
        {"direction mark in a URL's address",
         std::string(kGeneral) +
             "[Reporting URLs]\nURL1=SHARES Reporting,https://h/\xE2\x80\xAEr,\n",
         "(8): the URL \"SHARES Reporting\" holds a control, format or separator character, or "
         "begins or ends with white space, which a URL cannot hold"},
        {"member line of two fields",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME,K1ABC\n",
         "(10): ALE net NET1's member in slot 1: the line holds 2 fields; a member line holds the "
         "member alone"},
        {"contact with an odd pair list",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;HFN;K1ABC;SEL\n",
         "(8): the contact \"ALPHA\" holds 3 fields after its name and title; they come in pairs "
         "(network, address)"},
        {"one contact name twice",
         std::string(kGeneral) + "[Contacts]\nContact1=BOB;Base;HFN;K1ABC\n"
                                 "Contact2=BOB;Mobile;HFN;K1ABC\n",
         "(9): the contact \"BOB\" is given twice (first as Contact1)"},
        {"contact with every field empty", std::string(kGeneral) + "[Contacts]\nContact1=;;;\n",
         "(8): the contact has no name"},
        {"contact without a name", std::string(kGeneral) + "[Contacts]\nContact1=;Base;HFN;K1ABC\n",
         "(8): the contact has no name"},
        // "[" and "]" end a section's name early (a network "A]B" would
        // lose its channel section).
        {"] in a network name",
         std::string(kGeneral) + "[Networks]\nNetwork1=A]B,1,6,300,0,10,None,0,1,1\n"
                                 "[A]B Channels]\nChan1=CH1,USB\n",
         "(8): the network \"A]B\" holds \"]\", which a name in the station's lists cannot hold"},
        {"[ in a channel name",
         std::string(kGeneral) + "[Channels]\nChannel1=CH[1,7000000,7000000,1,1,0\n",
         "(8): the channel \"CH[1\" holds \"[\", which a name in the station's lists cannot "
         "hold"},
        {"] in an ALE net's network",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,N1,H]FN,1,1,0,\n[NET1 Members]\n"
                                 "Memb1=K9ME\n",
         "(8): ALE net NET1's network \"H]FN\" holds \"]\", which a name in the station's "
         "lists cannot hold"},
        // Names longer than the settings pages take, which their edit
        // forms would cut into another name.
        {"channel name of 31 characters",
         std::string(kGeneral) + "[Channels]\nChannel1=" + std::string(31, 'C') +
             ",7000000,7000000,1,1,0\n",
         "(8): the channel \"" + std::string(31, 'C') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"network name of 31 characters",
         std::string(kGeneral) + "[Networks]\nNetwork1=" + std::string(31, 'N') +
             ",1,6,300,0,10,None,0,1,1\n",
         "(8): the network \"" + std::string(31, 'N') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"ALE net name of 31 characters",
         std::string(kGeneral) + "[ALE Nets]\nNet1=" + std::string(31, 'A') + ",N1,HFN,1,1,0,\n[" +
             std::string(31, 'A') + " Members]\nMemb1=K9ME\n",
         "(8): the ALE net \"" + std::string(31, 'A') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"ALE net address of 13 characters",
         std::string(kGeneral) + "[ALE Nets]\nNet1=NET1,ABCDEFGHIJKLM,HFN,1,1,0,\n"
                                 "[NET1 Members]\nMemb1=K9ME\n",
         "(8): ALE net NET1's address \"ABCDEFGHIJKLM\" is 13 characters long; the settings "
         "pages take at most 12"},
        {"self address of 31 characters",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=" + std::string(31, 'K') +
             ",HFN,1\n",
         "(8): the self address \"" + std::string(31, 'K') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"network's channel of 31 characters",
         std::string(kGeneral) +
             "[Networks]\nNetwork1=HFN,1,6,300,0,10,None,0,1,1\n"
             "[HFN Channels]\nChan1=" +
             std::string(31, 'C') + ",USB\n",
         "(10): network HFN's channel \"" + std::string(31, 'C') +
             "\" is 31 characters long; the settings pages take at most 30"},
        // Self addresses as the self-address page takes them.
        {"self address with a hyphen and a slash",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=k9-me/x y,HFN,1\n",
         "(8): the self address \"k9-me/x y\" holds \"-\", which it cannot hold (letters, "
         "digits, spaces, \"\\\", \".\" and \"?\" only)"},
        // Contacts as the contact pages make them.
        {"contact on a network with a trailing space",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;HFN ;K1ABC\n",
         "(8): contact ALPHA's network \"HFN \" begins or ends with white space, which a name "
         "cannot hold"},
        {"contact on a network without a name",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;HFN;K1ABC;;K2ABC\n",
         "(8): contact ALPHA's network has no name"},
        {"contact address with a C1 control and a space",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;HFN;K1\xC2\x85 ABC\n",
         "(8): contact ALPHA's address \"K1<U+0085> ABC\" holds \"<U+0085>\", which it cannot "
         "hold (letters, digits, spaces, \".\", \"?\" and \"\\\" only)"},
        {"contact address with a space at its start",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;HFN; K1ABC;SEL;123\n",
         "(8): contact ALPHA's address \" K1ABC\" begins or ends with white space, which an "
         "address cannot hold"},
        {"empty contact address",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;HFN;K1ABC;SEL;\n",
         "(8): contact ALPHA's address on SEL is empty"},
        {"contact address of 31 characters",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Base;HFN;" + std::string(31, 'K') +
             "\n",
         "(8): contact ALPHA's address \"" + std::string(31, 'K') +
             "\" is 31 characters long; the contact pages take at most 30"},
        {"contact name with a line separator",
         std::string(kGeneral) + "[Contacts]\nContact1=AL\xE2\x80\xA8PHA;Base;HFN;K1ABC\n",
         "(8): the contact \"AL<U+2028>PHA\" holds a line or paragraph separator, which a name "
         "cannot hold"},
        {"contact title with a direction override",
         std::string(kGeneral) + "[Contacts]\nContact1=ALPHA;Ba\xE2\x80\xAEse;HFN;K1ABC\n",
         "(8): contact ALPHA's title \"Ba<U+202E>se\" holds a control or format character, which "
         "a name cannot hold"},
        {"contact name with a comma",
         std::string(kGeneral) + "[Contacts]\nContact1=CHARLIE, "
                                 "Jr;Base;HFN;K1ABC\n",
         "(8): the contact \"CHARLIE, Jr\" holds \",\", which a name in the station's lists "
         "cannot hold"},
        // U+FEFF at the start of a name is a format character like any
        // other (Qt's own conversion would drop it there).
        {"zero-width no-break space before a channel name",
         std::string(kGeneral) + "[Channels]\nChannel1=\xEF\xBB\xBF" +
             "CH9,7000000,7000000,1,1,0\n",
         "(8): the channel \"<U+FEFF>CH9\" holds a control or format character, which a name "
         "cannot hold"},
        {"zero-width no-break space before a self address's network",
         std::string(kGeneral) + "[ALE Self Addresses]\nSelfAddr1=K9ME,\xEF\xBB\xBF" + "HFN,1\n",
         "(8): self address K9ME's network \"<U+FEFF>HFN\" holds a control or format character, "
         "which a name cannot hold"},
        {"reporting key ending in a no-break space",
         std::string(kGeneral) + "[Keys]\nKey1=SHARES Reporting,SECRET\xC2\xA0,\n",
         "(8): the key \"SHARES Reporting\" holds a control, format or separator character, or "
         "begins or ends with white space, which a key cannot hold"},
        // Key and URL lines: a name and a value, then the "," a save ends
        // them with. A further field would load a wrong name and value;
        // the message gives no field (any may be the key).
        {"key line of four fields", std::string(kGeneral) + "[Keys]\nKey1=KE,YX,secret,\n",
         "(8): the key line holds 4 fields; a key line has 2 (name, key), then the empty field "
         "after the last \",\""},
        {"key line of three fields",
         std::string(kGeneral) + "[Keys]\nKey1=SHARES Reporting,KE,YX\n",
         "(8): the key line holds 3 fields; a key line has 2 (name, key), then the empty field "
         "after the last \",\""},
        {"URL line holding a comma in its URL",
         std::string(kGeneral) + "[Reporting URLs]\nURL1=SHARES Reporting,https://h/r?k=a,b,\n",
         "(8): the URL line holds 4 fields; a URL line has 2 (name, URL), then the empty field "
         "after the last \",\""},
        // Key, URL and band names as the other names of the plug.
        {"key without a name", std::string(kGeneral) + "[Keys]\nKey1=,KEY,\n",
         "(8): the key has no name"},
        {"[ in a key name", std::string(kGeneral) + "[Keys]\nKey1=SHARES [Reporting,KEY,\n",
         "(8): the key \"SHARES [Reporting\" holds \"[\", which a name in the station's lists "
         "cannot hold"},
        {"] in a URL name",
         std::string(kGeneral) + "[Reporting URLs]\nURL1=SHARES]Reporting,https://h/r,\n",
         "(8): the URL \"SHARES]Reporting\" holds \"]\", which a name in the station's lists "
         "cannot hold"},
        {"[ in a band name", std::string(kGeneral) + "[Bands]\nBand1=40[m,7000000,7300000,1,1\n",
         "(8): the band \"40[m\" holds \"[\", which a name in the station's lists cannot hold"},
        {"key name of 31 characters",
         std::string(kGeneral) + "[Keys]\nKey1=" + std::string(31, 'K') + ",KEY,\n",
         "(8): the key \"" + std::string(31, 'K') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"URL name of 31 characters",
         std::string(kGeneral) + "[Reporting URLs]\nURL1=" + std::string(31, 'U') +
             ",https://h/r,\n",
         "(8): the URL \"" + std::string(31, 'U') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"band name of 31 characters",
         std::string(kGeneral) + "[Bands]\nBand1=" + std::string(31, 'B') +
             ",7000000,7300000,1,1\n",
         "(8): the band \"" + std::string(31, 'B') +
             "\" is 31 characters long; the settings pages take at most 30"},
        {"control character in a band name",
         std::string(kGeneral) + "[Bands]\nBand1=40\x01m,7000000,7300000,1,1\n",
         "(8): the band \"40<U+0001>m\" holds a control or format character, which a name cannot "
         "hold"},
        {"direction mark in a URL name",
         std::string(kGeneral) +
             "[Reporting URLs]\nURL1=SHARES\xE2\x80\x8FReporting,https://h/r,\n",
         "(8): the URL \"SHARES<U+200F>Reporting\" holds a control or format character, which a "
         "name cannot hold"},
        {"zero-width no-break space before a key name",
         std::string(kGeneral) + "[Keys]\nKey1=\xEF\xBB\xBF" + "SHARES Reporting,KEY,\n",
         "(8): the key \"<U+FEFF>SHARES Reporting\" holds a control or format character, which a "
         "name cannot hold"},
        {"line separator in a key name",
         std::string(kGeneral) + "[Keys]\nKey1=SHARES\xE2\x80\xA8Reporting,KEY,\n",
         "(8): the key \"SHARES<U+2028>Reporting\" holds a line or paragraph separator, which a "
         "name cannot hold"},
        {"band name with a trailing space",
         std::string(kGeneral) + "[Bands]\nBand1=40m ,7000000,7300000,1,1\n",
         "(8): the band \"40m \" begins or ends with white space, which a name cannot hold"},
        {"key name of no-break spaces only",
         std::string(kGeneral) + "[Keys]\nKey1=\xC2\xA0\xC2\xA0,KEY,\n",
         "(8): the key \"<U+00A0><U+00A0>\" begins or ends with white space, which a name cannot "
         "hold"},
        {"URL name of spaces only",
         std::string(kGeneral) +
             "[Reporting URLs]\nURL1=SHARES Reporting,https://h/r,\nURL2=   ,https://h/s,\n",
         "(9): the URL has no name"},
    };
    // By reference, since each entry holds two strings that need no copying. An EXPECT that fails
    // lets the loop go on to the next entry, so one run reports all the entries that differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name serves all the entries; write_text() opens the file anew and replaces the
        // former contents, so nothing of a longer text stays behind a shorter one.
        std::string path = dir.file("bad.oxp");
        cptest::write_text(path, c.text);
        // A new loader for each entry, so that an entry which wrongly loaded cannot change the
        // starting state of the next.
        OxCodePlugLoader l;
        // good.oxp fills the lists and sets all the loaded_ flags, as GoodFileGivesEverySection
        // checks. Starting from an empty loader would hide a failed load that clears what it held,
        // because empty before and empty after look alike.
        ASSERT_EQ(l.loadCodePlugFile(file_url(data_file("good.oxp"))), 0);
        // Has to be taken between the two loads: later, the state under test would be compared
        // with itself.
        Snapshot before = snap(l);
        // One result code covers several kinds of refusal: text that is no INI, a field that does
        // not parse, a value against the rules, and a plug that reads but could not be saved as it
        // reads. "1234 " as emergency address is of the last kind, because the space at the end of
        // the value would be lost in the file. The kinds are told apart by the error text alone.
        EXPECT_EQ(l.loadCodePlugFile(file_url(path)), -1);
        // Copied before anything else is asked of the loader, so the checks below all look at the
        // text of this load.
        std::string err = l.get_errorString().toStdString();
        // Gives a plain failure with the text when the message is too short to hold the expected
        // ending, for example when it is empty.
        EXPECT_GE(err.size(), c.error.size()) << err;
        // Compares the end of the message, because the beginning can hold the path of the
        // temporary folder, which differs between runs. The min keeps the subtraction from
        // wrapping: with a message of 5 characters and an expected 27, 5 - 27 as an unsigned
        // number would be huge and substr() would throw; with min the start is 0 and the whole
        // message is compared.
        EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.error.size())), c.error) << err;
        // The lists, flags and settings must all be those of good.oxp. A bad line near the end of
        // a plug is the telling case: sections before it were readable, and they must not have
        // reached the loader either.
        EXPECT_TRUE(snap(l) == before);
    }
}

// The checks are not the name fields' whole character set: names that
// plugs have always carried load as they stand (up to the 30 characters
// the pages take); a net's addresses are
// taken in capitals, as the ALE-net CSV import takes them, each member in
// the slot its key names.
TEST(CodePlugLoad, NamesPlugsCarryLoadAsTheyStandAndMembersTakeTheirSlots) {
    // The counterpart of the table above: texts close to the refused ones that must load. Together
    // the two tests mark both sides of a rule, such as 30 characters accepted here and 31 refused
    // there, so a limit that moves by one fails in one of them.
    cptest::core_app();
    cptest::temp_dir dir;
    // One file carries all the accepted forms, and they depend on each other: the network's name
    // HF-N/1 is also part of its section's name, the net NET-1 names its members' section, and the
    // channel lines of the network refer to names in [Channels]. Renaming one of them here means
    // renaming its partners.
    cptest::write_text(dir.file("names.oxp"),
                       std::string(kGeneral) +
                           "[Channels]\nChannel1=CH-1,7000000,7000000,1,1,0\n"
                           "Channel2=40m/USB,7100000,7100000,1,1,0\n"
                           "Channel3=CH 3,7200000,7200000,1,1,0\n"
                           "Channel4=" +
                           std::string(30, 'C') +
                           ",7300000,7300000,1,1,0\n"
                           "[Networks]\nNetwork1=HF-N/1,1,6,300,0,10,None,0,1,1\n"
                           "[HF-N/1 Channels]\nChan1=CH-1,USB\nChan2=40m/USB,lsb\n"
                           "[ALE Nets]\nNet1=NET-1,n1,HF-N/1,1,1,0,\n"
                           "[NET-1 Members]\nMemb2=k1abc\nMemb1=K9ME\n"
                           "[ALE Self Addresses]\nSelfAddr1=K9ME,HF-N/1,1\n"
                           "SelfAddr2=k9 me.?\\,HF-N/1,0\n"
                           "[Contacts]\nContact1=Bob [base];Base station;HF-N/1;K1ABC;"
                           "HF-N/1;k2 b.?\\\n"
                           "[Location]\nGridsquare=io91WL\n"
                           // Bands, keys and URLs of names within the rules, a key
                           // line without the trailing "," of older files, a key of
                           // another service (the page names it as unused).
                           "[Bands]\nBand1=" +
                           std::string(30, 'B') +
                           ",7000000,7300000,1,1\nBand2=40m/SSB,7000000,7300000,1,0\n"
                           "[Keys]\nKey1=SHARES Reporting,K1\nKey2=Other-service 2,K2,\n"
                           "[Reporting URLs]\nURL1=SHARES Reporting,https://h/r?a=b\n");
    OxCodePlugLoader l;
    // A single refused name fails the whole load, so when this stops the test the streamed error
    // text is what points to the form that is no longer accepted.
    ASSERT_EQ(l.loadCodePlugFile(file_url(dir.file("names.oxp"))), 0)
        << l.get_errorString().toStdString();
    // Held in one local list, so the checks below work on the same reading of the channels.
    const QVariantList ch = l.getChannelList();
    // Four channels of twelve values; checked first because the rows below are reached by index.
    ASSERT_EQ(ch.size(), 4 * 12);
    EXPECT_EQ(ch[1], "CH-1");
    EXPECT_EQ(ch[12 + 1], "40m/USB");
    EXPECT_EQ(ch[24 + 1], "CH 3");
    // The name of exactly 30 characters arrives uncut. Row 3 starts at 36, so its name is at 36 +
    // 1.
    EXPECT_EQ(ch[36 + 1], QString(30, 'C'));
    // A mode is taken in capitals; a channel in no network has none in the
    // file and keeps "USB".
    EXPECT_EQ(ch[2], "USB");
    // The network's line for this channel says "lsb" in small letters and the list shows "LSB".
    // The mode comes from [HFN Channels]-style sections and not from the channel's own line, which
    // has no mode field.
    EXPECT_EQ(ch[12 + 2], "LSB");
    EXPECT_EQ(ch[24 + 2], "USB");
    // value() gives an empty QVariant when the list is too short, so a network that did not load
    // fails this check instead of reading outside the list.
    EXPECT_EQ(l.getNetworkList().value(0), "HF-N/1");
    // Position 10 is the last of a network's eleven values, its channels joined with ",". The join
    // explains why a channel name may hold "-", "/" or a space but not the separators of such
    // lists.
    EXPECT_EQ(l.getNetworkList().value(10), "CH-1,40m/USB");
    // The file names Memb2 before Memb1, and the list still begins with K9ME: the number in the
    // key decides the place, not the order of the lines. The net's address n1 and the member k1abc
    // come back in capitals.
    EXPECT_EQ(l.getAleNetList(), (QVariantList{"NET-1", "N1", "HF-N/1", 1, true, "K9ME,K1ABC"}));
    // The mixed case of the grid square is kept as written, unlike the net addresses above. The
    // check for a Maidenhead locator accepts either case without changing the value.
    EXPECT_EQ(l.get_operator_grid(), "io91WL");
    // Self addresses keep their small letters, spaces and punctuation, so the folding to capitals
    // seen for ALE nets does not apply to them. The doubled backslash is a single one in the file
    // and in the value.
    EXPECT_EQ(l.getSelfAddressList(),
              (QVariantList{"K9ME", "HF-N/1", true, "k9 me.?\\", "HF-N/1", false}));
    // Both addresses are on HF-N/1, so they join with ";" into one group and the network is listed
    // once; a second network would have started a new group after a ",". The brackets in the
    // contact's name are accepted here, while the table above refuses them in names of channels,
    // networks, keys, URLs and bands.
    EXPECT_EQ(l.getAddressList(),
              (QVariantList{"Bob [base]", "Base station", "K1ABC;k2 b.?\\", "HF-N/1"}));
    // Two bands may cover the same range, since it is the name that must differ. The first name
    // has the full 30 characters, and the second band's last flag shows receive without transmit.
    EXPECT_EQ(l.getBandList(), (QVariantList{QString(30, 'B'), 7000000, 7300000, true, true,
                                             "40m/SSB", 7000000, 7300000, true, false}));
    // The first key line has two fields and the second ends in an extra ",", which adds an empty
    // third one. Both give one name and one key, and a name the station has no use for is loaded
    // like any other.
    EXPECT_EQ(l.getKeyList(), (QVariantList{"SHARES Reporting", "K1", "Other-service 2", "K2"}));
    // The URL holds an "=" of its own. The line is split at its first "=", the one after URL1, so
    // the later one stays part of the value.
    EXPECT_EQ(l.getReportingUrlList(), (QVariantList{"SHARES Reporting", "https://h/r?a=b"}));
}

// Absent parts are reported and passed over: the load succeeds, and the
// flags say what came.
TEST(CodePlugLoad, MissingPartsAreReportedNotFatal) {
    // Runs two loads on one loader: first a plug with nothing but its general part, then one whose
    // sections are present but incomplete. The second load starts from the state the first one
    // left, so the order of the two halves matters.
    cptest::core_app();
    cptest::temp_dir dir;
    OxCodePlugLoader l;
    // Set by hand before the load, so the checks afterwards can tell a value that was left alone
    // from one that was cleared or replaced.
    l.set_ale_retries(9);
    l.set_radio_type("kept");

    // Every save leaves sections out: an absent one is no warning.
    cptest::take_log();
    // Succeeds although the sections are absent; the general part is the one that must be there,
    // as the case without General.Comment in the table above shows.
    ASSERT_EQ(l.loadCodePlugFile(file_url(data_file("general_only.oxp"))), 0);
    // take_log() both returns and removes the lines, so this call also empties the log for the
    // second half of the test.
    EXPECT_EQ(cptest::take_log().find("[WARNING]"), std::string::npos);
    // The flags are the way to learn what a plug brought, since a successful result says nothing
    // about it. Here they all stay false.
    for (bool f : snap(l).flags) EXPECT_FALSE(f);
    EXPECT_TRUE(l.getChannelList().isEmpty());
    // The text is set even though the load returned 0. Code that took a filled error text for a
    // failure would turn away plugs that have no location.
    EXPECT_EQ(l.get_errorString(), "No such node (Location)");
    EXPECT_EQ(l.get_ale_retries(), 9);  // values the file does not carry stay
    EXPECT_EQ(l.get_radio_type(), "kept");

    // A [Radio] cut short keeps what came before the missing key; unknown
    // controls still count as a
    // [Controls] read; an empty [Modes] is absent; networks without
    // channel sections load.
    cptest::write_text(dir.file("partial.oxp"),
                       std::string(kGeneral) +
                           "[Radio]\nRadioType=new\nAlePttMethod=VOX\nPttSerialDevice=p\n"
                           "CatSerialDeviceBaud=9600\nCatSerialDeviceBits=8\n"
                           "CatSerialDeviceParity=N\nCatSerialDevice=/dev/cat\n"
                           "[Controls]\nC1=Nothing Known,1\n[Modes]\n"
                           "[Networks]\nN1=A,1,6,1,1,0,x,0,0,0\nN2=B,1,6,1,1,0,x,0,0,0\n");
    // Set between the two loads, because the file does have a CatSerialDevice line: the old value
    // has to be distinguishable from /dev/cat to show that the line was not taken.
    l.set_cat_serial_device("old cat");
    ASSERT_EQ(l.loadCodePlugFile(file_url(dir.file("partial.oxp"))), 0);
    // A key missing from a section that is there is one.
    const std::string log = cptest::take_log();
    // Also carries the count two lines further down: if no warning were found, find() would give
    // npos, npos + 1 would wrap to 0, and the search for a second one would pass on a log without
    // any.
    EXPECT_NE(log.find("[WARNING]"), std::string::npos) << log;
    // The warning names the section and the missing key in the form Section.Key, which is what
    // leads from the log to the incomplete section.
    EXPECT_NE(log.find("No such node (Radio.CatSerialDeviceStopbits)"), std::string::npos) << log;
    // Searches again from one character after the first hit and expects nothing, so there is
    // exactly one warning. The absent [Location], [Channels] and other sections must therefore not
    // have added theirs.
    EXPECT_EQ(log.find("[WARNING]", log.find("[WARNING]") + 1), std::string::npos) << log;
    // Taken from the incomplete [Radio]: a short section is applied as far as it was read and is
    // not rolled back, in contrast to bad input, which leaves the loader as it was.
    EXPECT_EQ(l.get_radio_type(), "new");
    EXPECT_EQ(l.get_cat_serial_device_parity(), "N");
    // CatSerialDevice is in the file, yet it is not applied. The reader asks for the keys in its
    // own order and stops at the missing CatSerialDeviceStopbits; the parity came before that
    // point and was taken, the device comes after it. The order of the lines in the file has no
    // influence.
    EXPECT_EQ(l.get_cat_serial_device(), "old cat");
    // Stays false although some radio values have changed, so the flag means that the section was
    // read to its end and not that nothing of it was applied.
    EXPECT_FALSE(l.loaded_radio());
    // The one control in the file has a name the loader does not know. That is passed over without
    // an error, and the section still counts as read.
    EXPECT_TRUE(l.loaded_controls());
    // The [Modes] header is there with no line below it, and the flag is the same as for a plug
    // without the header.
    EXPECT_FALSE(l.loaded_modes());
    EXPECT_FALSE(l.loaded_channels());
    EXPECT_TRUE(l.loaded_networks());
    // Two networks of eleven values each: the place for the channel list is filled in even when a
    // network has no channel section. Otherwise the second network would start at the wrong
    // offset.
    EXPECT_EQ(l.getNetworkList().size(), 22);
    // The text speaks of the missing [Location] and not of the radio key, so the incomplete
    // [Radio] can be learnt from the log and from loaded_radio(), but not from here.
    EXPECT_EQ(l.get_errorString(), "No such node (Location)");
}

// Covers the way from the URL a file dialog gives to an opened file, and what is refused on that
// way: a path that is no URL, an absent file, one that is too large, and things that are not
// regular files. One loader serves throughout, so each refusal must replace the error text of the
// one before.
TEST(CodePlugLoad, FileUrlsBecomePathsTheQtWay) {
    cptest::core_app();
    cptest::temp_dir dir;
    // The name holds a space, "#" and "%" on purpose. In a URL "#" begins a fragment and "%" an
    // escape, so a loader that just cut off the scheme and did not decode the rest would look for
    // another file.
    std::string odd = dir.file("net #1 plan%.oxp");
    cptest::write_text(odd, cptest::read_text(data_file("general_only.oxp")));
    OxCodePlugLoader l;
    EXPECT_EQ(l.loadCodePlugFile(file_url(odd)), 0) << l.get_errorString().toStdString();

    // A bare path is no file URL.
    EXPECT_EQ(l.loadCodePlugFile(QString::fromStdString(odd)), -1);
    // No path appears in the message because none could be derived from the text handed over; the
    // absent file below, which came as a proper URL, is named in full.
    EXPECT_EQ(l.get_errorString(), "<unspecified file>: cannot open file");
    EXPECT_EQ(l.loadCodePlugFile(file_url(dir.file("absent.oxp"))), -1);
    EXPECT_EQ(l.get_errorString().toStdString(), dir.file("absent.oxp") + ": cannot open file");

    // Local files have the downloads' size cap, and devices are no files:
    // neither is read whole on the GUI thread.
    std::string big = dir.file("big.oxp");
    // 4u << 20 is 4194304, the cap itself, so the fixture's own bytes in front are what takes the
    // file over it. Its general part is valid, which leaves the size as the reason for the
    // refusal.
    cptest::write_text(
        big, cptest::read_text(data_file("general_only.oxp")) + std::string(4u << 20, '#'));
    EXPECT_EQ(l.loadCodePlugFile(file_url(big)), -1);
    EXPECT_EQ(l.get_errorString().toStdString(), big + ": larger than 4194304 bytes");
    // Reading /dev/zero gives bytes without end, so a loader that opened it and read to the end
    // would not come back. It has to be turned away by its kind, as its size gives no warning.
    EXPECT_EQ(l.loadCodePlugFile(file_url("/dev/zero")), -1);
    EXPECT_EQ(l.get_errorString(), "/dev/zero: cannot open file");
    // Nor is a named pipe, which is refused without waiting for a writer.
    const std::string fifo = dir.file("pipe.oxp");
    // An ASSERT, because without the pipe the load below would fail for being absent and give the
    // same wording, and the check would pass without having tested a pipe.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does so here. A loader that lost this precaution would hang at this line and end by the
    // test's time limit, not by a failed expectation.
    EXPECT_EQ(l.loadCodePlugFile(file_url(fifo)), -1);
    EXPECT_EQ(l.get_errorString().toStdString(), fifo + ": cannot open file");
}

// Loads the fixture that holds a reporting key and looks for that key in the three places text can
// go: standard output, standard error and the mailbox log. The fixture has to contain the key
// under that exact spelling, which GoodFileGivesEverySection confirms.
TEST(CodePlugLoad, KeysAreNeverPrinted) {
    cptest::core_app();
    OxCodePlugLoader l;
    // Drops lines from earlier work, so that the log read at the end belongs to this load alone.
    cptest::take_log();
    // Both captures must be started before the load and collected after it; text written outside
    // that span goes to the real streams and is not examined.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(l.loadCodePlugFile(file_url(data_file("good.oxp"))), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Standard output must stay entirely empty, whereas standard error is searched for the key
    // alone, so other messages there are no failure.
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.find("SECRETKEY123"), std::string::npos);
    // The loader's lines are in the log, without them.
    const std::string log = cptest::take_log();
    // Shows that the log does hold the lines of this load. Without it, the two searches for absent
    // texts below would also pass on an empty log and prove nothing.
    EXPECT_NE(log.find("new channel name: "), std::string::npos) << log;
    // npos means not found. The log may tell that keys were loaded, but the key itself must not be
    // among its text.
    EXPECT_EQ(log.find("SECRETKEY123"), std::string::npos);
    // The address in the reporting URL is held to the same rule as the key. The search leaves out
    // the scheme, so the address is found even if a line were to print it without that part.
    EXPECT_EQ(log.find("example.invalid/report"), std::string::npos);
}

}  // namespace
}  // namespace tavrel
