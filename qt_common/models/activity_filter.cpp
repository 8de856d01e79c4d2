/*
 * Builds the condition text for filtering an activity table from a call type word and a search
 * term. A known call type decides alone; otherwise special terms select by address pattern, and
 * any other term is searched for in the given text columns.
 */
#include "qt_common/models/activity_filter.h"

#include "qt_common/models/sqlrowtablemodel.h"

namespace tavrel {

int callTypeCode(const QString& word) {
    static const char* const words[] = {"codan", "icom", "vertex", "open", "aqc", "ale", "ondrix"};
    // The code is the word's position plus one, so the order of the array matters: "vertex" gives
    // 3. Zero is left to mean "not a call type".
    for (int i = 0; i < 7; ++i)
        if (word == QLatin1String(words[i])) return i + 1;
    return 0;
}

QString activityFilter(const QString& match, const QString& term, const QString& addressColumn,
                       const QStringList& textColumns) {
    // A recognised word returns at once and the term is ignored: "icom" gives selcall_type LIKE
    // '%2%'.
    if (const int code = callTypeCode(match))
        return QStringLiteral("selcall_type LIKE '%") + QString::number(code) +
               QStringLiteral("%'");
    const QString& a = addressColumn;
    if (term == QLatin1String("group"))
        return '(' + a + QStringLiteral(" LIKE '%0') OR (") + a +
               QStringLiteral(" LIKE '%00') OR (") + a + QStringLiteral(" LIKE '%000')");
    // Each word stands for a leading part of the address: "cq" on column addr gives (addr LIKE
    // '997%').
    const struct {
        const char* word;
        const char* prefix;
    } kinds[] = {{"relay", "98"}, {"cq", "997"}, {"qst", "998"}, {"emcomm", "999"}};
    for (const auto& k : kinds)
        if (term == QLatin1String(k.word))
            return '(' + a + QStringLiteral(" LIKE '") + QLatin1String(k.prefix) +
                   QStringLiteral("%')");
    if (term.isEmpty()) return QString();
    // The pattern text must bring its own operator, as it is simply appended to each column name.
    const QString like = SqlRowTableModel::containsPattern(term);
    QStringList parts;
    for (const QString& c : textColumns) parts << c + ' ' + like;
    return parts.join(QStringLiteral(" OR "));
}

}  // namespace tavrel
