// A row of a selection drawer: plays the touch tone when pressed, stays
// highlighted until released (at most 1000 ms), and acts 200 ms after the
// click. Its text (names from the database, files and the air) is shown as
// plain text on one line, elided at the row's width.
import QtQuick 2.15
import QtQuick.Controls 2.15

ItemDelegate {
    id: row
    property var owner: null
    property bool silent: false
    signal chosen

    width: ListView.view ? ListView.view.width : implicitWidth
    highlighted: pressed || highlight_timer.running
    contentItem: Label {
        text: row.text
        font: row.font
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
    }

    onPressed: {
        if (!silent && owner)
            owner.play(":/touch_tone_500hz.wav")
        highlight_timer.restart()
    }
    onReleased: highlight_timer.stop()
    onClicked: act_timer.restart()

    Timer {
        id: highlight_timer
        interval: 1000
    }
    Timer {
        id: act_timer
        interval: 200
        onTriggered: row.chosen()
    }
}
