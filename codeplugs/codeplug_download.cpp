/*
 * Fetches one code plug into memory through libcurl and turns each outcome into a DownloadResult.
 * The URL scheme is checked first, then an easy handle is set up and driven by a multi handle,
 * while on_data gathers the body in a Sink up to the size cap. The multi handle is published in
 * the caller's DownloadCancel for as long as the transfer runs, so that another thread can wake
 * the wait. It must be withdrawn before it is destroyed. Cancellation, size, transfer error and
 * HTTP status are then judged in that order, and the body is handed over only when all four pass.
 */
#include "codeplug_download.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace tavrel {
namespace codeplug {

namespace {

struct Sink {
    std::string body;
    std::size_t max;
    bool too_large = false;
};

// Adds one block to the sink. A body of exactly max bytes fits: with a cap of 10, 6 + 4 is kept
// and 6 + 5 is refused. The refusal reaches the caller as a plain write error, so too_large
// records the real reason.
std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t len = size * n;
    if (sink->body.size() + len > sink->max) {
        sink->too_large = true;
        return 0;  // libcurl abandons the transfer
    }
    sink->body.append(data, len);
    return len;
}

// Folds only s, so prefix must be given in lower case; an s shorter than prefix does not match.
bool starts_with_nocase(const std::string& s, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() ||
            std::tolower(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    return true;
}

// libcurl's global state is set up once for the process and never torn
// down: other parts of the program use libcurl on their own threads.
void global_init() {
    // Downloads may start on several threads at once; later callers wait here until the first has
    // finished the set-up.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

const char* const kDownloadCancelled = "the download was cancelled";

// A friend of DownloadCancel, so that its header can hold the handle as void* and needs no libcurl
// header.
struct DownloadCancelAccess {
    // Publishes the running transfer's multi handle (or nullptr at its
    // end); false when the download was cancelled before.
    static bool attach(DownloadCancel* c, CURLM* m) {
        if (!c) return true;
        // Publishing the handle and reading the flag under one lock leaves no gap: a cancel()
        // either came before and is seen here, or comes after and finds the handle to wake.
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->multi_ = m;
        return !c->cancelled_.load();
    }
};

void DownloadCancel::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    // The lock is still held, so the transfer cannot withdraw and destroy the handle during this
    // call.
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// "user@host:8443/x" gives "host:8443": the port stays. The last "@" is the one that counts, so a
// password holding an "@" is cut off whole.
std::string url_host(const std::string& url) {
    std::size_t b = url.find("://");
    b = b == std::string::npos ? 0 : b + 3;
    std::size_t e = url.find_first_of("/?#", b);
    std::string host = url.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::size_t at = host.rfind('@');  // user and password stay out
    return at == std::string::npos ? host : host.substr(at + 1);
}

// Every early return leaves ok false and error set; status stays 0 until a transfer has ended
// without being cancelled.
DownloadResult download_codeplug(const std::string& url, const DownloadOptions& opt,
                                 DownloadCancel* cancel) {
    DownloadResult r;
    bool https = starts_with_nocase(url, "https://");
    bool http = starts_with_nocase(url, "http://");
    if (!https && !(http && opt.allow_http)) {
        r.error = http ? "plain http downloads are not allowed; use an https address"
                       : "a code plug can only be downloaded from an https address";
        return r;
    }
    global_init();
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) {
        r.error = "download failed: libcurl could not start a transfer";
        return r;
    }
    Sink sink{{}, opt.max_bytes};
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, opt.allow_http ? "http,https" : "https");
    // A redirect therefore ends as its own status, such as 301, and fails the check for 200 below.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opt.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, opt.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, opt.connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, opt.total_timeout_ms);
    // Stops early when the server announces too large a size; the sink catches a body whose size
    // was not announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opt.max_bytes));
    // Keeps libcurl from using signals for time-outs, which would not suit a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    // The multi interface rather than curl_easy_perform: its wait can be
    // woken from another thread, so a cancel ends the transfer at once.
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
        r.error = "download failed: libcurl could not start a transfer";
        return r;
    }
    CURLcode rc = CURLE_OK;
    // If cancel() came first, the loop below never runs and no connection is made.
    bool cancelled = !DownloadCancelAccess::attach(cancel, multi.get());
    for (int running = 1; !cancelled;) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (!running) {
            int left = 0;
            // Stands only if no completion message is found, so that a missing result is not taken
            // for success.
            rc = CURLE_RECV_ERROR;
            while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
                if (m->msg == CURLMSG_DONE) rc = m->data.result;
            break;
        }
        // Returns on socket activity, on a wake-up or after a second at most; a wake-up sent just
        // before the call still ends it.
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        cancelled = cancel && cancel->cancelled();
    }
    // Must come before multi is destroyed at return, or a late cancel() would wake a freed handle.
    DownloadCancelAccess::attach(cancel, nullptr);
    curl_multi_remove_handle(multi.get(), c);
    if (cancelled) {
        r.error = kDownloadCancelled;
        return r;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // Tested before rc, since a body refused by the sink also sets rc and would be reported as a
    // mere write error.
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        r.error = "download failed: the file from " + url_host(url) + " is larger than " +
                  std::to_string(opt.max_bytes) + " bytes";
        return r;
    }
    if (rc != CURLE_OK) {
        r.error = std::string("download failed: ") + (errbuf[0] ? errbuf : curl_easy_strerror(rc));
        return r;
    }
    if (r.status != 200) {
        r.error = "the code plug could not be retrieved from " + url_host(url) + ": HTTP status " +
                  std::to_string(r.status);
        return r;
    }
    r.body = std::move(sink.body);
    r.ok = true;
    return r;
}

}  // namespace codeplug
}  // namespace tavrel
