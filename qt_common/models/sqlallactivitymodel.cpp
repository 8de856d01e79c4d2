/*
 * Stores and serves the activity log on top of the table model it extends. newEvent adds a row;
 * the other edits look for a row in the list as it stands, change or remove it there, and then
 * call submitOrRevert. Sort order and search are shared state: trimming and deleting by time first
 * go back to newest first with no search, while the status updates, the count and clearAll work on
 * the rows the current search leaves. udxfLine turns one row into a line of the text export.
 */
#include "qt_common/models/sqlallactivitymodel.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <algorithm>

#include "qt_common/models/activity_filter.h"

namespace tavrel {

namespace {

// The positions follow the column order of create_statement, and newEvent fills a record by the
// same positions, so a new or moved column has to change in all three places.
enum Column {
    cCallsign = 0,
    cSelcall,
    cDestCallsign,
    cDestSelcall,
    cSelcallType,
    cBer,
    cSinad,
    cFrequency,
    cChannelName,
    cNetworkName,
    cCategory,
    cMessageType,
    cStatus,
    cMessage,
    cTimestamp,
    cOutbound,
};

// An AllActivity table that exists already is left as it is, so a column added here does not
// appear in a file made earlier.
const char* const create_statement =
    "CREATE TABLE IF NOT EXISTS 'AllActivity' ('callsign' TEXT NOT NULL,'selcall' TEXT NOT "
    "NULL,'dest_callsign' TEXT NOT NULL,'dest_selcall' TEXT NOT NULL,'selcall_type' "
    "INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' INTEGER,'channel_name' TEXT NOT "
    "NULL,'network_name' TEXT NOT NULL,'category' INTEGER,'message_type' INTEGER,'status' "
    "INTEGER,'message' TEXT NOT NULL,'timestamp' INTEGER,'outbound' INTEGER)";

// An absent address is stored as "--", so that mark and the empty text both count as none.
bool present(const QString& address) {
    return !address.isEmpty() && address != QLatin1String("--");
}

// Stored text came over the air or from the pages: in an export line a
// line break would start a forged record and a direction override would
// show the line other than it reads, so each such character becomes "?".
QString udxfText(QString text) {
    for (QChar& c : text) {
        const ushort u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        const bool layout = u == 0x061C || u == 0x200E || u == 0x200F ||
                            (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (control || layout) c = QLatin1Char('?');
    }
    return text;
}

}  // namespace

SqlAllActivityModel::SqlAllActivityModel(QObject* parent)
    : SqlRowTableModel(QStringLiteral("AllActivity"), QString::fromLatin1(create_statement),
                       cTimestamp, Qt::DescendingOrder, parent) {}

void SqlAllActivityModel::newEvent(const QString& callsign, const QString& selcall,
                                   const QString& dest_callsign, const QString& dest_selcall,
                                   int selcall_type, int ber, int sinad, int frequency,
                                   const QString& channel_name, const QString& network_name,
                                   int category, int message_type, int status,
                                   const QString& message, int timestamp, bool outbound) {
    QSqlRecord rec = blankRecord();
    // Sixteen values in Column order, as the loop below sets them by index. An empty message is
    // stored as "--", the same mark the addresses use.
    const QVariantList values = {callsign,      selcall,
                                 dest_callsign, dest_selcall,
                                 selcall_type,  ber,
                                 sinad,         frequency,
                                 channel_name,  network_name,
                                 category,      message_type,
                                 status,        message.isEmpty() ? QStringLiteral("--") : message,
                                 timestamp,     outbound ? 1 : 0};
    for (int i = 0; i < values.size(); ++i) rec.setValue(i, values[i]);
    QString error;
    if (!insertAndSubmit(rec, &error)) qDebug() << "Failed to add new event:" << error;
}

// Puts the list in the state that trimming and deleting by time count on: the whole log, newest at
// row 0.
void SqlAllActivityModel::resetAndSelect() {
    setSort(cTimestamp, Qt::DescendingOrder);
    setFilter(QString());
    select();
}

void SqlAllActivityModel::deleteEventsOlderThan(int maxDays) {
    resetAndSelect();
    // The rows kept are counted from the top, so the order must be newest first: with 100, rows 0
    // to 99 stay. In the BER order the trim would go by signal quality instead of age.
    keepFirst(maxDays, "events");
}

void SqlAllActivityModel::deleteEvent(int timestamp) {
    resetAndSelect();
    // Stops at the first match, so of two events with the same second one stays. Rows are loaded
    // as the search goes down the list, and a time that is not found changes nothing.
    for (int row = 0; ensureLoaded(row); ++row) {
        if (at(row, cTimestamp).toInt() != timestamp) continue;
        removeRow(row);
        QString error;
        if (!submitOrRevert(&error)) qWarning() << "Failed to delete event:" << error;
        return;
    }
}

void SqlAllActivityModel::updateStatus(int new_status, const QString& myselcall,
                                       const QVariantList& myselfaddrs) {
    QStringList mine;
    for (const QVariant& a : myselfaddrs) mine << a.toString();
    for (int row = 0; ensureLoaded(row); ++row) {
        const QString dest = at(row, cDestCallsign).toString();
        // A destination callsign other than "--" decides alone: if it is not one of our addresses,
        // the row is passed over even when its selcall is ours. The selcall is compared only when
        // the callsign is "--".
        const bool ours = dest != QLatin1String("--")
                              ? mine.contains(dest)
                              : at(row, cDestSelcall).toString() == myselcall;
        if (!ours) continue;
        put(row, cStatus, new_status);
        QString error;
        if (!submitOrRevert(&error)) qWarning() << "Failed to change event status:" << error;
        // Only the first match in the present order is changed, which in the default order is the
        // newest event addressed to us.
        return;
    }
}

void SqlAllActivityModel::updateStatus(int new_status, int timestamp) {
    for (int row = 0; ensureLoaded(row); ++row) {
        if (at(row, cTimestamp).toInt() != timestamp) continue;
        // The first shown row with this time gets the status; the search in force is kept, so an
        // event it hides is not found.
        put(row, cStatus, new_status);
        break;
    }
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to change event status:" << error;
}

void SqlAllActivityModel::setFilterMatch(const QString& match) {
    // The text is passed both as match and as term, so it is not lowered for the kind words or for
    // the substring search.
    setFilter(activityFilter(match, match, QStringLiteral("selcall"),
                             {QStringLiteral("LOWER(callsign)"), QStringLiteral("selcall_type"),
                              QStringLiteral("selcall")}));
    select();
}

void SqlAllActivityModel::setFilterMatch(const QString& match, int maxage_mins) {
    // Ten minutes give 10 * 60 + 60 = 660 seconds before now. The product is formed in 64 bits, so
    // a very large number of minutes does not overflow an int.
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - (qint64(maxage_mins) * 60 + 60);
    if (match.isEmpty()) {
        setFilter(QStringLiteral("(LOWER(callsign) LIKE '%') OR (selcall_type LIKE '%')"));
    } else {
        // AND binds tighter than OR in SQL, so without the parentheses the age test could apply to
        // just the last part of the search. An empty text must not come here: activityFilter
        // returns nothing for it, and "()" is not a valid condition.
        setFilter('(' +
                  activityFilter(match, match, QStringLiteral("selcall"),
                                 {QStringLiteral("LOWER(callsign)"), QStringLiteral("selcall_type"),
                                  QStringLiteral("selcall")}) +
                  QStringLiteral(") AND timestamp > ") + QString::number(cutoff));
    }
    select();
}

QString SqlAllActivityModel::udxfLine(int row, const QString& initial) const {
    // A negative frequency (no radio tunes one; only a damaged row holds
    // it) is written as 0 rather than as "000-5.0".
    const qint64 hz = std::max<qint64>(0, at(row, cFrequency).toLongLong());
    // Hertz become kilohertz with one decimal, padded to seven characters: 7000000 gives "07000.0"
    // and 500000 gives "00500.0".
    QString line = QString::number(hz / 1000.0, 'f', 1).rightJustified(7, QLatin1Char('0'));
    line += QStringLiteral("    ");
    const QString destCall = udxfText(at(row, cDestCallsign).toString());
    const QString destSel = udxfText(at(row, cDestSelcall).toString());
    // The addressee comes first, by callsign if there is one, else by selcall; with neither, the
    // line goes straight on to the sender.
    if (present(destCall))
        line += destCall + QStringLiteral(" FROM ");
    else if (present(destSel))
        line += destSel + QStringLiteral(" FROM ");
    const QString call = udxfText(at(row, cCallsign).toString());
    // The sender's selcall is the last resort and is written even when it is "--", so this place
    // in the line is not dropped.
    line +=
        (present(call) ? call : udxfText(at(row, cSelcall).toString())) + QStringLiteral(" :    ");
    line += udxfText(at(row, cNetworkName).toString()) + QStringLiteral("    ");
    const int type = at(row, cSelcallType).toInt();
    // Types up to 4 are selcall kinds, 5 is AQC, and 6 and above are written as ALE. A missing
    // type reads as 0 and so falls in the first group.
    line += type <= 4   ? QStringLiteral("CCIR-493-4 ")
            : type == 5 ? QStringLiteral("MIL-STD-188-141B AQC ")
                        : QStringLiteral("MIL-STD-188-141B ALE ");
    // The time is written in UTC whatever the computer's zone: 1700000000 gives "14Nov23 2213".
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at(row, cTimestamp).toLongLong(), Qt::UTC);
    // English month names whatever the system's language: readers of the
    // format expect "14Nov23".
    line +=
        '(' + QLocale::c().toString(when, QStringLiteral("ddMMMyy hhmm")) + QStringLiteral(") ");
    line += '(' + udxfText(initial) + ')';
    return line;
}

// The flag is true for the number columns and false for the two name columns.
QVariantList SqlAllActivityModel::getFrequencies() { return columnValues(cFrequency, true); }
QVariantList SqlAllActivityModel::getBers() { return columnValues(cBer, true); }
QVariantList SqlAllActivityModel::getSinads() { return columnValues(cSinad, true); }
QVariantList SqlAllActivityModel::getChanNames() { return columnValues(cChannelName, false); }
QVariantList SqlAllActivityModel::getNetNames() { return columnValues(cNetworkName, false); }

// This order stays until resetSort, deleteEvent or deleteEventsOlderThan sets newest first again,
// and it also decides which row the status updates meet first.
void SqlAllActivityModel::setSortBerDescending() {
    setSort(cBer, Qt::DescendingOrder);
    select();
}

void SqlAllActivityModel::resetSort() {
    setSort(cTimestamp, Qt::DescendingOrder);
    select();
}

int SqlAllActivityModel::getCount() {
    // Qt loads SQLite rows in batches, and rowCount counts only those loaded so far, so the rest
    // must be fetched before counting.
    fetchAll();
    return rowCount();
}

void SqlAllActivityModel::clearAll() {
    // Rows not yet loaded would escape removeRows, so they are fetched first; with a search in
    // force, the events it hides stay in the table.
    fetchAll();
    if (rowCount() > 0) removeRows(0, rowCount());
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete events:" << error;
}

}  // namespace tavrel
