#include "bus/request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "backendmsg.pb.h"

namespace tavrel {

namespace {

// A minimal server on a pair, on the bus's serving loop: answers each
// request with its data echoed and OK, except types it does not serve.
class EchoServer {
public:
    explicit EchoServer(mailbox::request_pair p) : pair(p) {
        pair.req.attach_consumer();
        th = std::thread([this] {
            mailbox::serve_requests<BackendMsg>(pair, running, [this](BackendMsg& m) {
                if (m.type() != LOG_EVENT) return false;
                ++served;
                m.set_type(OK);
                m.set_data("re:" + m.data());
                return true;
            });
        });
    }
    ~EchoServer() {
        running = false;
        pair.req.notify();
        th.join();
    }
    std::atomic<int> served{0};

private:
    mailbox::request_pair pair;
    std::atomic<bool> running{true};
    std::thread th;
};

// A server that holds every request it has taken until the test opens its
// gate, so a test decides when the reply is sent instead of racing a clock.
class GatedServer {
public:
    explicit GatedServer(mailbox::request_pair p) : pair(p) {
        pair.req.attach_consumer();
        th = std::thread([this] {
            mailbox::serve_requests<BackendMsg>(pair, running, [this](BackendMsg& msg) {
                std::unique_lock<std::mutex> lk(m);
                ++taken;
                cv.notify_all();
                cv.wait(lk, [&] { return opened; });
                msg.set_type(OK);
                msg.set_data("re:" + msg.data());
                return true;
            });
        });
    }
    ~GatedServer() {
        open();
        running = false;
        pair.req.notify();
        th.join();
    }
    void open() {
        std::lock_guard<std::mutex> lk(m);
        opened = true;
        cv.notify_all();
    }
    // Returns once the server has taken n requests.
    void wait_taken(int n) {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return taken >= n; });
    }
    int taken_count() {
        std::lock_guard<std::mutex> lk(m);
        return taken;
    }

private:
    mailbox::request_pair pair;
    std::mutex m;
    std::condition_variable cv;
    int taken = 0;
    bool opened = false;
    std::atomic<bool> running{true};
    std::thread th;
};

BackendMsg log_event(const std::string& data) {
    BackendMsg m;
    m.set_type(LOG_EVENT);
    m.set_data(data);
    return m;
}

class Request : public testing::Test {
protected:
    void SetUp() override { mailbox::drain_all(); }
};

}  // namespace

TEST_F(Request, EveryRequesterGetsTheReplyToItsOwnRequest) {
    EchoServer server(mailbox::cat_pair());
    constexpr int threads = 6, each = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                BackendMsg m;
                m.set_type(LOG_EVENT);
                std::string mine = std::to_string(t) + "/" + std::to_string(i);
                m.set_data(mine);
                int r = mailbox::request(mailbox::cat_pair(), m, mailbox::identity::link);
                if (r != mailbox::REQUEST_OK || m.type() != OK || m.data() != "re:" + mine) ++wrong;
            }
        });
    for (auto& th : ts) th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(server.served, threads * each);
}

TEST_F(Request, UnhandledTypeAndUnparsableRequestAreAnsweredErr) {
    EchoServer server(mailbox::settingsdb_pair());
    BackendMsg m;
    m.set_type(RAW_SINK_DATA);
    EXPECT_EQ(mailbox::request(mailbox::settingsdb_pair(), m, nullptr), mailbox::REQUEST_OK);
    EXPECT_EQ(m.type(), ERR);

    // Garbage, and a request whose data field is whole but whose type field
    // is cut short: nothing read before the fault is acted on or echoed.
    const std::string unparsable[] = {std::string("\xff\xff\xff", 3), std::string("\x12\x03"
                                                                                  "abc"
                                                                                  "\x08",
                                                                                  6)};
    for (const std::string& bytes : unparsable) {
        mailbox::log().drain();
        std::string reply;
        EXPECT_EQ(mailbox::request_raw(mailbox::settingsdb_pair(), bytes, reply),
                  mailbox::REQUEST_OK);
        BackendMsg r;
        ASSERT_TRUE(r.ParseFromString(reply));
        EXPECT_EQ(r.type(), ERR);
        EXPECT_EQ(r.data(), "");
        std::string line;
        ASSERT_TRUE(mailbox::log().fetch(line));
        EXPECT_NE(
            line.find(
                "FAILED TO PARSE message from settingsdb_ctrl_req, answered ERR as a request that "
                "does not parse"),
            std::string::npos)
            << line;
    }
    EXPECT_EQ(server.served, 0);
}

