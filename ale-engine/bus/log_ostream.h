// A std::ostream onto the log, for code that writes its traces to a stream
// it is given (the ALE decoder's trace stream).
#pragma once

#include <ostream>
#include <string>

namespace tavrel {

// A stream whose text becomes log lines at `level`, one per line feed (a
// last unfinished line when it is destroyed), for code that writes its
// traces to a stream it is given. Used by one thread at a time.
class log_ostream : public std::ostream {
public:
    log_ostream(const char* level, const char* where);
    ~log_ostream() override;
    log_ostream(const log_ostream&) = delete;
    log_ostream& operator=(const log_ostream&) = delete;

private:
    class line_buf : public std::streambuf {
    public:
        line_buf(const char* level, const char* where) : level(level), where(where) {}
        void emit();

    protected:
        int_type overflow(int_type c) override;

    private:
        const char* level;
        const char* where;
        std::string pending;
    };
    line_buf buf;
};

}  // namespace tavrel
