// modemtool decode, run as the program itself on files written by
// modemtool encode: one JSON object per report on standard output, keys
// named after DecoderMsg's fields; status 2 for bad arguments and files.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "modem/ale/tests/test_support.h"
#include "modem/sim/tests/test_support.h"
#include "modem/sim/wav.h"
#include "test_support.h"

namespace tavrel {

namespace {

using tool_test::memory_limit;
using tool_test::run_err;
using tool_test::tool;

int run(const std::string& args, std::string* out = nullptr) {
    FILE* p = popen((tool() + " " + args + " 2>/dev/null").c_str(), "r");
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A file in a folder of this process alone, removed with it as the test
// program ends: other builds may run these tests at the same time in the
// same temporary folder.
std::string temp(const std::string& name) {
    static const sim_test::temp_dir dir("decode_tool_");
    return dir.file(name);
}

// A WAV header: the RIFF header, a format chunk and the head of a data
// chunk declaring `data_bytes`.
std::string wav_header(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                       uint32_t data_bytes) {
    std::string h;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h += char((v >> (8 * i)) & 0xFF);
    };
    h += "RIFF";
    put(36 + data_bytes, 4);
    h += "WAVEfmt ";
    put(16, 4);
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * (bits / 8), 4);
    put(channels * (bits / 8), 2);
    put(bits, 2);
    h += "data";
    put(data_bytes, 4);
    return h;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<rapidjson::Document> lines(const std::string& text) {
    std::vector<rapidjson::Document> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.emplace_back();
        out.back().Parse(text.substr(start, nl - start).c_str());
        EXPECT_FALSE(out.back().HasParseError()) << text.substr(start, nl - start);
    }
    return out;
}

// An ALE call from XYZ to ABC written by modemtool encode at `rate` to
// `path`, read back as samples.
std::vector<float> encoded_call(int rate, const std::string& path) {
    std::vector<float> x;
    EXPECT_EQ(
        run("encode ale-call --to ABC --from XYZ --rate " + std::to_string(rate) + " -o " + path),
        0);
    int r = 0;
    std::string err;
    EXPECT_TRUE(sim::read_wav(path, x, r, err)) << err;
    EXPECT_EQ(r, rate);
    return x;
}

// The serial-tone receiver on request: a 600 bit/s transmission written by
// modemtool comes back as one line with its bytes; an 8 kHz file is refused
// for it.
TEST(DecodeTool, SerialToneReceptionOnRequest) {
    const std::string payload = temp("payload.bin");
    std::ofstream(payload, std::ios::binary) << "HELLO SERIAL TONE";
    const std::string wav = temp("ms110a.wav");
    ASSERT_EQ(run("encode ms110a --rate 600 -i " + payload + " -o " + wav), 0);
    std::string out;
    ASSERT_EQ(run("decode " + wav + " --decoders ale,ms110a --id ME", &out), 0);
    auto docs = lines(out);
    ASSERT_EQ(docs.size(), 1u) << out;
    EXPECT_EQ(docs[0]["type"].GetInt(), 517);
    EXPECT_STREQ(docs[0]["id"].GetString(), "ME");
    EXPECT_EQ(docs[0]["bps"].GetInt(), 600);
    EXPECT_FALSE(docs[0]["long_interleave"].GetBool());
    EXPECT_STREQ(docs[0]["end"].GetString(), "message");
    EXPECT_STREQ(docs[0]["data"].GetString(), "48454c4c4f2053455249414c20544f4e45");
    const std::string low = temp("tone8k.wav");
    ASSERT_EQ(run("encode tune --seconds 1 --rate 8000 -o " + low), 0);
    EXPECT_EQ(run("decode " + low + " --decoders ms110a", &out), 2);
    std::remove(payload.c_str());
    std::remove(wav.c_str());
    std::remove(low.c_str());
}

}  // namespace

