// An engine started in a test as a station: the engine program in a
// temporary home, an outside websocket client (Node.js) connected to it, and
// the set-up every multi-station test needs (the sound card on JACK, a
// channel, a network with the station's own address on it, the radio tuned
// to the channel, the sound card opened), made over the websocket as the
// front end makes it. Used by the two-engine tests, the engine's PTT-fault
// test, the two-operator test (to store one station before its program
// starts) and the digital-voice round trip. The JACK server is the caller's
// (JACK_DEFAULT_SERVER in the environment the engine inherits or is given).
// Every wait is bounded; a request that gets no reply fails the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "addressdbctrlmsg.pb.h"
#include "backend/tests/test_support.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace backend_test {

// Sends a request and waits, `ms` at most, for the reply of the same type;
// its data ("" when none came, with a test failure).
template <class Msg>
std::string ws_request(ws_client& ws, int type, const Msg& m, int ms = wait_ms) {
    std::size_t before = 0;
    for (const auto& f : ws.frames()) before += f.type() == type;
    std::string data;
    m.SerializeToString(&data);
    ws.send(type, data);
    std::string reply;
    const bool got = eventually(
        [&] {
            std::size_t n = 0;
            for (const auto& f : ws.frames())
                if (f.type() == type && ++n > before) {
                    reply = f.data();
                    return true;
                }
            return false;
        },
        ms);
    EXPECT_TRUE(got) << "no reply to request " << type << " within " << ms << " ms";
    return reply;
}

// The type of the reply to a request (0 when none came).
template <class Msg>
int ws_reply_type(ws_client& ws, int type, const Msg& m, int ms = wait_ms) {
    Msg r;
    r.ParseFromString(ws_request(ws, type, m, ms));
    return r.type();
}

// Changes one setting; a refusal fails the test.
inline void ws_setting(ws_client& ws, const std::string& name, const std::string& value) {
    SettingsDbCtrlMsg m;
    m.set_type(MOD_SETTING);
    m.set_config_name(name);
    m.set_config_value(value);
    EXPECT_NE(ws_reply_type(ws, MOD_SETTING, m), ERR) << name;
}

// What a test station is set up with. An empty `address` stores no network
// and no address (the channel alone); an empty `selcall_address` leaves the
// engine's own.
struct station_plan {
    std::string address;
    std::string selcall_address;
    int call_type = 6;  // of the network: 6 ALE, 5 AQC-ALE, 4 selective call
    std::string channel = "CH1";
    int frequency = 7102000;
    std::string network = "NET1";
    // When set, a channel of this name on the same frequency, in no network,
    // stored before `channel` (a voice channel beside the ALE one).
    std::string twin_channel;
    std::string twin_mode = "USB";
    // When set, a selective-call network of this name over the twin,
    // stored before `network`.
    std::string twin_network;
    bool tune = true;             // the radio to the channel's frequency
    bool open_sound_card = true;  // the sound card opened at the end
    // The radio opened again at the end, as a code plug's apply does: its
    // driver and its sound card made anew from the stored settings.
    bool open_radio = false;
};

// What the machine's JACK side looks like, for a card that did not open:
// the server sockets and their listeners (a socket file that no server
// listens on refuses every client), the ports a new client sees.
inline std::string jack_state() {
    return jack_test::shell(
        "{ ls -li /dev/shm | grep ' jack_'; ss -xlp | grep jack; jack_lsp; } 2>&1 | sed 's/^/  /'");
}

