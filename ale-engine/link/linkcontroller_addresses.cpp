// Whether a reception concerns this station: its own ALE addresses, its ALE
// nets, the group forms, and the CCIR 493-4 group addresses. Exact, case-
// sensitive comparisons; "?" in a received to-address is the only wildcard.
// The ALE matchers record, on success, the own address the station answers
// from and the network of the exchange.
#include <algorithm>

#include "bus/log.h"
#include "link/linkcontroller.h"

namespace tavrel {

// Lengths must agree before any character is compared, so "AB?" matches "ABC" but not "ABCD". Only
// a "?" in the pattern is wild, which makes the argument order matter: pattern "ABC" does not
// match address "AB?". An empty pattern is refused, so two empty strings do not match.
bool linkcontroller::wildcard_match(const std::string& pattern, const std::string& address) {
    if (pattern.empty() || pattern.size() != address.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != address[i] && pattern[i] != '?') return false;
    return true;
}

// Works in two stages: first gather the networks of the own addresses that match, then accept the
// first one that is both among the candidates and in the station's network list. An address match
// alone is not enough.
bool linkcontroller::is_addressed_to_own(const std::vector<std::string>& to,
                                         const std::vector<Network>& candidates) {
    const std::deque<AleAddress> own = copy_ale_addresses();
    std::vector<std::string> matched;
    for (const AleAddress& s : own) {
        for (const std::string& t : to) {
            // The in-link form names no station, so it counts only while linked, and it returns
            // without choosing a network.
            if (t == "?@?" && ale_linked) return true;
            if (t == s.address || wildcard_match(t, s.address)) {
                write_text(own_address_in_use, s.address);
                matched.push_back(s.network);
            }
        }
    }
    if (matched.empty()) return false;
    TAVREL_LOG(DEBUG, "Found a self address match in one or more networks...");
    // Held through the search of networks and also across set_call_network, which therefore must
    // not lock network_list_mutex itself.
    std::lock_guard<std::mutex> lk(network_list_mutex);
    for (const std::string& name : matched) {
        for (const Network& c : candidates) {
            if (c.name != name) continue;
            // Name and type must both agree, so a held network with the same name but another type
            // does not count.
            for (const Network& held : networks) {
                if (held.name == c.name && held.type == c.type) {
                    TAVREL_LOG(DEBUG, "Network match to " + name + "(network.name=" + c.name +
                                          ", network.type=" + std::to_string(c.type) + ")");
                    set_call_network(c);
                    return true;
                }
            }
        }
    }
    return false;
}

namespace {

// Compares whole strings, so the "?" and "@" in forms such as "@?@" are literal here, not
// wildcards.
bool any_is(const std::vector<std::string>& to, const char* form) {
    return std::find(to.begin(), to.end(), form) != to.end();
}

}  // namespace

// The station answers from its primary address on the given network. Without one the call is
// refused, even with enable_allcall set.
bool linkcontroller::is_addressed_to_all(const std::vector<std::string>& to,
                                         const Network& network) {
    if (!enable_allcall || !any_is(to, "@?@")) return false;
    for (const AleAddress& a : copy_ale_addresses())
        if (a.network == network.name && a.primary) {
            write_text(own_address_in_use, a.address);
            set_call_network(network);
            return true;
        }
    return false;
}

bool linkcontroller::is_addressed_to_any(const std::vector<std::string>& to,
                                         const Network& network) {
    if (!enable_anycall || !any_is(to, "@@?")) return false;
    for (const AleAddress& a : copy_ale_addresses())
        if (a.network == network.name && a.primary) {
            write_text(own_address_in_use, a.address);
            set_call_network(network);
            return true;
        }
    return false;
}

// Only the first net address in the list is considered. It may belong to several networks; the
// first that is a candidate, is held, and has a primary own address wins.
bool linkcontroller::is_addressed_to_net(const std::vector<std::string>& to,
                                         const std::vector<Network>& candidates) {
    const std::deque<AleNet> nets = copy_ale_nets();
    const std::string address = first_net_address(to);
    std::vector<std::string> names;
    // first_net_address returns an empty string for no match, so the empty test keeps a net with a
    // blank address from matching.
    for (const AleNet& n : nets)
        if (!address.empty() && n.address == address) names.push_back(n.network);
    if (names.empty()) return false;
    const std::deque<AleAddress> own = copy_ale_addresses();
    std::lock_guard<std::mutex> lk(network_list_mutex);
    for (const std::string& name : names) {
        for (const Network& c : candidates) {
            if (c.name != name) continue;
            bool held = false;
            for (const Network& h : networks)
                if (h.name == c.name && h.type == c.type) held = true;
            if (!held) continue;
            // The reply goes out under the station's primary address, not the net address. With no
            // primary here, the search moves on to the next candidate.
            for (const AleAddress& a : own)
                if (a.network == name && a.primary) {
                    write_text(own_address_in_use, a.address);
                    set_call_network(c);
                    return true;
                }
        }
    }
    return false;
}

// Tests the form alone: unlike is_addressed_to_own, it neither looks at ale_linked nor records
// anything.
bool linkcontroller::is_addressed_to_inlink(const std::vector<std::string>& to) {
    return any_is(to, "?@?");
}

// The order of the received list decides, not the order of the nets. An empty string means none
// matched.
std::string linkcontroller::first_net_address(const std::vector<std::string>& to) {
    const std::deque<AleNet> nets = copy_ale_nets();
    for (const std::string& t : to)
        for (const AleNet& n : nets)
            if (n.address == t) return t;
    return "";
}

bool linkcontroller::is_addressed_to_net_outbound(const std::string& address) {
    for (const AleNet& n : copy_ale_nets())
        if (n.address == address) return true;
    return false;
}

namespace {

// Whether `address` is one of the group forms of `own`: its first k
// characters followed by zeros up to `width`, for k = 1 .. width - 1.
bool group_match(const std::string& own, const std::string& address, size_t width) {
    if (address.size() < own.size()) return false;
    for (size_t k = 1; k < width; ++k)
        if (address == own.substr(0, k) + std::string(width - k, '0')) return true;
    return false;
}

}  // namespace

bool linkcontroller::is_group4_match(const std::string& address) {
    return group_match(read_text(my_address), address, 4);
}

bool linkcontroller::is_group6_match(const std::string& address) {
    return group_match(read_text(my_address6), address, 6);
}

bool linkcontroller::is_group_other_match(const std::string& address) {
    // The fixed forms below have four characters, so a station whose my_address is longer matches
    // none of them.
    if (address.size() < read_text(my_address).size()) return false;
    return address == "9970" || address == "9980" || address == "9990" || address == "0000";
}

// Compares the first three characters only, so "ABC1" matches a my_call of "ABC2". A my_call
// shorter than three characters never matches, because its prefix is too short to be equal.
bool linkcontroller::fuzzy_match(const std::string& address) {
    if (address.size() < 3) return false;
    return address.substr(0, 3) == read_text(my_call).substr(0, 3);
}

}  // namespace tavrel
