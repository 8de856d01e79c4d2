// The LQA table and its averaging, on a wall clock the test sets: rows are
// placed exactly on the day and window boundaries.
#include <cmath>

#include "lqadbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using LqaTable = dbtest::database_test;

using namespace dbtest;

namespace {

const char* const station = "K1ABC";

// Stores one measurement `age_ms` before `now`, then puts the clock back.
void record_at(int64_t now, int64_t age_ms, double frequency, int ber, int sinad,
               const char* name = "CH1", const char* address = station) {
    wall() = now - age_ms;
    LqaDbCtrlMsg m;
    m.set_type(LQA_NEW_RECORD);
    m.set_address(address);
    m.set_name(name);
    m.set_frequency(frequency);
    m.set_ber(ber);
    m.set_sinad(sinad);
    EXPECT_EQ(ask(mailbox::lqadb_pair(), m).type(), OK);
    wall() = now;
}

LqaDbCtrlMsg sorted_request(std::vector<double> freqs, int days, int window_hours,
                            bool sorted = false, int offset_hours = 0) {
    LqaDbCtrlMsg m;
    m.set_type(LQA_GET_SORTED);
    m.set_address(station);
    for (double f : freqs) m.add_frequencies(f);
    m.set_days(days);
    m.set_window_hours(window_hours);
    m.set_sorted(sorted);
    m.set_offset_hours(offset_hours);
    return ask(mailbox::lqadb_pair(), m);
}

struct row {
    double frequency;
    int ber;
    int sinad;
};

std::vector<row> rows(const LqaDbCtrlMsg& r) {
    std::vector<row> out;
    for (const Lqa& l : r.lqa()) out.push_back({l.frequency(), l.ber(), l.sinad()});
    return out;
}

bool operator==(const row& a, const row& b) {
    return a.frequency == b.frequency && a.ber == b.ber && a.sinad == b.sinad;
}
std::ostream& operator<<(std::ostream& o, const row& r) {
    return o << "{" << r.frequency << "," << r.ber << "," << r.sinad << "}";
}

const int64_t now = midnight + 13 * hour + 30 * 60'000;  // 13:30 UTC

}  // namespace

