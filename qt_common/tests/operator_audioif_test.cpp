// The operator's audio buffers, mix and WAV prompts, without a sound device:
// a headset whose device operations only open and close, drained by the
// test as the audio callback would.
#include "qt_common/operator_audioif.h"

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <fstream>

#include "bus/mailboxes.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/wavfile.h"

namespace tavrel {

namespace {

using namespace qt_test;

// The base class reads device_open to decide whether to queue or drop audio, so flipping that flag
// is enough to test both cases without hardware.
class bare_headset : public operator_audioif {
public:
    std::list<std::string> get_input_devices() override { return {"None", "Default"}; }
    std::list<std::string> get_output_devices() override { return {"Default"}; }
    // Nothing queued is touched here, so any emptying of buffers that the tests see around a close
    // is the base class's own work.
    void close_device() override { device_open.store(false); }
    int open_device() override {
        device_open.store(true);
        return 0;
    }
    void reinitialize() override {}

    // What the callback would play next, `n` samples (0.0 where nothing was
    // queued), and how many of them came from a buffer.
    std::vector<float> drain(std::size_t n, std::size_t* taken = nullptr) {
        std::vector<float> out(n);
        // This counter tells a queued 0.0 from silence: muted samples count as taken, while a
        // failed pop does not.
        std::size_t t = 0;
        // Popping goes on after a failure, as a running callback would, so a test can drain past
        // the end and check that running dry is logged once and not per sample.
        for (auto& s : out) {
            float v = 0.0f;
            if (buf_pop_front(v)) ++t;
            s = v;
        }
        if (taken) *taken = t;
        return out;
    }
};

// Reading consumes the mailbox. A bare call therefore serves to discard older lines, so that the
// next call returns only what was logged in between.
std::vector<std::string> log_lines() {
    std::vector<std::string> r;
    std::string s;
    while (mailbox::log().have_mail() && mailbox::log().fetch(s)) r.push_back(s);
    return r;
}

// Counts lines, not occurrences: a line that holds the part twice adds one.
int count_containing(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// Each test gets a new fixture and so a headset with default levels and empty buffers. The
// mailboxes outlive a test, which is why SetUp() drains them first.
struct fixture : ::testing::Test {
    fixture() { ensure_app(); }
    void SetUp() override {
        mailbox::drain_all();
        headset.open_device();
    }
    bare_headset headset;
};

using operator_audioif_mix = fixture;

// Neighbouring values differ by 0.0001, so a sample's value shows which position it came from, and
// a loss or shift at either end is noticed.
std::vector<float> ramp(int n, float start = 0.0f) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = start + i * 1e-4f;
    return v;
}

}  // namespace

TEST_F(operator_audioif_mix, channel_audio_keeps_the_newest_samples_that_fit) {
    headset.set_channel_level(1.0f);
    const auto in = ramp(3000);
    headset.push(in.data(), in.size());
    std::size_t taken = 0;
    // Of 3000 samples the ring keeps 1999, so the first one heard is in[1001], about 0.1001, and
    // the last is in[2999]. Asking for 2500 shows that silence follows.
    const auto out = headset.drain(2500, &taken);
    ASSERT_EQ(taken, 1999u);
    EXPECT_FLOAT_EQ(out[0], in[3000 - 1999]);
    EXPECT_FLOAT_EQ(out[1998], in[2999]);
    EXPECT_EQ(out[1999], 0.0f);
}

TEST_F(operator_audioif_mix, levels_and_mute_apply_to_samples_as_they_enter) {
    const std::vector<float> ones(10, 1.0f);
    // These four stay at 0.75 although the level is 0.5 by the time they are drained: scaling
    // happens on the way in, not at playback.
    headset.push(ones.data(), 4);  // at the default 0.75
    headset.set_channel_level(0.5f);
    headset.set_mute(true);
    headset.push(ones.data(), 3);  // zeros, but as many
    headset.set_mute(false);
    headset.push(ones.data(), 2);
    std::size_t taken = 0;
    EXPECT_EQ(headset.drain(10, &taken),
              (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f, 0, 0, 0, 0.5f, 0.5f, 0}));
    EXPECT_EQ(taken, 9u);

    // Closing the device empties the channel ring; pushes are dropped.
    headset.push(ones.data(), 5);
    headset.close_device();
    // Five samples were queued before the close and five are pushed after it; neither group may be
    // heard once the device is open again.
    headset.push(ones.data(), 5);
    headset.open_device();
    headset.drain(10, &taken);
    EXPECT_EQ(taken, 0u);
}

