// RadioController: the engine's radio-control service. The backend creates
// one and calls stop() at shutdown. It owns the radio driver, the audio
// interface and the modem of every logical radio channel (0: the radio under
// CAT control; 1 and up: auxiliary receivers), the channel and network lists
// and its threads:
//   request   serves RadioControllerCtrlMsg on mailbox::cat_ctrl_req and
//             answers on cat_ctrl_rep (the only way other services reach the
//             radio); at start it loads channels, networks and settings,
//             makes the driver and opens the radio;
//   channel events, network events   reload the lists on database changes;
//   timer     scan pacing, hardware scan cycle end, mute re-application and
//             the 500 ms PTT poll (timer_tick; tests call it themselves);
//   settings events   "dataModeBehavior", "auxRxNetworkList",
//             "auxRxChannelList";
//   recovery  reopening the radio after a failure of the CAT port, and the
//             auxiliary PTT port after one of its own (recovery_tick;
//             tests call it themselves).
// Everything it observes is published as a JSON radio event to
// cat_events_ai, _sc, _modem and _stub, in that order.
//
// Locks, in the only order they are taken: replaceMutex (a driver change
// against the next one), networkMutex, channelMutex, driverMutex. Every call
// into the driver is made under driverMutex. No lock is held while a thread
// waits for its next message.
//
// No thread joins another while it holds a lock the other may wait for. A
// driver's reader calls back into the controller (frequencyEvent takes
// channelMutex), so stop() and a driver change take the driver out under
// driverMutex and close and delete it holding none of channelMutex,
// networkMutex and driverMutex (a change keeps replaceMutex, which no
// holder of those takes). A failure of the auxiliary PTT port, met inside a
// call into the port under driverMutex, is only flagged: the recovery
// thread reopens or replaces the port later, holding no lock.
//
// Replacing the driver never waits on a thread that waits on us: the old
// driver is closed as above and the audio interfaces stopped under
// driverMutex, but the old modems are stopped and joined, and the new
// channel-0 modem made, only after the request that asked for the change
// has been answered and with no lock of ours held (complete_driver_change).
// A modem's transmit thread that waits for mailbox::cat_ctrl_mutex (held by
// the requester of the change) or for a reply of ours is thus free to
// finish first. The auxiliary receivers' loaders hold replaceMutex while
// they make, stop and join their receive-only modems, which wait on none
// of our locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/records.h"
#include "bus/timer.h"
#include "radio/drivers/radio_driver.h"
#include "radio/drivers/serial_line.h"
#include "radio/radio_event.h"
#include "radio/serial_ports.h"

class RadioControllerCtrlMsg;
class SettingsDbCtrlMsg;
class ChannelDbCtrlMsg;
class NetworkDbCtrlMsg;

namespace tavrel {

class dataif;
class modem;
class PttControl;
class RadioController;

// "VOX", "RTS", "DTR", "AuxRTS", "AuxDTR", "CAT" (exact); any other text
// gives VOX with `known` false.
PttControlType ptt_type_from_text(const std::string& text, bool& known);

// What the controller builds its parts with. The defaults are the real
// parts; tests put stand-ins in their place.
struct radio_options {
    // The driver of a serial CAT radio (every radio type that is none of
    // the example SDR, FlRig and Micom 3). Given the controller so that the
    // driver can report frequency, scan state and errors. Default:
    // SerialRadioDriver; Micom 3: Micom3; FlRig: FlRig, reporting a lost
    // connection to driverError. A function that returns nullptr leaves the
    // controller without a driver.
    std::function<std::unique_ptr<RadioDriver>(RadioController&)> serial_driver;
    std::function<std::unique_ptr<RadioDriver>()> flrig_driver;
    std::function<std::unique_ptr<RadioDriver>()> micom3_driver;
    // Default: ExampleRadioDriver on the working directory.
    std::function<std::unique_ptr<RadioDriver>()> example_driver;
    // Channel 0's audio for CAT radios. Default: the PortAudio channel.
    std::function<std::unique_ptr<dataif>()> sound_card_audio;
    // Channel 0's audio for the example SDR driver. Default: an SDR
    // channel with its own threads.
    std::function<std::unique_ptr<dataif>()> sdr_audio;
    // The audio of an auxiliary receive channel. Default: an SDR channel
    // without threads of its own.
    std::function<std::unique_ptr<dataif>()> aux_audio;
    // The modem of a logical channel. Default: tavrel::modem.
    std::function<std::unique_ptr<modem>(dataif*, uint32_t)> make_modem;
    // Default: list_serial_ports().
    std::function<std::vector<serial_port_info>()> list_ports;
    // The auxiliary PTT port, closed. Default: make_serial_line().
    std::function<std::unique_ptr<SerialLine>()> ptt_line;
    // False: no timer thread; the test calls timer_tick().
    bool timer_thread = true;
    // False: no recovery thread; the test calls recovery_tick().
    bool recovery_thread = true;
};

class RadioController {
public:
    static constexpr int ptt_poll_ms = 500;
    static constexpr int mute_repeat_ms = 3000;
    static constexpr int scan_cycle_ms_per_channel = 500;
    static constexpr float volume_step = 0.2f;
    // Attempts of a recovery before it gives up (until a success).
    static constexpr int max_recovery_attempts = 3;
    // The recovery thread's pause when idle and before a CAT attempt.
    static constexpr int recovery_idle_ms = 1000;
    static constexpr int recovery_delay_ms = 3000;

