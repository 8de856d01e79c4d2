// The modem channel on real mailboxes: thread sets, settings and control
// requests, radio requests and events, PTT release, the transmit chain's
// tune and abort, operator audio and the transmit playback stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "modem/ms110a/mil_std_188_110a_decoder.h"
#include "modem/ms110a/mil_std_188_110a_encoder.h"
#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using namespace modem_test;

namespace {

void settings_event(const std::string& name, const std::string& value) {
    SettingsDbCtrlMsg e;
    e.set_type(MOD_SETTING);
    e.set_config_name(name);
    e.set_config_value(value);
    std::string bytes;
    e.SerializeToString(&bytes);
    mailbox::deliver_settings_event(bytes);
}

int decoder_ctrl(MessageType type, float ale = 0, float sc = 0, bool enable = false,
                 const std::string& id = "") {
    DecoderCtrlMsg c;
    c.set_type(type);
    c.set_call_detect_threshold(ale);
    c.set_sc_call_detect_threshold(sc);
    c.set_enable(enable);
    c.set_id(id);
    mailbox::request(mailbox::decoder_pair(), c, mailbox::identity::frontend);
    return c.type();
}

// Settings read at start-up, settings changes, and control requests, each
// with the state it must leave.
TEST_F(PrimaryModemChannel, SettingsChangesAndControlRequests) {
    EXPECT_EQ(m->get_id(), "XYZ");
    EXPECT_FLOAT_EQ(m->get_ale_call_detect_threshold(), 0.30f);
    EXPECT_FLOAT_EQ(m->get_sc_call_detect_threshold(), 50.0f);
    EXPECT_TRUE(m->get_selcal_enable());
    EXPECT_TRUE(m->get_selcall_enable());
    EXPECT_FLOAT_EQ(m->get_tune_gain(), 0.5f);

    using check = std::function<bool()>;
    struct step {
        const char* what;
        std::function<void()> act;
        check expect;
    };
    tavrel::modem& mm = *m;
    const std::vector<step> steps = {
        {"ALE threshold in percent", [] { settings_event("AleCallDetectThreshold", "250"); },
         [&] { return mm.get_ale_call_detect_threshold() == 2.5f; }},
        {"ALE threshold request",
         [] { EXPECT_EQ(decoder_ctrl(DEC_SET_CALL_DETECT_THRESHOLD, 1.25f), OK); },
         [&] { return mm.get_ale_call_detect_threshold() == 1.25f; }},
        {"CCIR threshold raised to 2", [] { settings_event("ScCallDetectThreshold", "1.5"); },
         [&] { return mm.get_sc_call_detect_threshold() == 2.0f; }},
        {"CCIR threshold request",
         [] { EXPECT_EQ(decoder_ctrl(DEC_SET_SC_CALL_DETECT_THRESHOLD, 0, 7.5f), OK); },
         [&] { return mm.get_sc_call_detect_threshold() == 7.5f; }},
        {"SELCAL off", [] { settings_event("selCalEnable", "0"); },
         [&] { return !mm.get_selcal_enable(); }},
        {"SELCAL on by any non-zero number", [] { settings_event("selCalEnable", "2"); },
         [&] { return mm.get_selcal_enable(); }},
        {"SELCAL value without digits keeps the state",
         [] { settings_event("selCalEnable", "on"); },
         [&] { return mm.get_selcal_enable() && logged("stoi() failed"); }},
        {"SELCAL32", [] { settings_event("selCal32Enable", "1"); },
         [&] { return mm.get_selcal32_enable(); }},
        {"CCIR decoder off", [] { settings_event("selCallEnable", "0"); },
         [&] { return !mm.get_selcall_enable(); }},
        {"tune tone amplitude", [] { settings_event("TuneToneAmplitude", "25"); },
         [&] { return mm.get_tune_gain() == 0.25f; }},
        {"data mode behaviour", [] { settings_event("dataModeBehavior", "1"); },
         [&] { return mm.get_data_mode_behavior() == 1; }},
        {"data mode behaviour out of range is ignored",
         [] { settings_event("dataModeBehavior", "7"); },
         [&] {
             return logged("invalid DataModeBehavior in settings DB, ignoring") &&
                    mm.get_data_mode_behavior() == 1;
         }},
        {"own call", [] { settings_event("myCall", "K1ABC"); },
         [&] { return mm.get_id() == "K1ABC"; }},
        {"a deleted setting changes nothing", [] { settings_event("myCall", ""); },
         [&] { return mm.get_id() == "K1ABC"; }},
        {"names match exactly", [] { settings_event("MYCALL", "WRONG"); },
         [&] { return mm.get_id() == "K1ABC"; }},
        {"ENC_SET_ID", [&] { EXPECT_EQ(encoder_ctrl(ENC_SET_ID, "AB1").type(), OK); },
         [&] { return mm.get_id() == "AB1"; }},
        {"DEC_SET_ID", [] { EXPECT_EQ(decoder_ctrl(DEC_SET_ID, 0, 0, false, "AB2"), OK); },
         [&] { return mm.get_id() == "AB2"; }},
        {"110A switches",
         [&] {
             EXPECT_EQ(encoder_ctrl(ENC_SET_MS110_DV_ENABLE, "", true).type(), OK);
             EXPECT_EQ(encoder_ctrl(ENC_SET_MS110_DATA_ENABLE, "", true).type(), OK);
             EXPECT_EQ(decoder_ctrl(DEC_SET_MS110_DV_ENABLE, 0, 0, true), OK);
             EXPECT_EQ(decoder_ctrl(DEC_SET_MS110_DATA_ENABLE, 0, 0, true), OK);
         },
         [&] {
             return mm.get_ms110a_dv_tx_enable() && mm.get_ms110a_data_tx_enable() &&
                    mm.get_ms110a_dv_rx_enable() && mm.get_ms110a_data_rx_enable();
         }},
        {"unknown control types are refused",
         [&] {
             EXPECT_EQ(encoder_ctrl(ENC_CCIR_493_4_OPEN).type(), ERR);
             EXPECT_EQ(decoder_ctrl(DEC_CCIR_493_4), ERR);
         },
         [] { return true; }},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_TRUE(eventually(s.expect)) << s.what;
    }
}

// Settings that cannot be read leave the defaults; a receive-only channel
// reads its settings once and never follows a change.
TEST(ModemChannel, SettingsRefusedAndAuxiliaryChannel) {
    mailbox::drain_all();
    audio_test::settings_standin settings(modem_settings());
    settings.refuse("myCall");
    settings.set("TuneToneAmplitude", "loud");
    sdr_audioif ai(true);
    ASSERT_EQ(ai.load_config(), 0);
    {
        tavrel::modem aux(&ai, 3);
        EXPECT_EQ(aux.get_id(), "NOCALL");
        EXPECT_FLOAT_EQ(aux.get_tune_gain(), 0.316f);
        EXPECT_EQ(aux.thread_count(), 1);
        EXPECT_TRUE(logged("Created modem for logical channel 3"));
        settings_event("selCalEnable", "0");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(aux.get_selcal_enable());
        ai.stop();
        mailbox::log().drain();
        aux.stop();
        aux.stop();  // stop is idempotent
        const std::string printed = log_text();
        EXPECT_NE(printed.find("joined decoder_work"), std::string::npos);
        EXPECT_EQ(printed.find("joined encoder"), std::string::npos);
    }  // deletion after stop
}

TEST_F(PrimaryModemChannel, ThreadSetAndStop) {
    EXPECT_EQ(m->thread_count(), 8);
    ai->stop();
    mailbox::log().drain();
    m->stop();
    const std::string printed = log_text();
    for (const char* line :
         {"joined cat_event_thread", "joined encoder control", "joined encoder work",
          "joined sink events work", "joined settingsdb events thread", "joined decoder control",
          "joined tx_playback", "joined decoder_work"})
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    // The control queues are no longer served: a request fails at once.
    EXPECT_EQ(encoder_ctrl(ENC_SET_ID, "X").type(), ERR);
}

// Radio events: PTT suspends the CCIR call detection, CHANNEL sets the
// frequency, SCANNING the scan state; nothing else changes them.
TEST_F(PrimaryModemChannel, RadioEvents) {
    mailbox::deliver_radio_event(R"({"type":745,"ptt":true})");
    EXPECT_TRUE(eventually([&] { return !m->get_ccir_call_detect(); }));
    mailbox::deliver_radio_event(R"({"type":744,"frequency":7102000.0,"timestamp":12.5})");
    mailbox::deliver_radio_event(R"({"type":746,"scanning":true})");
    EXPECT_TRUE(eventually([&] { return m->get_frequency() == 7102000.0 && m->get_scanning(); }));
    EXPECT_EQ(m->get_event_timestamp(), 12.5);
    mailbox::deliver_radio_event(R"({"type":1,"ptt":false})");
    EXPECT_TRUE(eventually([&] { return m->get_ccir_call_detect(); }));
    mailbox::deliver_radio_event(R"({"type":758,"frequency":1.0})");
    mailbox::deliver_radio_event("not json");
    mailbox::deliver_radio_event(R"({"type":746,"scanning":false})");
    EXPECT_TRUE(eventually([&] { return !m->get_scanning(); }));
    EXPECT_EQ(m->get_frequency(), 7102000.0);
}

// The transmitter's lines name the radio's frequency; before any radio has
// told one they carry no frequency field, never a frequency of 0.
TEST_F(PrimaryModemChannel, TransmitLinesNameTheRadioFrequencyOnceKnown) {
    EncoderMsg o;
    o.set_type(ENC_MIL_STD_188_141A_ALE);
    o.set_subtype(EncoderMsg::MIL_STD_188_141A_SOUND);
    o.set_from_address("ABC");
    o.set_from_address_type(ALE_TWAS);
    o.set_preamble_length(0);
    struct {
        const char* event;
        const char* field;
    } cases[] = {{nullptr, nullptr},
                 {R"({"type":744,"frequency":7102000.0})", "[FRQ 7102000.000000]"}};
    for (const auto& c : cases) {
        if (c.event) {
            mailbox::deliver_radio_event(c.event);
            ASSERT_TRUE(eventually([&] { return m->get_frequency() == 7102000.0; }));
        }
        out.clear();
        log_text();
        order(o);
        ASSERT_TRUE(play_out());
        // The transmitter logs its words once it has handed out their
        // samples: the line may come a moment after the last of them.
        const std::string words = "[MIL-STD-188-141B ALE]: TWAS [ABC]";
        std::string log;
        ASSERT_TRUE(eventually([&] {
            log += log_text();
            return log.find(words) != std::string::npos;
        })) << log;
        const std::size_t at = log.find(words);
        const std::size_t line = log.rfind('\n', at) + 1;
        const std::string head = log.substr(line, at - line);
        if (c.field)
            EXPECT_NE(head.find(c.field), std::string::npos) << head;
        else
            EXPECT_EQ(head.find("[FRQ"), std::string::npos) << head;
    }
}

// Mean power and the dominant frequency (by zero crossings) of a stretch.
struct tone_view {
    double rms, hz;
};
tone_view view(const std::vector<played>& x, size_t from, size_t to, double rate) {
    double p = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        p += x[i].sample * x[i].sample;
        if (i > from && (x[i - 1].sample < 0) != (x[i].sample < 0)) ++crossings;
    }
    return {std::sqrt(p / (to - from)), crossings / 2.0 / ((to - from) / rate)};
}