TEST_F(Request, NoServiceFailsAtOnce) {
    BackendMsg m;
    m.set_type(LOG_EVENT);
    EXPECT_EQ(mailbox::request(mailbox::lqadb_pair(), m, nullptr), mailbox::REQUEST_UNDELIVERED);
    EXPECT_EQ(m.type(), ERR);
    EXPECT_FALSE(mailbox::lqadb_ctrl_req().have_mail());
}

TEST_F(Request, FullRequestQueueFailsAtOnce) {
    mailbox::networkdb_ctrl_req().attach_consumer();  // a service that has stalled
    for (size_t i = 0; i < mailbox::mailbox::capacity; ++i)
        mailbox::networkdb_ctrl_req().deliver("x");
    BackendMsg m;
    m.set_type(LOG_EVENT);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mailbox::request(mailbox::networkdb_pair(), m, nullptr),
              mailbox::REQUEST_UNDELIVERED);
    testing::internal::GetCapturedStderr();
    mailbox::networkdb_ctrl_req().detach_consumer();
}

TEST_F(Request, StopWakesWaitingRequesterWithFailure) {
    GatedServer silent(mailbox::channeldb_pair());
    std::atomic<bool> running{true};
    std::atomic<int> result{99};
    BackendMsg m;
    m.set_type(LOG_EVENT);
    std::thread requester(
        [&] { result = mailbox::request(mailbox::channeldb_pair(), m, nullptr, &running); });
    // A bare notify that is not a stop does not end the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mailbox::channeldb_ctrl_rep().notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result, 99);
    running = false;
    mailbox::channeldb_ctrl_rep().notify();
    requester.join();
    EXPECT_EQ(result, mailbox::REQUEST_STOPPED);
    EXPECT_EQ(m.type(), ERR);
}

TEST_F(Request, StaleReplyOfAGivenUpRequestIsNotTakenByTheNext) {
    EchoServer server(mailbox::addressdb_pair());
    BackendMsg stale;
    stale.set_type(OK);
    stale.set_data("stale");
    mailbox::addressdb_ctrl_rep().deliver(stale.SerializeAsString());
    BackendMsg m;
    m.set_type(LOG_EVENT);
    m.set_data("fresh");
    ASSERT_EQ(mailbox::request(mailbox::addressdb_pair(), m, nullptr), mailbox::REQUEST_OK);
    EXPECT_EQ(m.data(), "re:fresh");
}

// A service that stops with a request still queued wakes its requester,
// which fails at once instead of waiting for a service that is gone. A
// server started later answers that request first; the reply is owed to
// nobody and the next requester gets its own.
TEST_F(Request, AServiceThatStopsWakesItsWaitingRequester) {
    mailbox::networkdb_ctrl_req().attach_consumer();  // the creator marks it served
    BackendMsg m = log_event("orphan");
    int result = 99;
    std::thread requester(
        [&] { result = mailbox::request(mailbox::networkdb_pair(), m, nullptr); });
    while (mailbox::networkdb_ctrl_req().size() < 1) std::this_thread::yield();
    // The service is stopped before its thread gets to serve.
    std::atomic<bool> stopped{false};
    std::thread server([&] {
        mailbox::serve_requests<BackendMsg>(mailbox::networkdb_pair(), stopped,
                                            [](BackendMsg&) { return true; });
    });
    requester.join();
    server.join();
    EXPECT_EQ(result, mailbox::REQUEST_UNDELIVERED);
    EXPECT_EQ(m.type(), ERR);
    EXPECT_FALSE(mailbox::networkdb_ctrl_req().has_consumer());
    EXPECT_EQ(mailbox::networkdb_ctrl_req().size(), 1u);

    EchoServer next(mailbox::networkdb_pair());
    BackendMsg n = log_event("next");
    ASSERT_EQ(mailbox::request(mailbox::networkdb_pair(), n, nullptr), mailbox::REQUEST_OK);
    EXPECT_EQ(n.data(), "re:next");
    EXPECT_EQ(next.served, 2);
}

