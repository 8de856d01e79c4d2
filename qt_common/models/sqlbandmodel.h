// The station's band plan, over the table Bands, lowest start frequency
// first: named frequency ranges (in hertz) with a receive and a transmit
// enable each (1 allowed, 0 not). Operations find bands by exact,
// case-sensitive name; the table does not make names unique, and where two
// rows share a name the first in list order is the one changed or removed.
// Limits are stored as given: a start above the stop, or overlapping bands,
// are not refused.
//
// GUI thread only.
#pragma once

#include <QVariantList>

#include "qt_common/models/sqlrowtablemodel.h"

namespace tavrel {

class SqlBandModel : public SqlRowTableModel {
    Q_OBJECT

public:
    explicit SqlBandModel(QObject* parent = nullptr);

    // Five values (name, start, stop, rx, tx) for every band of that name.
    Q_INVOKABLE QVariantList findBand(const QString& name);
    // Five values per band, lowest start first.
    Q_INVOKABLE QVariantList getBands();
    Q_INVOKABLE QVariantList getNames();
    // 0 added, -1 a band of that name was updated instead, -2 refused.
    Q_INVOKABLE int newBand(const QString& name, int start_frequency, int stop_frequency,
                            int rx_enable, int tx_enable);
    Q_INVOKABLE void modBand(const QString& name, int start_frequency, int stop_frequency,
                             int rx_enable, int tx_enable);
    Q_INVOKABLE void deleteBand(const QString& name);

private:
    QVariantList bandAt(int row) const;
    int findRow(const QString& name);
    void setLimits(int row, int start_frequency, int stop_frequency, int rx_enable, int tx_enable);
};

}  // namespace tavrel
