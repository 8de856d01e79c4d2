/*
 * Simulates a multi-channel radio with raw sample files and two worker threads. addChannel
 * registers an audio interface and opens its files, and openDriver starts the workers. From then
 * on rx_data_work passes file blocks, with the channel's stored frequency, to the registered
 * interfaces, while tx_data_work gathers samples popped from channel 0 into blocks for the output
 * file. The lists channels, rxFiles and rxFrequencies share one index and must stay equally long.
 * Channel 0 has to be added before openDriver, because txFile is used without the lock.
 */
#include "example_radio_driver.h"

#include <chrono>
#include <cstring>
#include <iostream>

#include "bus/log.h"
#include "modem/audio/dataif.h"

namespace tavrel {

namespace {
const char* const add_sig = "virtual int ExampleRadioDriver::addChannel(dataif *, uint32_t)";
const char* const tx_sig = "virtual int ExampleRadioDriver::setTxFrequency(double, uint32_t)";

void nap_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

// A slash is added only where needed, so names can simply be appended: "data" becomes "data/", and
// "data/" stays. An empty folder stays empty, since a lone "/" would mean the root directory;
// testing for it first also keeps back() off an empty string.
ExampleRadioDriver::ExampleRadioDriver(const std::string& folder_)
    : folder(folder_.empty() || folder_.back() == '/' ? folder_ : folder_ + "/") {}

ExampleRadioDriver::~ExampleRadioDriver() {
    // The owner closes the driver first; a driver deleted without that must
    // still not leave its workers running over freed members.
    closeDriver();
    // Both workers have been joined by closeDriver, so the files can be closed without the lock.
    for (auto& f : rxFiles)
        if (f) f->close();
    txFile.close();
}

std::string ExampleRadioDriver::rx_file_name(uint32_t channel) const {
    return folder + "example_driver_test_rx_chan" + std::to_string(channel) + ".raw";
}

std::string ExampleRadioDriver::tx_file_name() const {
    return folder + "example_driver_test_tx_chan0.raw";
}

int ExampleRadioDriver::addChannel(dataif* audio, uint32_t channel) {
    std::lock_guard<std::mutex> lk(lock);
    TAVREL_LOGS(DEBUG) << add_sig << ": adding " << channel << std::endl;
    // A known channel gets only a new interface pointer; its file position and frequency carry on.
    // This is also how a channel cleared by removeChannel comes back to life.
    if (channel < channels.size()) {
        TAVREL_LOGS(DEBUG) << "using the existing entry for chan " << channel << std::endl;
        channels[channel] = audio;
        return 0;
    }
    TAVREL_LOGS(DEBUG) << add_sig << ": pushing onto vec " << channel << std::endl;
    // The three lists grow together under the lock, because the receive worker indexes rxFiles and
    // rxFrequencies with positions taken from channels.
    channels.push_back(audio);
    TAVREL_LOGS(DEBUG) << "PUSHED " << static_cast<void*>(audio) << std::endl;
    const std::string name = rx_file_name(channel);
    // A file that can't be opened is not an error here: its stream is simply never good, and the
    // receive worker delivers zeros for that channel.
    rxFiles.push_back(std::make_unique<std::ifstream>(name, std::ios::in | std::ios::binary));
    rxFrequencies.push_back(0.0);
    TAVREL_LOGS(DEBUG) << add_sig << ": opened rx file " << name << " for " << channel << std::endl;
    // The transmit worker is not running yet: channel 0 comes before the open.
    if (channel == 0) {
        // Truncation discards the recording of an earlier run.
        txFile.open(tx_file_name(), std::ios::out | std::ios::binary | std::ios::trunc);
        TAVREL_LOGS(DEBUG) << add_sig << ": opened tx file " << channel << std::endl;
    }
    return 0;
}

int ExampleRadioDriver::removeChannel(uint32_t channel) {
    std::lock_guard<std::mutex> lk(lock);
    TAVREL_LOGS(DEBUG) << "virtual int ExampleRadioDriver::removeChannel(uint32_t): remove rx file "
                       << channel << std::endl;
    // The entry is cleared rather than erased, so the channels after it keep their numbers. An
    // unknown channel is ignored and still returns 0.
    if (channel < channels.size()) channels[channel] = nullptr;
    return 0;
}

int ExampleRadioDriver::openDriver(std::map<std::string, std::string>&) {
    TAVREL_LOGS(DEBUG)
        << "virtual int ExampleRadioDriver::openDriver(map<std::string, std::string> &)"
        << std::endl;
    // exchange makes a second open a no-op; assigning to a thread that is still joinable would
    // terminate the program.
    if (running.exchange(true)) return 0;
    txWorker = std::thread(&ExampleRadioDriver::tx_data_work, this);
    rxWorker = std::thread(&ExampleRadioDriver::rx_data_work, this);
    return 0;
}

int ExampleRadioDriver::closeDriver() {
    if (!txWorker.joinable() && !rxWorker.joinable()) return 0;
    TAVREL_LOGS(DEBUG) << "virtual int ExampleRadioDriver::closeDriver()" << std::endl;
    // The flag must drop before the joins, or they would wait for loops that never end.
    running.store(false);
    if (txWorker.joinable()) txWorker.join();
    if (rxWorker.joinable()) rxWorker.join();
    return 0;
}

// The lower bound is exclusive and the upper inclusive: 1000000 is refused, 30000000 accepted. NaN
// fails both comparisons and is refused too.
bool ExampleRadioDriver::in_range(double hz) { return hz > 1000000.0 && hz <= 30000000.0; }

int ExampleRadioDriver::setRxFrequency(double hz, uint32_t channel) {
    if (!in_range(hz)) {
        TAVREL_LOGS(WARNING) << "Requested frequency is out of range for this hardware"
                             << std::endl;
        return -1;
    }
    std::lock_guard<std::mutex> lk(lock);
    // A channel that has no entry yet has no frequency to keep.
    if (channel >= rxFrequencies.size()) return -1;
    rxFrequencies[channel] = hz;
    return 0;
}

// The frequency is only checked and logged; unlike the receive side, nothing is stored.
int ExampleRadioDriver::setTxFrequency(double hz, uint32_t channel) {
    TAVREL_LOGS(DEBUG) << tx_sig << ": " << channel << std::endl;
    if (!in_range(hz)) {
        TAVREL_LOGS(WARNING) << "Requested frequency is out of range for this hardware"
                             << std::endl;
        return -1;
    }
    TAVREL_LOGS(DEBUG) << tx_sig << ": frequency " << hz << " " << channel << std::endl;
    return 0;
}

int ExampleRadioDriver::setAgc(const std::string& agc, uint32_t channel) {
    TAVREL_LOGS(DEBUG)
        << "virtual int ExampleRadioDriver::setAgc(const std::string &, uint32_t): agc " << agc
        << " " << channel << std::endl;
    // These must match the names that getCapAgcLevels offers.
    if (agc == "AGC-F" || agc == "AGC-S") return 0;
    TAVREL_LOGS(WARNING) << "unknown AGC speed " << std::endl;
    return -1;
}

int ExampleRadioDriver::setMode(const std::string&, uint32_t channel) {
    TAVREL_LOGS(DEBUG) << "virtual int ExampleRadioDriver::setMode(const std::string &, uint32_t): "
                       << channel << std::endl;
    return 0;
}

int ExampleRadioDriver::setPttOn(PttControlType, uint32_t channel) {
    TAVREL_LOGS(DEBUG) << "virtual int ExampleRadioDriver::setPttOn(PttControlType, uint32_t): "
                       << channel << std::endl;
    return 0;
}

int ExampleRadioDriver::setPttOff(PttControlType, uint32_t channel) {
    TAVREL_LOGS(DEBUG) << "virtual int ExampleRadioDriver::setPttOff(PttControlType, uint32_t): "
                       << channel << std::endl;
    return 0;
}

int ExampleRadioDriver::setModeData(uint32_t) { return 0; }
int ExampleRadioDriver::setModeVoice(uint32_t) { return 0; }
int ExampleRadioDriver::setVfoModeA(uint32_t) { return 0; }
int ExampleRadioDriver::setVfoModeB(uint32_t) { return 0; }
int ExampleRadioDriver::setVolume(float, uint32_t) { return 0; }
int ExampleRadioDriver::setVfoSplit(bool, uint32_t) { return 0; }
int ExampleRadioDriver::setSquelch(const std::string&, uint32_t) { return 0; }
int ExampleRadioDriver::setHwScan(bool, uint32_t) { return 0; }
int ExampleRadioDriver::changeRadio(const std::string&, int) { return 0; }
void ExampleRadioDriver::getCapModes(std::string& modes) { modes = "USB,LSB,FM"; }
void ExampleRadioDriver::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-S"; }
bool ExampleRadioDriver::getCapVolumeCtrl() { return false; }

void ExampleRadioDriver::tx_data_work() {
    float block[block_samples];
    int fill = 0;
    while (running.load()) {
        dataif* audio = nullptr;
        {
            // The lock covers the lookup alone, so file writes and pauses here don't hold up the
            // receive worker.
            std::lock_guard<std::mutex> lk(lock);
            if (!channels.empty()) audio = channels[0];
        }
        if (!audio) {
            nap_ms(1);
            continue;
        }
        float sample = 0.0f;
        bool eom = false;
        // A partly filled block survives this wait; later samples continue at fill.
        if (!audio->buf_pop_front(sample, eom)) {
            nap_ms(1);
            continue;
        }
        block[fill++] = sample;
        if (fill < block_samples && !eom) continue;
        // A message that ends early is padded to a whole block: with eom on the 300th sample,
        // entries 300 to 1023 become zero and 4096 bytes are still written.
        for (int i = fill; i < block_samples; ++i) block[i] = 0.0f;
        txFile.write(reinterpret_cast<const char*>(block), block_bytes);
        txFile.flush();
        TAVREL_LOGS(DEBUG) << "void ExampleRadioDriver::tx_data_work(): 0" << std::endl;
        nap_ms(pause_ms);
        // Completion is reported only after the last block has been written and its pause has
        // passed.
        if (eom) audio->send_tx_complete();
        fill = 0;
    }
}

void ExampleRadioDriver::rx_data_work() {
    char bytes[block_bytes];
    float samples[block_samples];
    while (running.load()) {
        nap_ms(pause_ms);
        std::lock_guard<std::mutex> lk(lock);
        for (size_t c = 0; c < channels.size(); ++c) {
            std::ifstream& f = *rxFiles[c];
            if (f.good()) {
                // A short read sets the eof and fail bits, so the rewind happens on the next pass.
                // A 5000-byte file gives 4096 bytes, then 904 plus 3192 zeros, then one block of
                // zeros while rewinding, then its start again.
                f.read(bytes, block_bytes);
                const std::streamsize n = f.gcount();
                if (n < block_bytes) {
                    TAVREL_LOGS(DEBUG) << "filling the remaining " << (block_bytes - n)
                                       << " bytes with zero" << std::endl;
                    std::memset(bytes + n, 0, static_cast<size_t>(block_bytes - n));
                }
            } else {
                if (f.eof()) {
                    TAVREL_LOGS(DEBUG) << "reset stream to beginning for " << c << std::endl;
                    // The state must be cleared first, since seekg does nothing on a stream whose
                    // fail bit is set.
                    f.clear();
                    f.seekg(0, std::ios::beg);
                }
                std::memset(bytes, 0, block_bytes);
            }
            // A removed channel gets no data, but its file has still been read and moves on.
            if (channels[c]) {
                std::memcpy(samples, bytes, block_bytes);
                channels[c]->buf_push_back(samples, rxFrequencies[c], block_samples);
            }
        }
    }
}

}  // namespace tavrel
