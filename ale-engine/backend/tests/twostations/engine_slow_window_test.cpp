// One engine process with its sound card on a JACK server of its own, and
// windows that read the engine's audio at several paces: clients on
// 127.0.0.1, subscribed to the raw-data stream, on raw sockets.
// - One reads a sixteenth of the stream's bytes a second (with the system's
//   default receive buffer, as a window has, so that its own system takes
//   tens of kilobytes it has not read before the engine's socket holds any;
//   and with the smallest). While it reads that slowly it asks for a setting
//   every few seconds: each answer comes within 5 s, which is what the
//   queue in front of it allows. Then it reads at full speed again: the
//   engine has written one WARNING line for the episode, counting the audio
//   it did not send, and the connection was never closed.
// - One reads everything and asks for the whole list of 300 channels (a
//   reply of tens of kilobytes, several times the audio's bound) once a
//   second: it loses no audio.
// - One answers each ping 3 s after it read it, reading everything or a
//   sixteenth: the engine cannot tell it has read the audio and treats it as
//   behind from the first block on; its answers come within 5 s, and the
//   audio it lost is counted in a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/tests/engine_harness.h"
#include "channeldbctrlmsg.pb.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace {

using namespace backend_test;
using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t) {
    return std::chrono::duration<double>(steady::now() - t).count();
}

// A client that reads its socket at a given byte rate and splits what it
// read into the engine's frames (unmasked; the engine sends no fragments),
// answering pings as it reads them.
struct paced_reader {
    explicit paced_reader(raw_ws& ws) : ws(ws) {}
    raw_ws& ws;
    std::string buffer;
    // Bytes per second; 0: as fast as they come.
    double rate = 0;
    // What it may read now: the pace's bytes since it last read, up to a
    // second's worth, so that a pause of the test's thread is made up for
    // but a pause of the stream is not (it never reads faster than its
    // pace over a second).
    double credit = 0;
    steady::time_point last = steady::now();
    bool closed = false;
    // How long after reading a ping it answers it.
    std::chrono::milliseconds pong_delay{0};
    std::deque<std::pair<steady::time_point, std::string>> pongs;
    // The longest time it went without looking at its socket, while at full
    // speed: its own stalls, which cost it audio however fast it reads.
    double longest_stall = 0;
    steady::time_point looked = steady::now();

    void pace(double bytes_per_second) {
        rate = bytes_per_second;
        credit = 0;
        last = looked = steady::now();
        longest_stall = 0;
    }
    // Reads what the pace allows now (waiting at most 20 ms for it).
    void pump() {
        while (!pongs.empty() && pongs.front().first <= steady::now()) {
            ws.send_frame(10, pongs.front().second);
            pongs.pop_front();
        }
        if (rate == 0) {
            longest_stall = std::max(longest_stall, seconds_since(looked));
            looked = steady::now();
        }
        std::size_t room = 65536;
        if (rate > 0) {
            credit = std::min(rate, credit + rate * seconds_since(last));
            last = steady::now();
            if (credit < 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            room = std::min<std::size_t>(room, static_cast<std::size_t>(credit));
        }
        pollfd p{ws.fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) return;
        char bytes[65536];
        const ssize_t n = ::recv(ws.fd, bytes, room, 0);
        if (n <= 0) {
            closed = true;
            return;
        }
        buffer.append(bytes, static_cast<std::size_t>(n));
        credit -= static_cast<double>(n);
    }
    // The next whole frame already read: its opcode, payload and size on
    // the wire.
    bool next(int& opcode, std::string& payload, std::size_t& wire) {
        if (buffer.size() < 2) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
        std::size_t head = 2;
        uint64_t n = b[1] & 0x7f;
        const std::size_t extra = n == 126 ? 2 : n == 127 ? 8 : 0;
        if (buffer.size() < head + extra) return false;
        if (extra) {
            n = 0;
            for (std::size_t i = 0; i < extra; ++i) n = (n << 8) | b[2 + i];
            head += extra;
        }
        if (buffer.size() < head + n) return false;
        opcode = b[0] & 0x0f;
        payload = buffer.substr(head, n);
        wire = head + n;
        buffer.erase(0, wire);
        if (opcode == 8) closed = true;
        // A ping is answered once read, as every websocket client does (or
        // later, when told to).
        if (opcode == 9 && pong_delay.count() == 0) ws.send_frame(10, payload);
        if (opcode == 9 && pong_delay.count() > 0)
            pongs.emplace_back(steady::now() + pong_delay, payload);
        return true;
    }
};

class EngineSlowWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(jack.start()) << jack.failure();
        setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        station.start({}, {}, {});
        ASSERT_FALSE(HasFatalFailure());
        station_plan plan;
        plan.tune = false;
        station.configure(plan);
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override {
        station.stop();
        if (HasFailure()) std::printf("%s", station.log_tail(60, "engine").c_str());
    }

