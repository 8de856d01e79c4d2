// ExampleRadioDriver: stands in for a software-defined radio with several
// receive channels. Each logical channel receives by playing the raw file
// "example_driver_test_rx_chan<N>.raw" in a loop; channel 0 transmits by
// appending to "example_driver_test_tx_chan0.raw". Files hold native 32-bit
// floats, one channel, no header; blocks of 1024 samples are paced by a
// 21 ms pause (about 48.8 kHz). Frequencies, modes and AGC are checked and
// reported on the console and change nothing else.
//
// Threads: the radio controller's (every operation, one at a time), the
// transmit worker and the receive worker. `lock` guards the channel lists;
// the receive worker holds it for one pass over the channels (never across
// its pause), the transmit worker only while it looks up channel 0. Once
// removeChannel has returned, the receive worker no longer touches that
// channel's interface, so its owner may delete it. The driver does not own
// the interfaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio/drivers/radio_driver.h"

namespace tavrel {

class ExampleRadioDriver : public RadioDriver {
public:
    static constexpr int block_samples = 1024;
    static constexpr int block_bytes = block_samples * 4;
    static constexpr int pause_ms = 21;

    // `folder`: where the files are; empty for the working directory.
    explicit ExampleRadioDriver(const std::string& folder = std::string());
    ~ExampleRadioDriver() override;

    int setPttOn(PttControlType type, uint32_t channel) override;
    int setPttOff(PttControlType type, uint32_t channel) override;
    int openDriver(std::map<std::string, std::string>& config) override;
    int closeDriver() override;
    int setModeData(uint32_t channel) override;
    int setModeVoice(uint32_t channel) override;
    int setMode(const std::string& mode, uint32_t channel) override;
    int setVfoModeA(uint32_t channel) override;
    int setVfoModeB(uint32_t channel) override;
    int setRxFrequency(double hz, uint32_t channel) override;
    int setTxFrequency(double hz, uint32_t channel) override;
    int setAgc(const std::string& agc, uint32_t channel) override;
    int setVolume(float volume, uint32_t channel) override;
    int setVfoSplit(bool split, uint32_t channel) override;
    int setSquelch(const std::string& squelch, uint32_t channel) override;
    int setHwScan(bool scan, uint32_t channel) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool getCapVolumeCtrl() override;
    int changeRadio(const std::string& radio, int civ) override;
    int addChannel(dataif* audio, uint32_t channel) override;
    int removeChannel(uint32_t channel) override;

    std::string rx_file_name(uint32_t channel) const;
    std::string tx_file_name() const;

private:
    void tx_data_work();
    void rx_data_work();
    static bool in_range(double hz);

    const std::string folder;
    std::mutex lock;
    std::atomic<bool> running{false};
    std::thread txWorker, rxWorker;
    std::vector<dataif*> channels;                        // under lock
    std::vector<std::unique_ptr<std::ifstream>> rxFiles;  // under lock
    std::vector<double> rxFrequencies;                    // under lock
    std::ofstream txFile;
};

}  // namespace tavrel
