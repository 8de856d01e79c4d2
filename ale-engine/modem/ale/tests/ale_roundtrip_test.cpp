// Round trips: the ALE transmitter's builders -> 8-FSK audio -> the receiver,
// for every kind of message the two ends exchange.
#include <gtest/gtest.h>

#include "modem/ale/mil_std_188_141a_encoder.h"
#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

namespace {

std::vector<float> audio_of(mil_std_188_141a_encoder& enc) {
    std::vector<float> out, buf(8000);
    for (int n; (n = enc.work(buf.data(), 8000)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    std::string line;
    while (enc.consume_log_line(line)) {
    }
    return out;
}

struct rig {
    mil_std_188_141a_encoder enc;
    mil_std_188_141a_decoder dec;
    rig() { dec.set_trace_stream(nullptr); }
    rx_result rx() { return receive(dec, audio_of(enc)); }
    rx_result rx(std::vector<float> audio) { return receive(dec, std::move(audio)); }
};

std::vector<std::string> v(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

}  // namespace

TEST(AleRoundTrip, CallWithOrderwireCommands) {
    rig r;
    ASSERT_EQ(r.enc.encode_ale_call_probe(2, "ABC", "XYZ", 5, 20, 1, false, 0, 0, true, true,
                                          14109000, true, false, 33.75, -117.5, false, true, 12),
              0);
    auto got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    const auto& m = got.records[0];
    EXPECT_EQ(m.to_addresses, v({"ABC"}));
    EXPECT_EQ(m.from_address, "XYZ");
    EXPECT_EQ(m.from_address_type, "TIS");
    EXPECT_EQ(m.call_mode, 1);
    EXPECT_TRUE(m.lqa_report);
    EXPECT_EQ(m.lqa_ber, 5);
    EXPECT_EQ(m.lqa_sinad, 20);
    EXPECT_EQ(m.lqa_ka1, 1);
    EXPECT_TRUE(m.freq_select);
    EXPECT_EQ(m.freq_designator, 14109000);
    EXPECT_TRUE(m.location_report);
    EXPECT_FLOAT_EQ(m.location_lat, 33.75f);
    EXPECT_FLOAT_EQ(m.location_lon, -117.5f);
    EXPECT_TRUE(m.respond_and_wait);
    EXPECT_EQ(m.respond_and_wait_time, 12);
    EXPECT_TRUE(m.caps_requested);
    EXPECT_EQ(m.ber, 0);
    EXPECT_GE(m.sinad, 15);
    EXPECT_EQ(m.frequency, 7102000.0);
    EXPECT_GT(got.words, 0);
    EXPECT_GT(got.activity, 0);

    // The version request is the same word on both ends.
    ASSERT_EQ(r.enc.encode_ale_call_probe(0, "ABC", "XYZ", 0, 0, 0, true, 2, 5, false, false, 0,
                                          false, false, 0, 0, false, false, 0),
              0);
    got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_TRUE(got.records[0].version_requested);
    EXPECT_EQ(got.records[0].version_comps, 2);
    EXPECT_EQ(got.records[0].version_formats, 5);
}

TEST(AleRoundTrip, ResponseWithCapabilities) {
    rig r;
    capabilities caps;
    caps.scan_rate = 5;
    caps.chans_scanned = 10;
    caps.max_tune_time = 30;
    caps.turnaround_time = 4;
    caps.activity_timeout = 8;
    caps.listen_time = 2;
    caps.polling = 1;
    caps.lp_levels = 3;
    caps.lp_time = 7;
    caps.ale_protos = 0x41;
    caps.alqa = 0x12;
    caps.orderwire = 0x80;
    caps.sched = 0x2200;
    ASSERT_EQ(r.enc.encode_ale_response_or_ack(ALE_TIS, {"ABC"}, "XYZ", 0, 0, 0, false, true, caps,
                                               false, 0, 0, false, "", false, 0, false, false, 0, 0,
                                               false, false, 0),
              0);
    auto got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    const auto& m = got.records[0];
    EXPECT_EQ(m.to_addresses, v({"ABC"}));
    EXPECT_EQ(m.from_address, "XYZ");
    ASSERT_TRUE(m.caps_response);
    EXPECT_EQ(m.caps.scan_rate, 5);
    EXPECT_EQ(m.caps.chans_scanned, 10);
    EXPECT_EQ(m.caps.max_tune_time, 30);
    EXPECT_EQ(m.caps.turnaround_time, 4);
    EXPECT_EQ(m.caps.activity_timeout, 8);
    EXPECT_EQ(m.caps.listen_time, 2);
    EXPECT_EQ(m.caps.polling, 1);
    EXPECT_EQ(m.caps.lp_levels, 3);
    EXPECT_EQ(m.caps.lp_time, 7);
    EXPECT_EQ(m.caps.ale_protos, 0x41);
    EXPECT_EQ(m.caps.alqa, 0x12);
    EXPECT_EQ(m.caps.orderwire, 0x80);
    EXPECT_EQ(m.caps.sched, 0x2200);
}

TEST(AleRoundTrip, SoundingsScanningCallsStarGroupsAndAmd) {
    rig r;
    // TIS sounding of a 4-character address, repeated.
    ASSERT_EQ(r.enc.encode_ale_sounding(ALE_TIS, 3, "ABCD"), 0);
    auto got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].from_address, "ABCD");
    EXPECT_EQ(got.records[0].from_address_type, "TIS");
    EXPECT_TRUE(got.records[0].to_addresses.empty());

    // TWAS sounding: the same station twice in one transmission gives one record.
    auto twas1 = (r.enc.encode_ale_sounding(ALE_TWAS, 2, "QRS"), audio_of(r.enc));
    r.enc.encode_ale_leave_link("ABC", "QRS");  // TO ABC, TO ABC, TWAS QRS
    auto twas2 = audio_of(r.enc);
    twas1.insert(twas1.end(), twas2.begin(), twas2.end());
    got = r.rx(twas1);
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].from_address, "QRS");
    EXPECT_EQ(got.records[0].from_address_type, "TWAS");

    // Scanning call to a 6-character address.
    ASSERT_EQ(r.enc.encode_ale_call_probe(6, "ABCDEF", "XYZ", 0, 0, 0, false, 0, 0, false, false, 0,
                                          false, false, 0, 0, false, false, 0),
              0);
    got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].to_addresses, v({"ABCDEF"}));
    EXPECT_EQ(got.records[0].from_address, "XYZ");

    // Star group: a response to two 3-character addresses and a longer one.
    ASSERT_EQ(r.enc.encode_ale_response_or_ack(ALE_TIS, {"ABC", "DEF", "GHIJK"}, "XYZ", 0, 0, 0,
                                               false, false, capabilities{}, false, 0, 0, false, "",
                                               false, 0, false, false, 0, 0, false, false, 0),
              0);
    got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].to_addresses, v({"ABC", "DEF", "GHIJK"}));

    // AMD: the text, and the caller from both the FROM and the TIS word.
    ASSERT_EQ(
        r.enc.encode_ale_amd_message(2, ALE_TIS, "ABC", "XYZ", "HELLO WORLD 73", 0, 0, 0, false, 0,
                                     0, false, false, 0, false, false, 0, 0, false, false, 0),
        0);
    got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].message, "HELLO WORLD 73");
    EXPECT_EQ(got.records[0].to_addresses, v({"ABC"}));
    EXPECT_EQ(got.records[0].from_address, "XYZ");
}

