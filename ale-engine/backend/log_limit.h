// Lines about what outsiders do (refused handshakes, the websocket library's
// own complaints, refused requests): their text is bounded and escaped, and
// each kind is written at most once a period, so no client can make the log
// or the terminal grow faster than that. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace tavrel {

// At most `max` bytes of `text`, every byte outside printable ASCII written
// as \xNN (and the backslash doubled), then " ... (N bytes)" when cut.
std::string bounded_text(const std::string& text, std::size_t max = 64);

class log_limiter {
public:
    using clock = std::chrono::steady_clock;
    explicit log_limiter(std::chrono::milliseconds period = std::chrono::seconds(1))
        : period(period) {}

    // True when a line may go out now; `held` is then the number of lines of
    // this kind held back since the last one that went out.
    bool admit(unsigned long& held, clock::time_point now = clock::now());

private:
    std::mutex lock;
    const std::chrono::milliseconds period;
    bool any = false;
    clock::time_point last;
    unsigned long count = 0;
};

// `line`, with " (N more like it held back)" when N is not 0.
std::string with_held(const std::string& line, unsigned long held);

}  // namespace tavrel