TEST(DecodeTool, PrintsOneJsonObjectPerDecodedMessage) {
    const std::string wav = temp("dec.wav");
    struct {
        std::string encode;
        int type;
        const char* to;
        const char* from;
        const char* message;
    } cases[] = {
        {"encode ale-call --to ABC --from XYZ --scan 2", 504, "ABC", "XYZ", nullptr},
        {"encode ale-amd --to ABC --from XYZ --text \"HELLO\" --rate 48000", 504, "ABC", "XYZ",
         "HELLO"},
        {"encode aqc-call --to ABC --from XYZ", 505, "ABC", "XYZ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encode);
        // Standard output is the tool's alone: nothing from encoding (the
        // 48 kHz chain prints its set-up), only JSON lines from decoding.
        std::string out;
        ASSERT_EQ(run(c.encode + " -o " + wav, &out), 0);
        EXPECT_EQ(out, "");
        ASSERT_EQ(run("decode " + wav + " --frequency 7102000", &out), 0);
        auto docs = lines(out);
        ASSERT_EQ(docs.size(), 1u) << out;
        const auto& d = docs[0];
        EXPECT_EQ(d["type"].GetInt(), c.type);
        EXPECT_STREQ(d["to_address"][0].GetString(), c.to);
        EXPECT_STREQ(d["from_address"].GetString(), c.from);
        EXPECT_STREQ(d["from_address_type"].GetString(), "TIS");
        EXPECT_EQ(d["frequency"].GetDouble(), 7102000.0);
        EXPECT_GE(d["sinad"].GetInt(), 15);
        EXPECT_FALSE(d.HasMember("ber"));  // a clean signal: no split votes
        if (c.message) {
            EXPECT_STREQ(d["message"].GetString(), c.message);
        }
    }
}

TEST(DecodeTool, RefusesBadArgumentsAndFiles) {
    const std::string junk = temp("junk.wav");
    std::ofstream(junk) << "not audio at all";
    const std::string wav = temp("tone.wav");
    ASSERT_EQ(run("encode tune --seconds 1 --rate 48000 -o " + wav), 0);
    std::string out;
    EXPECT_EQ(run("decode", &out), 2);
    EXPECT_EQ(run("decode " + junk, &out), 2);
    EXPECT_EQ(run("decode " + temp("missing.wav"), &out), 2);
    EXPECT_EQ(run("decode " + wav + " --decoders ale,morse", &out), 2);
    EXPECT_EQ(run("decode " + wav + " --frequency -5", &out), 2);
    // A tone is no message: nothing on standard output, status 0.
    EXPECT_EQ(run("decode " + wav, &out), 0);
    EXPECT_EQ(out, "");
}

TEST(DecodeTool, PrintsSelectiveCallsAndSelcalCodes) {
    const std::string call = temp("ccir.wav"), sel = temp("selcal.wav");
    const std::string p1 = temp("p1.wav"), p2 = temp("p2.wav");
    ASSERT_EQ(run("encode ccir-call --to 1234 --from 5678 --rate 48000 -o " + call), 0);
    std::string out;
    ASSERT_EQ(run("decode " + call + " --frequency 7100000", &out), 0);
    auto docs = lines(out);
    ASSERT_EQ(docs.size(), 1u) << out;
    EXPECT_EQ(docs[0]["type"].GetInt(), 503);
    EXPECT_EQ(docs[0]["selcall_type"].GetInt(), 4);
    EXPECT_EQ(docs[0]["message_type"].GetInt(), 120);
    EXPECT_STREQ(docs[0]["to_address"][0].GetString(), "1234");
    EXPECT_STREQ(docs[0]["from_address"].GetString(), "5678");

    // SELCAL AB-CD made by sox, not by our code.
    const std::string sox = "sox -q -n -r 8000 -c 1 -b 16 ";
    ASSERT_EQ(
        std::system((sox + p1 + " synth 1 sine 312.6 sine mix 346.7 vol 0.4 pad 0.5 0.2").c_str()),
        0);
    ASSERT_EQ(
        std::system((sox + p2 + " synth 1 sine 384.6 sine mix 426.6 vol 0.4 pad 0 1").c_str()), 0);
    ASSERT_EQ(std::system(("sox -q " + p1 + " " + p2 + " " + sel).c_str()), 0);
    ASSERT_EQ(run("decode " + sel + " --frequency 5680000 --decoders selcal", &out), 0);
    docs = lines(out);
    ASSERT_EQ(docs.size(), 1u) << out;
    EXPECT_EQ(docs[0]["type"].GetInt(), 518);
    EXPECT_EQ(docs[0]["selcall_type"].GetInt(), 7);
    EXPECT_STREQ(docs[0]["to_address"][0].GetString(), "AB-CD");
    EXPECT_EQ(docs[0]["frequency"].GetDouble(), 5680000.0);
}

// Every file that holds no usable audio is refused with a message that
// says why and status 2, never a crash or a silent status 0.
TEST(DecodeTool, RefusesUnusableFilesWithAMessage) {
    const std::string dir = temp("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string mono16 = wav_header(1, 1, 8000, 16, 1000) + std::string(1000, '\0');
    struct {
        const char* what;
        std::string bytes;  // written to a file, unless `path` is given
        std::string path;
        const char* says;
    } cases[] = {
        {"a directory", "", dir, "directory"},
        {"an endless device", "", "/dev/zero", "not a WAV file"},
        {"an empty file", "", "", "not a WAV file"},
        {"a header alone", std::string("RIFF\x04\0\0\0WAVE", 12), "", "no data chunk"},
        {"a cut format chunk", mono16.substr(0, 24), "", "format chunk"},
        {"an empty data chunk", wav_header(1, 1, 8000, 16, 0), "", "empty"},
        {"a data chunk cut short", mono16.substr(0, mono16.size() - 10), "", "truncated"},
        {"a data chunk declaring 4 GB", wav_header(1, 1, 8000, 16, 0xFFFFFFFE) + "\1\2", "",
         "truncated"},
        {"a frame cut in two", wav_header(1, 1, 8000, 16, 1001) + std::string(1001, '\0'), "",
         "inside a frame"},
        {"24-bit samples", wav_header(1, 1, 8000, 24, 999) + std::string(999, '\0'), "",
         "unsupported sample format"},
        {"no channels", wav_header(1, 0, 8000, 16, 1000) + std::string(1000, '\0'), "",
         "no channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        if (path.empty()) {
            path = temp("bad.wav");
            write_file(path, c.bytes);
        }
        std::string err;
        EXPECT_EQ(run_err(memory_limit, "decode " + path, err), 2);
        EXPECT_NE(err.find("modemtool: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // Through a pipe the size is not known beforehand: the end of the input
    // before the end of the data chunk is found as it is read.
    write_file(temp("cut.wav"), mono16.substr(0, mono16.size() - 10));
    std::string err;
    EXPECT_EQ(run_err("", "decode /dev/stdin", err, "cat " + temp("cut.wav")), 2);
    EXPECT_NE(err.find("truncated"), std::string::npos) << err;
    rmdir(dir.c_str());
}

// The file is read as it is decoded: a quarter of a gigabyte goes through
// a tool held to 150 MB. The file has many channels of which the first is
// decoded, so it is large in bytes but lasts a moment.
TEST(DecodeTool, ReadsLargeFilesInBoundedMemory) {
    if (!*memory_limit) GTEST_SKIP() << "no address-space limit under a sanitizer";
    const uint16_t channels = 16383;  // 65532 bytes a frame of 32-bit floats
    const uint32_t frames = 4096;     // 85 ms at 48 kHz
    const uint32_t bytes = frames * channels * 4u;
    write_file(temp("big_head.wav"), wav_header(3, channels, 48000, 32, bytes));
    const std::string feed =
        "{ cat " + temp("big_head.wav") + "; head -c " + std::to_string(bytes) + " /dev/zero; }";
    std::string err;
    EXPECT_EQ(run_err(memory_limit, "decode /dev/stdin", err, feed), 0) << err;
}

// Samples that are no number or no audio ahead of a call, in a file of
// 32-bit floats, leave the decoders able to decode it: at 8 kHz, where the
// tool runs each decoder itself, and at 48 kHz through the receive chain.
TEST(DecodeTool, DecodesACallAfterSamplesThatAreNoAudio) {
    const std::string call = temp("nan_call.wav"), bad = temp("nan_bad.wav");
    for (int rate : {8000, 48000}) {
        SCOPED_TRACE(rate);
        std::vector<float> x = encoded_call(rate, call);
        ASSERT_FALSE(x.empty());
        std::vector<float> lead(rate / 2, 0.0f);
        lead[100] = std::numeric_limits<float>::quiet_NaN();
        lead[200] = std::numeric_limits<float>::infinity();
        lead[300] = 1e30f;
        x.insert(x.begin(), lead.begin(), lead.end());
        std::string bytes = wav_header(3, 1, uint32_t(rate), 32, uint32_t(x.size() * 4));
        bytes.append(reinterpret_cast<const char*>(x.data()), x.size() * 4);
        write_file(bad, bytes);
        std::string out;
        ASSERT_EQ(run("decode " + bad, &out), 0);
        auto docs = lines(out);
        ASSERT_EQ(docs.size(), 1u) << out;
        EXPECT_EQ(docs[0]["type"].GetInt(), 504);
    }
}

// A recording that ends shortly after the call's last word, in noise: the
// end of the file is the end of what the receiver hears, and the call is
// reported (the digital silence after the file is no floor against which
// the noise after the last word would pass for one more word).
TEST(DecodeTool, ReportsACallWhoseRecordingEndsShortlyAfterItsLastWord) {
    const std::string call = temp("cut_call.wav"), cut = temp("cut.wav"),
                      noisy = temp("cut_noisy.wav");
    struct {
        int rate;
        double after_s;
        int snr_db;
    } cases[] = {{48000, 0.0, 30}, {48000, 0.3, 30}, {48000, 0.3, 5},
                 {8000, 0.3, 30},  {8000, 0.6, 30},  {8000, 0.6, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.after_s) + " s after, " +
                     std::to_string(c.snr_db) + " dB");
        std::vector<float> x = encoded_call(c.rate, call);
        ASSERT_FALSE(x.empty());
        x.insert(x.begin(), size_t(c.rate / 2), 0.0f);
        x.insert(x.end(), size_t(c.after_s * c.rate), 0.0f);
        ASSERT_TRUE(sim::write_wav(cut, x, c.rate));
        ASSERT_EQ(run("channel " + cut + " " + noisy + " --snr " + std::to_string(c.snr_db) +
                      " --seed 1"),
                  0);
        std::string out;
        ASSERT_EQ(run("decode " + noisy, &out), 0);
        auto docs = lines(out);
        ASSERT_EQ(docs.size(), 1u) << out;
        EXPECT_EQ(docs[0]["type"].GetInt(), 504);
        EXPECT_STREQ(docs[0]["from_address"].GetString(), "XYZ");
    }
    for (const auto& f : {call, cut, noisy}) std::remove(f.c_str());
}

// Samples lost in the middle of a data text message (a sound server that
// dropped a period): the words after the gap come at another timing. They
// go on with the same call, reported once and whole but for the word the
// gap took (three SUB characters), never as a first part that passes for
// the whole message.
TEST(DecodeTool, AGapInTheAudioOfAMessageLeavesOneReportWithTheLostWordMarked) {
    const std::string clean = temp("gap_clean.wav"), gapped = temp("gap.wav");
    const std::string text = "HELLO THERE THIS IS A LONGER AMD MESSAGE OF SOME LENGTH 12345";
    ASSERT_EQ(run("encode ale-amd --to ABC --from XYZ --text \"" + text + "\" -o " + clean), 0);
    std::vector<float> x;
    int rate = 0;
    std::string err;
    ASSERT_TRUE(sim::read_wav(clean, x, rate, err)) << err;
    for (double cut_s : {2.0, 2.5, 4.0}) {
        SCOPED_TRACE(cut_s);
        std::vector<float> y(size_t(rate / 2), 0.0f);
        const size_t cut = size_t(cut_s * rate), gap = size_t(0.02 * rate);
        y.insert(y.end(), x.begin(), x.begin() + long(cut));
        y.insert(y.end(), x.begin() + long(cut + gap), x.end());
        y.insert(y.end(), size_t(rate), 0.0f);
        ASSERT_TRUE(sim::write_wav(gapped, y, rate));
        std::string out;
        ASSERT_EQ(run("decode " + gapped, &out), 0);
        auto docs = lines(out);
        ASSERT_EQ(docs.size(), 1u) << out;
        EXPECT_STREQ(docs[0]["from_address"].GetString(), "XYZ");
        const std::string got = docs[0]["message"].GetString();
        EXPECT_EQ(alerx_test::lost_chars(got, text), 3) << got;
    }
    for (const auto& f : {clean, gapped}) std::remove(f.c_str());
}

}  // namespace tavrel