TEST_F(operator_audioif_mix, digital_voice_refills_past_2000_and_yields_to_channel_audio) {
    logged_lines out;
    headset.set_channel_level(1.0f);
    const auto dv = ramp(2000, 0.1f);
    headset.push_deep(dv.data(), dv.size());
    std::size_t taken = 0;
    headset.drain(100, &taken);
    EXPECT_EQ(taken, 0u);  // 2000 are not enough
    const float one = 0.9f;
    // The 2001st sample crosses the threshold. Playback then starts at dv[0], which also shows
    // that the 100 failed pops before it consumed nothing.
    headset.push_deep(&one, 1);
    auto played = headset.drain(10, &taken);
    EXPECT_EQ(taken, 10u);
    EXPECT_FLOAT_EQ(played[0], dv[0]);
    EXPECT_EQ(out.count("got enough!\n"), 1);

    // Channel audio interrupts; the deep queue keeps its place.
    const std::vector<float> ch(5, -0.5f);
    headset.push(ch.data(), ch.size());
    played = headset.drain(6, &taken);
    EXPECT_EQ(played, (std::vector<float>{-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, dv[10]}));

    // Played dry: one "went empty", then silence until more than 2000 again.
    headset.drain(3000);
    EXPECT_EQ(out.count("went empty\n"), 1);
    // 1500 is below the threshold, so the queue goes back to waiting, and the waiting itself must
    // log neither message again.
    headset.push_deep(dv.data(), 1500);
    headset.drain(100, &taken);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(out.count("got enough!\n"), 1);
    EXPECT_EQ(out.count("went empty\n"), 1);
}

TEST_F(operator_audioif_mix, prompts_mix_over_the_channel_unclipped_and_replace_each_other) {
    const std::vector<float> prompt(100, 1.0f);
    headset.push_file(prompt.data(), 100);  // at the default beep level 0.5
    const std::vector<float> ch(1, 1.0f);
    headset.push(ch.data(), 1);  // at the default channel level 0.75
    // 1.0 * 0.5 from the prompt plus 1.0 * 0.75 from the channel gives 1.25, above full scale and
    // deliberately not limited.
    EXPECT_FLOAT_EQ(headset.drain(1)[0], 1.25f);

    const std::vector<float> second(3, -1.0f);
    // 99 samples of the first prompt are still queued here. Had the second been appended or mixed
    // in, more than three samples would be taken below.
    headset.push_file(second.data(), 3);
    std::size_t taken = 0;
    EXPECT_EQ(headset.drain(5, &taken), (std::vector<float>{-0.5f, -0.5f, -0.5f, 0, 0}));
    EXPECT_EQ(taken, 3u);

    // With the device closed nothing is queued, and the channel ring empties.
    headset.push(ch.data(), 1);
    headset.close_device();
    headset.push_file(prompt.data(), 100);
    headset.open_device();
    headset.drain(5, &taken);
    EXPECT_EQ(taken, 0u);
}

TEST_F(operator_audioif_mix, pull_returns_whole_blocks_at_the_mic_level_or_the_stop_mark) {
    // The count is passed by reference, as the request going in and the result coming out; a
    // request for none returns at once instead of waiting.
    unsigned int n = 0;
    float buf[16];
    headset.pull(buf, n);
    EXPECT_EQ(n, 0u);

    headset.set_mic_level(5.0f);  // 500 %: no clamping of floats here
    // Plays the part of the capture callback. It supplies exactly the 12 samples requested, since
    // the pull blocks until its block is complete: 0.25 * 5 = 1.25 first, 11.25 * 5 = 56.25 last.
    std::thread callback([&] {
        for (int i = 0; i < 12; ++i) headset.buf_push_back(0.25f + i);
    });
    n = 12;
    headset.pull(buf, n);
    // Join before the ASSERT: a failed ASSERT returns from the test, and destroying a thread that
    // is still joinable terminates the program.
    callback.join();
    ASSERT_EQ(n, 12u);
    EXPECT_FLOAT_EQ(buf[0], 1.25f);
    EXPECT_FLOAT_EQ(buf[11], 56.25f);

    // A pull that waits is released by stop(); later pulls return at once.
    std::atomic<unsigned int> got{0};
    std::thread mic([&] {
        unsigned int want = 16;
        headset.pull(buf, want);
        got = want;
    });
    // Gives the thread time to block in pull(). If stop() still came first the result would be the
    // same, because the stop mark also answers later pulls.
    QTest::qWait(50);
    // Must come before the join: the microphone ring is empty, so without stop() the thread would
    // wait forever.
    headset.stop();
    mic.join();
    EXPECT_EQ(got.load(), operator_audioif::stop_mark);
    n = 4;
    headset.pull(buf, n);
    EXPECT_EQ(n, operator_audioif::stop_mark);
    EXPECT_FALSE(headset.is_open());
}

