// What we send, checked by outside programs: modemtool writes the audio at
// 48 kHz (the audio channel's rate), multimon-ng reads the CW, minimodem
// the FSK bits, sox measures the tones.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <bitset>
#include <cstdio>
#include <regex>
#include <string>

#include "modem/ccir493/ccir493_4_symbols.h"
#include "modem/ccir493/ondrix_signature.h"

namespace tavrel {

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class OutsideDecoders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = testing::TempDir() + "ccirtx_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        modemtool = MODEMTOOL_PATH;
        ASSERT_EQ(access(modemtool.c_str(), X_OK), 0) << modemtool;
    }
    void TearDown() override { run("rm -rf '" + dir + "'"); }

    // Runs modemtool encode; the WAV path.
    std::string encode(const std::string& what, const std::string& args) {
        std::string path = dir + "/" + what + ".wav";
        std::string out = run(modemtool + " encode " + what + " " + args + " -o " + path);
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << out;
        return path;
    }

    // sox stat of a stretch of a file: the named figure.
    double stat(const std::string& wav, const std::string& figure, double start = 0,
                double length = 0) {
        std::string trim =
            length > 0 ? " trim " + std::to_string(start) + " " + std::to_string(length) : "";
        std::string out = run("sox " + wav + " -n" + trim + " stat");
        std::smatch m;
        std::regex re(figure + R"(:\s+(-?[0-9.]+))");
        EXPECT_TRUE(std::regex_search(out, m, re)) << out;
        return m.empty() ? -1 : std::stod(m[1]);
    }

    std::string dir, modemtool;
};

// The bits of the transmitted call, minimodem's way: dot pattern, phasing,
// call symbols, most significant bit of each word first.
std::string bits_of(const std::vector<int>& symbols) {
    std::string s;
    for (int sym : ccir493_4::phasing) s += std::bitset<10>(ccir493_4::code_table[sym]).to_string();
    for (int sym : symbols) s += std::bitset<10>(ccir493_4::code_table[sym]).to_string();
    return s;
}

}  // namespace

TEST_F(OutsideDecoders, MultimonReadsTheCwIdentification) {
    // 20 wpm with multimon's own timing; the others with the dot length
    // given (our dots are whole 10 ms units: 100, 40 and 40 ms).
    const std::pair<int, std::string> speeds[] = {
        {20, ""}, {12, "-d 100 -g 100 -y"}, {25, "-d 40 -g 40 -y"}, {30, "-d 40 -g 40 -y"}};
    for (const auto& [wpm, opts] : speeds) {
        std::string wav = encode("cw", "--text CQCQDEN0CALL --wpm " + std::to_string(wpm));
        std::string raw = dir + "/cw.raw";
        // multimon-ng wants 16-bit raw at 22050 Hz; a second of silence after
        // the last letter lets it finish the word.
        run("sox " + wav + " -t raw -r 22050 -e signed -b 16 -c 1 " + raw + " pad 0 1");
        std::string out = run("multimon-ng -q -t raw -a MORSE_CW " + opts + " " + raw);
        EXPECT_NE(out.find("CQCQDEN0CALL"), std::string::npos) << wpm << " wpm: " << out;
    }
}