TEST_F(LqaTable, LqaWorkedExampleAndScoreEdges) {
    wall() = now;
    record_at(now, hour, 7'102'000, 0, 20);          // worked example: B 19.245, S 12.830
    record_at(now, 10 * 60'000, 10'000'000, 29, 0);  // B 1/T = 0.634 raised to 1
    record_at(now, 10 * 60'000, 14'000'000.9, 0, 31, "CH3");
    auto r = sorted_request({7'102'000, 10'000'000, 14'000'000, 3'000'000}, 3, 2);
    ASSERT_EQ(r.type(), OK);
    std::vector<row> expect = {
        {7'102'000, 19, 12}, {10'000'000, 1, 31}, {14'000'000, 19, 19}, {3'000'000, 31, 31}};
    EXPECT_EQ(rows(r), expect);
    EXPECT_EQ(r.lqa(0).name(), "CH1");
    EXPECT_EQ(r.lqa(2).name(), "CH3");
    EXPECT_EQ(r.lqa(3).name(), "");
    // Days 7: the same single row today gives ber 1 and no sinad value.
    EXPECT_EQ(rows(sorted_request({10'000'000}, 7, 1)), (std::vector<row>{{10'000'000, 1, 31}}));
}

TEST_F(LqaTable, LqaWindowsAreStrictAtBothEnds) {
    wall() = now;
    const double f = 5'000'000;
    // days 1, window 1: only (now - 1 h, now) exclusive counts.
    struct {
        int64_t age;
        bool counted;
    } cases[] = {{0, false}, {1, true}, {hour - 1, true}, {hour, false}, {61 * 60'000, false}};
    for (const auto& c : cases) {
        db.reset();  // one service per process: the old one goes first
        mailbox::drain_all();
        temp_dir other;
        db = std::make_unique<database>(other.path, [] { return wall().load(); });
        record_at(now, c.age, f, 0, 30);
        auto r = rows(sorted_request({f}, 1, 1));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ber, c.counted ? 30 : 31) << c.age;
    }
}

TEST_F(LqaTable, LqaDaysWeightOlderRowsLessAndOverlappingWindowsCountOnce) {
    wall() = now;
    const double f = 7'000'000;
    // days 30: a row in the last window (k = 29) counts with d = 29.
    record_at(now, 29 * day + 10 * 60'000, f, 0, 30);
    // T = sum over 30 days of 1/(k^4+1); the row's weight is 1/(29^4+1).
    double total = 0;
    for (int k = 0; k < 30; ++k) total += 1.0 / (double(k) * k * k * k + 1);
    const double w = 1.0 / (29.0 * 29 * 29 * 29 + 1);
    EXPECT_EQ(rows(sorted_request({f}, 30, 1))[0].ber, 30 * w / total > 0 ? 1 : 31);
    EXPECT_EQ(rows(sorted_request({f}, 29, 1))[0].ber, 31);

    // window 48, days 2: windows overlap; a row 30 hours old counts once, d = 1.
    const double g = 9'000'000;
    record_at(now, 30 * hour, g, 0, 30);
    // P = [1, 0.5]: B = 30 * 0.5 / 1.5 = 10.
    EXPECT_EQ(rows(sorted_request({g}, 2, 48))[0], (row{g, 10, 10}));
    // An offset moves the reference back: 29 h back, the row is 1 h old.
    EXPECT_EQ(rows(sorted_request({g}, 1, 2, false, 29))[0], (row{g, 30, 30}));
}

TEST_F(LqaTable, LqaRowOlderThanTheLastDayOfALongWindowWeighsAsTheLastDay) {
    wall() = now;
    // With windows over 24 hours a row inside the last window can be more
    // whole days old than the day count allows; it weighs as the last day.
    struct {
        int days, window_hours;
        int64_t age;
        int score;  // BER and SINAD score, the row being ber 0, sinad 30
    } cases[] = {
        {1, 48, 30 * hour, 30},    // day 1 counts as day 0: P = [1]
        {2, 48, 50 * hour, 10},    // day 2 as day 1: P = [1, 0.5], 30 * 0.5 / 1.5
        {1, 168, 150 * hour, 30},  // day 6 as day 0
    };
    double f = 4'000'000;
    for (const auto& c : cases) {
        f += 1000;  // a frequency of its own per case
        record_at(now, c.age, f, 0, 30);
        EXPECT_EQ(rows(sorted_request({f}, c.days, c.window_hours))[0], (row{f, c.score, c.score}))
            << c.days << " days, window " << c.window_hours << " h";
    }
}

TEST_F(LqaTable, LqaSortOrders) {
    wall() = now;
    auto store = [](double f, int b_score, int sinad) {
        if (b_score || sinad) record_at(now, 60'000, f, 30 - b_score, sinad);
    };
    // (B, S) = (0, 20), (10, 0), (0, 0): the first entry has no BER score, so
    // the whole list is ordered by frequency.
    store(1'000'000, 0, 20);
    store(2'000'000, 10, 0);
    EXPECT_EQ(rows(sorted_request({1'000'000, 2'000'000, 3'000'000}, 1, 1, true)),
              (std::vector<row>{{3'000'000, 31, 31}, {2'000'000, 10, 31}, {1'000'000, 31, 20}}));
    // (20, 10), (5, 5), (0, 0), (0, 0): score order, then the empty ones by
    // frequency, highest first.
    store(4'000'000, 20, 10);
    store(5'000'000, 5, 5);
    EXPECT_EQ(
        rows(sorted_request({5'000'000, 6'000'000, 4'000'000, 8'000'000}, 1, 1, true)),
        (std::vector<row>{
            {4'000'000, 20, 10}, {5'000'000, 5, 5}, {8'000'000, 31, 31}, {6'000'000, 31, 31}}));
    // Unsorted keeps the request order, duplicates included.
    EXPECT_EQ(rows(sorted_request({8'000'000, 4'000'000, 4'000'000}, 1, 1)),
              (std::vector<row>{{8'000'000, 31, 31}, {4'000'000, 20, 10}, {4'000'000, 20, 10}}));
    EXPECT_TRUE(rows(sorted_request({}, 1, 1, true)).empty());
}

TEST_F(LqaTable, LqaRefusedArgumentsAnswerOkWithNoRows) {
    wall() = now;
    struct {
        int days, window, offset;
        const char* line;
    } cases[] = {
        {0, 1, 0, "days must be greater than 0"},
        {366, 1, 0, "days must not be greater than 365"},
        {1, 0, 0, "window_hours must be greater than 0"},
        {1, 169, 0, "window_hours must not be greater than 168"},
        {1, 1, -1, "offset_hours must be greater than or equal to 0"},
    };
    for (const auto& c : cases) {
        take_log();
        auto r = sorted_request({7'000'000}, c.days, c.window, true, c.offset);
        EXPECT_EQ(r.type(), OK);
        EXPECT_EQ(r.lqa_size(), 0);
        EXPECT_EQ(r.days(), c.days);
        EXPECT_TRUE(logged(take_log(), c.line)) << c.line;
    }
    EXPECT_EQ(sorted_request({7'000'000}, 365, 168, true, 100000).lqa_size(), 1);
    for (int days : {0, 366}) {
        LqaDbCtrlMsg h;
        h.set_type(LQA_GET_HISTORICAL);
        h.add_frequencies(7'000'000);
        h.set_days(days);
        h = ask(mailbox::lqadb_pair(), h);
        EXPECT_EQ(h.type(), OK);
        EXPECT_EQ(h.historical_lqa_size(), 0);
    }
}

TEST_F(LqaTable, LqaHistoricalLayoutAtAFixedNow) {
    wall() = now;  // 13:30 UTC: the window of hour 13 is (12:30, 13:30)
    const double f1 = 7'000'000, f2 = 10'000'000;
    record_at(now, 30 * 60'000, f1, 0, 30);              // hour 13 today
    record_at(now, 3 * hour, f2, 0, 30);                 // 10:30: on the edge of two windows
    record_at(now, day + 2 * hour + 60'000, f2, 10, 0);  // yesterday 11:29
    LqaDbCtrlMsg h;
    h.set_type(LQA_GET_HISTORICAL);
    h.set_address(station);
    h.add_frequencies(f1);
    h.add_frequencies(f2);
    h.set_days(2);
    h = ask(mailbox::lqadb_pair(), h);
    ASSERT_EQ(h.type(), OK);
    ASSERT_EQ(h.historical_lqa_size(), 48);
    std::vector<int> expect(48, 31);
    // f1, hour 13: P = [1, 0.5], B = 30/1.5 = 20, S = 20; 30 * (20/60 + 20/50) = 22.
    expect[13] = 22;
    // f2: the row at 10:30 is the end of hour 10's window and the start of
    // hour 11's, so it counts for neither. Yesterday's 11:29 row falls in hour
    // 11's window one day back: d = 1, P = [1, 0.5], B = 20 * 0.5 / 1.5.
    expect[24 + 11] = static_cast<int>(std::lround(30 * ((20 * 0.5 / 1.5) / 60)));
    std::vector<int> got;
    for (const auto& v : h.historical_lqa()) got.push_back(v.lqa());
    EXPECT_EQ(got, expect);
}

TEST_F(LqaTable, LqaRecordsAndPurgeBoundaries) {
    wall() = now;
    // Fractions of a hertz are cut; identical records in one millisecond are
    // two rows; empty texts are stored as such.
    record_at(now, 0, 7'102'000.9, 3, 4, "", "");
    record_at(now, 0, 7'102'000.9, 3, 4, "", "");
    EXPECT_EQ(
        shell(file("lqa.db"), "SELECT timestamp, address, name, frequency, ber, sinad FROM LQA;"),
        std::to_string(now) + "|||7102000|3|4\n" + std::to_string(now) + "|||7102000|3|4\n");

    struct {
        int days;
        int64_t age;
        bool kept;
    } cases[] = {
        {7, 7 * day, true},     {7, 7 * day + 1, false},
        {30, 30 * day, true},   {30, 30 * day + 1, false},
        {365, 365 * day, true}, {365, 365 * day + 1, false},
        {0, 0, true},           {0, 1, false},
    };
    for (const auto& c : cases) {
        shell(file("lqa.db"), "DELETE FROM LQA;");
        record_at(now, c.age, 7'000'000, 0, 0);
        LqaDbCtrlMsg d;
        d.set_type(LQA_DELETE_OLDER_THAN);
        d.set_max_count(c.days);
        EXPECT_EQ(ask(mailbox::lqadb_pair(), d).type(), OK);
        EXPECT_EQ(shell(file("lqa.db"), "SELECT count(*) FROM LQA;"), c.kept ? "1\n" : "0\n")
            << c.days << " days, age " << c.age;
    }
}

TEST_F(LqaTable, LqaUnservedTypeAndUnstorableRecord) {
    LqaDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(44));
    m.set_address("X");
    take_log();
    LqaDbCtrlMsg r = ask(mailbox::lqadb_pair(), m);
    EXPECT_EQ(r.type(), ERR);
    EXPECT_EQ(r.address(), "X");
    auto log = take_log();
    ASSERT_TRUE(logged(log, "] [INFO] unhandled LQA DB control message type 44"));

    // A frequency with no whole-hertz form is refused, not stored as garbage.
    m.set_type(LQA_NEW_RECORD);
    m.set_frequency(std::nan(""));
    EXPECT_EQ(ask(mailbox::lqadb_pair(), m).type(), ERR);
    EXPECT_TRUE(logged(take_log(), "Failed to insert item!"));
    EXPECT_EQ(shell(file("lqa.db"), "SELECT count(*) FROM LQA;"), "0\n");
}

}  // namespace tavrel
