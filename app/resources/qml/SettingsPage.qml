// The settings list, root of the settings stack: one row per settings page,
// pushed onto the same stack 200 ms after a click (the row shows the click
// first). In full-screen mode "Back" returns to the launcher.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

SettingsFrame {
    // Not "page": the model's role of that name would hide it in the rows.
    id: listPage
    objectName: "settingsPage"
    title: "Settings"
    backText: "Back"
    backVisible: main.use_fullscreen
    // The root of its stack: back is the launcher, which only full-screen
    // mode has.
    backAction: function () {
        if (main.use_fullscreen)
            main_window.selectLauncherView();
    }

    // Rows as (name shown, page pushed); a platform may change the list.
    property ListModel settingsModel: ListModel {}
    property string pendingPage: ""

    function pageUrl(file) {
        return "qrc:/qml/" + file + ".qml";
    }

    // The page of row `index` onto the stack, after the highlight shows.
    function open(index) {
        list.currentIndex = index;
        pendingPage = settingsModel.get(index).page;
        pushTimer.restart();
    }

    Timer {
        id: pushTimer
        objectName: "settingsPushTimer"
        interval: 200
        repeat: false
        onTriggered: {
            var view = listPage.stackView();
            var item = view ? view.push(listPage.pendingPage) : null;
            if (!item)
                console.warn("settings page " + listPage.pendingPage + " could not be opened");
            list.currentIndex = -1;
        }
    }

    ListView {
        id: list
        objectName: "settingsList"
        Layout.fillWidth: true
        Layout.preferredHeight: contentHeight
        interactive: false
        currentIndex: -1
        model: listPage.settingsModel
        delegate: Q.ItemDelegate {
            objectName: "settingsRow" + index
            width: list.width
            height: 40
            highlighted: ListView.isCurrentItem
            font.family: b612_regular.name
            text: model.name
            onClicked: listPage.open(index)
            Q.Label {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "\u203A"
                font.pixelSize: 22
            }
        }
    }

    Component.onCompleted: {
        var rows = [["Station", "OperatorSettingsPage"], ["Code Plugs", "CodePlugsPage"],
                    ["Audio", "AudioSettingsPage"], ["Radio Controls", "RadioSettingsPage"],
                    ["Channels", "ChannelSettingsPage"], ["Networks", "NetworkSettingsPage"],
                    ["ALE", "AleSettingsPage"], ["ALE Nets", "AleNetSettingsPage"],
                    ["ALE Self Addresses", "AleAddressSettingsPage"],
                    ["CCIR-493-4", "CCIRSettingsPage"],
                    ["ICAO SELCAL (16 and 32)", "SELCALSettingsPage"],
                    ["Other", "OtherSettingsPage"], ["Emergency", "EmergencySettingsPage"]];
        for (var i = 0; i < rows.length; ++i)
            settingsModel.append({ "name": rows[i][0], "page": pageUrl(rows[i][1]) });
    }
}
