// How the link controller writes numbers into its log and report lines:
// frequencies as whole hertz, other values in the stream's default form
// (what the operators' log readers and the outside services expect).
#pragma once

#include <iomanip>
#include <sstream>
#include <string>

namespace tavrel {

namespace link_text {

inline std::string fixed_hz(double hz) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(0) << hz;
    return s.str();
}

inline std::string default_form(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace link_text

}  // namespace tavrel
