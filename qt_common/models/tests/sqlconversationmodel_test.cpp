// Conversations on a real file: the recipient filters, the replacement of a
// pending received message, trimming per conversation and the partner index
// with its search.
#include "qt_common/models/sqlconversationmodel.h"

#include "models_test_support.h"

namespace tavrel {
namespace {

using models_test::joined;

class SqlConversationModelTest : public models_test::ModelsTest {
protected:
    // A stored message with a fixed time, as the shell writes it.
    void put(const std::string& author, const std::string& recipient, const std::string& time,
             const std::string& text, int status = 1) {
        const auto q = [](std::string s) {
            for (std::size_t at = s.find('\''); at != std::string::npos; at = s.find('\'', at + 2))
                s.insert(at, 1, '\'');
            return "'" + s + "'";
        };
        sqlite("INSERT INTO Conversations VALUES (" + q(author) + "," + q(recipient) + "," +
               q(time) + "," + q(text) + "," + std::to_string(status) + ",'n','net');");
    }
    static QStringList column(const SqlConversationModel& m, int role) {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.data(m.index(r, 0), Qt::UserRole + role).toString();
        return out;
    }
};

TEST_F(SqlConversationModelTest, RecipientShowsBothDirectionsAndSignalsOnlyOnChange) {
    SqlConversationModel m;
    put("Me", "A1", "2026-01-01T10:00:00Z", "hello A");
    put("A1", "Me", "2026-01-01T10:01:00Z", "hi");
    put("B2", "Me", "2026-01-01T10:02:00Z", "from B");
    put("Me", "Me", "2026-01-01T10:03:00Z", "note");
    put("Me", "G100", "2026-01-01T10:04:00Z", "to group");
    QSignalSpy changed(&m, &SqlConversationModel::recipientChanged);

    m.setRecipient("A1");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(column(m, 3), QStringList({"hi", "hello A"}));  // newest first
    m.setRecipient("A1");
    EXPECT_EQ(changed.count(), 1);

    m.setRecipient("!Me");
    m.setRecipient("!Me");
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(m.recipient(), "A1");
    EXPECT_EQ(m.rowCount(), 4);  // all but the note to self

    m.setRecipientGroup("G100");
    EXPECT_EQ(column(m, 3), QStringList({"to group"}));
    EXPECT_EQ(m.recipient(), "G100");
    EXPECT_EQ(m.roleNames().value(Qt::UserRole + 6), "network");
}

TEST_F(SqlConversationModelTest, APendingReceivedMessageIsReplacedAndOwnMessagesAreAdded) {
    SqlConversationModel m;
    m.setRecipient("A1");
    put("A1", "Me", "2020-01-01T00:00:00Z", "first", -1);
    m.select();
    const std::string first_id = sqlite("SELECT rowid FROM Conversations;");
    EXPECT_EQ(std::to_string(m.newMessage("A1", "Me", "second", 1, "Alice", "NET")), first_id);
    EXPECT_EQ(count("Conversations"), 1);
    const std::string row =
        sqlite("SELECT message, status, timestamp > '2026' FROM Conversations;");
    EXPECT_EQ(row, "second|1|1");
    EXPECT_EQ(sqlite("SELECT length(timestamp), substr(timestamp, 20) FROM Conversations;"),
              "20|Z");

    // Not pending any more: a new row.
    m.newMessage("A1", "Me", "third", -1, "Alice", "NET");
    EXPECT_EQ(count("Conversations"), 2);

    // Own messages are always added, whatever their status.
    const qint64 out1 = m.newMessage("Me", "A1", "out 1", -1, "Alice", "NET");
    const qint64 out2 = m.newMessage("Me", "A1", "out 2", -1, "Alice", "NET");
    EXPECT_EQ(count("Conversations", "author = 'Me'"), 2);
    EXPECT_NE(out1, out2);

    // A status goes to the message it names: the older of two stored within
    // the same second, and one out of view.
    m.updateStatus(1, out1);
    EXPECT_EQ(sqlite("SELECT message FROM Conversations WHERE status = 1 AND author = 'Me';"),
              "out 1");
    EXPECT_EQ(column(m, 3).size(), 4);
    m.setRecipient("B2");
    m.updateStatus(3, out2);
    EXPECT_EQ(sqlite("SELECT message, status FROM Conversations WHERE author = 'Me' ORDER BY "
                     "rowid;"),
              "out 1|1\nout 2|3");
}

TEST_F(SqlConversationModelTest, TrimmingKeepsTheNewestOfTheConversationShown) {
    SqlConversationModel m;
    for (int i = 10; i < 22; ++i)
        put(i % 2 ? "A1" : "Me", i % 2 ? "Me" : "A1", "2026-01-01T10:" + std::to_string(i) + ":00Z",
            "m" + std::to_string(i));
    put("B2", "Me", "2025-01-01T10:00:00Z", "other conversation");
    m.setRecipient("A1");
    m.deleteEventsOlderThan(10);
    EXPECT_EQ(count("Conversations"), 11);
    EXPECT_EQ(count("Conversations", "message IN ('m10','m11')"), 0);
    m.deleteEventsOlderThan(10);
    EXPECT_EQ(count("Conversations"), 11);
}

TEST_F(SqlConversationModelTest, PartnerIndexListsEachPartnerOnceNewestFirstAndSearches) {
    SqlConversationModel m;
    put("Me", "k1abc", "2026-01-01T10:00:00Z", "old to k1abc");
    put("K7XYZ", "Me", "2026-01-01T10:01:00Z", "from xyz");
    put("k1abc", "Me", "2026-01-01T10:02:00Z", "newest from k1abc");
    put("O'HARE", "Me", "2026-01-01T09:00:00Z", "quote");
    put("50%_OFF", "Me", "2026-01-01T08:00:00Z", "percent");
    m.setRecipient("!Me");
    const int rows = m.rowCount();

    // Searching outside index mode changes nothing visible.
    m.setFilterMatch("xyz");
    EXPECT_EQ(m.rowCount(), rows);

    m.setFilterMatch("");
    SqlConversationModel fresh;
    fresh.setDistinct(true);  // no search yet: "Me" is a partner too
    EXPECT_TRUE(column(fresh, 0).contains("Me"));

    m.setDistinct(true);
    EXPECT_EQ(column(m, 0), QStringList({"k1abc", "K7XYZ", "O'HARE", "50%_OFF"}));
    // Time under recipient, text under status: the partner's newest message.
    EXPECT_EQ(column(m, 1).first(), "2026-01-01T10:02:00Z");
    EXPECT_EQ(column(m, 4).first(), "newest from k1abc");
    EXPECT_FALSE(m.data(m.index(0, 0), Qt::UserRole + 5).isValid());

    const struct {
        const char* match;
        const char* partners;
    } cases[] = {
        {"K1A", "k1abc"}, {"xyz", "K7XYZ"}, {"o'h", "O'HARE"}, {"%_", "50%_OFF"},
        {"_", "50%_OFF"}, {"%", "50%_OFF"}, {"me", ""},        {"", "k1abc|K7XYZ|O'HARE|50%_OFF"},
    };
    for (const auto& c : cases) {
        m.setFilterMatch(c.match);
        EXPECT_EQ(column(m, 0).join('|').toStdString(), c.partners) << c.match;
    }

    m.setDistinct(false);
    EXPECT_EQ(m.rowCount(), rows);
    EXPECT_EQ(joined({m.data(m.index(0, 0), Qt::UserRole + 3)}), "newest from k1abc");
}

// The index is a table kept by triggers; whatever writes the messages (the
// models or the shell), it must list what grouping every message would.
TEST_F(SqlConversationModelTest, PartnerIndexFollowsEveryWriteAndFillsAnOlderFile) {
    // A file from before the index: messages only.
    sqlite(
        "CREATE TABLE Conversations ('author' TEXT NOT NULL,'recipient' TEXT NOT NULL,"
        "'timestamp' TEXT NOT NULL,'message' TEXT NOT NULL,'status' INTEGER,'name' TEXT,"
        "'network' TEXT);");
    put("Me", "A1", "2026-01-01T10:00:00Z", "to A");
    put("B2", "Me", "2026-01-01T10:01:00Z", "from B");
    put("C3", "G100", "2026-01-01T10:02:00Z", "C to group");
    // Messages stored within one second tie on time: the texts are compared
    // where the time is the partner's alone.
    const std::string grouped =
        "SELECT a, max(t) FROM (SELECT author a, timestamp t FROM Conversations UNION ALL "
        "SELECT recipient, timestamp FROM Conversations) GROUP BY a ORDER BY a;";
    const std::string index = "SELECT author, timestamp FROM ConversationIndex ORDER BY author;";

    SqlConversationModel m;
    EXPECT_EQ(sqlite(index), sqlite(grouped));
    EXPECT_EQ(sqlite("SELECT message FROM ConversationIndex WHERE author = 'G100';"), "C to group");
    EXPECT_EQ(sqlite("PRAGMA journal_mode;"), "wal");

    m.setRecipient("A1");
    m.newMessage("A1", "Me", "reply from A", -1, "Alice", "NET");
    m.newMessage("Me", "A1", "to A again", 0, "Alice", "NET");
    put("D4", "Me", "2026-01-01T09:00:00Z", "older than the rest");
    EXPECT_EQ(sqlite(index), sqlite(grouped));
    // The overwrite of a pending message moves its time and text.
    m.newMessage("A1", "Me", "replaces the failed one", 1, "Alice", "NET");
    EXPECT_EQ(sqlite(index), sqlite(grouped));
    EXPECT_EQ(sqlite("SELECT message FROM ConversationIndex WHERE author = 'D4';"),
              "older than the rest");
    // Status alone changes nothing listed.
    m.updateStatus(
        1, std::stoll(sqlite("SELECT rowid FROM Conversations WHERE message = 'to A again';")));
    // Trimming removes the newest of nobody here...
    m.deleteEventsOlderThan(2);
    EXPECT_EQ(sqlite(index), sqlite(grouped));
    // ...the shell removes newest messages and a whole partner, and moves a
    // message to another partner.
    sqlite("DELETE FROM Conversations WHERE author = 'C3';");
    sqlite(
        "UPDATE Conversations SET recipient = 'E5', timestamp = '2027-01-01T00:00:00Z' "
        "WHERE message = 'from B';");
    EXPECT_EQ(sqlite(index), sqlite(grouped));
    EXPECT_EQ(sqlite("SELECT author FROM ConversationIndex WHERE author IN ('C3','G100','B2');"),
              "B2");  // still the author of the moved message

    m.setDistinct(true);
    m.setFilterMatch("");
    EXPECT_EQ(column(m, 0).first(), "E5");
    EXPECT_FALSE(column(m, 0).contains("C3"));
}

}  // namespace
}  // namespace tavrel
