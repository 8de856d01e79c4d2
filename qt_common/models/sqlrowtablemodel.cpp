/*
 * Backs a QML list with one SQLite table and identifies each row by its rowid. The constructor
 * makes sure the table exists, reads its column names and selects; those names then drive the
 * SELECT, the sort clause and the QML roles. Inserts go directly to the table, whereas edits and
 * deletes are staged in the model until submitOrRevert writes them in a transaction. A select
 * discards staged changes, so they must be submitted before anything that selects again. Rows load
 * in batches, and code that needs the whole list calls fetchAll first.
 */
#include "qt_common/models/sqlrowtablemodel.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace tavrel {

namespace {

// An existing table is kept even if its columns differ from those in the create text.
void ensureTable(const QString& table, const QString& create) {
    QSqlDatabase db = QSqlDatabase::database();
    if (db.tables().contains(table)) return;
    QSqlQuery query(db);
    if (!query.exec(create))
        qFatal("Failed to query database: %s", qPrintable(query.lastError().text()));
}

}  // namespace

// The table must exist before its columns are read, or columns_ stays empty and selectStatement
// yields nothing. setTable resets the key and the sort, so both are set after it. Virtual calls
// made here reach this class's versions, not those of a derived class.
SqlRowTableModel::SqlRowTableModel(const QString& table, const QString& create, int sortColumn,
                                   Qt::SortOrder order, QObject* parent)
    : QSqlTableModel(parent, QSqlDatabase::database()) {
    ensureTable(table, create);
    const QSqlRecord rec = database().record(table);
    for (int i = 0; i < rec.count(); ++i) columns_ << rec.fieldName(i);
    // With an empty key Qt would match a row on all its values, and deleting one of two identical
    // rows would delete both. The name must equal the rowid column in selectStatement, because Qt
    // looks the key value up by name.
    rowKey_ = QSqlIndex(QString(), QStringLiteral("rowid"));
    rowKey_.append(QSqlField(QStringLiteral("rowid"), QVariant::LongLong));
    setTable(table);
    setPrimaryKey(rowKey_);
    setSort(sortColumn, order);
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    select();
}

// Column 11 of NewStations, descending and unfiltered, gives SELECT
// "address",...,"timestamp",rowid FROM "NewStations" ORDER BY "timestamp" DESC.
QString SqlRowTableModel::selectStatement() const {
    if (columns_.isEmpty()) return QString();
    const QSqlDriver* driver = database().driver();
    QStringList fields;
    for (const QString& c : columns_) fields << driver->escapeIdentifier(c, QSqlDriver::FieldName);
    QString statement = QStringLiteral("SELECT ") + fields.join(',') +
                        QStringLiteral(",rowid FROM ") +
                        driver->escapeIdentifier(tableName(), QSqlDriver::TableName);
    if (!filter().isEmpty()) statement += QStringLiteral(" WHERE (") + filter() + ')';
    return statement + ' ' + orderClause();
}

void SqlRowTableModel::setSort(int column, Qt::SortOrder order) {
    // Kept here as well because orderClause needs them and the base class offers no way to read
    // them back. The new order shows only after the next select.
    sortColumn_ = column;
    sortOrder_ = order;
    QSqlTableModel::setSort(column, order);
}

QString SqlRowTableModel::orderClause() const {
    // Named from the table's own columns: the rows of an earlier select may
    // have had another shape.
    if (sortColumn_ < 0 || sortColumn_ >= columns_.size()) return QString();
    return QStringLiteral("ORDER BY ") +
           database().driver()->escapeIdentifier(columns_[sortColumn_], QSqlDriver::FieldName) +
           (sortOrder_ == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
}

bool SqlRowTableModel::select() {
    const bool ok = QSqlTableModel::select();
    // A failed select falls back to the table's own (empty) key; rows stay
    // identified by their rowid whatever happened.
    if (primaryKey().fieldName(0) != rowKey_.fieldName(0)) setPrimaryKey(rowKey_);
    return ok;
}

// Roles from 256 up pick the column themselves and take only the row from the index: in
// NewStations role 267 is column 11, timestamp. A role past the last column gives an empty value.
QVariant SqlRowTableModel::data(const QModelIndex& item, int role) const {
    if (role < Qt::UserRole) return QSqlTableModel::data(item, role);
    const int column = role - Qt::UserRole;
    const QModelIndex cell = index(item.row(), column);
    if (!cell.isValid()) return QVariant();
    return QSqlTableModel::data(cell, Qt::DisplayRole);
}

QHash<int, QByteArray> SqlRowTableModel::roleNames() const {
    QHash<int, QByteArray> names;
    // The rowid is not in columns_, so it gets no role name.
    for (int i = 0; i < columns_.size(); ++i) names[Qt::UserRole + i] = columns_[i].toUtf8();
    return names;
}

QString SqlRowTableModel::literal(const QString& text) {
    QSqlField field(QString(), QVariant::String);
    // A null text would be written NULL, which equals nothing.
    field.setValue(text.isNull() ? QStringLiteral("") : text);
    return QSqlDatabase::database().driver()->formatValue(field);
}

QString SqlRowTableModel::containsPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        // The escape character is escaped too: a lone backslash would otherwise turn the closing %
        // into a literal. The text 100%_x becomes LIKE '%100\%\_x%' ESCAPE '\'.
        if (c == '\\' || c == '%' || c == '_') escaped += '\\';
        escaped += c;
    }
    return QStringLiteral("LIKE ") + literal('%' + escaped + '%') + QStringLiteral(" ESCAPE '\\'");
}

