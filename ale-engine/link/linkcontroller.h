// The link controller: the one object that runs the station's ALE, AQC-ALE,
// CCIR 493-4, SELCAL and CW link machine. The backend creates it once (after
// the database exists and the settings defaults are seeded), calls stop()
// when the engine stops and deletes it.
//
// Twelve threads, each sleeping on its own mailbox (the last on a condition):
//   settingsdb_events_work  settingsdb_events_lc   "dataModeBehavior", then followed settings
//   control                 sc_ctrl_req            settings load, then control commands
//   decoder_work            decodermsg             receptions, in arrival order
//   encoder_work            selcallcontroller_txmsg(_intern), 100 ms polls
//   channel/network/alenet/address_events_work     the database's change events
//   sink_events_work        sink_event_sc          end of transmissions, audio faults
//   cat_events              cat_events_sc          radio events (JSON)
//   timer_work              nothing: every 100 ms  every timer's expiry
//   answer_tune_work        answer_wake            the tune before an answer
//
// Locks, and the order in which a thread may hold two of them:
//   hangup_mutex -> any other                      (the outermost; see below)
//   network_list_mutex -> channel_list_mutex        (reload_networks)
//   network_list_mutex -> call_channel_mutex        (address matchers)
//   catctrl_mutex -> mailbox::cat_ctrl_mutex        (radio requests)
//   catctrl_mutex -> answer_mutex                   (what a request leaves known)
//   any of the above -> state_mutex -> link_list_mutex, dtm_aggregate_mutex
//   dtm_tx_mutex -> state_mutex, call_channel_mutex (DTM blocks sent)
//   alenet_list_mutex, address_list_mutex: held alone, never across a call
//   text_mutex: the innermost; nothing is taken while it is held
// Every list that a reload replaces is swapped under its lock; readers take a
// copy under the same lock and never keep a reference past it.
//
// Scalars that several threads touch are atomic; the text members are read
// and written only through read_text()/write_text() under text_mutex; the
// timers lock themselves. Only the timer thread tests timers for expiry.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bus/records.h"
#include "bus/timer.h"
#include "caps.pb.h"
#include "database/maildb.h"
#include "link/link_reports.h"

// Generated message classes (global namespace).
class AudioControlMsg;
class DecoderMsg;
class EncoderMsg;
class LinkControllerRxMsg;
class LinkControllerTxMsg;
class LqaDbCtrlMsg;
class SettingsDbCtrlMsg;
class ChannelDbCtrlMsg;
class NetworkDbCtrlMsg;
class AleNetDbCtrlMsg;
class AddressDbCtrlMsg;
class CapsDbCtrlMsg;
class LinkControllerCtrlMsg;
class RadioControllerCtrlMsg;

namespace tavrel {

struct rx_frame;  // link/linkcontroller_rx.h

// One DTM block still to send or awaiting its answer.
struct dtm_block_desc_t {
    std::string text;
    int32_t block_number = 0;
    bool null_block = false;  // the empty block that closes a DTM
};

// What the owner may replace; the engine passes nothing and gets the defaults.
struct linkcontroller_options {
    // The random source of the sounding intervals; default: the C library's
    // rand(), seeded from micros() by the constructor.
    std::function<uint32_t()> random;
    // Ends the process when the configuration is unusable; default std::exit.
    // A replacement that returns leaves the thread that called it ended.
    std::function<void(int)> exit_process;
    // The timer thread calls tick() every 100 ms. Tests turn this off and call
    // tick() themselves after moving the manual clock (bus/clock.h).
    bool timer_thread_ticks = true;
    // The transmit-request thread leaves its queue alone (tests that need
    // requests to stay queued while they act).
    bool hold_tx_queue = false;
    // Outside activity reports; default: none are sent.
    std::shared_ptr<link_reports> reports;
};

class linkcontroller {
public:
    enum STATE : int32_t {
        eSTATE_IDLE = 0,
        eSTATE_SELCALL_TEST = 1,
        eSTATE_SELCALL_MSG_CALL = 2,
        eSTATE_ONDRIX_PAGE = 3,
        eSTATE_ONDRIX_PAGE_ACK_WAIT = 4,
        eSTATE_SELCALL_CALL = 5,
        eSTATE_SELCAL_CALL = 6,
        eSTATE_SELCALL_TEST_REVERTIVE = 7,
        eSTATE_SELCALL_REVERTIVE = 8,
        eSTATE_CW = 9,
        eSTATE_CW_HANGUP = 10,
        eSTATE_ALE_LINKED = 11,
        eSTATE_ALE_CALL = 12,
        eSTATE_ALE_CALL_RESPONSE_WAIT = 13,
        eSTATE_ALE_RESPONSE = 14,
        eSTATE_ALE_ACK = 15,
        eSTATE_ALE_ACK_WAIT = 16,
        eSTATE_ALE_HANGUP = 17,
        eSTATE_AQC_LINKED = 18,
        eSTATE_AQC_CALL = 19,
        eSTATE_AQC_CALL_RESPONSE_WAIT = 20,
        eSTATE_AQC_RESPONSE = 21,
        eSTATE_AQC_ACK = 22,
        eSTATE_AQC_ACK_WAIT = 23,
        eSTATE_AQC_HANGUP = 24,
        eSTATE_AQC_DTM = 25,
        eSTATE_AQC_DTM_ARQ_WAIT = 26,
        eSTATE_ALE_SOUND = 27,
        eSTATE_ALE_HANGUP_SOUND = 28,
        eSTATE_ALE_SOUND_LBT = 29,
        eSTATE_ALE_CALL_LBT = 30,
        eSTATE_ALE_TRAFFIC_LBT = 31,
        eSTATE_AQC_CALL_LBT = 32,
        eSTATE_SELCALL_TEST_LBT = 33,
        eSTATE_SELCALL_CALL_LBT = 34,
        eSTATE_SELCALL_MSG_LBT = 35,
        eSTATE_ALE_SOUND_SCAN = 36,
    };
    static constexpr int state_count = 37;