// Tune: 2500 ms of the 750 Hz tone at the tune gain, then exactly 200 ms of
// silence carrying the end of message; PTT is asked for once with DATA mode
// first and released after TX_COMPLETE.
TEST_F(PrimaryModemChannel, TuneIsSampleExactAndKeyedOnce) {
    EncoderMsg o;
    o.set_type(ENC_CW);
    o.set_subtype(EncoderMsg::TUNE);
    o.set_tune_preamble(2500);
    order(o);
    ASSERT_TRUE(play_out());
    ASSERT_EQ(out.size(), 6u * 20000 + 9600);
    for (size_t i = 0; i + 1 < out.size(); ++i) ASSERT_FALSE(out[i].eom) << i;
    for (size_t i = 120000; i < out.size(); ++i) ASSERT_EQ(out[i].sample, 0.0f) << i;
    auto v = view(out, 1000, 119000, 48000);
    EXPECT_NEAR(v.hz, 750.0, 2.0);
    EXPECT_NEAR(v.rms, 0.5 / std::sqrt(2.0), 0.01);  // TuneToneAmplitude 50
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));
    EXPECT_EQ(radio->requests(), (std::vector<int>{SET_MODE_DATA, PTT_ON, PTT_OFF}));
    // The channel takes its keyed state from the reply, just after the request.
    EXPECT_TRUE(eventually([&] { return !m->get_ptt_keyed(); }));
}

