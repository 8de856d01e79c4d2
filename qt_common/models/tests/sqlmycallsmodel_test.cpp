// The own-calls log on a real file: missed calls and their marks, trimming,
// deletes, sorting and the two forms of the search.
#include "qt_common/models/sqlmycallsmodel.h"

#include <QDateTime>

#include "models_test_support.h"

namespace tavrel {
namespace {

class SqlMyCallsModelTest : public models_test::ModelsTest {
protected:
    void add(SqlMyCallsModel& m, const QString& address, const QString& name, int type, int ber,
             int status, qint64 timestamp, bool inbound) {
        m.newEvent(address, name, type, ber, 20, 7000000, "CH1", "NET", 0, 0, status, "",
                   int(timestamp), inbound);
    }
};

TEST_F(SqlMyCallsModelTest, MissedCallsAreMarkedCountedAndSignalled) {
    SqlMyCallsModel m;
    QSignalSpy missed(&m, &SqlMyCallsModel::newMissedCount);
    add(m, "A", "--", 6, 1, 1, 100, true);
    add(m, "B", "--", 6, 1, 1, 200, true);
    add(m, "C", "--", 6, 1, 1, 300, false);
    add(m, "C", "--", 6, 1, 1, 300, false);  // every call is logged
    EXPECT_EQ(count("MyCalls"), 4);
    EXPECT_EQ(count("MyCalls", "message = '--'"), 4);
    EXPECT_EQ(missed.count(), 0);

    m.updateStatus(0);  // the newest inbound call, B; outbound rows skipped
    m.updateStatus(0);
    EXPECT_EQ(sqlite("SELECT address FROM MyCalls WHERE status = 0;"), "B");
    ASSERT_EQ(missed.count(), 2);
    EXPECT_EQ(missed.at(1).at(0).toInt(), 1);

    m.updateStatus(0, 100);
    EXPECT_EQ(m.getMissedCount(), 2);
    m.updateStatus(1, 200);  // not the newest: cleared all the same
    EXPECT_EQ(sqlite("SELECT address FROM MyCalls WHERE status = 0;"), "A");

    sqlite("UPDATE MyCalls SET status = NULL WHERE address = 'C';");
    m.select();
    EXPECT_EQ(m.getMissedCount(), 3);  // an empty status reads as missed
    m.setFilterMatch("c");
    EXPECT_EQ(m.getMissedCount(), 2);

    // One of the two identical calls goes; the search is cleared first.
    m.deleteEvent(300);
    EXPECT_EQ(count("MyCalls", "address = 'C'"), 1);
    EXPECT_EQ(m.getCount(), 3);
    EXPECT_EQ(missed.count(), 5);
    EXPECT_EQ(missed.last().at(0).toInt(), 2);
}

TEST_F(SqlMyCallsModelTest, TrimmingClearsTheSearchAndKeepsTheNewest) {
    SqlMyCallsModel m;
    sqlite(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 103) "
        "INSERT INTO MyCalls SELECT 'S' || i, '--', 6, 0, 0, 0, 'CH', 'NET', 0, 0, i % 2, '--', "
        "i, 1 FROM n;");
    m.select();
    m.setFilterMatch("S5");
    QSignalSpy missed(&m, &SqlMyCallsModel::newMissedCount);
    m.deleteEventsOlderThan(100);
    EXPECT_EQ(count("MyCalls"), 100);
    EXPECT_EQ(count("MyCalls", "timestamp <= 3"), 0);
    ASSERT_EQ(missed.count(), 1);
    EXPECT_EQ(missed.at(0).at(0).toInt(), 50);  // even times 4..102
}

TEST_F(SqlMyCallsModelTest, SearchFormsAndSortOrders) {
    SqlMyCallsModel m;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    add(m, "K1ABC", "9970", 2, 5, 1, now - 300, true);
    add(m, "K2DEF", "9971", 2, 9, 1, now - 900, true);
    add(m, "W3CQX", "Base", 6, 1, 1, now - 310, false);
    add(m, "1200", "Group 100", 4, 7, 1, 1000, true);
    const struct {
        const char* match;
        int maxage;  // -1: the form without one
        const char* addresses;
    } cases[] = {
        {"CQ", -1, "K1ABC,K2DEF"},  // lowered: the cq word, names from 997
        {"CQ", 10, "W3CQX"},        // taken as typed: a text search
        {"icom", -1, "K1ABC,K2DEF"}, {"icom", 10, "K1ABC"},
        {"group", -1, "K1ABC,1200"},  // names ending in 0
        {"BASE", -1, "W3CQX"},       {"", 10, "K1ABC,W3CQX,K2DEF,1200"},
        {"k2", 20, "K2DEF"},
    };
    for (const auto& c : cases) {
        if (c.maxage < 0)
            m.setFilterMatch(c.match);
        else
            m.setFilterMatch(c.match, c.maxage);
        QStringList got;
        for (int r = 0; r < m.getCount(); ++r)
            got << m.data(m.index(r, 0), Qt::UserRole).toString();
        QStringList want = QString(c.addresses).split(',');
        got.sort();
        want.sort();
        EXPECT_EQ(got.join(',').toStdString(), want.join(',').toStdString())
            << c.match << " " << c.maxage;
    }
    m.setFilterMatch("");
    m.setSortBerDescending();
    EXPECT_EQ(models_test::joined(m.getBers()), "9|7|5|1");
    m.resetSort();
    EXPECT_EQ(models_test::joined(m.getBers()), "5|1|9|7");
    EXPECT_EQ(m.getChanNames().size(), 4);
    m.clearAll();
    EXPECT_EQ(count("MyCalls"), 0);
}

}  // namespace
}  // namespace tavrel