    enum QSY_TRAFFIC_STATE : int32_t {
        eQSY_TRAFFIC_IDLE = 0,
        eQSY_TRAFFIC_SETUP = 1,
        eQSY_TRAFFIC_READY = 2,
        eQSY_TRAFFIC_COMPLETE = 3,
    };

    using channel_pair = std::tuple<Network, Channel>;

    // Opens the mail store at `maildb_path` (the controller works on without
    // it when it cannot) and starts the twelve threads. Backend thread.
    explicit linkcontroller(const std::string& maildb_path, linkcontroller_options options = {});
    virtual ~linkcontroller();
    linkcontroller(const linkcontroller&) = delete;
    linkcontroller& operator=(const linkcontroller&) = delete;

    // Clears `running`, wakes every queue a thread may sleep on and joins the
    // twelve threads. One caller, once; the destructor calls it when needed.
    void stop();

    // One pass of the timer thread. Tests call it with timer_thread_ticks off.
    void tick();

    static int64_t micros();
    // The next sounding interval: 60000 to 599999 ms.
    int64_t get_random_timeout();

    // ---- States (linkcontroller_states.cpp) --------------------------------
    bool next_state(int32_t requested);
    void go_idle();
    bool force_next_state(int32_t requested);
    void dtm_aggregate_message_clear();
    bool qsy_traffic_next_state(int32_t requested);
    bool qsy_traffic_next_state_idle() { return qsy_traffic_next_state(eQSY_TRAFFIC_IDLE); }
    bool qsy_traffic_next_state_setup() { return qsy_traffic_next_state(eQSY_TRAFFIC_SETUP); }
    bool qsy_traffic_next_state_ready() { return qsy_traffic_next_state(eQSY_TRAFFIC_READY); }
    bool qsy_traffic_next_state_complete() { return qsy_traffic_next_state(eQSY_TRAFFIC_COMPLETE); }
    bool qsy_traffic_state_idle() const { return qsy_traffic_state == eQSY_TRAFFIC_IDLE; }
    bool qsy_traffic_state_setup() const { return qsy_traffic_state == eQSY_TRAFFIC_SETUP; }
    bool qsy_traffic_state_ready() const { return qsy_traffic_state == eQSY_TRAFFIC_READY; }
    bool qsy_traffic_state_complete() const { return qsy_traffic_state == eQSY_TRAFFIC_COMPLETE; }

    // ---- Settings (linkcontroller_settings.cpp) ----------------------------
    // 0 and the value, or -1 (logged) with `value` untouched.
    int get_setting(const std::string& name, std::string& value);

    // ---- Database requests and reloads (linkcontroller_database.cpp) -------
    // Each replaces msg by the reply; a failure leaves a type other than OK.
    void settingsdb_ctrl(SettingsDbCtrlMsg& msg);
    void lqadb_ctrl(LqaDbCtrlMsg& msg);
    void channeldb_ctrl(ChannelDbCtrlMsg& msg);
    void networkdb_ctrl(NetworkDbCtrlMsg& msg);
    void alenetdb_ctrl(AleNetDbCtrlMsg& msg);
    void addressdb_ctrl(AddressDbCtrlMsg& msg);
    void capsdb_ctrl(CapsDbCtrlMsg& msg);
    int reload_channels();
    int reload_networks();
    int reload_alenets();
    int reload_addresses();
    // Copies of the lists, taken under their locks.
    std::deque<Channel> copy_channels();
    std::deque<Network> copy_networks();
    std::deque<AleNet> copy_ale_nets();
    std::deque<AleAddress> copy_ale_addresses();

    // ---- Radio requests (linkcontroller_radio.cpp) -------------------------
    // Every one holds catctrl_mutex for its exchange; 0 on OK, -1 otherwise.
    void cat_ctrl(RadioControllerCtrlMsg& msg);
    int catctrl_set_mode_data();
    int catctrl_set_mode_voice();
    int catctrl_set_scan(bool on, uint32_t logical_channel);
    int catctrl_scan_resume(uint32_t logical_channel);
    int catctrl_scan_pause(uint32_t logical_channel);
    bool catctrl_scan_status(bool& scanning_out);  // false on success
    int catctrl_set_frequency(double hz, uint32_t logical_channel);
    // Tunes the radio to `channel` itself (named, on channel 0): of two
    // channels on one frequency the radio takes this one, in its mode.
    int catctrl_set_channel(const Channel& channel);
    // The called side takes the call's channel (get_call_channel) on the
    // radio as the caller did before calling: a radio that sat on another
    // channel of the frequency (a voice channel in the other sideband)
    // answers in the call channel's mode. Decoder thread, before an answer
    // is ordered (deliver_answer). The request goes to the radio controller
    // from the answer-tune thread and the decoder's thread goes on; none is
    // sent when the radio already sits on that channel (radio_channel). A
    // refusal is logged and the answer goes out all the same, as the
    // caller's call does.
    void tune_call_channel();
    void tune_for_answer(const Channel& channel);
    // An answer to the reception being handled (decoder thread): keyed a
    // turnaround after that reception ended (reception_ms), the time a retune
    // takes coming out of the turnaround. While the radio has not answered
    // the tune, the order is held; it goes when the radio answers, or, when
    // it has not by the turnaround's end plus answer_tune_wait (the timer
    // pass), on the channel the radio is on, logged. A held answer whose
    // exchange has ended meanwhile (the state moved on) is dropped.
    void deliver_answer(EncoderMsg& order);
    int catctrl_ptt_off();
    int catctrl_ptt_on();
    int catctrl_change_squelch(const std::string& squelch);
    int catctrl_set_vfo_split(bool on);
    int catctrl_scan_cycle_start();
    void set_frequency(double hz);