// An abort that arrives while the chain waits in push for room ends the
// order at the next chunk boundary, without the silence but with the
// end-of-message mark (one silent sample): the SDR driver ends the
// transmission there, PTT is released and the receiver unmuted. The next
// order keys again.
TEST_F(PrimaryModemChannel, AbortDuringPushEndsTheOrderWithTheEndMarkOnly) {
    fill_ring_with_a_tune();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m->get_ptt_keyed());
    EXPECT_EQ(encoder_ctrl(ENC_TX_ABORT).type(), OK);
    ASSERT_TRUE(play_out());
    // Whole chunks of the order (the ring held about 22), then the mark.
    const size_t total = out.size();
    EXPECT_EQ((total - 1) % 48000, 0u) << total;
    EXPECT_LT(total, 48000u * 30);
    EXPECT_EQ(out.back().sample, 0.0f);
    size_t eoms = 0;
    for (auto& p : out) eoms += p.eom;
    EXPECT_EQ(eoms, 1u);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));
    EXPECT_TRUE(eventually([&] { return !m->get_ptt_keyed() && ai->get_source_gain() == 1.0f; }));

    out.clear();
    order(tune(1000));
    ASSERT_TRUE(play_out());
    EXPECT_EQ(out.size(), 48000u + 9600);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 2; }));
    EXPECT_EQ(radio->count(PTT_ON), 2u);
}

