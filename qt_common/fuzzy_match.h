// The command box's fuzzy matcher: does a typed pattern occur, letter by
// letter and in order, in a label, and how well. Consecutive letters, the
// first letter, letters after a blank or "_" and camel-case humps score
// higher; leading and unmatched letters cost. Letters compare after ASCII
// lower-casing; both texts are taken as bytes (UTF-8).
//
// Pure and reentrant: called on the GUI thread by the bridge's command box.
#pragma once

#include <QByteArray>
#include <vector>

namespace tavrel {

struct fuzzy_result {
    bool matched = false;
    int score = 0;
    std::vector<int> indices;  // byte positions in the text of the matched pattern letters
};

// Searches at most nine alternative placements (a bounded search, so a long
// label costs little) and keeps the best scoring one.
fuzzy_result fuzzy_match(const QByteArray& pattern, const QByteArray& text);

}  // namespace tavrel
