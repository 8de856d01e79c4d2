// The texts of data text messages sent over an AQC link: cutting a message
// into blocks, the routing header of a message to be passed on ("X-RTE:" +
// user + CR LF + body), and the user of a stored message split into the
// station and the network to call. Pure functions, no state.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "link/linkcontroller.h"

namespace tavrel {

namespace dtm {

constexpr char routing_header[] = "X-RTE:";
constexpr char sub_char = 0x1A;

// The blocks of `message`, front first: `block_size` characters each from the
// start (the last holds the rest); a message of more than one block, or of
// exactly one full block, ends with an empty closing block. Block numbers
// count down to 1. An empty message gives no block.
std::deque<dtm_block_desc_t> cut_blocks(const std::string& message, size_t block_size);

// `text` without its SUB characters.
std::string strip_sub(const std::string& text);

bool is_routed(const std::string& text);

// A complete message that begins with the routing header: the destination user
// (the text after the header up to the first CR, '>' and blanks left out) and
// the body after the CR LF that ends it. False when there is no CR LF after
// the user or the user is empty: nothing to store.
bool parse_routed(const std::string& text, std::string& user, std::string& body);

// The user of a stored message: station "@" network "." anything; only the
// first "@" and the first "." after it count. The station and the network come
// back in ASCII upper case. False when there is no "@", the "@" is the last
// character, there is no "." after it, or that "." is the last character.
bool split_user(const std::string& user, std::string& station, std::string& network);

// A station address that may be called: 1 to 15 characters of A-Z and 0-9.
bool valid_station_address(const std::string& address);

// What a relay sends: the routing header, the user as stored, CR LF, the body.
std::string relay_text(const std::string& user, const std::string& body);

}  // namespace dtm

}  // namespace tavrel