// An answer's key delay: the transmitter is keyed only once it has passed
// (the station answered is still letting its own go); an abort while the
// order waits ends it unkeyed, with its end mark alone, so its end is still
// reported (and PTT released) and the next order keys as usual.
TEST_F(PrimaryModemChannel, AnOrderWaitsItsKeyDelayAndAnAbortMeanwhileLeavesItUnkeyed) {
    EncoderMsg answer = tune(100);
    answer.set_key_delay(300);
    const auto asked = std::chrono::steady_clock::now();
    order(answer);
    ASSERT_TRUE(eventually([&] { return radio->count(PTT_ON) == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
    ASSERT_TRUE(play_out());
    EXPECT_EQ(out.size(), 4800u + 9600);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));

    out.clear();
    answer.set_key_delay(600000);
    order(answer);
    // Taken from the queue: the channel waits to key it.
    ASSERT_TRUE(eventually([] { return mailbox::encodermsg().size() == 0; }));
    sink_events();
    EXPECT_EQ(encoder_ctrl(ENC_TX_ABORT).type(), OK);
    // Nothing to play: the transmission ends at once, completed and released
    // (the release and the end's report come in either order).
    std::vector<int> events;
    EXPECT_TRUE(eventually([&] {
        for (int e : sink_events()) events.push_back(e);
        return radio->count(PTT_OFF) == 2 && !events.empty();
    }));
    for (int e : sink_events()) events.push_back(e);
    EXPECT_EQ(events, std::vector<int>{TX_COMPLETE});
    drain();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(radio->count(PTT_ON), 1u);

    out.clear();
    order(tune(100));
    ASSERT_TRUE(play_out());
    EXPECT_EQ(out.size(), 4800u + 9600);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 3; }));
    EXPECT_EQ(radio->count(PTT_ON), 2u);
}