    // ---- Channels, sounding network, transaction address -------------------
    // (linkcontroller_channels.cpp)
    channel_pair selectnextbestchan();
    channel_pair selectnextsoundchan();
    channel_pair selectnextbesttrafficchan();
    // The oldest channel found busy, taken off the list; a channel of
    // frequency -1 when none is.
    channel_pair pop_busy_channel();
    bool checknextsoundchan();
    bool checknextbusysoundchan();
    // The call channel is the call network's own channel: of several
    // channels on one frequency (a voice channel beside the ALE one, the
    // channels of two networks) the one the network lists, whichever of the
    // two is set first. A channel the network does not hold at all stays.
    void set_call_channel(const Channel& c);
    void set_call_network(const Network& n);
    void set_traffic_channel(const Channel& c);
    void set_traffic_network(const Network& n);
    Channel get_call_channel();
    Network get_call_network();
    std::string get_transaction_address(const Network& network);
    // The sounding network is held by name and looked up in `networks` each
    // time, so a reload never leaves it pointing at a discarded record.
    void set_sounding_network(const std::string& name);
    void clear_sounding_network();
    std::string get_sounding_network();
    int ale_sounding_network_sounding_timer_restart();
    void anycall_wait_for_response_time(bool with_lqa, int& out);

    // ---- Address matching (linkcontroller_addresses.cpp) -------------------
    bool wildcard_match(const std::string& pattern, const std::string& address);
    bool is_addressed_to_own(const std::vector<std::string>& to,
                             const std::vector<Network>& candidates);
    bool is_addressed_to_all(const std::vector<std::string>& to, const Network& network);
    bool is_addressed_to_any(const std::vector<std::string>& to, const Network& network);
    // The first to-address that names one of the station's nets ("" none).
    std::string first_net_address(const std::vector<std::string>& to);
    bool is_addressed_to_net(const std::vector<std::string>& to,
                             const std::vector<Network>& candidates);
    bool is_addressed_to_inlink(const std::vector<std::string>& to);
    bool is_addressed_to_net_outbound(const std::string& address);
    bool is_group4_match(const std::string& address);
    bool is_group6_match(const std::string& address);
    bool is_group_other_match(const std::string& address);
    bool fuzzy_match(const std::string& address);

    // ---- Link lists (linkcontroller_link_lists.cpp) ------------------------
    void put_linking_with(const std::string& address);
    void put_in_link_with(const std::string& address);
    bool in_linking_with(const std::string& address);
    bool in_link_with(const std::string& address);
    // The station in link whose address begins with `address`'s whole words
    // (its address heard cut short), "" when none.
    std::string partner_cut_to(const std::string& address);
    std::string get_linking_with();
    std::string get_in_link_with();
    std::list<std::string> get_all_linking_with();
    std::list<std::string> get_all_in_link_with();
    size_t get_in_link_with_count();
    void clear_in_link_with();
    void clear_linking_with();

    // ---- Events to the operator (linkcontroller_events.cpp) ----------------
    void deliver_rxmsg(const LinkControllerRxMsg& msg);
    void send_log_msg(const std::string& text);
    int send_call_detect_msg();
    int send_ack_msg();
    int send_cw_sent_msg();
    int send_call_abort_msg();
    int send_link_failed_msg(const std::string& text);
    int send_left_link_msg();
    int send_chan_detect_msg();
    int send_lbt_abort_msg(const std::string& channel_name, double hz);
    int send_lbt_detect_msg(const std::string& channel_name, double hz);
    int send_sound_event_msg();
    int send_sound_complete_event_msg();
    int send_user_event_msg(const std::string& text);
    // A transmission that did not go out (the transmitter would not key,
    // the sound device failed it): the text to the station log, the status
    // line, the call window (link failed) and the event list.
    void report_tx_failed(const std::string& status);
    int send_lqa_msg();
    int send_user_status_msg(const std::string& text);
    int send_dtm_transfer_status_msg(const std::string& text, bool inbound);
    int send_dtm_message_sent_msg();
    int send_dtm_message_abort_msg();
    int send_ale_handshake_complete_msg();
    int send_call_status_msg(const EncoderMsg& order, double hz, const std::string& channel_name,
                             const std::string& network_name);
    int send_call_linked_msg(LinkControllerRxMsg& event);
    int send_aqc_call_linked_msg();
    int send_dtm_message_recvd_msg(const std::string& text);

    // ---- Transmit side ------------------------------------------------------
    // The only way an order reaches the modem: fills in the tune, vox and
    // silence preambles (in place) and delivers it to encodermsg. Any thread.
    void deliver_encodermsg(EncoderMsg& msg);
    void encodermsg_set_tune_preamble(EncoderMsg& msg, bool tune);
    // One transmit request (a serialised LinkControllerTxMsg), performed or
    // refused; the transmit-request thread only.
    void encoder_msg_handler(const std::string& bytes);

    // AnyCall and NetCall slot timing, in milliseconds (any thread, no lock
    // but the ALE-net list's own). Word time 392/3 ms; results rounded half
    // away from zero.
    static int32_t roundUp(int32_t a, int32_t b);
    // The encoder type of a network's soundings: AQC-ALE on an AQC network,
    // ALE on any other.
    static int32_t sounding_order_type(const Network& net);
    void anycall_wait_for_timeslot_time(int32_t slot, bool lqa, int32_t& slot_wait,
                                        int32_t& slot0_time);
    void anycall_wait_for_ack_time(bool lqa, int32_t& out);
    void netcall_wait_for_timeslot_time(const std::string& net_address, const std::string& caller,
                                        int32_t& slot, int32_t& slot_wait, int32_t& slot0_time);
    void netcall_wait_for_response_time(const std::string& net_address, int32_t& out);
    void netcall_wait_for_ack_time(const std::string& net_address, int32_t& out);
    int send_anycall_linking_message();
    int send_netcall_linking_message();