// Sets the engine behind `ws` up as `p` says: the sound card "system" (the
// JACK server's) at the levels the air tests use, no listen-before-talk, the
// channel on every band, the network over it with the own address as its
// primary, then the radio tuned and the sound card opened.
inline void configure_station(ws_client& ws, const station_plan& p) {
    ws_setting(ws, "audioOutputDevice", "system");
    ws_setting(ws, "audioInputDevice", "system");
    ws_setting(ws, "audioOutputLevel", "50");
    ws_setting(ws, "audioInputLevel", "100");
    ws_setting(ws, "EnableLbt", "0");

    ChannelDbCtrlMsg ch;
    ch.set_type(NEW_CHANNEL);
    ch.set_frequency(p.frequency);
    ch.set_mode("USB");
    ch.set_tx(true);
    ch.set_scan(0);
    ch.set_bandrxenable(true);
    ch.set_bandtxenable(true);
    for (const std::string& name : {p.twin_channel, p.channel}) {
        if (name.empty()) continue;
        ch.set_name(name);
        ch.set_mode(name == p.twin_channel ? p.twin_mode : "USB");
        EXPECT_NE(ws_reply_type(ws, NEW_CHANNEL, ch), ERR) << "channel " << name;
    }
    auto new_network = [&](const std::string& name, const std::string& channels, int type) {
        NetworkDbCtrlMsg net;
        net.set_type(NEW_NETWORK);
        net.set_name(name);
        net.set_scan(0);
        net.set_tx(true);
        net.set_channels(channels);
        net.set_call_type(type);
        EXPECT_NE(ws_reply_type(ws, NEW_NETWORK, net), ERR) << "network " << name;
    };
    if (!p.twin_network.empty()) new_network(p.twin_network, p.twin_channel, 4);

    if (!p.address.empty()) {
        new_network(p.network, p.channel, p.call_type);

        AddressDbCtrlMsg a;
        a.set_type(NEW_ADDRESS);
        a.set_address(p.address);
        a.set_network(p.network);
        a.set_primary(true);
        EXPECT_NE(ws_reply_type(ws, NEW_ADDRESS, a), ERR) << "address " << p.address;
    }
    if (!p.selcall_address.empty()) {
        LinkControllerCtrlMsg own;
        own.set_type(LC_SET_ADDRESS);
        own.set_address(p.selcall_address);
        EXPECT_EQ(ws_reply_type(ws, LC_SET_ADDRESS, own), OK) << "selective-call address not taken";
    }
    if (p.tune) {
        // The radio listens on the channel, as an operator would tune it.
        RadioControllerCtrlMsg tune;
        tune.set_type(SET_FREQUENCY);
        tune.set_frequency(p.frequency);
        EXPECT_EQ(ws_reply_type(ws, SET_FREQUENCY, tune), OK) << "radio not tuned to the channel";
    }
    if (p.open_radio) {
        RadioControllerCtrlMsg open;
        open.set_type(OPEN_DRIVER);
        EXPECT_EQ(ws_reply_type(ws, OPEN_DRIVER, open), OK) << "the radio did not open";
    }
    if (p.open_sound_card) {
        // On a busy machine PortAudio can miss the JACK server when the
        // engine starts (no device listed; the open is refused, as it
        // should be); the engine's audio watchdog then starts PortAudio
        // again and opens the card: a second after the refusal it gives the
        // stream up, three seconds later it starts PortAudio and opens, on
        // its one-second ticks. Each open asked for starts that over, so
        // the next ask waits out a whole recovery; within a bound for a
        // card that never opens.
        AudioControlMsg open;
        open.set_type(STREAM_OPEN_DEVICE);
        const auto until = std::min(std::chrono::steady_clock::now() + std::chrono::seconds(60),
                                    case_time_limit(case_wait_reserve_s));
        int reply = ws_reply_type(ws, STREAM_OPEN_DEVICE, open);
        while (reply != OK && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::seconds(8));
            reply = ws_reply_type(ws, STREAM_OPEN_DEVICE, open);
        }
        EXPECT_EQ(reply, OK) << "sound card did not open; the JACK server "
                             << (std::getenv("JACK_DEFAULT_SERVER")
                                     ? std::getenv("JACK_DEFAULT_SERVER")
                                     : "(JACK_DEFAULT_SERVER unset)")
                             << " now:\n"
                             << jack_state();
    }
}

// Whether the engine logging in `dir` is re-opening its sound card now: its
// watchdog found the card stalled (a WARNING line) or began a re-open (an
// INFO line), both written without -verbose too, and the engine has not
// logged since that a stream started, that it gave the card up, or that
// the card was released.
inline bool sound_card_reopening(const std::string& dir) {
    const std::string log = jack_test::shell(
        "cd '" + dir +
        "' && for f in debug.log.3 debug.log.2 debug.log.1 debug.log.0 debug.log; do "
        "[ -f \"$f\" ] && cat \"$f\"; done; true");
    const auto last = [&](std::initializer_list<const char*> texts) {
        std::size_t at = 0;
        for (const char* t : texts) at = std::max(at, log.rfind(t) + 1);
        return at;
    };
    return last({"PA callback timeout!", "try re-open of the device"}) >
           last({"audio stream started on ", "exceeded audio recovery retries",
                 "was released during its re-open"});
}

// How long an engine's card may take to come back after a stall, as its
// watchdog (portaudio_audioif, whose header a Qt test cannot include) goes:
// the time-out is seen within two 1 s ticks, the re-open begins 3 s later,
// and a re-open not back 10 s after it began is reported by the engine.
constexpr int sound_card_reopen_ms = 2 * 1000 + 3000 + 10000;