TEST(AqcRoundTrip, ProbeResponseAckInlinkAndTerminate) {
    rig r;
    ASSERT_EQ(r.enc.encode_aqc_call_probe(3, "ABC", "XYZ12", 6), 0);
    auto got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    auto m = got.records[0];
    EXPECT_EQ(m.call_mode, 2);
    EXPECT_EQ(m.to_addresses, v({"ABC"}));
    EXPECT_EQ(m.from_address, "XYZ12");
    EXPECT_EQ(m.from_address_type, "TIS");
    EXPECT_EQ(m.inlink_resource, 6);

    ASSERT_EQ(r.enc.encode_aqc_call_response(ALE_TWAS, "XYZ12", "ABC"), 0);
    got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].to_addresses, v({"XYZ12"}));
    EXPECT_EQ(got.records[0].from_address, "ABC");
    EXPECT_EQ(got.records[0].from_address_type, "TWAS");

    ASSERT_EQ(r.enc.encode_aqc_ack("XYZ12"), 0);
    got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].from_address, "XYZ12");
    EXPECT_EQ(got.records[0].from_address_type, "TIS");

    struct {
        int (mil_std_188_141a_encoder::*build)(const std::string&);
        bool ack, nak, terminate;
    } inlink[] = {{&mil_std_188_141a_encoder::encode_aqc_inlink_ack, true, false, false},
                  {&mil_std_188_141a_encoder::encode_aqc_inlink_nak, false, true, false},
                  {&mil_std_188_141a_encoder::encode_aqc_inlink_leave_link, false, false, true}};
    for (auto c : inlink) {
        ASSERT_EQ((r.enc.*c.build)("ABC"), 0);
        got = r.rx();
        ASSERT_EQ(got.records.size(), 1u);
        m = got.records[0];
        EXPECT_EQ(m.from_address, "ABC");
        EXPECT_EQ(m.from_address_type, "INLINK");
        EXPECT_EQ(m.got_ack, c.ack);
        EXPECT_EQ(m.got_nak, c.nak);
        EXPECT_EQ(m.link_terminate, c.terminate);
        EXPECT_EQ(m.im_inlink, !c.terminate);
    }
}

