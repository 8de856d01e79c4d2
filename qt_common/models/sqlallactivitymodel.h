// The station's activity log, over the table AllActivity, newest first:
// every call, message and sounding heard or sent as the pages record it.
// The activity pages list, search, trim, delete and export it; the export
// writes the events shown (the current search applies) as UDXF text lines,
// oldest first in the default order.
//
// GUI thread only.
#pragma once

#include <QVariantList>

#include "qt_common/models/sqlrowtablemodel.h"

namespace tavrel {

class SqlAllActivityModel : public SqlRowTableModel {
    Q_OBJECT

public:
    explicit SqlAllActivityModel(QObject* parent = nullptr);

    Q_INVOKABLE void newEvent(const QString& callsign, const QString& selcall,
                              const QString& dest_callsign, const QString& dest_selcall,
                              int selcall_type, int ber, int sinad, int frequency,
                              const QString& channel_name, const QString& network_name,
                              int category, int message_type, int status, const QString& message,
                              int timestamp, bool outbound);
    // Clears the search and keeps the newest `maxDays` events (a count).
    Q_INVOKABLE void deleteEventsOlderThan(int maxDays);
    // Clears the search and deletes the first event with that time.
    Q_INVOKABLE void deleteEvent(int timestamp);
    // Status of the first shown event addressed to this station: to one of
    // `myselfaddrs` when it has an ALE addressee, else to `myselcall`.
    Q_INVOKABLE void updateStatus(int new_status, const QString& myselcall,
                                  const QVariantList& myselfaddrs);
    Q_INVOKABLE void updateStatus(int new_status, int timestamp);
    Q_INVOKABLE void setFilterMatch(const QString& match);
    // The same search, limited to the last `maxage_mins` minutes (and one).
    Q_INVOKABLE void setFilterMatch(const QString& match, int maxage_mins);
    // Writes the shown events to the file named by `fileName` (a file URL
    // or a path), replacing it only when the whole export is written. False,
    // with a warning naming the file and the reason, when it cannot be.
    Q_INVOKABLE bool saveUdxf(const QString& initial, const QString& fileName);
    Q_INVOKABLE void setSortBerDescending();
    Q_INVOKABLE QVariantList getFrequencies();
    Q_INVOKABLE QVariantList getBers();
    Q_INVOKABLE QVariantList getSinads();
    Q_INVOKABLE QVariantList getChanNames();
    Q_INVOKABLE QVariantList getNetNames();
    Q_INVOKABLE void resetSort();
    Q_INVOKABLE int getCount();
    // Deletes every shown event.
    Q_INVOKABLE void clearAll();

    // One UDXF line (without its line end) for the shown row.
    QString udxfLine(int row, const QString& initial) const;

signals:
    // Declared for QML; never emitted.
    void newCount(int count);

private:
    void resetAndSelect();
};

}  // namespace tavrel