    // Real-time scheduling, as on a station, so that the card's callbacks
    // are not starved by a busy machine; the stream may still stop for a
    // re-open, which only makes the backlog smaller.
    void reads_a_sixteenth(int rcvbuf);
    // A window that answers pings 3 s late, reading `share` of the stream.
    void pongs_late(double share);

    // Subscribes the window to the raw-data stream and returns the stream's
    // rate on the wire in bytes a second: the modem's received audio, 8000
    // samples a second in blocks, each with its framing (a block read once
    // the card runs, which may take a re-open). Taken from the blocks, not
    // timed: a busy machine may drop some even now.
    double subscribe(raw_ws& window, paced_reader& reader, bool handshake = true) {
        if (!window.connected || (handshake && window.handshake(station.eng->token) != 101) ||
            !window.send_frame(1, "sub rawdata")) {
            ADD_FAILURE() << "the window did not connect";
            return 0;
        }
        // Frames are handled in order: once this is answered, it is subscribed.
        SettingsDbCtrlMsg ask;
        ask.set_type(GET_SETTING);
        ask.set_config_name("myAddr");
        EXPECT_TRUE(window.send_request(GET_SETTING, ask.SerializeAsString()));
        EXPECT_TRUE(read_until_reply(reader, GET_SETTING, 20));
        double stream_rate = 0;
        EXPECT_TRUE(eventually(
            [&] {
                reader.pump();
                int op;
                std::string p;
                std::size_t w;
                while (reader.next(op, p, w)) {
                    BackendMsg m;
                    RawDataMsg r;
                    if (op == 2 && m.ParseFromString(p) && m.type() == RAW_SINK_DATA &&
                        r.ParseFromString(m.data()) && r.data().size() >= sizeof(float))
                        stream_rate = 8000.0 * static_cast<double>(w) /
                                      static_cast<double>(r.data().size() / sizeof(float));
                }
                return stream_rate > 0;
            },
            60000))
            << "no audio from the engine's sound card; JACK now:\n"
            << jack_state();
        return stream_rate;
    }
    // Reads (at the reader's pace) up to the next reply of `type`, at most
    // `seconds`; its data, and the audio bytes read on the way. False when
    // none came.
    static bool read_until_reply(paced_reader& reader, int type, double seconds,
                                 std::string* data = nullptr, std::size_t* audio_bytes = nullptr) {
        const auto t0 = steady::now();
        int op = 0;
        std::string payload;
        std::size_t wire = 0;
        while (!reader.closed && seconds_since(t0) < seconds) {
            reader.pump();
            while (reader.next(op, payload, wire)) {
                BackendMsg m;
                if (op != 2 || !m.ParseFromString(payload)) continue;
                if (m.type() == RAW_SINK_DATA) {
                    if (audio_bytes) *audio_bytes += wire;
                } else if (m.type() == type) {
                    if (data) *data = m.data();
                    return true;
                }
            }
        }
        return false;
    }
    // Reads at the reader's pace for `seconds`.
    static void read_for(paced_reader& reader, double seconds) {
        const auto t0 = steady::now();
        while (seconds_since(t0) < seconds && !reader.closed) {
            reader.pump();
            int op;
            std::string p;
            std::size_t w;
            while (reader.next(op, p, w)) {
            }
        }
    }
    // Closes the window as a websocket client does, reading what is left up
    // to the engine's close frame.
    static void close(raw_ws& window, paced_reader& reader) {
        reader.pace(0);
        EXPECT_TRUE(window.send_frame(8, std::string("\x03\xe8", 2)));
        const auto t0 = steady::now();
        while (!reader.closed && seconds_since(t0) < 20) read_for(reader, 0.1);
        EXPECT_TRUE(reader.closed) << "no close frame from the engine";
    }
    std::string log() { return read_file(station.data_dir() + "/debug.log"); }
    // The engine's lines about the window losing audio (the station's own
    // client is session 0, the window session 1).
    std::vector<std::string> window_lines() {
        const std::string text = log();
        const std::string behind = "client 1 fell behind on the raw-data stream: ";
        std::vector<std::string> lines;
        for (std::size_t at = text.find(behind); at != std::string::npos;
             at = text.find(behind, at + 1)) {
            const std::size_t start = text.rfind('\n', at) + 1;
            lines.push_back(text.substr(start, text.find('\n', at) - start));
        }
        return lines;
    }
    static long frames_of(const std::string& line) {
        const std::string behind = "fell behind on the raw-data stream: ";
        return std::atol(line.c_str() + line.find(behind) + behind.size());
    }