QVariant SqlRowTableModel::at(int row, int column) const {
    return QSqlTableModel::data(index(row, column), Qt::DisplayRole);
}

bool SqlRowTableModel::put(int row, int column, const QVariant& value) {
    return setData(index(row, column), value, Qt::EditRole);
}

// Taken from the table, not from the select, so it has no rowid field and SQLite assigns one on
// insert.
QSqlRecord SqlRowTableModel::blankRecord() const { return database().record(tableName()); }

// The rowid follows the table's columns: NewStations has columns 0 to 11, so it is at 12.
qint64 SqlRowTableModel::rowIdAt(int row) const { return at(row, columns_.size()).toLongLong(); }

bool SqlRowTableModel::insertAndSubmit(const QSqlRecord& rec, QString* error, qint64* id) {
    // Straight into the table, so the row goes in whatever the model shows
    // (the conversation index lists rows of another shape).
    QSqlQuery q(database());
    q.prepare(
        database().driver()->sqlStatement(QSqlDriver::InsertStatement, tableName(), rec, true));
    // Values are bound in field order to the placeholders, so text does not become part of the
    // SQL. A field left unset is bound as NULL, which a NOT NULL column refuses.
    for (int i = 0; i < rec.count(); ++i) q.addBindValue(rec.value(i));
    if (!q.exec()) {
        if (error) *error = q.lastError().text();
        return false;
    }
    if (id) *id = q.lastInsertId().toLongLong();
    // Makes the new row visible, and drops any changes still staged in the model.
    select();
    return true;
}

bool SqlRowTableModel::submitOrRevert(QString* error) {
    // One transaction: a trim of many rows is one write to the file, and a
    // refused change leaves none of the others behind.
    QSqlDatabase db = database();
    // If no transaction can be started, the changes are still submitted, without the
    // all-or-nothing guarantee.
    const bool transaction = db.transaction();
    // Under manual submit, submitAll also selects again, so a failed select counts as a refusal
    // and is rolled back.
    if (submitAll()) {
        if (!transaction || db.commit()) return true;
        if (error) *error = db.lastError().text();
        db.rollback();
        // submitAll already selected with the changes applied; after the rollback the rows must be
        // read again.
        select();
        return false;
    }
    // The error text is read first, because the calls below can replace it.
    if (error) *error = lastError().text();
    if (transaction) db.rollback();
    revertAll();
    select();
    return false;
}

QVariantList SqlRowTableModel::columnValues(int column, bool asInt) {
    fetchAll();
    QVariantList out;
    for (int row = 0; row < rowCount(); ++row) {
        const QVariant v = at(row, column);
        // NULL or non-numeric text becomes 0 as an integer. Repeated values stay in the list.
        out << (asInt ? QVariant(v.toInt()) : QVariant(v.toString()));
    }
    return out;
}

void SqlRowTableModel::keepFirst(int count, const char* what) {
    fetchAll();
    // With 1001 rows and count 1000, n is 1 and the row at index 1000 goes. Unfetched rows would
    // be missed, hence fetchAll above.
    const int n = rowCount() - count;
    if (n <= 0) return;
    removeRows(rowCount() - n, n);
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete" << what << ':' << error;
}

void SqlRowTableModel::fetchAll() {
    while (canFetchMore()) fetchMore();
}

// Serves as a loop condition: a scan that stops early leaves later batches unread.
bool SqlRowTableModel::ensureLoaded(int row) {
    while (row >= rowCount() && canFetchMore()) fetchMore();
    return row < rowCount();
}

}  // namespace tavrel
