// Radio selection and driver set-up: the supported models, the radio-type
// string, the replacement of driver, audio interfaces and modems, the
// opening of the radio, and the CAT serial parameters.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "bus/log.h"
#include "bus/stopping.h"
#include "modem/audio/dataif.h"
#include "modem/channel/modem.h"
#include "radiocontroller.h"

namespace tavrel {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const char* const default_flrig_host = "127.0.0.1";
constexpr int default_flrig_port = 12345;

}  // namespace

void RadioController::loadSupportedRadios() {
    supportedRadios.clear();
    for (const char* n : {"None",          "FlRig",          "Icom F8101",      "Icom IC7000",
                          "Icom IC7100",   "Icom IC7200",    "Icom IC7300",     "Icom IC7610",
                          "Icom Generic",  "Icom IC706MKII", "Kenwood Generic", "Kenwood TS-590",
                          "Kenwood TK-90", "Flex 6000",      "Yaesu Generic",   "Yaesu FT891",
                          "Yaesu FT991A",  "Yaesu FT897",    "Yaesu FTdx10",    "Yaesu FT-100D",
                          "Micom 3",       "Codan CICS",     "Kolvane",         "PlutoSDR",
                          "SDRExample"})
        supportedRadios.push_back(n);
}

std::string RadioController::getRadioName(const std::string& radio_type) {
    if (radio_type == "None") return radio_type;
    const auto at = radio_type.find('@');
    if (at != std::string::npos && at + 1 < radio_type.size()) {
        const std::string name = radio_type.substr(0, at);
        TAVREL_LOG(DEBUG, "GOT NAME = " + strip_control(name));
        return name;
    }
    TAVREL_LOG(ERROR, "Invalid radio string passed: " + strip_control(radio_type));
    return std::string();
}

int RadioController::getCivValue(const std::string& radio_type) {
    const auto at = radio_type.find('@');
    if (at != std::string::npos && at + 1 < radio_type.size()) {
        long v = std::strtol(radio_type.c_str() + at + 1, nullptr, 16);
        if (v > 0x7fffffffL) v = 0x7fffffffL;
        if (v < -0x7fffffffL) v = -0x7fffffffL;
        TAVREL_LOG(DEBUG, "GOT CIV = " + std::to_string(v));
        return static_cast<int>(v);
    }
    TAVREL_LOG(ERROR, "Invalid radio string passed: " + strip_control(radio_type));
    return -1;
}

// Takes every channel out (the driver is already gone): the audio
// interfaces stopped (channel 0 first); the modems and the interfaces are
// left to complete_driver_change, which stops the modems and deletes both
// once no lock of ours is held.
void RadioController::retire_channels_locked() {
    TAVREL_LOGS(DEBUG) << "stop all audio channels..." << std::endl;
    for (auto& a : audioIfs) {
        if (!a) continue;
        TAVREL_LOGS(DEBUG) << "stopping audio component" << std::endl;
        a->stop();
    }
    std::lock_guard<std::mutex> lk(retireMutex);
    for (auto& m : modems)
        if (m) retiredModems.push_back(std::move(m));
    for (auto& a : audioIfs)
        if (a) retiredAudios.push_back(std::move(a));
    modems.clear();
    audioIfs.clear();
    modem0Due = false;
}

