// One engine process with its sound card on a JACK server of its own, and a
// window that falls behind on the engine's audio: a client on 127.0.0.1,
// subscribed to the raw-data stream, that reads a sixteenth of the stream's
// bytes a second (a raw socket with the system's default receive buffer, as
// a window has, so that its own system takes tens of kilobytes it has not
// read before the engine's socket holds any). While it reads that slowly it
// asks for a setting every few seconds: each answer comes within 5 s, which
// is what the queue in front of it allows (a reply behind the engine's whole
// backlog of audio waited tens of seconds, longer each time). Then it reads
// at full speed again: the engine has written one WARNING line for the
// episode, counting the audio it did not send, and the connection was never
// closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "backend/tests/engine_harness.h"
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

    void pace(double bytes_per_second) {
        rate = bytes_per_second;
        credit = 0;
        last = steady::now();
    }
    // Reads what the pace allows now (waiting at most 20 ms for it).
    void pump() {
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
        // A ping is answered once read, as every websocket client does.
        if (opcode == 9) ws.send_frame(10, payload);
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
    ASSERT_TRUE(window.connected);
    ASSERT_EQ(window.handshake(station.eng->token), 101);
    ASSERT_TRUE(window.send_frame(1, "sub rawdata"));
    paced_reader reader(window);

    SettingsDbCtrlMsg ask;
    ask.set_type(GET_SETTING);
    ask.set_config_name("myAddr");
    // Reads (at the reader's pace) up to the next reply, at most `seconds`;
    // counts the audio bytes read on the way. False when none came.
    std::size_t audio_bytes = 0;
    auto read_until_reply = [&](double seconds, std::string* value = nullptr) {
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
                    audio_bytes += wire;
                } else if (m.type() == GET_SETTING) {
                    SettingsDbCtrlMsg s;
                    s.ParseFromString(m.data());
                    if (value) *value = s.config_value();
                    return true;
                }
            }
        }
        return false;
    };
    // Frames are handled in order: once this is answered, it is subscribed.
    ASSERT_TRUE(window.send_request(GET_SETTING, ask.SerializeAsString()));
    ASSERT_TRUE(read_until_reply(20));

    // The stream's rate: the modem's received audio, 8000 samples a second
    // in blocks, each on the wire with its framing (a block read once the
    // card runs, which may take a re-open). Taken from the blocks, not
    // timed: a busy machine may drop some even now.
    double stream_rate = 0;
    ASSERT_TRUE(eventually(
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

    // Episodes of lost audio so far (a busy machine may have made one
    // already) and stalls of the sound card: a stall of two seconds ends an
    // episode as well, and the next loss starts another.
    const std::string log_file = station.data_dir() + "/debug.log";
    const std::string episode = "fell behind on the raw-data stream";
    const std::string stall = "PA callback timeout!";
    const int episodes_before = count_of(read_file(log_file), episode);
    const int stalls_before = count_of(read_file(log_file), stall);

    // A sixteenth of it, for 30 s: a question every 3 s.
    reader.pace(stream_rate / 16);
    const auto slow_since = steady::now();
    int asked = 0;
    double longest = 0;
    std::size_t most_audio = 0;
    while (seconds_since(slow_since) < 30 && !HasFailure()) {
        const auto until = steady::now() + std::chrono::seconds(3);
        while (steady::now() < until && !reader.closed) {
            reader.pump();
            int op;
            std::string p;
            std::size_t w;
            while (reader.next(op, p, w)) {
            }
        }
        ASSERT_FALSE(reader.closed) << "the engine closed the connection";
        ASSERT_TRUE(window.send_request(GET_SETTING, ask.SerializeAsString()));
        ++asked;
        const auto sent = steady::now();
        audio_bytes = 0;
        std::string value;
        // Read on for longer than the bound, so that a late answer shows
        // how late it was.
        const bool answered = read_until_reply(20, &value);
        ASSERT_TRUE(answered) << "question " << asked << " not answered within 20 s; "
                              << audio_bytes << " bytes of audio read meanwhile";
        EXPECT_EQ(value, "3999");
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
    for (auto looked = fast_since; !reported && seconds_since(fast_since) < 30 && !reader.closed;) {
        reader.pump();
        int op;
        std::string p;
        std::size_t w;
        while (reader.next(op, p, w)) {
        }
        if (steady::now() - looked > std::chrono::milliseconds(200)) {
            looked = steady::now();
            reported = count_of(read_file(log_file), episode) > episodes_before;
        }
    }
    ASSERT_TRUE(reported) << "no line about the audio the window lost";
    ASSERT_TRUE(window.send_request(GET_SETTING, ask.SerializeAsString()));
    EXPECT_TRUE(read_until_reply(5)) << "the window was not answered once caught up";
    EXPECT_FALSE(reader.closed) << "the engine closed the connection";

    // Each line a WARNING about the window (the station's own client is
    // session 0, the window session 1) with the frames it lost.
    const std::string text = read_file(log_file);
    const int episodes = count_of(text, episode) - episodes_before;
    EXPECT_LE(episodes, 1 + count_of(text, stall) - stalls_before) << text;
    const std::string behind = "client 1 " + episode + ": ";
    for (std::size_t at = text.find(episode); at != std::string::npos;
         at = text.find(episode, at + 1)) {
        const std::size_t line_start = text.rfind('\n', at) + 1;
        const std::string line = text.substr(line_start, text.find('\n', at) - line_start);
        EXPECT_NE(line.find("[WARNING]"), std::string::npos) << line;
        const std::size_t count_at = line.find(behind);
        ASSERT_NE(count_at, std::string::npos) << line;
        EXPECT_GT(std::atol(line.c_str() + count_at + behind.size()), 0) << line;
    }
    EXPECT_EQ(text.find("closing its connection"), std::string::npos);
}

// The default receive buffer, as a window has: the client's own kernel takes
// tens of kilobytes it has not read before the engine's socket holds any.
TEST_F(EngineSlowWindow, a_window_reading_a_sixteenth_of_the_audio_loses_audio_not_its_answers) {
    reads_a_sixteenth(0);
}

}  // namespace tavrel
