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

// Sleeps on the table's request mailbox and drains it while `running` is set.
// Every request gets exactly one reply; one that does not parse is answered
// ERR without reaching `serve`. The consumer mark was set by the constructor
// before the thread started, so requests sent early wait for it; it is
// cleared on the way out, and the reply queue woken, so a requester whose
// request will never be answered gives up at once.
template <class Msg>
void serve_loop(const std::atomic<bool>& running, const mailbox::request_pair& pair,
                const std::function<void(Msg&)>& serve) {
    while (running.load()) {
        pair.req.wait();
        if (!running.load()) break;
        mailbox::serve_pending<Msg>(pair, [&](Msg& m) {
            serve(m);
            return true;
        });
    }
    pair.req.detach_consumer();
    pair.rep.notify();
}

}  // namespace db

}  // namespace tavrel
