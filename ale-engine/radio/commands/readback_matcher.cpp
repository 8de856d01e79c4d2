/*
 * Compares received bytes one at a time with the awaited text and reports when a whole answer has
 * matched. expect() swaps the text and advances a generation counter, and feed() holds the same
 * lock for its whole batch, so the text cannot change between two bytes of one call. The match
 * state and index outlive a call, which lets an answer arrive in pieces.
 */
#include "radio/commands/readback_matcher.h"

#include <utility>

namespace tavrel {

readback_matcher::readback_matcher(dialect d) : d_(std::move(d)) {}

void readback_matcher::expect(const cmd_t& text) {
    std::lock_guard<std::mutex> lk(m_);
    expected_ = text;
    // Advances even when the new text equals the old one, so an answer begun before a repeated
    // order is not credited to the repeat.
    ++generation_;
}

cmd_t readback_matcher::awaited() {
    std::lock_guard<std::mutex> lk(m_);
    return expected_;
}

// Runs with m_ held by feed(), so the diagnostic callbacks must not call expect() or awaited() on
// this matcher: the mutex is not recursive.
void readback_matcher::mismatch(uint8_t b, const cmd_t& expected) {
    d_.diagnostic("serial errors detected");
    std::string line = "UNEXPECTED: ";
    line += static_cast<char>(b);
    line += " expecting: ";
    if (matchIndex < expected.size()) line += static_cast<char>(expected[matchIndex]);
    d_.diagnostic(line);
    if (!d_.report_drops)
        d_.diagnostic("full expected str: " + std::string(expected.begin(), expected.end()));
    matchState = 0;
}

bool readback_matcher::feed(const cmd_t& bytes) {
    bool completed = false;
    std::lock_guard<std::mutex> lk(m_);
    const cmd_t& expected = expected_;
    for (uint8_t b : bytes) {
        if (expected.empty() && !d_.report_drops) continue;
        // The awaited text changed under an answer: what is left of that
        // answer is the earlier command's, never a reply to this one.
        if (matchState == 1 && answerGeneration != generation_) matchState = 0;
        if (matchState == 0) {
            // The first byte must match exactly; wildcards count only from the second byte on.
            if (!expected.empty() && b == expected[0]) {
                matchIndex = 1;
                matchState = 1;
                answerGeneration = generation_;
                response_.assign(1, static_cast<char>(b));
            } else if (d_.report_drops) {
                std::string line = "UNEXPECTED: ";
                line += static_cast<char>(b);
                line += " expecting: ";
                if (matchIndex < expected.size()) line += static_cast<char>(expected[matchIndex]);
                d_.diagnostic(line);
            }
            continue;
        }
        // Reached when the awaited text is a single byte, because its first match has already
        // moved matchIndex past the end.
        if (matchIndex >= expected.size()) {
            mismatch(b, expected);
            continue;
        }
        const uint8_t e = expected[matchIndex];
        if (b != e && !(d_.wildcard && e == '.')) {
            mismatch(b, expected);
            continue;
        }
        response_ += static_cast<char>(b);
        if (b == d_.terminator) {
            // A wildcard can also match the terminator too early: awaiting "TX.;", the answer
            // "TX;" ends at index 2 of 4 and does not complete, while "TX1;" ends at index 3 and
            // does.
            if (matchIndex + 1 == expected.size()) completed = true;
            matchState = 0;
            continue;
        }
        if (++matchIndex == expected.size()) {
            d_.overrun("serial errors detected");
            matchIndex = 0;
        }
    }
    return completed;
}

}  // namespace tavrel