// A requester whose service stops while the server is still working on its
// request gives up; the reply still comes, after the next requester has
// delivered, and must not be taken as that requester's own (on the radio
// pair that would hand one caller's PTT reply to another).
TEST_F(Request, AReplyOwedToARequesterThatGaveUpIsDiscardedNotTakenByTheNext) {
    GatedServer server(mailbox::cat_pair());
    std::atomic<bool> a_running{true};
    int a_result = 99;
    std::thread a([&] {
        BackendMsg m = log_event("A");
        a_result = mailbox::request(mailbox::cat_pair(), m, mailbox::identity::link, &a_running);
    });
    server.wait_taken(1);
    a_running = false;  // A's service stops, and wakes its requester
    mailbox::cat_ctrl_rep().notify();
    a.join();
    EXPECT_EQ(a_result, mailbox::REQUEST_STOPPED);

    // B delivers while the server still holds A's request.
    BackendMsg b = log_event("B");
    int b_result = 99;
    std::thread tb([&] { b_result = mailbox::request(mailbox::cat_pair(), b, nullptr); });
    while (mailbox::cat_ctrl_req().size() < 1) std::this_thread::yield();
    server.open();
    tb.join();
    EXPECT_EQ(b_result, mailbox::REQUEST_OK);
    EXPECT_EQ(b.type(), OK);
    EXPECT_EQ(b.data(), "re:B");

    BackendMsg c = log_event("C");
    EXPECT_EQ(mailbox::request(mailbox::cat_pair(), c, nullptr), mailbox::REQUEST_OK);
    EXPECT_EQ(c.data(), "re:C");

    // A requester that is already stopping sends nothing at all.
    std::atomic<bool> stopped{false};
    BackendMsg d = log_event("D");
    EXPECT_EQ(mailbox::request(mailbox::cat_pair(), d, nullptr, &stopped),
              mailbox::REQUEST_STOPPED);
    EXPECT_EQ(server.taken_count(), 3);
    EXPECT_FALSE(mailbox::cat_ctrl_req().have_mail());
}

// A service that does not answer in time: the requester gets
// REQUEST_TIMED_OUT and the pair's lock back, and the late reply is not taken
// by the next requester as its own.
TEST_F(Request, ARequestWithATimeOutGivesUpAndTheLateReplyIsDiscarded) {
    GatedServer server(mailbox::settingsdb_pair());
    BackendMsg a = log_event("A");
    EXPECT_EQ(mailbox::request(mailbox::settingsdb_pair(), a, nullptr, nullptr, 50),
              mailbox::REQUEST_TIMED_OUT);
    EXPECT_EQ(a.type(), ERR);
    server.wait_taken(1);

    BackendMsg b = log_event("B");
    int b_result = 99;
    std::thread tb([&] { b_result = mailbox::request(mailbox::settingsdb_pair(), b, nullptr); });
    while (mailbox::settingsdb_ctrl_req().size() < 1) std::this_thread::yield();
    server.open();
    tb.join();
    EXPECT_EQ(b_result, mailbox::REQUEST_OK);
    EXPECT_EQ(b.data(), "re:B");
}

// The database's list events as their consumer takes them: events queued
// together (one of a type the loop does not await among them, logged) cost
// one reload; a burst during a slow reload (a code plug's changes) leaves
// one of them in each consumer's queue, overflows nothing, and one more
// reload takes them all.
TEST_F(Request, ListEventsWaitingAreTakenByOneReload) {
    std::mutex m;
    std::condition_variable cv;
    int reloads = 0;
    bool opened = false;
    std::atomic<bool> running{true};
    mailbox::mailbox& in = mailbox::channeldb_events_lc();
    mailbox::log().drain();
    const std::string event = log_event("changed").SerializeAsString();
    const std::string odd = BackendMsg().SerializeAsString();
    for (const std::string* e : {&event, &odd, &event}) in.deliver(*e);
    std::thread consumer([&] {
        mailbox::list_event_loop<BackendMsg>(in, running, LOG_EVENT, "unhandled test event", [&] {
            std::unique_lock<std::mutex> lk(m);
            ++reloads;
            cv.notify_all();
            cv.wait(lk, [&] { return opened; });
        });
    });
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return reloads == 1; });
    }
    EXPECT_FALSE(in.have_mail());

    testing::internal::CaptureStderr();
    for (int i = 0; i < 5000; ++i) mailbox::deliver_channel_event(event);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(in.size(), 1u);
    EXPECT_EQ(mailbox::channeldb_events_rc().size(), 1u);
    {
        std::unique_lock<std::mutex> lk(m);
        opened = true;
        cv.notify_all();
        cv.wait(lk, [&] { return reloads == 2; });
    }
    running = false;
    in.notify();
    consumer.join();
    EXPECT_EQ(reloads, 2);
    EXPECT_FALSE(in.have_mail());
    std::string line, lines;
    while (mailbox::log().fetch(line)) lines += line;
    EXPECT_NE(lines.find("unhandled test event"), std::string::npos) << lines;
    mailbox::drain_all();
}

}  // namespace tavrel
