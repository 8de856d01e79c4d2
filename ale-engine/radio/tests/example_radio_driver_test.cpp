// The example file-based SDR driver on its own, in a temporary folder: what
// each channel receives from its file, what channel 0's transmission puts in
// the transmit file, and the pace of both.
#include "radio/drivers/example_radio_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <vector>

#include "modem/audio/dataif.h"
#include "test_support.h"

namespace tavrel {

using radio_test::eventually;
using radio_test::temp_dir;

namespace {

// An audio channel that records what the driver hands it and serves
// transmit samples from a list.
class recording_audio : public dataif {
public:
    void pull(float*, double*, int& count, bool&) override { count = -1; }
    void push(float*, unsigned long, bool) override {}
    bool buf_pop_front(float& sample, bool& eom) override {
        std::lock_guard<std::mutex> lk(lock);
        if (next >= tx.size()) return false;
        sample = tx[next];
        eom = next + 1 == tx.size();
        ++next;
        return true;
    }
    void buf_push_back(float* samples, double freq, unsigned long count) override {
        std::lock_guard<std::mutex> lk(lock);
        rx.insert(rx.end(), samples, samples + count);
        freqs.push_back(freq);
        if (first_block_at.time_since_epoch().count() == 0)
            first_block_at = std::chrono::steady_clock::now();
    }
    void send_tx_complete() override {
        std::lock_guard<std::mutex> lk(lock);
        completes_at_taken.push_back(next);
    }
    void close_device() override {}
    int open_device() override { return 0; }
    void stop() override {}
    int load_config() override { return 0; }

    void transmit(std::vector<float> samples) {
        std::lock_guard<std::mutex> lk(lock);
        tx = std::move(samples);
        next = 0;
    }
    size_t received() {
        std::lock_guard<std::mutex> lk(lock);
        return rx.size();
    }

    std::mutex lock;
    std::vector<float> rx;
    std::vector<double> freqs;
    std::vector<float> tx;
    size_t next = 0;
    std::vector<size_t> completes_at_taken;
    std::chrono::steady_clock::time_point first_block_at{};
};

void write_floats(const std::string& path, const std::vector<float>& v) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
}

std::vector<float> read_floats(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

std::vector<float> ramp(size_t n, float from) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
    return v;
}

}  // namespace

// A file of 2,500 samples (10,000 bytes): two full blocks, the rest and
// zeros, a block of zeros while the file is set back, then the file again.
TEST(ExampleRadioDriver, ReceiveFilesLoopWithZerosAtTheirEnd) {
    temp_dir dir;
    const std::vector<float> file = ramp(2500, 1.0f);
    write_floats(dir.path + "/example_driver_test_rx_chan0.raw", file);
    write_floats(dir.path + "/example_driver_test_rx_chan1.raw", ramp(2048, -5000.0f));
    ExampleRadioDriver d(dir.path);
    recording_audio a0, a1;
    ASSERT_EQ(d.addChannel(&a0, 0), 0);
    ASSERT_EQ(d.addChannel(&a1, 1), 0);
    ASSERT_EQ(d.setRxFrequency(7100000, 0), 0);
    std::map<std::string, std::string> config;
    ASSERT_EQ(d.openDriver(config), 0);
    ASSERT_TRUE(eventually([&] { return a0.received() >= 6 * 1024; }));
    ASSERT_EQ(d.closeDriver(), 0);

    std::vector<float> want = file;
    want.resize(3 * 1024, 0.0f);          // the short block filled with zeros
    want.insert(want.end(), 1024, 0.0f);  // the block while the file is set back
    want.insert(want.end(), file.begin(), file.begin() + 2 * 1024);  // and from its start
    std::lock_guard<std::mutex> lk(a0.lock);
    ASSERT_GE(a0.rx.size(), want.size());
    EXPECT_EQ(std::vector<float>(a0.rx.begin(), a0.rx.begin() + want.size()), want);
    EXPECT_EQ(a0.freqs[0], 7100000.0);
    // Channel 1 reads its own file, on the same passes.
    std::lock_guard<std::mutex> lk1(a1.lock);
    ASSERT_GE(a1.rx.size(), 1024u);
    EXPECT_EQ(a1.rx[0], -5000.0f);
    EXPECT_EQ(a1.freqs[0], 0.0);
}

