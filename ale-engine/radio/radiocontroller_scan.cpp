// Channel stepping, the scan switches and the software scan's dwell step.
#include "bus/clock.h"
#include "bus/log.h"
#include "radiocontroller.h"

namespace tavrel {

namespace {

// Moves the radio between channels, by single steps or as a software scan. Single steps and plain
// retuning go through step_channel(), while scanDwellTimeout() makes one scan step per call and
// returns the milliseconds left to stay there. userScan holds the operator's wish and scanning the
// present state; a scan step needs both. startScan() releases the transmitter before it switches
// scanning on. Where both locks are needed, channelMutex is taken before driverMutex.
bool takes_part_in_scan(const Channel& c) {
    // A dwell of 0 would leave no time on the channel, so such entries are passed over.
    return c.scan != 0 && !c.traffic && c.dwell > 0 && c.band_rx;
}

}  // namespace

int RadioController::step_channel(int direction) {
    if (!has_driver()) return -1;
    std::lock_guard<std::mutex> cl(channelMutex);
    if (channels.empty()) {
        TAVREL_LOG(DEBUG, "channel list is empty, nothing to do!");
        return 0;
    }
    const size_t n = channels.size();
    if (currentChannel >= n) currentChannel = 0;
    if (direction != 0) {
        // Channels whose band cannot be received are skipped. If there is none to stop at, n moves
        // lead back to the starting index, which is then tuned.
        for (size_t moves = 0; moves < n; ++moves) {
            // Adding n before subtracting keeps the unsigned index from wrapping: with 5 channels,
            // down from 0 gives (0 + 5 - 1) % 5 = 4.
            currentChannel =
                direction > 0 ? (currentChannel + 1) % n : (currentChannel + n - 1) % n;
            if (channels[currentChannel].band_rx) break;
        }
    }
    std::lock_guard<std::mutex> lk(driverMutex);
    // has_driver() was asked without this lock, so the driver may have gone since.
    if (!driver) return -1;
    return tune_current_locked(true);
}

int RadioController::setChanUp() { return step_channel(1); }
int RadioController::setChanDown() { return step_channel(-1); }
int RadioController::setMemMode() { return step_channel(0); }
int RadioController::scanChanUp() { return setMemMode(); }

int RadioController::userScanMode(bool on) {
    if (!has_driver()) return -1;
    if (on) {
        // startScan releases every PTT before the radio steps channels.
        changeSql("S");
        // Both flags are set before startScan(), which scans only if userScan is set; setPttOn()
        // refuses from the moment scanning is true.
        scanning.store(true);
        userScan.store(true);
        user_scanning_mode(true);
        return startScan();
    }
    scanning.store(false);
    userScan.store(false);
    user_scanning_mode(false);
    changeSql("O");
    stopScan();
    // stopScan() takes and frees this mutex itself, so it must be called before the lock. The
    // split that startScan() switched on is undone here.
    std::lock_guard<std::mutex> lk(driverMutex);
    if (driver && vfoSplit.load()) {
        driver->setVfoSplit(false, 0);
        vfoSplit.store(false);
    }
    return 0;
}

int RadioController::startScan() {
    if (!has_driver()) return -1;
    {
        // Every path, the auxiliary line included, before the radio steps
        // channels.
        TAVREL_LOG(INFO, "Setting PTT OFF");
        std::lock_guard<std::mutex> lk(driverMutex);
        release_all_locked("scan start");
    }
    if (dataModeBehavior.load() == 1)
        setModeVoice();
    else
        setModeData();
    // Without the operator's switch the call ends after releasing the PTT and setting the mode,
    // and still returns 0.
    if (userScan.load()) {
        std::lock_guard<std::mutex> cl(channelMutex);
        std::lock_guard<std::mutex> lk(driverMutex);
        if (!driver) return -1;
        scanning.store(true);
        scanComplaint.store(scan_fine);
        if (!vfoSplit.load()) {
            driver->setVfoSplit(true, 0);
            vfoSplit.store(true);
        }
        if (driver->hasHwScan()) {
            driver->setHwScan(true, 0);
            // An index past the end must not be read: the event then carries an empty mode and no
            // voice flag.
            const bool cur = currentChannel < channels.size();
            channel_event("SCANNING", "SCANNING", cur ? channels[currentChannel].mode : "", 0,
                          cur && channels[currentChannel].voice);
        }
        scanning_event(true);
    }
    return 0;
}

int RadioController::stopScan() {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    // userScan is left as it is, so that a later startScan() can resume a paused scan.
    scanning.store(false);
    if (driver->hasHwScan()) driver->setHwScan(false, 0);
    scanning_event(false);
    return 0;
}

int RadioController::scanDwellTimeout() {
    if (!has_driver()) return -1;
    int dwell = 200;
    std::lock_guard<std::mutex> cl(channelMutex);
    // A step that cannot be made is retried every 10 ms: its complaint is
    // logged once, until the scan runs or complains of something else.
    if (channels.empty()) {
        // exchange() hands back the previous complaint, so the line is logged only when the
        // complaint is new.
        if (scanComplaint.exchange(scan_no_channels) != scan_no_channels)
            TAVREL_LOG(WARNING, "No channels loaded yet.");
        return -1;
    }
    if (!userScan.load() || !scanning.load()) return 200;
    const size_t n = channels.size();
    if (currentChannel >= n) currentChannel = 0;
    const size_t start = currentChannel;
    bool found = false;
    // The search begins after the current channel and tries that one last: from index 2 of 4 it
    // looks at 3, 0, 1, 2. A sole scan channel is thus found again.
    for (size_t tries = 0; tries < n; ++tries) {
        currentChannel = (currentChannel + 1) % n;
        if (takes_part_in_scan(channels[currentChannel])) {
            found = true;
            break;
        }
    }
    if (!found) {
        currentChannel = start;
        if (scanComplaint.exchange(scan_none_enabled) != scan_none_enabled)
            TAVREL_LOG(ERROR, ": ERROR NO SCAN ENABLED CHANNELS!");
        return -1;
    }
    dwell = channels[currentChannel].dwell;
    // The dwell runs from before the retuning (on the steady clock).
    const int64_t began = clock::now_ms();
    {
        std::lock_guard<std::mutex> lk(driverMutex);
        // After a failed tune the index stays advanced, so the next call goes on to another
        // channel if there is one, and the cycle count is not reduced.
        if (!driver || tune_current_locked(true) < 0) return -1;
    }
    scanComplaint.store(scan_fine);
    const int64_t spent = clock::now_ms() - began;
    // With a dwell of 500 ms and 120 ms spent tuning, 380 remain; if tuning took 600, the result
    // is 0 rather than negative.
    const int result = spent >= dwell ? 0 : static_cast<int>(dwell - spent);
    if (!scanCycleIdle.load()) {
        const size_t left = scanCycleLength.load();
        // A cycle of 3 goes to 2, then 1, and the third successful step reports it complete, as
        // that channel's dwell begins.
        if (left <= 1) {
            scanCycleLength.store(0);
            scanCycleIdle.store(true);
            cycle_complete_event();
        } else {
            scanCycleLength.store(left - 1);
        }
    }
    return result;
}

}  // namespace tavrel
