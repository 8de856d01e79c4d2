// Push-to-talk from the headset microphone, shared by the audio panel and
// the radio page. The transmitter is keyed 100 ms into a press (a shorter
// press sends only the release) and released 250 ms after the button is
// let go or the press is lost.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Q.Button {
    id: ptt
    objectName: "pttButton"
    property alias pressTimer: pttPressTimer
    property alias releaseTimer: pttReleaseTimer
    text: "PTT"
    enabled: main.channelAudio && !main.scanning
    palette.button: pressed ? "#FF3D00" : main.panelColor
    palette.buttonText: pressed ? "white" : main.foregroundColor

    function release() {
        pttPressTimer.stop();
        pttReleaseTimer.start();
    }

    Timer { id: pttPressTimer; interval: 100; onTriggered: main.bridge("operatorPtt", true) }
    Timer { id: pttReleaseTimer; interval: 250; onTriggered: main.bridge("operatorPtt", false) }

    onPressed: {
        pttReleaseTimer.stop();
        pttPressTimer.start();
    }
    onReleased: release()
    onCanceled: release()
    // Disabled while held (scanning began): the key still comes off.
    onEnabledChanged: if (!enabled && pttPressTimer.running) release()
}
