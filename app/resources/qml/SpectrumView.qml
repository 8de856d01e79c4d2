// The waterfall window's page: the received spectrum from 0 to 4000 Hz as a
// scrolling waterfall, with the ALE and selective-call tone bands marked, a
// frequency scale, the frequency under the pointer and a small panel for
// palette, annotation and sensitivity, whose settings persist in the
// configuration store. It also turns the waterfall's level reports into the
// signal meter of the other windows.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import com.orlend.signalint 1.0

Item {
    id: page

    property bool isEnabled: false
    property int hoverFreq: 0
    readonly property real pixelsPerHz: width / 4000

    property alias waterfall: waterfallPlot
    property alias colorSwitch: colorSwitch
    property alias annotateSwitch: annotateSwitch
    property alias sensitivitySlider: sensitivitySlider
    property alias saveTimer: saveTimer
    property alias panel: panel
    property alias panelHandle: handle
    property alias cursorText: cursorText
    property alias markers: markers
    property bool panelHidden: false

    // The signal meter's share of full scale for a level in dB: -121 is
    // 0.2, -73 and above 1, -133 and below (or no level at all) 0.
    function meterValue(dBm) {
        var v = ((dBm + 121) / 6 + 2) / 10;
        if (isNaN(v))
            return 0;
        return Math.max(0, Math.min(1, v));
    }

    function setPanelHidden(hidden) {
        panelHidden = hidden;
        main.configWrite("cPanelHidden", hidden ? 1 : 0);
    }

    SignalInt {
        id: waterfallPlot
        objectName: "waterfallPlot"
        anchors.fill: parent
        sensitivity: sensitivitySlider.value
        isEnabled: page.isEnabled
        paletteColor: true
        annotate: true
        onRxdBuVUpdate: main.signal_meter_value = page.meterValue(dBm)
    }

    // Frequency scale: a tick and its label every 500 Hz.
    Item {
        id: scale
        width: parent.width
        height: 25
        Repeater {
            model: 8
            Item {
                x: 1 + index * 500 * page.pixelsPerHz
                Rectangle {
                    y: 5
                    width: 1
                    height: 15
                    color: "white"
                }
                Text {
                    x: 2
                    y: 20 - baselineOffset
                    text: index * 500
                    color: "white"
                    font.family: "Arial"
                    font.bold: true
                    font.pixelSize: 12
                }
            }
        }
    }

    // The tone bands of ALE and of the selective calls, hidden for a while
    // after each detected call so that the marks of the call show.
    Item {
        id: markers
        anchors.fill: parent
        opacity: data_show_timer.running ? 0 : 1
        Behavior on opacity {
            NumberAnimation {
                duration: 3000
                easing.type: Easing.OutElastic
            }
        }
        ToneMarker {
            objectName: "aleMarker"
            y: 30
            label: "ALE"
            bandWidth: 180
            tones: [750, 1000, 1250, 1500, 1750, 2000, 2250, 2500]
            pixelsPerHz: page.pixelsPerHz
            labelSize: 16
        }
        ToneMarker {
            objectName: "selMarker"
            y: 50
            label: "SEL"
            bandWidth: 90
            tones: [1700 + 10, 1870 - 10]
            pixelsPerHz: page.pixelsPerHz
            labelSize: 16
        }
    }

    Text {
        id: cursorText
        x: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        text: "Cursor:\n" + page.hoverFreq + " Hz"
        color: "white"
        font.family: "monospace"
        font.pixelSize: 14
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.CrossCursor
        onPositionChanged: {
            if (page.width > 0)
                page.hoverFreq = Math.round(mouse.x * (2048 / page.width) * (8000 / 4096));
        }
    }

    Timer {
        id: saveTimer
        interval: 1000
        onTriggered: {
            main.configWrite("waterfallSensitivity", waterfallPlot.sensitivity);
            main.configWrite("waterfallColor", waterfallPlot.paletteColor ? 1 : 0);
        }
    }

    // The control panel, lower right; its handle hides and opens it.
    Rectangle {
        id: panel
        objectName: "waterfallPanel"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        width: page.panelHidden ? 0 : 150
        height: 200
        color: "#b0202020"

        Rectangle {
            id: handle
            objectName: "waterfallPanelHandle"
            anchors.right: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 40
            radius: 3
            color: "#b0202020"
            Text {
                anchors.centerIn: parent
                text: page.panelHidden ? "\u2190" : "\u2192"
                color: "white"
                font.pixelSize: 16
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                onClicked: page.setPanelHidden(!page.panelHidden)
            }
        }

        Column {
            visible: !page.panelHidden
            anchors.fill: parent
            anchors.margins: 8
            spacing: 2
            PanelLabel { text: "Color" }
            Q.Switch {
                id: colorSwitch
                checked: true
                onToggled: {
                    waterfallPlot.paletteColor = checked;
                    saveTimer.restart();
                }
            }
            PanelLabel { text: "Annotate" }
            Q.Switch {
                id: annotateSwitch
                checked: true
                onToggled: {
                    waterfallPlot.annotate = checked;
                    main.configWrite("waterfallAnnotate", checked ? 1 : 0);
                }
            }
            PanelLabel { text: "Sensitivity" }
            Q.Slider {
                id: sensitivitySlider
                width: parent.width
                from: 0.01
                to: 1.0
                stepSize: 0.01
                value: 0.6
                onMoved: {
                    saveTimer.restart();
                    waterfallPlot.sensitivity = value;
                }
            }
        }
    }

    // Full screen has no title bar: the way back to the other windows.
    Q.Button {
        objectName: "waterfallBack"
        visible: main.use_fullscreen
        text: "\u2039 Back"
        Q.ToolTip.text: "Go back"
        Q.ToolTip.visible: hovered
        Q.ToolTip.delay: 1000
        Q.ToolTip.timeout: 5000
        onClicked: spectrumWindow.close()
    }

    Shortcut {
        sequence: "Eject"
        onActivated: spectrumWindow.close()
    }

    component PanelLabel: Text {
        color: "white"
        font.family: "Arial"
        font.bold: true
        font.pixelSize: 12
    }

    Component.onCompleted: {
        var stored = {
            "waterfallColor": main.configSeedAndRead("waterfallColor", 1),
            "waterfallSensitivity": main.configSeedAndRead("waterfallSensitivity", "0.3"),
            "waterfallAnnotate": main.configSeedAndRead("waterfallAnnotate", 1),
            // Folded at first: open, the panel hides the right of the
            // waterfall and the decoded text under it.
            "cPanelHidden": main.configSeedAndRead("cPanelHidden", 1)
        };
        // Any non-zero number is on; a stored value that is no number leaves
        // the default.
        var on = function (key, otherwise) {
            var n = parseInt(stored[key]);
            return isNaN(n) ? otherwise : n !== 0;
        };
        waterfallPlot.paletteColor = on("waterfallColor", true);
        colorSwitch.checked = waterfallPlot.paletteColor;
        waterfallPlot.annotate = on("waterfallAnnotate", true);
        annotateSwitch.checked = waterfallPlot.annotate;
        panelHidden = on("cPanelHidden", true);
        var sensitivity = parseFloat(stored["waterfallSensitivity"]);
        waterfallPlot.sensitivity = isFinite(sensitivity) ? sensitivity : 0.3;
        sensitivitySlider.value = waterfallPlot.sensitivity;
    }
}
