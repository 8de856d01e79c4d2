// Construction, threads, views and shutdown of the radio controller.
#include "radiocontroller.h"

#include <chrono>
#include <iostream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "bus/request.h"
#include "channeldbeventmsg.pb.h"
#include "modem/audio/dataif.h"
#include "modem/audio/portaudio_audioif.h"
#include "modem/audio/sdr_audioif.h"
#include "modem/channel/modem.h"
#include "networkdbeventmsg.pb.h"
#include "radio/drivers/example_radio_driver.h"
#include "radio/drivers/flrig.h"
#include "radio/drivers/micom3.h"
#include "radio/drivers/serial_radio_driver.h"
#include "radio/ptt_control.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// The engine's mailbox loop: wait, leave when stopping, else drain in order.
template <class F>
void mailbox_loop(mailbox::mailbox& box, const std::atomic<bool>& running, F handle) {
    while (running.load()) {
        box.wait();
        if (!running.load()) return;
        std::string raw;
        while (running.load() && box.fetch(raw)) handle(raw);
    }
}

}  // namespace

RadioController::RadioController(radio_options o) : options(std::move(o)) {
    if (!options.serial_driver)
        options.serial_driver = [](RadioController& controller) {
            auto d = std::make_unique<SerialRadioDriver>();
            d->set_controller(&controller);
            return d;
        };
    // A lost FlRig connection reaches the operator as an error event; the
    // driver connects again on its next call.
    if (!options.flrig_driver)
        options.flrig_driver = [this] {
            auto d = std::make_unique<FlRig>();
            d->set_error_sink(
                [this](ErrorType type, const std::string& text) { driverError(type, text); });
            return d;
        };
    if (!options.micom3_driver) options.micom3_driver = [] { return std::make_unique<Micom3>(); };
    if (!options.example_driver)
        options.example_driver = [] { return std::make_unique<ExampleRadioDriver>(); };
    if (!options.sound_card_audio)
        options.sound_card_audio = [] { return std::make_unique<portaudio_audioif>(); };
    if (!options.sdr_audio) options.sdr_audio = [] { return std::make_unique<sdr_audioif>(false); };
    if (!options.aux_audio) options.aux_audio = [] { return std::make_unique<sdr_audioif>(true); };
    if (!options.make_modem)
        options.make_modem = [](dataif* audio, uint32_t channel) {
            return std::make_unique<modem>(audio, channel);
        };
    if (!options.list_ports) options.list_ports = list_serial_ports;
    if (!options.ptt_line) options.ptt_line = make_serial_line;

    loadSupportedRadios();
    scanDwellTimer.stop();
    scanCycleTimer.stop();
    muteTimer.stop();
    pttPollTimer.start(ptt_poll_ms);

    // Requests delivered before the request thread first waits stay queued
    // for it instead of failing.
    mailbox::cat_ctrl_req().attach_consumer();
    runThread = std::thread(&RadioController::run, this);
    channelEventsThread = std::thread(&RadioController::channel_events_work, this);
    networkEventsThread = std::thread(&RadioController::network_events_work, this);
    if (options.timer_thread) timerThread = std::thread(&RadioController::timer_work, this);
    settingsEventsThread = std::thread(&RadioController::settingsdb_events, this);
    if (options.recovery_thread)
        recoveryThread = std::thread(&RadioController::comms_recovery, this);
}

void RadioController::stop() {
    running.store(false);
    {
        std::lock_guard<std::mutex> lk(sleepMutex);
        sleepCv.notify_all();
    }
    // The driver is taken out under the lock but closed and deleted outside
    // it: closing joins the driver's reader, which may be waiting for the
    // channel list held by a thread that waits for the driver lock.
    // Every PTT is released before the driver and the port close: a
    // transmission in progress at the stop ends unkeyed.
    std::unique_ptr<RadioDriver> d;
    {
        std::lock_guard<std::mutex> lk(driverMutex);
        release_all_locked("stop");
        d = std::move(driver);
        catOpen.store(false);
    }
    if (d) d->closeDriver();
}

RadioController::~RadioController() {
    scanDwellTimer.stop();
    stop();
    mailbox::cat_ctrl_req().notify();
    mailbox::channeldb_events_rc().notify();
    mailbox::networkdb_events_rc().notify();
    for (std::thread* t : {&timerThread, &runThread, &channelEventsThread, &networkEventsThread})
        if (t->joinable()) t->join();
    commFailure.store(false);
    if (recoveryThread.joinable()) recoveryThread.join();
    mailbox::settingsdb_events_rd().notify();
    if (settingsEventsThread.joinable()) settingsEventsThread.join();

    // Parts a driver change left to finish, then the channels in use.
    complete_driver_change();
    std::vector<std::unique_ptr<modem>> ms;
    std::vector<std::unique_ptr<dataif>> as;
    std::unique_ptr<RadioDriver> d;
    {
        std::lock_guard<std::mutex> lk(driverMutex);
        ms.swap(modems);
        as.swap(audioIfs);
        d = std::move(driver);
    }
    release_channels(ms, as);
    d.reset();
    std::lock_guard<std::mutex> lk(driverMutex);
    pttControl.reset();
}