TEST(AqcRoundTrip, TwoBlockDtmAndRepairOfABlankedWord) {
    rig r;
    const std::string block1 = "FIRST BLOCK OF THE MESSAGE, ";
    const std::string block2 = "AND THE SECOND ONE.";
    ASSERT_EQ(r.enc.encode_aqc_dtm_message("XYZ", block1, 0, false), 0);
    auto got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].message, block1);
    EXPECT_EQ(got.records[0].message_type, "DTM");
    EXPECT_FALSE(got.records[0].nak_this);
    EXPECT_EQ(got.records[0].dtm_kd1, 0);
    EXPECT_EQ(got.records[0].dtm_kd2, 0);
    ASSERT_EQ(r.enc.encode_aqc_dtm_message("XYZ", block2, 1, false), 0);
    got = r.rx();
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].message, block2);
    EXPECT_EQ(got.records[0].dtm_kd1, 1);
    EXPECT_EQ(got.records[0].dtm_kd2, 1);

    // The same block sent twice, each time with one word blanked: the first
    // copy is nak'd with SUBs where its word was lost; the second is
    // repaired from the first.
    const std::string text = "REPAIR ME FROM THE COPY";
    const int word = 3136;
    auto blanked = [&](int data_word) {
        EXPECT_EQ(r.enc.encode_aqc_dtm_message("XYZ", text, 2, false), 0);
        auto a = audio_of(r.enc);
        // INLINK pair, header, then the data words.
        const size_t at = static_cast<size_t>(3 + data_word) * word;
        std::fill(a.begin() + at, a.begin() + at + word, 0.0f);
        return a;
    };
    got = r.rx(blanked(1));
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_TRUE(got.records[0].nak_this);
    std::string expect = text;
    expect.replace(3, 3, std::string(3, '\x1A'));
    EXPECT_EQ(got.records[0].message, expect);

    got = r.rx(blanked(4));
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_FALSE(got.records[0].nak_this);
    EXPECT_EQ(got.records[0].message, text);
}

// Samples lost inside a data text block (a sound server that dropped a
// period) move the words after the gap off their slots: the block's next
// words are found at their new timing, so the gap costs the word it fell
// in, not the rest of the block; the retransmission, with its own gap
// elsewhere, is repaired from the first copy.
TEST(AqcRoundTrip, AGapInsideADtmBlockCostsOneWord) {
    rig r;
    const std::string text = "A BLOCK THAT CROSSES A GAP IN THE AUDIO OF ITS SOUND SERVER";
    const int word = 3136;
    auto gapped = [&](int data_word) {
        EXPECT_EQ(r.enc.encode_aqc_dtm_message("XYZ", text, 2, false), 0);
        auto a = audio_of(r.enc);
        // 20 ms taken out of the middle of the data word.
        const size_t at = static_cast<size_t>(3 + data_word) * word + word / 2;
        a.erase(a.begin() + long(at), a.begin() + long(at + 160));
        return a;
    };
    auto got = r.rx(gapped(2));
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_TRUE(got.records[0].nak_this);
    EXPECT_EQ(lost_chars(got.records[0].message, text), 3) << got.records[0].message;

    got = r.rx(gapped(9));
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_FALSE(got.records[0].nak_this);
    EXPECT_EQ(got.records[0].message, text);
}

