// The websocket boundary, driven by an outside client (Node.js with node-ws)
// against the engine program on 127.0.0.1: requests and replies, one-way
// transmit requests, subscriptions, event frames, refused handshakes and
// frames that do not parse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "addressdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

namespace {

using namespace backend_test;

std::string setting_request(int type, const std::string& name, const std::string& value = "") {
    SettingsDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_config_name(name);
    m.set_config_value(value);
    std::string out;
    m.SerializeToString(&out);
    return out;
}

SettingsDbCtrlMsg setting_reply(const BackendMsg& frame) {
    SettingsDbCtrlMsg m;
    m.ParseFromString(frame.data());
    return m;
}

bool is_type(const BackendMsg& m, int type) { return m.type() == type; }

struct fixture : ::testing::Test {
    temp_dir home;
    // -verbose: the subscription lines the tests watch for are DEBUG lines.
    engine e{home.path, {"-verbose"}};
    void SetUp() override { ASSERT_GT(e.port, 0); }
    std::unique_ptr<ws_client> connect(const std::string& origin = "") {
        auto c = std::make_unique<ws_client>(e.url(), e.token, origin);
        EXPECT_TRUE(c->wait_open());
        return c;
    }
};

using backend_ws = fixture;

}  // namespace

TEST_F(backend_ws, settings_round_trip_and_replies_go_to_their_own_connection) {
    auto a = connect();
    auto b = connect();
    a->send(MOD_SETTING, setting_request(MOD_SETTING, "myCall", "K1ABC"));
    BackendMsg got;
    ASSERT_TRUE(a->wait_frame([](const BackendMsg& m) { return is_type(m, MOD_SETTING); }, &got));
    EXPECT_EQ(setting_reply(got).type(), OK);

    b->send(GET_SETTING, setting_request(GET_SETTING, "myAddr"));
    a->send(GET_SETTING, setting_request(GET_SETTING, "myCall"));
    ASSERT_TRUE(a->wait_frame([](const BackendMsg& m) { return is_type(m, GET_SETTING); }, &got));
    EXPECT_EQ(setting_reply(got).type(), OK);
    EXPECT_EQ(setting_reply(got).config_value(), "K1ABC");
    ASSERT_TRUE(b->wait_frame([](const BackendMsg& m) { return is_type(m, GET_SETTING); }, &got));
    EXPECT_EQ(setting_reply(got).config_value(), "3999");

    // One reply each, to its sender only (a's second request was answered
    // after b's, so b would hold it by now).
    EXPECT_EQ(a->frames().size(), 2u);
    EXPECT_EQ(b->frames().size(), 1u);
}

TEST_F(backend_ws,
       frames_that_do_not_parse_and_unknown_types_are_answered_and_the_connection_stays) {
    auto c = connect();
    struct row {
        const char* what;
        std::string frame;
        int reply_type;
    };
    BackendMsg ondrix;
    ondrix.set_type(static_cast<MessageType>(2007));
    std::string ondrix_bytes;
    ondrix.SerializeToString(&ondrix_bytes);
    const row rows[] = {
        {"no envelope", std::string("\xff\xff\xff\xff", 4), ERR},
        {"type outside the table", ondrix_bytes, 2007},
    };
    for (const row& r : rows) {
        std::size_t before = c->frames().size();
        c->send_raw(r.frame);
        ASSERT_TRUE(c->wait_frame([&](const BackendMsg&) { return c->frames().size() > before; }))
            << r.what;
        BackendMsg m = c->frames().back();
        EXPECT_EQ(m.type(), r.reply_type) << r.what;
        // A type nobody serves is refused: its reply reads ERR.
        SettingsDbCtrlMsg inner;
        EXPECT_TRUE(inner.ParseFromString(m.data())) << r.what;
        EXPECT_EQ(inner.type(), r.reply_type == ERR ? 0 : int(ERR)) << r.what;
    }

    // Whether the station is linked is a question any client may ask.
    LinkControllerCtrlMsg linked;
    linked.set_type(LC_GET_IS_LINKED);
    std::string linked_bytes;
    linked.SerializeToString(&linked_bytes);
    c->send(LC_GET_IS_LINKED, linked_bytes);
    BackendMsg answer;
    ASSERT_TRUE(
        c->wait_frame([](const BackendMsg& m) { return is_type(m, LC_GET_IS_LINKED); }, &answer));
    LinkControllerCtrlMsg reply;
    ASSERT_TRUE(reply.ParseFromString(answer.data()));
    EXPECT_EQ(reply.type(), OK);

    // A request whose inner message does not parse: the service answers ERR.
    c->send(GET_SETTING, std::string("\xff\xff\xff", 3));
    BackendMsg got;
    ASSERT_TRUE(c->wait_frame([](const BackendMsg& m) { return is_type(m, GET_SETTING); }, &got));
    EXPECT_EQ(setting_reply(got).type(), ERR);

    // Still connected and served.
    c->send(GET_SETTING, setting_request(GET_SETTING, "myCall"));
    ASSERT_TRUE(c->wait_frame(
        [](const BackendMsg& m) {
            return is_type(m, GET_SETTING) && setting_reply(m).config_value() == "NOCALL";
        },
        &got));
}

