// The activity log on a real file: the search words, trimming, deletes and
// status marks, and the UDXF export against a golden file.
#include "qt_common/models/sqlallactivitymodel.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUrl>

#include "models_test_support.h"

namespace tavrel {
namespace {

using models_test::QtMessages;

class SqlAllActivityModelTest : public models_test::ModelsTest {
protected:
    // callsign, selcall, dest_callsign, dest_selcall, type, frequency,
    // network, timestamp; the rest fixed.
    void add(SqlAllActivityModel& m, const QString& call, const QString& sel, const QString& dcall,
             const QString& dsel, int type, int frequency, const QString& net, int timestamp,
             const QString& message = "") {
        m.newEvent(call, sel, dcall, dsel, type, 10, 20, frequency, "CH1", net, 0, 0, 1, message,
                   timestamp, false);
    }
    // Rows straight into the file, as another program would leave them.
    void put(const std::string& selcall, const std::string& callsign, int type, qint64 timestamp) {
        sqlite("INSERT INTO AllActivity VALUES ('" + callsign + "','" + selcall + "','--','--'," +
               std::to_string(type) + ",0,0,7000000,'CH','NET',0,0,1,'--'," +
               std::to_string(timestamp) + ",0);");
    }
    static std::string golden() {
        QFile f(QStringLiteral(TAVREL_SOURCE_DIR "/qt_common/models/tests/data/activity.udxf"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
    static std::string read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return "(missing)";
        return f.readAll().toStdString();
    }
    void addExportEvents(SqlAllActivityModel& m) {
        add(m, "K1ABC", "--", "W2DEF", "--", 6, 14100000, "HFNET", 1765800000);
        add(m, "--", "1234", "--", "5678", 1, 3596000, "MARINE", 1765800060, "hello");
        add(m, "--", "9970", "--", "--", 4, 8291100, "MARINE", 1765886400);
        add(m, "AQC1", "--", "--", "2345", 5, 7102500, "AQCNET", 1765900000);
        add(m, "--", "11111", "--", "22222", 7, 500, "NET7", 1700000000);
    }
};

TEST_F(SqlAllActivityModelTest, ExportWritesTheShownEventsOldestFirstAsTheGoldenFile) {
    SqlAllActivityModel m;
    addExportEvents(m);
    EXPECT_EQ(sqlite("SELECT message, outbound FROM AllActivity WHERE selcall = '1234';"),
              "hello|0");
    EXPECT_EQ(count("AllActivity", "message = '--'"), 4);

    // A file URL with an escaped blank names a path with a blank.
    QtMessages log;
    const QString path = dir.filePath("my log.udxf");
    EXPECT_TRUE(m.saveUdxf("JD", QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)));
    EXPECT_EQ(log.count(("File to save is: " + path).toStdString()), 1);
    EXPECT_EQ(read(path), golden());

    // The search applies, and a plain path is taken as it stands.
    m.setFilterMatch("aqc");
    EXPECT_TRUE(m.saveUdxf("JD", path));
    EXPECT_EQ(read(path), golden().substr(golden().rfind("07102.5")));
}

TEST_F(SqlAllActivityModelTest, AnExportThatCannotWriteSaysSoAndLosesNothing) {
    SqlAllActivityModel m;
    addExportEvents(m);
    const QString kept = dir.filePath("kept.udxf");
    ASSERT_TRUE(m.saveUdxf("JD", kept));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QString targets[] = {dir.filePath("missing/x.udxf"), dir.filePath("folder"),
                               kept + "/x.udxf"};
    for (const QString& target : targets) {
        QtMessages log;
        EXPECT_FALSE(m.saveUdxf("JD", QUrl::fromLocalFile(target).toString()))
            << target.toStdString();
        EXPECT_EQ(log.count(("Failed to save UDXF file " + target).toStdString()), 1);
    }
    EXPECT_EQ(read(kept), golden());
    EXPECT_TRUE(QDir(dir.filePath("folder")).isEmpty());
    EXPECT_EQ(count("AllActivity"), 5);
}

// Stored text is data: a line break in a call sign cannot add a record, a
// direction override cannot turn a line round; a negative frequency is
// written as 0; the month is English under any system language (here
// German), and the file is readable by others at most whatever the umask.
class SqlAllActivityModelGermanTest : public SqlAllActivityModelTest {
protected:
    SqlAllActivityModelGermanTest() { lc_all = "de_DE.UTF-8"; }
};

TEST_F(SqlAllActivityModelGermanTest, ExportLinesHoldNoForgedRecordsAndReadTheSameEverywhere) {
    ASSERT_EQ(QLocale::system().language(), QLocale::German);
    SqlAllActivityModel m;
    add(m, "K1ABC\r\n14100.0    FORGED FROM X :    NET    MIL-STD-188-141B ALE", "--", "W2DEF",
        "--", 6, -5000, QString("HF") + QChar(0x202E) + "NET" + QChar(0x2028) + "X", 1700000000);
    add(m, "--", QString("12") + QChar(0x85) + "34", "--", "--", 1, 14100000, "MARINE", 1700000060);
    const QString path = dir.filePath("forged.udxf");
    const mode_t old = umask(0);
    const bool saved = m.saveUdxf("J\nD", path);
    umask(old);
    ASSERT_TRUE(saved);
    EXPECT_EQ(read(path),
              "00000.0    W2DEF FROM K1ABC??14100.0    FORGED FROM X :    NET    "
              "MIL-STD-188-141B ALE :    HF?NET?X    MIL-STD-188-141B ALE (14Nov23 2213) (J?D)\r\n"
              "14100.0    12?34 :    MARINE    CCIR-493-4 (14Nov23 2214) (J?D)\r\n");
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(QFile(path).permissions() & QFileDevice::ReadOther);
}

TEST_F(SqlAllActivityModelTest, SearchWordsSelectKindsOfCallAndTimeLimits) {
    SqlAllActivityModel m;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    put("9801", "--", 1, now - 300);
    put("9970", "--", 2, now - 300);
    put("9980", "--", 2, now - 720);
    put("9990", "--", 3, now - 720);
    put("1230", "--", 4, 1000);
    put("4500", "RELAYSTN", 6, 1000);
    put("4567", "K1ABC", 7, now - 300);
    m.select();
    const struct {
        const char* match;
        int maxage;  // -1: the form without one
        const char* selcalls;
    } cases[] = {
        {"relay", -1, "9801"},
        {"cq", -1, "9970"},
        {"qst", -1, "9980"},
        {"emcomm", -1, "9990"},
        {"group", -1, "4500,1230,9990,9980,9970"},
        {"icom", -1, "9970,9980"},
        {"ondrix", -1, "4567"},
        {"Relay", -1, "4500"},  // a capital makes it a text search
        {"k1a", -1, "4567"},
        {"", -1, "9801,9970,4567,9980,9990,1230,4500"},
        {"icom", 10, "9970"},
        {"group", 10, "9970"},
        {"cq", 10, "9970"},
        {"", 10, "9801,9970,4567,9980,9990,1230,4500"},
        {"98", 13, "9801,9980"},
    };
    for (const auto& c : cases) {
        if (c.maxage < 0)
            m.setFilterMatch(c.match);
        else
            m.setFilterMatch(c.match, c.maxage);
        QStringList got;
        for (int r = 0; r < m.getCount(); ++r)
            got << m.data(m.index(r, 0), Qt::UserRole + 1).toString();
        // Equal times list in the file's order; compare as sets of rows.
        QStringList want = QString(c.selcalls).split(',', Qt::SkipEmptyParts);
        got.sort();
        want.sort();
        EXPECT_EQ(got.join(',').toStdString(), want.join(',').toStdString())
            << c.match << " " << c.maxage;
    }
    m.setFilterMatch("");
    m.setSortBerDescending();
    EXPECT_EQ(m.getFrequencies().size(), 7);
    EXPECT_EQ(m.getNetNames().value(0).toString(), "NET");
}

TEST_F(SqlAllActivityModelTest, TrimmingDeletingAndStatusMarksTouchTheRightRows) {
    SqlAllActivityModel m;
    sqlite(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
        "INSERT INTO AllActivity SELECT 'C' || i, 'S' || i, '--', '--', 6, 0, 0, 7000000, 'CH', "
        "'NET', 0, 0, 1, '--', 100000 + i, 0 FROM n;");
    m.setFilterMatch("C1000");
    m.deleteEventsOlderThan(1000);  // clears the search; sees every row
    EXPECT_EQ(count("AllActivity"), 1000);
    EXPECT_EQ(count("AllActivity", "callsign = 'C1'"), 0);
    m.deleteEventsOlderThan(1000);
    EXPECT_EQ(count("AllActivity"), 1000);
    m.deleteEventsOlderThan(0);
    EXPECT_EQ(count("AllActivity"), 0);

    // Two identical events: deleting one leaves the other.
    put("1111", "--", 1, 5000);
    put("1111", "--", 1, 5000);
    put("2222", "--", 1, 6000);
    m.deleteEvent(5000);
    EXPECT_EQ(count("AllActivity", "timestamp = 5000"), 1);
    m.updateStatus(7, 5000);
    EXPECT_EQ(count("AllActivity", "status = 7"), 1);

    // Addressed to this station: by ALE address when the event has one,
    // else by selective-call address; the first in view order only.
    sqlite("DELETE FROM AllActivity;");
    sqlite(
        "INSERT INTO AllActivity VALUES ('A','--','OTHER','--',6,0,0,0,'','',0,0,1,'--',40,0),"
        "('A','--','--','1234',1,0,0,0,'','',0,0,1,'--',30,0),"
        "('A','--','MYCALL','--',6,0,0,0,'','',0,0,1,'--',20,0),"
        "('A','--','--','1234',1,0,0,0,'','',0,0,1,'--',10,0);");
    m.select();
    m.updateStatus(0, "1234", {"MYCALL", "MYCALL2"});
    EXPECT_EQ(sqlite("SELECT timestamp FROM AllActivity WHERE status = 0;"), "30");
    m.setSortBerDescending();
    m.resetSort();
    m.setFilterMatch("ale");
    m.updateStatus(0, "1234", {"MYCALL2", "MYCALL"});
    EXPECT_EQ(sqlite("SELECT timestamp FROM AllActivity WHERE status = 0 ORDER BY 1;"), "20\n30");
    m.updateStatus(0, "9999", {});
    EXPECT_EQ(count("AllActivity", "status = 0"), 2);

    m.setFilterMatch("icom");  // type 2: nothing shown, nothing cleared
    m.clearAll();
    EXPECT_EQ(count("AllActivity"), 4);
    m.setFilterMatch("codan");
    m.clearAll();
    EXPECT_EQ(count("AllActivity"), 2);
}

}  // namespace
}  // namespace tavrel
