// One station's historical link quality, per hour of the day (UTC) and
// channel frequency, from the engine's LQA records of the last days. The
// chart is asked for again at the turn of each UTC hour and after each
// channel test with a handshake.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import "propagation.js" as Prop

Rectangle {
    id: viewer
    color: Prop.background(main.app_dark_mode)

    property string propName: ""
    property string propAvatar: "--"
    property string propNetwork: ""
    property string propAddress: ""
    property var networkChannelFrequencies: []
    property var rows: []  // the chart: rows of 25 cells {name, color, current_hour}
    property int requestedHour: -1
    property alias waitDialog: waitDialog
    property alias hourTimer: hourTimer

    function init(name, avatar, network, address) {
        propName = String(name);
        propAvatar = String(avatar);
        propNetwork = String(network);
        propAddress = String(address);
        waitDialog.open();
        networkChannelFrequencies = Prop.networkFrequencies(propNetwork, main.networkNames,
                main.networkChannels, main.channelNames, main.channelFrequencies,
                main.channelTraffics);
        if (networkChannelFrequencies.length === 0) {
            console.log("FAILED TO FIND ANY CHANNELS FOR THE SELECTED NETWORK");
            rows = [];
            return;
        }
        backend_stub.getHistoricalLqa(networkChannelFrequencies, propAddress, main.lqa_decay);
        requestedHour = main.currentHour;
        hourTimer.start();
    }

    function cleanup() {
        hourTimer.stop();
    }

    function build(lqas) {
        rows = Prop.chart(networkChannelFrequencies, lqas, main.currentHour, main.app_dark_mode);
        waitDialog.close();
    }

    Timer {
        id: hourTimer
        interval: 1000
        repeat: true
        onTriggered: {
            if (main.currentHour !== viewer.requestedHour)
                viewer.init(viewer.propName, viewer.propAvatar, viewer.propNetwork,
                            viewer.propAddress);
        }
    }

    Connections {
        target: backend_stub
        function onLqaDbGetHistoricalLqa(address, lqas) {
            if (String(address) === viewer.propAddress && viewer.propAddress !== "")
                viewer.build(lqas);
        }
        function onAleTestSent(frequency, handshake) {
            if (viewer.visible && handshake && viewer.propAddress !== "")
                viewer.init(viewer.propName, viewer.propAvatar, viewer.propNetwork,
                            viewer.propAddress);
        }
    }

    Q.Dialog {
        id: waitDialog
        objectName: "propagationWaitDialog"
        title: "Computing Historical LQA"
        modal: false
        anchors.centerIn: parent
        standardButtons: Q.Dialog.Ok
        Q.Label { text: "Please wait... " }
    }

    Row {
        id: station
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 6
        spacing: 6
        Image {
            width: 32
            height: 32
            sourceSize.width: 32
            sourceSize.height: 32
            source: viewer.propAvatar === "--" || viewer.propAvatar === "" ? "qrc:/contacts_grey.svg"
                                                                           : viewer.propAvatar
        }
        Column {
            Q.Label {
                objectName: "propName"
                text: viewer.propName === "--" ? "" : viewer.propName
                textFormat: Text.PlainText
                color: main.foregroundColor
            }
            Q.Label {
                objectName: "propStation"
                text: viewer.propAddress + " (" + viewer.propNetwork + ")"
                textFormat: Text.PlainText
                color: main.foregroundColor
            }
        }
    }
    Q.Label {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        text: main.dateString
        color: main.foregroundColor
    }

    // The frequency axis' title, turned, in a gutter of its own left of the
    // chart (turned about its centre, its box spans x 2 to 2 + height); it
    // starts no higher than the chart, where the station's name is.
    Q.Label {
        id: freqTitle
        text: "Freq (MHz)"
        rotation: -90
        x: 2 + height / 2 - width / 2
        y: Math.max(grid.y + grid.height / 2, grid.y + width / 2) - height / 2
        color: main.foregroundColor
        font.pixelSize: 10
    }
    Column {
        id: grid
        objectName: "propagationChart"
        anchors.top: station.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.leftMargin: freqTitle.height + 6
        anchors.right: parent.right
        anchors.rightMargin: 6
        spacing: 1
        Repeater {
            model: viewer.rows
            Row {
                spacing: 1
                property var cells: modelData
                Repeater {
                    model: cells
                    Rectangle {
                        width: (grid.width - 24) / 25
                        height: 14
                        color: modelData.color
                        border.width: modelData.current_hour ? 1 : 0
                        border.color: main.accentColor
                        Text {
                            anchors.centerIn: parent
                            text: modelData.name
                            color: main.app_dark_mode ? "#e8eaed" : "#202124"
                            font.pixelSize: 8
                        }
                    }
                }
            }
        }
    }
    Q.Label {
        anchors.top: grid.bottom
        anchors.horizontalCenter: grid.horizontalCenter
        text: "Hour (UTC)"
        color: main.foregroundColor
        font.pixelSize: 10
    }
    Row {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 4
        spacing: 2
        Q.Label { text: "LQA "; color: main.foregroundColor }
        Q.Label { text: "0% "; color: main.foregroundColor }
        Repeater {
            model: ["#00F2FF", "#00FFB5", "#00FF5F", "#00FF08", "#4DFF00", "#A4FF00", "#FAFF00",
                    "#FFAC00", "#FF5600", "#FF0000"]
            Rectangle { width: 14; height: 14; color: modelData }
        }
        Q.Label { text: "100%"; color: main.foregroundColor }
    }
}
