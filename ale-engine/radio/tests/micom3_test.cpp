// The Micom 3 driver: exact frames, and every exchange against the simulated
// radio behind a fake serial line that records RTS, DTR and what was written
// (a pseudo-terminal carries no keying lines). The radio's 500 ms waits are
// shortened only where silence is the point.
#include "radio/drivers/micom3.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "radio/sim/micom3_sim.h"
#include "radio/tests/test_support.h"

namespace tavrel {
namespace {

using micom3sim::hex;

struct radio_line : SerialLine {
    // Everything the test and the driver both touch, under one mutex. The driver keeps reading
    // while the test thread injects bytes and compares calls, so no field may be used without
    // holding m.
    struct record {
        std::mutex m;
        std::vector<std::string> calls;  // "RTS high", "write 24 ...", ...
        micom3sim::responder radio;
        std::deque<uint8_t> rx;
        bool open = false;
        bool fail_lines = false;
        bool fail_low = false;  // a line that can be raised but not lowered
        bool answering = true;
        // Swaps the list out, so each call returns only what was recorded since the previous one.
        // The tests use it both to check a step and to start the next from an empty list.
        std::vector<std::string> take() {
            std::lock_guard<std::mutex> lk(m);
            std::vector<std::string> out;
            out.swap(calls);
            return out;
        }
        void inject(const std::vector<uint8_t>& bytes) {
            std::lock_guard<std::mutex> lk(m);
            rx.insert(rx.end(), bytes.begin(), bytes.end());
        }
    };
    // Shared ownership, because the line itself moves into the driver: a test copies this pointer
    // first and can still inspect the record afterwards.
    std::shared_ptr<record> rec = std::make_shared<record>();