// How often the server is asked for its ports while waiting on them: each
// question is a JACK client of its own, which the server lets in and
// announces to every other client, the stations' cards among them; on a
// busy machine that is work beside their audio, asked four times a second
// rather than twenty.
constexpr int jack_poll_ms = 250;

// Waits for `ready` (the stations' sound cards on JACK) as long as any wait
// of the tests, and beyond that only while an engine logging in one of
// `dirs` is re-opening its card, for as long as that may take.
inline bool wait_for_sound_cards(const std::function<bool()>& ready,
                                 const std::vector<std::string>& dirs) {
    if (eventually(ready, wait_ms, jack_poll_ms)) return true;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(sound_card_reopen_ms);
    while (std::chrono::steady_clock::now() < until) {
        bool reopening = false;
        for (const auto& d : dirs) reopening = reopening || sound_card_reopening(d);
        if (!reopening) break;
        if (eventually(ready, 500, jack_poll_ms)) return true;
    }
    return ready();
}

// Wires two stations' sound cards on the JACK server of JACK_DEFAULT_SERVER:
// the first card's output into the second's input and back, straight or
// through the JACK client `air` (its ports ab_in, ab_out, ba_in, ba_out).
// The port names are the ones the cards registered, read from the server
// just before each wiring, never assumed: a card that reopens (the front
// end sets its audio up as it connects, a code plug's apply opens it again,
// an engine's watchdog restarts PortAudio on a busy machine) comes back with
// ports of new numbers and without its wiring, so the wiring is made again
// until the cards have kept their ports for `settle_ms`. A listing that a
// busy server does not give in time is asked for again, never taken for
// ports gone, and a connection already made is left as it is. `dirs` are
// the engines' data folders (a card being reopened is waited for). Returns ""
// once wired (the cards' ports, output and input, in `wired` when given),
// else what was missing and what the server showed.
inline std::string wire_sound_cards(
    const std::vector<std::string>& dirs, const std::string& air = "", int settle_ms = 5000,
    std::vector<std::pair<std::string, std::string>>* wired = nullptr) {
    std::vector<std::pair<std::string, std::string>> cards;  // out, in
    jack_test::port_listing seen;                            // the last the server gave
    // A connection the listing shows is not asked for again: the server
    // refuses it as made, which is no failure to wire.
    auto link = [&](const std::string& from, const std::string& to) {
        return seen.connected(from, to) || jack_test::connect(from, to);
    };
    auto wire = [&] {
        const auto& a = cards[0];
        const auto& b = cards[1];
        if (air.empty()) return link(a.first, b.second) && link(b.first, a.second);
        return link(a.first, air + ":ab_in") && link(air + ":ab_out", b.second) &&
               link(b.first, air + ":ba_in") && link(air + ":ba_out", a.second);
    };
    const auto until = std::min(std::chrono::steady_clock::now() + std::chrono::seconds(120),
                                case_time_limit(case_wait_reserve_s));
    while (std::chrono::steady_clock::now() < until) {
        const bool listed_and_wired = wait_for_sound_cards(
            [&] {
                const auto listing = jack_test::list_ports();
                if (!listing.answered) return false;  // no news of the ports: ask again
                seen = listing;
                cards = seen.cards();
                // A card reopened between the listing and the wiring took
                // new port numbers: list again.
                return cards.size() == 2 && wire();
            },
            dirs);
        if (!listed_and_wired) continue;
        const auto made = cards;
        if (!eventually(
                [&] {
                    const auto listing = jack_test::list_ports();
                    return listing.answered && listing.cards() != made;
                },
                settle_ms, jack_poll_ms)) {
            if (wired) *wired = made;
            return "";
        }
    }
    if (!seen.answered)
        return "the two sound cards were not wired: the JACK server never gave a listing of its "
               "ports (jack_lsp -c), each asked for " +
               std::to_string(jack_test::jack_tool_ms / 1000) + " s at most";
    return "the two sound cards were not wired (" + std::to_string(cards.size()) +
           " card(s) with an input and an output port on the server at the last listing); the " +
           "server's ports and connections then:\n" + seen.text;
}

// The last `n` lines a child printed, each indented, for a failure's message.
inline std::string last_lines(child& c, std::size_t n = 20) {
    const auto lines = c.lines();
    std::string out;
    for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i)
        out += "  " + lines[i] + "\n";
    return out;
}

