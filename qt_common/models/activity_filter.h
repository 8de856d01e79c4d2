// The search box of the activity lists (all activity, new stations, own
// calls): a call-type word lists that type, "group", "relay", "cq", "qst"
// and "emcomm" list the addresses of those kinds, an empty text lists
// everything, and any other text is looked for in the list's text columns.
#pragma once

#include <QString>
#include <QStringList>

namespace tavrel {

// The call-type digit of "codan" (1), "icom", "vertex", "open", "aqc",
// "ale" and "ondrix" (7), exactly as written; 0 for any other text.
int callTypeCode(const QString& word);

// The filter condition for a search: `match` is tested for a call-type word
// as typed, `term` (the match, or the match lowered) for the other words and
// as the text searched for. The kinds of address test `addressColumn`; a
// plain text is searched as a substring in each of `textColumns` (SQL
// expressions of ours), its own %, _ and quotes taken as text. Empty for an
// empty term.
QString activityFilter(const QString& match, const QString& term, const QString& addressColumn,
                       const QStringList& textColumns);

}  // namespace tavrel