// WAV prompts.

namespace {

// The defaults describe a valid file, so a test case copies one and changes just the field it is
// about.
struct wav_spec {
    const char* id = "RIFF";
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    bool extension = false;         // an 18-byte format chunk
    std::string chunk_before_data;  // a whole chunk between format and data
    std::string trailer;            // bytes after the data chunk
    std::vector<int16_t> samples;
    int32_t stated_data = -1;  // the data chunk's stated size; -1: true size
};

// Set by wav_bytes() for each file and read by put16() and put32(), so a direct call to those two
// uses the order of the last file built.
bool big_endian = false;  // numbers of the file being written ("RIFX")

void put16(std::string& s, uint16_t v) {
    if (big_endian) {
        s.push_back(char(v >> 8));
        s.push_back(char(v & 0xff));
        return;
    }
    s.push_back(char(v & 0xff));
    s.push_back(char(v >> 8));
}
// The order of the halves must match the byte order inside put16(): 8000 (0x1F40) becomes 40 1F 00
// 00, or 00 00 1F 40 when big-endian.
void put32(std::string& s, uint32_t v) {
    if (big_endian) {
        put16(s, uint16_t(v >> 16));
        put16(s, uint16_t(v & 0xffff));
        return;
    }
    put16(s, uint16_t(v & 0xffff));
    put16(s, uint16_t(v >> 16));
}

// Chunks are built as strings first because each size precedes its content. The format chunk comes
// to 16 bytes, or 18 with the extension.
std::string wav_bytes(const wav_spec& w) {
    big_endian = std::string(w.id) == "RIFX";
    std::string fmt;
    put16(fmt, w.format);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    put32(fmt, w.rate * w.channels * w.bits / 8);
    put16(fmt, uint16_t(w.channels * w.bits / 8));
    put16(fmt, w.bits);
    if (w.extension) put16(fmt, 0);
    std::string data;
    for (int16_t s : w.samples) put16(data, uint16_t(s));
    std::string body = "WAVE";
    body += "fmt ";
    put32(body, uint32_t(fmt.size()));
    body += fmt;
    // Inserted as it is, so the caller supplies the chunk's id and size too, in the file's byte
    // order.
    body += w.chunk_before_data;
    body += "data";
    put32(body, w.stated_data < 0 ? uint32_t(data.size()) : uint32_t(w.stated_data));
    body += data + w.trailer;
    std::string file = w.id;
    // The outer size covers "WAVE" and all that follows, trailer included, but not the 8 bytes of
    // id and size themselves.
    put32(file, uint32_t(body.size()));
    return file + body;
}

// The default level is the headset's default beep level, so -32768 is expected as -0.5 and 1000 as
// about 0.01526.
std::vector<float> as_played(const std::vector<int16_t>& s, float level = 0.5f) {
    std::vector<float> v;
    for (int16_t x : s) v.push_back(x / 32768.0f * level);
    return v;
}

}  // namespace

