// One tone-band marker strip over the waterfall: a bar for each tone, as
// wide as its band, the bars joined by a line, and the waveform's name near
// the right edge.
import QtQuick 2.15

Item {
    id: marker
    property string label: ""
    property real bandWidth: 0  // Hz
    property var tones: []      // Hz
    property real pixelsPerHz: 1
    property int labelSize: 16

    width: parent ? parent.width : 0
    height: 20

    Repeater {
        model: marker.tones
        Rectangle {
            x: (modelData - marker.bandWidth / 2) * marker.pixelsPerHz
            width: marker.bandWidth * marker.pixelsPerHz
            height: marker.height
            color: "white"
        }
    }
    Rectangle {
        visible: marker.tones.length > 1
        x: marker.tones.length ? marker.tones[0] * marker.pixelsPerHz : 0
        width: marker.tones.length ?
                   (marker.tones[marker.tones.length - 1] - marker.tones[0]) * marker.pixelsPerHz : 0
        y: (marker.height - height) / 2
        height: 3
        color: "white"
    }
    Text {
        x: marker.width - 40
        anchors.verticalCenter: parent.verticalCenter
        text: marker.label
        color: "white"
        font.family: "Arial"
        font.bold: true
        font.pixelSize: marker.labelSize
    }
}
