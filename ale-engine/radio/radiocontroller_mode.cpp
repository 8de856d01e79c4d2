// Mode, data or voice sub-mode, AGC, squelch, volume and the capability
// queries. Each keeps the value it last applied and does not call the
// driver when that value is asked for again. The receiver mute is the
// controller's own: squelch closed, or volume 0 on radios without squelch
// control.
#include "bus/log.h"
#include "messagetype.pb.h"
#include "radiocontroller.h"

namespace tavrel {

int RadioController::changeMode(const std::string& mode) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    // Without a driver even a repeated mode returns -1, because the driver check comes first.
    // currentMode moves only once the driver has accepted the order, so a refused mode can be
    // asked for again and is sent again.
    if (mode == currentMode) return 0;
    if (driver->setMode(mode, 0) < 0) return -1;
    currentMode = mode;
    return 0;
}

int RadioController::setModeData() {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    // openCat stores false here before it calls this method, otherwise a flag left over from the
    // previous session would end the call at this point with nothing sent.
    if (dataMode.load()) return 0;
    const int r = driver->setModeData(0);
    // A negative result leaves the flag alone and publishes no event, so the next request tries
    // the radio again.
    if (r >= 0) {
        dataMode.store(true);
        cat_voice_mode_change_event(false);
    }
    return r;
}

int RadioController::setModeVoice() {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    if (!dataMode.load()) return 0;
    const int r = driver->setModeVoice(0);
    if (r >= 0) {
        dataMode.store(false);
        cat_voice_mode_change_event(true);
    }
    return r;
}

int RadioController::changeAgc(const std::string& level) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    if (level == agcLevel) return 0;
    // "None" leaves the radio's AGC as it is: nothing is sent.
    const int r = level == "None" ? 0 : driver->setAgc(level, 0);
    if (r < 0) return r;
    // "None" is remembered too, though nothing was sent: going from one level to "None" and back
    // sends that level again.
    agcLevel = level;
    return 0;
}

// The caller holds driverMutex and has checked that driver is set. The volume member is left
// untouched by the 0.0 sent here, because changeSql needs it to restore the level on "O".
void RadioController::mute_locked() {
    if (driver->hasSquelch())
        driver->setSquelch("S", 0);
    else
        driver->setVolume(0.0f, 0);
}

int RadioController::changeSql(const std::string& squelch) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    if (squelch == "O") {
        // While muteAllowed is false, or when the receiver is already in the state asked for, the
        // call returns 0 with no order and no event. The same goes for a string other than "O" or
        // "S".
        if (muteAllowed.load() && muted.load()) {
            if (driver->hasSquelch())
                driver->setSquelch("O", 0);
            else
                driver->setVolume(volume, 0);
            cat_squelch_change_event("O");
            muted.store(false);
        }
    } else if (squelch == "S") {
        if (!muted.load() && muteAllowed.load()) {
            mute_locked();
            cat_squelch_change_event("S");
            muted.store(true);
        }
    }
    return 0;
}

int RadioController::volumeStep(float delta) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    volume += delta;
    // The sum is clamped before it is sent: 0.95 with a delta of 0.1 becomes 1.05 and goes out as
    // 1.0.
    if (volume > 1.0f) volume = 1.0f;
    if (volume < 0.0f) volume = 0.0f;
    const int r = driver->setVolume(volume, 0);
    // On a radio without squelch control the level just sent replaces the 0 that kept it mute, so
    // the mute timer is started when a muted radio accepts a volume.
    if (muted.load() && r >= 0) muteTimer.start(mute_repeat_ms);
    return r;
}

int RadioController::volumeUp() { return volumeStep(volume_step); }
int RadioController::volumeDown() { return volumeStep(-volume_step); }

int RadioController::volumeSet(float level) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    if (level == volume) return 0;
    const int r = driver->setVolume(level, 0);
    volume = level;
    if (muted.load() && r >= 0) muteTimer.start(mute_repeat_ms);
    return r;
}

int RadioController::getCapModes(std::string& modes) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    // The list comes back through the argument, which stays as the caller passed it when there is
    // no driver.
    driver->getCapModes(modes);
    return 0;
}

int RadioController::getCapAgcLevels(std::string& levels) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    driver->getCapAgcLevels(levels);
    return 0;
}

bool RadioController::getCapVolumeCtrl() {
    std::lock_guard<std::mutex> lk(driverMutex);
    // With no driver loaded the answer is true, so callers can't take true as proof that a radio
    // is present.
    return driver ? driver->getCapVolumeCtrl() : true;
}

bool RadioController::getCapNetworkSelect() {
    std::lock_guard<std::mutex> lk(driverMutex);
    return driver ? driver->getCapNetworkSelect() : true;
}

}  // namespace tavrel