    // Listen before transmit and sounding (linkcontroller_lbt.cpp): the
    // timer, audio-sink, radio-event and transmit-request threads.
    void ale_lbt_handle_detect();
    int ale_lbt_handle_tc_detect();
    int ale_sounding_network_sounding_timer_stop();

    // ---- Capabilities (linkcontroller_caps.cpp) ----------------------------
    // This station's record for a capabilities response, from the network of
    // the current call.
    Caps own_capabilities();

    // ---- Receive path (linkcontroller_rx*.cpp) -----------------------------
    // Logs a partner's capabilities record under `header`, one INFO line a
    // field and one a capability bit.
    void log_capabilities(const Caps& caps, const std::string& header);
    // Orders (network, channel) pairs by distance from `call_hz`, nearest first.
    static bool nearer_traffic_candidate(double call_hz, const channel_pair& a,
                                         const channel_pair& b);

    // ---- Texts shared between threads --------------------------------------
    std::string read_text(const std::string& member) const;
    void write_text(std::string& member, const std::string& value);
    // The own-address settings left empty ("myAddr, myCall"), empty when all
    // are set: transmissions wait for them.
    std::string missing_own_settings();

    // ======== Members (the controller's own threads write them; the owner
    // and tests may read them) ===============================================
    std::atomic<int32_t> data_mode_behavior{0};
    std::atomic<int32_t> state{eSTATE_IDLE};
    std::atomic<bool> running{true};

    // The end of a transmission (the sink's TX_COMPLETE), an abort, END
    // CALL's hang-up and the leave-link it owes each run whole under it: an
    // abort that lands while the sink carries the state past the end of
    // what was sent would otherwise find its hang-up undone (the sink's
    // move refused, the station sent idle with the leave-link still owed).
    // Taken first, at the top of the thread that runs them; never while
    // another lock is held. The abort, the hang-up and the scan that follows
    // a transmission's end ask the radio only once it is released: a radio
    // slow to answer, or silent, holds none of them behind another.
    std::mutex hangup_mutex;
    // Test seams (empty in the engine), set before the events they watch are
    // delivered: the sink thread calls the first once it has read the state
    // an end of transmission acts on, before acting on it; the control
    // thread calls the second when an abort finds hangup_mutex held.
    std::function<void()> seam_tx_complete_state_read;
    std::function<void()> seam_abort_waits_for_hangup;
    std::mutex link_list_mutex;
    std::mutex catctrl_mutex;
    std::mutex dtm_aggregate_mutex;
    std::mutex channel_list_mutex;
    std::mutex network_list_mutex;
    std::mutex call_channel_mutex;
    std::mutex state_mutex;
    std::mutex alenet_list_mutex;
    std::mutex address_list_mutex;
    mutable std::mutex text_mutex;

    std::string maildb_path;
    std::atomic<bool> maildb_open{false};
    std::atomic<int32_t> relay_message_id{0};
    std::atomic<bool> relay_pending{false};
    std::string relay_message;  // text_mutex

    timer mail_relay_timer;
    timer call_response_timer;
    timer call_ack_timer;
    timer sound_timer;
    timer link_timer;
    timer selcall_call_timer;
    timer selcal_call_timer;
    timer arq_response_timer;
    timer ondrix_arq_response_timer;
    timer tx_watchdog_timer;
    timer call_listen_timer;
    timer lbt_timer;
    timer sound_scan_cycle_timer;
    timer dtm_block_timer;
    timer lqa_purge_timer;
    timer heartbeat_timer;
    timer auto_scan_timer;

    std::atomic<bool> assets_released{false};

    // Own identity (text_mutex).
    std::string my_address;
    std::string my_address6;
    std::string my_call;
    std::string my_selcal16;
    std::string my_selcal32;
    std::string own_address_in_use;
    std::string station_id;
    std::string relay_address;

    std::atomic<double> gps_lat{0};
    std::atomic<double> gps_lon{0};
    std::atomic<int32_t> gps_status{0};
    std::atomic<bool> gps_response_enabled{false};
    std::atomic<bool> gps_automatic_reports{false};
    std::atomic<int32_t> response_preamble_length{1000};
    std::atomic<int32_t> ale_call_cycle_time{15000};
    std::atomic<int32_t> call_resource_type{0};
    std::string call_message;       // text_mutex
    std::string call_to_address;    // text_mutex
    std::string call_from_address;  // text_mutex
    std::atomic<int32_t> call_type{6};
    std::atomic<int32_t> call_from_address_type{5};
    std::atomic<int32_t> call_preamble_length{0};
    std::atomic<int32_t> selcall_encoder_type{0};

    // Time-outs, milliseconds.
    std::atomic<int64_t> auto_scan_timeout_ms{60000};
    std::atomic<int64_t> mail_relay_interval_ms{5000};
    std::atomic<int64_t> call_response_timeout_ms{5000};
    std::atomic<int64_t> call_ack_timeout_ms{23000};
    std::atomic<int64_t> sounding_timeout_ms{3600000};
    std::atomic<int64_t> link_timeout_ms{60000};
    std::atomic<int64_t> selcall_call_timeout_ms{60000};
    std::atomic<int64_t> selcal_call_timeout_ms{60000};
    std::atomic<int64_t> arq_response_timeout_ms{1000};
    std::atomic<int64_t> ondrix_arq_response_timeout_ms{2000};
    std::atomic<int64_t> tx_watchdog_timeout_ms{60000};
    std::atomic<int64_t> listen_after_detect_ms{1250};
    std::atomic<int64_t> listen_hold_ms{2000};
    std::atomic<int64_t> lbt_timeout_ms{3000};
    std::atomic<int64_t> sound_interval_min_ms{60000};
    std::atomic<int64_t> sound_interval_max_ms{600000};
    std::atomic<int64_t> sound_defer_ms{2000};
    std::atomic<int64_t> sound_scan_cycle_ms{60000};
    std::atomic<int64_t> call_listen_time_ms{0};
    std::atomic<int64_t> dtm_block_timeout_ms{12000};
    std::atomic<int64_t> lqa_purge_delay_ms{60000};
    std::atomic<int64_t> heartbeat_interval_ms{600000};

