// Every request the front end's bridge can send is routed to a service. The
// request types are read from the bridge's own sources (every MessageType
// name they mention, less the replies and events it only receives), so a
// request added to the bridge is sent here without anyone listing it; the
// table below says which path each takes, and must name every one.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "linkcontrollerctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "test_support.h"

namespace tavrel {

namespace {

using namespace backend_test;

// Searching backwards from position 0 can only match at index 0, so this is a prefix test that
// does not scan the rest of the string.
bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// What the bridge only receives: replies' own types, radio and audio
// events, link-controller events and receptions, decoder reports, log
// lines and raw audio.
bool received_only(const std::string& name) {
    // These match by whole name because they share no prefix. A name added here is left out of
    // bridge_requests(), so if routes() still has a row for it, the first test reports that row as
    // no longer sent.
    static const std::set<std::string> events = {"EMPTY",
                                                 "OK",
                                                 "ERR",
                                                 "CHANNEL",
                                                 "PTT",
                                                 "SCANNING",
                                                 "STATUS",
                                                 "USER_SCAN_MODE",
                                                 "CYCLE_COMPLETE",
                                                 "VOICE_MODE",
                                                 "SQUELCH_CHANGED",
                                                 "PTT_ERROR",
                                                 "DEVICE_LIST",
                                                 "TX_COMPLETE",
                                                 "TX_ACTIVE",
                                                 "AUDIO_IF_ERROR",
                                                 "AUDIO_IF_FATAL",
                                                 "AUDIO_IF_OPEN",
                                                 "LOG_EVENT",
                                                 "RAW_SINK_DATA",
                                                 "RAW_SOURCE_DATA"};
    // The DEC_ family runs both ways, hence the exception: DEC_SET_ID starts with DEC_ but also
    // with DEC_SET_, so it counts as a request, while any other DEC_ name is taken as a report
    // from the decoder.
    return events.count(name) || starts(name, "LCEVT_") || starts(name, "LCRX_") ||
           (starts(name, "DEC_") && !starts(name, "DEC_SET_"));
}

// Every MessageType name in the bridge's sources that it sends.
std::set<std::string> bridge_requests() {
    // A set, because the same name may turn up many times in one file and again in others.
    std::set<std::string> names;
    // The sources are read when the test runs, so the tree at TAVREL_SOURCE_DIR has to be present
    // then, not just at build time.
    const std::string dir = std::string(TAVREL_SOURCE_DIR) + "/qt_common";
    DIR* d = opendir(dir.c_str());
    // An unreadable directory gives an empty set and skips the file count below; the first test's
    // ASSERT_FALSE on the set is what turns this into a failure.
    if (!d) return names;
    // A capital followed by at least two more capitals, digits or underscores. The underscore is a
    // word character, so LC_SET_ID matches whole and never yields SET_ID from its middle.
    // Mixed-case words such as MessageType do not match, since no boundary follows their capitals.
    const std::regex word("\\b[A-Z][A-Z0-9_]{2,}\\b");
    int files = 0;
    while (dirent* e = readdir(d)) {
        const std::string f = e->d_name;
        // Only the start of the file name is compared, so headers and sources both count, and the
        // "." and ".." entries drop out here too.
        if (!starts(f, "backend_stub_qt")) continue;
        ++files;
        // The text needs a name of its own: the regex iterators below point into it and would
        // dangle over a temporary.
        const std::string text = read_file(dir + "/" + f);
        // The scan does not understand C++, so a name that appears only in a comment or a string
        // literal also counts as sent.
        for (std::sregex_iterator i(text.begin(), text.end(), word), end; i != end; ++i) {
            MessageType t;
            // The parse serves as a lookup: it fails for capitalised words that are not
            // MessageType names, such as macros, and the value it stores in t is not used.
            if (MessageType_Parse(i->str(), &t) && !received_only(i->str())) names.insert(i->str());
        }
    }
    closedir(d);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. The lower bound keeps a renamed set of sources from passing as a
    // scan that found little.
    EXPECT_GE(files, 5) << "the bridge's sources were not found in " << dir;
    return names;
}

// The value decides how the second test proves arrival: by a reply frame, or by a new line in the
// engine's log.
enum class path { reply, transmit, encoder_audio };

// Each request of the bridge and how the engine takes it: with a reply
// from its service, or one-way to the link controller's transmit queue or
// the modem's encoder.
const std::map<std::string, path>& routes() {
    // The lambda runs once, on the first call, and the static keeps the map alive, so the returned
    // reference stays valid for both tests.
    static const std::map<std::string, path> table = [] {
        std::map<std::string, path> t;
        // Names are spelled as in the MessageType enum. A misspelt one cannot be in the scanned
        // set, so the first test reports it. The order here does not matter, as the map sorts by
        // name.
        for (const char* n : {"NEW_ADDRESS",
                              "MOD_ADDRESS",
                              "DELETE_ADDRESS",
                              "FIND_ADDRESS",
                              "GET_ADDRESSES",
                              "NEW_NET",
                              "MOD_NET",
                              "DELETE_NET",
                              "FIND_NET",
                              "GET_NETS",
                              "DELETE_NETS",
                              "NEW_CHANNEL",
                              "MOD_CHANNEL",
                              "DELETE_CHANNEL",
                              "FIND_CHANNEL",
                              "FIND_CHANNELS",
                              "GET_CHANNELS",
                              "FIND_CHANNEL_BY_NAME",
                              "DELETE_CHANNELS",
                              "GET_CHANNELS_FILTERED",
                              "LQA_GET_SORTED",
                              "LQA_GET_HISTORICAL",
                              "NEW_NETWORK",
                              "MOD_NETWORK",
                              "DELETE_NETWORK",
                              "FIND_NETWORK",
                              "GET_NETWORKS",
                              "DELETE_NETWORKS",
                              "MOD_NETWORK_SCAN",
                              "NEW_SETTING",
                              "MOD_SETTING",
                              "DELETE_SETTING",
                              "GET_SETTING",
                              "SINK_GET_DEVICES",
                              "SET_OUTPUT_LEVEL",
                              "STREAM_CLOSE_DEVICE",
                              "TX_ABORT",
                              "SOURCE_GET_DEVICES",
                              "STREAM_OPEN_DEVICE",
                              "SET_INPUT_LEVEL",
                              "SINK_TX_ABORT",
                              "DEC_SET_ID",
                              "DEC_SET_CALL_DETECT_THRESHOLD",
                              "DEC_SET_SC_CALL_DETECT_THRESHOLD",
                              "DEC_SET_MS110_DV_ENABLE",
                              "ENC_SET_ID",
                              "SET_FREQUENCY",
                              "CHANGE_DRIVER",
                              "GET_SERIAL_DEVICES",
                              "CHANGE_SERIAL_DEVICE",
                              "GET_SUPPORTED_RADIOS",
                              "CHANGE_PTT_DEVICE",
                              "CHANGE_PTT_TYPE",
                              "GET_CHANNEL",
                              "OPEN_DRIVER",
                              "CHANNEL_UP",
                              "CHANNEL_DOWN",
                              "CHANGE_MODE",
                              "CHANGE_AGC",
                              "CHANGE_SQUELCH",
                              "SET_MEM_MODE",
                              "SET_SCAN",
                              "VOLUME_UP",
                              "VOLUME_DOWN",
                              "SET_MODE_DATA",
                              "SET_MODE_VOICE",
                              "SET_USE_DATA_MODE",
                              "SET_PULL_RTS_HIGH",
                              "SET_PULL_DTR_HIGH",
                              "GLOBAL_TX_ENABLE",
                              "VOLUME_SET",
                              "SET_RELEASE",
                              "GET_RADIO_CAPS",
                              "USER_MUTE_DISABLE",
                              "SET_AUTO_SCAN_TIMEOUT",
                              "LC_SET_ADDRESS",
                              "LC_TX_ABORT",
                              "LC_SET_GPS_LOCATION",
                              "LC_SET_GPS_STATUS",
                              "LC_SET_GPS_ENABLE",
                              "LC_SET_RESPONSE_PREAMBLE_LENGTH",
                              "LC_SET_ALE_CALL_CYCLE_TIME",
                              "LC_SET_ALE_LINK_TIMEOUT",
                              "LC_SET_ALE_CALL_RESPONSE_TIMEOUT",
                              "LC_SET_ALE_CALL_ACK_TIMEOUT",
                              "LC_SET_ALE_CALL_RETRY_COUNT",
                              "LC_SET_ALE_MSG_RETRY_COUNT",
                              "LC_SET_AQC_ARQ_RESPONSE_TIMEOUT",
                              "LC_SET_AQC_ARQ_RETRY_COUNT",
                              "LC_SET_AQC_USE_ALLCALL_PREAMBLE",
                              "LC_SET_TUNE_PREAMBLE",
                              "LC_SET_VOX_PREAMBLE",
                              "LC_SET_SILENCE_PREAMBLE",
                              "LC_SET_USE_HANGUP_SOUND",
                              "LC_SET_SCAN_ON_HANGUP",
                              "LC_SET_LBT_TIMEOUT",
                              "LC_SET_LBT_ENABLE",
                              "LC_SET_SOUNDING_TIMEOUT",
                              "LC_SET_SOUNDING_ENABLE",
                              "LC_SCAN_RESUME",
                              "LC_SET_ANYCALL_ENABLE",
                              "LC_SET_ALLCALL_ENABLE",
                              "LC_SET_RELEASE",
                              "LC_SET_SELCALL_CALL_TIMEOUT",
                              "LC_SET_ID",
                              "LC_SET_CALL_LISTEN_TIMEOUT",
                              "LC_HOLD_ALE_LINK_TIMEOUT",
                              "LC_RESUME_ALE_LINK_TIMEOUT",
                              "LC_GLOBAL_TX_ENABLE",
                              "LC_SET_ALE_LQA_EXCHANGE_ENABLE",
                              "LC_SET_REPORTING",
                              "LC_FILTER_SHORT_ADDRS",
                              "LC_SET_SHARES_REPORT_KEY",
                              "LC_SET_SHARES_REPORT_URL",
                              "LC_SET_GPS_AUTOMATIC",
                              "LC_SET_TUNE_GAP"})
            t[n] = path::reply;
        // A row moved from here to the reply group would make the second test wait for a frame and
        // then fail with "got no reply".
        for (const char* n :
             {"LCTX_CCIR_493_4_CODAN", "LCTX_CCIR_493_4_ICOM", "LCTX_CCIR_493_4_VERTEX",
              "LCTX_CCIR_493_4_OPEN", "LCTX_MIL_STD_188_141A_AQC", "LCTX_MIL_STD_188_141A_ALE",
              "LCTX_CW", "LCTX_CW_HUP", "LCTX_NOCW_HUP"})
            t[n] = path::transmit;
        for (const char* n : {"ENC_AUDIO", "ENC_AUDIO_DV"}) t[n] = path::encoder_audio;
        return t;
    }();
    return table;
}

int type_of(const std::string& name) {
    // Starting from EMPTY gives a name the parser rejects a defined value.
    MessageType t = EMPTY;
    MessageType_Parse(name, &t);
    return t;
}

}  // namespace

// The table names every request the bridge sends, and nothing it does not.
TEST(backend_routes, the_table_holds_exactly_the_requests_the_bridge_sends) {
    const std::set<std::string> sent = bridge_requests();
    // Stops here on a failed scan; otherwise every row of the table would be reported as no longer
    // sent.
    ASSERT_FALSE(sent.empty());
    for (const std::string& n : sent)
        EXPECT_TRUE(routes().count(n)) << n << " is sent by the bridge: give it a row here";
    // The reverse check: the loop above finds requests without a row, this one finds rows without
    // a request. Both use EXPECT, so one run lists every mismatch.
    for (const auto& r : routes())
        EXPECT_TRUE(sent.count(r.first)) << r.first << " is no longer sent by the bridge";
}

// Each request with a reply, all written at once, is answered by its
// service: the reply carries the request's own `reply_to` back, which the
// backend's own refusals never do; nothing is logged as unknown. A one-way
// request that does not parse is dropped by the path it was routed to, with
// that path's line: it reached the link controller's queue or the encoder's
// path, not the unknown row.
TEST(backend_routes, every_request_of_the_bridge_reaches_its_service) {
    // Declared before the engine so that it is destroyed after it, and the directory outlives the
    // process state that uses it.
    temp_dir home;
    engine e{home.path};
    ASSERT_GT(e.port, 0);
    ws_client c(e.url(), e.token);
    ASSERT_TRUE(c.wait_open());
    const std::string log_file = home.path + "/tavrel.app/db_1_2/debug.log";

    std::vector<int> asked;
    for (const auto& r : routes()) {
        if (r.second != path::reply) continue;
        // Field 1 type and field 100 reply_to, as every request message
        // has them.
        LinkControllerCtrlMsg m;
        // The type travels twice, in the frame and inside the payload. One message class can stand
        // in for every request because only these two shared fields are filled.
        m.set_type(static_cast<MessageType>(type_of(r.first)));
        // Serves as a marker: the same text is looked for in each reply below.
        m.set_reply_to("127.0.0.1:5000");
        c.send(type_of(r.first), m.SerializeAsString());
        asked.push_back(type_of(r.first));
    }
    // Keyed by type, so replies may arrive in any order; a later frame of the same type replaces
    // an earlier one.
    std::map<int, BackendMsg> replies;
    // The result is not checked here, because the loop below names the particular request that
    // went unanswered.
    eventually([&] {
        for (const auto& f : c.frames()) replies[f.type()] = f;
        for (int t : asked)
            if (!replies.count(t)) return false;
        return true;
    });
    for (const auto& r : routes()) {
        if (r.second != path::reply) continue;
        const int t = type_of(r.first);
        auto got = replies.find(t);
        // Must be fatal, since got is dereferenced next.
        ASSERT_NE(got, replies.end()) << r.first << " got no reply";
        LinkControllerCtrlMsg reply;
        EXPECT_TRUE(reply.ParseFromString(got->second.data())) << r.first;
        // A refusal from the backend may well have the right type and parse, but its reply_to
        // would be empty and fail here.
        EXPECT_EQ(reply.reply_to(), "127.0.0.1:5000")
            << r.first << " was not answered by a service";
    }

    const struct {
        path p;
        const char* line;
    } one_way[] = {{path::transmit, "transmit request dropped"},
                   {path::encoder_audio, "encoder audio dropped"}};
    for (const auto& r : routes()) {
        if (r.second == path::reply) continue;
        // Anything that is not transmit falls to the encoder's line, so a further path value would
        // need its own choice here.
        const char* line = r.second == path::transmit ? one_way[0].line : one_way[1].line;
        // Rows on the same path share one log line, so its mere presence proves nothing. The count
        // is taken before sending: if an earlier row left it at 1, this request must bring it to
        // 2.
        const int before = count_of(read_file(log_file), line);
        // Each 0xff byte has its continuation bit set, so the first field tag never ends and
        // protobuf parsing fails. An empty payload would not do, as it can parse as a message with
        // no fields set.
        c.send(type_of(r.first), std::string("\xff\xff\xff", 3));
        // Waiting before the next send ties the new line to this request, unlike the replies
        // above, which are told apart by type.
        EXPECT_TRUE(eventually([&] { return count_of(read_file(log_file), line) > before; }))
            << r.first << " did not take its one-way path";
    }
    // Read last, so the check covers both the requests with replies and the one-way ones.
    const std::string log = read_file(log_file);
    EXPECT_EQ(count_of(log, "unknown message type!"), 0) << log;
}

}  // namespace tavrel
