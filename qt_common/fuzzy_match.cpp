/*
 * Finds the best placement of a pattern's letters in a label by a bounded recursive search. The
 * search walks the text greedily, and at each matching letter first calls itself to see what
 * skipping that letter would give. Complete placements are scored and the better one is passed
 * back up. A single call counter, shared by the whole recursion, limits the work.
 */
#include "qt_common/fuzzy_match.h"

#include <algorithm>

namespace tavrel {

namespace {

constexpr int max_matches = 256;
constexpr int call_limit = 10;
constexpr int sequential_bonus = 15;
constexpr int separator_bonus = 30;
constexpr int camel_bonus = 30;
constexpr int first_letter_bonus = 15;
constexpr int leading_letter_penalty = -5;
constexpr int max_leading_letter_penalty = -15;
constexpr int unmatched_letter_penalty = -1;

// Bytes outside A to Z are returned unchanged, so the bytes of non-ASCII letters must match
// exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Needs at least one match, since it reads m[0]; search() ensures this by refusing an empty
// pattern. Example: "fb" in "foo_bar" matches at 0 and 4, so 100 - 5 for unmatched letters + 15
// for the first letter + 30 after "_" gives 140.
int score_of(const QByteArray& text, const std::vector<int>& m) {
    int score = 100;
    // The larger of two negative numbers caps the cost: a first match at 2 costs 10, one at 3 or
    // later costs 15.
    score += std::max(leading_letter_penalty * m[0], max_leading_letter_penalty);
    score += unmatched_letter_penalty * (text.size() - int(m.size()));
    for (std::size_t i = 0; i < m.size(); ++i) {
        const int at = m[i];
        if (i > 0 && at == m[i - 1] + 1) score += sequential_bonus;
        if (at > 0) {
            const char before = text[at - 1];
            const char here = text[at];
            if (is_lower(before) && is_upper(here)) score += camel_bonus;
            if (before == '_' || before == ' ') score += separator_bonus;
        } else {
            score += first_letter_bonus;
        }
    }
    return score;
}

// One placement search from pattern position `p` and text position `s`,
// continuing the matches `so_far` recorded by the caller.
bool search(const QByteArray& pattern, int p, const QByteArray& text, int s,
            const std::vector<int>& so_far, std::vector<int>& out, int& score, int& calls) {
    // The counter is shared by reference and the tenth call is refused. A refused branch merely
    // offers no alternative; its caller goes on with its own placement.
    if (++calls >= call_limit) return false;
    if (p >= pattern.size() || s >= text.size()) return false;

    std::vector<int> mine = so_far;
    bool have_alternative = false;
    std::vector<int> best_alternative;
    int best_alternative_score = 0;
    while (p < pattern.size() && s < text.size()) {
        if (lower(pattern[p]) == lower(text[s])) {
            if (int(mine.size()) >= max_matches) return false;
            std::vector<int> alt;
            int alt_score = 0;
            // Tries the same pattern letter from the next text position, as if this occurrence
            // were skipped. `mine` must not yet contain s at this point.
            if (search(pattern, p, text, s + 1, mine, alt, alt_score, calls)) {
                if (!have_alternative || alt_score > best_alternative_score) {
                    best_alternative = std::move(alt);
                    best_alternative_score = alt_score;
                }
                have_alternative = true;
            }
            mine.push_back(s);
            ++p;
        }
        ++s;
    }
    const bool matched = p >= pattern.size();
    const int own_score = matched ? score_of(text, mine) : 0;
    // On equal scores the caller's own, earlier placement is kept. An alternative also rescues a
    // walk that ran out of text.
    if (have_alternative && (!matched || best_alternative_score > own_score)) {
        out = std::move(best_alternative);
        score = best_alternative_score;
        return true;
    }
    if (!matched) return false;
    out = std::move(mine);
    score = own_score;
    return true;
}

}  // namespace

fuzzy_result fuzzy_match(const QByteArray& pattern, const QByteArray& text) {
    fuzzy_result r;
    int calls = 0;
    r.matched = search(pattern, 0, text, 0, {}, r.indices, r.score, calls);
    if (!r.matched) r.indices.clear();
    return r;
}

}  // namespace tavrel