    explicit RadioController(radio_options options = radio_options());
    ~RadioController();
    RadioController(const RadioController&) = delete;
    RadioController& operator=(const RadioController&) = delete;

    // Clears the running flag, releases every PTT (the radio's and the
    // auxiliary line) and closes the driver. The threads end as they wake;
    // the destructor joins them.
    void stop();
    // Unkeys the transmitter on every path it can be keyed by, whatever the
    // controller believes its state to be (the engine's stop calls it first
    // thing). Any thread holding no lock of ours.
    void release_ptt();

    // ---- Driver callbacks (the driver's own threads) ----
    void frequencyEvent(double hz);
    void scanEvent(bool scanning);
    void driverError(ErrorType type, const std::string& text);
    void channelEvent(const std::string& name);
    void channel_set_event(const std::string& name);
    void callDetectEvent();

    // One pass of the timer thread; returns the pause before the next.
    int timer_tick();
    // The recovery thread's work without its pauses: a due PTT port
    // recovery, then a due CAT recovery attempt. Holds no lock of ours when
    // called.
    void recovery_tick();

    // ---- Views (diagnostics and tests) ----
    bool has_driver();
    bool cat_open() const { return catOpen.load(); }
    // True once the request thread has finished its start (loaded, opened).
    bool started() const { return startDone.load(); }
    size_t modem_count();
    modem* channel_modem(uint32_t channel);
    dataif* channel_audio(uint32_t channel);
    int ptt_type() const { return pttType.load(); }
    bool comm_failure() const { return commFailure.load(); }
    int recovery_attempts() const { return recoveryAttempts.load(); }
    // Tunes the current channel again without moving (leaves a free VFO
    // frequency), as memory mode does. 0, or -1 without a radio.
    int scanChanUp();

    // Radio-type strings: "None@FF", "Icom IC7300@94", "FlRig@host:port",
    // "SDRExample@".
    static std::string getRadioName(const std::string& radio_type);
    static int getCivValue(const std::string& radio_type);

private:
    // ---- threads ----
    void run();
    void channel_events_work();
    void network_events_work();
    void timer_work();
    void settingsdb_events();
    void comms_recovery();
    void cat_recovery();
    bool sleep_unless_stopping(int ms, const std::atomic<bool>* wake = nullptr);
    bool handle_request(RadioControllerCtrlMsg& msg);

    // ---- events ----
    void deliver_cat_event(const RadioEventMsgB& event);
    void channel_event(const std::string& name, const std::string& net, const std::string& mode,
                       double frequency, bool voice);
    void cat_ptt_event(bool ptt);
    void scanning_event(bool scanning);
    void driverStatus(const std::string& status);
    void user_scanning_mode(bool scanning);
    void cycle_complete_event();
    void cat_voice_mode_change_event(bool voice);
    void cat_squelch_change_event(const std::string& squelch);
    void cycle_abort_event();
    void cat_ptt_error_event(const std::string& status);
    void error_event(const std::string& status);

    // ---- mode, AGC, squelch, volume ----
    int changeMode(const std::string& mode);
    int setModeData();
    int setModeVoice();
    int changeAgc(const std::string& level);
    int changeSql(const std::string& squelch);
    int volumeUp();
    int volumeDown();
    int volumeStep(float delta);
    int volumeSet(float level);
    int getCapModes(std::string& modes);
    int getCapAgcLevels(std::string& levels);
    bool getCapVolumeCtrl();
    bool getCapNetworkSelect();
    void mute_locked();  // caller holds driverMutex

