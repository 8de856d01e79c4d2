// One line of text that scrolls to show its end when it is wider than the
// line: 5 pixels every 250 ms after a 1000 ms pause, then a pause, a jump
// back to the start and over again.
import QtQuick 2.15

Item {
    id: marquee
    property string text: ""
    property int fontSize: 14
    property bool run: false
    property int offset: 0
    height: label.height
    clip: true

    function start() {
        offset = 0;
        endPause.stop();
        step.start();
    }

    onRunChanged: {
        if (run) {
            initialPause.restart();
        } else {
            initialPause.stop();
            step.stop();
            endPause.stop();
            offset = 0;
        }
    }

    Text {
        id: label
        x: -marquee.offset
        text: marquee.text
        textFormat: Text.PlainText
        font.pixelSize: marquee.fontSize
        font.family: b612_regular.name
        color: main.foregroundColor
    }
    Timer { id: initialPause; interval: 1000; onTriggered: marquee.start() }
    Timer {
        id: step
        interval: 250
        repeat: true
        onTriggered: {
            if (marquee.offset + marquee.width > label.width) {
                stop();
                endPause.start();
            } else {
                marquee.offset += 5;
            }
        }
    }
    Timer {
        id: endPause
        interval: 1000
        onTriggered: {
            marquee.offset = 0;
            initialPause.restart();
        }
    }
    MouseArea { anchors.fill: parent; onClicked: marquee.start() }
}