// ---------------------------------------------------------------- views

bool RadioController::has_driver() {
    std::lock_guard<std::mutex> lk(driverMutex);
    return driver != nullptr;
}

size_t RadioController::modem_count() {
    std::lock_guard<std::mutex> lk(driverMutex);
    size_t n = 0;
    for (auto& m : modems) n += m != nullptr;
    return n;
}

modem* RadioController::channel_modem(uint32_t channel) {
    std::lock_guard<std::mutex> lk(driverMutex);
    return channel < modems.size() ? modems[channel].get() : nullptr;
}

dataif* RadioController::channel_audio(uint32_t channel) {
    std::lock_guard<std::mutex> lk(driverMutex);
    return channel < audioIfs.size() ? audioIfs[channel].get() : nullptr;
}

// ---------------------------------------------------------------- database event loops

// One reload for the events waiting at each wake-up.
void RadioController::channel_events_work() {
    mailbox::list_event_loop<ChannelDbEventMsg>(mailbox::channeldb_events_rc(), running,
                                                CHANNEL_UPDATE, "unhandled channeldb event",
                                                [this] {
                                                    // Networks hold copies of the channels.
                                                    reload_channels();
                                                    reload_networks();
                                                });
}

void RadioController::network_events_work() {
    mailbox::list_event_loop<NetworkDbEventMsg>(mailbox::networkdb_events_rc(), running,
                                                NETWORK_UPDATE, ": unhandled networkdb event",
                                                [this] { reload_networks(); });
}

// ---------------------------------------------------------------- settings events

void RadioController::settingsdb_events() {
    mailbox_loop(mailbox::settingsdb_events_rd(), running, [this](const std::string& raw) {
        SettingsDbCtrlMsg msg;
        if (!parse_message(msg, raw, "settingsdb_events_rd")) return;
        const std::string& name = msg.config_name();
        const std::string& value = msg.config_value();
        if (name == "dataModeBehavior") {
            try {
                const int v = std::stoi(value);
                if (v >= 0 && v <= 2)
                    dataModeBehavior.store(v);
                else
                    TAVREL_LOG(ERROR, "invalid DataModeBehavior in settings DB, ignoring");
            } catch (const std::exception& e) {
                TAVREL_LOG(ERROR, std::string("invalid DataModeBehavior in settings DB (atoi), "
                                              "ignoring: ") +
                                      e.what());
            }
        } else if (name == "auxRxNetworkList") {
            {
                std::lock_guard<std::mutex> lk(settingsMutex);
                auxRxNetworkList = value == "NOT-SET" ? std::string() : value;
                TAVREL_LOGS(DEBUG)
                    << "loading AUX RX Network List " << auxRxNetworkList << std::endl;
            }
            loadAuxRxNetworks();
        } else if (name == "auxRxChannelList") {
            {
                std::lock_guard<std::mutex> lk(settingsMutex);
                auxRxChannelList = value;
                TAVREL_LOGS(DEBUG)
                    << "loading AUX RX Channel List " << auxRxChannelList << std::endl;
            }
            loadAuxRxChannels();
        }
    });
}

// ---------------------------------------------------------------- timer

int RadioController::timer_tick() {
    int pause = 10;
    if (scanning.load() && !hwScan.load()) {
        const int next = scanDwellTimeout();
        pause = next < 1 ? 10 : next;
    } else if (scanCycleTimer.expired() && hwScan.load()) {
        scanCycleIdle.store(true);
        scanCycleLength.store(0);
        cycle_complete_event();
        scanCycleTimer.stop();
    }
    if (muteTimer.expired() && muted.load()) {
        std::lock_guard<std::mutex> lk(driverMutex);
        if (driver) mute_locked();
        muteTimer.stop();
    }
    if (!scanning.load() && pttPollTimer.expired()) {
        {
            std::lock_guard<std::mutex> lk(driverMutex);
            // A release that failed (a radio that went silent) is tried
            // again each poll until it succeeds; the first failure was
            // reported.
            if (pttUncertain.load() && !pttOn.load()) release_all_locked("retry", false);
            // A set that cannot read its PTT (or did not answer) leaves
            // the engine's own state standing.
            if (catOpen.load() && driver) {
                const int keyed = driver->readPtt(0);
                cat_ptt_event(keyed < 0 ? pttOn.load() : keyed == 1);
            }
        }
        pttPollTimer.start(ptt_poll_ms);
    }
    return pause;
}