TEST(ExampleRadioDriver, AMissingFileGivesSilenceAndAReplacedChannelKeepsItsPlace) {
    temp_dir dir;
    write_floats(dir.path + "/example_driver_test_rx_chan0.raw", ramp(4096, 1.0f));
    ExampleRadioDriver d(dir.path);
    recording_audio a, b, c;
    d.addChannel(&a, 0);
    d.addChannel(&c, 1);  // no file
    std::map<std::string, std::string> config;
    d.openDriver(config);
    ASSERT_TRUE(eventually([&] { return a.received() >= 2048; }));
    d.addChannel(&b, 0);  // replaces the interface only
    d.removeChannel(1);
    ASSERT_TRUE(eventually([&] { return b.received() >= 1024; }));
    d.closeDriver();
    std::lock_guard<std::mutex> la(a.lock);
    std::lock_guard<std::mutex> lb(b.lock);
    std::lock_guard<std::mutex> lc(c.lock);
    // b goes on where a left off in the same file.
    const float next = a.rx.back() + 1.0f;
    EXPECT_EQ(b.rx.front(), next == 4097.0f ? 0.0f : next);
    for (float s : c.rx) ASSERT_EQ(s, 0.0f);
}

// 2,500 samples, the last marking the end: 1,024 + 1,024 + 452 samples and
// 572 zeros (12,288 bytes), and one completion, after the third block.
TEST(ExampleRadioDriver, ATransmissionIsWrittenInWholeBlocksAndCompletedOnce) {
    temp_dir dir;
    ExampleRadioDriver d(dir.path);
    recording_audio a;
    d.addChannel(&a, 0);
    const std::vector<float> tx = ramp(2500, 0.5f);
    a.transmit(tx);
    std::map<std::string, std::string> config;
    d.openDriver(config);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lk(a.lock);
        return !a.completes_at_taken.empty();
    }));
    d.closeDriver();
    std::vector<float> want = tx;
    want.resize(3 * 1024, 0.0f);
    EXPECT_EQ(read_floats(d.tx_file_name()), want);
    std::lock_guard<std::mutex> lk(a.lock);
    EXPECT_EQ(a.completes_at_taken, std::vector<size_t>{2500});
}

// Each pass hands every channel one block and then pauses 21 ms: never more
// than one block per 21 ms (about 48,760 samples a second).
TEST(ExampleRadioDriver, ReceiveIsPacedAtOneBlockPerPause) {
    temp_dir dir;
    ExampleRadioDriver d(dir.path);
    recording_audio a;
    d.addChannel(&a, 0);
    std::map<std::string, std::string> config;
    const auto start = std::chrono::steady_clock::now();
    d.openDriver(config);
    ASSERT_TRUE(eventually([&] { return a.received() >= 20 * 1024; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    d.closeDriver();
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    const size_t blocks = a.received() / 1024;
    EXPECT_LE(blocks, static_cast<size_t>(ms / 21.0) + 1) << ms << " ms";
}

TEST(ExampleRadioDriver, FrequencyAndAgcAreChecked) {
    ExampleRadioDriver d("/nonexistent");
    recording_audio a;
    d.addChannel(&a, 0);
    struct row {
        double hz;
        int result;
    };
    for (const row& r :
         {row{1000000, -1}, row{1000000.5, 0}, row{30000000, 0}, row{30000000.5, -1}}) {
        EXPECT_EQ(d.setRxFrequency(r.hz, 0), r.result) << r.hz;
        EXPECT_EQ(d.setTxFrequency(r.hz, 0), r.result) << r.hz;
    }
    EXPECT_EQ(d.setAgc("AGC-F", 0), 0);
    EXPECT_EQ(d.setAgc("AGC-S", 0), 0);
    EXPECT_EQ(d.setAgc("AGC-M", 0), -1);
    EXPECT_FALSE(d.getCapVolumeCtrl());
    EXPECT_TRUE(d.getCapNetworkSelect());
    EXPECT_FALSE(d.getPtt(0));
    std::string modes, levels;
    d.getCapModes(modes);
    d.getCapAgcLevels(levels);
    EXPECT_EQ(modes, "USB,LSB,FM");
    EXPECT_EQ(levels, "AGC-F,AGC-S");
    EXPECT_EQ(d.closeDriver(), 0);  // never opened
}

}  // namespace tavrel
