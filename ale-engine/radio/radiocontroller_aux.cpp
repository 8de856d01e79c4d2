// Auxiliary receive channels: logical channels 1 and up, each an SDR audio
// channel and a decoding modem on one network of the setting
// "auxRxNetworkList", tuned to the channel named in "auxRxChannelList".
//
// Both loaders run with no lock of ours held and take replaceMutex for
// their whole run, so that they and a driver change never interleave; the
// driver calls are made under driverMutex, and a modem is made, stopped and
// joined outside it.
#include <iostream>
#include <sstream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "modem/audio/dataif.h"
#include "modem/channel/modem.h"
#include "radiocontroller.h"

namespace tavrel {

namespace {

// Comma-separated names, not trimmed; an empty text gives none.
std::vector<std::string> names_of(const std::string& text) {
    if (text.empty()) return {};
    return split_commas(text);
}

// These INFO lines carry the time and the level only.
void info_line(const std::string& text) {
    mailbox::log().deliver(time_of_day_stamp() + " [INFO] " + strip_control(text) + "\n");
}

std::string text_of(double hz) {
    std::ostringstream s;
    s << hz;
    return s.str();
}

}  // namespace

void RadioController::tune_aux_locked(uint32_t k, const Channel& c) {
    const std::string name = strip_control(c.name);
    const std::string mode = strip_control(c.mode);
    if (driver->setRxFrequency(c.frequency, k) < 0)
        TAVREL_LOG(ERROR, "Failed to set AUX channel " + name + " freq to " + text_of(c.frequency));
    else
        TAVREL_LOGS(DEBUG) << "Set AUX channel " << name << " freq to " << text_of(c.frequency)
                           << std::endl;
    if (driver->setMode(c.mode, k) < 0)
        TAVREL_LOG(ERROR, "Failed to set AUX channel " + name + " mode to " + mode);
    else
        TAVREL_LOGS(DEBUG) << "Set AUX channel " << name << " mode to " << mode << std::endl;
}

void RadioController::loadAuxRxNetworks() {
    if (!catOpen.load()) {
        TAVREL_LOG(ERROR, "radio driver must be open before attempting to load Aux RX networks");
        return;
    }
    std::lock_guard<std::mutex> replacing(replaceMutex);
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        names = names_of(auxRxNetworkList);
    }

    // The networks the names match, one per name that matches.
    std::vector<Network> matched;
    {
        std::lock_guard<std::mutex> nl(networkMutex);
        for (const std::string& name : names)
            for (const Network& n : networks)
                if (n.name == name) matched.push_back(n);
    }

    // Fewer networks: the receivers with the highest numbers go. Counted by
    // the networks matched, not the names: a name that matches nothing must
    // not leave the receiver it had behind, still tuned and decoding.
    for (size_t k = matched.size() + 1; k <= auxRxNetworks.size(); ++k) {
        std::unique_ptr<modem> m;
        std::unique_ptr<dataif> a;
        {
            std::lock_guard<std::mutex> lk(driverMutex);
            if (k >= audioIfs.size() || !audioIfs[k]) continue;
            TAVREL_LOGS(DEBUG) << "removing unused channel " << k << std::endl;
            if (driver) driver->removeChannel(static_cast<uint32_t>(k));
            TAVREL_LOGS(DEBUG) << "removed the channel" << std::endl;
            a = std::move(audioIfs[k]);
            m = std::move(modems[k]);
        }
        a->stop();
        TAVREL_LOGS(DEBUG) << "stopped the audio" << std::endl;
        if (m) m->stop();
        TAVREL_LOGS(DEBUG) << "stopped the modem" << std::endl;
        m.reset();
        a.reset();
    }
    TAVREL_LOGS(DEBUG) << "names size = " << names.size() << std::endl;
    TAVREL_LOGS(DEBUG) << "list size = " << auxRxNetworks.size() << std::endl;
    if (names.empty()) return;

