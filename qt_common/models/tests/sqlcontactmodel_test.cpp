// The directory of contacts on a real file: lookups, the merge and replace
// rules of modContact, the search and the deletes, witnessed by sqlite3.
#include "qt_common/models/sqlcontactmodel.h"

#include "models_test_support.h"

namespace tavrel {
namespace {

using models_test::joined;
using models_test::QtMessages;

class SqlContactModelTest : public models_test::ModelsTest {
protected:
    int add(SqlContactModel& m, const QString& addresses, const QString& name,
            const QString& avatar = "--", const QString& types = "ALE",
            const QString& networks = "NET1", const QString& title = "--") {
        return m.newContact(addresses, networks, types, 5, 7000000, 1, 1000, name, title, "--",
                            "--", "--", "--", "--", "--", "--", "--", avatar);
    }
    int mod(SqlContactModel& m, const QString& origName, const QString& name, const QString& types,
            const QString& networks, bool replace_types, bool replace_networks,
            const QString& title = "--") {
        return m.modContact("ADDR2", networks, types, 9, 14100000, 2, 2000, origName, name, title,
                            "--", "--", "--", "--", "--", "--", "--", "--", "--", replace_types,
                            replace_networks);
    }
};

TEST_F(SqlContactModelTest, LookupsFollowTheNameOrderAndMatchSubstringsCaseSensitively) {
    SqlContactModel m;
    ASSERT_EQ(add(m, "K1ABC,K1XYZ", "Zulu", "file:///z.png"), 0);
    ASSERT_EQ(add(m, "W2DEF,K1XYZ", "Alpha", "file:///a.png"), 0);
    ASSERT_EQ(add(m, "1234", "Mike"), 0);
    EXPECT_EQ(count("Contacts"), 3);
    EXPECT_EQ(pSqlContactModel, &m);

    // The 14 fields by position.
    EXPECT_EQ(joined(m.findContact("W2D")),
              "W2DEF,K1XYZ|Alpha|--|--|--|--|--|--|--|--|--|file:///a.png|ALE|NET1");
    const struct {
        const char* query;
        const char* name;  // empty: no contact
    } cases[] = {
        {"K1ABC", "Zulu"},  // one address of a comma-joined list
        {"1XY", "Alpha"},   // two contacts hold it: the first by name wins
        {"k1abc", ""},      // case-sensitive
        {"", "Alpha"},      // contained in every list: the first in order
        {"NOPE", ""},
    };
    for (const auto& c : cases) {
        const QVariantList found = m.findContact(c.query);
        EXPECT_EQ(found.isEmpty() ? std::string() : found[1].toString().toStdString(),
                  std::string(c.name))
            << c.query;
    }
    EXPECT_EQ(m.findContactByName("Mike").value(0).toString(), "1234");
    EXPECT_TRUE(m.findContactByName("mike").isEmpty());

    // The last matching contact in order gives the avatar; "--" is none.
    EXPECT_EQ(m.findAvatarLoc("K1XYZ"), "file:///z.png");
    EXPECT_EQ(m.findAvatarLoc("1234"), "qrc:/contacts_grey.svg");
    EXPECT_EQ(m.findAvatarLoc("QQQ"), "qrc:/contacts_grey.svg");
    m.setSortNameDescending();
    EXPECT_EQ(m.findAvatarLoc("K1XYZ"), "file:///a.png");
    EXPECT_EQ(m.findContact("K1XYZ").value(1).toString(), "Zulu");
    m.resetSort();

    EXPECT_EQ(joined(m.getNames()), "Alpha|Mike|Zulu");
    EXPECT_EQ(m.getContacts().size(), 3 * 14);
    const QVariantList lists = m.buildContactAddrList({"MYADDR", 42});
    ASSERT_EQ(lists.size(), 4);
    EXPECT_EQ(lists[0].toStringList(), QStringList({"", "MYADDR", "42"}));
    EXPECT_EQ(lists[1].toStringList(), QStringList({"W2DEF", "K1XYZ"}));

    QtMessages log;
    EXPECT_EQ(add(m, "9999", "Mike"), -1);
    EXPECT_EQ(log.count("Contact already exists"), 1);
    EXPECT_EQ(count("Contacts"), 3);
}

TEST_F(SqlContactModelTest, ModContactMergesOrReplacesTypesAndNetworksAndKeepsDashedFields) {
    SqlContactModel m;
    const struct {
        const char* types;
        const char* networks;
        bool replace_types, replace_networks;
        const char* stored_types;
        const char* stored_networks;
    } cases[] = {
        {"B", "N2", false, false, "A,B", "N1,N2"}, {"A", "N1", false, false, "A", "N1"},
        {"", "", false, true, "A", "N1"},  // empty networks never change them
        {"B", "N2", true, true, "B", "N2"},        {"", "", true, true, "", "N1"},
    };
    for (const auto& c : cases) {
        sqlite("DELETE FROM Contacts;");
        m.select();
        ASSERT_EQ(add(m, "ADDR1", "Old", "--", "A", "N1", "Captain"), 0);
        EXPECT_EQ(mod(m, "Old", "--", c.types, c.networks, c.replace_types, c.replace_networks), 0);
        EXPECT_EQ(sqlite("SELECT addresses, types, networks, ber, frequency, timestamp, name, "
                         "title FROM Contacts;"),
                  std::string("ADDR2|") + c.stored_types + "|" + c.stored_networks +
                      "|9|14100000|2000|Old|Captain")
            << c.types << " " << c.networks;
    }

    // An empty stored list gains a leading comma; a new name renames.
    sqlite("UPDATE Contacts SET types = '';");
    m.select();
    EXPECT_EQ(mod(m, "Old", "New", "X", "", false, false, "Chief"), 0);
    EXPECT_EQ(sqlite("SELECT types, name, title FROM Contacts;"), ",X|New|Chief");

    // A name that no contact has: a new contact, "--" stored as given.
    EXPECT_EQ(mod(m, "Nobody", "Fresh", "T", "N", false, false), 0);
    EXPECT_EQ(sqlite("SELECT name, title, types FROM Contacts ORDER BY name;"),
              "Fresh|--|T\nNew|Chief|,X");
}

TEST_F(SqlContactModelTest, SearchShowsMatchesUntilALookupAndDeleteAllTakesOnlyTheShown) {
    SqlContactModel m;
    add(m, "1", "Harbour Master", "--", "selcall", "MARINE");
    add(m, "2", "Base", "--", "ale", "HFN");
    add(m, "3", "Mobile 7", "--", "ale", "MARINE", "Ranger");
    m.setFilterMatch("MARINE");
    EXPECT_EQ(m.getCount(), 2);
    m.setFilterMatch("rang");  // title
    EXPECT_EQ(m.getCount(), 1);
    m.setFilterMatch("HARBOUR");  // name, any case
    EXPECT_EQ(m.getCount(), 1);

    // deleteContact works on the view: "Base" is not shown.
    QtMessages log;
    m.deleteContact("Base");
    EXPECT_EQ(log.count("Failed to find contact to delete"), 1);
    EXPECT_EQ(count("Contacts"), 3);

    // A lookup clears the search.
    m.findContact("2");
    EXPECT_EQ(m.getCount(), 3);

    m.setFilterMatch("marine");
    m.deleteAll();
    EXPECT_EQ(sqlite("SELECT name FROM Contacts;"), "Base");
}

TEST_F(SqlContactModelTest, DeletingOneOfTwoIdenticalContactsLeavesTheOther) {
    // Only a file written elsewhere holds two identical contacts.
    SqlContactModel m;
    add(m, "1", "Twin");
    sqlite("INSERT INTO Contacts SELECT * FROM Contacts;");
    m.select();
    m.deleteContact("Twin");
    EXPECT_EQ(count("Contacts"), 1);
    // Changing one of two identical rows changes that one only.
    sqlite("INSERT INTO Contacts SELECT * FROM Contacts;");
    EXPECT_EQ(mod(m, "Twin", "--", "", "", false, false, "Changed"), 0);
    EXPECT_EQ(sqlite("SELECT title FROM Contacts ORDER BY title;"), "--\nChanged");
}

}  // namespace
}  // namespace tavrel
