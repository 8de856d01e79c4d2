// The version check: the change log downloaded, its first entry read, and
// the version compared textually with the running one.
#include "backend/reporting/version_manager.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "backend/reporting/report_sender.h"
#include "bus/log.h"

namespace tavrel {

namespace {

// Fetches a change log into memory under a size limit and decides from its first entry whether the
// site names another version. libcurl passes the body piece by piece to append(), which fills this
// struct and stops the transfer at the limit. checkVersion() then reads the version line, compares
// it and collects the notes, and plain() strips both texts before they are handed out.
struct download {
    std::string body;
    // Zero refuses the first byte, so the limit must be set before the transfer starts.
    std::size_t limit = 0;
    bool too_large = false;
};

size_t append(char* data, size_t size, size_t n, void* to) {
    auto* d = static_cast<download*>(to);
    const size_t bytes = size * n;
    // Checked before the bytes are added, so the body never grows past the limit; a body of
    // exactly the limit is accepted.
    if (d->body.size() + bytes > d->limit) {
        d->too_large = true;
        return 0;  // libcurl ends the transfer
    }
    d->body.append(data, bytes);
    return bytes;
}

// Plain text: control characters other than line feed and tab removed.
std::string plain(const std::string& s, bool keep_lines) {
    std::string out;
    for (unsigned char c : s) {
        // The unsigned type matters: bytes from 0x80 up, as in UTF-8 text, would be negative in a
        // signed char and be dropped as below 0x20. Only the escape byte of a terminal sequence
        // goes, so "\x1b[31mred" becomes "[31mred".
        if (c == 0x7f || (c < 0x20 && !(keep_lines && (c == '\n' || c == '\t')))) continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// `at` may equal the body's length, which gives false, but must not exceed it, or compare()
// throws.
bool entry_start(const std::string& body, std::size_t at) { return body.compare(at, 2, "* ") == 0; }

}  // namespace

bool VersionManager::checkVersion(const std::string& url, const std::string& current,
                                  std::string& new_version, std::string& notes) {
    download d;
    d.limit = max_body;
    TAVREL_LOGS(DEBUG) << "Loading changelog file from " << url_for_log(url) << std::endl;
    std::string why;
    if (!report_url_allowed(url, false, why)) {
        TAVREL_LOGS(WARNING) << "changelog not loaded: " << why << std::endl;
        return false;
    }
    curl_global_once();
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which would not suit a caller on an
    // arbitrary thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_timeout_ms);
    const CURLcode r = curl_easy_perform(curl);
    long code = 0;
    if (r == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    if (r != CURLE_OK) {
        // Stopping in append() reaches this point as a write error, so the flag is what tells an
        // oversized log from other failures.
        if (d.too_large)
            TAVREL_LOGS(WARNING) << "changelog larger than " << max_body << " bytes" << std::endl;
        TAVREL_LOGF(ERROR, "curl_easy_perform() failed: %s\n", curl_easy_strerror(r));
        return false;
    }
    TAVREL_LOGF(DEBUG, "%lu bytes retrieved\n", static_cast<unsigned long>(d.body.size()));
    if (code != 200) {
        TAVREL_LOGS(WARNING) << "changelog file could not be retrieved from " << url_host(url)
                             << ": code = " << code << std::endl;
        return false;
    }
    TAVREL_LOGF(DEBUG, "=======================================================\n");

    // The first line "* version": spaces dropped, at most 79 characters;
    // the byte at which the 79th is found full is skipped.
    const std::string& body = d.body;
    std::string version;
    std::size_t at = 0;
    if (entry_start(body, 0)) {
        at = 2;
        while (at < body.size()) {
            const char c = body[at];
            if (version.size() == 79) {
                ++at;
                break;
            }
            ++at;
            if (c == '\n') break;
            if (c != ' ') version.push_back(c);
        }
    }
    version = plain(version, false);
    TAVREL_LOGS(DEBUG) << "*** new version string: " << version << std::endl;
    TAVREL_LOGS(DEBUG) << "version len = " << version.size() << std::endl;
    const std::size_t shortest = std::min(version.size(), current.size());
    TAVREL_LOGS(DEBUG) << "shortest = " << shortest << std::endl;
    if (current.compare(0, shortest, version, 0, shortest) == 0) return false;
    TAVREL_LOGS(DEBUG) << "current == " << current << " and site has " << version << std::endl;

    // The notes: whole lines up to the next entry or the end.
    std::string text;
    while (at < body.size()) {
        if (entry_start(body, at)) {
            TAVREL_LOGF(DEBUG, "end of entry, new entry starting\n");
            break;
        }
        const std::size_t nl = body.find('\n', at);
        // A last line without a line feed runs to the end of the body. `at` moves forward on each
        // turn, so the loop ends.
        const std::size_t end = nl == std::string::npos ? body.size() : nl + 1;
        text.append(body, at, end - at);
        at = end;
    }
    // The outputs are first written here, after the last return of false, which is what leaves
    // them untouched on failure.
    new_version = version;
    notes = plain(text, true);
    return true;
}

}  // namespace tavrel