TEST_F(operator_audioif_mix, wav_prompts_play_their_data_or_are_refused_with_a_reason) {
    QTemporaryDir dir;
    const std::vector<int16_t> tone = {1000, -2000, 32767, -32768, 0, 123};
    struct row {
        const char* name;
        wav_spec spec;
        std::vector<float> played;  // what the headset plays
        std::string refusal;        // a log or Qt message, when refused
    };
    wav_spec plain;
    plain.samples = tone;
    wav_spec ext = plain;
    ext.extension = true;
    wav_spec list = plain;
    // The explicit length of 4 is needed because the size field contains zero bytes, at which a
    // plain literal would be cut short.
    list.chunk_before_data = std::string("LIST") + std::string("\x04\0\0\0", 4) + "abcd";
    wav_spec tagged = plain;
    tagged.trailer = std::string("id3 ") + std::string("\x04\0\0\0", 4) + "TAGS";
    wav_spec shorter = plain;
    shorter.stated_data = 100;  // more than the file holds
    wav_spec eight = plain;
    eight.bits = 8;
    wav_spec rifx = plain;
    rifx.id = "RIFX";
    wav_spec stereo = plain;
    // Only the header changes: the same six values are expected one after another, not as three
    // left and right pairs.
    stereo.channels = 2;
    wav_spec not_wave = plain;
    not_wave.format = 3;

    // The LIST chunk's header is taken for the data chunk's: its 4 bytes
    // ("abcd") are played as two samples.
    const std::vector<int16_t> abcd = {int16_t('a' | ('b' << 8)), int16_t('c' | ('d' << 8))};
    const std::vector<row> rows = {
        {"plain", plain, as_played(tone), ""},
        {"18-byte format chunk", ext, as_played(tone), ""},
        {"chunk before the data", list, as_played(abcd), ""},
        {"tag chunk after the data", tagged, as_played(tone), ""},
        {"data shorter than stated", shorter, as_played(tone), ""},
        {"stereo", stereo, as_played(tone), ""},
        {"8 bit", eight, {}, "Audio format not supported: \"8000 Hz 8 bit unsigned LE mono\""},
        {"big-endian", rifx, {}, "Audio format not supported: \"8000 Hz 16 bit signed BE mono\""},
        {"not PCM", not_wave, {}, "Could not open file: "},
    };
    for (const row& r : rows) {
        const QString path = dir.filePath(QString(r.name) + ".wav");
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // on disk before play() reads it.
        std::ofstream(path.toStdString(), std::ios::binary) << wav_bytes(r.spec);
        qt_messages qt;
        log_lines();
        headset.play(path);
        std::size_t taken = 0;
        // Four samples more than expected are requested, so bytes played by mistake, such as those
        // of the trailing tag, would raise the count.
        const auto out = headset.drain(r.played.size() + 4, &taken);
        EXPECT_EQ(taken, r.played.size()) << r.name;
        for (std::size_t i = 0; i < r.played.size() && i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], r.played[i]) << r.name << " sample " << i;
        if (!r.refusal.empty()) {
            // A refusal may arrive through the program's log or as a Qt message, so the two counts
            // are added and must give exactly one.
            EXPECT_EQ(count_containing(log_lines(), r.refusal) + qt.count(r.refusal), 1) << r.name;
        }
    }

    // A missing file, and any file while the device is closed.
    log_lines();
    headset.play(dir.filePath("missing.wav"));
    EXPECT_EQ(count_containing(log_lines(), "Could not open file: "), 1);
    headset.close_device();
    // plain.wav still exists from the first row, so the silence and the empty log come from the
    // closed device, not from a missing file.
    headset.play(dir.filePath("plain.wav"));
    headset.open_device();
    std::size_t taken = 0;
    headset.drain(10, &taken);
    EXPECT_EQ(taken, 0u);
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(operator_audioif_mix, a_prompt_file_may_be_as_large_as_the_playback_ring_and_no_larger) {
    QTemporaryDir dir;
    for (int extra : {0, 1}) {
        wav_spec w;
        // 44 bytes of header; an odd byte over is a tag after the data.
        w.samples.assign((operator_audioif::playback_slots - 44) / 2, 100);
        // The extra byte lies outside the data chunk, so both files hold the same samples and only
        // the total file size decides.
        w.trailer = std::string(extra, 'x');
        const std::string bytes = wav_bytes(w);
        ASSERT_EQ(bytes.size(), std::size_t(operator_audioif::playback_slots + extra));
        const QString path = dir.filePath(QString("big%1.wav").arg(extra));
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        log_lines();
        headset.play(path);
        std::size_t taken = 0;
        headset.drain(w.samples.size() + 1, &taken);
        EXPECT_EQ(taken, extra ? 0u : w.samples.size());
        // The message joins path and size without a separator. The loop variable doubles as the
        // expected count: no line at the limit, one line a byte above it.
        EXPECT_EQ(count_containing(log_lines(), "File is too large: " + path.toStdString() +
                                                    std::to_string(bytes.size())),
                  extra);
    }
}

TEST(operator_audioif_format, descriptions) {
    EXPECT_EQ(operator_audioif::formatToString(QAudioFormat()), "");
    QAudioFormat f;
    f.setCodec("audio/pcm");
    f.setSampleRate(8000);
    f.setSampleSize(32);
    f.setSampleType(QAudioFormat::Float);
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setChannelCount(6);
    EXPECT_EQ(operator_audioif::formatToString(f), "8000 Hz 32 bit float LE 6 channels");
    EXPECT_FALSE(operator_audioif::isPCMS16LE(f));
    // The other fields are still set, so this shows that a codec other than audio/pcm is described
    // by its name alone.
    f.setCodec("audio/x-raw");
    EXPECT_EQ(operator_audioif::formatToString(f), "audio/x-raw");
}

}  // namespace tavrel
