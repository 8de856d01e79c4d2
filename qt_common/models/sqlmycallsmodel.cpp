/*
 * Keeps the log of the station's calls and the count of missed ones. newEvent appends a row; the
 * status and deletion methods look for the first matching row in list order, submit the change and
 * then announce a fresh missed count. Searches and sorts stay in force between calls and decide
 * which rows the scans and counts see. Trimming and single deletion therefore go through
 * resetAndSelect first.
 */
#include "qt_common/models/sqlmycallsmodel.h"

#include <QDateTime>
#include <QDebug>

#include "qt_common/models/activity_filter.h"

namespace tavrel {

namespace {

// The order must match create_statement, because newEvent fills a record purely by position.
enum Column {
    cAddress = 0,
    cName,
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
    cInbound,
};

const char* const create_statement =
    "CREATE TABLE IF NOT EXISTS 'MyCalls' ('address' TEXT NOT NULL,'name' TEXT NOT "
    "NULL,'selcall_type' INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' "
    "INTEGER,'channel_name' TEXT NOT NULL,'network_name' TEXT NOT NULL,'category' "
    "INTEGER,'message_type' INTEGER,'status' INTEGER,'message' TEXT NOT NULL,'timestamp' "
    "INTEGER,'inbound' INTEGER)";

// The match and the term are passed separately because one search lower-cases the term while the
// other uses it as typed.
QString textSearch(const QString& match, const QString& term) {
    return activityFilter(match, term, QStringLiteral("name"),
                          {QStringLiteral("LOWER(address)"), QStringLiteral("name")});
}

}  // namespace

SqlMyCallsModel::SqlMyCallsModel(QObject* parent)
    : SqlRowTableModel(QStringLiteral("MyCalls"), QString::fromLatin1(create_statement), cTimestamp,
                       Qt::DescendingOrder, parent) {}

void SqlMyCallsModel::newEvent(const QString& address, const QString& name, int selcall_type,
                               int ber, int sinad, int frequency, const QString& channel_name,
                               const QString& network_name, int category, int message_type,
                               int status, const QString& message, int timestamp, bool inbound) {
    QSqlRecord rec = blankRecord();
    // Listed in Column order. An empty message is stored as "--", and inbound as 1 or 0 because
    // updateStatus looks for the value 1.
    const QVariantList values = {
        address,   name,           selcall_type, ber,
        sinad,     frequency,      channel_name, network_name,
        category,  message_type,   status,       message.isEmpty() ? QStringLiteral("--") : message,
        timestamp, inbound ? 1 : 0};
    for (int i = 0; i < values.size(); ++i) rec.setValue(i, values[i]);
    QString error;
    if (!insertAndSubmit(rec, &error)) qDebug() << "Failed to add new event:" << error;
}

// Sort and filter are both reset before the one reload. Trimming depends on this: with a BER sort
// still active, the first rows would be those with the highest BER, not the newest.
void SqlMyCallsModel::resetAndSelect() {
    setSort(cTimestamp, Qt::DescendingOrder);
    setFilter(QString());
    select();
}

// With 60 calls stored and an argument of 50, the 10 oldest go, whatever their age. The count sent
// afterwards covers the whole list, as the search was cleared.
void SqlMyCallsModel::deleteEventsOlderThan(int maxDays) {
    resetAndSelect();
    keepFirst(maxDays, "calls");
    emit newMissedCount(getMissedCount());
}

// Removes one call at most: if two share the second, only the first listed goes. Without a match
// nothing is deleted or signalled, but the search and sort are reset all the same.
void SqlMyCallsModel::deleteEvent(int timestamp) {
    resetAndSelect();
    for (int row = 0; ensureLoaded(row); ++row) {
        if (at(row, cTimestamp).toInt() != timestamp) continue;
        removeRow(row);
        QString error;
        if (!submitOrRevert(&error)) {
            qWarning() << "Failed to delete call:" << error;
            return;
        }
        emit newMissedCount(getMissedCount());
        return;
    }
}

// Shared by both updateStatus forms, which differ only in the column tested. It follows the
// current search and sort, so a hidden call is not changed; without a match nothing happens.
void SqlMyCallsModel::setStatusOfFirst(int column, int value, int new_status) {
    for (int row = 0; ensureLoaded(row); ++row) {
        if (at(row, column).toInt() != value) continue;
        put(row, cStatus, new_status);
        QString error;
        if (!submitOrRevert(&error)) {
            qWarning() << "Failed to change call status:" << error;
            return;
        }
        emit newMissedCount(getMissedCount());
        return;
    }
}

void SqlMyCallsModel::updateStatus(int new_status) { setStatusOfFirst(cInbound, 1, new_status); }

void SqlMyCallsModel::updateStatus(int new_status, int timestamp) {
    setStatusOfFirst(cTimestamp, timestamp, new_status);
}

void SqlMyCallsModel::setFilterMatch(const QString& match) {
    // A call type code is kept as typed; other text is lower-cased.
    setFilter(textSearch(match, callTypeCode(match) ? match : match.toLower()));
    select();
}

void SqlMyCallsModel::setFilterMatch(const QString& match, int maxage_mins) {
    // For 60 minutes the cutoff lies 3660 seconds back. The cast comes before the multiplication
    // because an int product would overflow beyond 35791394 minutes.
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - (qint64(maxage_mins) * 60 + 60);
    const QString condition = textSearch(match, match);
    // The parentheses keep the time limit applied to the whole condition even if it contains OR,
    // as AND binds tighter. An empty condition sets no filter, so no time limit either.
    setFilter(condition.isEmpty() ? QString()
                                  : '(' + condition + QStringLiteral(") AND timestamp > ") +
                                        QString::number(cutoff));
    select();
}

// Leaves the search in place. Until the sort is reset, the first match in updateStatus means the
// one with the highest BER.
void SqlMyCallsModel::setSortBerDescending() {
    setSort(cBer, Qt::DescendingOrder);
    select();
}

QVariantList SqlMyCallsModel::getFrequencies() { return columnValues(cFrequency, true); }
QVariantList SqlMyCallsModel::getChanNames() { return columnValues(cChannelName, false); }
QVariantList SqlMyCallsModel::getNetNames() { return columnValues(cNetworkName, false); }
QVariantList SqlMyCallsModel::getBers() { return columnValues(cBer, true); }
QVariantList SqlMyCallsModel::getSinads() { return columnValues(cSinad, true); }

void SqlMyCallsModel::resetSort() {
    setSort(cTimestamp, Qt::DescendingOrder);
    select();
}

int SqlMyCallsModel::getCount() {
    // Rows are loaded in portions, so rowCount alone could fall short of the full number.
    fetchAll();
    return rowCount();
}

// Counts within the current search only. Statuses 0, 1 and empty give 2, since an empty one reads
// 0.
int SqlMyCallsModel::getMissedCount() {
    fetchAll();
    int missed = 0;
    for (int row = 0; row < rowCount(); ++row)
        if (at(row, cStatus).toInt() == 0) ++missed;
    return missed;
}

void SqlMyCallsModel::clearAll() {
    // Without loading everything first, rows not yet fetched would escape the removal. Calls
    // hidden by a search are kept.
    fetchAll();
    if (rowCount() > 0) removeRows(0, rowCount());
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete calls:" << error;
}

}  // namespace tavrel