TEST_F(OutsideDecoders, MinimodemRecoversDotsPhasingAndSymbols) {
    int p1, p2;
    ondrix::signature("OWN1", ondrix::signature_params{}, &p1, &p2);
    const std::pair<std::string, std::vector<int>> calls[] = {
        {"--to 1234 --from 567890", {120, 120, 12, 120, 34,  120, 100, 12, 56,  34,
                                     78,  100, 90, 56,  117, 78,  117, 90, 117, 117}},
        {"--format ondrix --to AB --from OWN1",
         {124, 124, 65,  124, 66, 124, 100, 65,  79,  66, 87,  100, 78,  79,
          49,  87,  117, 78,  p1, 49,  p2,  117, 117, p1, 117, p2,  117, 117}},
    };
    for (const auto& [args, symbols] : calls) {
        std::string wav = encode("ccir-call", args + " --preamble 2000");
        std::string padded = dir + "/padded.wav";
        run("sox " + wav + " " + padded + " pad 0 0.5");
        std::string out = run("minimodem -r -q -f " + padded +
                              " -M 1870 -S 1700 --binary-raw 10 100 2>/dev/null");
        std::string bits;
        for (char c : out)
            if (c == '0' || c == '1') bits += c;
        // minimodem frames 10 bits from where it first hears a carrier,
        // which our 20 ms of leading silence puts one bit early: its last
        // frame then ends one bit before our last bit. Everything else must
        // come through.
        std::string expected = bits_of(symbols);
        expected.pop_back();
        size_t at = bits.find(expected);
        ASSERT_NE(at, std::string::npos) << args << "\n" << bits;
        // At least 18 of the 20 dot words come before it, alternating.
        ASSERT_GE(at, 180u) << args;
        for (size_t i = at - 180; i < at; ++i)
            ASSERT_EQ(bits[i], (at - i) % 2 ? '1' : '0') << args << " bit " << i;
    }
}

TEST_F(OutsideDecoders, SoxMeasuresTuneAndRevertives) {
    std::string tune = encode("tune", "--seconds 2");
    EXPECT_NEAR(stat(tune, "Rough\\s+frequency"), 750, 10);
    // Every file ends with the transmit chain's 200 ms end-of-message silence.
    EXPECT_NEAR(stat(tune, "Length \\(seconds\\)"), 2.0 + 0.2, 0.01);
    EXPECT_NEAR(stat(tune, "Maximum amplitude"), 0.316, 0.01);

    // Selective revertive: four times 200 ms off and 200 ms on, then 200 ms
    // off (the tone comes out 20 ms late through the envelope's delay line).
    std::string sel = encode("revertive", "--type selective");
    EXPECT_NEAR(stat(sel, "Length \\(seconds\\)"), 1.8 + 0.02 + 0.2, 0.01);
    for (int i = 0; i < 4; ++i) {
        double on = 0.02 + 0.4 * i + 0.2, off = 0.02 + 0.4 * i;
        EXPECT_NEAR(stat(sel, "Rough\\s+frequency", on + 0.05, 0.1), 650, 15) << i;
        EXPECT_GT(stat(sel, "RMS\\s+amplitude", on + 0.05, 0.1), 0.2) << i;
        EXPECT_LT(stat(sel, "RMS\\s+amplitude", off + 0.06, 0.08), 0.01) << i;
    }
    // Test revertive: four times 200 ms off and 700 ms on, then 200 ms off.
    std::string test = encode("revertive", "--type test");
    EXPECT_NEAR(stat(test, "Length \\(seconds\\)"), 3.8 + 0.02 + 0.2, 0.01);
    for (int i = 0; i < 4; ++i) {
        double off = 0.02 + 0.9 * i, on = off + 0.2;
        EXPECT_NEAR(stat(test, "Rough\\s+frequency", on + 0.05, 0.6), 800, 15) << i;
        EXPECT_GT(stat(test, "RMS\\s+amplitude", on + 0.05, 0.6), 0.2) << i;
        EXPECT_LT(stat(test, "RMS\\s+amplitude", off + 0.06, 0.08), 0.01) << i;
    }
}

TEST_F(OutsideDecoders, ModemtoolRefusesBadOrders) {
    const char* bad[] = {
        "ccir-call --to 1000000 --from 1",
        "ccir-call --to 1234 --from 5678 --format vertex --kind page",
        "ccir-call --format ondrix --to ABCDEFG --from X --kind test",
        "cw --text cq --wpm 20",
        "cw --text CQ --wpm 0",
        "tune --rate 44100",
    };
    for (const char* args : bad) {
        std::string path = dir + "/bad.wav";
        std::string out = run(modemtool + " encode " + args + " -o " + path + "; echo rc=$?");
        EXPECT_EQ(out.find("rc=0"), std::string::npos) << args << "\n" << out;
        EXPECT_NE(access(path.c_str(), F_OK), 0) << args;  // nothing written
    }
}

}  // namespace tavrel
