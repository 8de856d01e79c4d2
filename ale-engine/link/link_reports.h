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
};

}  // namespace tavrel