    void note(const std::string& s) {
        std::lock_guard<std::mutex> lk(rec->m);
        rec->calls.push_back(s);
    }
    void configure(const std::string&, uint32_t, bool, bool) override { note("configure"); }
    void configure_parity(const std::string& port, uint32_t baud, serial_parity p) override {
        note("configure " + port + " " + std::to_string(baud) +
             (p == serial_parity::odd    ? " odd"
              : p == serial_parity::even ? " even"
                                         : " none"));
    }
    void open() override {
        std::lock_guard<std::mutex> lk(rec->m);
        rec->open = true;
    }
    bool isOpen() const override {
        std::lock_guard<std::mutex> lk(rec->m);
        return rec->open;
    }
    void close() override {
        std::lock_guard<std::mutex> lk(rec->m);
        rec->open = false;
    }
    // Hands over at most one byte per call, whatever size was asked, so the driver has to assemble
    // frames across reads. The lock is dropped before the 1 ms sleep so that an idle read does not
    // hold up writes or injected bytes.
    size_t read(uint8_t* buffer, size_t size) override {
        {
            std::lock_guard<std::mutex> lk(rec->m);
            if (size > 0 && !rec->rx.empty()) {
                buffer[0] = rec->rx.front();
                rec->rx.pop_front();
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    // The request is recorded and its reply queued under a single lock, so a reader cannot see the
    // reply before the write is in the list.
    size_t write(const cmd_t& data) override {
        std::lock_guard<std::mutex> lk(rec->m);
        rec->calls.push_back("write " + hex(data));
        if (rec->answering) {
            const auto out = rec->radio.feed(data);
            rec->rx.insert(rec->rx.end(), out.begin(), out.end());
        }
        return data.size();
    }
    // Shared by RTS and DTR. The checks throw before anything is recorded, so a failed change
    // leaves no entry in calls and no report from the radio. A successful one queues whatever the
    // radio reports for the new level.
    void line(const char* which, bool level) {
        std::lock_guard<std::mutex> lk(rec->m);
        if (!rec->open || rec->fail_lines || (rec->fail_low && !level))
            throw std::runtime_error("Serial port not opened.");
        rec->calls.push_back(std::string(which) + (level ? " high" : " low"));
        const auto out = rec->radio.key_line(level);
        rec->rx.insert(rec->rx.end(), out.begin(), out.end());
    }
    void setRTS(bool level) override { line("RTS", level); }
    void setDTR(bool level) override { line("DTR", level); }
};

// The full set of settings for a successful opening. Tests take a copy and alter or erase single
// entries.
std::map<std::string, std::string> port_config() {
    return {{"name", "/dev/ttyS7"}, {"baud", "9600"}, {"bits", "8"},          {"parity", "0"},
            {"stopbits", "1"},      {"rtscts", "0"},  {"init_volume", "0.5"}, {"agc", "AGC-F"}};
}

// The byte before the closing 03 is the sum of all bytes ahead of it, kept to eight bits: 24 + 01
// + 18 + F3 = 130 hex, so 30. The refusal below has F4 and therefore 31.
const char* const ack = "write 24 01 18 F3 30 03";
const char* const nak = "write 24 01 18 F4 31 03";

// Members are destroyed in reverse order, so the driver goes before the record and the temporary
// directory it was given.
struct micom_bench {
    radio_test::temp_dir gpio;  // empty: no sysfs GPIO here
    std::shared_ptr<radio_line::record> rec;
    std::unique_ptr<Micom3> d;
    explicit micom_bench(bool open = true) {
        auto line = std::make_unique<radio_line>();
        // Must be copied before the move on the next line, after which the line belongs to the
        // driver.
        rec = line->rec;
        d = std::make_unique<Micom3>(std::move(line), gpio.path + "/gpio");
        if (open) {
            auto config = port_config();
            EXPECT_EQ(d->openDriver(config), 0);
            // Discards the line pulses and key frames of the opening, so that tests see only their
            // own traffic.
            rec->take();
        }
    }
    ~micom_bench() {
        // The pointer is null when a test has already destroyed the driver itself.
        if (d) d->closeDriver();
    }
    std::string radio() {
        std::lock_guard<std::mutex> lk(rec->m);
        return rec->radio.describe();
    }
    void answer(micom3sim::answer a) {
        std::lock_guard<std::mutex> lk(rec->m);
        rec->radio.set_answer(a);
    }
    // Written frames only (the driver's own acknowledgements left out).
    std::vector<std::string> requests() {
        // Emptying the list is part of the result: line changes and acknowledgements taken here
        // are gone for later checks too. A refusal frame would still be returned, since only the
        // exact ack text is filtered.
        std::vector<std::string> out;
        for (const auto& c : rec->take())
            if (c != ack && c.rfind("write", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST(Micom3, FramesAndChecksums) {
    // Never opened: building a frame needs neither a port nor a GPIO tree.
    Micom3 d(std::make_unique<radio_line>(), "/nonexistent");
    // The build functions return whether a result report is to be awaited, not whether they
    // succeeded. Volume returns false with a valid frame, while an unsupported mode or
    // out-of-range frequency returns false with an empty one.
    struct row {
        const char* what;
        std::function<bool(cmd_t&)> build;
        bool wants_result;
        const char* frame;
    };
    // The second byte counts the payload after 18. Frequencies are whole hertz in four bytes, high
    // byte first: 7102000 is 00 6C 5E 30, and 7102000.7 gives the same because the fraction is
    // dropped. The range check sees the fraction, so 29999.9 and 30000000.5 are refused. Volume
    // scales to 255 and truncates, 0.5 giving 127 or 7F.
    const row rows[] = {
        {"USB", [&](cmd_t& f) { return d.cmdMode("USB", f); }, true, "24 03 18 03 01 01 44 03"},
        {"LSB", [&](cmd_t& f) { return d.cmdMode("LSB", f); }, true, "24 03 18 03 01 00 43 03"},
        {"AM", [&](cmd_t& f) { return d.cmdMode("AM", f); }, false, ""},
        {"rx 7.102", [&](cmd_t& f) { return d.cmdRxFrequency(7102000, f); }, true,
         "24 06 18 05 01 00 6C 5E 30 42 03"},
        {"tx 7.102", [&](cmd_t& f) { return d.cmdTxFrequency(7102000.7, f); }, true,
         "24 06 18 07 01 00 6C 5E 30 44 03"},
        {"rx 30 kHz", [&](cmd_t& f) { return d.cmdRxFrequency(30000, f); }, true,
         "24 06 18 05 01 00 00 75 30 ED 03"},
        {"rx 30 MHz", [&](cmd_t& f) { return d.cmdRxFrequency(30e6, f); }, true,
         "24 06 18 05 01 01 C9 C3 80 55 03"},
        {"rx below", [&](cmd_t& f) { return d.cmdRxFrequency(29999.9, f); }, false, ""},
        {"rx above", [&](cmd_t& f) { return d.cmdRxFrequency(30000000.5, f); }, false, ""},
        {"AGC-F", [&](cmd_t& f) { return d.cmdAgc("AGC-F", f); }, true,
         "24 04 18 0D 01 00 01 4F 03"},
        {"AGC-S", [&](cmd_t& f) { return d.cmdAgc("AGC-S", f); }, true,
         "24 04 18 0D 01 00 00 4E 03"},
        {"volume 0.5", [&](cmd_t& f) { return d.cmdVolume(0.5f, f); }, false,
         "24 03 18 2B 7F 00 E9 03"},
        {"volume 1.0", [&](cmd_t& f) { return d.cmdVolume(1.0f, f); }, false,
         "24 03 18 2B FF 00 69 03"},
        {"volume 2.0 kept to a byte", [&](cmd_t& f) { return d.cmdVolume(2.0f, f); }, false,
         "24 03 18 2B FF 00 69 03"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        cmd_t f;
        EXPECT_EQ(r.build(f), r.wants_result);
        EXPECT_EQ(hex(f), r.frame);
    }
    EXPECT_EQ(hex(Micom3::build_frame({0x09, 0x01, 0x01})), "24 03 18 09 01 01 4A 03");
    EXPECT_EQ(hex(Micom3::build_frame({0x36, 0xFF, 0x7B, 0xEF, 0x01})),
              "24 05 18 36 FF 7B EF 01 E1 03");
    EXPECT_EQ(hex(Micom3::build_frame({0xF3})), "24 01 18 F3 30 03");
    EXPECT_EQ(hex(Micom3::build_frame({0xF4})), "24 01 18 F4 31 03");
}

// Turns each key code into the frame expected on the line: opcode 36, then the code high byte
// first, so 0xFF7BEF00 becomes 36 FF 7B EF 00. The array reference fixes the length at 16 at
// compile time.
std::vector<std::string> key_writes(const uint32_t (&keys)[16]) {
    std::vector<std::string> out;
    for (uint32_t k : keys)
        out.push_back("write " + hex(Micom3::build_frame({0x36, uint8_t(k >> 24), uint8_t(k >> 16),
                                                          uint8_t(k >> 8), uint8_t(k)})));
    return out;
}

const uint32_t data_keys[16] = {
    0xFF7BEF00, 0xFF7BEF01, 0xFF73EF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01,
    0xFD7BEF01, 0xFF7BEF01, 0xFF7BCF01, 0xFF7BEF01, 0xFF7BCF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01};
// Differs from data_keys only in the thirteenth entry, 0xFF73EF01 instead of 0xFF7BCF01, so a
// mix-up of the two shows in just one frame.
const uint32_t voice_keys[16] = {
    0xFF7BEF00, 0xFF7BEF01, 0xFF73EF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01,
    0xFD7BEF01, 0xFF7BEF01, 0xFF7BCF01, 0xFF7BEF01, 0xFF73EF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01};

TEST(Micom3, OpeningCyclesBothLinesAndSendsTheDataKeys) {
    micom_bench b(false);
    auto config = port_config();
    config["parity"] = "1";
    config["bits"] = "7";
    EXPECT_EQ(b.d->openDriver(config), 0) << "no sysfs GPIO: the opening goes on";
    // The order matters: the port is configured, then each line is raised and lowered in turn, and
    // only then do the keys go out. The recorded call has no word length, so the 7 set above does
    // not appear.
    std::vector<std::string> expected = {"configure /dev/ttyS7 9600 odd", "RTS high", "RTS low",
                                         "DTR high", "DTR low"};
    for (const auto& k : key_writes(data_keys)) expected.push_back(k);
    std::vector<std::string> seen;
    for (const auto& c : b.rec->take())
        if (c != ack) seen.push_back(c);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(b.d->data_mode());
    EXPECT_FALSE(b.d->getPtt(0));
}

TEST(Micom3, OpeningExportsThePttPinOfTheGivenTree) {
    micom_bench b(false);
    const std::string root = b.gpio.path + "/gpio";
    ::mkdir(root.c_str(), 0700);
    ::mkdir((root + "/gpio23").c_str(), 0700);
    std::ofstream(root + "/export").close();
    std::ofstream(root + "/gpio23/value").close();
    EXPECT_EQ(b.d->initPttIO(), -1) << "no direction file after the export";
    std::ofstream(root + "/gpio23/direction").close();
    EXPECT_EQ(b.d->initPttIO(), 0);
    // Opened only after the successful call, so the streams read what the driver wrote into these
    // ordinary files.
    std::ifstream exp(root + "/export"), dir(root + "/gpio23/direction");
    std::stringstream e, d;
    e << exp.rdbuf();
    d << dir.rdbuf();
    EXPECT_EQ(e.str(), "23");
    EXPECT_EQ(d.str(), "out");
}

TEST(Micom3, OpenDriverReadsItsSettings) {
    for (const char* drop : {"name", "stopbits", "agc"}) {
        SCOPED_TRACE(drop);
        micom_bench b(false);
        auto config = port_config();
        config.erase(drop);
        EXPECT_EQ(b.d->openDriver(config), -1);
        // Even configure would leave an entry, so an empty list shows that a missing setting is
        // found before the port is touched.
        EXPECT_TRUE(b.rec->take().empty());
        EXPECT_EQ(b.d->setMode("USB", 0), -1) << "nothing is written before the port opens";
        EXPECT_TRUE(b.rec->take().empty());
    }
    micom_bench b(false);
    auto config = port_config();
    config["baud"] = "fast";
    EXPECT_EQ(b.d->openDriver(config), -1);
}

TEST(Micom3, OperationsAreAnsweredByTheRadio) {
    micom_bench b;
    // Three outcomes are told apart: 1 when the radio confirmed, 0 when the value was refused
    // locally with nothing written, and -1 when an exchange failed. The key sequences further down
    // return 0 for success instead.
    EXPECT_EQ(b.d->setMode("USB", 0), 1);
    EXPECT_EQ(b.d->setMode("AM", 0), 0);
    EXPECT_EQ(b.d->setRxFrequency(7102000, 0), 1);
    EXPECT_EQ(b.d->setTxFrequency(14109000, 0), 1);
    EXPECT_EQ(b.d->setRxFrequency(31e6, 0), 0);
    EXPECT_EQ(b.d->setAgc("AGC-F", 0), 1);
    EXPECT_EQ(b.d->setVolume(0.5f, 0), 1);
    EXPECT_EQ(b.d->setSquelch("O", 0), 1);
    EXPECT_EQ(b.radio(),
              "freq=7102000 tx=14109000 mode=01 agc=01 volume=7F squelch=00 keys=16 ptt=0");
    EXPECT_EQ(b.d->setSquelch("", 0), 1);
    EXPECT_NE(b.radio().find("squelch=01"), std::string::npos);
    EXPECT_EQ(b.requests().size(), 7u) << "each frame written once";

    EXPECT_EQ(b.d->setModeData(0), 0);
    EXPECT_TRUE(b.requests().empty()) << "already in data operation";
    EXPECT_EQ(b.d->setModeVoice(0), 0);
    EXPECT_EQ(b.requests(), key_writes(voice_keys));
    EXPECT_FALSE(b.d->data_mode());
    EXPECT_EQ(b.d->setModeVoice(0), 0);
    EXPECT_TRUE(b.requests().empty());
}

TEST(Micom3, SilenceAndRefusalsAreBounded) {
    struct row {
        micom3sim::answer fault;
        std::function<int(Micom3&)> op;
        int result;
        size_t writes;
    };
    // Commands that await a result report are written five times before giving up; volume is
    // written once. The voice sequence stops at its first unanswered key, so one frame goes out
    // and not sixteen. With wrong_agc the radio does answer, but a report of another value does
    // not count as confirmation.
    const row rows[] = {
        {micom3sim::answer::silent, [](Micom3& d) { return d.setMode("LSB", 0); }, -1, 5},
        {micom3sim::answer::nak, [](Micom3& d) { return d.setRxFrequency(3596000, 0); }, -1, 5},
        {micom3sim::answer::wrong_agc, [](Micom3& d) { return d.setAgc("AGC-F", 0); }, -1, 5},
        {micom3sim::answer::silent, [](Micom3& d) { return d.setVolume(0.2f, 0); }, -1, 1},
        {micom3sim::answer::silent, [](Micom3& d) { return d.setModeVoice(0); }, -1, 1},
    };
    for (const row& r : rows) {
        micom_bench b;
        // Set after the bench has opened the driver, so only the faulty exchange uses the short
        // wait. Five silent attempts then take about 250 ms instead of 2.5 s.
        b.d->set_wait_ms(50);
        b.answer(r.fault);
        EXPECT_EQ(r.op(*b.d), r.result);
        EXPECT_EQ(b.requests().size(), r.writes) << "nothing written after the last wait";
        EXPECT_TRUE(b.d->data_mode()) << "a broken key sequence leaves the operation as it was";
    }
    // The next call sends the whole sequence again.
    micom_bench b;
    b.d->set_wait_ms(50);
    b.answer(micom3sim::answer::silent);
    EXPECT_EQ(b.d->setModeVoice(0), -1);
    b.answer(micom3sim::answer::normal);
    // Throws away the one key frame of the failed attempt; otherwise the comparison below would
    // see seventeen writes.
    b.requests();
    EXPECT_EQ(b.d->setModeVoice(0), 0);
    EXPECT_EQ(b.requests(), key_writes(voice_keys));
}

TEST(Micom3, PttByLineConfirmedByTheRadiosReport) {
    micom_bench b;
    // The whole loop runs here: the raised line makes the radio send its report, the driver
    // acknowledges it, and that report is what getPtt returns.
    EXPECT_EQ(b.d->setPttOn(RTS, 0), 0);
    EXPECT_TRUE(b.d->getPtt(0));
    EXPECT_EQ(b.d->setPttOff(RTS, 0), 0);
    EXPECT_FALSE(b.d->getPtt(0));
    EXPECT_EQ(b.d->setPttOn(DTR, 0), 0);
    EXPECT_EQ(b.d->setPttOff(DTR, 0), 0);
    // These types succeed without moving a line, which the exact list below proves by holding only
    // RTS and DTR entries.
    for (PttControlType t : {VOX, CAT, AuxRTS, AuxDTR}) {
        EXPECT_EQ(b.d->setPttOn(t, 0), 0);
        EXPECT_EQ(b.d->setPttOff(t, 0), 0);
    }
    EXPECT_EQ(b.rec->take(), (std::vector<std::string>{"RTS high", ack, "RTS low", ack, "DTR high",
                                                       ack, "DTR low", ack}));

    // No report in time: the line goes back down and the order fails.
    b.answer(micom3sim::answer::silent);
    EXPECT_EQ(b.d->setPttOn(RTS, 0), -1);
    EXPECT_FALSE(b.d->getPtt(0));
    EXPECT_EQ(b.d->setPttOff(DTR, 0), -1);
    EXPECT_EQ(b.rec->take(), (std::vector<std::string>{"RTS high", "RTS low", "DTR low"}));

    // Unconfirmed and the line stuck high: reported keyed, so that the
    // controller turns it off; never "failed" while keyed.
    {
        std::lock_guard<std::mutex> lk(b.rec->m);
        b.rec->fail_low = true;
    }
    EXPECT_EQ(b.d->setPttOn(DTR, 0), 0);
    EXPECT_TRUE(b.d->getPtt(0));
    // The attempt to lower DTR threw before it could be recorded, so only the raise appears.
    EXPECT_EQ(b.rec->take(), (std::vector<std::string>{"DTR high"}));

    // A line that cannot be set: no wait, -1.
    {
        std::lock_guard<std::mutex> lk(b.rec->m);
        b.rec->fail_lines = true;
    }
    EXPECT_EQ(b.d->setPttOn(RTS, 0), -1);
    EXPECT_EQ(b.d->setPttOff(DTR, 0), -1);
    // The keyed state carries over from the stuck line in the step before; an order that fails to
    // set its line must not change it.
    EXPECT_TRUE(b.d->getPtt(0)) << "still as last reported";
    EXPECT_TRUE(b.rec->take().empty());
}

TEST(Micom3, ReceivedFramesAreCheckedAndAnswered) {
    micom_bench b;
    using micom3sim::frame;
    auto inject = [&](std::vector<uint8_t> bytes) { b.rec->inject(bytes); };
    // Compares the whole list and does not empty it, so an extra reply fails the check and each
    // step must call take before the next one.
    auto writes_become = [&](const std::vector<std::string>& want) {
        return radio_test::eventually([&] {
            std::lock_guard<std::mutex> lk(b.rec->m);
            return b.rec->calls == want;
        });
    };

    // An unasked PTT report: acknowledged, and the state follows it.
    std::vector<uint8_t> noise = {0x00, 0x03, 0x99};
    auto on = frame({0x13});
    noise.insert(noise.end(), on.begin(), on.end());
    inject(noise);
    EXPECT_TRUE(writes_become({ack}));
    EXPECT_TRUE(b.d->getPtt(0));
    // The result is the opcode of the report in decimal: 0x13 is 19, and 0x14 further down is 20.
    EXPECT_EQ(b.d->waitForResult(1000), 19);
    b.rec->take();

    // A bad checksum is refused and has no other effect.
    auto bad = frame({0x14});
    // The second-last byte is the checksum. The opcode stays a valid PTT-off report, so getPtt
    // remaining true shows that the frame was not acted on.
    bad[bad.size() - 2] ^= 0x55;
    inject(bad);
    EXPECT_TRUE(writes_become({nak}));
    EXPECT_TRUE(b.d->getPtt(0));
    b.rec->take();

    // A broken end byte posts -1; the next frame stands on its own bytes.
    auto broken = frame({0x14});
    broken.back() = 0x04;
    inject(broken);
    EXPECT_EQ(b.d->waitForResult(1000), -1);
    EXPECT_TRUE(b.d->getPtt(0));

    // Length 105 drops the frame; the $ that follows starts a new one.
    inject({0x24, 105, 0x18});
    // The limit is 104, so 105 is refused as soon as the length is read. If the driver waited for
    // that many bytes, it would swallow this good frame. The single ack expected next also shows
    // that the broken frame before it got no reply.
    inject(frame({0x14}));
    EXPECT_TRUE(writes_become({ack}));
    EXPECT_FALSE(b.d->getPtt(0));
    EXPECT_EQ(b.d->waitForResult(1000), 20);
    b.rec->take();

    // The longest accepted payload, an unknown opcode: acknowledged only.
    std::vector<uint8_t> big(104, 0x55);
    inject(frame(big));
    EXPECT_TRUE(writes_become({ack}));
    b.rec->take();

    // No opcode: nothing acted on, nothing answered. An acknowledgement
    // completes an acknowledgement wait, not a result wait.
    inject(frame({}));
    inject(frame({0xF3}));
    EXPECT_EQ(b.d->waitForAck(1000), 1);
    EXPECT_EQ(b.d->waitForResult(20), -1);
    // A short AGC report cannot confirm a value.
    inject(frame({0x0D, 0x01}));
    EXPECT_EQ(b.d->waitForResult(1000), -1);
    // The list was last emptied after the long frame, so this one ack belongs to the AGC report.
    // The empty frame and the acknowledgement got no reply; answering acknowledgements could keep
    // both ends replying forever.
    EXPECT_TRUE(writes_become({ack}));
}

TEST(Micom3, FramesBeforeOpeningAndAfterClosingTouchNothing) {
    micom_bench b(false);
    EXPECT_EQ(b.d->setMode("USB", 0), -1);
    EXPECT_EQ(b.d->sendKey(0xFF7BEF01), -1);
    auto config = port_config();
    ASSERT_EQ(b.d->openDriver(config), 0);
    b.rec->take();
    EXPECT_EQ(b.d->closeDriver(), 0);
    EXPECT_EQ(b.d->setMode("USB", 0), -1);
    // Covers the closing as well as the late setMode: neither may write a frame or move a keying
    // line.
    EXPECT_TRUE(b.rec->take().empty());
    // Destroys a driver that is already closed, while the record is still held by the bench, whose
    // destructor then skips its own close.
    b.d.reset();
}

}  // namespace
}  // namespace tavrel