    jack_test::private_server jack{
        "tavrel_slowwin_" + std::to_string(getpid()), {"-p", "1024"}, true};
    engine_station station;
};

}  // namespace

// The window reads a sixteenth of the audio for 30 s, asking a question every
// 3 s, then at full speed; `rcvbuf` is its socket's receive buffer (0: the
// system's default).
void EngineSlowWindow::reads_a_sixteenth(int rcvbuf) {
    raw_ws window(station.eng->port, rcvbuf);
    paced_reader reader(window);
    const double stream_rate = subscribe(window, reader);
    ASSERT_FALSE(HasFailure());
    SettingsDbCtrlMsg ask;
    ask.set_type(GET_SETTING);
    ask.set_config_name("myAddr");

    // Episodes of lost audio so far (a busy machine may have made one
    // already) and stalls of the sound card: a stall of two seconds ends an
    // episode as well, and the next loss starts another.
    const std::string episode = "fell behind on the raw-data stream";
    const std::string stall = "PA callback timeout!";
    const int episodes_before = count_of(log(), episode);
    const int stalls_before = count_of(log(), stall);

    // A sixteenth of it, for 30 s: a question every 3 s.
    reader.pace(stream_rate / 16);
    const auto slow_since = steady::now();
    int asked = 0;
    double longest = 0;
    std::size_t most_audio = 0;
    while (seconds_since(slow_since) < 30 && !HasFailure()) {
        read_for(reader, 3);
        ASSERT_FALSE(reader.closed) << "the engine closed the connection";
        ASSERT_TRUE(window.send_request(GET_SETTING, ask.SerializeAsString()));
        ++asked;
        const auto sent = steady::now();
        std::size_t audio_bytes = 0;
        std::string data;
        // Read on for longer than the bound, so that a late answer shows
        // how late it was.
        const bool answered = read_until_reply(reader, GET_SETTING, 20, &data, &audio_bytes);
        ASSERT_TRUE(answered) << "question " << asked << " not answered within 20 s; "
                              << audio_bytes << " bytes of audio read meanwhile";
        SettingsDbCtrlMsg value;
        value.ParseFromString(data);
        EXPECT_EQ(value.config_value(), "3999");
        // What stood in front of the answer, at the reader's pace, and how
        // long it took.
        const double queued_s = static_cast<double>(audio_bytes) / reader.rate;
        EXPECT_LT(queued_s, 5.0) << "question " << asked << " waited behind " << audio_bytes
                                 << " bytes of audio";
        EXPECT_LT(seconds_since(sent), 5.0) << "question " << asked;
        longest = std::max(longest, seconds_since(sent));
        most_audio = std::max(most_audio, audio_bytes);
    }
    std::printf(
        "stream %.0f bytes/s, read at %.0f: %d answers, the latest after %.2f s, "
        "at most %zu bytes of audio in front of one\n",
        stream_rate, reader.rate, asked, longest, most_audio);
    ASSERT_FALSE(HasFailure());

    // At full speed again: once the audio has reached it a while without a
    // loss, the engine writes the episode's one line.
    reader.pace(0);
    bool reported = false;
    const auto fast_since = steady::now();
    while (!reported && seconds_since(fast_since) < 30 && !reader.closed) {
        read_for(reader, 0.2);
        reported = count_of(log(), episode) > episodes_before;
    }
    ASSERT_TRUE(reported) << "no line about the audio the window lost";
    std::printf("the line came %.1f s after the window read at full speed\n",
                seconds_since(fast_since));
    ASSERT_TRUE(window.send_request(GET_SETTING, ask.SerializeAsString()));
    EXPECT_TRUE(read_until_reply(reader, GET_SETTING, 5))
        << "the window was not answered once caught up";
    EXPECT_FALSE(reader.closed) << "the engine closed the connection";

    // Each line a WARNING about the window with the frames it lost.
    const std::string text = log();
    const int episodes = count_of(text, episode) - episodes_before;
    EXPECT_LE(episodes, 1 + count_of(text, stall) - stalls_before) << text;
    EXPECT_EQ(int(window_lines().size()), count_of(text, episode)) << text;
    for (const std::string& line : window_lines()) {
        EXPECT_NE(line.find("[WARNING]"), std::string::npos) << line;
        EXPECT_GT(frames_of(line), 0) << line;
    }
    EXPECT_EQ(text.find("closing its connection"), std::string::npos);
}

