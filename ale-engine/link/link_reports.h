// Outside activity reports that the link controller starts: the station going
// on line, heartbeats, what it hears (calls and soundings), links and their
// ends. The backend supplies the real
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
    // ---- What the receive path hears and links (decoder thread) ----------
    // Frequencies in Hz; time stamps in seconds as the decoder gave them.
    virtual void hflink_post_call(const char* user_agent, const std::string& own_call,
                                  const std::string& net, double hz, const std::string& to,
                                  const std::string& from, int32_t ber, int32_t sinad,
                                  double timestamp) {
        (void)user_agent, (void)own_call, (void)net, (void)hz, (void)to, (void)from, (void)ber,
            (void)sinad, (void)timestamp;
    }
    virtual void hflink_post_call_msg(const char* user_agent, const std::string& own_call,
                                      const std::string& net, double hz, const std::string& to,
                                      const std::string& from, int32_t ber, int32_t sinad,
                                      double timestamp, const std::string& message) {
        (void)user_agent, (void)own_call, (void)net, (void)hz, (void)to, (void)from, (void)ber,
            (void)sinad, (void)timestamp, (void)message;
    }
    virtual void hflink_post_sound(const char* user_agent, const std::string& own_call,
                                   const std::string& net, double hz, const std::string& from,
                                   int32_t ber, int32_t sinad, double timestamp) {
        (void)user_agent, (void)own_call, (void)net, (void)hz, (void)from, (void)ber, (void)sinad,
            (void)timestamp;
    }
    virtual void shares_post_call(const char* user_agent, const std::string& url,
                                  const std::string& key, const std::string& to,
                                  const std::string& from, double hz, int32_t ber, int32_t sinad,
                                  double timestamp) {
        (void)user_agent, (void)url, (void)key, (void)to, (void)from, (void)hz, (void)ber,
            (void)sinad, (void)timestamp;
    }
    virtual void shares_post_sound(const char* user_agent, const std::string& url,
                                   const std::string& key, const std::string& from, double hz,
                                   int32_t ber, int32_t sinad, double timestamp) {
        (void)user_agent, (void)url, (void)key, (void)from, (void)hz, (void)ber, (void)sinad,
            (void)timestamp;
    }
    virtual void hflink_post_linked(const char* user_agent, const std::string& own_call,
                                    const std::string& net, double hz, double timestamp) {
        (void)user_agent, (void)own_call, (void)net, (void)hz, (void)timestamp;
    }
    virtual void hflink_post_unlinked(const char* user_agent, const std::string& own_call,
                                      const std::string& net, double hz, double timestamp) {
        (void)user_agent, (void)own_call, (void)net, (void)hz, (void)timestamp;
    }
    virtual void shares_post_linked(const char* user_agent, const std::string& url,
                                    const std::string& key, const std::string& to,
                                    const std::string& from, double hz, double timestamp) {
        (void)user_agent, (void)url, (void)key, (void)to, (void)from, (void)hz, (void)timestamp;
    }
    virtual void shares_post_unlinked(const char* user_agent, const std::string& url,
                                      const std::string& key, const std::string& to,
                                      const std::string& from, double hz, double timestamp) {
        (void)user_agent, (void)url, (void)key, (void)to, (void)from, (void)hz, (void)timestamp;
    }
    virtual void shares_post_offline(const char* user_agent, const std::string& url,
                                     const std::string& key, const std::string& reason) {
        (void)user_agent, (void)url, (void)key, (void)reason;
    }
};

}  // namespace tavrel
