// The band plan on a real file: add or update by name, the first of two
// rows of the same name, and limits stored as given.
#include "qt_common/models/sqlbandmodel.h"

#include "models_test_support.h"

namespace tavrel {
namespace {

using models_test::joined;
using models_test::QtMessages;

class SqlBandModelTest : public models_test::ModelsTest {};

TEST_F(SqlBandModelTest, NewBandAddsOrUpdatesByNameAndListsByStart) {
    SqlBandModel m;
    EXPECT_EQ(m.newBand("40m", 7000000, 7300000, 1, 1), 0);
    EXPECT_EQ(m.newBand("80m", 3500000, 4000000, 1, 0), 0);
    EXPECT_EQ(m.newBand("Odd", 9000000, 8000000, 0, 0), 0);  // start above stop: kept
    EXPECT_EQ(m.newBand("Zero", 0, 0, 0, 1), 0);
    EXPECT_EQ(
        joined(m.getBands()),
        "Zero|0|0|0|1|80m|3500000|4000000|1|0|40m|7000000|7300000|1|1|Odd|9000000|8000000|0|0");
    EXPECT_EQ(m.newBand("40m", 7000000, 7200000, 0, 1), -1);
    EXPECT_EQ(m.newBand("40m", 7000000, 7200000, 0, 1), -1);
    EXPECT_EQ(sqlite("SELECT * FROM Bands WHERE name = '40m';"), "40m|7000000|7200000|0|1");
    EXPECT_EQ(joined(m.findBand("40m")), "40m|7000000|7200000|0|1");
    EXPECT_EQ(joined(m.getNames()), "Zero|80m|40m|Odd");
    EXPECT_EQ(m.roleNames().value(Qt::UserRole + 4), "tx_enable");

    QtMessages log;
    EXPECT_TRUE(m.findBand("40M").isEmpty());
    EXPECT_EQ(log.count("Failed to find band"), 1);
    m.modBand("nothing", 1, 2, 3, 4);
    m.deleteBand("nothing");
    EXPECT_EQ(log.count("Failed to find band to delete"), 1);
    EXPECT_EQ(count("Bands"), 4);

    for (const QVariant& name : m.getNames()) m.deleteBand(name.toString());
    EXPECT_EQ(count("Bands"), 0);
}

TEST_F(SqlBandModelTest, OnlyTheFirstOfTwoBandsOfOneNameIsChangedOrRemoved) {
    SqlBandModel m;
    // A file written elsewhere: two identical rows, then a third of the
    // same name.
    sqlite(
        "INSERT INTO Bands VALUES ('20m', 14000000, 14350000, 1, 1), "
        "('20m', 14000000, 14350000, 1, 1), ('20m', 15000000, 15100000, 1, 1);");
    m.select();
    EXPECT_EQ(m.findBand("20m").size(), 15);
    EXPECT_EQ(m.findBand("20m").mid(0, 5), m.findBand("20m").mid(5, 5));

    m.modBand("20m", 14000000, 14350000, 0, 0);
    EXPECT_EQ(count("Bands", "rx_enable = 0"), 1);
    EXPECT_EQ(m.newBand("20m", 14000000, 14350000, 1, 0), -1);
    EXPECT_EQ(count("Bands", "tx_enable = 0"), 1);
    m.deleteBand("20m");
    EXPECT_EQ(count("Bands"), 2);
    EXPECT_EQ(count("Bands", "start_frequency = 14000000"), 1);
}

}  // namespace
}  // namespace tavrel
