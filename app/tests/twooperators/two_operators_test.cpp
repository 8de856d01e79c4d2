// Two operators, each at a station program of their own: its own home
// folder, its own engine on its own port, its own X display (Xvfb); their
// sound cards cross-wired on one JACK server as in the two-engine test.
// Operator A's station starts from nothing and is set up through its
// settings pages; B's is stored by its engine before its program starts.
// xdotool plays the operators, ImageMagick's import takes a screenshot of
// each display at each step (into the build folder), the sqlite3 shell
// reads what each front end stored. Every process is stopped by its PID.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "backend/tests/engine_harness.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "modem/audio/tests/jack/jack_util.h"

namespace tavrel {

namespace {

using namespace backend_test;
using namespace jack_test;

constexpr int link_ms = 120000;  // the call, its retries and the handshake
constexpr int ui_ms = 30000;     // a window or drawer to appear

// A port that was free a moment ago.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// An X display of its own; the number Xvfb chose is read from its output.
// Xvfb now and then neither starts nor fails while other X servers start
// or end beside it (seen with several test runs on one machine: it spins
// with its socket made and no number written): one that has written no
// number within 20 s is killed and another started, three at most.
class display {
public:
    display() {
        for (int attempt = 0; attempt < 3 && name.empty(); ++attempt) {
            proc = std::make_unique<child>(
                std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                         "1280x800x24", "-nolisten", "tcp", "-noreset"},
                std::vector<std::string>{});
            const int i = proc->wait_line([](const std::string& l) {
                return !l.empty() && l.find_first_not_of("0123456789") == std::string::npos;
            });
            if (i >= 0)
                name = ":" + proc->lines()[static_cast<std::size_t>(i)];
            else
                proc.reset();  // killed
        }
    }
    ~display() {
        if (proc) proc->stop(SIGTERM, 5000);
    }
    std::string name;
    std::unique_ptr<child> proc;
};

// One operator's station: the station program on its own display, and an
// outside client of its engine for what no page of the program sets up.
struct station {
    std::string address;
    std::string shots;     // folder of the screenshots
    engine_station store;  // its engine alone, before the program starts
    temp_dir& home = store.home;
    display screen;
    int port = -1;
    std::unique_ptr<child> app;
    std::unique_ptr<ws_client> ws;
    int shot_count = 0;

    explicit station(std::string addr) : address(std::move(addr)) {}

    std::vector<std::string> env() const {
        return {"HOME=" + home.path,
                "XDG_DATA_HOME=" + home.path,
                "XDG_CONFIG_HOME=" + home.path + "/config",
                "XDG_RUNTIME_DIR=" + home.path,
                "DISPLAY=" + screen.name,
                "QT_QPA_PLATFORM=xcb",
                "QT_QUICK_BACKEND=software"};
    }
    std::string x(const std::string& args) const {
        return shell("DISPLAY=" + screen.name + " xdotool " + args + " 2>&1");
    }

    void connect_ws() {
        std::string token;
        std::ifstream(home.path + "/tavrel.app/db_1_2/ws_token") >> token;
        ws = std::make_unique<ws_client>("ws://127.0.0.1:" + std::to_string(port), token);
        ASSERT_TRUE(ws->wait_open()) << address << ": no outside client";
        ws->text("sub lcevents");
        ws->text("sub rcevents");
    }
    // The station's own address, channel and network, stored by its
    // engine before the program starts, so the front end loads them.
    // With `twin`, a channel of that name in no network on CH1's frequency,
    // stored before it (a voice channel beside the network's).
    void configure_store(const std::string& twin = "") {
        store.start({"-port", std::to_string(free_port())}, {}, {});
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        port = store.eng->port;
        station_plan plan;
        plan.address = address;
        plan.twin_channel = twin;
        plan.tune = false;
        plan.open_sound_card = false;
        store.configure(plan);
        EXPECT_EQ(store.stop(), 0) << "engine " << address;
    }

    void start_program() {
        ASSERT_FALSE(screen.name.empty()) << "no X display";
        if (port < 0) port = free_port();
        app = std::make_unique<child>(
            std::vector<std::string>{TAVREL_APP_EXE, "-port", std::to_string(port), "-verbose"},
            env());
        ASSERT_TRUE(eventually(
            [&] {
                return !x("search --onlyvisible --name '^TAVREL'").empty() &&
                       std::ifstream(home.path + "/tavrel.app/db_1_2/ws_token").good();
            },
            ui_ms))
            << address << ": no main window";
        connect_ws();
    }
    // The radio listens on the channel, as the operator would tune it on
    // the radio view.
    void tune() {
        RadioControllerCtrlMsg tune;
        tune.set_type(SET_FREQUENCY);
        tune.set_frequency(7102000);
        EXPECT_EQ(ws_reply_type(*ws, SET_FREQUENCY, tune), OK);
    }