// The default receive buffer, as a window has: the client's own kernel takes
// tens of kilobytes it has not read before the engine's socket holds any.
TEST_F(EngineSlowWindow, a_window_reading_a_sixteenth_of_the_audio_loses_audio_not_its_answers) {
    reads_a_sixteenth(0);
}

// The smallest receive buffer the system allows: the engine's own socket
// holds what the client has not read, and the client that reads everything
// again after it still keeps up.
TEST_F(EngineSlowWindow, a_window_with_the_smallest_buffer_reading_a_sixteenth_loses_audio_only) {
    reads_a_sixteenth(1);
}

// A window that reads everything asks for the whole channel list (300
// channels) once a second for 20 s: it loses no audio. Should the test's own
// thread stall while audio flows (a busy machine), the engine may drop what
// passed meanwhile, and no more.
TEST_F(EngineSlowWindow, a_window_that_keeps_up_loses_no_audio_to_large_replies) {
    raw_ws window(station.eng->port);
    paced_reader reader(window);
    ASSERT_TRUE(window.connected);
    ASSERT_EQ(window.handshake(station.eng->token), 101);
    ChannelDbCtrlMsg ch;
    ch.set_type(NEW_CHANNEL);
    ch.set_mode("USB");
    ch.set_tx(true);
    ch.set_bandrxenable(true);
    ch.set_bandtxenable(true);
    for (int i = 0; i < 300; ++i) {
        ch.set_name("LIST" + std::to_string(i));
        ch.set_frequency(3000000 + 1000 * i);
        ASSERT_TRUE(window.send_request(NEW_CHANNEL, ch.SerializeAsString()));
        ASSERT_TRUE(read_until_reply(reader, NEW_CHANNEL, 20)) << "channel " << i;
    }
    const double stream_rate = subscribe(window, reader, false);
    ASSERT_FALSE(HasFailure());
    const int lines_before = int(window_lines().size());

    ChannelDbCtrlMsg list;
    list.set_type(GET_CHANNELS);
    std::size_t smallest = SIZE_MAX;
    reader.pace(0);
    for (int asked = 0; asked < 20 && !HasFailure(); ++asked) {
        ASSERT_TRUE(window.send_request(GET_CHANNELS, list.SerializeAsString()));
        std::string data;
        ASSERT_TRUE(read_until_reply(reader, GET_CHANNELS, 20, &data)) << "list " << asked;
        ChannelDbCtrlMsg reply;
        ASSERT_TRUE(reply.ParseFromString(data));
        EXPECT_GE(reply.channels_size(), 300);
        smallest = std::min(smallest, data.size());
        read_for(reader, 1);
    }
    const double stalled = reader.longest_stall;
    // Any episode would be said as it closes.
    close(window, reader);
    ASSERT_FALSE(HasFailure());
    // The engine's bound on the audio a client has not read: 8 KiB.
    EXPECT_GT(smallest, 8u << 10);
    std::printf("stream %.0f bytes/s; lists of %zu bytes; the reader stalled %.2f s at most\n",
                stream_rate, smallest, stalled);
    // A line, should one come, comes as the engine handles the close.
    eventually([&] { return int(window_lines().size()) > lines_before; }, 3000);
    const auto lines = window_lines();
    long lost = 0;
    for (std::size_t i = lines_before; i < lines.size(); ++i) lost += frames_of(lines[i]);
    // The bound is eight blocks: a stall longer than that passes costs at
    // most the blocks of the stall.
    const double blocks_a_second = 8000.0 / 240;
    const long stall_blocks = stalled > 0.2 ? long(stalled * blocks_a_second) + 1 : 0;
    EXPECT_LE(lost, stall_blocks) << "the reader stalled " << stalled << " s at most; "
                                  << (lines.empty() ? std::string() : lines.back());
}

