// The answer matcher of the text CAT dialects (Kenwood, Flex and the Yaesu
// ASCII sets). A builder sends a setting followed by the query for the same
// setting and awaits the set command itself: the radio's answer to the query
// must equal it byte for byte, '.' matching any byte where the dialect
// allows wildcards.
//
// Threads: expect() and clear() run on the threads that give orders to the
// serial driver; feed() runs on the driver's reader thread only. The awaited
// text is guarded by the matcher's own lock; the position inside an answer
// belongs to the reader.
//
// An answer that began before the awaited text was replaced belongs to the
// earlier command: its remaining bytes are never compared with the new text,
// so a late answer cannot complete a command it was not the answer to.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "radio/commands/radio_command.h"

namespace tavrel {

class readback_matcher {
public:
    struct dialect {
        uint8_t terminator;  // ends an answer
        bool wildcard;       // '.' in the awaited text matches any byte
        // Where the lines about a rejected answer go, one call per line.
        std::function<void(const std::string&)> diagnostic;
        // Where "serial errors detected" goes when an answer runs past the
        // end of the awaited text.
        std::function<void(const std::string&)> overrun;
        // Also report bytes dropped between answers ("UNEXPECTED: ..."), as
        // the Yaesu sets do.
        bool report_drops;
    };

    explicit readback_matcher(dialect d);

    // A new awaited answer, in place before the command is written.
    void expect(const cmd_t& text);
    void expect(const std::string& text) { expect(cmd_t(text.begin(), text.end())); }
    // Nothing is awaited: every received byte is dropped.
    void clear() { expect(cmd_t{}); }

    // Bytes in arrival order; true when one of them completed the awaited
    // answer.
    bool feed(const cmd_t& bytes);

    // The bytes of the last answer begun (complete after a true feed).
    const std::string& response() const { return response_; }
    cmd_t awaited();
    int state() const { return matchState; }

private:
    void mismatch(uint8_t b, const cmd_t& expected);

    dialect d_;
    std::mutex m_;
    cmd_t expected_;
    uint64_t generation_ = 0;  // how many times expected_ was replaced
    // Reader's own.
    int matchState = 0;
    uint32_t matchIndex = 0;
    uint64_t answerGeneration = 0;
    std::string response_;
};

}  // namespace tavrel
