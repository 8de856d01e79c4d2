// The request thread: start-up (lists, settings, driver, open) and then every
// radio-control request, one at a time in arrival order, each answered once
// on cat_ctrl_rep (but for the recovery paths' no-reply forms).
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "bus/log.h"
#include "bus/parse.h"
#include "bus/request.h"
#include "radiocontroller.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {

// Serves the radio-control requests on one thread. run() loads channels, networks and settings,
// tries to open the radio, then takes raw messages from the cat_ctrl_req mailbox, parses them and
// hands them to handle_request(). That switch works on the message in place: it calls the
// controller's methods, adds result fields and overwrites the type with OK or ERR, and run() sends
// the same message back on cat_ctrl_rep. Driver parts taken out by a request are dealt with after
// its reply has gone. A case that needs both channelMutex and driverMutex takes channelMutex
// first.
std::string fixed6(float v) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(6) << v;
    return s.str();
}

// The forms the controller's own recovery paths send: no reply is owed.
bool no_reply(const RadioControllerCtrlMsg& msg) {
    // The boolean field means "no reply" for these two types alone; elsewhere, as in SET_SCAN, it
    // is an ordinary argument and the request is answered.
    return (msg.type() == CHANGE_DRIVER || msg.type() == CHANGE_PTT_DEVICE) && msg.boolean();
}

}  // namespace

void RadioController::run() {
    reload_channels();
    reload_networks();
    // A failure to load the settings or to open the radio is logged and the loop below is still
    // entered, so a later OPEN_DRIVER or SET_RELEASE can try again.
    if (!load_settings()) {
        TAVREL_LOGS(ERROR) << "failed to load settings" << std::endl;
    } else if (openCat(true) != 0) {
        TAVREL_LOG(ERROR, "during driver init");
    } else {
        driverStatus("Opened");
    }
    complete_driver_change();
    // Set whether or not the radio opened: it marks the end of start-up, not its success.
    startDone.store(true);

    auto& req = mailbox::cat_ctrl_req();
    auto& rep = mailbox::cat_ctrl_rep();
    while (running.load()) {
        req.wait();
        // Read again after the wait, so that a wake-up arriving once running is false serves
        // nothing more.
        if (!running.load()) break;
        std::string raw;
        // One wake-up may stand for several queued messages, so the mailbox is emptied before
        // waiting again; running is tested between messages to let a stop cut in.
        while (running.load() && req.fetch(raw)) {
            RadioControllerCtrlMsg msg;
            // Judged on the request as it came: handling turns it into the
            // reply and overwrites its type.
            bool answer = true;
            // Bytes that do not parse are always answered, with ERR: whether they were meant as a
            // no-reply form cannot be told.
            if (!parse_message(msg, raw, req.get_name(), "answered ERR")) {
                msg.set_type(ERR);
            } else {
                answer = !no_reply(msg);
                if (!handle_request(msg)) msg.set_type(ERR);
            }
            if (answer) {
                std::string bytes;
                msg.SerializeToString(&bytes);
                rep.deliver(bytes);
            }
            // Parts a driver change took out are stopped only now, with the
            // requester answered and no lock of ours held.
            complete_driver_change();
        }
    }
    // A requester still waiting gives up at once instead of waiting for a
    // service that is gone.
    req.detach_consumer();
    rep.notify();
}

