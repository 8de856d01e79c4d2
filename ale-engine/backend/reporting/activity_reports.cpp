// The launchers of the activity reports: the form of each report, built on
// the caller's thread, and its post handed to the report sender.
#include "backend/reporting/activity_reports.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "bus/log.h"

#ifndef TAVREL_HFLINK_URL
// Without a build definition the address is empty, and hflink() then posts nothing unless the
// options carry a URL of their own.
#define TAVREL_HFLINK_URL ""
#endif

namespace tavrel {

const char* smeter1 = "smeter1";
const char* smeter2 = "smeter2";
const char* smeter3 = "smeter3";
const char* smeter4 = "smeter4";
const char* smeter5 = "smeter5";

std::string activity_report_options::default_hflink_url() { return TAVREL_HFLINK_URL; }

namespace {

// The fraction dropped, toward zero; a value that is no finite number or
// beyond 64 bits is written 0.
int64_t whole(double v) {
    // Casting a double outside the int64_t range is undefined, so the bound sits just under 2^63
    // (about 9.22e18). Inside it 7102000.9 becomes 7102000 and -0.5 becomes 0.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
    return static_cast<int64_t>(v);
}

std::string six_decimals(double v) {
    // Also prints the rejected coordinates in position()'s warning, which can be of any size:
    // snprintf cuts a huge value to fit the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// The position fields, or none with a log line when the coordinates are
// no place on earth (NaN, infinite, beyond 90 or 180 degrees): the report
// goes without them rather than with "nan".
std::string position(double lat, double lon) {
    // NaN compares false with everything, so the range tests alone would let it through; isfinite
    // has to be asked as well. The poles and the 180 degree meridian themselves pass. The empty
    // result can be appended to a body as it is.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 ||
        std::fabs(lon) > 180.0) {
        TAVREL_LOG(WARNING, "SHARES report sent without its position: " + six_decimals(lat) + ", " +
                                six_decimals(lon) + " is no latitude and longitude");
        return "";
    }
    return "&lat=" + url_encode(six_decimals(lat)) + "&long=" + url_encode(six_decimals(lon));
}

std::string quality_fields(int32_t ber, int32_t sinad) {
    // 31 marks a reception without a measured BER. The SINAD and the score are left out with it,
    // since the score is worked out from both.
    if (ber == 31) return "";
    return "&ber=" + std::to_string(ber) + "&sinad=" + std::to_string(sinad) +
           "&score=" + std::to_string(shares_score(ber, sinad));
}

std::string heard(int64_t t, double hz, const std::string* to, const std::string& from, int32_t ber,
                  int32_t sinad, const std::string& message) {
    // The line carries a quality where higher is better, not the raw BER: BER 2 gives 28 and the
    // word smeter4, BER 31 gives 0 and smeter1. A null `to` leaves out the [TO] part, as soundings
    // need. An empty message leaves two spaces before "BER".
    const int32_t quality = ber == 31 ? 0 : 30 - ber;
    std::string line = hflink_time(t) + "[FRQ " + std::to_string(whole(hz)) + "]";
    if (to) line += "[TO][" + *to + "]";
    line += "[TIS][" + from + "][AL0] " + message + " BER " + std::to_string(quality) + " SN " +
            std::to_string(sinad) + " " + get_smeter_string(quality);
    return line;
}

}  // namespace

int32_t shares_score(int32_t ber, int32_t sinad) {
    // Both parts are fractions of 30 multiplied into a percentage: BER 0 with SINAD 30 gives 100,
    // BER 15 with SINAD 15 gives 25. The divisors are doubles because integer division would turn
    // nearly every fraction into 0. The result is not clamped to 0..100, so a negative SINAD gives
    // a negative score.
    const double s = ((30 - ber) / 30.0) * (sinad / 30.0) * 100.0;
    // Keeps the cast below within int32_t, whose largest value is about 2.147e9.
    if (!std::isfinite(s) || std::fabs(s) > 2e9) return 0;
    return static_cast<int32_t>(s);
}

const char* get_smeter_string(int32_t quality) {
    // The tests run from the highest threshold down and the first match wins, so their order
    // matters: 27 to 29 give smeter4, 26 gives smeter3, and anything under 21 gives smeter1.
    if (quality >= 30) return smeter5;
    if (quality >= 27) return smeter4;
    if (quality >= 24) return smeter3;
    if (quality >= 21) return smeter2;
    return smeter1;
}

std::string hflink_time(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    // gmtime_r fills this local struct rather than a shared one, so launchers on several threads
    // cannot mix their times. Only the time of day is kept: 3661 gives "[01:01:01]", and so does
    // the same time on any later day.
    struct tm utc {};
    gmtime_r(&t, &utc);
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d]", utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

// `options` is moved from first, so the limits are read from `opts`. This relies on `opts` being
// declared before `out` in the class.
activity_reports::activity_reports(activity_report_options options)
    : opts(std::move(options)), out(opts.limits) {}

void activity_reports::shares(const char* user_agent, const std::string& url,
                              const std::string& key, const char* event, const std::string& body) {
    // An unset key or URL means the reports are switched off, so the return is silent; only a
    // configured report that cannot go out is logged.
    if (key.empty() || key == "NotSet") return;
    if (url.empty() || url == "Invalid" || url == "None") return;
    const std::string shown = std::string("SHARES ") + event;
    // The key is one path segment: whatever it holds cannot change the
    // path, add a query or name another host.
    form_post p;
    // `event` brings its own leading slash and is not encoded: key "a/b" with "/call" ends the URL
    // in "/a%2Fb/call". Encoding the slash of the key keeps it a single segment.
    p.url = url + "/" + url_encode(key) + event;
    std::string why;
    // The check runs on the finished URL, with the key in it, and `true` demands https beyond this
    // machine. `why` never holds the URL, so it can be logged.
    if (!report_url_allowed(p.url, true, why)) {
        TAVREL_LOG(WARNING, shown + " report not sent: " + why);
        return;
    }
    p.shown = shown;
    p.user_agent = user_agent ? user_agent : "";
    p.body = body;
    // The result is not passed on: a post dropped at the limit is logged by the sender and lost,
    // and the launcher carries on.
    out.post(std::move(p));
}

void activity_reports::post_online(const char* user_agent, const std::string& url,
                                   const std::string& key, int32_t heartbeat_s, double lat,
                                   double lon, bool with_position) {
    // shares() makes the same tests, but only after the body is built. Making them here keeps the
    // debug lines and position()'s warning out of the log when reporting is off.
    if (key.empty() || key == "NotSet") return;
    if (url.empty() || url == "Invalid" || url == "None") return;
    std::string body = "interval=" + std::to_string(heartbeat_s);
    if (with_position) {
        TAVREL_LOGS(DEBUG) << "ONLINE POST WITH GPS" << std::endl;
        // Bad coordinates add nothing here, so the report still goes out with its interval alone.
        body += position(lat, lon);
    }
    TAVREL_LOGS(DEBUG) << "ONLINE POST FIELDS: " << body << std::endl;
    shares(user_agent, url, key, "/online", body);
}

void activity_reports::post_heartbeat(const char* user_agent, const std::string& url,
                                      const std::string& key, int64_t next_s, double lat,
                                      double lon, bool with_position) {
    std::string body = "next=" + std::to_string(next_s);
    if (with_position) body += position(lat, lon);
    shares(user_agent, url, key, "/heartbeat", body);
}

void activity_reports::shares_post_offline(const char* user_agent, const std::string& url,
                                           const std::string& key, const std::string& reason) {
    // The reason is free text, so it is encoded; otherwise an "&" in it would start a new field.
    shares(user_agent, url, key, "/offline", "reason=" + url_encode(reason));
}

void activity_reports::shares_post_call(const char* user_agent, const std::string& url,
                                        const std::string& key, const std::string& to,
                                        const std::string& from, double hz, int32_t ber,
                                        int32_t sinad, double timestamp) {
    // Time and frequency go out as whole numbers, so 7102000.0 Hz becomes "freq=7102000".
    // quality_fields() comes last and brings its own "&", or nothing when the BER is 31.
    shares(user_agent, url, key, "/call",
           "ts=" + std::to_string(whole(timestamp)) + "&scs=" + url_encode(from) + "&dcs=" +
               url_encode(to) + "&freq=" + std::to_string(whole(hz)) + quality_fields(ber, sinad));
}

void activity_reports::shares_post_sound(const char* user_agent, const std::string& url,
                                         const std::string& key, const std::string& from, double hz,
                                         int32_t ber, int32_t sinad, double timestamp) {
    // A sounding is addressed to nobody, so there is no "dcs" field.
    shares(user_agent, url, key, "/sounding",
           "ts=" + std::to_string(whole(timestamp)) + "&scs=" + url_encode(from) +
               "&freq=" + std::to_string(whole(hz)) + quality_fields(ber, sinad));
}

void activity_reports::shares_post_linked(const char* user_agent, const std::string& url,
                                          const std::string& key, const std::string& to,
                                          const std::string& from, double hz, double timestamp) {
    // A link report has no reception figures, so it ends at the frequency.
    shares(user_agent, url, key, "/linked",
           "ts=" + std::to_string(whole(timestamp)) + "&scs=" + url_encode(from) +
               "&dcs=" + url_encode(to) + "&freq=" + std::to_string(whole(hz)));
}

void activity_reports::shares_post_unlinked(const char* user_agent, const std::string& url,
                                            const std::string& key, const std::string& to,
                                            const std::string& from, double hz, double timestamp) {
    shares(user_agent, url, key, "/unlinked",
           "ts=" + std::to_string(whole(timestamp)) + "&scs=" + url_encode(from) +
               "&dcs=" + url_encode(to) + "&freq=" + std::to_string(whole(hz)));
}

void activity_reports::hflink(const char* user_agent, const std::string& own_call,
                              const std::string& net, const std::string& line) {
    if (opts.hflink_url.empty()) {
        // The flag is static, so the warning comes once per process, however many objects or
        // reports there are.
        static std::once_flag said;
        std::call_once(said, [] {
            TAVREL_LOG(WARNING, "HFLINK report not sent: no logging service address in this build");
        });
        return;
    }
    std::string why;
    // This post carries no key, so `false` lets plain http through to any host.
    if (!report_url_allowed(opts.hflink_url, false, why)) {
        TAVREL_LOG(WARNING, "HFLINK report not sent: " + why);
        return;
    }
    form_post p;
    p.url = opts.hflink_url;
    p.shown = "HFLINK";
    p.user_agent = user_agent ? user_agent : "";
    // Net and own call share one field, encoded together so that the space between them becomes
    // %20. The trailing fields are fixed parts of the form.
    p.body = "nick=" + url_encode(net + " " + own_call) + "&shout=" + url_encode(line) +
             "&email=linker&send=&Submit=send";
    out.post(std::move(p));
}

void activity_reports::hflink_post_call(const char* user_agent, const std::string& own_call,
                                        const std::string& net, double hz, const std::string& to,
                                        const std::string& from, int32_t ber, int32_t sinad,
                                        double timestamp) {
    // The empty message makes this the same line as hflink_post_call_msg() without its text.
    hflink(user_agent, own_call, net, heard(whole(timestamp), hz, &to, from, ber, sinad, ""));
}

void activity_reports::hflink_post_call_msg(const char* user_agent, const std::string& own_call,
                                            const std::string& net, double hz,
                                            const std::string& to, const std::string& from,
                                            int32_t ber, int32_t sinad, double timestamp,
                                            const std::string& message) {
    hflink(user_agent, own_call, net, heard(whole(timestamp), hz, &to, from, ber, sinad, message));
}

void activity_reports::hflink_post_sound(const char* user_agent, const std::string& own_call,
                                         const std::string& net, double hz, const std::string& from,
                                         int32_t ber, int32_t sinad, double timestamp) {
    // nullptr leaves the [TO] part out of the line.
    hflink(user_agent, own_call, net, heard(whole(timestamp), hz, nullptr, from, ber, sinad, ""));
}

void activity_reports::hflink_post_linked(const char* user_agent, const std::string& own_call,
                                          const std::string& net, double hz, double timestamp) {
    // The line names no station; the own call reaches the service only through the "nick" field
    // that hflink() builds.
    hflink(user_agent, own_call, net,
           hflink_time(whole(timestamp)) + "[FRQ " + std::to_string(whole(hz)) + "][LINKED]");
}

void activity_reports::hflink_post_unlinked(const char* user_agent, const std::string& own_call,
                                            const std::string& net, double hz, double timestamp) {
    hflink(user_agent, own_call, net,
           hflink_time(whole(timestamp)) + "[FRQ " + std::to_string(whole(hz)) + "][UNLINKED]");
}

}  // namespace tavrel
