// Actions that the status bar and the radio page share: scan or stop, CW
// identification and releasing the radio.
import QtQuick 2.15

QtObject {
    // The squelch opened and the radio's scan stopped.
    function stopUserScan() {
        main.user_scan_mode = false;
        main.sql = "O";
        main.bridge("changeSql", "O");
        main.bridge("setScan", false);
    }

    // With a link up: the hang-up dialog. While transmitting or sounding:
    // the transmission stops (and the scan with it). Else: the scan stops,
    // or, when none runs, the operator picks a network to scan.
    function scanOrStop() {
        if (main.isLinked || main.isAqcLinked) {
            main_window.hangup_dialog.open();
            return;
        }
        main.bridge("tx_abort");
        if (main.signal_meter_tx || main.sounding) {
            main.playTouchTone();
            main.sounding = false;
            if (main.user_scan_mode)
                stopUserScan();
            return;
        }
        if (main.user_scan_mode)
            stopUserScan();
        else
            scanNetworkSelectDrawer.open();
    }

    function cwId() {
        if (main.scanning)
            return;
        main.playTouchTone();
        var self = main.primaryOnCurrentNetwork();
        if (self && self.length > 0) {
            if (main.transmit_enabled) {
                main_window.cw_dialog.open();
            } else {
                main_window.cw_error_dialog.text = "Transmit is not enabled!";
                main_window.cw_error_dialog.open();
            }
        } else {
            main_window.cw_error_dialog.text =
                    "No primary address for CW\non this network. Please check\nSettings > ALE Self Addresses.";
            main_window.cw_error_dialog.open();
        }
    }

    // The engine lets go of the radio until the operator takes it back.
    function releaseAssets() {
        if (main.scanning)
            return;
        main.bridge("releaseAssets");
        main.bridge("stream_close_device");
        main.acquiredAssets = false;
        main_window.assets_released_dialog.open();
    }
}
