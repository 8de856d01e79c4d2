// The LQA table: one row per link-quality measurement heard from a remote
// station, and the two averaging queries that rank channels towards a station
// (recency-weighted per day) and chart a channel's quality by hour of day.
#include <algorithm>
#include <cmath>

#include "bus/log.h"
#include "bus/request.h"
#include "database.h"
#include "lqadbctrlmsg.pb.h"
#include "sqlite_util.h"
#include "table_loop.h"

using tavrel::sql::statement;

namespace {

constexpr int64_t day_ms = 86'400'000;
constexpr int64_t hour_ms = 3'600'000;

struct window {
    int64_t lo;
    int64_t hi;
};

// One SELECT per day count: the text depends only on how many windows are
// OR'd together; the address, the frequency and every bound are parameters.
std::string window_query(int days) {
    std::string q = "SELECT * FROM LQA WHERE address = ? AND frequency = ? AND (";
    for (int k = 0; k < days; ++k) {
        if (k) q += " OR ";
        q += "(timestamp > ? AND timestamp < ?)";
    }
    q += ");";
    return q;
}

// The recency-weighted BER and SINAD scores of one frequency towards one
// station, over `windows.size()` days counted back from `ref`.
database::lqa_average weighted_day_average(statement& query, const std::string& address,
                                           double frequency, int64_t ref,
                                           const std::vector<window>& windows) {
    const int days = static_cast<int>(windows.size());
    database::lqa_average out;
    out.frequency = frequency;

    std::vector<double> weight(days, 0.0);
    double sum_ber = 0;
    double sum_sinad = 0;
    auto day_weight = [](int64_t d) { return 1.0 / static_cast<double>(d * d * d * d + 1); };

    int64_t whole = 0;
    if (tavrel::sql::to_whole(frequency, whole)) {
        query.reset();
        query.bind(1, address).bind(2, whole);
        for (int k = 0; k < days; ++k)
            query.bind(3 + 2 * k, windows[k].lo).bind(4 + 2 * k, windows[k].hi);
        while (query.next_row()) {
            if (out.name.empty()) out.name = query.text(2);
            int64_t d = (ref - query.int64(0)) / day_ms;
            if (d > days - 1) d = days - 1;
            if (d < 0) d = 0;
            double w = day_weight(d);
            weight[d] += w;
            sum_ber += std::max(30 - query.int32(4), 0) * w;
            sum_sinad += query.int32(5) * w;
        }
    }
    // A day without measurements pulls both scores toward 0 as strongly as a
    // measured day of the same age would pull them toward its values.
    double total = 0;
    for (int k = 0; k < days; ++k) {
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
    const int64_t ref = now_ms() - static_cast<int64_t>(offset_hours) * hour_ms;
    std::vector<window> windows(days);
    for (int k = 0; k < days; ++k) {
        windows[k].hi = ref - static_cast<int64_t>(k) * day_ms;
        windows[k].lo = windows[k].hi - static_cast<int64_t>(window_hours) * hour_ms;
    }
    statement query(lqa_db, window_query(days).c_str());
    for (double f : frequencies) {
        lqa_average a = weighted_day_average(query, address, f, ref, windows);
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
    statement query(lqa_db, window_query(days).c_str());
    std::vector<window> windows(days);
    for (int j = 0; j < 24; ++j) {
        const int64_t ref = now - static_cast<int64_t>(j) * hour_ms;
        int target = hour_of_day - j;
        if (target < 0) target += 24;
        for (int k = 0; k < days; ++k) {
            windows[k].hi = ref - static_cast<int64_t>(k) * day_ms;
            windows[k].lo = windows[k].hi - hour_ms;
        }
        for (double f : frequencies)
            hourly_lqa[target].push_back(weighted_day_average(query, address, f, ref, windows));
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