    std::atomic<int32_t> call_retries_left{2};
    std::atomic<int32_t> arq_retries_left{10};
    std::atomic<int32_t> ondrix_msg_retries_left{0};
    std::atomic<int32_t> ondrix_arq_retries_left{5};
    std::atomic<int32_t> call_retry_count{2};
    std::atomic<int32_t> arq_retry_count{10};
    std::atomic<int32_t> ondrix_msg_retry_count{2};
    std::atomic<int32_t> ondrix_arq_retry_count{5};
    std::atomic<int32_t> tx_tune_preamble{0};
    std::atomic<int32_t> tx_tune_gap{0};
    std::atomic<int32_t> vox_preamble{0};
    std::atomic<int32_t> silence_preamble{0};
    // How long after a reception has been reported an answer to it may key
    // the transmitter (set_turnaround): the station answered is still
    // playing the silence that closes its transmission and then lets its
    // transmitter go. ALE and AQC-ALE wait one word time, the standard's
    // last-word wait (a receiver takes a transmission to have ended one word
    // after its last one). CCIR 493-4 waits four characters: the caller's
    // 200 ms closing silence and as long again for its release and its
    // radio's switch to receive.
    static constexpr int32_t ale_turnaround_ms = 392;
    static constexpr int32_t ccir_turnaround_ms = 400;
    // A transmission whose words stopped this long ago has ended, reported
    // or not (the ALE decoder gives up after two silent word times, the
    // CCIR 493-4 one after five silent characters).
    static constexpr int32_t rx_quiet_ms = 1000;
    // When the decoders last heard a word (call detect) and last reported the
    // end of a transmission (a reception or a decoder's abort), on the
    // engine's clock; any thread.
    std::atomic<int64_t> rx_heard_ms{0};
    std::atomic<int64_t> rx_ended_ms{0};
    // When the last whole reception was reported (a decoder's abort left
    // out: it may be a false start inside a transmission that goes on).
    std::atomic<int64_t> rx_whole_ms{0};
    // A transmission is being received now: a word was heard since the last
    // reported end, less than rx_quiet_ms ago.
    bool receiving() const;
    // END CALL on an ALE link (the hang-up request, tx_abort): the
    // leave-link still owed to the partner, sent once the channel is clear
    // (leave_link_when_clear).
    std::atomic<bool> hangup_when_clear{false};
    // An abort's request that the radio unkey has been decided but not yet
    // answered: no leave-link is keyed before it, or the radio, which serves
    // requests in order, would take the unkey after the leave-link's key.
    std::atomic<bool> unkey_owed{false};
    // A hang-up that ended under hangup_mutex owes the radio its scan; the
    // thread asks for it once the lock is released (resume_scan_if_owed), so
    // a slow or silent radio never holds the lock the end of a transmission
    // needs.
    std::atomic<bool> scan_resume_owed{false};
    void resume_scan_if_owed();
    // An answer to what this station sent may still come until
    // hangup_listen_until (engine clock, ms): the leave-link waits for it to
    // be heard whole (a reception reported after hangup_listen_from) or for
    // that time to pass. hangup_listen sets both from now.
    std::atomic<int64_t> hangup_listen_from{0};
    std::atomic<int64_t> hangup_listen_until{0};
    // However long the channel stays busy, the hang-up ends by this time
    // (engine clock, ms): a transmission that lasts longer than a transmitter
    // may stay keyed (the transmit watchdog) is no answer worth waiting for.
    // hangup_listen sets it from now, no earlier than the answer's window.
    std::atomic<int64_t> hangup_give_up_at{0};
    void hangup_listen(int64_t window_ms);
    // An aborted call that had not linked (abort_handshake): its hang-up
    // waits out the call's tail like a link's, then goes idle with nothing
    // sent.
    std::atomic<bool> hangup_silent{false};
    static bool handshake_on_the_air(int32_t s);
    // Whether the abort in state `s` ends the station's own ALE or AQC-ALE
    // call before it left whole: still going out, or its end reported cut
    // (the sound card gives a transmission up as the abort begins, so that
    // end may come first).
    bool own_call_cut_short(int32_t s) const;
    // The sound card reported the end of the station's last transmission
    // cut, not played whole (sink thread, under hangup_mutex).
    std::atomic<bool> tx_cut{false};
    // When that cut end came (clock::now_ms()): the partner's receiver takes
    // the cut transmission to have ended only rx_quiet_ms after its last
    // sound. Keyed sooner, the leave-link's words fall into the word slots
    // it still follows, at another timing, and are lost to it.
    std::atomic<int64_t> tx_cut_at_ms{0};
    void abort_handshake();
    // The end of a hang-up, leave-link sent or not: idle, scanning again.
    void end_hangup_here();
    std::atomic<bool> ale_lqa_exchange{false};
    std::atomic<bool> ale_linked{false};
    std::atomic<bool> inlink_tx{false};
    std::atomic<bool> aqc_linked{false};
    // The linking list and the in-link list (link_list_mutex).
    std::list<std::string> linking_with_list;
    std::list<std::string> in_link_with_list;
    std::atomic<bool> call_has_message{false};
    std::atomic<bool> dtm_call_pending{false};
    std::atomic<bool> lqa_polling{false};
    std::atomic<bool> lqa_polling_link{false};
    std::atomic<int32_t> lqa_poll_result_count{0};
    std::atomic<bool> use_call_channels{false};
    std::atomic<double> frequency{0};
    std::atomic<double> rx_frequency{0};
    // ---- The tune before an answer (linkcontroller_radio.cpp), all under
    // answer_mutex; nothing is taken while it is held.
    // The channel the radio was last tuned to by name and said so, while
    // nothing since may have moved it (another radio request but a status,
    // PTT, split or squelch one; the radio's report of another frequency, of
    // a mode change or of scanning).
    std::mutex answer_mutex;
    std::condition_variable answer_wake;
    Channel radio_channel;
    bool radio_channel_known = false;
    // A tune for an answer asked and not answered yet (answer_tune_asked),
    // and the one the answer-tune thread is still to send.
    bool answer_tune_busy = false;
    Channel answer_tune_asked;
    bool answer_tune_due = false;
    // An answer waits for the radio's tune one turnaround past its own
    // turnaround at most: a caller still listens for it then, and an AnyCall
    // or NetCall slot answer keeps its slot (the wait comes out of the
    // silence before the slot).
    struct held_answer {
        std::shared_ptr<EncoderMsg> order;
        int64_t ended_ms = 0;  // the end of the reception answered
        int64_t give_up_ms = 0;
        int32_t state = 0;  // the state it was ordered in
    };
    std::deque<held_answer> held_answers;
    // The turnaround of an order's waveform (ale_ or ccir_turnaround_ms).
    static int32_t turnaround_of(const EncoderMsg& order);
    // When the reception being handled reached the controller: the end of
    // the call heard. Set by the receive frame on the decoder's thread; an
    // order from any other thread counts its turnaround from its own time.
    static thread_local int64_t reception_ms;
    // Keys held answers: those whose wait is over (`overdue_only`, the timer
    // pass) or all (the tune has been answered).
    void release_held_answers(bool overdue_only);
    void key_answer(EncoderMsg& order, int64_t ended_ms);
    // What a radio request leaves known of the radio's channel.
    void note_radio_request(int32_t type, const std::string& channel_name, double hz, bool ok);
    void forget_radio_channel();
    std::atomic<bool> tune_preamble_sent{false};
    // Records of the current call (call_channel_mutex).
    Channel current_channel;
    Network current_network;
    Channel call_channel;
    Network call_network;
    Channel call_channel_asked;  // as set, before the network's own was taken
    Channel traffic_check_channel;
    Network traffic_check_network;
    Channel traffic_channel;
    Network traffic_network;