void RadioController::timer_work() {
    while (running.load()) {
        const int pause = timer_tick();
        std::unique_lock<std::mutex> lk(sleepMutex);
        sleepCv.wait_for(lk, std::chrono::milliseconds(pause), [this] { return !running.load(); });
    }
}

// ---------------------------------------------------------------- failures

void RadioController::driverError(ErrorType type, const std::string& text) {
    switch (type) {
        case ERROR_STATUS:
            error_event(text);
            break;
        case ERROR_SERIAL_COMM:
            if (recoveryAttempts.load() >= max_recovery_attempts) {
                TAVREL_LOG(WARNING, "exceeded recovery attempts, gave up...");
                return;
            }
            commFailure.store(true);
            break;
        case ERROR_PTT_PORT: {
            // Met inside a call into the PTT port, under driverMutex: the
            // reopen replaces that very port object and takes driverMutex,
            // so it is left to the recovery thread.
            std::lock_guard<std::mutex> lk(sleepMutex);
            pttFailure.store(true);
            sleepCv.notify_all();
            break;
        }
        default:
            break;
    }
}

bool RadioController::sleep_unless_stopping(int ms, const std::atomic<bool>* wake) {
    std::unique_lock<std::mutex> lk(sleepMutex);
    sleepCv.wait_for(lk, std::chrono::milliseconds(ms),
                     [&] { return !running.load() || (wake && wake->load()); });
    return running.load();
}

void RadioController::recovery_tick() {
    if (pttFailure.exchange(false)) {
        if (pttRecoveryAttempts.load() >= max_recovery_attempts) {
            TAVREL_LOG(WARNING, "exceeded PTT recovery attempts, gave up...");
        } else {
            ++pttRecoveryAttempts;
            ptt_recovery();
        }
    }
    if (commFailure.load() && recoveryAttempts.load() < max_recovery_attempts) cat_recovery();
}

void RadioController::comms_recovery() {
    while (running.load()) {
        if (commFailure.load() && recoveryAttempts.load() < max_recovery_attempts) {
            TAVREL_LOGS(INFO) << "attempting to recover connection to radio..." << std::endl;
            if (!sleep_unless_stopping(recovery_delay_ms)) return;
            // The destructor clears the flag: no attempt starts then.
            if (!commFailure.load()) continue;
            recovery_tick();
        } else if (pttFailure.load()) {
            recovery_tick();
            // Paces the attempts of a port that fails again at once.
            if (!sleep_unless_stopping(recovery_idle_ms)) return;
        } else {
            if (!sleep_unless_stopping(recovery_idle_ms, &pttFailure)) return;
        }
    }
}

void RadioController::cat_recovery() {
    std::string device;
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        device = catSerialDevice;
    }
    bool present = false;
    for (const std::string& name : getSerialDevices()) present = present || name == device;
    recoveryEvent.set_type(ERR);
    if (++recoveryAttempts >= max_recovery_attempts)
        TAVREL_LOG(WARNING, "Last attempt to recover the radio interface...");
    if (present) {
        if (!load_settings()) {
            TAVREL_LOG(DEBUG, "Error during load_settings()");
            recoveryEvent.set_status(
                "Serial device has stopped working. Failed to reinitialize driver.");
        } else if (openCat(true) != 0) {
            TAVREL_LOG(ERROR, "during driver init");
            recoveryEvent.set_status(
                "Serial device has stopped working. Please check your cables and "
                "configuration.");
        } else {
            driverStatus("Opened");
            changeSql("O");
            commFailure.store(false);
            recoveryAttempts.store(0);
            recoveryEvent.set_status(
                "Serial device stopped working but was successfully reopened. Check your cables "
                "and configuration.");
        }
        // The settings load replaced the driver: the old modems stop and
        // channel 0's new one is made here, with no lock held.
        complete_driver_change();
    } else {
        // The request thread installs the driver for no radio; no reply.
        RadioControllerCtrlMsg msg;
        msg.set_type(CHANGE_DRIVER);
        msg.set_radio_name("None@FF");
        msg.set_boolean(true);
        std::string bytes;
        msg.SerializeToString(&bytes);
        mailbox::cat_ctrl_req().deliver(bytes);
        recoveryEvent.set_status("Configured serial device " + device +
                                 " has been removed by the OS. Please check cables, " +
                                 "and configuration.");
    }
    TAVREL_LOGS(DEBUG) << "delivering CAT ERROR event..." << std::endl;
    deliver_cat_event(recoveryEvent);
}

}  // namespace tavrel
