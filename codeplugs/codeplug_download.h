// Fetching a code-plug file over HTTPS with libcurl.
//
// https only unless the operator has allowed plain http; TLS verification
// always on; connect and total time-outs; a size cap; no redirects. The
// body is kept in memory and never printed. Blocking: the loader runs it on
// a thread of its own, never on the GUI thread. Any thread may call it; a
// transfer can be ended from another thread through its DownloadCancel.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "codeplugs/bounded_file.h"

namespace tavrel {
namespace codeplug {

struct DownloadOptions {
    bool allow_http = false;  // plain http only when the operator allows it
    long connect_timeout_ms = 10000;
    long total_timeout_ms = 60000;
    std::size_t max_bytes = kMaxFileBytes;
    std::string ca_file;  // trusted certificates; empty: the system's
};

struct DownloadResult {
    bool ok = false;
    long status = 0;    // HTTP status, 0 when none came
    std::string body;   // the received text when ok
    std::string error;  // why not, when !ok
};

// Ends a transfer from another thread: cancel() wakes the transfer at once
// (it does not wait for a time-out or for data), and a transfer started
// after cancel() ends before it connects. One object per transfer.
class DownloadCancel {
public:
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

private:
    friend struct DownloadCancelAccess;
    std::mutex mutex_;  // guards multi_
    std::atomic<bool> cancelled_{false};
    void* multi_ = nullptr;  // the transfer's libcurl multi handle while it runs
};

// The text of a cancelled download's error.
extern const char* const kDownloadCancelled;

DownloadResult download_codeplug(const std::string& url, const DownloadOptions& opt,
                                 DownloadCancel* cancel = nullptr);

// The host part of a URL, for messages (a URL may carry a key in its path
// or query, so whole URLs are never shown).
std::string url_host(const std::string& url);

}  // namespace codeplug
}  // namespace tavrel