    {
        std::lock_guard<std::mutex> lk(driverMutex);
        if (audioIfs.size() < names.size() + 1) {
            audioIfs.resize(names.size() + 1);
            modems.resize(names.size() + 1);
        }
        TAVREL_LOGS(DEBUG) << "modem_vec.size() = " << modems.size() << std::endl;
        TAVREL_LOGS(DEBUG) << "audio_vec.size() = " << audioIfs.size() << std::endl;
    }

    {
        std::lock_guard<std::mutex> nl(networkMutex);
        auxRxNetworks.clear();
        for (const Network& n : matched) {
            TAVREL_LOGS(DEBUG) << "adding network " << strip_control(n.name) << std::endl;
            auxRxNetworks.push_back(n);
        }
    }

    uint32_t k = 1;
    for (const Network& net : auxRxNetworks) {
        bool fresh = false;
        {
            std::lock_guard<std::mutex> lk(driverMutex);
            // More networks than names (a name listed twice matches once
            // per copy): the slots grow with them.
            if (audioIfs.size() <= k) {
                audioIfs.resize(k + 1);
                modems.resize(k + 1);
            }
            fresh = !audioIfs[k];
        }
        if (fresh) {
            TAVREL_LOGS(DEBUG) << "new audio channel " << k << std::endl;
            std::unique_ptr<dataif> a = options.aux_audio();
            if (!a || a->load_config() != 0) {
                TAVREL_LOG(WARNING, "Failed to load audioif configuration");
                if (a) a->stop();
                continue;
            }
            TAVREL_LOGS(DEBUG) << "opening the channel" << std::endl;
            a->open_device();
            std::unique_ptr<modem> m = options.make_modem(a.get(), k);
            std::lock_guard<std::mutex> lk(driverMutex);
            audioIfs[k] = std::move(a);
            modems[k] = std::move(m);
        }
        std::lock_guard<std::mutex> lk(driverMutex);
        if (!driver) return;
        TAVREL_LOGS(DEBUG) << "telling hardware to allocate resources for channel " << k
                           << std::endl;
        driver->addChannel(audioIfs[k].get(), k);
        if (net.channels.empty())
            TAVREL_LOG(WARNING, "AUX network " + strip_control(net.name) +
                                    " has no channels; channel " + std::to_string(k) +
                                    " left untuned");
        else
            tune_aux_locked(k, net.channels.front());
        ++k;
    }
}

void RadioController::loadAuxRxChannels() {
    if (!catOpen.load()) {
        TAVREL_LOG(ERROR,
                   "radio driver must be open before attempting to load Aux RX init channels");
        return;
    }
    std::lock_guard<std::mutex> replacing(replaceMutex);
    if (auxRxNetworks.empty()) {
        info_line(
            "Cannot configure auxRxChannelList; must first have an auxRxNetworkList defined!");
        return;
    }
    std::string list;
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        list = auxRxChannelList;
    }
    if (list.empty()) {
        info_line("No Aux RX channels specified");
        return;
    }
    const std::vector<std::string> names = split_commas(list);
    for (size_t p = 0; p < names.size(); ++p) {
        const std::string name = strip_control(names[p]);
        if (p >= auxRxNetworks.size()) {
            TAVREL_LOG(WARNING, "no AUX network for channel " + name + " of RX " +
                                    std::to_string(p) + "; ignored");
            continue;
        }
        const Network& net = auxRxNetworks[p];
        bool found = false;
        for (const Channel& c : net.channels) {
            if (c.name != names[p]) continue;
            found = true;
            std::lock_guard<std::mutex> lk(driverMutex);
            if (driver) tune_aux_locked(static_cast<uint32_t>(p + 1), c);
        }
        if (!found)
            info_line("channel " + name + " not found in network " + net.name + " for RX " +
                      std::to_string(p));
    }
}

}  // namespace tavrel