    // ---- driver selection and set-up ----
    void loadSupportedRadios();
    int changeCatControl(const std::string& radio_type);
    void complete_driver_change();
    // Stops the modems, then stops and deletes each audio channel (while the
    // program stops, bounded: a sound server that does not answer is left
    // to it, see bus/stopping.h), then deletes the modems.
    static void release_channels(std::vector<std::unique_ptr<modem>>& ms,
                                 std::vector<std::unique_ptr<dataif>>& as);
    void retire_channels_locked();  // caller holds driverMutex
    int openCat(bool restore_last);
    std::vector<std::string> getSerialDevices();
    int changeCatSerialDevice(const std::string& name, int baud, int bits, int parity, int stopbits,
                              bool rtscts);

    // ---- channels and networks ----
    int reload_channels();
    int reload_networks();
    int restoreLastChannel();
    int setChanByFreq(double hz);
    // The channel `name` when it is on `hz` (the link controller names the
    // channel of the network it calls on: two channels of one frequency may
    // differ in mode), else as setChanByFreq.
    int select_channel(const std::string& name, double hz);
    int tune_to(double hz, const std::string& name);
    // The networks as the database holds them: false (logged) without them.
    bool read_networks(NetworkDbCtrlMsg& msg);
    // Rebuilds `networks` from `msg` and carries their values into the
    // channels they list. Caller holds networkMutex and channelMutex.
    void apply_networks_locked(const NetworkDbCtrlMsg& msg);
    int setFrequency(double hz);
    // The current channel's frequency and mode, sent every time (the radio
    // may have been moved by hand), then a channel event. Never sent while
    // keyed: a transmission on that very channel goes on and nothing is
    // sent; any other tuning releases PTT first and fails when the release
    // does. Caller holds channelMutex and driverMutex and a driver is
    // installed.
    int tune_current_locked(bool announce);
    // True when no PTT is (or may be) keyed, after releasing it if need be.
    // Caller holds driverMutex.
    bool clear_to_tune_locked(const char* why);
    // The channel that a report or a selection of `hz` makes current:
    // channels.size() when none is on `hz`. A station may hold several
    // channels of one frequency (a voice channel beside the ALE one), so the
    // current channel stays when it is on `hz` (the radio confirming what
    // it was tuned to must not move it to another), else the first of that
    // frequency. With `prefer_network` the same is first asked of the
    // channels in a network alone. Caller holds channelMutex.
    size_t channel_at_frequency_locked(double hz, bool prefer_network) const;

    // ---- scanning and stepping ----
    int userScanMode(bool on);
    int startScan();
    int stopScan();
    int scanDwellTimeout();
    int setChanUp();
    int setChanDown();
    int setMemMode();
    int step_channel(int direction);

    // ---- PTT ----
    int setPttOn();
    int setPttOff();
    // Sends PTT off on every path that can key the transmitter: the driver
    // with the configured type and with the type that last keyed, and the
    // auxiliary line; whatever pttOn says. -1 when one of them failed (the
    // state is then uncertain and the next channel change releases again),
    // reported as PTT_ERROR when `report`. Caller holds driverMutex.
    int release_all_locked(const char* why, bool report = true);
    // A channel change, scan or other retuning releases PTT first when the
    // engine keyed, or a failed PTT order left the state unknown. Caller
    // holds driverMutex.
    void release_if_keyed_locked(const char* why);
    // The frequency cache takes what the radio last reported. Caller holds
    // driverMutex.
    void sync_frequency_cache_locked();
    void forget_frequency_cache_locked();
    int setPullRtsHigh(bool high);
    int setPullDtrHigh(bool high);
    int changePttSerialDevice(const std::string& name);
    void ptt_recovery();

    // ---- auxiliary receivers (callers hold no lock of ours) ----
    void loadAuxRxNetworks();
    void loadAuxRxChannels();
    void tune_aux_locked(uint32_t channel, const Channel& c);  // caller holds driverMutex

    // ---- settings and database ----
    bool load_settings();
    int get_setting(const std::string& key, std::string& value);
    int mod_setting(std::string key, std::string value);
    void settingsdb_ctrl(SettingsDbCtrlMsg& msg);
    void channeldb_ctrl(ChannelDbCtrlMsg& msg);
    void networkdb_ctrl(NetworkDbCtrlMsg& msg);

    radio_options options;