    std::atomic<bool> enable_lbt{true};
    std::atomic<bool> scan_sounding_enabled{true};
    std::atomic<bool> lbt_detected{false};
    std::atomic<bool> enable_allcall{true};
    std::atomic<bool> enable_anycall{true};
    std::atomic<bool> enable_netcall{true};
    std::atomic<bool> use_hangup_sound{true};
    std::atomic<int32_t> hangup_sound_length{10000};
    // channel_list_mutex.
    std::deque<channel_pair> sound_channels;
    std::deque<channel_pair> busy_channels;
    std::deque<channel_pair> traffic_channels;
    std::deque<Channel> channels;
    // network_list_mutex.
    std::deque<Network> networks;
    std::atomic<bool> scan_on_hangup{false};
    std::deque<Channel> call_channels;     // channel_list_mutex
    std::deque<AleNet> ale_nets;           // alenet_list_mutex
    std::deque<AleAddress> ale_addresses;  // address_list_mutex
    // The radio's own scan mode, as its last USER_SCAN_MODE event said.
    std::atomic<bool> radio_scanning{false};
    // The radio was last asked, successfully, to scan (true) or to stop.
    std::atomic<bool> scanning{false};
    std::atomic<bool> enable_sounding{false};
    std::atomic<bool> selcall_call_active{false};
    std::atomic<bool> selcall_call_placed{false};
    std::atomic<bool> selcall_msg_active{false};
    std::atomic<bool> selcall_msg_placed{false};
    // This station's selective call or page has gone out and its revertive
    // has not been heard yet (go_idle clears it).
    std::atomic<bool> revertive_awaited{false};
    std::atomic<int32_t> lqa_ber_inbound{lqa_none};
    std::atomic<int32_t> lqa_ber_outbound{lqa_none};
    std::atomic<int32_t> lqa_sinad_inbound{lqa_none};
    std::atomic<int32_t> lqa_sinad_outbound{lqa_none};
    std::atomic<int32_t> lqa_decay{7};
    std::atomic<int32_t> lqa_window{2};
    std::atomic<bool> allcall_inbound{false};
    std::atomic<bool> allcall_outbound{false};
    std::atomic<bool> anycall_inbound{false};
    std::atomic<bool> anycall_outbound{false};
    std::atomic<bool> netcall_outbound{false};
    std::atomic<bool> netcall_inbound{false};
    std::atomic<int32_t> group_call_kind{0};
    std::string group_call_name;  // text_mutex
    // The text END CALL's request gave its leave-link (text_mutex); an
    // abort's leave-link carries none.
    std::string hangup_text;
    std::atomic<bool> sounding_active{false};
    std::atomic<bool> reporting{false};
    std::string shares_url;  // text_mutex
    std::string shares_key;  // text_mutex; a secret: never logged
    std::atomic<int64_t> dtm_block_size{91};
    std::deque<dtm_block_desc_t> dtm_blocks;
    std::string dtm_aggregate_message;  // dtm_aggregate_mutex
    std::atomic<int64_t> dtm_block_total{0};
    std::atomic<int64_t> dtm_block_counter{0};
    std::atomic<bool> global_tx_enable{true};
    std::atomic<int32_t> respond_wait_ms{0};
    std::atomic<int32_t> qsy_traffic_state{eQSY_TRAFFIC_IDLE};
    std::atomic<double> qsy_frequency{0};

    // The mail store, one handle for the decoder and timer threads.
    email_db mail_store{};

    // Set once the control thread has loaded the settings and serves commands.
    std::atomic<bool> settings_loaded{false};
    // Counts the four database-event threads that have made their start-up
    // reload.
    std::atomic<int> tables_loaded{0};