// A front end writes a thousand requests without waiting (a code plug's
// apply does): every one is served, in the order sent, and stored; the
// connection is read again each time the service's queue drains.
TEST_F(backend_ws, a_burst_of_a_thousand_requests_is_served_whole_and_in_order) {
    auto c = connect();
    const int n = 1000;
    auto name = [](int i) {
        char b[16];
        std::snprintf(b, sizeof b, "B%04d", i);
        return std::string(b);
    };
    for (int i = 0; i < n; ++i) {
        ChannelDbCtrlMsg ch;
        ch.set_type(NEW_CHANNEL);
        ch.set_name(name(i));
        ch.set_frequency(3000000 + 1000 * i);
        ch.set_mode("USB");
        c->send(NEW_CHANNEL, ch.SerializeAsString());
    }
    std::vector<BackendMsg> got;
    eventually(
        [&] {
            got = c->frames();
            return got.size() >= static_cast<std::size_t>(n);
        },
        60000);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    int ok = 0;
    for (int i = 0; i < n; ++i) {
        ChannelDbCtrlMsg r;
        ASSERT_EQ(got[i].type(), NEW_CHANNEL);
        ASSERT_TRUE(r.ParseFromString(got[i].data()));
        EXPECT_EQ(r.name(), name(i)) << "reply " << i << " out of order";
        ok += r.type() == OK;
    }
    EXPECT_EQ(ok, n);
    // The rows, as an outside reader finds them.
    const std::string db = home.path + "/tavrel.app/db_1_2/channel.db";
    FILE* p = popen(("sqlite3 -cmd '.timeout 10000' '" + db +
                     "' \"SELECT count(*), min(name), max(name), count(DISTINCT frequency) FROM "
                     "CHANNEL\"")
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {0};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_STREQ(line, "1000|B0000|B0999|1000\n");
}

// The first frame from the client's output line `from` on that `match`
// takes, waiting `ms` at most (only the lines from there are read: a
// client that got ten thousand replies is not parsed whole at each look).
bool frame_from(ws_client& c, std::size_t& from,
                const std::function<bool(const BackendMsg&)>& match, int ms = wait_ms) {
    const int at = c.proc->wait_line(
        [&](const std::string& l) {
            BackendMsg m;
            return starts_with(l, "bin ") && m.ParseFromString(from_hex(l.substr(4))) && match(m);
        },
        ms, from);
    if (at < 0) return false;
    from = static_cast<std::size_t>(at) + 1;
    return true;
}

// A request sent and its reply's type (0 when none came).
template <class Msg>
int reply_type(ws_client& c, std::size_t& from, int type, const Msg& request) {
    c.send(type, request.SerializeAsString());
    Msg r;
    if (!frame_from(c, from, [&](const BackendMsg& m) {
            return is_type(m, type) && r.ParseFromString(m.data());
        }))
        return 0;
    return r.type();
}

// A code plug of the largest size the page takes: ten thousand channels
// written in one pass, then one network over all of them. The link and radio
// controllers each read their lists again once for the changes waiting, so
// no event queue overflows, and both hold every channel after the burst: the
// radio tunes the last one by its frequency, and a call on it goes out on it.
TEST_F(backend_ws, ten_thousand_new_channels_leave_both_controllers_whole_lists) {
    auto c = connect();
    c->text("sub lcevents");
    c->text("sub rcevents");
    const int n = 10000;
    auto name = [](int i) {
        char b[16];
        std::snprintf(b, sizeof b, "P%05d", i);
        return std::string(b);
    };
    const auto hz = [](int i) { return 2000000.0 + 1000 * i; };
    std::string all;
    for (int i = 0; i < n; ++i) {
        ChannelDbCtrlMsg ch;
        ch.set_type(NEW_CHANNEL);
        ch.set_name(name(i));
        ch.set_frequency(hz(i));
        ch.set_mode("USB");
        ch.set_tx(true);
        ch.set_bandrxenable(true);
        ch.set_bandtxenable(true);
        c->send(NEW_CHANNEL, ch.SerializeAsString());
        all += (i ? "," : "") + name(i);
    }
    std::size_t from = 0;
    int answered = 0, ok = 0;
    const auto reply = [&](const BackendMsg& m) {
        ChannelDbCtrlMsg r;
        if (!is_type(m, NEW_CHANNEL) || !r.ParseFromString(m.data())) return false;
        ok += r.type() == OK;
        return true;
    };
    while (answered < n && frame_from(*c, from, reply, 120000)) ++answered;
    ASSERT_EQ(answered, n);
    EXPECT_EQ(ok, n);

    NetworkDbCtrlMsg net;
    net.set_type(NEW_NETWORK);
    net.set_name("HFN");
    net.set_scan(0);
    net.set_tx(true);
    net.set_call_type(6);
    net.set_channels(all);
    EXPECT_EQ(reply_type(*c, from, NEW_NETWORK, net), OK);
    AddressDbCtrlMsg own;
    own.set_type(NEW_ADDRESS);
    own.set_address("K9ME");
    own.set_network("HFN");
    own.set_primary(true);
    EXPECT_EQ(reply_type(*c, from, NEW_ADDRESS, own), OK);

    // The radio controller: the last channel, found by its frequency (the
    // network's reload may come after the reply: tuned again until the
    // channel shows in the network).
    RadioControllerCtrlMsg tune;
    tune.set_type(SET_FREQUENCY);
    tune.set_frequency(hz(n - 1));
    const std::string last = "\"name\":\"" + name(n - 1) + "\",\"net\":\"HFN\"";
    EXPECT_TRUE(eventually([&] {
        return reply_type(*c, from, SET_FREQUENCY, tune) == OK &&
               frame_from(
                   *c, from,
                   [&](const BackendMsg& m) {
                       return is_type(m, CHANNEL) && m.data().find(last) != std::string::npos;
                   },
                   500);
    }));

    // The link controller: a call on the last channel goes out on it.
    LinkControllerTxMsg call;
    call.set_type(LCTX_MIL_STD_188_141A_ALE);
    call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    call.set_to_address("TESTX");
    call.set_network("HFN");
    call.add_channels()->set_name(name(n - 1));
    call.set_ignore_lbt(true);
    c->send(LCTX_MIL_STD_188_141A_ALE, call.SerializeAsString());
    EXPECT_TRUE(frame_from(*c, from, [&](const BackendMsg& m) {
        LinkControllerRxMsg r;
        return is_type(m, LCEVT_CALL_STATUS) && r.ParseFromString(m.data()) &&
               r.channel_name() == name(n - 1) && r.frequency() == hz(n - 1);
    }));

    int overflows = 0;
    std::string first;
    for (const std::string& l : e.proc->lines())
        if (l.find("OVERFLOW") != std::string::npos && overflows++ == 0) first = l;
    EXPECT_EQ(overflows, 0) << first;
}

TEST_F(backend_ws, a_call_request_reaches_the_link_controller_without_a_reply) {
    auto c = connect();
    c->text("sub logevents");
    ASSERT_TRUE(c->wait_frame([](const BackendMsg& m) {
        return is_type(m, LOG_EVENT) && m.data().find(" sub to 1") != std::string::npos;
    }));

    LinkControllerTxMsg call;
    call.set_type(LCTX_MIL_STD_188_141A_ALE);
    call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    call.set_to_address("TESTX");
    std::string bytes;
    call.SerializeToString(&bytes);
    c->send(LCTX_MIL_STD_188_141A_ALE, bytes);
    // A transmit request that does not parse is dropped, not answered.
    c->send(LCTX_MIL_STD_188_141A_ALE, std::string("\xff\xff", 2));
    c->send(GET_SETTING, setting_request(GET_SETTING, "myCall"));
    ASSERT_TRUE(c->wait_frame([](const BackendMsg& m) { return is_type(m, GET_SETTING); }));
    for (const auto& m : c->frames()) EXPECT_NE(m.type(), LCTX_MIL_STD_188_141A_ALE);

    // The well-formed request went to the link controller's transmit queue,
    // the other was dropped with a log line.
    EXPECT_TRUE(c->wait_frame([](const BackendMsg& m) {
        return is_type(m, LOG_EVENT) &&
               m.data().find("transmit request dropped") != std::string::npos;
    }));
    const auto delivering = [](const BackendMsg& m) {
        return is_type(m, LOG_EVENT) &&
               m.data().find("delivering to the txmsg mailbox") != std::string::npos;
    };
    ASSERT_TRUE(c->wait_frame(delivering));
    int delivered = 0;
    for (const auto& m : c->frames()) delivered += delivering(m);
    EXPECT_EQ(delivered, 1);
}

TEST_F(backend_ws, subscriptions_are_exact_texts_and_events_reach_only_their_subscribers) {
    auto watcher = connect();
    auto other = connect();
    watcher->text("sub logevents");
    ASSERT_TRUE(watcher->wait_frame([](const BackendMsg& m) {
        return is_type(m, LOG_EVENT) && m.data().find("Client 0 sub to 1") != std::string::npos;
    }));

    for (const char* t :
         {"sub logevents ", "SUB LOGEVENTS", "sub rcevents", "sub rcevents", "sub modemdata"})
        other->text(t);
    // Each command is logged with the resulting bit set: the blank and the
    // capitals set nothing, the repeat changes nothing.
    for (const char* expect : {"Client 1 sub to 0", "Client 1 sub to 32", "Client 1 sub to 96"})
        EXPECT_TRUE(watcher->wait_frame([&](const BackendMsg& m) {
            return is_type(m, LOG_EVENT) && m.data().find(expect) != std::string::npos;
        })) << expect;

    // Radio events arrive as their JSON text under the event's own type.
    BackendMsg ev;
    ASSERT_TRUE(other->wait_frame(
        [](const BackendMsg& m) { return m.type() >= 700 && m.type() < 800; }, &ev));
    EXPECT_EQ(ev.data().rfind("{\"type\":" + std::to_string(ev.type()) + ",", 0), 0u) << ev.data();
    EXPECT_EQ(ev.data().back(), '}');
    // Every line logged meanwhile went to the watcher only.
    for (const auto& m : other->frames()) EXPECT_NE(m.type(), LOG_EVENT);
    // The watcher asked for no radio events.
    for (const auto& m : watcher->frames()) EXPECT_EQ(m.type(), LOG_EVENT);
}

TEST_F(backend_ws, a_handshake_from_a_web_page_is_refused) {
    ws_client page(e.url(), e.token, "http://example.com");
    EXPECT_GE(page.proc->wait_line([](const std::string& l) { return l == "refused 403"; }), 0);
    // The engine's own kind of client is still served.
    auto c = connect();
    c->send(GET_SETTING, setting_request(GET_SETTING, "myCall"));
    EXPECT_TRUE(c->wait_frame([](const BackendMsg& m) { return is_type(m, GET_SETTING); }));
}

// Any local process can reach the port: only a client with this run's token
// (from the owner-only file in the data folder) is let in.
TEST_F(backend_ws, a_handshake_without_this_runs_token_is_refused) {
    struct stat st {};
    ASSERT_EQ(stat((home.path + "/tavrel.app/db_1_2/ws_token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(e.token.size(), 64u);

    std::string wrong = e.token;
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    for (const std::string& t : {std::string(), wrong, e.token.substr(0, 63), e.token + "0"}) {
        ws_client stranger(e.url(), t);
        EXPECT_GE(stranger.proc->wait_line([](const std::string& l) { return l == "refused 401"; }),
                  0)
            << "token '" << t << "'";
    }
}

}  // namespace tavrel
