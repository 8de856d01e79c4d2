// Newly heard stations, over the table NewStations, newest first: stations
// from which a call or a message was received and which are neither a
// contact nor this station. One row per address; the pages trim the list to
// their history length after each insertion.
//
// Every scan, count, trim and clear covers the rows that pass the current
// search, all of them. The search stays in force until the next
// `setFilterMatch`.
//
// GUI thread only.
#pragma once

#include "qt_common/models/sqlrowtablemodel.h"

namespace tavrel {

class SqlNewStationsModel : public SqlRowTableModel {
    Q_OBJECT

public:
    explicit SqlNewStationsModel(QObject* parent = nullptr);

    // Adds the station unless its address is listed already.
    Q_INVOKABLE void newEvent(const QString& address, int selcall_type, int ber, int sinad,
                              int frequency, const QString& channel_name,
                              const QString& network_name, int category, int message_type,
                              int status, const QString& message, int timestamp);
    // Removes the first listed row with that time, or with that address.
    Q_INVOKABLE void deleteEvent(int timestamp);
    Q_INVOKABLE void deleteEvent(const QString& address);
    // Keeps the newest `maxDays` listed rows (a count, not days).
    Q_INVOKABLE void deleteEventsOlderThan(int maxDays);
    Q_INVOKABLE void resetSort();
    Q_INVOKABLE int getCount();
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void setFilterMatch(const QString& match);

signals:
    // The number of listed rows after an insertion or a deletion.
    void newCount(int count);

private:
    void deleteFirst(int column, const QVariant& value);
};

}  // namespace tavrel
