// The slot rows are read with the fast C++ CSV parser; its delimiter is a
// template argument, so the header line is looked at first to pick it.
#define CSV_IO_NO_THREAD
#include "alenet_csv.h"

#include "codeplugs/bounded_file.h"

// clang-format off
#include <limits>  // the parser's header uses it without including it
#include <libfccp/csv.h>
// clang-format on

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tavrel {

namespace {

const char* const kSlot = "Slot Number";
const char* const kAddress = "Address";
const char kDelimiters[] = {',', ';', '\t', '|'};

struct SlotRow {
    int slot;
    std::string address;
};

// The fields of one line split at d outside double quotes, trimmed of
// blanks and of their quotes.
std::vector<std::string> split_line(const std::string& line, char d) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == d && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    for (auto& f : out) {
        std::size_t b = f.find_first_not_of(" \t"), e = f.find_last_not_of(" \t");
        f = b == std::string::npos ? std::string() : f.substr(b, e - b + 1);
    }
    return out;
}

bool parse_slot(const std::string& s, int& val) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, val);
    return b != e && r.ec == std::errc() && r.ptr == e;
}

template <char D>
void read_rows(const std::string& path, const std::string& data, std::vector<SlotRow>& rows) {
    io::CSVReader<2, io::trim_chars<' ', '\t'>, io::double_quote_escape<D, '"'>,
                  io::throw_on_overflow, io::empty_line_comment>
        in(path, data.data(), data.data() + data.size());
    in.read_header(io::ignore_extra_column, kSlot, kAddress);
    std::string slot, address;
    while (in.read_row(slot, address)) {
        int n = 0;
        if (!parse_slot(slot, n))
            throw std::runtime_error("the slot number \"" + slot + "\" in line " +
                                     std::to_string(in.get_file_line()) +
                                     (slot.empty() ? " is empty" : " is not an integer in range"));
        rows.push_back({n, address});
    }
}

void read_rows(const std::string& path, const std::string& data, char d,
               std::vector<SlotRow>& rows) {
    switch (d) {
        case ';':
            return read_rows<';'>(path, data, rows);
        case '\t':
            return read_rows<'\t'>(path, data, rows);
        case '|':
            return read_rows<'|'>(path, data, rows);
        default:
            return read_rows<','>(path, data, rows);
    }
}

// The guess looks at no more than this much of a file's beginning.
constexpr std::size_t kGuessBytes = 64 * 1024;

char guess_delimiter(const std::string& text) {
    std::istringstream in(text.substr(0, kGuessBytes));
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 20 && std::getline(in, line)) {
        if (lines.empty() && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    }
    if (lines.empty()) return ',';
    for (char d : kDelimiters) {
        auto h = split_line(lines[0], d);
        if (std::find(h.begin(), h.end(), kSlot) != h.end() &&
            std::find(h.begin(), h.end(), kAddress) != h.end())
            return d;
    }
    for (char d : kDelimiters) {
        std::size_t n = split_line(lines[0], d).size();
        bool same = n > 1;
        for (const auto& l : lines) same = same && split_line(l, d).size() == n;
        if (same) return d;
    }
    return ',';
}

}  // namespace

char guess_csv_delimiter(const std::string& path) {
    std::string head;
    int fd = codeplug::open_regular_file(path);
    if (fd >= 0) {
        head.resize(kGuessBytes);
        std::size_t got = 0;
        while (got < head.size()) {
            ssize_t n = ::read(fd, &head[got], head.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        head.resize(got);
        ::close(fd);
    }
    return guess_delimiter(head);
}

int readAndValidateAleNetCsv(const std::string& path, std::string& out, std::string& result) {
    std::vector<SlotRow> rows;
    std::string data, why;
    if (!codeplug::read_bounded_file(path, codeplug::kMaxFileBytes, data, why)) {
        result = "failed to open / parse the file: " + why + " \"" + path + "\"\n";
        return -1;
    }
    // The parser hands fields on as C strings, where a NUL would end an
    // address early.
    const std::size_t nul = data.find('\0');
    if (nul != std::string::npos) {
        const auto line = 1 + std::count(data.begin(), data.begin() + nul, '\n');
        result =
            "failed to open / parse the file: a NUL byte in line " + std::to_string(line) + "\n";
        return -1;
    }
    try {
        read_rows(path, data, guess_delimiter(data), rows);
    } catch (const std::exception& e) {
        result = std::string("failed to open / parse the file: ") + e.what() + "\n";
        return -1;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SlotRow& a, const SlotRow& b) { return a.slot < b.slot; });

    // A net's members are stored as one list, each in its place by
    // position: slots must run 1, 2, 3 ... with none missing and none
    // twice, or a member would be stored in another slot than the file's.
    bool empty_slot = false;
    int previous = 0;
    for (auto& r : rows) {
        if (r.slot < 1) {
            result = "INVALID: slot numbers must be 1 or greater\n";
            return -1;
        }
        if (r.slot > 32) {
            result = "INVALID: maximum slot number is 32\n";
            return -1;
        }
        if (r.slot == previous) {
            result = "INVALID: slot " + std::to_string(r.slot) + " is given more than once\n";
            return -1;
        }
        if (previous == 0 && r.slot != 1) {
            result =
                "INVALID: the first slot is " + std::to_string(r.slot) + "; slots begin at 1\n";
            return -1;
        }
        if (r.slot != previous + 1) {
            result = "INVALID: slot " + std::to_string(r.slot) + " follows slot " +
                     std::to_string(previous) + "; slot " + std::to_string(previous + 1) +
                     " is missing\n";
            return -1;
        }
        previous = r.slot;
        if (r.address.empty()) {
            empty_slot = true;
            continue;
        }
        if (empty_slot) {
            result = "INVALID: must be a contiguous set of assigned slots (no empty slots)\n";
            return -1;
        }
        // ASCII letters only, whatever the process locale; other bytes
        // (UTF-8 among them) stay as they are and fail the check below.
        for (char& c : r.address)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        for (char c : r.address)
            if (!char_validate38(c)) {
                result = "INVALID MIL-STD-188-141B ADDRESS CHARACTER in " + r.address +
                         " slot number " + std::to_string(r.slot) + "\n";
                return -1;
            }
    }

    std::string members, report = "VALID NET:\n\tSLOT\t\tADDRESS\n";
    for (const auto& r : rows) {
        if (r.address.empty()) break;
        if (!members.empty()) members += ",";
        members += r.address;
        report += "\t" + std::to_string(r.slot) + "\t\t" + r.address + "\n";
    }
    out = members;
    result = report;
    return 0;
}

}  // namespace tavrel