// A PTT error while the chain pushes the end-of-message silence (the ring is
// full, so the push waits in the middle of it): the error takes effect once
// the silence is queued, empties the ring with the mark in it, and ends the
// transmission with one TX_COMPLETE; PTT is released once and the receiver
// unmuted, and the next order keys and completes as usual.
TEST_F(PrimaryModemChannel, PttErrorDuringTheEndOfMessageSilence) {
    // 21 one-second chunks and one of 0.8 s: 1,046,400 samples. The ring
    // holds 1,048,575, so 2,175 of the 9,600 silent samples fit and the push
    // of the silence is the one that waits.
    fill_ring_with_a_tune(21800);
    ASSERT_FALSE(HasFatalFailure());
    mailbox::deliver_radio_event("{\"type\":758}");
    // The driver makes room for the rest of the silence, but stops short of
    // its last sample: the error empties the ring before the mark is taken.
    // (The error waits for the push, so at least the 7,425 samples that make
    // room for the silence are taken before the ring is emptied.)
    size_t taken = 0;
    float s;
    bool eom;
    while (taken < 20000 && ai->buf_pop_front(s, eom)) {
        ASSERT_FALSE(eom);
        ++taken;
    }
    EXPECT_GE(taken, 7425u);
    ASSERT_TRUE(eventually([&] { return ai->buf_empty(); }));
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));
    EXPECT_TRUE(eventually([&] { return !m->get_ptt_keyed() && ai->get_source_gain() == 1.0f; }));
    EXPECT_FALSE(ai->buf_pop_front(s, eom));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // four event polls
    EXPECT_EQ(sink_events(), (std::vector<int>{TX_ACTIVE, TX_COMPLETE}));
    EXPECT_EQ(radio->count(PTT_OFF), 1u);

    order(tune(500));
    ASSERT_TRUE(play_out());
    EXPECT_EQ(out.size(), 24000u + 9600);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 2; }));
    EXPECT_EQ(radio->count(PTT_ON), 2u);
}

// Operator audio: a block longer than one second is split, the end-of-
// message flag marks only its last sample, and the 8 kHz form streams on the
// raw-data mailbox in blocks of 368 samples.
TEST_F(PrimaryModemChannel, OperatorAudioAndPlaybackStream) {
    std::vector<float> x(9000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.25f * std::sin(2 * M_PI * 1000.0 * i / 8000.0);
    order(audio_order(x, true));
    ASSERT_TRUE(play_out());
    ASSERT_EQ(out.size(), 6u * 9000);
    auto v = view(out, 500, out.size() - 500, 48000);
    EXPECT_NEAR(v.hz, 1000.0, 3.0);
    EXPECT_NEAR(v.rms, 0.25 / std::sqrt(2.0), 0.005);

    // The copy: 24 full blocks and one of 168, the same samples in order.
    auto blocks = collect<RawDataMsg>(mailbox::rawdatamsg(), RAW_SINK_DATA, 25);
    ASSERT_EQ(blocks.size(), 25u);
    std::vector<float> copy;
    for (auto& b : blocks) {
        const size_t n = b.data().size() / 4;
        EXPECT_TRUE(n == 368 || (&b == &blocks.back() && n == 9000 % 368)) << n;
        const float* f = reinterpret_cast<const float*>(b.data().data());
        copy.insert(copy.end(), f, f + n);
    }
    EXPECT_EQ(copy, x);
    EXPECT_TRUE(eventually([&] { return m->get_source_tap_enable(); }));

    // An empty block with the flag set pushes nothing and keys nothing more.
    order(audio_order({}, true));
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) >= 1; }));
    EXPECT_EQ(radio->count(PTT_ON), 1u);
}

// A completion that arrives while the next order's audio already waits in
// the ring does not release PTT under it; the release follows the end of
// what is queued.
TEST_F(PrimaryModemChannel, PttStaysOnForAudioQueuedBehindACompletion) {
    std::vector<float> x(800, 0.1f);
    order(audio_order(x, true));
    ASSERT_TRUE(play_out(false));  // the driver has taken the end, not yet reported it
    order(audio_order(x, false));
    ASSERT_TRUE(eventually([&] { return ai->tx_queued(); }));
    ai->send_tx_complete();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(radio->count(PTT_OFF), 0u);
    EXPECT_TRUE(m->get_ptt_keyed());

    ASSERT_TRUE(eventually([&] {
        drain();
        return out.size() == 2 * 6 * x.size();
    }));
    order(audio_order({}, true));  // the operator lets go: end of message
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));
    EXPECT_EQ(radio->count(PTT_ON), 1u);
}