int RadioController::changeCatControl(const std::string& radio_type) {
    std::lock_guard<std::mutex> replacing(replaceMutex);
    TAVREL_LOGS(DEBUG) << "Going to load driver for " << radio_type << std::endl;
    const bool example = starts_with(radio_type, "SDRExample@");
    const bool flrig = !example && starts_with(radio_type, "FlRig@");

    std::string host = default_flrig_host;
    int port = default_flrig_port;
    if (flrig) {
        // The address reaches a socket: anything but a well-formed
        // host:port is refused before the current radio is touched.
        const std::string address = radio_type.substr(6);
        if (address.empty()) {
            TAVREL_LOG(ERROR, "invalid FlRig address or not found");
        } else {
            TAVREL_LOG(DEBUG, "GOT FlRig full address = " + strip_control(address));
            if (!parse_host_port(address, host, port)) {
                TAVREL_LOG(ERROR,
                           "invalid FlRig address, expected host:port: " + strip_control(address));
                return -1;
            }
        }
    }

    // The old driver is taken out under the lock but closed and deleted
    // outside it: closing joins its reader, which may be waiting for the
    // channel list held by a thread that waits for the driver lock. Until
    // the new one is installed the controller has no driver.
    std::unique_ptr<RadioDriver> old;
    {
        std::lock_guard<std::mutex> lk(driverMutex);
        // The old driver unkeys before it goes: the new one may never
        // reach the radio the old one keyed.
        release_all_locked("driver change");
        old = std::move(driver);
        catOpen.store(false);
    }
    if (old) {
        old->closeDriver();
        old.reset();
    }

    std::lock_guard<std::mutex> lk(driverMutex);
    retire_channels_locked();

    if (example) {
        TAVREL_LOGS(DEBUG) << "loading custom radio driver..." << std::endl;
        std::unique_ptr<RadioDriver> d = options.example_driver();
        std::unique_ptr<dataif> audio = options.sdr_audio();
        if (!d || !audio || audio->load_config() != 0) {
            TAVREL_LOG(WARNING, "Failed to load audioif configuration");
            if (audio) audio->stop();
            return 0;
        }
        audio->open_device();
        d->addChannel(audio.get(), 0);
        driver = std::move(d);
        audioIfs.push_back(std::move(audio));
        modems.push_back(nullptr);
        modem0Due = true;
        TAVREL_LOGS(DEBUG) << "change radio was OK (custom radio driver)" << std::endl;
        return 0;
    }

    if (flrig) {
        TAVREL_LOGS(DEBUG) << "loading the flrig radio driver..." << std::endl;
        TAVREL_LOGS(DEBUG) << "USING FlRig address = " << host << std::endl;
        TAVREL_LOGS(DEBUG) << "USING FlRig port = " << port << std::endl;
        driver = options.flrig_driver ? options.flrig_driver() : nullptr;
        if (!driver) {
            TAVREL_LOG(ERROR, "change radio failed: no FlRig driver");
            return -1;
        }
        if (driver->changeRadio(host, port) != 0) {
            TAVREL_LOG(ERROR, "change radio failed");
            return -1;
        }
    } else {
        TAVREL_LOGS(DEBUG) << "loading the serial radio driver, modem, audio set" << std::endl;
        const std::string name = getRadioName(radio_type);
        const int civ = getCivValue(radio_type);
        TAVREL_LOGS(DEBUG) << "Radio name: " << name << std::endl;
        TAVREL_LOGS(DEBUG) << "Radio CIV: " << civ << std::endl;
        if (name == "Micom 3") {
            driver = options.micom3_driver ? options.micom3_driver() : nullptr;
        } else {
            driver = options.serial_driver ? options.serial_driver(*this) : nullptr;
            if (driver && driver->changeRadio(name, civ) != 0) {
                TAVREL_LOG(ERROR, "change radio failed");
                driver->changeRadio("None", civ);
            }
        }
        if (!driver) {
            TAVREL_LOG(ERROR, "no driver for radio type " + strip_control(radio_type));
            return 0;
        }
    }

    std::unique_ptr<dataif> audio = options.sound_card_audio();
    if (!audio || audio->load_config() != 0) {
        TAVREL_LOG(WARNING, "Failed to load audio configuration");
        if (audio) audio->stop();
        return 0;
    }
    audio->open_device();
    audioIfs.push_back(std::move(audio));
    modems.push_back(nullptr);
    modem0Due = true;
    return 0;
}

void RadioController::release_channels(std::vector<std::unique_ptr<modem>>& ms,
                                       std::vector<std::unique_ptr<dataif>>& as) {
    // A modem's stop ends its pull itself; the audio channels it used are
    // deleted after it stopped and before it is deleted.
    if (!ms.empty()) TAVREL_LOGS(DEBUG) << "stop all modems..." << std::endl;
    for (auto& m : ms) {
        if (!m) continue;
        TAVREL_LOGS(DEBUG) << "stopping modem component" << std::endl;
        m->stop();
    }
    if (!as.empty()) TAVREL_LOGS(DEBUG) << "delete all audios..." << std::endl;
    for (auto& a : as) {
        if (!a) continue;
        // Stopped before its stream closes (the stop closes it), so that its
        // watchdog does not take the closing for a stall. The work owns the
        // channel: one left to a sound server that does not answer is
        // never deleted under it.
        dataif* channel = a.release();
        stopping::run_bounded("closing the modem's sound card", [channel] {
            channel->stop();
            delete channel;
        });
    }
    as.clear();
    if (!ms.empty()) TAVREL_LOGS(DEBUG) << "delete all modems..." << std::endl;
    ms.clear();
}

