// activity_reports: the engine's outside activity reports, as the link
// controller launches them (link/link_reports.h): the station-sharing
// service ("SHARES": on line, heartbeat, off line, calls, soundings, links)
// and the HFLINK logging service's web form (calls, soundings, links).
//
// A launcher builds its post and hands it to the report sender, which runs
// it on a worker of its own: the launcher never waits on the network. Every
// form value is URL-encoded, so text heard on the air ("&", "=") stays inside
// its field. The reporting key is never logged or printed; it travels only
// in the URL of a SHARES post, which must then be https (plain http only to
// this machine). A key that is empty or "NotSet" means no SHARES report, and
// so does a base URL that is empty, "Invalid" or "None".
//
// Threads: launchers on any link-controller thread; the object outlives the
// link controller (it is destroyed after it, ending posts still running).
#pragma once

#include <cstdint>
#include <string>

#include "backend/reporting/report_sender.h"
#include "link/link_reports.h"

namespace tavrel {

struct activity_report_options {
    report_limits limits;
    // The HFLINK logging service's web form; empty: HFLINK lines are not
    // posted (one log line says so).
    std::string hflink_url = default_hflink_url();
    static std::string default_hflink_url();
};

class activity_reports : public link_reports {
public:
    explicit activity_reports(activity_report_options options = activity_report_options());
    ~activity_reports() override = default;

    // ---- the station-sharing service ----
    void post_online(const char* user_agent, const std::string& url, const std::string& key,
                     int32_t heartbeat_s, double lat, double lon, bool with_position) override;
    void post_heartbeat(const char* user_agent, const std::string& url, const std::string& key,
                        int64_t next_s, double lat, double lon, bool with_position) override;
    void shares_post_offline(const char* user_agent, const std::string& url, const std::string& key,
                             const std::string& reason) override;
    void shares_post_call(const char* user_agent, const std::string& url, const std::string& key,
                          const std::string& to, const std::string& from, double hz, int32_t ber,
                          int32_t sinad, double timestamp) override;
    void shares_post_sound(const char* user_agent, const std::string& url, const std::string& key,
                           const std::string& from, double hz, int32_t ber, int32_t sinad,
                           double timestamp) override;
    void shares_post_linked(const char* user_agent, const std::string& url, const std::string& key,
                            const std::string& to, const std::string& from, double hz,
                            double timestamp) override;
    void shares_post_unlinked(const char* user_agent, const std::string& url,
                              const std::string& key, const std::string& to,
                              const std::string& from, double hz, double timestamp) override;

    // ---- the HFLINK logging service ----
    void hflink_post_call(const char* user_agent, const std::string& own_call,
                          const std::string& net, double hz, const std::string& to,
                          const std::string& from, int32_t ber, int32_t sinad,
                          double timestamp) override;
    void hflink_post_call_msg(const char* user_agent, const std::string& own_call,
                              const std::string& net, double hz, const std::string& to,
                              const std::string& from, int32_t ber, int32_t sinad, double timestamp,
                              const std::string& message) override;
    void hflink_post_sound(const char* user_agent, const std::string& own_call,
                           const std::string& net, double hz, const std::string& from, int32_t ber,
                           int32_t sinad, double timestamp) override;
    void hflink_post_linked(const char* user_agent, const std::string& own_call,
                            const std::string& net, double hz, double timestamp) override;
    void hflink_post_unlinked(const char* user_agent, const std::string& own_call,
                              const std::string& net, double hz, double timestamp) override;

    report_sender& sender() { return out; }

private:
    void shares(const char* user_agent, const std::string& url, const std::string& key,
                const char* event, const std::string& body);
    void hflink(const char* user_agent, const std::string& own_call, const std::string& net,
                const std::string& line);

    activity_report_options opts;
    report_sender out;
};

// The SHARES score of a reception with a measured BER (not 31).
int32_t shares_score(int32_t ber, int32_t sinad);

// The HFLINK S-meter word of a quality (30 - BER, 0 when BER is 31).
extern const char* smeter1;
extern const char* smeter2;
extern const char* smeter3;
extern const char* smeter4;
extern const char* smeter5;
const char* get_smeter_string(int32_t quality);

// "[hh:mm:ss]" in UTC: the time of an HFLINK log line.
std::string hflink_time(int64_t seconds);

}  // namespace tavrel
