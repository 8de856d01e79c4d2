/*
 * Stores text messages and serves them either as one conversation or as an index of partners. The
 * constructor adds indexes, the ConversationIndex table and its triggers, so each later write to
 * Conversations updates the index inside SQLite. The recipient setters build a filter and reload;
 * setDistinct and setFilterMatch change distinct_ and search_, which selectStatement reads when
 * the list is next selected. newMessage edits or inserts through the model's rows and returns a
 * rowid, which updateStatus later uses to reach that message directly in SQL.
 */
#include "qt_common/models/sqlconversationmodel.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace tavrel {

namespace {

// Positions in the table, used for reading, writing and filling blank records, so the order must
// match create_statement. In index mode the same positions carry other values: cRecipient then
// reads the time and cStatus the message text.
enum Column { cAuthor = 0, cRecipient, cTimestamp, cMessage, cStatus, cName, cNetwork };

// No integer primary key is declared, so SQLite's implicit rowid identifies a message; the index
// table's msg column and the ids given out by newMessage are that rowid.
const char* const create_statement =
    "CREATE TABLE IF NOT EXISTS 'Conversations' ('author' TEXT NOT NULL,'recipient' TEXT NOT "
    "NULL,'timestamp' TEXT NOT NULL,'message' TEXT NOT NULL,'status' INTEGER,'name' "
    "TEXT,'network' TEXT)";

const QString me = QStringLiteral("Me");

// The conversation index as a table of its own: one row per party of any
// stored message (its address, and the time, name, network, text and rowid
// of its newest message). Triggers keep it as messages are written, changed
// and removed, whoever writes them, so a received message costs one row
// here instead of a grouping of every stored message.
const char* const index_statements[] = {
    "CREATE TABLE IF NOT EXISTS ConversationIndex (author TEXT PRIMARY KEY NOT NULL, timestamp "
    "TEXT NOT NULL, name TEXT, network TEXT, message TEXT, msg INTEGER)",
    "CREATE INDEX IF NOT EXISTS ConversationIndex_time ON ConversationIndex (timestamp)",
    // A removed message is looked up here by its rowid.
    "CREATE INDEX IF NOT EXISTS ConversationIndex_msg ON ConversationIndex (msg)",
    "CREATE INDEX IF NOT EXISTS Conversations_author_time ON Conversations (author, timestamp)",
    "CREATE INDEX IF NOT EXISTS Conversations_recipient_time ON Conversations (recipient, "
    "timestamp)",
    "CREATE TRIGGER IF NOT EXISTS ConversationIndex_insert AFTER INSERT ON Conversations BEGIN "
    "INSERT INTO ConversationIndex VALUES (new.author, new.timestamp, new.name, new.network, "
    "new.message, new.rowid) ON CONFLICT (author) DO UPDATE SET timestamp = excluded.timestamp, "
    "name = excluded.name, network = excluded.network, message = excluded.message, msg = "
    "excluded.msg WHERE excluded.timestamp >= timestamp; "
    "INSERT INTO ConversationIndex SELECT new.recipient, new.timestamp, new.name, new.network, "
    "new.message, new.rowid WHERE new.recipient != new.author ON CONFLICT (author) DO UPDATE SET "
    "timestamp = excluded.timestamp, name = excluded.name, network = excluded.network, message = "
    "excluded.message, msg = excluded.msg WHERE excluded.timestamp >= timestamp; END",
    // A changed or removed message matters only to the parties whose newest
    // it is, or may become; those are computed again from the two indexes.
    "CREATE TRIGGER IF NOT EXISTS ConversationIndex_update AFTER UPDATE OF author, recipient, "
    "timestamp, message, name, network ON Conversations BEGIN "
    "DELETE FROM ConversationIndex WHERE author IN (old.author, old.recipient, new.author, "
    "new.recipient); "
    "INSERT OR REPLACE INTO ConversationIndex SELECT p.a, c.timestamp, c.name, c.network, "
    "c.message, c.rowid FROM (SELECT old.author AS a UNION SELECT old.recipient UNION SELECT "
    "new.author UNION SELECT new.recipient) p JOIN Conversations c ON c.rowid = (SELECT r FROM "
    "(SELECT * FROM (SELECT rowid AS r, timestamp AS t FROM Conversations WHERE author = p.a "
    "ORDER BY timestamp DESC, rowid DESC LIMIT 1) UNION ALL SELECT * FROM (SELECT rowid, "
    "timestamp FROM Conversations WHERE recipient = p.a ORDER BY timestamp DESC, rowid DESC "
    "LIMIT 1)) ORDER BY t DESC, r DESC LIMIT 1); END",
    "CREATE TRIGGER IF NOT EXISTS ConversationIndex_delete AFTER DELETE ON Conversations WHEN "
    "EXISTS (SELECT 1 FROM ConversationIndex WHERE msg = old.rowid) BEGIN "
    "DELETE FROM ConversationIndex WHERE author IN (old.author, old.recipient); "
    "INSERT OR REPLACE INTO ConversationIndex SELECT p.a, c.timestamp, c.name, c.network, "
    "c.message, c.rowid FROM (SELECT old.author AS a UNION SELECT old.recipient) p JOIN "
    "Conversations c ON c.rowid = (SELECT r FROM (SELECT * FROM (SELECT rowid AS r, timestamp AS "
    "t FROM Conversations WHERE author = p.a ORDER BY timestamp DESC, rowid DESC LIMIT 1) UNION "
    "ALL SELECT * FROM (SELECT rowid, timestamp FROM Conversations WHERE recipient = p.a ORDER BY "
    "timestamp DESC, rowid DESC LIMIT 1)) ORDER BY t DESC, r DESC LIMIT 1); END",
};

// A file written before the index existed: filled once from its messages.
const char* const index_fill =
    "INSERT OR REPLACE INTO ConversationIndex SELECT a, max(timestamp), name, network, message, "
    "r FROM (SELECT author AS a, timestamp, name, network, message, rowid AS r FROM Conversations "
    "UNION ALL SELECT recipient, timestamp, name, network, message, rowid FROM Conversations "
    "WHERE recipient != author) GROUP BY a";

}  // namespace