    // The main window's id. Its title is "TAVREL" and the engine's version;
    // the other windows' ("TAVREL  Waterfall", "TAVREL  Messaging", ...)
    // have a word after a second space.
    std::string main_window() const {
        std::string id = x("search --onlyvisible --name '^TAVREL [^ ]*$' | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    // The window under the pointer.
    std::string under_pointer() const {
        const std::string l = x("getmouselocation --shell");
        const auto at = l.find("WINDOW=");
        if (at == std::string::npos) return "";
        std::string id = l.substr(at + 7);
        return id.substr(0, id.find('\n'));
    }
    // Clicks at (px, py) inside the window `id`, once that window is the one
    // under the pointer there: raised first, since without a window manager
    // another of the program's windows (the main window, a call or
    // conversation window) may lie over it. False (and no click) when it
    // never came to the top.
    bool click(const std::string& id, int px, int py) {
        const bool there = eventually(
            [&] {
                x("windowraise " + id + " mousemove --window " + id + " " + std::to_string(px) +
                  " " + std::to_string(py));
                return under_pointer() == id;
            },
            ui_ms);
        EXPECT_TRUE(there) << address << ": window " << id << " not under the pointer at " << px
                           << "," << py << " (" << under_pointer() << " is)";
        if (!there) return false;
        x("click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
    void key(const std::string& k) { x("key " + k); }
    // Moves the visible windows named by `pattern` to the right of the main
    // window, so a screenshot shows both.
    void beside_main(const std::string& pattern) {
        x("search --onlyvisible --name '" + pattern + "' windowmove %@ 660 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    void type(const std::string& text) { x("type --delay 80 '" + text + "'"); }

    // The waterfall window, opened from the button bar, at the right of the
    // screen; its screenshot goes to `file`.
    std::string waterfall_window() const {
        std::string id = x("search --onlyvisible --name 'Waterfall$' | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    void open_waterfall() {
        const std::string win = main_window();
        click(win, 13 * 640 / 16, 580 - 31);
        ASSERT_TRUE(eventually([&] { return !waterfall_window().empty(); }, ui_ms))
            << address << ": no waterfall window";
        x("windowmove " + waterfall_window() + " 640 0");
    }
    // Raised first: the call window may lie over it.
    void waterfall_shot(const std::string& file) {
        const std::string id = waterfall_window();
        x("windowraise " + id);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shell("import-im6.q16 -display " + screen.name + " -window " + id + " '" + file + "'");
    }

    void screenshot(const std::string& step) {
        char n[16];
        std::snprintf(n, sizeof n, "%02d", ++shot_count);
        shell("mkdir -p '" + shots + "' && import-im6.q16 -display " + screen.name +
              " -window root '" + shots + "/" + address + "_" + n + "_" + step + ".png'");
    }
    // The program's log, oldest turned-over file first: its QML console
    // lines (kept with -verbose) are there, not on the terminal.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        const std::string dir = home.path + "/tavrel.app/db_1_2/";
        for (const char* f :
             {"debug.log.3", "debug.log.2", "debug.log.1", "debug.log.0", "debug.log"}) {
            std::ifstream in(dir + f);
            std::string l;
            while (std::getline(in, l)) out.push_back(l);
        }
        return out;
    }
    // Whether the program has logged `text` since the last mark (within
    // `ms`); a step that repeats an earlier one marks first. The mark is the
    // last line logged then with a time stamp to the millisecond
    // ("[HH:MM:SS.mmm]": lines stamped to the second, such as the words a
    // decoder heard, repeat to the letter) and the count of lines after it;
    // should the log have turned over past it, the lines of its time stamp
    // and later count.
    bool said(const std::string& text, int ms) {
        return eventually(
            [&] {
                const auto l = log_lines();
                std::size_t from = 0;
                bool mark_gone = !said_mark.empty();
                for (std::size_t i = l.size(); mark_gone && i-- > 0;)
                    if (l[i] == said_mark) {
                        from = std::min(l.size(), i + 1 + said_after);
                        mark_gone = false;
                    }
                const std::string stamp = said_mark.substr(0, 14);
                for (std::size_t i = from; i < l.size(); ++i) {
                    if (mark_gone &&
                        (l[i].size() < 14 || l[i][0] != '[' || l[i].substr(0, 14) < stamp))
                        continue;
                    if (l[i].find(text) != std::string::npos) return true;
                }
                return false;
            },
            ms);
    }
    void mark() {
        const auto l = log_lines();
        const auto stamped = [](const std::string& line) {
            return line.size() >= 14 && line[0] == '[' && line[9] == '.' && line[13] == ']';
        };
        said_mark.clear();
        said_after = 0;
        for (std::size_t i = l.size(); i-- > 0;)
            if (stamped(l[i])) {
                said_mark = l[i];
                said_after = l.size() - i - 1;
                return;
            }
        if (!l.empty()) said_mark = l.back();
    }
    std::string said_mark;
    std::size_t said_after = 0;
    std::string front_end_file() const {
        std::string f = shell("find '" + home.path + "/tavrel.app' -name '_1_2tavrel_1_1.sqlite3'");
        while (!f.empty() && f.back() == '\n') f.pop_back();
        return f;
    }
    std::string sql(const std::string& q) const {
        return shell("sqlite3 -cmd '.timeout 5000' '" + front_end_file() + "' \"" + q + "\"");
    }

    // What the engine stored, as the sqlite3 shell reads it from the file
    // `db` of its data folder.
    std::string stored(const std::string& db, const std::string& q) const {
        std::string out = shell("sqlite3 -cmd '.timeout 5000' '" + home.path +
                                "/tavrel.app/db_1_2/" + db + "' \"" + q + "\"");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool stores(const std::string& db, const std::string& q, const std::string& want,
                int ms = ui_ms) const {
        return eventually([&] { return stored(db, q) == want; }, ms);
    }
    std::string setting(const std::string& name) const {
        return stored("settings.db",
                      "SELECT config_value FROM SETTINGS WHERE config_name = '" + name + "';");
    }

    // The page area of the main window (below the status bar, whose clock
    // and level meter keep moving), as a checksum of its pixels.
    std::string page_sum(const std::string& id) const {
        return shell("import-im6.q16 -display " + screen.name + " -window " + id +
                     " png:- | convert-im6.q16 png:- -crop 640x498+0+20 +repage rgb:- | md5sum");
    }
    // Clicks at (px, py) and waits until the page area has changed and holds
    // still (two pictures a moment apart agree): a page, a dialog or a list
    // opened.
    bool step(const std::string& id, int px, int py) {
        const std::string before = page_sum(id);
        click(id, px, py);
        return eventually(
            [&] {
                const std::string now = page_sum(id);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return now != before && now == page_sum(id);
            },
            ui_ms);
    }
    // The wheel over the page, `n` notches down (negative: up); far enough
    // either way reaches the end.
    void wheel(const std::string& id, int n) {
        x("mousemove --window " + id + " 300 300 click --repeat " + std::to_string(std::abs(n)) +
          " --delay 50 " + (n > 0 ? "5" : "4"));
        // The content flicks on and settles.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    // Replaces the text of the focused field with `text` and finishes the
    // edit (Ctrl+A would open the audio controls where no field has the
    // focus).
    void replace_text(const std::string& text) {
        key("End");
        x("key --repeat 30 BackSpace");
        type(text);
        key("Return");
    }
    // The same in the field at (px, py).
    void fill(const std::string& id, int px, int py, const std::string& text) {
        click(id, px, py);
        replace_text(text);
    }

    // A fresh station set up as an operator would, through the settings
    // pages only (where the controls are in a window of the first size):
    // the call sign and no listen-before-talk on the other-settings page,
    // the sound card on JACK on the audio page, no CAT radio on the radio
    // page (the program lists the machine's serial ports, which hold no
    // radio here), the channel, the network over it and the own address on
    // it on their pages. Each step is read back from the engine's files.
    void set_up_through_pages() {
        const std::string win = main_window();
        ASSERT_FALSE(win.empty());
        // Rows of the settings list at its top, and with it scrolled down.
        const int audio_row = 170, radio_row = 210, channels_row = 250, networks_row = 290,
                  addresses_row = 410, other_row_scrolled = 448;
        const int back_x = 50, back_y = 40, add_x = 619, add_y = 40;
        auto back = [&] { ASSERT_TRUE(step(win, back_x, back_y)) << "no way back"; };
        auto open_row = [&](int y, int scroll) {
            wheel(win, scroll);
            ASSERT_TRUE(step(win, 200, y)) << "settings row at " << y << " did not open";
        };
        ASSERT_TRUE(step(win, 9 * 640 / 16, 580 - 31)) << "no settings view";

        open_row(other_row_scrolled, 10);
        click(win, 42, 219);  // "Enable Listen Before Transmit (LBT)"
        EXPECT_TRUE(stores("settings.db",
                           "SELECT config_value FROM SETTINGS WHERE config_name = 'EnableLbt';",
                           "0"));
        // At the end of the page: the call sign field comes before "Call
        // History" in the focus chain.
        wheel(win, 10);
        click(win, 373, 107);
        key("shift+Tab");
        replace_text("alpha");
        EXPECT_TRUE(eventually([&] { return setting("myCall") == "ALPHA"; }));
        screenshot("setup_other");
        back();

        // A device list is filled when the engine's answer comes: its popup
        // is opened again until the choice is stored.
        open_row(audio_row, -10);
        auto choose_device = [&](int box_y, const std::string& name) {
            EXPECT_TRUE(eventually(
                [&] {
                    if (!step(win, 420, box_y)) return false;
                    click(win, 300, box_y + 43);  // the first device: "system"
                    if (eventually([&] { return setting(name) == "system"; }, 3000)) return true;
                    key("Escape");
                    return false;
                },
                ui_ms))
                << name << " not stored";
        };
        choose_device(176, "audioInputDevice");
        choose_device(266, "audioOutputDevice");
        fill(win, 295, 221, "100");
        fill(win, 295, 311, "50");
        EXPECT_TRUE(eventually([&] {
            return setting("audioInputLevel") == "100" && setting("audioOutputLevel") == "50";
        }));
        screenshot("setup_audio");
        back();

        open_row(radio_row, -10);
        ASSERT_TRUE(step(win, 370, 129)) << "no radio list";
        click(win, 200, 28);  // "None", first in the list
        EXPECT_TRUE(eventually([&] { return setting("radioType") == "None@FF"; }));
        screenshot("setup_radio");
        back();

        open_row(channels_row, -10);
        ASSERT_TRUE(step(win, add_x, add_y)) << "no new-channel dialog";
        fill(win, 240, 168, "CH1");
        fill(win, 240, 213, "7102");
        click(win, 162, 303);  // "Enable Scanning" off
        click(win, 230, 457);  // OK
        EXPECT_TRUE(stores("channel.db", "SELECT name, frequency, scan, tx FROM CHANNEL;",
                           "CH1|7102000|0|1"));
        screenshot("setup_channel");
        back();

        open_row(networks_row, -10);
        ASSERT_TRUE(step(win, add_x, add_y)) << "no new-network page";
        fill(win, 320, 129, "NET1");
        click(win, 42, 221);  // "Enable Sounding" off
        click(win, 42, 313);  // "Enable Scanning" off
        wheel(win, 10);
        fill(win, 396, 149, "0");  // "Calling Cycle Length (secs)"
        ASSERT_TRUE(step(win, 71, 435)) << "no channel chooser";
        click(win, 200, 153);  // CH1
        screenshot("setup_network");
        ASSERT_TRUE(step(win, 160, 497)) << "the network was not saved";
        EXPECT_TRUE(stores("network.db",
                           "SELECT name, type, sound, preamble, tx, channels FROM NETWORK;",
                           "NET1|6|0|0|1|CH1"));
        back();

        open_row(addresses_row, -10);
        ASSERT_TRUE(step(win, add_x, add_y)) << "no new-address dialog";
        fill(win, 320, 235, address);
        click(win, 152, 325);  // "Primary"
        click(win, 225, 389);  // OK
        EXPECT_TRUE(stores("address.db", "SELECT address, network, primary_addr FROM ADDRESS;",
                           address + "|NET1|1"));
        screenshot("setup_address");
        back();
        // Back to the radio view.
        ASSERT_TRUE(step(win, 640 / 16, 580 - 31));
    }

    // A fresh station set up by a code plug, as an operator loads one:
    // Settings, Code Plugs, "Load From File", Overwrite, the file typed into
    // the file chooser. What the plug holds is read back from the engine's
    // files, and the plug's radio is opened (the page opens it last).
    void load_plug_by_overwrite(const std::string& file) {
        const std::string win = main_window();
        ASSERT_FALSE(win.empty());
        mark();
        ASSERT_TRUE(step(win, 9 * 640 / 16, 580 - 31)) << "no settings view";
        wheel(win, -10);
        ASSERT_TRUE(step(win, 200, 130)) << "no code-plug page";
        screenshot("plug_page");
        ASSERT_TRUE(step(win, plug_load_x, plug_load_y)) << "no merge dialog";
        click(win, plug_overwrite_x, plug_overwrite_y);
        screenshot("plug_overwrite");
        click(win, plug_ok_x, plug_ok_y);
        std::string chooser;
        ASSERT_TRUE(eventually(
            [&] { return !(chooser = x_window("^Load Code Plug From File$")).empty(); }, ui_ms))
            << "no file chooser";
        screenshot("plug_chooser");
        // No window manager: the keys go to the window under the pointer,
        // and its file name field may take the focus a moment after it
        // shows; typed again (over what the field holds) until it takes it.
        EXPECT_TRUE(eventually(
            [&] {
                x("windowraise " + chooser + " mousemove --window " + chooser + " 20 20");
                key("ctrl+a");
                type(file);
                key("Return");
                return eventually([&] { return x_window("^Load Code Plug From File$").empty(); },
                                  3000);
            },
            ui_ms))
            << "the file chooser did not take the file";
        EXPECT_TRUE(stores("channel.db", "SELECT name, frequency FROM CHANNEL;",
                           "VOICE1|7102000\nCH1|7102000"));
        EXPECT_TRUE(
            stores("network.db", "SELECT name, type, channels FROM NETWORK;", "NET1|6|CH1"));
        EXPECT_TRUE(stores("address.db", "SELECT address, network, primary_addr FROM ADDRESS;",
                           address + "|NET1|1"));
        EXPECT_TRUE(said("Open Driver Called", ui_ms)) << "the plug's radio was not opened";
        screenshot("plug_loaded");
    }
    // Where the code-plug page's controls are: "Load From File", and in the
    // merge dialog Overwrite and OK.
    static constexpr int plug_load_x = 107, plug_load_y = 129;
    static constexpr int plug_overwrite_x = 162, plug_overwrite_y = 316;
    static constexpr int plug_ok_x = 230, plug_ok_y = 380;
    // The visible window whose title matches `pattern`, or "".
    std::string x_window(const std::string& pattern) const {
        std::string id = x("search --onlyvisible --name '" + pattern + "' | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }

    void stop() {
        if (ws) ws->proc->stop(SIGTERM, wait_ms);
        if (app) {
            EXPECT_GE(app->stop(SIGTERM, 60000), 0) << "program " << address;
        }
    }
    void dump() {
        const std::string log = home.path + "/tavrel.app/db_1_2/debug.log";
        std::printf("%s", shell("grep -v 'Unhandled response' '" + log +
                                "' | tail -n 80 | sed 's/^/  " + address + " log| /'")
                              .c_str());
        if (!app) return;
        std::printf("station %s output:\n", address.c_str());
        const auto l = app->lines();
        for (std::size_t i = l.size() > 300 ? l.size() - 300 : 0; i < l.size(); ++i)
            if (l[i].find("Unhandled response") == std::string::npos)
                std::printf("  %s| %s\n", address.c_str(), l[i].c_str());
    }
};

// Two operators' stations on a JACK server of the case's own.
class OperatorsOnJack : public testing::Test {
protected:
    void start_jack() {
        a.shots = b.shots = std::string(TAVREL_SHOTS_DIR);
        ASSERT_TRUE(jack.start()) << jack.failure();
        setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    // A's output into B's input and back, by the ports the cards
    // registered, once they keep them (wire_sound_cards()).
    void cross_wire() {
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(wire_sound_cards({a.store.data_dir(), b.store.data_dir()}, "", 5000, &cards), "");
    }
    // The two sound cards as wired, (output, input) each.
    std::vector<std::pair<std::string, std::string>> cards;
    void TearDown() override {
        if (HasFailure()) {
            a.dump();
            b.dump();
            std::printf("JACK server %s:\n%s", jack.name.c_str(), jack.log().c_str());
        }
        b.stop();
        a.stop();
    }
    // Long periods, real-time scheduling and synchronous mode, as in the
    // two-engine test: on a loaded machine a client that misses a period
    // loses that period of air audio, and with it a word on the air (B then
    // misses the end of A's acknowledgement and drops the link, or files a
    // message without its last word).
    jack_test::private_server jack{
        "tavrel_ops_" + std::to_string(getpid()), {"-p", "1024"}, true, true};
    station a{"ALPHA"}, b{"BRAVO"};
};

class TwoOperators : public OperatorsOnJack {
protected:
    void SetUp() override {
        start_jack();
        ASSERT_FALSE(HasFatalFailure());
        // A starts from nothing and is set up through its pages; B's engine
        // stores its set-up before its program starts.
        b.configure_store();
        ASSERT_FALSE(HasFatalFailure());
        a.start_program();
        ASSERT_FALSE(HasFatalFailure());
        a.set_up_through_pages();
        ASSERT_FALSE(HasFatalFailure());
        b.start_program();
        ASSERT_FALSE(HasFatalFailure());
        a.tune();
        b.tune();
        cross_wire();
    }
};

// Where the main window's controls are, in a window of its first size, and
// those of the call window (480 x 480): the inbound page's ANSWER, and END
// CALL among the four buttons of a linked ALE call.
struct layout {
    static constexpr int keypad_tab_x = 3 * 80 + 40, radio_tab_x = 40, tab_y = 580 - 25;
    static constexpr int address_x = 300, address_y = 55;
    static constexpr int call_button_x = 258, call_button_y = 137;
    static constexpr int message_button_x = 382;
    // The conversation window (640 x 480): its compose field.
    static constexpr int compose_x = 410, compose_y = 453;
    // "Open" in the received-message dialog.
    static constexpr int open_message_x = 235, open_message_y = 379;
    static constexpr int network_row_x = 320, network_row_y = 75;
    // The first row of the channel drawer's manual list.
    static constexpr int manual_row_y = 95;
    static constexpr int answer_x = 308, answer_y = 424;
    static constexpr int end_call_x = 287, end_call_y = 430;
    // While the call goes out END CALL is the row's only button.
    static constexpr int end_call_calling_x = 240;
    // MESSAGE, first of the four buttons.
    static constexpr int in_call_message_x = 99;
    // The conversation window's "New message", at the top of its list.
    static constexpr int new_message_x = 215, new_message_y = 20;
};

// The visible window whose title matches `pattern`, or "".
std::string window_named(station& s, const std::string& pattern) { return s.x_window(pattern); }

// The call window of a station (its title ends in "Call").
std::string call_window(station& s) {
    std::string id = s.x("search --onlyvisible --name 'Call$' | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// From A's keypad: B's address, the call or message button at `button_x`,
// then NET1 in the network drawer; a screenshot at each step.
void keypad_on_net1(station& a, int button_x, const std::string& step) {
    const std::string win = a.main_window();
    ASSERT_FALSE(win.empty());
    a.click(win, layout::keypad_tab_x, layout::tab_y);
    a.click(win, layout::address_x, layout::address_y);
    a.key("ctrl+a BackSpace");
    a.type("BRAVO");
    a.screenshot(step + "keypad");
    a.click(win, button_x, layout::call_button_y);
    ASSERT_TRUE(a.said("network drawer: NET1", ui_ms)) << "no network drawer";
    a.screenshot(step + "network_drawer");
    a.click(win, layout::network_row_x, layout::network_row_y);
}

// A calls B on the network's best channel, from the keypad (B's address,
// the network drawer, the channel drawer) or from the command box (Ctrl+K,
// "call", B's name, the network, the automatic channel); the call links and
// rings at B.
void a_calls_b(station& a, station& b, const std::string& step, bool command_box = false) {
    a.mark();
    b.mark();
    const std::string win = a.main_window();
    ASSERT_FALSE(win.empty());
    if (command_box) {
        a.click(win, layout::radio_tab_x, layout::tab_y);
        a.key("ctrl+k");
        a.type("call");
        ASSERT_TRUE(a.said("cliCmdQuery pattern = call", ui_ms)) << "no command box";
        a.key("Return");
        ASSERT_TRUE(a.said("called with args = call", ui_ms));
        a.type("bravo");
        a.screenshot(step + "command_box_name");
        a.key("Return");
        ASSERT_TRUE(a.said("called with args = call Bravo", ui_ms)) << "no network step";
        a.key("Return");
        ASSERT_TRUE(a.said("network NET1", ui_ms)) << "no network step";
        a.screenshot(step + "command_box_channel");
        // The automatic channel comes first.
        a.key("Return");
        ASSERT_TRUE(a.said("EXECUTE call Bravo NET1 BRAVO AUTO", ui_ms));
    } else {
        keypad_on_net1(a, layout::call_button_x, step);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_TRUE(a.said("channel drawer opened", ui_ms)) << "no channel drawer";
        a.screenshot(step + "channel_drawer");
        // "Auto Select Best" has the focus.
        a.key("Return");
    }
    ASSERT_TRUE(eventually([&] { return !call_window(a).empty(); }, ui_ms)) << "no call window";
    a.screenshot(step + "calling");

    ASSERT_TRUE(a.said("call window: Call Linked.", link_ms)) << "A's call window never linked";
    // B's call window opens on the inbound page (its status line is logged
    // when it changes, so only at the first call).
    ASSERT_TRUE(eventually([&] { return !call_window(b).empty(); }, link_ms)) << "B never rang";
    if (step.empty()) {
        EXPECT_TRUE(b.said("inbound call window: Inbound call", ui_ms));
    }
    a.beside_main("Call$");
    b.beside_main("Call$");
    a.screenshot(step + "linked");
    b.screenshot(step + "inbound");
}

// B answers in the call window, which turns into the call page.
void b_answers(station& b, const std::string& step) {
    const std::string win = call_window(b);
    ASSERT_FALSE(win.empty());
    // The waterfall window may lie over it.
    b.x("windowraise " + win);
    b.click(win, layout::answer_x, layout::answer_y);
    ASSERT_TRUE(b.said("call window: Call answered.", ui_ms)) << "B's answer did not take";
    b.screenshot(step + "answered");
}

// `from` ends the call with END CALL: an ALE call ends by leaving the link
// (never a selective call's CW hang-up), and both sides see it end.
void hang_up(station& from, station& other, const std::string& step) {
    from.mark();
    other.mark();
    const std::string win = call_window(from);
    ASSERT_FALSE(win.empty());
    from.x("windowraise " + win);
    from.click(win, layout::end_call_x, layout::end_call_y);
    ASSERT_TRUE(from.said("call window: Hang up call...", ui_ms))
        << from.address << "'s END CALL did not hang up";
    from.screenshot(step + "hung_up");
    EXPECT_TRUE(other.said("call window: Call Hungup.", link_ms))
        << other.address << " never saw the call end";
    EXPECT_FALSE(from.said("Sending CW ID...", 1000));
    // Both call windows close, and a new call can start.
    EXPECT_TRUE(eventually([&] { return call_window(from).empty(); }, ui_ms));
    EXPECT_TRUE(eventually([&] { return call_window(other).empty(); }, ui_ms));
    other.screenshot(step + "ended");
}

// A writes `text` to B from the call window's MESSAGE (marking both logs
// first): the conversation window opens and A's call window tells a message
// going out. The conversation window's id, empty when it did not open.
std::string write_on_the_link(station& a, station& b, const std::string& text) {
    a.mark();
    b.mark();
    const std::string call = call_window(a);
    EXPECT_FALSE(call.empty());
    if (call.empty()) return "";
    a.x("windowraise " + call);
    a.click(call, layout::in_call_message_x, layout::end_call_y);
    EXPECT_TRUE(a.said("conversation window: conversation with BRAVO", ui_ms))
        << "no conversation window from MESSAGE";
    std::string conv;
    EXPECT_TRUE(eventually([&] { return !(conv = window_named(a, "Messaging$")).empty(); }));
    if (conv.empty()) return "";
    a.x("windowmove " + conv + " 0 0");
    a.click(conv, layout::compose_x, layout::compose_y);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    a.type(text);
    a.key("Return");
    EXPECT_TRUE(a.said("call window: Sending message...", link_ms));
    return conv;
}

// On the link, A writes to B from the call window's MESSAGE: A's call
// window tells a message going out (never "Calling..."). B opens it from
// the received-message dialog: the conversation window opens and B's call
// window, with END CALL, stays. Escape in B's call window asks "Hangup?"
// and Cancel keeps the link.
void message_on_the_link(station& a, station& b) {
    const std::string conv = write_on_the_link(a, b, "on the link");
    ASSERT_FALSE(conv.empty());
    EXPECT_FALSE(a.said("call window: Calling...", 1000));
    a.screenshot("second_message_on_the_link");
    // Out of the main window's way.
    a.x("windowmove " + conv + " 660 0");
    EXPECT_TRUE(eventually(
        [&] {
            return b.sql("SELECT count(*) FROM Conversations WHERE message = 'ON THE LINK';") ==
                   "1\n";
        },
        link_ms))
        << "B's conversations: " << b.sql("SELECT * FROM Conversations;");

    b.click(b.main_window(), layout::open_message_x, layout::open_message_y);
    EXPECT_TRUE(b.said("conversation window: conversation with ALPHA", ui_ms))
        << "B's conversation window did not open on A";
    const std::string b_call = call_window(b);
    ASSERT_FALSE(b_call.empty()) << "B's call window went with the link still up";
    b.beside_main("Messaging$");
    // Lower on the screen, so the shot shows both windows.
    b.x("windowmove " + b_call + " 800 320 windowraise " + b_call);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    b.screenshot("second_message_opened_on_the_link");

    // No window manager: the keys go to the window under the pointer.
    b.x("mousemove --window " + b_call + " 240 60");
    b.key("Escape");
    EXPECT_TRUE(eventually([&] { return !window_named(b, "^Hangup Call$").empty(); }, ui_ms))
        << "Escape did not ask";
    EXPECT_FALSE(call_window(b).empty());
    b.screenshot("second_escape_asks_hangup");
    const std::string hangup = window_named(b, "^Hangup Call$");
    b.x("windowraise " + hangup + " mousemove --window " + hangup + " 20 20");
    b.key("Escape");
    EXPECT_TRUE(eventually([&] { return window_named(b, "^Hangup Call$").empty(); }, ui_ms));
    EXPECT_FALSE(b.said("call window: Hang up", 1000));
    EXPECT_FALSE(call_window(b).empty()) << "Cancel left the link";
    EXPECT_FALSE(a.said("call window: Call Hungup.", 1000));
}

// How many times the station's transmitter has been keyed (its radio
// repeats the PTT state; only changes count).
int keyings(station& s) {
    int n = 0;
    bool on = false;
    for (const auto& f : s.ws->frames()) {
        if (f.type() != PTT) continue;
        const bool now = f.data().find("\"ptt\":true") != std::string::npos;
        n += now && !on;
        on = now;
    }
    return n;
}

// On the link A writes `text` to B from the call window's MESSAGE and
// presses END CALL while B answers it (B's transmitter keyed again): the call
// window cuts the message under way and hangs the link up. The conversation
// window's id, empty (and the case failed) when a step did not come.
std::string end_call_while_b_answers(station& a, station& b, const std::string& text) {
    const std::string call = call_window(a);
    const int b_keyed = keyings(b);
    const std::string conv = write_on_the_link(a, b, text);
    if (conv.empty()) return "";
    a.x("windowmove " + conv + " 660 0");
    if (!eventually([&] { return keyings(b) > b_keyed; }, link_ms)) {
        ADD_FAILURE() << "B never answered the message";
        return "";
    }
    a.x("windowraise " + call);
    a.click(call, layout::end_call_x, layout::end_call_y);
    if (!a.said("call window: Hang up call...", ui_ms)) {
        ADD_FAILURE() << "END CALL did not hang up";
        return "";
    }
    return conv;
}

// A's window of a link that stood and was hung up ends on the link's end,
// as B's does: never on "Call aborted.", which is for a call that never
// linked.
void a_ends_on_the_links_end(station& a) {
    EXPECT_TRUE(a.said("call window: Call Hungup.", link_ms))
        << "A's window never saw its link end";
    EXPECT_FALSE(a.said("call window: Call aborted.", 100)) << "A's window said aborted";
}

TEST_F(TwoOperators, OperatorACallsBFromTheKeypadAndTheCommandBoxBAnswersAndEachSideHangsUp) {
    // B's waterfall is open, so the call it hears is marked on the ALE tones.
    b.open_waterfall();
    ASSERT_FALSE(HasFatalFailure());
    a.screenshot("started");
    b.screenshot("started");
    a_calls_b(a, b, "");
    ASSERT_FALSE(HasFatalFailure());

    // B's waterfall marks the call it heard on the ALE tones, 750 to 2500 Hz:
    // the mark is drawn at the next row and scrolls down at 7.8 rows a
    // second, below the marker strips (70 pixels) some 10 s after B heard
    // the call, which was before the link: shots until it is there.
    const std::string shot = std::string(TAVREL_SHOTS_DIR) + "/BRAVO_waterfall_ale_call.png";
    // White pixels under the strips across the ALE tones: the five marked
    // rows over the eight tone bands (the received text beside them is
    // white too).
    int white = 0;
    EXPECT_TRUE(eventually(
        [&] {
            b.waterfall_shot(shot);
            white = std::atoi(shell("convert '" + shot + "' -crop " +
                                    std::to_string((2590 - 660) * 640 / 4000) + "x160+" +
                                    std::to_string(660 * 640 / 4000) + "+75 +repage -colorspace " +
                                    "gray -threshold 94% -format '%[fx:int(mean*w*h+0.5)]' info:")
                                  .c_str());
            return white > 200;
        },
        ui_ms))
        << "no ALE mark in " << shot << " (" << white << " white pixels)";

    // Both front ends logged the link in their own files.
    EXPECT_TRUE(eventually([&] { return a.sql("SELECT count(*) FROM MyCalls;") != "0\n"; }))
        << a.sql(".tables");
    EXPECT_TRUE(eventually([&] { return b.sql("SELECT count(*) FROM MyCalls;") != "0\n"; }))
        << b.sql(".tables");

    // B answers and A ends the call; then A calls again, B answers and B
    // ends it.
    b_answers(b, "");
    ASSERT_FALSE(HasFatalFailure());
    hang_up(a, b, "");
    ASSERT_FALSE(HasFatalFailure());
    // The second call goes out from A's command box, to B in A's directory.
    a.sql(
        "INSERT INTO Contacts (addresses, networks, types, name, title, avatar) VALUES "
        "('BRAVO', 'NET1', 'ALE', 'Bravo', '--', '--');");
    a_calls_b(a, b, "second_", true);
    ASSERT_FALSE(HasFatalFailure());
    b_answers(b, "second_");
    ASSERT_FALSE(HasFatalFailure());
    message_on_the_link(a, b);
    ASSERT_FALSE(HasFatalFailure());
    hang_up(b, a, "second_");
    ASSERT_FALSE(HasFatalFailure());

    // A writes to B in the conversation window: the keypad's "message"
    // opens it for B's address on the network; what A types goes out
    // through the window's send (on a channel already chosen, or through
    // its channel drawer) and B files it as it came.
    a.mark();
    keypad_on_net1(a, layout::message_button_x, "message_");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(a.said("conversation window: conversation with BRAVO", ui_ms))
        << "no conversation window";
    std::string conv;
    ASSERT_TRUE(eventually(
        [&] {
            conv = a.x("search --onlyvisible --name 'Messaging$' | head -n 1");
            while (!conv.empty() && (conv.back() == '\n' || conv.back() == ' ')) conv.pop_back();
            return !conv.empty();
        },
        ui_ms));
    // No window manager: the keys go to the window under the pointer. The
    // compose field takes the focus a second after the window opens.
    a.x("windowmove " + conv + " 0 0");
    a.click(conv, layout::compose_x, layout::compose_y);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    a.type("hello b file:///etc/passwd");
    a.key("Return");
    // With no channel chosen for B yet the channel drawer asks first;
    // "Auto Select Best" has the focus.
    if (a.said("choosing a channel for BRAVO", 3000)) {
        ASSERT_TRUE(a.said("channel drawer opened", ui_ms));
        a.key("Return");
    }
    a.screenshot("message_typed");
    // The ALE message alphabet has no small letters: it goes out upper-cased.
    const std::string heard = "HELLO B FILE:///ETC/PASSWD";
    EXPECT_TRUE(eventually(
        [&] {
            return a.sql(
                       "SELECT author, recipient, message FROM Conversations WHERE message <> "
                       "'ON THE LINK';") == "Me|BRAVO|" + heard + "\n";
        },
        ui_ms))
        << "A's conversations: " << a.sql("SELECT * FROM Conversations;");
    std::string stored;
    EXPECT_TRUE(eventually(
        [&] {
            stored = b.sql("SELECT author, message FROM Conversations;");
            return stored.find("ALPHA|" + heard + "\n") != std::string::npos;
        },
        link_ms))
        << "B's conversations: " << b.sql("SELECT * FROM Conversations;");
    b.screenshot("message");
    // B opens it from the received-message dialog: its conversation window
    // shows A's side.
    b.mark();
    b.click(b.main_window(), layout::open_message_x, layout::open_message_y);
    EXPECT_TRUE(b.said("conversation window: conversation with ALPHA", ui_ms))
        << "B's conversation window did not open on A";
    b.beside_main("Messaging$");
    b.screenshot("conversation");

    // "New message" in A's conversation window asks whom to write to.
    a.mark();
    a.click(conv, layout::new_message_x, layout::new_message_y);
    EXPECT_TRUE(a.said("called with args = message", ui_ms)) << "not the message dialogue";
    a.screenshot("new_message");
}

// B's operator sets a fresh station up by loading a station code plug by
// Overwrite: radio None, VOX, the card "system", a voice channel VOICE1 and
// CH1 on 7102 kHz, the ALE network NET1 on CH1 and the own address on it.
// Nothing else is done there: no channel is chosen, the radio never tuned.
// A's station, stored by its engine, holds VOICE1 before CH1 as well.
class TwoOperatorsPlugLoaded : public OperatorsOnJack {
protected:
    void SetUp() override {
        start_jack();
        ASSERT_FALSE(HasFatalFailure());
        a.configure_store("VOICE1");
        ASSERT_FALSE(HasFatalFailure());
        a.start_program();
        ASSERT_FALSE(HasFatalFailure());
        b.start_program();
        ASSERT_FALSE(HasFatalFailure());
        const std::string plug = b.home.path + "/station.oxp";
        std::ofstream(plug) << "[General]\nVersion=1.0\nDate=d\nFormatVersion=1.0\nCreated=c\n"
                               "Comment=station\n"
                               "[Radio]\nRadioType=None@FF\nAlePttMethod=VOX\n"
                               "PttSerialDevice=None\nCatSerialDevice=None\n"
                               "CatSerialDeviceBaud=19200\nCatSerialDeviceBits=8\n"
                               "CatSerialDeviceParity=0\nCatSerialDeviceStopbits=1\n"
                               "CatSerialDeviceRtscts=0\n"
                               "[Audio]\nAudioInputDevice=system\nAudioOutputDevice=system\n"
                               "AudioInputLevel=100\nAudioOutputLevel=50\nOperatorAudioEnable=0\n"
                               "OperatorAudioInputDevice=--\nOperatorAudioOutputDevice=--\n"
                               "OperatorAudioInputLevel=25\nOperatorAudioOutputLevel=25\n"
                               "[Channels]\nChannel1=VOICE1,7102000,7102000,0,1,0\n"
                               "Channel2=CH1,7102000,7102000,0,1,0\n"
                               "[Networks]\nNetwork1=NET1,0,6,300,0,0,None,0,1,0\n"
                               "[NET1 Channels]\nChan1=CH1,USB\n"
                               "[ALE Self Addresses]\nSelfAddr1=BRAVO,NET1,1\n";
        b.load_plug_by_overwrite(plug);
        ASSERT_FALSE(HasFatalFailure());
        a.tune();
        cross_wire();
    }
    // The channel B's radio controller holds, as GET_CHANNEL answers.
    std::string b_channel() {
        RadioControllerCtrlMsg get;
        get.set_type(GET_CHANNEL);
        RadioControllerCtrlMsg r;
        r.ParseFromString(ws_request(*b.ws, GET_CHANNEL, get));
        return r.channels_size() == 1 ? r.channels(0).name() : std::string();
    }
};

// The plug-loaded station listens on the channel it shows: it rings at A's
// call and answers. Then B's operator steps its radio to VOICE1 and A calls
// on the channel it picks from the channel drawer's Manual Select, which
// lists NET1's own channel: both call windows name CH1, the network's
// channel, not the voice channel beside it that B's radio sits on.
TEST_F(TwoOperatorsPlugLoaded, AStationSetUpByAPlugAnswersAndTheCallWindowsNameTheNetworksChannel) {
    a_calls_b(a, b, "plug_");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(a.said("call window: Call Linked. [CH1  7102 kHz]", ui_ms));
    EXPECT_TRUE(b.said("inbound call window rings [CH1  7102 kHz]", ui_ms));
    b_answers(b, "plug_");
    ASSERT_FALSE(HasFatalFailure());
    hang_up(a, b, "plug_");
    ASSERT_FALSE(HasFatalFailure());

    for (int i = 0; i < 3 && b_channel() != "VOICE1"; ++i) {
        RadioControllerCtrlMsg up;
        up.set_type(CHANNEL_UP);
        ASSERT_EQ(ws_reply_type(*b.ws, CHANNEL_UP, up), OK);
    }
    ASSERT_EQ(b_channel(), "VOICE1");

    a.mark();
    b.mark();
    keypad_on_net1(a, layout::call_button_x, "plug_second_");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(a.said("channel drawer opened", ui_ms)) << "no channel drawer";
    // Manual Select is below "Auto Select Best", which has the focus.
    a.key("Down");
    a.key("Return");
    EXPECT_TRUE(a.said("channel list of NET1: CH1", ui_ms)) << "the manual list";
    a.screenshot("plug_manual_list");
    a.click(a.main_window(), layout::network_row_x, layout::manual_row_y);
    ASSERT_TRUE(eventually([&] { return !call_window(a).empty(); }, ui_ms)) << "no call window";
    ASSERT_TRUE(a.said("call window: Call Linked. [CH1  7102 kHz]", link_ms))
        << "A's call window never linked on CH1";
    ASSERT_TRUE(eventually([&] { return !call_window(b).empty(); }, link_ms)) << "B never rang";
    EXPECT_TRUE(b.said("inbound call window rings [CH1  7102 kHz]", ui_ms))
        << "B's window does not name the network's channel";
    b.beside_main("Call$");
    b.screenshot("plug_inbound_on_voice1");
    b_answers(b, "plug_second_");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(b.said("call window: Call answered. [CH1  7102 kHz]", ui_ms));
    hang_up(b, a, "plug_second_");
}

// A calls B, B answers; on the link A writes to B from the call window's
// MESSAGE and presses END CALL while B's answer to the message is on the air
// (the call window cuts the message under way). Both windows say the call
// was hung up and close, A's leave-link goes out, and A never answers what
// B still sent as if it were a call.
TEST_F(TwoOperators, EndCallWhileBAnswersAMessageEndsTheCallOnBothSides) {
    a_calls_b(a, b, "");
    ASSERT_FALSE(HasFatalFailure());
    b_answers(b, "");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(end_call_while_b_answers(a, b, "end call check").empty());
    a.screenshot("end_call_during_the_answer");
    EXPECT_TRUE(b.said("call window: Call Hungup.", link_ms)) << "B never saw the call end";
    a_ends_on_the_links_end(a);
    EXPECT_TRUE(eventually([&] { return call_window(a).empty(); }, ui_ms));
    EXPECT_TRUE(eventually([&] { return call_window(b).empty(); }, ui_ms));
    b.screenshot("end_call_during_the_answer_ended");
    EXPECT_TRUE(a.said("LEAVING LINK", link_ms)) << "A sent no leave-link";
    for (const auto& f : a.ws->frames()) {
        if (f.type() != LCEVT_USER_STATUS_MESSAGE) continue;
        LinkControllerRxMsg m;
        m.ParseFromString(f.data());
        EXPECT_NE(m.message(), "Sending ALE Response...");
        EXPECT_NE(m.message(), "No acknowledgment. Unlinked.");
    }
}

// A calls B, B answers; then a neighbour's scanning call to another station
// fills the channel, and A's operator presses END CALL while it goes on. A
// keys its leave-link only once the neighbour's call has ended, so B hears
// it: both windows say the call ended and close.
TEST_F(TwoOperators, EndCallWhileANeighboursCallFillsTheChannelEndsTheCallOnBothSides) {
    neighbour charlie(TAVREL_MODEMTOOL_EXE, TAVREL_AIR_PLAY_EXE);
    ASSERT_TRUE(charlie.ready()) << "the neighbour's call was not made or its player not started";
    for (const auto& card : cards)
        ASSERT_TRUE(connect_and_check(charlie.port(), card.second, within_case(wait_ms)))
            << "the neighbour's player was not wired into " << card.second;
    a_calls_b(a, b, "neighbour_");
    ASSERT_FALSE(HasFatalFailure());
    b_answers(b, "neighbour_");
    ASSERT_FALSE(HasFatalFailure());
    a.mark();
    b.mark();
    charlie.play();
    ASSERT_TRUE(a.said("TO[DEL]", link_ms)) << "A never heard the neighbour's call";
    const int a_keyed = keyings(a);
    const std::string win = call_window(a);
    ASSERT_FALSE(win.empty());
    a.x("windowraise " + win);
    a.click(win, layout::end_call_x, layout::end_call_y);
    ASSERT_TRUE(a.said("call window: Hang up call...", ui_ms)) << "END CALL did not hang up";
    bool over = false;
    ASSERT_TRUE(eventually(
        [&] {
            over = charlie.played();
            return over || keyings(a) > a_keyed;
        },
        link_ms));
    EXPECT_TRUE(over) << "A keyed its leave-link over the neighbour's call";
    EXPECT_TRUE(b.said("call window: Call Hungup.", link_ms)) << "B never saw the call end";
    EXPECT_TRUE(eventually([&] { return call_window(a).empty(); }, ui_ms));
    EXPECT_TRUE(eventually([&] { return call_window(b).empty(); }, ui_ms));
    EXPECT_TRUE(a.said("LEAVING LINK", link_ms)) << "A sent no leave-link";
    EXPECT_FALSE(a.said("TO [] TWS", 100)) << "a leave-link that names nobody";
}

// A calls B, B answers; then a neighbour's scanning call fills the channel
// and A's operator presses END CALL while it goes on: A's leave-link waits
// for the channel, and A's call window of the link stays meanwhile. Within
// seconds A calls B again, from the keypad or from the command box: the
// shown window turns to the new call, which goes to the engine and waits
// for the hang-up ("Call waits for the hang-up to end..."), never said
// linked before it is; once the leave-link has gone B rings, and the new
// call links, its window never taking the old link's end for its own.
void call_again_while_the_leave_link_waits(
    station& a, station& b, const std::vector<std::pair<std::string, std::string>>& cards,
    bool command_box) {
    const std::string step = command_box ? "busy_box_" : "busy_keypad_";
    neighbour charlie(TAVREL_MODEMTOOL_EXE, TAVREL_AIR_PLAY_EXE);
    ASSERT_TRUE(charlie.ready()) << "the neighbour's call was not made or its player not started";
    for (const auto& card : cards)
        ASSERT_TRUE(connect_and_check(charlie.port(), card.second, within_case(wait_ms)))
            << "the neighbour's player was not wired into " << card.second;
    if (command_box)
        a.sql(
            "INSERT INTO Contacts (addresses, networks, types, name, title, avatar) VALUES "
            "('BRAVO', 'NET1', 'ALE', 'Bravo', '--', '--');");
    a_calls_b(a, b, step);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    b_answers(b, step);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    a.mark();
    charlie.play();
    ASSERT_TRUE(a.said("TO[DEL]", link_ms)) << "A never heard the neighbour's call";
    const int a_keyed = keyings(a);
    const std::string win = call_window(a);
    ASSERT_FALSE(win.empty());
    a.x("windowraise " + win);
    a.click(win, layout::end_call_x, layout::end_call_y);
    ASSERT_TRUE(a.said("call window: Hang up call...", ui_ms)) << "END CALL did not hang up";
    // The window of the link being hung up stays while the leave-link waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_FALSE(call_window(a).empty()) << "A's window went before its hang-up ended";
    EXPECT_FALSE(a.said("call window: Call Hungup.", 100));
    a.screenshot(step + "hanging_up");

    // The call again, while the neighbour still fills the channel.
    a.mark();
    b.mark();
    const std::string main = a.main_window();
    ASSERT_FALSE(main.empty());
    if (command_box) {
        a.click(main, layout::radio_tab_x, layout::tab_y);
        a.key("ctrl+k");
        a.type("call");
        ASSERT_TRUE(a.said("cliCmdQuery pattern = call", ui_ms)) << "no command box";
        a.key("Return");
        ASSERT_TRUE(a.said("called with args = call", ui_ms));
        a.type("bravo");
        a.key("Return");
        ASSERT_TRUE(a.said("called with args = call Bravo", ui_ms)) << "no network step";
        a.key("Return");
        ASSERT_TRUE(a.said("network NET1", ui_ms)) << "no network step";
        a.key("Return");
        ASSERT_TRUE(a.said("EXECUTE call Bravo NET1 BRAVO AUTO", ui_ms));
    } else {
        keypad_on_net1(a, layout::call_button_x, step + "again_");
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_TRUE(a.said("channel drawer opened", ui_ms)) << "no channel drawer";
        a.key("Return");
    }
    const bool channel_busy = !charlie.played();
    EXPECT_TRUE(a.said("call window: Call waits for the hang-up to end...", ui_ms))
        << "the call did not wait for the hang-up"
        << (channel_busy ? "" : " (the neighbour's call had ended: the machine was too slow)");
    EXPECT_FALSE(a.said("call window: Call linked.", 500)) << "a link that is ending said linked";
    EXPECT_EQ(keyings(a), a_keyed) << "A keyed over the neighbour's call";
    EXPECT_FALSE(call_window(a).empty()) << "the new call has no window";
    a.beside_main("Call$");
    a.screenshot(step + "call_waits");

    // The leave-link goes once the channel is clear; B's window of the old
    // link ends, B rings at the new call, and it links.
    EXPECT_TRUE(b.said("call window: Call Hungup.", link_ms)) << "B never heard the old link end";
    EXPECT_TRUE(b.said("inbound call window rings", link_ms)) << "B never rang at the new call";
    ASSERT_TRUE(a.said("call window: Call Linked.", link_ms)) << "the new call never linked";
    EXPECT_FALSE(a.said("call window: Call Hungup.", 100))
        << "the old link's end in the new window";
    EXPECT_TRUE(a.said("LEAVING LINK", 100)) << "A sent no leave-link";
    EXPECT_FALSE(a.said("TO [] TWS", 100)) << "a leave-link that names nobody";
    EXPECT_TRUE(charlie.played());
    b.beside_main("Call$");
    a.screenshot(step + "linked_again");
    b_answers(b, step + "again_");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    hang_up(a, b, step + "again_");
}

TEST_F(TwoOperators, ACallFromTheKeypadWhileTheLeaveLinkWaitsForAClearChannelGoesOutAfterIt) {
    call_again_while_the_leave_link_waits(a, b, cards, false);
}

TEST_F(TwoOperators, ACallFromTheCommandBoxWhileTheLeaveLinkWaitsForAClearChannelGoesOutAfterIt) {
    call_again_while_the_leave_link_waits(a, b, cards, true);
}

// A calls B and presses END CALL while its call is still going out, 0.3 s
// after its transmitter keyed. The call, cut before it left whole, is over
// at once: A's window says it was aborted, to the end (never "Call
// Hungup."), and closes; A's engine holds no hang-up for it, so the call A
// places right after runs at once (its window never says it waits) and
// links both.
TEST_F(TwoOperators, EndCallWhileTheCallGoesOutAbortsItAndTheNextCallRunsAtOnce) {
    a.mark();
    b.mark();
    const int a_keyed = keyings(a);
    keypad_on_net1(a, layout::call_button_x, "abort_");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(a.said("channel drawer opened", ui_ms)) << "no channel drawer";
    a.key("Return");
    ASSERT_TRUE(eventually([&] { return !call_window(a).empty(); }, ui_ms)) << "no call window";
    const std::string call = call_window(a);
    ASSERT_TRUE(eventually([&] { return keyings(a) > a_keyed; }, link_ms)) << "A never keyed";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.x("windowraise " + call);
    a.click(call, layout::end_call_calling_x, layout::end_call_y);
    EXPECT_TRUE(a.said("call window: Call aborted.", ui_ms)) << "END CALL did not abort";
    a.screenshot("abort_while_calling");
    EXPECT_TRUE(eventually([&] { return call_window(a).empty(); }, ui_ms));
    EXPECT_FALSE(a.said("call window: Call Hungup.", 1000)) << "the aborted call said hung up";
    EXPECT_FALSE(a.said("Aborted call over", 100)) << "A held a hang-up for the cut call";

    // The next call runs at once and links.
    a_calls_b(a, b, "after_abort_");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(a.said("Call waits for the hang-up to end...", 100));
    b_answers(b, "after_abort_");
    ASSERT_FALSE(HasFatalFailure());
    hang_up(a, b, "after_abort_");
}

// In the picture `file` of a conversation window, how many pixels of
// `colour` (within 5 %: the smoothed edges of a mark aside) lie on the blue
// of the own messages in its message list (right of the conversation index,
// above the compose row); -1 when the list shows no own message.
int pixels_on_own_bubbles(const std::string& file, const std::string& colour) {
    const std::string list = "convert-im6.q16 '" + file + "' -crop 350x400+290+24 +repage ";
    std::string bubbles = shell(list + "-fuzz 3% -fill black +opaque '#007aff' -fill white " +
                                "-opaque '#007aff' -format '%@' info:");
    while (!bubbles.empty() && std::isspace(static_cast<unsigned char>(bubbles.back())))
        bubbles.pop_back();
    if (bubbles.empty() || bubbles[0] == '0') return -1;
    return std::atoi(shell(list + "-crop " + bubbles + " +repage -fuzz 5% -fill black +opaque '" +
                           colour + "' -fill white -opaque '" + colour +
                           "' -colorspace gray -format '%[fx:int(mean*w*h+0.5)]' info:")
                         .c_str());
}

// A calls B, B answers; on the link A writes to B from the call window's
// MESSAGE. B hears it whole and answers, but its answer is lost on the way
// (B's card plays at level 0 from now on), and A presses END CALL while B
// answers. B has stored the message whole; A's conversation shows it sent
// without an acknowledgement (status 3, a plain mark and "Sent, not
// acknowledged" under it), never failed: no red failure mark on the screen,
// and the operator is not led to send it again.
TEST_F(TwoOperators, EndCallBeforeBsAcknowledgementIsHeardShowsTheMessageSentNotAcknowledged) {
    a_calls_b(a, b, "unacked_");
    ASSERT_FALSE(HasFatalFailure());
    b_answers(b, "unacked_");
    ASSERT_FALSE(HasFatalFailure());
    AudioControlMsg silent;
    silent.set_type(SET_OUTPUT_LEVEL);
    silent.set_value(0.0f);
    ASSERT_EQ(ws_reply_type(*b.ws, SET_OUTPUT_LEVEL, silent), OK);
    const std::string call = call_window(a);
    const int b_keyed = keyings(b);
    const std::string conv = write_on_the_link(a, b, "sent whole");
    ASSERT_FALSE(conv.empty());
    // It left A whole, and B stored it whole.
    ASSERT_TRUE(a.said("conversation window: message to BRAVO: status 3", link_ms))
        << "A's message was not said sent whole";
    EXPECT_TRUE(eventually(
        [&] {
            return b.sql(
                       "SELECT count(*) FROM Conversations WHERE author = 'ALPHA' AND "
                       "message = 'SENT WHOLE';") != "0\n";
        },
        link_ms))
        << "B's conversations: " << b.sql("SELECT * FROM Conversations;");
    // B answers the message; A never hears it.
    ASSERT_TRUE(eventually([&] { return keyings(b) > b_keyed; }, link_ms))
        << "B never answered the message";
    a.x("windowraise " + call);
    a.click(call, layout::end_call_x, layout::end_call_y);
    EXPECT_TRUE(a.said("call window: Hang up call...", ui_ms)) << "END CALL did not hang up";
    EXPECT_TRUE(b.said("call window: Call Hungup.", link_ms)) << "B never saw the call end";
    a_ends_on_the_links_end(a);
    EXPECT_TRUE(eventually([&] { return call_window(a).empty(); }, ui_ms));

    EXPECT_EQ(a.sql("SELECT author, recipient, status FROM Conversations WHERE message = "
                    "'SENT WHOLE';"),
              "Me|BRAVO|3\n");
    EXPECT_FALSE(a.said("message to BRAVO: status -1", 1000));
    // The conversation window as the operator sees it: on the message, the
    // plain mark's light grey, and no red of the failure mark.
    a.x("windowmove " + conv + " 0 0 windowraise " + conv);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    a.screenshot("end_call_before_the_acknowledgement");
    const std::string shot = std::string(TAVREL_SHOTS_DIR) + "/ALPHA_conversation_unacked.png";
    shell("import-im6.q16 -display " + a.screen.name + " -window " + conv + " '" + shot + "'");
    EXPECT_GT(pixels_on_own_bubbles(shot, "#e0e0e0"), 10) << "no plain mark in " << shot;
    EXPECT_EQ(pixels_on_own_bubbles(shot, "#c62828"), 0) << "a failure mark in " << shot;
}

// A calls B, B answers; on the link A writes to B and presses END CALL
// while B answers the message, an answer lost on the way (B's card at level
// 0), so A's hang-up waits out the answer's time, and A's call window
// shows it. Meanwhile A calls B again from the command box: the window
// turns to the new call, which waits for the hang-up ("Call waits for the
// hang-up to end..."), and follows it alone, never taking the old link's
// end for its own, through to the new link and its END CALL. B, which
// stored the message and heard the old link's leave-link, rings at the new
// call.
TEST_F(TwoOperators, ACallAskedDuringTheHangUpHasItsOwnWindowAndRingsAfterTheCutMessage) {
    a.sql(
        "INSERT INTO Contacts (addresses, networks, types, name, title, avatar) VALUES "
        "('BRAVO', 'NET1', 'ALE', 'Bravo', '--', '--');");
    a_calls_b(a, b, "cut_");
    ASSERT_FALSE(HasFatalFailure());
    b_answers(b, "cut_");
    ASSERT_FALSE(HasFatalFailure());
    // The hang-up waits up to 15 s for B's answer: time to ask the next call,
    // which then reaches B within 30 s of B's message (the time a received
    // message keeps the calls that carry it from ringing).
    LinkControllerCtrlMsg wait;
    wait.set_type(LC_SET_ALE_CALL_RESPONSE_TIMEOUT);
    wait.set_time(15000);
    ASSERT_EQ(ws_reply_type(*a.ws, LC_SET_ALE_CALL_RESPONSE_TIMEOUT, wait), OK);
    AudioControlMsg level;
    level.set_type(SET_OUTPUT_LEVEL);
    level.set_value(0.0f);
    ASSERT_EQ(ws_reply_type(*b.ws, SET_OUTPUT_LEVEL, level), OK);
    ASSERT_FALSE(end_call_while_b_answers(a, b, "cut short").empty());
    level.set_value(0.5f);
    ASSERT_EQ(ws_reply_type(*b.ws, SET_OUTPUT_LEVEL, level), OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_FALSE(call_window(a).empty()) << "A's window went before its hang-up ended";

    a_calls_b(a, b, "cut_second_", true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(a.said("call window: Call waits for the hang-up to end...", 1000))
        << "the call was not asked during the hang-up";
    EXPECT_FALSE(a.said("call window: Hang up...", 1000));
    EXPECT_FALSE(a.said("call window: Call Hungup.", 1000));
    EXPECT_TRUE(b.said("call window: Call Hungup.", 1000)) << "B never heard the old link end";
    EXPECT_FALSE(call_window(a).empty()) << "the new link has no call window";
    b_answers(b, "cut_second_");
    ASSERT_FALSE(HasFatalFailure());
    hang_up(a, b, "cut_second_");
}

// A calls B, B answers; on the link A writes to B from the call window's
// MESSAGE and presses END CALL about 3.5 s into it, inside its text. The
// message did not leave whole: A's conversation marks it failed (status
// -1, the red failure mark on the screen, never "Sent, not acknowledged"),
// and B neither stores any of it nor answers it; both windows end the call.
TEST_F(TwoOperators, EndCallInsideAMessageLeavesItFailedAndBHoldingNothing) {
    a_calls_b(a, b, "cutmsg_");
    ASSERT_FALSE(HasFatalFailure());
    b_answers(b, "cutmsg_");
    ASSERT_FALSE(HasFatalFailure());
    const std::string call = call_window(a);
    const int a_keyed = keyings(a), b_keyed = keyings(b);
    const std::string conv = write_on_the_link(a, b, "cut four message");
    ASSERT_FALSE(conv.empty());
    ASSERT_TRUE(eventually([&] { return keyings(a) > a_keyed; }, link_ms))
        << "A never keyed for the message";
    // The message takes about 6 s on the air, its text from about 2.4 s to
    // 4.7 s; the click itself takes a few tenths of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    a.x("windowraise " + call);
    a.click(call, layout::end_call_x, layout::end_call_y);
    EXPECT_TRUE(a.said("call window: Hang up call...", ui_ms)) << "END CALL did not hang up";
    EXPECT_TRUE(b.said("call window: Call Hungup.", link_ms)) << "B never saw the call end";
    a_ends_on_the_links_end(a);
    EXPECT_TRUE(eventually([&] { return call_window(a).empty(); }, ui_ms));
    EXPECT_TRUE(eventually([&] { return call_window(b).empty(); }, ui_ms));

    EXPECT_TRUE(a.said("conversation window: message to BRAVO: status -1", ui_ms));
    EXPECT_FALSE(a.said("message to BRAVO: status 3", 1000));
    EXPECT_EQ(a.sql("SELECT author, recipient, status FROM Conversations WHERE message = "
                    "'CUT FOUR MESSAGE';"),
              "Me|BRAVO|-1\n");
    EXPECT_EQ(b.sql("SELECT count(*) FROM Conversations WHERE author = 'ALPHA';"), "0\n")
        << "B's conversations: " << b.sql("SELECT * FROM Conversations;");
    EXPECT_EQ(keyings(b), b_keyed) << "B answered the cut message";
    // The conversation window as the operator sees it: the red failure
    // mark on the message, no plain mark.
    a.x("windowmove " + conv + " 0 0 windowraise " + conv);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    a.screenshot("end_call_inside_the_message");
    const std::string shot = std::string(TAVREL_SHOTS_DIR) + "/ALPHA_conversation_cut.png";
    shell("import-im6.q16 -display " + a.screen.name + " -window " + conv + " '" + shot + "'");
    EXPECT_GT(pixels_on_own_bubbles(shot, "#c62828"), 10) << "no failure mark in " << shot;
    EXPECT_EQ(pixels_on_own_bubbles(shot, "#e0e0e0"), 0) << "a plain mark in " << shot;
}

// One operator's station whose sound server freezes (SIGSTOP) under the
// modem's sound card and the headset.
class StationOnAFrozenServer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(jack.start()) << jack.failure();
        setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        s.configure_store();
    }
    void TearDown() override {
        jack.resume();
        if (HasFailure()) {
            s.dump();
            std::printf("JACK server %s:\n%s", jack.name.c_str(), jack.log().c_str());
        }
        s.stop();
    }
    // Starts the program afresh (the last run's logs and token gone: the
    // client would read the token too early) and waits until its front end
    // has set its audio up (the card reopened, PortAudio restarted for the
    // headset) and the card runs on JACK: every open of the card has
    // started its stream (or failed), and none came for two seconds.
    void start() {
        shell("rm -f " + logs() + " '" + s.home.path + "/tavrel.app/db_1_2/ws_token'");
        s.start_program();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(s.said("missed call beep duration set to", ui_ms));
        const auto count = [&](const std::string& text) {
            return std::atoi(shell("cat " + logs() + " | grep -c -F '" + text + "'").c_str());
        };
        const auto opens = [&] { return count("Source device number = "); };
        const auto ended = [&] {
            return count("audio stream started on ") +
                   count("An error occured while using the portaudio stream");
        };
        ASSERT_TRUE(eventually(
            [&] {
                const int o = opens();
                if (ended() < o || sound_cards().empty()) return false;
                std::this_thread::sleep_for(std::chrono::seconds(2));
                return opens() == o && ended() >= o && !sound_cards().empty();
            },
            2 * ui_ms))
            << "the sound card does not run on JACK:\n"
            << shell("jack_lsp 2>&1");
    }
    std::string logs() const { return "'" + s.home.path + "/tavrel.app/db_1_2'/debug.log*"; }

    // As in the two-operator test: a client late on a busy machine delays
    // the period rather than miss it.
    jack_test::private_server jack{
        "tavrel_stop_" + std::to_string(getpid()), {"-p", "1024"}, true, true};
    station s{"ALPHA"};
};

// Asked to end (SIGTERM, or Ctrl+Q in the window) with the server frozen, it
// ends within 10 s, exit status 0, and its log names what it left waiting
// on the server (the sound library's calls into it have no time-out).
TEST_F(StationOnAFrozenServer, AskedToEndItEndsWithinTenSeconds) {
    ASSERT_FALSE(HasFatalFailure());
    for (const bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "Ctrl+Q" : "SIGTERM");
        start();
        ASSERT_FALSE(HasFatalFailure());
        const std::string logs = this->logs();
        const std::string win = s.main_window();
        jack.pause();
        const auto t0 = std::chrono::steady_clock::now();
        if (by_key) s.x("windowfocus --sync " + win + " key --window " + win + " ctrl+q");
        const int status = s.app->stop(by_key ? 0 : SIGTERM, 10000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - t0)
                              .count();
        jack.resume();
        std::printf("[ stop ] %s with the sound server frozen: ended after %lld ms\n",
                    by_key ? "Ctrl+Q" : "SIGTERM", static_cast<long long>(took));
        EXPECT_EQ(status, 0) << "not ended (-1) within 10 s, or not orderly";
        EXPECT_NE(shell("cat " + logs).find("left waiting on the sound server"), std::string::npos)
            << shell("tail -n 30 " + logs);
        s.app.reset();
        s.ws.reset();
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The card stalls with the server frozen: the window shows the error; once
// the server answers and the card is back, the window says so in its place.
TEST_F(StationOnAFrozenServer, ACardBackAfterAStallIsSaidToBeBack) {
    ASSERT_FALSE(HasFatalFailure());
    start();
    ASSERT_FALSE(HasFatalFailure());
    jack.pause();
    const bool error_shown = s.said("Audio interface error!", ui_ms);
    jack.resume();
    ASSERT_TRUE(error_shown) << "the stall was not shown";
    EXPECT_TRUE(s.said("Audio interface back", sound_card_reopen_ms + ui_ms))
        << "the card's return was not shown";
}

}  // namespace

}  // namespace tavrel