// Another station on the air, heard by the stations of a test: its scanning
// call to a station none of them is, made by `modemtool` (the modem's own
// encoder) and played by `player` (tavrel-air-play) on a JACK port that the
// test wires into the stations' inputs.
class neighbour {
public:
    neighbour(const std::string& modemtool, const std::string& player)
        : name("tavrel_neighbour_" + std::to_string(getpid())),
          made(std::system((modemtool +
                            " encode ale-call --to DELTA --from CHARLIE --scan 20 --rate 48000 "
                            "-o '" +
                            dir.path + "/call.wav' >/dev/null 2>&1")
                               .c_str()) == 0),
          proc(std::vector<std::string>{player, name, dir.path + "/call.wav"},
               std::vector<std::string>{}) {}
    ~neighbour() { proc.stop(SIGTERM, wait_ms); }
    // Its port, to be wired.
    std::string port() const { return name + ":out"; }
    bool ready() {
        return made && proc.wait_line([](const std::string& l) { return l == "ready"; }) >= 0;
    }
    void play() {
        played_from = proc.lines().size();
        proc.write_line("play");
    }
    // Whether the call's last sample has gone out.
    bool played() {
        return proc.wait_line([](const std::string& l) { return l == "played"; }, 0, played_from) >=
               0;
    }
    const std::string name;

private:
    temp_dir dir;
    bool made;
    child proc;
    std::size_t played_from = 0;
};

// One engine program in a temporary home and the outside client connected
// to it. start() is fatal on failure: callers check HasFatalFailure().
struct engine_station {
    temp_dir home;
    std::unique_ptr<engine> eng;
    std::unique_ptr<ws_client> ws;

    // `args` and `env` go to the engine; `streams` are the event streams the
    // client subscribes to ("lcevents", "rcevents", ...).
    void start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
               const std::vector<std::string>& streams = {"lcevents", "rcevents"}) {
        eng = std::make_unique<engine>(home.path, args, std::vector<std::string>{}, env);
        ASSERT_GT(eng->port, 0) << "the engine did not say it listens within " << wait_ms
                                << " ms; it printed:\n"
                                << last_lines(*eng->proc);
        ws = std::make_unique<ws_client>(eng->url(), eng->token);
        ASSERT_TRUE(ws->wait_open()) << "the outside websocket client did not open to "
                                     << eng->url() << " within " << wait_ms << " ms; it printed:\n"
                                     << last_lines(*ws->proc);
        for (const auto& s : streams) ws->text("sub " + s);
    }

    template <class Msg>
    std::string request(int type, const Msg& m, int ms = wait_ms) {
        return ws_request(*ws, type, m, ms);
    }
    void setting(const std::string& name, const std::string& value) {
        ws_setting(*ws, name, value);
    }
    void configure(const station_plan& p) { configure_station(*ws, p); }

    // The engine's data folder.
    std::string data_dir() const { return home.path + "/tavrel.app/db_1_2"; }
    // The last `n` lines of the engine's log, each behind `prefix`.
    std::string log_tail(int n, const std::string& prefix) const {
        return jack_test::shell("tail -n " + std::to_string(n) + " '" + data_dir() +
                                "/debug.log' | sed 's/^/  " + prefix + "| /'");
    }

    // Every thread's stack of each JACK server, engine and noise client that
    // this test process started, each behind its name and pid.
    static std::string test_processes_stacks() {
        return jack_test::shell(
            "ps -e -o pid=,ppid=,comm= | awk -v r=" + std::to_string(getpid()) +
            " '{p[$1]=$2; c[$1]=$3} END {for (x in p) {y=x; n=0;"
            " while ((y in p) && y!=r && n<20) {y=p[y]; n++} if (y==r) print x, c[x]}}' |"
            " while read pid comm; do case $comm in jackd|tavrel-engine|tavrel-air-noi*)"
            " echo \"$comm $pid:\"; gdb -p $pid -batch -nx -ex 'thread apply all bt' 2>&1 |"
            " grep -E '^(Thread|#)';; esac; done");
    }

    // The client first, then the engine (SIGTERM, `ms` at most): the
    // engine's exit status, or -1 (also when it was not running).
    int stop(int ms = 60000) {
        if (ws) ws->proc->stop(SIGTERM, wait_ms);
        ws.reset();
        int status = -1;
        if (eng) {
            status = eng->proc->stop(SIGTERM, ms);
            // An engine that did not end: what it logged last, and where each
            // thread of it, of the JACK server and of the other station waits
            // (a stop held inside libjack waits on the server), before it is
            // killed.
            if (status == -1 && eng->proc->pid > 0)
                std::printf(
                    "engine %d did not end within %d ms of SIGTERM; it logged last:\n%s"
                    "the threads of the test's processes:\n%s",
                    eng->proc->pid, ms, log_tail(60, "engine").c_str(),
                    test_processes_stacks().c_str());
        }
        eng.reset();
        return status;
    }
};

}  // namespace backend_test

}  // namespace tavrel