// Performs one request and sets the reply type; false for a type the
// controller does not serve (answered ERR).
bool RadioController::handle_request(RadioControllerCtrlMsg& msg) {
    // Copied before any case calls reply(), which overwrites the type in the same message.
    const int type = msg.type();
    // Any non-zero logical channel counts as auxiliary. The scan resume, scan pause, set frequency
    // and set scan cases then only log the request and answer OK, leaving the radio alone.
    const bool aux = msg.logical_channel() != 0;
    auto reply = [&](bool ok) { msg.set_type(ok ? OK : ERR); };
    switch (type) {
        case PTT_ON:
            // setPttOn() also returns 0 when the transmitter is already keyed, so a repeated
            // request sends the event again and is answered OK.
            if (setPttOn() < 0) {
                TAVREL_LOG(ERROR, "CAT PTT ON FAILED!");
                reply(false);
            } else {
                cat_ptt_event(true);
                TAVREL_LOG(INFO, "PTT ON");
                reply(true);
            }
            return true;
        case PTT_OFF:
            // setPttOff() releases the configured paths even if nothing is marked as keyed. On
            // failure no PTT-off event is sent, since the radio may still be transmitting.
            if (setPttOff() < 0) {
                TAVREL_LOG(ERROR, "CAT PTT OFF FAILED!");
                reply(false);
            } else {
                cat_ptt_event(false);
                TAVREL_LOG(INFO, "PTT OFF");
                reply(true);
            }
            return true;
        case SCAN_RESUME:
            if (aux) {
                TAVREL_LOG(DEBUG,
                           "SCAN RESUME on aux channel " + std::to_string(msg.logical_channel()));
            } else {
                changeSql("S");
                // startScan() begins stepping only if userScan is set, and its result is not
                // looked at, so the OK does not tell that a scan is running.
                startScan();
            }
            reply(true);
            return true;
        case SCAN_PAUSE:
            if (aux)
                TAVREL_LOG(DEBUG,
                           "SCAN PAUSE on aux channel " + std::to_string(msg.logical_channel()));
            else
                stopScan();
            reply(true);
            return true;
        case SCAN_STATUS:
            // Reports the operator's switch, not the momentary state: stopScan() clears scanning
            // but leaves userScan, so a paused scan still reads as on.
            msg.set_scanning(userScan.load());
            reply(true);
            return true;
        // A first channel with a non-empty name selects by name, with the frequency passed along;
        // otherwise the frequency alone decides. The size is tested first because channels(0) must
        // not be read from an empty list.
        case SET_FREQUENCY:
            if (aux) {
                TAVREL_LOG(DEBUG, "XXX set frequency of aux channel!");
                reply(true);
            } else if ((msg.channels_size() > 0 && !msg.channels(0).name().empty()
                            ? select_channel(msg.channels(0).name(), msg.frequency())
                            : setChanByFreq(msg.frequency())) < 0) {
                std::ostringstream f;
                f << msg.frequency();
                TAVREL_LOG(ERROR, "during set chan/freq: frequency = " + f.str());
                reply(false);
            } else {
                reply(true);
            }
            return true;
        case CHANGE_DRIVER:
            TAVREL_LOG(DEBUG, "CHANGE_DRIVER: " + strip_control(msg.radio_name()) + " " +
                                  (msg.boolean() ? "1" : "0"));
            if (msg.boolean() && !commFailure.load()) {
                // The recovery asked for no radio when the port vanished, and
                // the radio was reopened while the request waited behind
                // others: installed now, it would take the working radio away.
                TAVREL_LOG(INFO, "the radio came back before its removal was served: kept");
                // No reply type is set here: run() has already judged this message to be a
                // no-reply form and drops it.
                return true;
            }
            reply(changeCatControl(msg.radio_name()) == 0);
            return true;
        case GET_SERIAL_DEVICES:
            for (const std::string& name : getSerialDevices())
                if (!name.empty()) msg.add_devices()->set_name(name);
            reply(true);
            return true;
        case CHANGE_SERIAL_DEVICE: {
            // devices(0) below needs at least one entry, so an empty list is refused first.
            if (msg.devices_size() == 0) {
                TAVREL_LOG(ERROR, "warning: empty device list");
                reply(false);
                return true;
            }
            const SerialDevice& d = msg.devices(0);
            // The name reaches the serial library as a path: a terminal
            // device, or "None" for no port.
            if (d.name() != "None" && !is_terminal_device(d.name())) {
                TAVREL_LOG(ERROR, "not a terminal device: " + strip_control(d.name()));
                reply(false);
                return true;
            }
            reply(changeCatSerialDevice(d.name(), d.baud(), d.bits(), d.parity(), d.stopbits(),
                                        d.rtscts()) == 0);
            return true;
        }
        case GET_SUPPORTED_RADIOS:
            for (const std::string& name : supportedRadios) msg.add_radios()->set_name(name);
            reply(true);
            return true;
        case CHANGE_PTT_DEVICE: {
            if (msg.devices_size() == 0) {
                TAVREL_LOG(ERROR, "warning: empty device list");
                reply(false);
                return true;
            }
            const std::string name = msg.devices(0).name();
            TAVREL_LOG(DEBUG, "setting serial device: " + strip_control(name));
            // The name reaches the serial library as a path: a terminal
            // device, or "None" for no port.
            if (name != "None" && !is_terminal_device(name)) {
                TAVREL_LOG(ERROR, "not a terminal device: " + strip_control(name));
                reply(false);
                return true;
            }
            // A failure does not bring the former port back: changePttSerialDevice() has released
            // the PTT and dropped the old control object before it tries the new name.
            if (changePttSerialDevice(name) != 0) {
                TAVREL_LOG(ERROR, "during change ptt device");
                reply(false);
            } else {
                // The name is stored only after the change succeeded, because ptt_recovery() reads
                // it under this mutex to find the port to reopen. driverMutex has been let go by
                // then, so the two locks are not nested.
                std::lock_guard<std::mutex> lk(settingsMutex);
                pttSerialDevice = name;
                reply(true);
            }
            return true;
        }
        case CHANGE_PTT_TYPE: {
            TAVREL_LOG(DEBUG, "setting ptt type: " + strip_control(msg.ptt_type()));
            bool known = false;
            const PttControlType t = ptt_type_from_text(msg.ptt_type(), known);
            if (!known) {
                // Refused rather than a silent VOX: the operator asked for
                // keying that this would not do.
                TAVREL_LOG(ERROR, "unknown PTT type: " + strip_control(msg.ptt_type()));
                reply(false);
                return true;
            }
            {
                // Keyed on the old type, released on the old type.
                std::lock_guard<std::mutex> lk(driverMutex);
                // The release must come before the store, since release_all_locked() reads pttType
                // to choose what to release. Both happen under driverMutex, which setPttOn() holds
                // while keying, so no keying can fall between them.
                release_all_locked("PTT type change");
                pttType.store(t);
            }
            reply(true);
            return true;
        }
        case GET_CHANNEL: {
            std::lock_guard<std::mutex> cl(channelMutex);
            if (!channels.empty()) {
                // The index may lie past the end after the list has shrunk: with 5 channels an
                // index of 7 reads entry 4. The emptiness test above keeps size() - 1 from
                // wrapping round.
                const Channel& c = channels[std::min(currentChannel, channels.size() - 1)];
                ::Channel* out = msg.add_channels();
                out->set_frequency(c.frequency);
                out->set_name(c.name);
                out->set_mode(c.mode);
                out->set_voice(c.voice);
                {
                    // Tuned off the channel (a free frequency, or the dial
                    // turned to one): what the radio is on, so a readout
                    // asking again does not go back to the channel.
                    std::lock_guard<std::mutex> dl(driverMutex);
                    sync_frequency_cache_locked();
                    // NaN means that no receive frequency is known. It has its own test because
                    // NaN compares unequal to every number and would otherwise be reported as a
                    // free frequency.
                    if (!std::isnan(rxFrequency) && rxFrequency != c.frequency) {
                        out->set_name("VFO FREQ");
                        out->set_frequency(rxFrequency);
                        out->set_mode(currentMode);
                        out->set_voice(true);
                    }
                }
                out->set_net(c.net);
                out->set_scan(c.scan);
                out->set_type(c.type);
                out->set_sound(c.sound);
                out->set_preamble(c.preamble / 1000);
                out->set_tx(c.tx);
                out->set_band_rx(c.band_rx);
                out->set_band_tx(c.band_tx);
            }
            reply(true);
            return true;
        }
        case OPEN_DRIVER:
            TAVREL_LOGS(DEBUG) << "Open Driver Called...." << std::endl;
            if (!load_settings()) {
                TAVREL_LOGS(ERROR) << "failed to load settings" << std::endl;
                TAVREL_LOG(ERROR, "failed to load settings");
                reply(false);
            } else {
                TAVREL_LOGS(DEBUG) << "Configured OK" << std::endl;
                if (openCat(true) != 0) {
                    TAVREL_LOGS(ERROR) << "openCat() failed" << std::endl;
                    TAVREL_LOG(ERROR, "during driver init");
                    reply(false);
                } else {
                    driverStatus("Opened");
                    reply(true);
                }
            }
            return true;
        case CHANNEL_UP:
        case CHANNEL_DOWN: {
            const bool up = type == CHANNEL_UP;
            // A failed step is logged but still answered OK. An empty channel list is no failure:
            // step_channel() returns 0 for it, and the code below then has no name to save.
            if ((up ? setChanUp() : setChanDown()) < 0) {
                TAVREL_LOG(ERROR, up ? "during chan up" : "during channel down");
            } else {
                bool any = false;
                std::string name;
                {
                    // The step has released this mutex, so it is taken again just to copy the
                    // name; the setting is written after it is let go.
                    std::lock_guard<std::mutex> cl(channelMutex);
                    any = !channels.empty();
                    if (any) name = channels[std::min(currentChannel, channels.size() - 1)].name;
                }
                if (any) mod_setting("lastUserChannel", name);
            }
            reply(true);
            return true;
        }
        // As with AGC, squelch and volume below, a refusal by the radio goes to the log only. The
        // OK means that the request was served, not that the radio has changed.
        case CHANGE_MODE:
            if (changeMode(msg.mode()) != 0) TAVREL_LOG(ERROR, "during change mode");
            reply(true);
            return true;
        case CHANGE_AGC:
            if (changeAgc(msg.agc()) != 0)
                TAVREL_LOG(ERROR, "change AGC failed: some radios don't support this");
            reply(true);
            return true;
        case CHANGE_SQUELCH:
            if (changeSql(msg.squelch()) != 0)
                TAVREL_LOG(ERROR, "change SQUELCH failed: some radios don't support this");
            reply(true);
            return true;
        case SET_MEM_MODE:
            if (setMemMode() < 0) TAVREL_LOG(ERROR, "during set freq/mode");
            reply(true);
            return true;
        case SET_SCAN:
            if (aux) {
                TAVREL_LOG(DEBUG, "XXX set scan for logical channel");
                reply(true);
                return true;
            }
            // A running scan cycle is ended before the switch is changed, in either direction.
            // scanDwellTimeout() counts a cycle only while scanCycleIdle is false, so it will not
            // report this one as complete.
            if (!scanCycleIdle.load()) {
                scanCycleIdle.store(true);
                scanCycleLength.store(0);
                cycle_abort_event();
            }
            reply(userScanMode(msg.boolean()) == 0);
            return true;
        case VOLUME_UP:
            if (volumeUp() < 0)
                TAVREL_LOG(ERROR, "volume up failed: some radios don't support this");
            reply(true);
            return true;
        case VOLUME_DOWN:
            if (volumeDown() < 0)
                TAVREL_LOG(ERROR, "volume down failed: some radios don't support this");
            reply(true);
            return true;
        case SET_MODE_DATA:
            // The event is sent only when the mode was really set, so listeners are not told of a
            // change that failed.
            if (setModeData() == 0) cat_voice_mode_change_event(false);
            reply(true);
            return true;
        case SET_MODE_VOICE:
            if (setModeVoice() == 0) cat_voice_mode_change_event(true);
            reply(true);
            return true;
        case SET_PULL_RTS_HIGH:
            // The choice is stored first and kept even without a driver, when setPullRtsHigh()
            // returns -1; the DTR case below works alike.
            pullRtsHigh.store(msg.boolean());
            setPullRtsHigh(msg.boolean());
            reply(true);
            return true;
        case SET_PULL_DTR_HIGH:
            pullDtrHigh.store(msg.boolean());
            setPullDtrHigh(msg.boolean());
            reply(true);
            return true;
        case GLOBAL_TX_ENABLE:
            // Takes effect at the next keying, where setPttOn() tests the flag; nothing is
            // released here.
            txEnabled.store(msg.boolean());
            TAVREL_LOG(DEBUG, std::string("GLOBAL_TX_ENABLE: ") + (msg.boolean() ? "1" : "0"));
            reply(true);
            return true;
        case SET_VFO_SPLIT: {
            std::lock_guard<std::mutex> lk(driverMutex);
            // vfoSplit remembers what was last sent, so the command goes out only on a change.
            // Without a driver neither the radio nor the flag is touched.
            if (driver && vfoSplit.load() != msg.boolean()) {
                driver->setVfoSplit(msg.boolean(), 0);
                vfoSplit.store(msg.boolean());
            }
            reply(true);
            return true;
        }
        case START_SCAN_CYCLE: {
            changeSql("S");
            size_t count = 0;
            {
                std::lock_guard<std::mutex> cl(channelMutex);
                // The condition adds 1 or 0: three channels with scan set and a receivable band,
                // among others without, give 3.
                for (const Channel& c : channels) count += c.scan != 0 && c.band_rx;
            }
            // With hwScan set the cycle also gets a timer, sized as the channel count times
            // scan_cycle_ms_per_channel.
            if (hwScan.load())
                scanCycleTimer.start(static_cast<int>(count) * scan_cycle_ms_per_channel);
            // The length is stored before the idle flag is cleared: scanDwellTimeout() looks at
            // the flag first and could otherwise count down an old length.
            scanCycleLength.store(count);
            scanCycleIdle.store(false);
            startScan();
            reply(true);
            return true;
        }
        case VOLUME_SET:
            // The level is saved only if the radio took it, as text with six decimals: 0.5 is
            // stored as "0.500000".
            if (volumeSet(msg.level()) < 0)
                TAVREL_LOG(ERROR, "volume set failed: some radios don't support this");
            else
                mod_setting("volume", fixed6(msg.level()));
            reply(true);
            return true;
        case SET_RELEASE:
            // True gives the radio up by changing the driver. False takes it back: settings are
            // read afresh, the port is opened, the current channel is tuned again and the squelch
            // command follows. Only a failure of the first two is answered ERR.
            if (msg.boolean()) {
                changeCatControl("None@FF");
                reply(true);
                return true;
            }
            if (!load_settings()) {
                TAVREL_LOG(DEBUG, "Error during load_settings()");
                reply(false);
                return true;
            }
            if (openCat(false) != 0) {
                TAVREL_LOG(ERROR, "during driver init");
                reply(false);
                return true;
            }
            if (setMemMode() < 0) TAVREL_LOG(ERROR, "during set freq/mode");
            driverStatus("Opened");
            changeSql("O");
            reply(true);
            return true;
        case GET_RADIO_CAPS: {
            std::string modes, levels;
            getCapModes(modes);
            getCapAgcLevels(levels);
            msg.set_cap_modes(modes);
            msg.set_cap_agc_levels(levels);
            msg.set_cap_volume_ctrl(getCapVolumeCtrl());
            msg.set_cap_network_select(getCapNetworkSelect());
            TAVREL_LOG(DEBUG, "Radio agc caps = " + levels);
            reply(true);
            return true;
        }
        case USER_MUTE_DISABLE:
            // The request says "disable" while the flag says "allowed", hence the inversion.
            muteAllowed.store(!msg.boolean());
            reply(true);
            return true;
        default:
            TAVREL_LOG(DEBUG, "unhandled radio control message type " + std::to_string(type));
            reply(false);
            return true;
    }
}

}  // namespace tavrel
