// The new-stations list on a real file: one row per address, trimming,
// deletes and the search words.
#include "qt_common/models/sqlnewstationsmodel.h"

#include "models_test_support.h"

namespace tavrel {
namespace {

// Rows come in two ways: add() goes through the model's newEvent, while fill() writes straight to
// the database, so a test must call select() before the model sees those rows. Results are mostly
// checked with SQL against the stored table, because a search hides rows from the model without
// removing them.
class SqlNewStationsModelTest : public models_test::ModelsTest {
protected:
    void add(SqlNewStationsModel& m, const QString& address, int type, int timestamp,
             const QString& message = "") {
        m.newEvent(address, type, 10, 20, 7000000, "CH1", "NET", 0, 0, 1, message, timestamp);
    }
    // Row i gets address Si and timestamp i, so a higher number means a newer row and the tests
    // can name exactly which rows trimming takes.
    void fill(int rows) {
        sqlite("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(rows) +
               ") INSERT INTO NewStations SELECT 'S' || i, 6, 0, 0, 0, 'CH', 'NET', 0, 0, 1, '--', "
               "i FROM n;");
    }
};

TEST_F(SqlNewStationsModelTest, AnAddressIsListedOnceAndCountsAreSignalled) {
    SqlNewStationsModel m;
    QSignalSpy counts(&m, &SqlNewStationsModel::newCount);
    add(m, "K1ABC", 6, 100);
    add(m, "K1ABC", 1, 200, "other values");
    add(m, "k1abc", 6, 300, "case differs");
    EXPECT_EQ(sqlite("SELECT address, message, timestamp FROM NewStations ORDER BY timestamp;"),
              "K1ABC|--|100\nk1abc|case differs|300");
    // Three adds give two signals: the second K1ABC is dropped although its type, time and message
    // differ.
    ASSERT_EQ(counts.count(), 2);
    EXPECT_EQ(counts.at(1).at(0).toInt(), 2);

    m.deleteEvent(QString("K1ABC"));
    m.deleteEvent(QString("nobody"));
    m.deleteEvent(12345);
    // Only the delete that found a row signals; the unknown address and the unknown time stay
    // silent.
    EXPECT_EQ(counts.count(), 3);
    EXPECT_EQ(counts.at(2).at(0).toInt(), 1);
    EXPECT_EQ(m.roleNames().value(Qt::UserRole + 11), "timestamp");
    EXPECT_EQ(m.data(m.index(0, 0), Qt::UserRole).toString(), "k1abc");
}

TEST_F(SqlNewStationsModelTest, TrimmingKeepsTheNewestListedRows) {
    SqlNewStationsModel m;
    fill(103);
    m.select();
    m.deleteEventsOlderThan(100);
    EXPECT_EQ(count("NewStations"), 100);
    EXPECT_EQ(count("NewStations", "timestamp <= 3"), 0);
    m.deleteEventsOlderThan(100);
    EXPECT_EQ(count("NewStations"), 100);

    // The search stays in force: trimming, clearing and the duplicate test
    // see only the rows that pass it.
    m.setFilterMatch("S9");  // S9, S90..S99, not S4..S8x
    EXPECT_EQ(m.getCount(), 11);
    // Of the 11 shown rows 10 go, so 100 stored rows become 90; the hidden ones don't count
    // towards the limit.
    m.deleteEventsOlderThan(1);
    EXPECT_EQ(count("NewStations"), 90);
    EXPECT_EQ(count("NewStations", "address LIKE 'S9%'"), 1);
    add(m, "S50", 6, 500);  // not shown: added again
    EXPECT_EQ(count("NewStations", "address = 'S50'"), 2);
    // Removes the one S9 row still shown, taking 91 rows back to 90; both S50 rows stay.
    m.clearAll();
    EXPECT_EQ(count("NewStations"), 90);
    m.setFilterMatch("");
    m.deleteEventsOlderThan(0);
    EXPECT_EQ(count("NewStations"), 0);

    // More rows than one batch of the model: all are seen.
    fill(600);
    m.select();
    EXPECT_EQ(m.getCount(), 600);
    m.deleteEventsOlderThan(550);
    EXPECT_EQ(count("NewStations"), 550);
}

TEST_F(SqlNewStationsModelTest, DeletingByTimeRemovesOnlyTheFirstOfEqualTimes) {
    SqlNewStationsModel m;
    add(m, "A", 6, 100);
    add(m, "B", 6, 100);
    add(m, "C", 6, 200);
    m.deleteEvent(100);
    EXPECT_EQ(count("NewStations", "timestamp = 100"), 1);
}

TEST_F(SqlNewStationsModelTest, SearchWordsListKindsOfAddress) {
    SqlNewStationsModel m;
    add(m, "9801", 1, 1);
    add(m, "9970", 2, 2);
    add(m, "1200", 4, 3);
    add(m, "ALE1", 6, 4);
    add(m, "K1ALE", 5, 5);
    // Lower-case words select a kind of address, other spellings search the text: "ale" gives 1
    // row, but "Ale" matches both ALE1 and K1ALE.
    const struct {
        const char* match;
        int rows;
    } cases[] = {{"relay", 1}, {"cq", 1}, {"group", 2}, {"ale", 1},
                 {"Ale", 2},   {"CQ", 0}, {"", 5},      {"aqc", 1}};
    for (const auto& c : cases) {
        m.setFilterMatch(c.match);
        EXPECT_EQ(m.getCount(), c.rows) << c.match;
    }
}

}  // namespace
}  // namespace tavrel
