// Outside form posts over libcurl's easy interface, one handle per transfer,
// each on its own worker thread, bounded in number and in time.
#include "backend/reporting/report_sender.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include "bus/log.h"

namespace tavrel {

void curl_global_once() {
    // Both the sender's constructor and url_parts() come here, so a URL can be checked before any
    // sender exists. Callers arriving together wait until the one set-up is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

std::string url_encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The unsigned type matters: a byte such as 0xE9 as a negative char would index `hex` out of
    // bounds. Here it gives "%E9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

namespace {

// Scheme and host as libcurl reads the URL; false when it does not parse.
bool url_parts(const std::string& url, std::string& scheme, std::string& host) {
    curl_global_once();
    CURLU* u = curl_url();
    if (!u) return false;
    // Each step runs only if the one before it worked. The strings belong to libcurl, so they are
    // copied out before being freed; those never filled stay null, which curl_free accepts.
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* s = nullptr;
    char* h = nullptr;
    if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK;
    if (ok) ok = curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK;
    if (ok) {
        scheme = s;
        host = h;
    }
    curl_free(s);
    curl_free(h);
    curl_url_cleanup(u);
    return ok;
}

bool loopback(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr a;
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Claiming the full size matters: a smaller count makes libcurl end the transfer with a write
// error.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

int abort_when_stopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

}  // namespace

std::string url_host(const std::string& url) {
    std::string scheme, host;
    return url_parts(url, scheme, host) ? host : "";
}

bool report_url_allowed(const std::string& url, bool carries_secret, std::string& why) {
    std::string scheme, host;
    if (!url_parts(url, scheme, host) || (scheme != "http" && scheme != "https")) {
        why = "the URL is not an http or https URL";
        return false;
    }
    if (carries_secret && scheme == "http" && !loopback(host)) {
        why = "the key goes only over https (plain http only to this machine)";
        return false;
    }
    return true;
}

report_sender::report_sender(report_limits l) : limits(l) { curl_global_once(); }

report_sender::~report_sender() {
    // Set before the workers are joined: it makes running transfers abort through their progress
    // callback and post() refuse new ones.
    stopping = true;
    std::vector<worker> all;
    {
        // The joins happen after the lock is released, because a worker needs it to lower
        // `running` before it can end.
        std::lock_guard<std::mutex> lk(lock);
        all.swap(workers);
    }
    for (auto& w : all)
        if (w.thread.joinable()) w.thread.join();
}

void report_sender::reap() {
    for (auto it = workers.begin(); it != workers.end();) {
        // `done` is the last thing a worker sets, after its use of the lock, so joining here with
        // the lock held cannot deadlock.
        if (it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

bool report_sender::post(form_post p) {
    std::lock_guard<std::mutex> lk(lock);
    reap();
    if (stopping.load()) return false;
    // Test and increment happen under one lock, so two callers cannot both take the last place.
    if (running.load() >= limits.max_in_flight) {
        TAVREL_LOG(WARNING, p.shown + " report dropped: " + std::to_string(limits.max_in_flight) +
                                " reports still running");
        return false;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++running;
    try {
        std::thread t([this, done, p = std::move(p)] {
            send(p);
            {
                // Lowering the count under the lock keeps wait_idle() from missing the wake-up
                // between its test and its sleep.
                std::lock_guard<std::mutex> g(lock);
                --running;
            }
            idle.notify_all();
            done->store(true);
        });
        workers.push_back(worker{std::move(t), done});
    } catch (const std::system_error& e) {
        // No worker started, so its place is given back. `p` may already be moved from, so the
        // message does not name the report.
        --running;
        TAVREL_LOG(WARNING, std::string("report dropped: no thread: ") + e.what());
        return false;
    }
    return true;
}

bool report_sender::wait_idle(int ms) {
    std::unique_lock<std::mutex> lk(lock);
    return idle.wait_for(lk, std::chrono::milliseconds(ms), [this] { return running.load() == 0; });
}

void report_sender::send(const form_post& p) {
    CURL* curl = curl_easy_init();
    if (!curl) return;
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(curl, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, p.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying the body, so `p` must live until the transfer
    // ends; the worker's lambda owns it.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, p.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(p.body.size()));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which is unsuitable with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    // The progress callback is off by default; without this line abort_when_stopping() would never
    // be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping);
    const CURLcode r = curl_easy_perform(curl);
    // Only transfer failures count: an HTTP error status still returns CURLE_OK and logs nothing.
    if (r != CURLE_OK)
        TAVREL_LOG(WARNING, p.shown + ": curl_easy_perform() failed: " + curl_easy_strerror(r));
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

}  // namespace tavrel
