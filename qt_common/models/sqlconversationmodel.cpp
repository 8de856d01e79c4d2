#include "qt_common/models/sqlconversationmodel.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace tavrel {

namespace {

enum Column { cAuthor = 0, cRecipient, cTimestamp, cMessage, cStatus, cName, cNetwork };

const char* const create_statement =
    "CREATE TABLE IF NOT EXISTS 'Conversations' ('author' TEXT NOT NULL,'recipient' TEXT NOT "
    "NULL,'timestamp' TEXT NOT NULL,'message' TEXT NOT NULL,'status' INTEGER,'name' "
    "TEXT,'network' TEXT)";

const QString me = QStringLiteral("Me");

}  // namespace

SqlConversationModel::SqlConversationModel(QObject* parent)
    : SqlRowTableModel(QStringLiteral("Conversations"), QString::fromLatin1(create_statement),
                       cTimestamp, Qt::DescendingOrder, parent) {
    // A conversation is selected by its two parties; without this index each
    // message stored meant reading every message of the file again.
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS Conversations_parties ON "
                               "Conversations (recipient, author)")))
        qWarning() << "Failed to index conversations:" << q.lastError().text();
}

QString SqlConversationModel::selectStatement() const {
    if (!distinct_) return SqlRowTableModel::selectStatement();
    // Every message stands once for each of its two parties; each party's
    // row is its newest message (SQLite takes the other columns from the row
    // that holds the maximum).
    return QStringLiteral(
               "select \"author\", max(\"timestamp\") as \"timestamp\", \"name\", \"network\", "
               "\"message\" from (select \"author\",\"timestamp\",\"name\",\"network\",\"message\" "
               "from conversations union all select \"recipient\",\"timestamp\",\"name\","
               "\"network\",\"message\" from conversations) ") +
           search_ + QStringLiteral(" group by \"author\" order by \"timestamp\" desc");
}

void SqlConversationModel::setRecipient(const QString& r) {
    if (r == recipient_) return;
    if (r == QLatin1String("!Me")) {
        setFilter(QStringLiteral("(recipient != 'Me' OR author != 'Me')"));
    } else {
        recipient_ = r;
        const QString v = literal(r);
        setFilter(QStringLiteral("(recipient = ") + v + QStringLiteral(" AND author = 'Me') OR ") +
                  QStringLiteral("(recipient = 'Me' AND author = ") + v + ')');
    }
    select();
    emit recipientChanged();
}

void SqlConversationModel::setRecipientGroup(const QString& g) {
    if (g == recipient_) return;
    recipient_ = g;
    setFilter(QStringLiteral("recipient = ") + literal(g));
    select();
    emit recipientChanged();
}

void SqlConversationModel::setDistinct(bool val) {
    distinct_ = val;
    select();
}

int SqlConversationModel::findShownRowByAuthor(const QString& author) {
    for (int row = 0; ensureLoaded(row); ++row)
        if (at(row, cAuthor).toString() == author) return row;
    return -1;
}

void SqlConversationModel::newMessage(const QString& author, const QString& recipient,
                                      const QString& message, int status, const QString& name,
                                      const QString& network) {
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const int row = findShownRowByAuthor(author);
    if (row >= 0 && author != me && at(row, cStatus).toInt() < 0 &&
        at(row, cRecipient).toString() == recipient) {
        put(row, cTimestamp, now);
        put(row, cMessage, message);
        put(row, cStatus, status);
        QString error;
        if (!submitOrRevert(&error)) qWarning() << "Failed to send message:" << error;
        return;
    }
    QSqlRecord rec = blankRecord();
    rec.setValue(cAuthor, author);
    rec.setValue(cRecipient, recipient);
    rec.setValue(cTimestamp, now);
    rec.setValue(cMessage, message);
    rec.setValue(cStatus, status);
    rec.setValue(cName, name);
    rec.setValue(cNetwork, network);
    QString error;
    if (!insertAndSubmit(rec, &error)) qWarning() << "Failed to send message:" << error;
}

void SqlConversationModel::updateStatus(int new_status, const QString& author) {
    const int row = findShownRowByAuthor(author);
    if (row >= 0) put(row, cStatus, new_status);
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to change message status:" << error;
}

void SqlConversationModel::deleteEventsOlderThan(int maxCount) {
    fetchAll();
    const int n = rowCount() - maxCount;
    if (n > 0) removeRows(rowCount() - n, n);
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete messages:" << error;
}

void SqlConversationModel::setFilterMatch(const QString& match) {
    search_ = QStringLiteral("where \"author\" != 'Me'");
    const QString text = match.toLower();
    if (!text.isEmpty())
        search_ += QStringLiteral(" and lower(\"author\") ") + containsPattern(text);
    select();
}

}  // namespace tavrel
