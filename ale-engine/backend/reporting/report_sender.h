// report_sender: outside HTTP form posts (the activity reports), each on a
// worker thread of its own so that no caller ever waits on the network.
//
// Every transfer has a connect and a total time-out, follows no redirect,
// speaks only http and https, and throws the service's answer away. At most
// `max_in_flight` posts run at once; a post beyond that is dropped with a log
// line. Nothing is queued, ordered or retried. A failed transfer is one log
// line naming the report (never its URL: the URL may carry the reporting
// key).
//
// Threads: post() from any thread; the destructor ends the transfers still
// running (within about a second) and joins their workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel {

struct form_post {
    std::string url;    // may carry a secret: never logged
    std::string shown;  // what log lines call this report
    std::string user_agent;
    std::string body;  // application/x-www-form-urlencoded
};

struct report_limits {
    long connect_timeout_ms = 10000;
    long total_timeout_ms = 30000;
    int max_in_flight = 16;
};

class report_sender {
public:
    explicit report_sender(report_limits limits = report_limits());
    ~report_sender();
    report_sender(const report_sender&) = delete;
    report_sender& operator=(const report_sender&) = delete;

    // Starts the post and returns at once: false (with a log line) when it
    // was dropped.
    bool post(form_post p);

    // Posts started and not yet ended.
    int in_flight() const { return running.load(); }
    // Waits at most `ms` until no post runs; false at the bound.
    bool wait_idle(int ms);

private:
    struct worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void send(const form_post& p);
    void reap();  // joins the workers that have ended (lock held)

    report_limits limits;
    std::atomic<bool> stopping{false};
    std::atomic<int> running{0};
    std::mutex lock;
    std::condition_variable idle;
    std::vector<worker> workers;
};

// libcurl's global set-up, once for the process.
void curl_global_once();

// Every byte but letters, digits, "-", ".", "_" and "~" as "%" and two
// upper-case hex digits.
std::string url_encode(const std::string& text);

// An http or https URL. A URL that carries a secret must be https, or plain
// http to this machine (127.0.0.0/8, localhost, [::1]). `why` says what is
// wrong, without the URL.
bool report_url_allowed(const std::string& url, bool carries_secret, std::string& why);

// The host of an http(s) URL, "" when it does not parse.
std::string url_host(const std::string& url);

}  // namespace tavrel