    // ---- Transmit side: the channel chosen for the station's own
    // transmission and the request's listen-before-transmit choice. Written
    // and read by the transmit-request thread only.
    Channel tx_channel;
    Network tx_network;
    std::atomic<bool> tx_ignore_lbt{false};

    // The user agent of the outside activity reports.
    static constexpr const char* user_agent = "tavrel/0.9.8.3 (Macintosh; Intel Mac OS X 10)";

    // ---- AQC-ALE and data text messages (linkcontroller_aqc_tx.cpp,
    // linkcontroller_aqc_rx.cpp, linkcontroller_dtm.cpp, linkcontroller_relay.cpp)
    // The text gathered from received DTM blocks, each operation whole under
    // dtm_aggregate_mutex.
    void dtm_aggregate_message_append(const std::string& text);
    size_t dtm_aggregate_message_size();
    std::string dtm_aggregate_message_get();
    // Held by whoever sends or takes a block of the DTM being sent: the
    // transmit-request thread filling dtm_blocks, the decoder thread answering
    // an ACK or NAK and the timer thread re-sending an unanswered block. Each
    // tests the state and moves it under this lock, so only one of them acts
    // on a given wait. Taken before state_mutex.
    std::mutex dtm_tx_mutex;
    // The block last sent (its text, number and closing flag), for a re-send
    // (dtm_tx_mutex).
    dtm_block_desc_t dtm_block_in_flight;
    // The last alternation bit of a received block kept (decoder thread).
    std::atomic<int64_t> dtm_last_kd2{0};

private:
    linkcontroller_options opts;
    std::string sounding_network_name;  // network_list_mutex; empty: none

    std::unique_ptr<std::thread> control_thread;
    std::unique_ptr<std::thread> decoder_thread;
    std::unique_ptr<std::thread> encoder_thread;
    std::unique_ptr<std::thread> channel_events_thread;
    std::unique_ptr<std::thread> network_events_thread;
    std::unique_ptr<std::thread> alenet_events_thread;
    std::unique_ptr<std::thread> address_events_thread;
    std::unique_ptr<std::thread> sink_events_thread;
    std::unique_ptr<std::thread> timer_thread;
    std::unique_ptr<std::thread> cat_events_thread;
    std::unique_ptr<std::thread> settingsdb_events_thread;
    std::unique_ptr<std::thread> answer_tune_thread;

    // Thread bodies.
    void control();
    void decoder_work();
    void encoder_work();
    void channel_events_work();
    void network_events_work();
    void alenet_events_work();
    void address_events_work();
    void sink_events_work();
    void timer_work();
    void cat_events();
    void settingsdb_events_work();
    // Sends the tunes asked for answers, one at a time, and lets the held
    // answers go once the radio has answered the last (answer_wake).
    void answer_tune_work();

    // Control (linkcontroller_control.cpp).
    bool load_settings();
    static std::string own_settings_refusal(const std::string& missing);
    void command_loop();
    // Acts on one command and turns it into its reply.
    void handle_command(LinkControllerCtrlMsg& msg);
    void tx_abort();
    // The abort's decisions, under hangup_mutex; true when the station went
    // idle and the radio's scan is to resume.
    bool abort_under_hangup_lock();
    void restart_heartbeat();

    // Radio events (linkcontroller_cat_events.cpp).
    void handle_cat_event(const std::string& json);

    // The radio mode scanning wants: voice for data_mode_behavior 1, else data.
    void set_scan_mode();

    // Seams of the parts of the controller built on this object: the handler
    // of one decoded reception, one transmit-request poll, one audio-sink
    // event, one timer pass and the next step of a sounding cycle.
    void decoder_msg_handler(const std::string& bytes);
    void encoder_poll();
    void sink_event_handler(const AudioControlMsg& msg);
    void timer_pass();

