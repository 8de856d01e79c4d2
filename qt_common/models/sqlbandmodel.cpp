/*
 * Keeps the band plan as rows of a table model and hands bands to the pages as flat lists of five
 * values each. Changes look up a row by name, set its cells through setLimits and finish with
 * submitOrRevert; a new band goes in as a complete record. The readers fetch all rows before
 * walking them, while the lookup for a change loads rows only as far as it needs.
 */
#include "qt_common/models/sqlbandmodel.h"

#include <QDebug>
#include <QSqlError>

namespace tavrel {

namespace {

// The same order as the columns in create_statement; newBand sets its record by these positions.
enum Column { cName = 0, cStart, cStop, cRx, cTx };

const char* const create_statement =
    "CREATE TABLE IF NOT EXISTS 'Bands' ('name' TEXT NOT NULL,'start_frequency' "
    "INTEGER,'stop_frequency' INTEGER,'rx_enable' INTEGER,'tx_enable' INTEGER)";

}  // namespace

SqlBandModel::SqlBandModel(QObject* parent)
    : SqlRowTableModel(QStringLiteral("Bands"), QString::fromLatin1(create_statement), cStart,
                       Qt::AscendingOrder, parent) {}

// Missing numbers come out as 0, so the list has five entries whatever the row holds.
QVariantList SqlBandModel::bandAt(int row) const {
    return {at(row, cName).toString(), at(row, cStart).toInt(), at(row, cStop).toInt(),
            at(row, cRx).toInt(), at(row, cTx).toInt()};
}

// Returns the first row in list order, the lowest start frequency among bands of one name, or -1
// when there is none.
int SqlBandModel::findRow(const QString& name) {
    for (int row = 0; ensureLoaded(row); ++row)
        if (at(row, cName).toString() == name) return row;
    return -1;
}

// Only sets the cells; the caller must follow with submitOrRevert. The row must come from a
// findRow that succeeded, and the name is left alone.
void SqlBandModel::setLimits(int row, int start_frequency, int stop_frequency, int rx_enable,
                             int tx_enable) {
    put(row, cStart, start_frequency);
    put(row, cStop, stop_frequency);
    put(row, cRx, rx_enable);
    put(row, cTx, tx_enable);
}

// Bands that share the name follow one another in the same flat list, so two of them give ten
// values. No match gives an empty list and a warning.
QVariantList SqlBandModel::findBand(const QString& name) {
    fetchAll();
    QVariantList out;
    for (int row = 0; row < rowCount(); ++row)
        if (at(row, cName).toString() == name) out << bandAt(row);
    if (out.isEmpty()) qWarning() << "Failed to find band" << lastError().text();
    return out;
}

QVariantList SqlBandModel::getBands() {
    fetchAll();
    QVariantList out;
    // Band n, counted from 0, starts at position 5 * n: with three bands the list has 15 values
    // and the last begins at 10.
    for (int row = 0; row < rowCount(); ++row) out << bandAt(row);
    return out;
}

QVariantList SqlBandModel::getNames() {
    fetchAll();
    QVariantList out;
    for (int row = 0; row < rowCount(); ++row) out << at(row, cName).toString();
    return out;
}

int SqlBandModel::newBand(const QString& name, int start_frequency, int stop_frequency,
                          int rx_enable, int tx_enable) {
    qDebug() << "got new band with values:";
    qDebug() << name;
    qDebug() << start_frequency;
    qDebug() << stop_frequency;
    QString error;
    // Looking the name up first keeps this method from adding a second band of the same name; the
    // new values go to the existing row, and the return value -1 tells the caller so.
    const int row = findRow(name);
    if (row >= 0) {
        qDebug() << "already exists, just update some values";
        setLimits(row, start_frequency, stop_frequency, rx_enable, tx_enable);
        if (!submitOrRevert(&error)) qWarning() << "Failed to change band:" << error;
        return -1;
    }
    qDebug() << "inserting new row into dB";
    QSqlRecord rec = blankRecord();
    rec.setValue(cName, name);
    rec.setValue(cStart, start_frequency);
    rec.setValue(cStop, stop_frequency);
    rec.setValue(cRx, rx_enable);
    rec.setValue(cTx, tx_enable);
    if (!insertAndSubmit(rec, &error)) {
        qDebug() << "Failed to add new band:" << error;
        return -2;
    }
    return 0;
}

void SqlBandModel::modBand(const QString& name, int start_frequency, int stop_frequency,
                           int rx_enable, int tx_enable) {
    const int row = findRow(name);
    // An unknown name sets nothing and adds no band; unlike newBand, this method does not insert.
    if (row >= 0) {
        qDebug().nospace() << "changing start=" << start_frequency << " stop=" << stop_frequency
                           << " rx=" << rx_enable << " tx=" << tx_enable;
        setLimits(row, start_frequency, stop_frequency, rx_enable, tx_enable);
    }
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to change band:" << error;
}

void SqlBandModel::deleteBand(const QString& name) {
    const int row = findRow(name);
    // Removes one row at most, so a second band of the same name remains after the call.
    if (row >= 0)
        removeRow(row);
    else
        qWarning() << "Failed to find band to delete" << lastError().text();
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete band:" << error;
}

}  // namespace tavrel
