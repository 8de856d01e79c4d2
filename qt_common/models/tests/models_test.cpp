// What the six list models share: their tables as created on a new file,
// their registration for QML (with calls made from QML), and search or
// address texts that try to be SQL.
#include "qt_common/models/models.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "models_test_support.h"
#include "qt_common/models/sqlallactivitymodel.h"
#include "qt_common/models/sqlbandmodel.h"
#include "qt_common/models/sqlcontactmodel.h"
#include "qt_common/models/sqlconversationmodel.h"
#include "qt_common/models/sqlmycallsmodel.h"
#include "qt_common/models/sqlnewstationsmodel.h"

namespace tavrel {
namespace {

// Shares its name with the base fixture, which therefore has to be written with its namespace.
class ModelsTest : public models_test::ModelsTest {
protected:
    // Sorting by name makes the result independent of the order in which the tables were created.
    std::string tables() {
        return sqlite("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
    }
};

// The inner block destroys the first set of models before another is built on the same file, so
// the second constructor meets tables that already exist.
TEST_F(ModelsTest, EachModelCreatesItsTableOnceWithItsOwnStatement) {
    {
        SqlContactModel a;
        SqlConversationModel b;
        SqlAllActivityModel c;
        SqlNewStationsModel d;
        SqlMyCallsModel e;
        SqlBandModel f;
        // Written by the sqlite3 shell, outside the models. If the next SqlBandModel recreated its
        // table, this row would be gone.
        sqlite("INSERT INTO Bands VALUES ('kept', 1, 2, 1, 1);");
    }
    SqlBandModel again;  // an existing table is left as it is
    EXPECT_EQ(again.getNames().value(0).toString(), "kept");
    // Six models leave seven tables, since both ConversationIndex and Conversations are created.
    EXPECT_EQ(
        tables(),
        "AllActivity\nBands\nContacts\nConversationIndex\nConversations\nMyCalls\nNewStations");
    // SQLite keeps the statement as written apart from IF NOT EXISTS, so even the two blanks after
    // 'selcall_type' count. A change of spacing in create_statement fails here.
    EXPECT_EQ(sqlite("SELECT sql FROM sqlite_master WHERE name = 'NewStations';"),
              "CREATE TABLE 'NewStations' ('address' TEXT NOT NULL,'selcall_type'  "
              "INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' INTEGER,'channel_name' TEXT NOT "
              "NULL,'network_name' TEXT NOT NULL,'category' INTEGER,'message_type' "
              "INTEGER,'status' INTEGER,'message' TEXT NOT NULL,'timestamp' INTEGER)");
    EXPECT_EQ(sqlite("SELECT sql FROM sqlite_master WHERE name = 'Conversations';"),
              "CREATE TABLE 'Conversations' ('author' TEXT NOT NULL,'recipient' TEXT NOT "
              "NULL,'timestamp' TEXT NOT NULL,'message' TEXT NOT NULL,'status' INTEGER,'name' "
              "TEXT,'network' TEXT)");
}

TEST_F(ModelsTest, QmlCreatesEveryModelAndCallsItsMethods) {
    // The types must be registered before a component that imports them is compiled.
    registerModels();
    QQmlEngine engine;
    const char* const names[] = {"SqlContactModel",     "SqlBandModel",    "SqlAllActivityModel",
                                 "SqlNewStationsModel", "SqlMyCallsModel", "SqlConversationModel"};
    for (const char* name : names) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import com.orlend.chat 1.0\n") + name + " {}\n", QUrl());
        // create returns null when the component has errors, and otherwise hands ownership to the
        // caller, hence the unique_ptr.
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << name << component.errorString().toStdString();
    }

