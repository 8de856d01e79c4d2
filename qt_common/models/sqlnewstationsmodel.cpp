/*
 * Fills and trims a table-backed list of stations, one row per address, for use from QML.
 * Insertions write straight to the table through insertAndSubmit, while deletions are staged in
 * the model and then written by submitOrRevert. Both end in a fresh select, so row numbers held
 * from before a write are stale afterwards. Single deletes and trims first restore the
 * newest-first order, because they depend on which row comes first.
 */
#include "qt_common/models/sqlnewstationsmodel.h"

#include <QDebug>

#include "qt_common/models/activity_filter.h"

namespace tavrel {

namespace {

// Positions in create_statement, counted from 0: address is 0, message 10, timestamp 11. They must
// move with the columns.
enum Column { cAddress = 0, cMessage = 10, cTimestamp = 11 };

const char* const create_statement =
    "CREATE TABLE IF NOT EXISTS 'NewStations' ('address' TEXT NOT NULL,'selcall_type'  "
    "INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' INTEGER,'channel_name' TEXT NOT "
    "NULL,'network_name' TEXT NOT NULL,'category' INTEGER,'message_type' INTEGER,'status' "
    "INTEGER,'message' TEXT NOT NULL,'timestamp' INTEGER)";

}  // namespace

SqlNewStationsModel::SqlNewStationsModel(QObject* parent)
    : SqlRowTableModel(QStringLiteral("NewStations"), QString::fromLatin1(create_statement),
                       cTimestamp, Qt::DescendingOrder, parent) {}

void SqlNewStationsModel::newEvent(const QString& address, int selcall_type, int ber, int sinad,
                                   int frequency, const QString& channel_name,
                                   const QString& network_name, int category, int message_type,
                                   int status, const QString& message, int timestamp) {
    // Rows arrive in batches, so ensureLoaded fetches more only when the scan passes the last
    // loaded one. A listed address ends the call with no write and no signal.
    for (int row = 0; ensureLoaded(row); ++row)
        if (at(row, cAddress).toString() == address) return;
    QSqlRecord rec = blankRecord();
    // The order must match create_statement, since the loop below assigns by position. An empty or
    // null message becomes "--", which also satisfies NOT NULL.
    const QVariantList values = {address,
                                 selcall_type,
                                 ber,
                                 sinad,
                                 frequency,
                                 channel_name,
                                 network_name,
                                 category,
                                 message_type,
                                 status,
                                 message.isEmpty() ? QStringLiteral("--") : message,
                                 timestamp};
    for (int i = 0; i < values.size(); ++i) rec.setValue(i, values[i]);
    QString error;
    if (!insertAndSubmit(rec, &error)) {
        qDebug() << "Failed to add new event:" << error;
        return;
    }
    emit newCount(getCount());
}

// Timestamps are compared as integers, other columns as exact text. With the order reset, the
// newest match goes; without a match nothing is written and no signal is sent.
void SqlNewStationsModel::deleteFirst(int column, const QVariant& value) {
    resetSort();
    for (int row = 0; ensureLoaded(row); ++row) {
        const QVariant v = at(row, column);
        const bool same =
            column == cTimestamp ? v.toInt() == value.toInt() : v.toString() == value.toString();
        if (!same) continue;
        removeRow(row);
        QString error;
        if (!submitOrRevert(&error)) {
            qWarning() << "Failed to delete new station:" << error;
            return;
        }
        emit newCount(getCount());
        return;
    }
}

void SqlNewStationsModel::deleteEvent(int timestamp) { deleteFirst(cTimestamp, timestamp); }

void SqlNewStationsModel::deleteEvent(const QString& address) { deleteFirst(cAddress, address); }

void SqlNewStationsModel::deleteEventsOlderThan(int maxDays) {
    resetSort();
    // keepFirst counts from the top, hence the reset before it: with 5 rows and maxDays 3, the 2
    // oldest go.
    keepFirst(maxDays, "new stations");
}

void SqlNewStationsModel::resetSort() {
    setSort(cTimestamp, Qt::DescendingOrder);
    select();
}

int SqlNewStationsModel::getCount() {
    // rowCount covers loaded rows only, so the rest must be fetched first.
    fetchAll();
    return rowCount();
}

void SqlNewStationsModel::clearAll() {
    fetchAll();
    if (rowCount() > 0) removeRows(0, rowCount());
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete new stations:" << error;
}

void SqlNewStationsModel::setFilterMatch(const QString& match) {
    // For example, the search n 100%_ lists the address O'Brien 100%_x.
    setFilter(activityFilter(match, match, QStringLiteral("address"),
                             {QStringLiteral("LOWER(address)")}));
    select();
}

}  // namespace tavrel
