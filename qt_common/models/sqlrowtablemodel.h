// The common ground of the front end's list models: a table model over one
// table of the front end's SQLite file (the process's default connection,
// opened by the program before QML creates any model), whose columns reach
// QML as roles 256 + column index named after the column.
//
// The tables have no key of their own, and two rows may hold the same
// values. The model therefore selects SQLite's rowid beside the table's
// columns (as the last column, so the table's column indices stay as they
// are) and takes it as the key of every update and delete: changing or
// removing a row touches exactly that row in the file.
//
// Text from the operator or from the air enters a filter only through
// `literal` (the driver's own quoting) or `containsPattern` (the same, with
// the LIKE wildcards of the text escaped), never as SQL text.
//
// Called on the GUI thread only; no locking.
#pragma once

#include <QSqlIndex>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStringList>
#include <QVariantList>

namespace tavrel {

class SqlRowTableModel : public QSqlTableModel {
    Q_OBJECT

public:
    QVariant data(const QModelIndex& item, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool select() override;
    void setSort(int column, Qt::SortOrder order) override;

    // `text` as an SQL string literal, quoted by the driver.
    static QString literal(const QString& text);
    // "LIKE '%text%' ESCAPE '\'" with %, _ and \ of the text taken as
    // themselves.
    static QString containsPattern(const QString& text);

protected:
    // Creates the table with `create` when the default connection lacks it
    // (a failure ends the process with "Failed to query database: %s"), then
    // sets the table, the sort, the manual-submit strategy, and selects.
    SqlRowTableModel(const QString& table, const QString& create, int sortColumn,
                     Qt::SortOrder order, QObject* parent);

    QString selectStatement() const override;
    // "ORDER BY" the sort column, named from the table's columns.
    QString orderClause() const;

    // The value of `column` in `row` as the model holds it (pending edits
    // included).
    QVariant at(int row, int column) const;
    // Sets one column of a row in the model (staged until submitAll).
    bool put(int row, int column, const QVariant& value);
    // An empty record of the table's columns, for insertRecord.
    QSqlRecord blankRecord() const;
    // Writes `rec` as a new row and selects again. False, with the
    // database's error text in `error`, when the row is refused. The new
    // row's rowid goes to `id` when given.
    bool insertAndSubmit(const QSqlRecord& rec, QString* error, qint64* id = nullptr);
    // The rowid of a shown row (the key of its updates).
    qint64 rowIdAt(int row) const;
    // Submits the staged changes in one transaction; on refusal drops them
    // (so they cannot block later writes) and returns false with the error
    // text in `error` (when given).
    bool submitOrRevert(QString* error = nullptr);
    // The values of `column` over every shown row in list order, as
    // integers or as texts.
    QVariantList columnValues(int column, bool asInt);
    // Keeps the first `count` rows of the current select and deletes the
    // rest in one transaction; with nothing to delete, the file and the rows
    // are left as they are (no write, no new select). `what` names the rows
    // in the warning of a refused delete.
    void keepFirst(int count, const char* what);
    // Loads every row the current select yields.
    void fetchAll();
    // Loads rows until `row` is loaded or there are no more; true when it is.
    bool ensureLoaded(int row);
    int tableColumns() const { return columns_.size(); }

private:
    QStringList columns_;
    QSqlIndex rowKey_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace tavrel
