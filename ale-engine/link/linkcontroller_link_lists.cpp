// The stations the controller is linking with and those it is in link with.
// Each operation is atomic under link_list_mutex; results are copies.
#include <algorithm>

#include "link/linkcontroller.h"

namespace tavrel {

namespace {
// Exact, case-sensitive comparison. It takes no lock itself: callers hold link_list_mutex, which
// is not recursive, so the public lookups cannot be used from inside a locked operation.
bool contains(const std::list<std::string>& l, const std::string& a) {
    return std::find(l.begin(), l.end(), a) != l.end();
}
}  // namespace

// An address already listed keeps its place, so the front stays the station that was added first.
void linkcontroller::put_linking_with(const std::string& address) {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    if (!contains(linking_with_list, address)) linking_with_list.push_back(address);
}

// Moves a station from linking to linked under one lock, so no reader finds it in neither list or
// in both halfway through. A single erase is enough because addresses are added to the linking
// list only once.
void linkcontroller::put_in_link_with(const std::string& address) {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    if (contains(in_link_with_list, address)) return;
    in_link_with_list.push_back(address);
    auto it = std::find(linking_with_list.begin(), linking_with_list.end(), address);
    if (it != linking_with_list.end()) linking_with_list.erase(it);
}

bool linkcontroller::in_linking_with(const std::string& address) {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    return contains(linking_with_list, address);
}

bool linkcontroller::in_link_with(const std::string& address) {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    return contains(in_link_with_list, address);
}

// Finds the linked station whose address begins with the shorter one received. With ABCDEF in
// link, ABC returns ABCDEF; ABCD returns nothing, as it is not whole words, and so does ABCDEF, as
// it is not cut. If several match, the earliest linked is returned.
std::string linkcontroller::partner_cut_to(const std::string& address) {
    // An address is sent in words of three characters: a reception cut
    // short on the air may give only its first words.
    constexpr size_t word = 3;
    // Empty needs its own test: its size, 0, is a multiple of three, and it would match the start
    // of every partner.
    if (address.empty() || address.size() % word != 0) return std::string();
    std::lock_guard<std::mutex> lk(link_list_mutex);
    for (const std::string& partner : in_link_with_list)
        if (partner.size() > address.size() && partner.compare(0, address.size(), address) == 0)
            return partner;
    return std::string();
}

// Gives the longest-listed station, or an empty string when there is none.
std::string linkcontroller::get_linking_with() {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    return linking_with_list.empty() ? std::string() : linking_with_list.front();
}

std::string linkcontroller::get_in_link_with() {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    return in_link_with_list.empty() ? std::string() : in_link_with_list.front();
}

std::list<std::string> linkcontroller::get_all_linking_with() {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    return linking_with_list;
}

// The copy can be walked without the lock, but it does not follow later changes.
std::list<std::string> linkcontroller::get_all_in_link_with() {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    return in_link_with_list;
}

// The count may be out of date as soon as the lock is released.
size_t linkcontroller::get_in_link_with_count() {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    return in_link_with_list.size();
}

void linkcontroller::clear_in_link_with() {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    in_link_with_list.clear();
}

// Leaves the stations already in link untouched; the two lists are cleared separately.
void linkcontroller::clear_linking_with() {
    std::lock_guard<std::mutex> lk(link_list_mutex);
    linking_with_list.clear();
}

}  // namespace tavrel