    // ---- Transmit side (linkcontroller_tx*.cpp, _sink.cpp, _timers.cpp) -----
    // The request kinds, after the common frame has built `order`.
    void ale_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order);
    void selcall_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order);
    void cw_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order);
    // Channel choice of the common frame, under channel_list_mutex.
    void lqa_channel_choice(const LinkControllerTxMsg& req, const std::string& first_to);
    void named_channel_choice(const std::string& channel_name, const std::string& network_name);
    // Takes the next candidate as the transmit (and call) channel; without
    // one, the current frequency with `fixed_preamble`. True when a candidate
    // was taken.
    bool take_tx_channel(int32_t fixed_preamble);
    // Watchdog, delivery and the call-status event of a transmit request.
    void send_order(EncoderMsg& order);
    // The decoder releases a reception the moment the other station's last
    // word is in, while that station still plays the silence that closes its
    // transmission and then releases its transmitter: an answer keyed at once
    // would begin before the other side listens (or, with a radio slow to
    // switch to receive, lose its first word). set_turnaround has the modem
    // key the answer `key_delay` later, the turnaround of the order's
    // waveform, less the `since_end_ms` that have already passed since the
    // transmission answered ended. An AnyCall or NetCall slot keeps its
    // place: the delay comes out of the slot's silence.
    void set_turnaround(EncoderMsg& order, int64_t since_end_ms = 0);
    // send_order for an answer: set_turnaround, then send_order.
    void send_answer(EncoderMsg& order);
    // The leave-link of an ALE link (to the partner, "?@?" on a group link,
    // or the group address of the group call this station made, whose
    // outbound flag it clears), from the address in use, as TWAS.
    EncoderMsg leave_link_order();
    // Sends the leave-link owed after END CALL on a link, once nothing of
    // the station's own is still going out and nothing is being received,
    // a turnaround after the end of what was. Control, encoder and timer
    // threads, under hangup_mutex.
    void leave_link_when_clear();
    // Transmission complete, state by state.
    // `whole`: the audio interface played the transmission to its end
    // (TX_COMPLETE's whole); a message is said sent only then.
    void handle_tx_complete(double event_time, bool whole);
    static constexpr const char* message_cut_text = "Message cut short: not sent.";
    // The new-link event to the operator and, unless `gated`, the outside
    // report.
    void report_link(bool gated, bool aqc, double event_time);
    // Timer pass pieces.
    void idle_housekeeping();
    void sounding_scheduler();
    void rearm_sounding_timers();
    void state_timeouts(int32_t s);
    void ale_call_response_timeout();
    void aqc_call_response_timeout();
    void ondrix_page_ack_timeout();
    void lbt_window_end(int32_t s);
    // Common pieces of the time-outs: an order sent with watchdog and call
    // status on the call channel, taking a channel, giving up a call.
    void transmit_on_call_channel(EncoderMsg& order);
    void take_channel(const Network& network, const Channel& channel);
    void hang_up_after_no_reply();
    EncoderMsg ale_call_order(int32_t preamble, bool with_lqa);
    EncoderMsg aqc_call_order();

    // ---- Entry points of the AQC-ALE, DTM and mail-relay side --------------
    // A type-2005 request after the common frame (order made, candidates
    // filled, listen timer stopped, tx_ignore_lbt noted).
    void aqc_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order);
    // The relay pass of the idle housekeeping; runs when mail_relay_timer has
    // expired in idle (the pass restarts the timer itself).
    void mail_relay_pass();
    // arq_response_timer expired in eSTATE_AQC_DTM_ARQ_WAIT: resend the block
    // or give the message up. True when it acted.
    bool aqc_dtm_block_timeout();

    // ---- Receive path (linkcontroller_rx*.cpp): decoder thread only --------
    // One parsed reception through the frame: channel and networks, report,
    // outside report, LQA record, then the handler of its kind and state.
    // Each handler below finishes (the frame delivers `report` for ALE and
    // AQC) or sets frame.abandoned (nothing more is delivered).
    void handle_reception(const DecoderMsg& d);
    // A reception dropped because no channel is tied to it (the radio is on
    // none, or on a frequency no channel has): a warning saying `why`, at
    // most one a minute with the count of those passed over. Decoder thread.
    void warn_no_channel(const DecoderMsg& d, const std::string& why);
    // `report` naming the call channel when a handler took another candidate
    // network than the frame's first.
    LinkControllerRxMsg& named_call_channel(LinkControllerRxMsg& report, const rx_frame& frame);
    int64_t no_channel_warned_ms = 0;
    int no_channel_passed_over = -1;  // -1: never warned
    void report_reception(const DecoderMsg& d, const rx_frame& frame);
    void rx_decoder_event(const DecoderMsg& d, rx_frame& frame);
    void rx_selcal(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    void rx_ccir(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    // The called station's revertive after this station's own selective
    // call or page: reported once, while the call is up.
    void rx_revertive(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    void rx_ale_idle(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    void rx_ale_response_wait(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    void rx_ale_linked(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    void rx_ale_ack_wait(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    // AQC-ALE receptions and DTM blocks (type 505).
    void aqc_reception(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame);
    // Shared steps of the ALE handlers.
    void rx_answer_group_slot(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame,
                              EncoderMsg& response, bool anycall, bool from_idle);
    void rx_post_linked(const DecoderMsg& d, const LinkControllerRxMsg& report);
    void rx_end_link(const DecoderMsg& d, const rx_frame& frame);
    void rx_select_traffic_candidates();
    // Respond and Wait asked for: the QSY-traffic sub-state to setup (else
    // back to idle, `refused` logged) and the wait time decoded.
    void set_respond_and_wait(int32_t coded, const char* refused);

    // AQC-ALE and data text messages.
    friend struct aqc_test_access;
    // An AQC reception with what the receive frame found for it: the
    // to-addresses, the candidate networks and the channel it came in on.
    // These three give false when the reception is abandoned (nothing more to
    // deliver), true when its report is to be delivered.
    bool aqc_rx(const DecoderMsg& d, LinkControllerRxMsg& report,
                const std::vector<std::string>& to, const std::vector<Network>& candidates,
                const Channel& rx_channel);
    // An in-link transmission (no to-address) in states 23, 26 and 18.
    bool dtm_reception(const DecoderMsg& d, LinkControllerRxMsg& report);
    bool dtm_arq_answer(const DecoderMsg& d, LinkControllerRxMsg& report);
    void aqc_leave_link(const DecoderMsg& d, bool resume_scan_first);
    // The channel of an AQC call: takes the next candidate, or the current
    // frequency with the ALE call cycle time as preamble; returns the network.
    Network aqc_take_call_channel();
    void aqc_report_link(bool linked, const DecoderMsg& d, const std::string& first_to);
    // Sends the block in dtm_block_in_flight (dtm_tx_mutex held).
    void dtm_send_block_locked(int32_t block_number);
    // Cuts `message` into the blocks to send, takes the first as the block
    // in flight (and the call message) and returns the number of blocks,
    // which is the first block's number. Under dtm_tx_mutex.
    int32_t dtm_take_blocks_locked(const std::string& message);
    // The most characters one DTM order carries (351 words of three).
    static constexpr size_t dtm_max_order_chars = 1053;
    // Removes the stored message being relayed, with the reason in the log.
    void relay_remove(const std::string& why);

public:
    int ale_sound_lbt();
};

// The station's capabilities record from the values it depends on: the call
// network (nullptr when none of that name is held), the link time-out and the
// listen-before-transmit time-out, in milliseconds.
Caps own_caps(const Network* call_network, int64_t link_timeout_ms, int64_t lbt_timeout_ms);

// A 64-bit millisecond time-out as a timer's 32-bit argument: saturated, never
// wrapped negative.
int clamp_ms(int64_t ms);

}  // namespace tavrel