// A window that answers each ping 3 s after reading it, reading everything
// or a sixteenth of the stream: the engine counts all the audio sent since
// its last answer as unread, from the first block on, so it loses audio, yet
// its questions are answered within 5 s, and the audio it lost is counted
// in one line when it closes.
void EngineSlowWindow::pongs_late(double share) {
    raw_ws window(station.eng->port);
    paced_reader reader(window);
    reader.pong_delay = std::chrono::milliseconds(3000);
    const double stream_rate = subscribe(window, reader);
    ASSERT_FALSE(HasFailure());
    const int lines_before = int(window_lines().size());
    SettingsDbCtrlMsg ask;
    ask.set_type(GET_SETTING);
    ask.set_config_name("myAddr");
    reader.pace(share >= 1 ? 0 : stream_rate * share);
    double longest = 0;
    const double rate = reader.rate;
    for (int asked = 0; asked < 5 && !HasFailure(); ++asked) {
        read_for(reader, 3);
        ASSERT_TRUE(window.send_request(GET_SETTING, ask.SerializeAsString()));
        const auto sent = steady::now();
        ASSERT_TRUE(read_until_reply(reader, GET_SETTING, 20)) << "question " << asked;
        EXPECT_LT(seconds_since(sent), 5.0) << "question " << asked;
        longest = std::max(longest, seconds_since(sent));
    }
    close(window, reader);
    ASSERT_FALSE(HasFailure());
    std::printf("stream %.0f bytes/s, read at %.0f; the latest answer after %.2f s\n", stream_rate,
                rate, longest);
    ASSERT_TRUE(eventually([&] { return int(window_lines().size()) > lines_before; }))
        << "no line about the audio the window lost";
    const auto lines = window_lines();
    EXPECT_EQ(int(lines.size()), lines_before + 1);
    EXPECT_NE(lines.back().find("[WARNING]"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("; it has closed"), std::string::npos) << lines.back();
    EXPECT_GT(frames_of(lines.back()), 0) << lines.back();
}

TEST_F(EngineSlowWindow, a_window_whose_pongs_come_late_is_answered_and_its_loss_is_said) {
    pongs_late(1);
}

TEST_F(EngineSlowWindow, a_slow_window_whose_pongs_come_late_is_answered_within_5_s) {
    pongs_late(1.0 / 16);
}

}  // namespace tavrel