// Every line the receiver logs for a word names the frequency the word was
// heard on, from a transmission's first word on: in noise the first words
// come before any detection result (which is what used to set the
// frequency), after the reset that follows every report, and after the
// radio moved to another channel. Words heard with no radio frequency carry
// no frequency field at all. ALE and AQC calls, 0 dB (a fixed seed).
TEST(AleRoundTrip, WordLinesNameTheFrequencyTheWordsWereHeardOn) {
    rig r;
    for (double f : {7102000.0, 10145500.0, 0.0}) {
        std::vector<float> in;
        for (int i = 0; i < 4; ++i) {
            append_silence(in, 4000);
            if (i % 2)
                ASSERT_EQ(r.enc.encode_aqc_call_probe(0, "ABC", "XYZ12", 6), 0);
            else
                ASSERT_EQ(
                    r.enc.encode_ale_call_probe(0, "ABC", "XYZ", 0, 0, 0, false, 0, 0, false, false,
                                                0, false, false, 0, 0, false, false, 0),
                    0);
            const auto audio = audio_of(r.enc);
            in.insert(in.end(), audio.begin(), audio.end());
            append_silence(in, 9600);
        }
        add_noise(in, tone_power, 0.0, 7);
        const std::vector<double> freqs(80, f);
        std::vector<std::string> lines;
        for (size_t pos = 0; pos < in.size(); pos += 80) {
            const int n = static_cast<int>(std::min<size_t>(80, in.size() - pos));
            const int res = r.dec.work(in.data() + pos, freqs.data(), n);
            if (res != 1 && res != -1) continue;
            // As the modem does: the lines, then the report, then a reset.
            std::string line;
            while (r.dec.consume_log_line(line)) lines.push_back(line);
            r.dec.ResetDecoder();
        }
        const std::string field = "[FRQ " + std::to_string(static_cast<long>(f)) + "]";
        int words = 0;
        for (const auto& l : lines) {
            if (l.find(" BER: ") == std::string::npos) continue;
            ++words;
            if (f > 0)
                EXPECT_EQ(l.rfind(field, 0), 0u) << l;
            else
                EXPECT_EQ(l.find("[FRQ"), std::string::npos) << l;
        }
        EXPECT_GE(words, 20) << f;
    }
}

// An AMD call cut short on the air (the sender's END CALL, a lost
// transmitter) ends in silence wherever the cut fell: inside the called
// addresses, the caller's FROM word, the text, the LQA word or the closing
// caller's address. The text is reported only when the frame arrived
// whole, ended by the caller's own address; a cut one is never reported,
// neither as the text so far nor as a text whose words all came. The call
// is the one a station sends on a link (the LQA word before the end) and
// one without it; cuts every third of a word, the last inside the closing
// address's last word. In clean audio, at 10 dB and at 0 dB.
TEST(AleRoundTrip, AnAmdCallCutShortReportsNoText) {
    const std::string text = "CUT FOUR MESSAGE";
    constexpr int word = 49 * 64;
    for (const int lqa : {1, 0}) {
        for (const double snr : {100.0, 10.0, 0.0}) {
            SCOPED_TRACE("LQA word " + std::to_string(lqa) + ", SNR " + std::to_string(snr));
            rig r;
            ASSERT_EQ(r.enc.encode_ale_amd_message(0, ALE_TIS, "BRAVO", "ALPHA", text, 5, 20, lqa,
                                                   false, 0, 0, false, false, 0, false, false, 0, 0,
                                                   false, false, 0),
                      0);
            const std::vector<float> sent = audio_of(r.enc);
            // The words only: the silence after them is not the frame.
            size_t end = sent.size();
            while (end > 0 && sent[end - 1] == 0.0f) --end;
            ASSERT_EQ(end % word, 0u);
            auto heard = [&](size_t n, unsigned seed) {
                std::vector<float> in(sent.begin(), sent.begin() + static_cast<long>(n));
                append_silence(in, 12000);
                if (snr < 100) add_noise(in, tone_power, snr, seed);
                return r.rx(in);
            };
            // Whole: the text, once, from the caller.
            const rx_result whole = heard(end, 1);
            int texts = 0;
            for (const auto& m : whole.records)
                if (!m.message.empty()) {
                    ++texts;
                    EXPECT_EQ(m.message, text);
                    EXPECT_EQ(m.from_address, "ALPHA");
                }
            EXPECT_EQ(texts, 1);
            std::vector<size_t> cuts;
            // (A cut in the last few symbols cannot be told from the end.)
            for (size_t n = word / 3; n + 6 * 64 < end; n += word / 3) cuts.push_back(n);
            for (const size_t n : cuts) {
                const rx_result got = heard(n, static_cast<unsigned>(n));
                for (const auto& m : got.records)
                    EXPECT_EQ(m.message, "")
                        << "cut after " << n << " of " << end << " samples (" << double(n) / word
                        << " words), from " << m.from_address;
            }
        }
    }
}

}  // namespace tavrel
