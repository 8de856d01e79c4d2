// The LQA table: one row per link-quality measurement heard from a remote
// station, and the two averaging queries that rank channels towards a station
// (recency-weighted per day) and chart a channel's quality by hour of day.
#include <algorithm>
#include <cmath>
#include <map>

#include "bus/log.h"
#include "bus/request.h"
#include "database.h"
#include "lqadbctrlmsg.pb.h"
#include "sqlite_util.h"
#include "table_loop.h"

namespace tavrel {

using tavrel::sql::statement;

namespace {

constexpr int64_t day_ms = 86'400'000;
constexpr int64_t hour_ms = 3'600'000;

// One stored measurement of the station asked about.
struct measurement {
    int64_t timestamp;
    std::string name;
    int32_t ber;
    int32_t sinad;
};

// The station's measurements stored strictly between `lo` and `hi`, by whole
// frequency, in table order. One scan of the table serves every frequency,
// day and hour of a request: the table has no index, and a query per
// frequency and hour made a 24-hour chart scan it hundreds of times.
std::map<int64_t, std::vector<measurement>> read_span(sqlite3* db, const std::string& address,
                                                      int64_t lo, int64_t hi) {
    std::map<int64_t, std::vector<measurement>> out;
    statement s(db, "SELECT * FROM LQA WHERE address = ? AND timestamp > ? AND timestamp < ?;");
    s.bind(1, address).bind(2, lo).bind(3, hi);
    while (s.next_row()) out[s.int64(3)].push_back({s.int64(0), s.text(2), s.int32(4), s.int32(5)});
    return out;
}

// The daily windows counted back from a reference time: window k is the
// stretch of `length` ms that ends k days before `ref`, both ends excluded.
struct windows {
    int64_t ref;
    int days;
    int64_t length;

    int64_t earliest() const { return ref - static_cast<int64_t>(days - 1) * day_ms - length; }

