// The station's own calls, over the table MyCalls, newest first: every link
// established, inbound or outbound. A missed call is a row whose status
// reads 0 (an empty status reads 0). The pages trim the list to their
// history length after each call.
//
// Every scan, count, trim and clear covers the rows that pass the current
// search, all of them. Trimming and `deleteEvent` clear the search and
// restore newest-first order first.
//
// GUI thread only.
#pragma once

#include "qt_common/models/sqlrowtablemodel.h"

namespace tavrel {

class SqlMyCallsModel : public SqlRowTableModel {
    Q_OBJECT

public:
    explicit SqlMyCallsModel(QObject* parent = nullptr);

    Q_INVOKABLE void newEvent(const QString& address, const QString& name, int selcall_type,
                              int ber, int sinad, int frequency, const QString& channel_name,
                              const QString& network_name, int category, int message_type,
                              int status, const QString& message, int timestamp, bool inbound);
    // Keeps the newest `maxDays` calls (a count, not days).
    Q_INVOKABLE void deleteEventsOlderThan(int maxDays);
    Q_INVOKABLE void deleteEvent(int timestamp);
    // Status of the first listed inbound call (the newest, in the default
    // order), or of the first listed call with that time.
    Q_INVOKABLE void updateStatus(int new_status);
    Q_INVOKABLE void updateStatus(int new_status, int timestamp);
    Q_INVOKABLE void setFilterMatch(const QString& match);
    // The same search, limited to the last `maxage_mins` minutes (and one);
    // the match is taken as typed.
    Q_INVOKABLE void setFilterMatch(const QString& match, int maxage_mins);
    Q_INVOKABLE void setSortBerDescending();
    Q_INVOKABLE QVariantList getFrequencies();
    Q_INVOKABLE QVariantList getChanNames();
    Q_INVOKABLE QVariantList getNetNames();
    Q_INVOKABLE QVariantList getBers();
    Q_INVOKABLE QVariantList getSinads();
    Q_INVOKABLE void resetSort();
    Q_INVOKABLE int getCount();
    Q_INVOKABLE int getMissedCount();
    Q_INVOKABLE void clearAll();

signals:
    // The missed count after a status change or a deletion.
    void newMissedCount(int count);

private:
    void setStatusOfFirst(int column, int value, int new_status);
    void resetAndSelect();
};

}  // namespace tavrel
