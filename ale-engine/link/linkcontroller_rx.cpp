// The receive loop's frame: each decoded reception is tied to one configured
// channel and to the networks of its kind that carry it, gets its report,
// its outside activity report and its link-quality record, and goes to the
// handler of its kind and of the link state. Also the steps the ALE handlers
// share: the outside link reports, the end of a link, the partner's
// capabilities, Respond and Wait, and the order of traffic-channel candidates.
#include "link/linkcontroller_rx.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <sstream>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"

namespace tavrel {

namespace {

// Selective calling (4 and below) and the ALE family (5 and above).
bool same_family(int32_t a, int32_t b) { return (a <= 4) == (b <= 4); }

}  // namespace

// The outside services know the "HFN" net under another name.
std::string hflink_net_name(const std::string& network_name) {
    return network_name == "HFN" ? "H2F2N2" : network_name;
}

LinkControllerRxMsg rx_linked_event(const LinkControllerRxMsg& report, const Channel& ch,
                                    const Network& net) {
    LinkControllerRxMsg ev;
    ev.set_type(LCEVT_CALL_LINKED);
    ev.set_from_address(report.from_address());
    ev.set_to_address(report.to_address());
    ev.set_call_type(6);
    ev.set_message_type(120);
    ev.set_ber(report.ber());
    ev.set_sinad(report.sinad());
    ev.set_frequency(ch.frequency);
    ev.set_channel_name(ch.name);
    ev.set_network_name(net.name);
    ev.set_message(report.message());
    return ev;
}

thread_local int64_t linkcontroller::reception_ms = 0;

void linkcontroller::decoder_msg_handler(const std::string& bytes) {
    // A reception that does not parse is never acted on (dropped, logged).
    DecoderMsg d;
    if (parse_message(d, bytes, mailbox::decodermsg().get_name())) handle_reception(d);
}

void linkcontroller::handle_reception(const DecoderMsg& d) {
    const bool abort_event =
        d.type() == DEC_CCIR_DECODER_ABORT_EVENT || d.type() == DEC_ALE_DECODER_ABORT_EVENT;
    // An answer to this reception is timed from here: the decoder hands a
    // reception on as the last word is in (deliver_answer).
    reception_ms = clock::now_ms();
    // A call, message or sounding heard: what the operator misses when it
    // is dropped.
    const bool heard = d.type() == DEC_CCIR_493_4 || d.type() == DEC_SELCAL ||
                       d.type() == DEC_MIL_STD_188_141A_ALE || d.type() == DEC_MIL_STD_188_141A_AQC;
    // Whether a transmission is on the air on the radio's channel (not an
    // auxiliary receiver's): a word starts or continues one, a reception or
    // a decoder's abort ends it.
    if (d.logical_channel() != 0) {
    } else if (d.type() == DEC_DECODER_CALL_DETECT_EVENT) {
        rx_heard_ms = clock::now_ms();
    } else if (abort_event || d.type() == DEC_CCIR_493_4 || d.type() == DEC_MIL_STD_188_141A_ALE ||
               d.type() == DEC_MIL_STD_188_141A_AQC) {
        rx_ended_ms = clock::now_ms();
        if (!abort_event) rx_whole_ms = rx_ended_ms.load();
    }
    if (d.frequency() == 0) {
        // Without a frequency nothing can be tied to a channel; only a call
        // detect holds the scan, and only in idle. A decoder's abort needs no
        // channel: a damaged call still holds the station where it is.
        if (abort_event) {
            rx_frame none;
            rx_decoder_event(d, none);
            return;
        }
        TAVREL_LOG(DEBUG, "IGNORING ZERO FREQUENCY DECODE");
        if (heard) warn_no_channel(d, "the radio is on no channel (choose one on the radio view)");
        if (d.type() == DEC_DECODER_CALL_DETECT_EVENT) {
            const int32_t s = state;
            if ((s == eSTATE_IDLE || s == eSTATE_ALE_SOUND_SCAN) && call_listen_timer.stopped()) {
                TAVREL_LOG(DEBUG, "STOPPING SCAN ON ZERO FREQ CHAN=" +
                                      std::to_string(d.logical_channel()));
                catctrl_scan_pause(static_cast<uint32_t>(d.logical_channel()));
                call_listen_timer.start(clamp_ms(3 * listen_after_detect_ms));
            }
            send_chan_detect_msg();
        }
        return;
    }

    rx_frame frame;
    for (const std::string& t : d.to_address()) frame.to.push_back(t);
    if (frame.to.empty()) frame.to.emplace_back();

    LinkControllerRxMsg report;
    try {
        report.set_to_address(d.to_address_size() >= 2 ? frame.to[0] + "..." : frame.to[0]);
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
    }
    report.set_from_address(d.from_address());
    report.set_inbound(false);
    report.set_frequency(d.frequency());

    const bool detect = abort_event || d.type() == DEC_DECODER_CALL_DETECT_EVENT ||
                        d.type() == DEC_DECODER_CHAN_DETECT_EVENT;
    const std::deque<Network> nets = copy_networks();
    // The networks of the reception's kind that list `channel`.
    auto candidates_of = [&](const Channel& channel) {
        std::vector<Network> out;
        for (const Network& n : nets) {
            for (const std::string& name : n.channel_names) {
                if (name != channel.name) continue;
                if (detect) {
                    if (same_family(d.selcall_type(), n.type)) out.push_back(n);
                } else if (n.type == d.selcall_type()) {
                    out.push_back(n);
                    break;
                }
            }
        }
        // SELCAL32 is SELCAL with 16 more tones: without a network of its own
        // type a SELCAL network takes its calls.
        if (out.empty() && d.type() == DEC_SELCAL && d.selcall_type() == 8)
            for (const Network& n : nets)
                if (n.type == 7 && std::find(n.channel_names.begin(), n.channel_names.end(),
                                             channel.name) != n.channel_names.end())
                    out.push_back(n);
        return out;
    };
    // Several channels may share the frequency (a voice channel beside the
    // ALE one, the channels of two networks): the candidates are the
    // networks of the reception's kind that list any of them, and the
    // reception's channel is the first of them that such a network lists,
    // not one that merely comes first. The address match then takes the
    // network, and the call channel becomes that network's own.
    bool found = false;
    for (const Channel& c : copy_channels()) {
        if (c.frequency != d.frequency()) continue;
        const bool tied = found && !frame.candidates.empty();
        found = true;
        for (Network& n : candidates_of(c)) {
            bool held = false;
            for (const Network& have : frame.candidates) held = held || have.name == n.name;
            if (!held) frame.candidates.push_back(std::move(n));
        }
        if (!tied && !frame.candidates.empty()) frame.channel = c;
    }
    if (!found) {
        std::ostringstream hz;
        hz << d.frequency();
        TAVREL_LOG(DEBUG, "channel not found for rxfreq = " + hz.str());
        if (heard) {
            std::ostringstream whole;
            whole << std::fixed << std::setprecision(0) << d.frequency();
            warn_no_channel(d, "no channel of the station is on " + whole.str() + " Hz");
        }
        return;
    }
    if (frame.candidates.empty()) return;

    report.set_channel_name(frame.channel.name);
    report.set_network_name(frame.network().name);

    const int type = d.type();
    if ((type == DEC_CCIR_493_4 || type == DEC_MIL_STD_188_141A_ALE ||
         type == DEC_MIL_STD_188_141A_AQC) &&
        reporting)
        report_reception(d, frame);

    if (type == DEC_MIL_STD_188_141A_ALE || type == DEC_MIL_STD_188_141A_AQC) {
        LqaDbCtrlMsg lqa;
        lqa.set_type(LQA_NEW_RECORD);
        lqa.set_name(frame.channel.name);
        lqa.set_address(d.from_address());
        lqa.set_frequency(d.frequency());
        lqa.set_ber(d.ber());
        lqa.set_sinad(d.sinad());
        lqadb_ctrl(lqa);
        if (lqa.type() != OK)
            TAVREL_LOG(ERROR, "unexpected response: " + std::to_string(lqa.type()));
        std::ostringstream line;
        line << "Submitted new record to LQA database for " << d.from_address() << " "
             << d.frequency() << " " << d.ber() << " " << d.sinad();
        TAVREL_LOG(INFO, line.str());
        lqa_purge_timer.start(clamp_ms(lqa_purge_delay_ms));
    }

    switch (type) {
        case DEC_CCIR_493_4:
            rx_ccir(d, report, frame);
            return;
        case DEC_SELCAL:
            rx_selcal(d, report, frame);
            return;
        case DEC_CCIR_493_4_REVERTIVE:
            rx_revertive(d, report, frame);
            return;
        case DEC_CCIR_DECODER_ABORT_EVENT:
        case DEC_ALE_DECODER_ABORT_EVENT:
        case DEC_DECODER_CALL_DETECT_EVENT:
        case DEC_DECODER_CHAN_DETECT_EVENT:
        case DEC_DECODER_SOUNDING_SAMPLE:
            rx_decoder_event(d, frame);
            return;
        case DEC_MIL_STD_188_141A_ALE: {
            report.set_type(LCRX_MIL_STD_188_141A_ALE);
            report.set_message_type(d.message_type());
            report.set_call_type(6);
            report.set_ber(d.ber());
            report.set_sinad(d.sinad());
            report.set_from_address_type(d.from_address_type());
            if (!d.message().empty()) report.set_message(d.message());
            const int32_t s = state;
            switch (s) {
                case eSTATE_IDLE:
                    rx_ale_idle(d, report, frame);
                    break;
                case eSTATE_ALE_LINKED:
                    rx_ale_linked(d, report, frame);
                    break;
                case eSTATE_ALE_CALL_RESPONSE_WAIT:
                    rx_ale_response_wait(d, report, frame);
                    break;
                case eSTATE_ALE_ACK_WAIT:
                    rx_ale_ack_wait(d, report, frame);
                    break;
                default:
                    // In the hang-up it is the tail of the call or link
                    // being ended (or a neighbour's): expected, not answered.
                    if (s == eSTATE_ALE_HANGUP)
                        TAVREL_LOG(DEBUG, "got ALE message in state " + std::to_string(s));
                    else
                        TAVREL_LOG(WARNING, "got ALE message in state " + std::to_string(s));
                    break;
            }
            if (!frame.abandoned) deliver_rxmsg(named_call_channel(report, frame));
            return;
        }
        case DEC_MIL_STD_188_141A_AQC:
            report.set_type(LCRX_MIL_STD_188_141A_AQC);
            report.set_message_type(d.message_type());
            report.set_call_type(5);
            report.set_ber(d.ber());
            report.set_sinad(d.sinad());
            report.set_from_address_type(d.from_address_type());
            aqc_reception(d, report, frame);
            if (!frame.abandoned) deliver_rxmsg(named_call_channel(report, frame));
            return;
        default:
            return;  // no handler: dropped without a report
    }
}

LinkControllerRxMsg& linkcontroller::named_call_channel(LinkControllerRxMsg& report,
                                                        const rx_frame& frame) {
    // A handler that tied the reception to another of the candidate networks
    // names that network; the channel is then that network's own.
    if (report.network_name() != frame.network().name) {
        const Network net = get_call_network();
        if (net.name == report.network_name()) report.set_channel_name(get_call_channel().name);
    }
    return report;
}

void linkcontroller::warn_no_channel(const DecoderMsg& d, const std::string& why) {
    const int64_t now = clock::now_ms();
    if (no_channel_passed_over >= 0 && now - no_channel_warned_ms < 60000) {
        ++no_channel_passed_over;
        return;
    }
    std::string text =
        "reception from " + strip_control(d.from_address()).substr(0, 20) + " dropped: " + why;
    if (no_channel_passed_over > 0)
        text += "; " + std::to_string(no_channel_passed_over) + " more dropped before it";
    TAVREL_LOG(WARNING, text);
    no_channel_warned_ms = now;
    no_channel_passed_over = 0;
}

void linkcontroller::report_reception(const DecoderMsg& d, const rx_frame& frame) {
    const Network& n = frame.network();
    if (n.filter_short_addrs && d.from_address().size() < 4) return;
    const std::string& to = frame.to.front();
    const double hz = frame.channel.frequency;
    link_reports& out = *opts.reports;
    if (n.report_sys == "HFLINK") {
        const std::string own = read_text(station_id), net = hflink_net_name(n.name);
        if (to.empty())
            out.hflink_post_sound(user_agent, own, net, hz, d.from_address(), d.ber(), d.sinad(),
                                  d.timestamp());
        else if (d.message().empty())
            out.hflink_post_call(user_agent, own, net, hz, to, d.from_address(), d.ber(), d.sinad(),
                                 d.timestamp());
        else
            out.hflink_post_call_msg(user_agent, own, net, hz, to, d.from_address(), d.ber(),
                                     d.sinad(), d.timestamp(), d.message());
    } else if (n.report_sys == "SHARES") {
        // The key goes to the service only; the URL is logged without the
        // parts that could carry one.
        const std::string url = read_text(shares_url), key = read_text(shares_key);
        const std::string shown = url_for_log(url);
        if (!to.empty()) {
            TAVREL_LOG(INFO, "POST CALL TO: " + shown);
            heartbeat_timer.start(clamp_ms(heartbeat_interval_ms));
            TAVREL_LOG(DEBUG, "SOUND shares_post_url: " + shown + " to_address_vec[0] = " + to +
                                  " from_address: " + d.from_address());
            out.shares_post_call(user_agent, url, key, to, d.from_address(), hz, d.ber(), d.sinad(),
                                 d.timestamp());
        } else {
            TAVREL_LOG(INFO, "POST SOUND TO: " + shown);
            heartbeat_timer.start(clamp_ms(heartbeat_interval_ms));
            TAVREL_LOG(DEBUG,
                       "SOUND: shares_post_url: " + shown + " from_address: " + d.from_address());
            out.shares_post_sound(user_agent, url, key, d.from_address(), hz, d.ber(), d.sinad(),
                                  d.timestamp());
        }
    }
}

void linkcontroller::rx_post_linked(const DecoderMsg& d, const LinkControllerRxMsg& report) {
    if (!reporting || ale_linked) return;
    const Channel ch = get_call_channel();
    const Network net = get_call_network();
    link_reports& out = *opts.reports;
    if (net.report_sys == "HFLINK")
        out.hflink_post_linked(user_agent, read_text(station_id), hflink_net_name(net.name),
                               ch.frequency, d.timestamp());
    else if (net.report_sys == "SHARES")
        out.shares_post_linked(user_agent, read_text(shares_url), read_text(shares_key),
                               report.to_address(), report.from_address(), ch.frequency,
                               d.timestamp());
}

void linkcontroller::rx_end_link(const DecoderMsg& d, const rx_frame& frame) {
    link_timer.stop();
    go_idle();
    send_left_link_msg();
    send_user_status_msg("Other transceiver unlinked.");
    catctrl_scan_resume(0);
    if (!reporting) return;
    const Channel ch = get_call_channel();
    const Network net = get_call_network();
    link_reports& out = *opts.reports;
    if (net.report_sys == "HFLINK")
        out.hflink_post_unlinked(user_agent, read_text(station_id), hflink_net_name(net.name),
                                 ch.frequency, d.timestamp());
    else if (net.report_sys == "SHARES")
        out.shares_post_unlinked(user_agent, read_text(shares_url), read_text(shares_key),
                                 frame.to.front(), d.from_address(), ch.frequency, d.timestamp());
}

void linkcontroller::set_respond_and_wait(int32_t t, const char* refused) {
    if (!qsy_traffic_next_state_setup()) {
        TAVREL_LOG(DEBUG, refused);
        qsy_traffic_next_state_idle();
    }
    // Coded as a count (upper bits) of units of (lower five bits) x 1040 ms.
    const int64_t ms = int64_t(t >> 5) * int64_t(t & 31) * 1040;
    respond_wait_ms = clamp_ms(ms);
    TAVREL_LOG(DEBUG, "Got Respond and Wait CMD for wait time of " + std::to_string(ms) + " ms");
}

void linkcontroller::log_capabilities(const Caps& c, const std::string& header) {
    auto hex = [](int32_t v) {
        std::ostringstream s;
        s << std::hex << static_cast<uint32_t>(v);
        return s.str();
    };
    TAVREL_LOG(INFO, header);
    TAVREL_LOG(INFO, "Scan rate: " + std::to_string(c.scan_rate()));
    TAVREL_LOG(INFO, "Channels scanned: " + std::to_string(c.chans_scanned()));
    TAVREL_LOG(INFO, "Max Tune Time: " + std::to_string(c.max_tune_time()));
    TAVREL_LOG(INFO, "Turnaround Time: " + std::to_string(c.turnaround_time()));
    TAVREL_LOG(INFO, "Activity Timeout: " + std::to_string(c.activity_timeout()));
    TAVREL_LOG(INFO, "Listen Time: " + std::to_string(c.listen_time()));
    TAVREL_LOG(INFO, "Polling: " + hex(c.polling()));
    TAVREL_LOG(INFO, "LP Levels: " + hex(c.lp_levels()));
    TAVREL_LOG(INFO, "LP Time: " + std::to_string(c.lp_time()));
    TAVREL_LOG(INFO, "ALE Protocols: " + hex(c.ale_protos()));
    TAVREL_LOG(INFO, "Advanced LQA: " + hex(c.alqa()));
    TAVREL_LOG(INFO, "Orderwire: " + hex(c.orderwire()));
    TAVREL_LOG(INFO, "Scheduling: " + hex(c.sched()));
    static const struct {
        bool sched;
        int32_t bit;
        const char* text;
    } bits[] = {
        {false, 0x80, "Station supports Frequency Select"},
        {false, 0x40, "Station supports Channel Select"},
        {false, 0x20, "Station supports Modem Negotiation"},
        {false, 0x10, "Station supports Crypto Negotiation"},
        {true, 0x2000, "Station supports Meet-Me"},
        {true, 0x200, "Station supports Respond And Wait"},
    };
    for (const auto& b : bits)
        if (((b.sched ? c.sched() : c.orderwire()) & b.bit) != 0) TAVREL_LOG(INFO, b.text);
}

bool linkcontroller::nearer_traffic_candidate(double call_hz, const channel_pair& a,
                                              const channel_pair& b) {
    // The distance is cut to a 32-bit integer before its absolute value is
    // taken; a difference beyond that range saturates instead of wrapping.
    auto distance = [call_hz](const channel_pair& p) {
        const double diff = std::trunc(call_hz - std::get<1>(p).frequency);
        const double lim = 2147483647.0;
        return std::fabs(std::max(-lim, std::min(lim, diff)));
    };
    return distance(a) < distance(b);
}

void linkcontroller::rx_select_traffic_candidates() {
    const Network net = get_call_network();
    const double f = get_call_channel().frequency;
    std::deque<channel_pair> work;
    {
        std::lock_guard<std::mutex> lk(channel_list_mutex);
        traffic_channels.clear();
        for (const std::string& name : net.channel_names)
            for (const Channel& c : channels)
                if (c.name == name && c.traffic) {
                    TAVREL_LOG(DEBUG, "ADDING TC " + c.name + " TO CHECK LIST");
                    work.emplace_back(net, c);
                }
    }
    const float p10 = static_cast<float>(f) * 0.1f;
    const float p15 = static_cast<float>(f) * 0.15f;
    const int64_t hi = static_cast<int64_t>(f + p10);
    const int64_t low = static_cast<int64_t>(f - p15);
    TAVREL_LOG(DEBUG, "hi = " + std::to_string(hi));
    TAVREL_LOG(DEBUG, "low = " + std::to_string(low));
    auto fixed0 = [](double hz) {
        std::ostringstream s;
        s.setf(std::ios::fixed);
        s.precision(0);
        s << hz;
        return s.str();
    };
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    for (const channel_pair& p : work) {
        const double hz = std::get<1>(p).frequency;
        if (low <= hz && hz <= hi) {
            traffic_channels.push_back(p);
            TAVREL_LOG(DEBUG, "keeping " + fixed0(hz));
        }
    }
    std::sort(traffic_channels.begin(), traffic_channels.end(),
              [f](const channel_pair& a, const channel_pair& b) {
                  return nearer_traffic_candidate(f, a, b);
              });
    if (traffic_channels.empty()) {
        TAVREL_LOG(INFO, "No available / suitable traffic channels, QSY disabled");
        qsy_traffic_next_state_idle();
    } else {
        for (const channel_pair& p : traffic_channels)
            TAVREL_LOG(INFO, "Selected TC CHAN Frequency: " + fixed0(std::get<1>(p).frequency));
    }
}

}  // namespace tavrel