// The base class is built first because the indexes and triggers created here refer to the table
// Conversations.
SqlConversationModel::SqlConversationModel(QObject* parent)
    : SqlRowTableModel(QStringLiteral("Conversations"), QString::fromLatin1(create_statement),
                       cTimestamp, Qt::DescendingOrder, parent) {
    // A conversation is selected by its two parties; without this index each
    // message stored meant reading every message of the file again.
    QSqlDatabase db = database();
    // Has to be asked before the statements below run, since they create the table and the answer
    // would then always be no fill.
    const bool fill = !db.tables().contains(QStringLiteral("ConversationIndex"));
    QSqlQuery q(db);
    // Creating and filling the index belong together: if the fill fails, the rollback also removes
    // the new table, so the next start finds it absent and fills again. When no transaction could
    // be opened, the statements still run, without commit or rollback.
    const bool transaction = db.transaction();
    bool ok =
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS Conversations_parties ON "
                              "Conversations (recipient, author)"));
    // After a failure the remaining statements are skipped, which also keeps the failed one's
    // error in q for the warning. The insert trigger compares with >=, so of two messages in the
    // same second the one stored later wins, while a message with an older time leaves the index
    // row alone.
    for (const char* statement : index_statements)
        ok = ok && q.exec(QString::fromLatin1(statement));
    // Relies on SQLite taking the plain columns from the row that holds max(timestamp). With A to
    // Me at 10:00 and Me to A at 10:05, both A and Me get the 10:05 message.
    if (ok && fill) ok = q.exec(QString::fromLatin1(index_fill));
    if (ok && (!transaction || db.commit())) return;
    // Either object may hold the reason: q for a failed statement, db for a failed commit.
    qWarning() << "Failed to index conversations:" << q.lastError().text() << db.lastError().text();
    if (transaction) db.rollback();
}

// Index mode bypasses the base statement, so the conversation filter and the base sort have no
// effect there, only search_. The descending msg settles ties between times that are equal to the
// second.
QString SqlConversationModel::selectStatement() const {
    if (!distinct_) return SqlRowTableModel::selectStatement();
    return QStringLiteral(
               "select \"author\", \"timestamp\", \"name\", \"network\", \"message\" "
               "from ConversationIndex ") +
           search_ + QStringLiteral(" order by \"timestamp\" desc, \"msg\" desc");
}