// PTT refused: the order asks once and fails there, playing nothing; its
// end is still reported once (the link controller waits for it) and PTT is
// released. PTT_OFF refused: the next order asks for PTT again.
TEST_F(PrimaryModemChannel, KeyingFailures) {
    radio->refuse(PTT_ON);
    EncoderMsg o;
    o.set_type(ENC_CW);
    o.set_subtype(EncoderMsg::TUNE);
    o.set_tune_preamble(5500);
    order(o);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));
    EXPECT_TRUE(logged("PTT ON FAILED: unexpected response: 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(radio->count(PTT_ON), 1u);
    EXPECT_EQ(radio->count(PTT_OFF), 1u);
    drain();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(sink_events(), (std::vector<int>{TX_COMPLETE}));
    EXPECT_FALSE(m->get_ptt_keyed());

    radio->refuse(PTT_ON, false);
    radio->refuse(PTT_OFF);
    out.clear();
    o.set_tune_preamble(500);
    order(o);
    ASSERT_TRUE(play_out());
    EXPECT_TRUE(logged("FATAL: PTT OFF FAILED!"));
    EXPECT_EQ(radio->count(PTT_ON), 2u);

    out.clear();
    order(o);
    ASSERT_TRUE(play_out());
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_ON) == 3; }));
}

// The channel closes in the middle of a long order (the audio watchdog closes
// a stalled device): the transmission ends and the rest of the order is not
// keyed chunk after chunk.
TEST_F(PrimaryModemChannel, AChannelClosedMidOrderEndsIt) {
    fill_ring_with_a_tune();
    ASSERT_FALSE(HasFatalFailure());
    ai->close_device();
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) >= 1 && !m->get_ptt_keyed(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(radio->count(PTT_ON), 1u);
    EXPECT_LE(radio->count(PTT_OFF), 2u);
    EXPECT_TRUE(ai->buf_empty());
}

}  // namespace

namespace {

// Received audio on channel 0 while nothing is transmitted: one raw-data
// block per pull, with the decimated samples and the own call.
TEST_F(PrimaryModemChannel, ReceivedAudioOnTheRawDataStream) {
    ASSERT_TRUE(eventually([&] { return m->get_source_tap_enable(); }));
    mailbox::rawdatamsg().drain();
    std::vector<float> x(2 * 1440);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(2 * M_PI * 1000.0 * i / 48000.0);
    ai->buf_push_back(x.data(), 7102000.0, x.size());
    auto blocks = collect<RawDataMsg>(mailbox::rawdatamsg(), RAW_SOURCE_DATA, 2);
    ASSERT_EQ(blocks.size(), 2u);
    for (auto& b : blocks) {
        EXPECT_EQ(b.data().size(), 240u * 4);
        EXPECT_EQ(b.id(), "XYZ");
    }
    // The second block is the 1 kHz tone at its level, past the filter's delay.
    const float* s = reinterpret_cast<const float*>(blocks[1].data().data());
    double p = 0;
    for (int i = 0; i < 240; ++i) p += s[i] * s[i];
    EXPECT_NEAR(std::sqrt(p / 240), 0.5 / std::sqrt(2.0), 0.02);
}

// Digital voice: six-byte voice frames, one order each, leave as one keyed
// serial-tone transmission at the voice rate that a receiver decodes back
// to the same frames; the end-of-message mark follows the last frame.
TEST_F(PrimaryModemChannel, DigitalVoiceOrdersLeaveAsOneSerialToneTransmission) {
    std::vector<uint8_t> frames(6 * 25);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 29 + 3);
    for (size_t f = 0; f < 25; ++f) {
        EncoderMsg o;
        o.set_type(ENC_AUDIO_DV);
        o.set_data(reinterpret_cast<const char*>(frames.data() + 6 * f), 6);
        o.set_eom(f == 24);
        order(o);
    }
    ASSERT_TRUE(play_out());
    EXPECT_EQ(radio->count(PTT_ON), 1u);
    std::vector<float> audio;
    for (size_t i = 0; i < out.size(); ++i) {
        audio.push_back(out[i].sample);
        EXPECT_EQ(out[i].eom, i + 1 == out.size());
    }
    audio.resize(audio.size() + 48000, 0.0f);
    mil_std_188_110a_decoder dec;
    std::vector<uint8_t> got;
    int ended = 0;
    for (size_t at = 0; at < audio.size(); at += 1440)
        ended += dec.run(2, audio.data() + at,
                         static_cast<unsigned>(std::min<size_t>(1440, audio.size() - at)), got);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(dec.get_rate(), 8);
    EXPECT_EQ(got, frames);
}

