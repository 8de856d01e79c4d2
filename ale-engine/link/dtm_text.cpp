/*
 * Cuts message text into numbered blocks and builds, recognises and takes apart routed messages.
 * relay_text writes the form that parse_routed reads back. split_user gives the station in upper
 * case, the only letter case valid_station_address accepts.
 */
#include "link/dtm_text.h"

namespace tavrel {

namespace dtm {

std::deque<dtm_block_desc_t> cut_blocks(const std::string& message, size_t block_size) {
    std::deque<dtm_block_desc_t> blocks;
    // A zero step would keep the loop below from ever advancing.
    if (block_size == 0) return blocks;
    for (size_t at = 0; at < message.size(); at += block_size) {
        dtm_block_desc_t b;
        b.text = message.substr(at, block_size);
        blocks.push_back(b);
    }
    if (blocks.size() > 1 || message.size() == block_size) {
        dtm_block_desc_t closing;
        closing.null_block = true;
        blocks.push_back(closing);
    }
    // Counted after the closing block is added: 10 characters in blocks of 4 give 4, 4, 2 and the
    // closing block, numbered 4, 3, 2, 1.
    int32_t number = static_cast<int32_t>(blocks.size());
    for (dtm_block_desc_t& b : blocks) b.block_number = number--;
    return blocks;
}

std::string strip_sub(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != sub_char) out += c;
    return out;
}

bool is_routed(const std::string& text) {
    // sizeof counts the terminating NUL, hence the minus one; text shorter than the header
    // compares unequal.
    return text.compare(0, sizeof routing_header - 1, routing_header) == 0;
}

bool parse_routed(const std::string& text, std::string& user, std::string& body) {
    user.clear();
    body.clear();
    if (!is_routed(text)) return false;
    size_t i = sizeof routing_header - 1;
    for (; i < text.size() && text[i] != '\r'; ++i)
        if (text[i] != '>' && text[i] != ' ') user += text[i];
    // An empty body passes, but on a missing CR LF user may already be filled, so use it only
    // after true.
    if (user.empty() || i + 1 >= text.size() || text[i + 1] != '\n') return false;
    body = text.substr(i + 2);
    return true;
}

namespace {
std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
}  // namespace

bool split_user(const std::string& user, std::string& station, std::string& network) {
    const size_t at = user.find('@');
    if (at == std::string::npos || at + 1 >= user.size()) return false;
    const size_t dot = user.find('.', at + 1);
    if (dot == std::string::npos || dot + 1 >= user.size()) return false;
    station = upper(user.substr(0, at));
    network = upper(user.substr(at + 1, dot - at - 1));
    return true;
}

bool valid_station_address(const std::string& address) {
    if (address.empty() || address.size() > 15) return false;
    for (char c : address)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::string relay_text(const std::string& user, const std::string& body) {
    return std::string(routing_header) + user + "\r\n" + body;
}

}  // namespace dtm

}  // namespace tavrel