    std::atomic<int> dataModeBehavior{0};
    std::string agcLevel = "AGC-F";  // under driverMutex
    // What the radio is tuned to as far as we know; NaN when unknown (after
    // an open or a failed order). Orders are sent whatever it holds (the
    // dial may have moved without a word); it only tells whether a
    // selection made while keyed is the channel of the transmission.
    double rxFrequency = std::numeric_limits<double>::quiet_NaN();  // under driverMutex
    double txFrequency = std::numeric_limits<double>::quiet_NaN();  // under driverMutex
    // A frequency the radio reported (dial turned, scan step): the driver's
    // reader sets it without our locks; the next tuning takes it into the
    // cache first.
    std::atomic<bool> frequencyReported{false};
    std::atomic<double> reportedFrequency{0.0};
    std::unique_ptr<RadioDriver> driver;  // under driverMutex
    std::atomic<bool> running{true};
    std::atomic<bool> commFailure{false};
    std::atomic<int> recoveryAttempts{0};
    // A failure of the auxiliary PTT port waits for the recovery thread;
    // failed reopens in a row are counted.
    std::atomic<bool> pttFailure{false};
    std::atomic<int> pttRecoveryAttempts{0};
    RadioEventMsgB recoveryEvent;  // the recovery thread's
    timer scanDwellTimer;
    // Settings state: written by load_settings and the request thread.
    std::mutex settingsMutex;
    std::string radioType;
    std::string catSerialDevice;
    int catBaud = 0, catBits = 0, catParity = 0, catStopBits = 0;
    bool catRtsCts = false;
    std::string pttSerialDevice;
    std::atomic<bool> vfoSplit{false};
    std::atomic<bool> scanning{false};
    std::atomic<bool> userScan{false};
    std::atomic<bool> muteAllowed{true};
    std::atomic<bool> catOpen{false};
    std::atomic<bool> hwScan{false};
    timer scanCycleTimer;
    timer muteTimer;
    timer pttPollTimer;
    std::string lastUserChannel;
    std::string auxRxNetworkList;
    std::string auxRxChannelList;
    std::atomic<int> pttType{VOX};
    std::deque<Channel> channels;       // under channelMutex
    std::deque<Network> networks;       // under networkMutex
    std::deque<Network> auxRxNetworks;  // under replaceMutex
    size_t currentChannel = 0;          // under channelMutex
    // What the dwell step last complained of (logged once per complaint).
    enum { scan_fine, scan_no_channels, scan_none_enabled };
    std::atomic<int> scanComplaint{scan_fine};
    std::atomic<size_t> scanCycleLength{0};
    std::atomic<bool> scanCycleIdle{true};
    std::deque<std::string> supportedRadios;
    std::atomic<bool> dataMode{false};
    std::atomic<bool> pullRtsHigh{false};
    std::atomic<bool> pullDtrHigh{false};
    std::atomic<bool> txEnabled{true};
    std::atomic<bool> muted{false};
    float volume = 0.0f;  // under driverMutex
    std::mutex driverMutex;
    std::mutex channelMutex;
    std::mutex networkMutex;
    std::mutex replaceMutex;
    std::string currentMode = "UNK";  // under driverMutex
    std::atomic<bool> pttOn{false};
    // A PTT order failed: whether the transmitter is keyed is unknown until
    // an order succeeds.
    std::atomic<bool> pttUncertain{false};
    // The type that keyed last (the type may change while keyed).
    std::atomic<int> keyedType{VOX};
    // PTT_ERROR events of one text are at most one a second; the rest are
    // counted in the log. Under pttErrorMutex.
    std::mutex pttErrorMutex;
    bool pttErrorReported = false;
    std::string lastPttError;
    int64_t lastPttErrorMs = 0;
    int suppressedPttErrors = 0;
    std::unique_ptr<PttControl> pttControl;         // under driverMutex
    std::vector<std::unique_ptr<modem>> modems;     // under driverMutex
    std::vector<std::unique_ptr<dataif>> audioIfs;  // under driverMutex

    // The parts a driver change took out, stopped and joined by
    // complete_driver_change; and whether channel 0 still needs its modem.
    std::mutex retireMutex;
    std::vector<std::unique_ptr<modem>> retiredModems;   // under retireMutex
    std::vector<std::unique_ptr<dataif>> retiredAudios;  // under retireMutex
    bool modem0Due = false;                              // under driverMutex

    std::atomic<bool> startDone{false};
    std::mutex sleepMutex;
    std::condition_variable sleepCv;

    std::thread runThread, channelEventsThread, networkEventsThread, timerThread,
        settingsEventsThread, recoveryThread;
};

}  // namespace tavrel