    // Whether the time lies strictly inside at least one window.
    bool contain(int64_t t) const {
        const int64_t age = ref - t;  // window k holds it when age - length < k day < age
        if (age <= 0) return false;
        const int64_t from = age - length;
        const int64_t k = from < 0 ? 0 : from / day_ms + 1;
        return k <= days - 1 && k * day_ms < age;
    }
};

const std::vector<measurement> no_measurements;

const std::vector<measurement>& measurements_of(
    const std::map<int64_t, std::vector<measurement>>& by_frequency, double frequency) {
    int64_t whole = 0;
    if (!tavrel::sql::to_whole(frequency, whole)) return no_measurements;
    auto it = by_frequency.find(whole);
    return it == by_frequency.end() ? no_measurements : it->second;
}

// The recency-weighted BER and SINAD scores of one frequency towards one
// station, over the days of `w`.
database::lqa_average weighted_day_average(const std::vector<measurement>& rows, double frequency,
                                           const windows& w) {
    database::lqa_average out;
    out.frequency = frequency;

    std::vector<double> weight(w.days, 0.0);
    double sum_ber = 0;
    double sum_sinad = 0;
    auto day_weight = [](int64_t d) { return 1.0 / static_cast<double>(d * d * d * d + 1); };

    for (const measurement& m : rows) {
        if (!w.contain(m.timestamp)) continue;
        if (out.name.empty()) out.name = m.name;
        int64_t d = std::min<int64_t>((w.ref - m.timestamp) / day_ms, w.days - 1);
        double wt = day_weight(d);
        weight[d] += wt;
        sum_ber += std::max(30 - m.ber, 0) * wt;
        sum_sinad += m.sinad * wt;
    }
    // A day without measurements pulls both scores toward 0 as strongly as a
    // measured day of the same age would pull them toward its values.
    double total = 0;
    for (int k = 0; k < w.days; ++k) {
        if (weight[k] == 0) weight[k] = day_weight(k);
        total += weight[k];
    }
    out.ber = sum_ber / total;
    out.sinad = sum_sinad / total;
    return out;
}

double lqa_score(const database::lqa_average& a) { return (a.ber / 60 + a.sinad / 50) * 100; }

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The day count of both queries arrives from the front end; a count outside
// its bounds is refused like a count below 1.
bool days_in_range(int days) {
    if (days <= 0) {
        TAVREL_LOG(ERROR, "days must be greater than 0");
        return false;
    }
    if (days > database::max_lqa_days) {
        TAVREL_LOG(ERROR,
                   "days must not be greater than " + std::to_string(database::max_lqa_days));
        return false;
    }
    return true;
}

}  // namespace

int database::newRecord(const std::string& address, const std::string& name, double frequency,
                        int ber, int sinad) {
    int64_t whole = 0;
    bool ok = tavrel::sql::to_whole(frequency, whole);
    if (ok) {
        statement s(lqa_db,
                    "INSERT INTO LQA (timestamp, address, name, frequency, ber, sinad) "
                    "VALUES (?, ?, ?, ?, ?, ?);");
        ok = s.bind(1, now_ms())
                 .bind(2, address)
                 .bind(3, name)
                 .bind(4, whole)
                 .bind(5, ber)
                 .bind(6, sinad)
                 .run();
    }
    if (!ok) {
        TAVREL_LOG(ERROR, "Failed to insert item!");
        return -1;
    }
    return 0;
}

int database::deleteOlderThan(int days) {
    int64_t limit = now_ms() - static_cast<int64_t>(days) * day_ms;
    statement s(lqa_db, "DELETE FROM LQA WHERE timestamp < ?;");
    if (!s.bind(1, limit).run()) {
        TAVREL_LOG(ERROR, "ERROR");
        return -1;
    }
    return 0;
}

void database::computeSortedLqa(const std::vector<double>& frequencies, const std::string& address,
                                int days, int window_hours, bool sorted, int offset_hours,
                                std::vector<std::string>& names,
                                std::vector<double>& frequencies_out,
                                std::vector<double>& ber_values,
                                std::vector<double>& sinad_values) {
    if (!days_in_range(days)) return;
    if (window_hours <= 0) {
        TAVREL_LOG(ERROR, "window_hours must be greater than 0");
        return;
    }
    if (window_hours > max_lqa_window_hours) {
        TAVREL_LOG(ERROR,
                   "window_hours must not be greater than " + std::to_string(max_lqa_window_hours));
        return;
    }
    if (offset_hours < 0) {
        TAVREL_LOG(ERROR, "offset_hours must be greater than or equal to 0");
        return;
    }

    sorted_lqa.clear();
    const windows w{now_ms() - static_cast<int64_t>(offset_hours) * hour_ms, days,
                    static_cast<int64_t>(window_hours) * hour_ms};
    const auto by_frequency = read_span(lqa_db, address, w.earliest(), w.ref);
    for (double f : frequencies) {
        lqa_average a = weighted_day_average(measurements_of(by_frequency, f), f, w);
        // A score between 0 and 1 is reported as 1, not as "no value".
        if (a.ber > 0 && a.ber < 1) a.ber = 1;
        if (a.sinad > 0 && a.sinad < 1) a.sinad = 1;
        sorted_lqa.push_back(a);
    }

    if (sorted) {
        std::stable_sort(
            sorted_lqa.begin(), sorted_lqa.end(),
            [](const lqa_average& x, const lqa_average& y) { return lqa_score(x) > lqa_score(y); });
        // Everything from the first entry without a BER score on is ordered
        // by frequency alone, highest first.
        auto first_empty = std::find_if(sorted_lqa.begin(), sorted_lqa.end(),
                                        [](const lqa_average& x) { return x.ber == 0; });
        std::stable_sort(
            first_empty, sorted_lqa.end(),
            [](const lqa_average& x, const lqa_average& y) { return x.frequency > y.frequency; });
    }

    for (const lqa_average& a : sorted_lqa) {
        names.push_back(a.name);
        frequencies_out.push_back(a.frequency);
        ber_values.push_back(a.ber > 0 ? std::trunc(a.ber) : 31);
        sinad_values.push_back(a.sinad > 0 ? std::trunc(a.sinad) : 31);
    }
}

void database::computeHistoricalLqa(const std::vector<double>& frequencies,
                                    const std::string& address, int days,
                                    std::vector<int>& values) {
    if (!days_in_range(days)) return;
    for (auto& hour : hourly_lqa) hour.clear();

    const int64_t now = now_ms();
    const int hour_of_day = static_cast<int>(floor_div(now, hour_ms) % 24);
    // The windows of all 24 hours lie within the last day's window of the
    // oldest hour and now.
    const auto by_frequency =
        read_span(lqa_db, address, windows{now - 23 * hour_ms, days, hour_ms}.earliest(), now);
    for (int j = 0; j < 24; ++j) {
        const windows w{now - static_cast<int64_t>(j) * hour_ms, days, hour_ms};
        int target = hour_of_day - j;
        if (target < 0) target += 24;
        for (double f : frequencies)
            hourly_lqa[target].push_back(
                weighted_day_average(measurements_of(by_frequency, f), f, w));
    }

    for (std::size_t c = 0; c < frequencies.size(); ++c) {
        for (int n = 0; n < 24; ++n) {
            const lqa_average& a = hourly_lqa[n][c];
            double o = a.ber / 60 + a.sinad / 50;
            values.push_back(o > 0 ? static_cast<int>(std::lround(30 * o)) : 31);
        }
    }
}

void database::serve_lqa(LqaDbCtrlMsg& msg) {
    switch (msg.type()) {
        case LQA_NEW_RECORD:
            msg.set_type(
                newRecord(msg.address(), msg.name(), msg.frequency(), msg.ber(), msg.sinad()) == 0
                    ? OK
                    : ERR);
            return;
        case LQA_DELETE_OLDER_THAN:
            msg.set_type(deleteOlderThan(msg.max_count()) == 0 ? OK : ERR);
            return;
        case LQA_GET_SORTED: {
            std::vector<double> freqs(msg.frequencies().begin(), msg.frequencies().end());
            std::vector<std::string> names;
            std::vector<double> out_freqs, bers, sinads;
            computeSortedLqa(freqs, msg.address(), msg.days(), msg.window_hours(), msg.sorted(),
                             msg.offset_hours(), names, out_freqs, bers, sinads);
            for (std::size_t i = 0; i < names.size(); ++i) {
                Lqa* row = msg.add_lqa();
                row->set_name(names[i]);
                row->set_frequency(out_freqs[i]);
                row->set_ber(static_cast<int>(bers[i]));
                row->set_sinad(static_cast<int>(sinads[i]));
            }
            msg.set_type(OK);
            return;
        }
        case LQA_GET_HISTORICAL: {
            std::vector<double> freqs(msg.frequencies().begin(), msg.frequencies().end());
            std::vector<int> values;
            computeHistoricalLqa(freqs, msg.address(), msg.days(), values);
            for (int v : values) msg.add_historical_lqa()->set_lqa(v);
            msg.set_type(OK);
            return;
        }
        default:
            tavrel::db::info_line("unhandled LQA DB control message type " +
                                  std::to_string(msg.type()));
            msg.set_type(ERR);
            return;
    }
}

void database::lqa_run() {
    tavrel::db::serve_loop<LqaDbCtrlMsg>(running, mailbox::lqadb_pair(),
                                         [this](LqaDbCtrlMsg& m) { serve_lqa(m); });
}

}  // namespace tavrel