// Digital voice end to end with codec2: c2enc's 1200 bit/s frames of a
// second of audio go out as voice orders, come back from the receiver
// identical, and c2dec turns them into 40 ms of audio a frame.
TEST_F(PrimaryModemChannel, Codec2FramesCrossTheSerialToneModem) {
    const std::string base = testing::TempDir() + "/modem_dv_" + std::to_string(getpid());
    {
        std::ofstream raw(base + ".raw", std::ios::binary);
        for (int i = 0; i < 8000; ++i) {
            const double f = 200 + 600.0 * i / 8000;
            const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * f * i / 8000.0));
            raw.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    ASSERT_EQ(std::system(("c2enc 1200 " + base + ".raw " + base + ".bit").c_str()), 0);
    std::ifstream bit(base + ".bit", std::ios::binary);
    const std::string frames((std::istreambuf_iterator<char>(bit)),
                             std::istreambuf_iterator<char>());
    ASSERT_EQ(frames.size(), 25u * 6);
    for (size_t f = 0; f < 25; ++f) {
        EncoderMsg o;
        o.set_type(ENC_AUDIO_DV);
        o.set_data(frames.substr(6 * f, 6));
        o.set_eom(f == 24);
        order(o);
    }
    ASSERT_TRUE(play_out());
    std::vector<float> audio;
    for (const auto& p : out) audio.push_back(p.sample);
    audio.resize(audio.size() + 48000, 0.0f);
    mil_std_188_110a_decoder dec;
    std::vector<uint8_t> got;
    for (size_t at = 0; at < audio.size(); at += 1440)
        dec.run(2, audio.data() + at,
                static_cast<unsigned>(std::min<size_t>(1440, audio.size() - at)), got);
    ASSERT_EQ(std::string(got.begin(), got.end()), frames);
    {
        std::ofstream back(base + ".back", std::ios::binary);
        back.write(reinterpret_cast<const char*>(got.data()), static_cast<long>(got.size()));
    }
    ASSERT_EQ(std::system(("c2dec 1200 " + base + ".back " + base + ".out").c_str()), 0);
    std::ifstream played(base + ".out", std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<long>(played.tellg()), 25L * 320 * 2);
    for (const char* ext : {".raw", ".bit", ".back", ".out"}) std::remove((base + ext).c_str());
}

// Serial-tone reception: data at 1200 bit/s and a digital-voice message,
// each sent by the modem's own transmitter, come back as raw-data messages
// of their type, the last one of each with the end flag.
TEST_F(PrimaryModemChannel, SerialToneDataAndVoiceReceived) {
    ASSERT_EQ(decoder_ctrl(DEC_SET_MS110_DATA_ENABLE, 0, 0, true), OK);
    ASSERT_EQ(decoder_ctrl(DEC_SET_MS110_DV_ENABLE, 0, 0, true), OK);
    mailbox::rawdatamsg().drain();
    std::vector<uint8_t> data(150), voice(6 * 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 5);
    for (size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<uint8_t>(i * 11 + 1);
    std::vector<float> x(4800, 0.0f);
    for (const auto& [rate, bytes] : {std::make_pair(3, &data), std::make_pair(8, &voice)}) {
        mil_std_188_110a_encoder enc;
        enc.set_rate(rate);
        std::vector<std::complex<float>> audio;
        enc.run(2, true, bytes->data(), static_cast<unsigned>(bytes->size()), audio);
        for (const auto& a : audio) x.push_back(a.real());
        x.resize(x.size() + 9600, 0.0f);
    }
    x.resize(x.size() + 48000, 0.0f);
    ai->buf_push_back(x.data(), 7102000.0, x.size());
    for (const auto& [type, want] :
         {std::make_pair(DEC_EVT_MODEM, &data), std::make_pair(DEC_AUDIO_DV, &voice)}) {
        std::string got;
        bool eom = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        std::string raw;
        while (!eom && std::chrono::steady_clock::now() < until) {
            if (!mailbox::rawdatamsg().fetch(raw)) {
                mailbox::rawdatamsg().wait(20);
                continue;
            }
            RawDataMsg msg;
            if (!msg.ParseFromString(raw) || msg.type() == RAW_SOURCE_DATA) continue;
            EXPECT_EQ(msg.type(), type);
            EXPECT_EQ(msg.id(), "XYZ");
            got += msg.data();
            eom = msg.eom();
        }
        EXPECT_TRUE(eom) << type;
        EXPECT_EQ(got, std::string(want->begin(), want->end())) << type;
    }
}

}  // namespace

}  // namespace tavrel