void SqlConversationModel::setRecipient(const QString& r) {
    if (r == recipient_) return;
    if (r == QLatin1String("!Me")) {
        // Excludes a row only when both sides are Me; a message from Me to ABC passes through its
        // recipient, one from ABC to Me through its author.
        setFilter(QStringLiteral("(recipient != 'Me' OR author != 'Me')"));
    } else {
        recipient_ = r;
        const QString v = literal(r);
        // Each direction needs its own pair of tests. For ABC this takes Me to ABC and ABC to Me,
        // but not ABC to DEF.
        setFilter(QStringLiteral("(recipient = ") + v + QStringLiteral(" AND author = 'Me') OR ") +
                  QStringLiteral("(recipient = 'Me' AND author = ") + v + ')');
    }
    select();
    emit recipientChanged();
}

// Matches on the recipient alone, so the group's messages appear whoever wrote them, the operator
// included.
void SqlConversationModel::setRecipientGroup(const QString& g) {
    if (g == recipient_) return;
    recipient_ = g;
    setFilter(QStringLiteral("recipient = ") + literal(g));
    select();
    emit recipientChanged();
}

// The flag must change before select(), which is what makes selectStatement choose the other
// table.
void SqlConversationModel::setDistinct(bool val) {
    distinct_ = val;
    select();
}

// Walks the list from the top, loading further rows as needed. In the newest-first order the first
// hit is the author's latest message in view; messages hidden by the filter are not found.
int SqlConversationModel::findShownRowByAuthor(const QString& author) {
    for (int row = 0; ensureLoaded(row); ++row)
        if (at(row, cAuthor).toString() == author) return row;
    return -1;
}

qint64 SqlConversationModel::newMessage(const QString& author, const QString& recipient,
                                        const QString& message, int status, const QString& name,
                                        const QString& network) {
    // Times are compared and sorted as text, in SQL too. One fixed UTC format makes text order
    // equal time order: T09:59:59Z sorts before T10:00:00Z.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const int row = findShownRowByAuthor(author);
    // Only the author's newest row in view is considered. With status -1 it is reused; with status
    // 0, or an empty status, which reads 0, a new row is added even if an older one is negative.
    if (row >= 0 && author != me && at(row, cStatus).toInt() < 0 &&
        at(row, cRecipient).toString() == recipient) {
        // Name and network keep their stored values here. The new time and text fire the update
        // trigger, which recomputes the index rows of both parties.
        put(row, cTimestamp, now);
        put(row, cMessage, message);
        put(row, cStatus, status);
        // Taken before submitting, while the row number is still known to mean this message.
        const qint64 id = rowIdAt(row);
        QString error;
        if (submitOrRevert(&error)) return id;
        qWarning() << "Failed to send message:" << error;
        return -1;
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
    qint64 id = -1;
    if (insertAndSubmit(rec, &error, &id)) return id;
    qWarning() << "Failed to send message:" << error;
    return -1;
}

// Writes by rowid instead of through the loaded rows, so a message outside the current filter is
// reached too. Status is not among the columns the update trigger watches, so the index is not
// recomputed. An id that matches nothing is no error: no row changes and the list is just
// reloaded.
void SqlConversationModel::updateStatus(int new_status, qint64 id) {
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE Conversations SET status = ? WHERE rowid = ?"));
    q.addBindValue(new_status);
    q.addBindValue(id);
    if (!q.exec()) {
        qWarning() << "Failed to change message status:" << q.lastError().text();
        return;
    }
    // The SQL above went past the model's loaded rows, so they must be read again to show the new
    // status.
    select();
}

// The argument is a number of rows, not an age; the newest-first order makes the first rows the
// ones to keep.
void SqlConversationModel::deleteEventsOlderThan(int maxCount) { keepFirst(maxCount, "messages"); }

// Rebuilds search_ from scratch, so a new search replaces the last one and an empty match leaves
// only the exclusion of Me. Both sides are lower-cased: typing AbC looks for abc in the
// lower-cased address.
void SqlConversationModel::setFilterMatch(const QString& match) {
    search_ = QStringLiteral("where \"author\" != 'Me'");
    const QString text = match.toLower();
    if (!text.isEmpty())
        search_ += QStringLiteral(" and lower(\"author\") ") + containsPattern(text);
    select();
}

}  // namespace tavrel
