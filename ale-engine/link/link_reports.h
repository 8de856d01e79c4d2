// Outside activity reports that the link controller starts: the station going
// on line, heartbeats, links and their ends. The backend supplies the real
// launchers (each posts on a detached thread and returns at once); without
// one nothing is posted. Called on the controller's own threads.
//
// The reporting key is a secret: an implementation passes it to the service
// and never writes it to a log line.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

class link_reports {
public:
    virtual ~link_reports() = default;
    virtual void post_online(const char* user_agent, const std::string& url, const std::string& key,
                             int32_t heartbeat_s, double lat, double lon, bool with_position) {
        (void)user_agent, (void)url, (void)key, (void)heartbeat_s, (void)lat, (void)lon,
            (void)with_position;
    }
    virtual void post_heartbeat(const char* user_agent, const std::string& url,
                                const std::string& key, int64_t next_s, double lat, double lon,
                                bool with_position) {
        (void)user_agent, (void)url, (void)key, (void)next_s, (void)lat, (void)lon,
            (void)with_position;
    }

    // ---- Links made and ended by the transmit side, and the station going
    // off line. Times are seconds since the epoch; frequencies in hertz.
    virtual void hflink_post_linked(const char* user_agent, const std::string& nick,
                                    const std::string& net, double hz, double time_s) {
        (void)user_agent, (void)nick, (void)net, (void)hz, (void)time_s;
    }
    virtual void shares_post_linked(const char* user_agent, const std::string& url,
                                    const std::string& key, const std::string& to,
                                    const std::string& from, double hz, double time_s) {
        (void)user_agent, (void)url, (void)key, (void)to, (void)from, (void)hz, (void)time_s;
    }
    virtual void hflink_post_unlinked(const char* user_agent, const std::string& station_id,
                                      const std::string& net, double hz, int64_t time_s) {
        (void)user_agent, (void)station_id, (void)net, (void)hz, (void)time_s;
    }
    virtual void shares_post_unlinked(const char* user_agent, const std::string& url,
                                      const std::string& key, const std::string& remote,
                                      const std::string& own, double hz, int64_t time_s) {
        (void)user_agent, (void)url, (void)key, (void)remote, (void)own, (void)hz, (void)time_s;
    }
    virtual void shares_post_offline(const char* user_agent, const std::string& url,
                                     const std::string& key, const std::string& reason) {
        (void)user_agent, (void)url, (void)key, (void)reason;
    }
};

}  // namespace tavrel