void RadioController::complete_driver_change() {
    std::vector<std::unique_ptr<modem>> ms;
    std::vector<std::unique_ptr<dataif>> as;
    {
        std::lock_guard<std::mutex> lk(retireMutex);
        ms.swap(retiredModems);
        as.swap(retiredAudios);
    }
    release_channels(ms, as);

    if (!running.load()) return;
    std::lock_guard<std::mutex> replacing(replaceMutex);
    dataif* audio = nullptr;
    {
        std::lock_guard<std::mutex> lk(driverMutex);
        if (!modem0Due || audioIfs.empty()) return;
        audio = audioIfs[0].get();
        modem0Due = false;
    }
    std::unique_ptr<modem> m = options.make_modem(audio, 0);
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!modems.empty() && !modems[0]) modems[0] = std::move(m);
    TAVREL_LOGS(DEBUG) << "change radio was OK" << std::endl;
}

int RadioController::openCat(bool restore_last) {
    std::map<std::string, std::string> config;
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        config["name"] = catSerialDevice;
        config["baud"] = std::to_string(catBaud);
        config["bits"] = std::to_string(catBits);
        config["parity"] = std::to_string(catParity);
        config["stopbits"] = std::to_string(catStopBits);
        config["rtscts"] = catRtsCts ? "1" : "0";
    }
    {
        std::lock_guard<std::mutex> lk(driverMutex);
        if (!driver) return -1;
        if (catOpen.load()) return 0;
        std::ostringstream v;
        v << std::fixed << std::setprecision(6) << volume;
        config["init_volume"] = v.str();
        config["agc"] = agcLevel;
        if (driver->openDriver(config) < 0) {
            TAVREL_LOG(ERROR, "error in openDriver()");
            return -1;
        }
        catOpen.store(true);
        // Whatever the radio was tuned to before is unknown now (another
        // program or the operator may have moved it).
        forget_frequency_cache_locked();
    }

    std::string last;
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        last = lastUserChannel;
    }
    if (last.empty()) {
        std::lock_guard<std::mutex> cl(channelMutex);
        if (!channels.empty()) {
            currentChannel = 0;
            const Channel c = channels[0];
            std::lock_guard<std::mutex> lk(driverMutex);
            if (driver) {
                TAVREL_LOG(DEBUG, "Setting channel " + c.name);
                if (driver->setRxFrequency(c.frequency, 0) < 0)
                    TAVREL_LOG(DEBUG, "Failed to set channel " + c.name);
                else
                    rxFrequency = c.frequency;
                if (driver->setMode(c.mode, 0) < 0)
                    TAVREL_LOG(DEBUG, "failed to set channel mode " + c.mode);
                currentMode = c.mode;
                channel_event(c.name, c.net, c.mode, c.frequency, c.voice);
            }
        }
    } else if (restore_last) {
        TAVREL_LOGS(DEBUG) << "Will try to load last user channel" << std::endl;
        restoreLastChannel();
    }

    {
        std::lock_guard<std::mutex> lk(driverMutex);
        if (!driver) return -1;
        if (release_all_locked("open") < 0) {
            TAVREL_LOG(ERROR, "error in setPttOff()");
            return -1;
        }
        if (driver->setVfoModeA(0) < 0) {
            TAVREL_LOG(ERROR, "error in setVfoMode()");
            return -1;
        }
        if (driver->setVfoSplit(false, 0) < 0) {
            TAVREL_LOG(ERROR, "error in setVfoSplit");
            return -1;
        }
        vfoSplit.store(false);
        // "None" leaves the radio's AGC as it is: nothing is sent.
        if (agcLevel != "None" && driver->setAgc(agcLevel, 0) < 0) {
            TAVREL_LOG(ERROR, "error in cmdAgc");
            return -1;
        }
        driver->setVolume(volume, 0);
        hwScan.store(driver->hasHwScan());
    }
    TAVREL_LOGS(DEBUG) << "RC Open: set dataModeBehavior = " << dataModeBehavior.load()
                       << std::endl;
    // The preset makes the mode command reach the radio on every open.
    if (dataModeBehavior.load() == 1) {
        dataMode.store(true);
        setModeVoice();
    } else {
        dataMode.store(false);
        setModeData();
    }
    loadAuxRxNetworks();
    loadAuxRxChannels();
    return 0;
}

std::vector<std::string> RadioController::getSerialDevices() {
    std::vector<std::string> names;
    for (const serial_port_info& p : options.list_ports()) {
        TAVREL_LOGS(DEBUG) << "(" << p.port << ", " << p.description << ", " << p.hardware_id << ")"
                           << std::endl;
        names.push_back(p.port);
    }
    return names;
}

int RadioController::changeCatSerialDevice(const std::string& name, int baud, int bits, int parity,
                                           int stopbits, bool rtscts) {
    std::lock_guard<std::mutex> lk(settingsMutex);
    catSerialDevice = name;
    catBaud = baud;
    catBits = bits;
    catParity = parity;
    catStopBits = stopbits;
    catRtsCts = rtscts;
    return 0;
}

}  // namespace tavrel
