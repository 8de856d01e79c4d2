// Reading a message that came out of a mailbox or off the websocket.
//
// The rule for every consumer: a message that fails to parse is never acted
// on, not even on the fields read before the fault. A request is answered
// ERR (mailbox::serve_pending), a reply counts as a failed request
// (mailbox::request), and a one-way message (an event, a decoder report, a
// transmit order) is dropped with a log line. All three read through
// parse_message below.
#pragma once

#include <string>

#include "log.h"

namespace tavrel {

// Parses `bytes` into `msg`. On failure logs "FAILED TO PARSE" with `from`
// (the mailbox or stream it came from) and `outcome` (what becomes of the
// message), and leaves `msg` cleared, so a caller that reads it anyway finds
// type EMPTY and nothing else.
template <class Msg>
bool parse_message(Msg& msg, const std::string& bytes, const std::string& from,
                   const char* outcome = "dropped") {
    if (msg.ParseFromString(bytes)) return true;
    msg.Clear();
    TAVREL_LOG(ERROR, "FAILED TO PARSE message from " + from + ", " + outcome);
    return false;
}

}  // namespace tavrel