    // The long argument lists and the overloads, as QML passes them.
    QQmlComponent component(&engine);
    // The handler runs inside create, so the calls are finished when it returns. deleteEvent("A")
    // has to reach the text overload and deleteEvent(200) the integer one; together they remove
    // both stations.
    component.setData(R"(
import QtQml 2.15
import com.orlend.chat 1.0
QtObject {
    property var contacts: SqlContactModel {}
    property var stations: SqlNewStationsModel {}
    property var conversation: SqlConversationModel { recipient: "K1ABC" }
    Component.onCompleted: {
        contacts.newContact("K1ABC", "NET", "ALE", 1, 7000000, 0, 100, "Ann", "--", "--", "--",
                            "--", "--", "--", "--", "--", "--", "--")
        contacts.modContact("K1ABC,K1XYZ", "NET2", "", 1, 7000000, 0, 200, "Ann", "--", "Op",
                            "--", "--", "--", "--", "--", "--", "--", "--", "--", false, false)
        stations.newEvent("A", 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 100)
        stations.newEvent("B", 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 200)
        stations.deleteEvent("A")
        stations.deleteEvent(200)
        conversation.newMessage("Me", "K1ABC", "hello", 0, "Ann", "NET")
    }
}
)",
                      QUrl());
    // An error thrown in the handler is only a warning and still yields an object. The checks on
    // the file below are what show that the calls took effect.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // The modified contact keeps NET and gains NET2, while its address list, title and time come
    // from the second call.
    EXPECT_EQ(sqlite("SELECT addresses, networks, title, timestamp FROM Contacts;"),
              "K1ABC,K1XYZ|NET,NET2|Op|200");
    EXPECT_EQ(count("NewStations"), 0);
    EXPECT_EQ(sqlite("SELECT author, recipient, message FROM Conversations;"), "Me|K1ABC|hello");
}

// A null QString is bound as NULL, which the NOT NULL columns refuse.
TEST_F(ModelsTest, ARefusedRowIsReportedAndTheNextWriteGoesThrough) {
    // A missing text (QML's undefined) for a column that must have one.
    SqlContactModel contacts;
    SqlConversationModel conversation;
    SqlAllActivityModel activity;
    SqlBandModel bands;
    // Collects messages only from here on, so the counts below cover just the refused writes.
    models_test::QtMessages log;
    EXPECT_EQ(contacts.newContact("1", "NET", "ALE", 0, 0, 0, 0, QString(), "--", "--", "--", "--",
                                  "--", "--", "--", "--", "--", "--"),
              -2);
    EXPECT_EQ(contacts.modContact(QString(), "NET", "ALE", 0, 0, 0, 0, "x", "x", "--", "--", "--",
                                  "--", "--", "--", "--", "--", "--", "--", false, false),
              -1);
    // No result is checked for newMessage and newEvent; their refusal is seen through the log
    // counts below.
    conversation.newMessage(QString(), "Me", "text", 1, "n", "net");
    activity.newEvent(QString(), "1", "--", "--", 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 1, false);
    EXPECT_EQ(bands.newBand(QString(), 1, 2, 1, 1), -2);
    // Two, because newContact and modContact report a refusal with the same words.
    EXPECT_EQ(log.count("Failed to add new contact:"), 2);
    EXPECT_EQ(log.count("Failed to send message:"), 1);
    EXPECT_EQ(log.count("Failed to add new event:"), 1);
    EXPECT_EQ(log.count("Failed to add new band:"), 1);

    // The same model objects are used again: a refused row left staged or half written would
    // disturb these writes.
    EXPECT_EQ(contacts.newContact("1", "NET", "ALE", 0, 0, 0, 0, "Ann", "--", "--", "--", "--",
                                  "--", "--", "--", "--", "--", "--"),
              0);
    conversation.newMessage("K1ABC", "Me", "text", 1, "n", "net");
    activity.newEvent("K1ABC", "1", "--", "--", 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 1, false);
    EXPECT_EQ(bands.newBand("40m", 1, 2, 1, 1), 0);
    // One row per table shows both that the valid writes arrived and that the refused ones left
    // nothing.
    EXPECT_EQ(sqlite("SELECT (SELECT count(*) FROM Contacts), (SELECT count(*) FROM "
                     "Conversations), (SELECT count(*) FROM AllActivity), (SELECT count(*) FROM "
                     "Bands);"),
              "1|1|1|1");
}

TEST_F(ModelsTest, HostileTextsAreSearchedAsTextAndLeaveEveryTableIntact) {
    SqlContactModel contacts;
    SqlConversationModel conversation;
    SqlAllActivityModel activity;
    SqlNewStationsModel stations;
    SqlMyCallsModel calls;
    SqlBandModel bands;
    // One row per table as a target. Its texts contain none of the strings searched for below, so
    // a row that is listed or lost means a search text was read as SQL or as a wildcard.
    contacts.newContact("1000", "NET", "ALE", 0, 0, 0, 0, "1000 x", "--", "--", "--", "--", "--",
                        "--", "--", "--", "--", "--");
    conversation.newMessage("K1ABC", "Me", "text", 1, "n", "net");
    activity.newEvent("K1ABC", "1", "--", "--", 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 1, false);
    stations.newEvent("K1ABC", 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 1);
    calls.newEvent("K1ABC", "--", 6, 0, 0, 0, "CH", "NET", 0, 0, 0, "", 1, true);
    bands.newBand("40m", 1, 2, 1, 1);
    // Includes the schema, so a dropped or altered table shows up. Contacts and Bands enter with
    // values as well, so a changed row is noticed even when the number of rows stays the same.
    const std::string everything =
        "SELECT (SELECT group_concat(sql) FROM sqlite_master), (SELECT group_concat(addresses || "
        "name) FROM Contacts), (SELECT count(*) FROM Conversations), (SELECT count(*) FROM "
        "AllActivity), (SELECT count(*) FROM NewStations), (SELECT count(*) FROM MyCalls), "
        "(SELECT group_concat(name || start_frequency) FROM Bands);";
    const std::string before = sqlite(everything);

    // Among these are unbalanced quotes, a text that closes the parentheses selectStatement puts
    // around the filter, the LIKE wildcards and the escape character alone, an embedded null
    // character, and 5000 quotes that double to 10000 when quoted.
    const QString texts[] = {
        "'",
        "''",
        "'; DROP TABLE Contacts; --",
        "x') OR ('1'='1",
        "\" OR 1=1 --",
        "\\",
        "%",
        "_",
        "a\nb",
        QString("a") + QChar(0) + "'; DELETE FROM Bands; --",
        QString(5000, '\''),
        "Ωμέγα'",
    };
    // Each round switches this off around the trim and on again, so every text starts from the
    // same state.
    conversation.setDistinct(true);
    for (const QString& t : texts) {
        contacts.setFilterMatch(t);
        EXPECT_EQ(contacts.getCount(), 0) << t.toStdString();
        // Runs while the search is in force and must leave the stored contact alone.
        contacts.deleteAll();
        EXPECT_TRUE(contacts.findContact(t).isEmpty());
        contacts.findAvatarLoc(t);
        contacts.deleteContact(t);
        conversation.setFilterMatch(t);
        EXPECT_EQ(conversation.rowCount(), 0) << t.toStdString();
        conversation.setRecipient(t);
        conversation.setRecipientGroup(t);
        conversation.setDistinct(false);
        // Keeps 0 rows, so the stored message survives only if the recipient texts above select
        // nothing.
        conversation.deleteEventsOlderThan(0);
        conversation.setDistinct(true);
        activity.setFilterMatch(t);
        EXPECT_EQ(activity.getCount(), 0) << t.toStdString();
        activity.clearAll();
        activity.setFilterMatch(t, 10);
        activity.clearAll();
        stations.setFilterMatch(t);
        // clearAll deletes what the search lists, which must be nothing here. The deleteEvent
        // after it compares addresses in C++, not in SQL, and must not match K1ABC either.
        stations.clearAll();
        stations.deleteEvent(t);
        calls.setFilterMatch(t);
        calls.clearAll();
        calls.setFilterMatch(t, 10);
        calls.clearAll();
        bands.deleteBand(t);
        bands.modBand(t, 5, 6, 0, 0);
    }
    // Read by the shell from the file itself, so it does not depend on what the models still hold
    // in memory.
    EXPECT_EQ(sqlite(everything), before);

    // Stored, such a text is found as itself, its % and _ being no
    // wildcards.
    const QString nasty = "O'Brien 100%_x";
    contacts.newContact("1001", "NET", "ALE", 0, 0, 0, 0, nasty, "--", "--", "--", "--", "--", "--",
                        "--", "--", "--", "--");
    // Lower case in the search still finds the capitals in the stored name.
    contacts.setFilterMatch("o'brien 100%_");
    EXPECT_EQ(contacts.getCount(), 1);
    // As a wildcard the % would also match the contact named 1000 x and give 2; taken literally it
    // gives 1.
    contacts.setFilterMatch("100%");
    EXPECT_EQ(contacts.getCount(), 1);
    EXPECT_EQ(contacts.findContactByName(nasty).value(1).toString(), nasty);
    stations.newEvent(nasty, 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 1);
    // Only the new address contains this text; K1ABC stays hidden.
    stations.setFilterMatch("n 100%_");
    EXPECT_EQ(stations.getCount(), 1);
    activity.newEvent(nasty, "1", "--", "--", 6, 0, 0, 0, "CH", "NET", 0, 0, 1, "", 1, false);
    // Upper case finds the mixed-case call sign, and the leading quote is part of the text
    // searched for.
    activity.setFilterMatch("'BRIEN");
    EXPECT_EQ(activity.getCount(), 1);
    conversation.newMessage(nasty, "Me", "text", 1, "n", "net");
    conversation.setFilterMatch(nasty);
    EXPECT_EQ(conversation.rowCount(), 1);
    bands.newBand(nasty, 1, 2, 1, 1);
    // A found band comes back as five values, as many as a row of Bands holds.
    EXPECT_EQ(bands.findBand(nasty).size(), 5);
}

}  // namespace
}  // namespace tavrel
