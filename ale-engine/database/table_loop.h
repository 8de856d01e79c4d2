// The request loop that every table thread runs, and the short log line form
// the service uses for its INFO lines.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "bus/request.h"

namespace tavrel {

namespace db {

// "[" time "] [INFO] " text: no function signature, no source line.
void info_line(const std::string& text);

// The table thread's request loop: the bus's serving loop (which see). The
// table's `serve` answers every type itself, ERR for one it does not know.
// The consumer mark was set by the constructor before the thread started.
template <class Msg>
void serve_loop(const std::atomic<bool>& running, const mailbox::request_pair& pair,
                const std::function<void(Msg&)>& serve) {
    mailbox::serve_requests<Msg>(pair, running, [&](Msg& m) {
        serve(m);
        return true;
    });
}

}  // namespace db

}  // namespace tavrel
