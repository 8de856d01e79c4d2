// The frame every settings page shares: a header with the page's title and
// a back button ("Settings", tooltip "Go back") that pops the page, content
// that scrolls vertically, Backspace or Delete to go back, and the hooks a
// page runs when it opens (stopping the repeating alerts, stopping a scan).
//
// A page is a SettingsFrame whose children are its groups (SettingsGroup,
// or any item; each is laid out in one column at the frame's width):
//
//     SettingsFrame {
//         title: "Audio Settings"
//         SettingsGroup { title: "Radio Audio"; ... }
//         Component.onDestruction: { ...writes on leaving... }
//     }
//
// Leaving by any route (back button, key, another view selected) destroys
// the page, so writes that happen on leaving go in Component.onDestruction.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

Q.Page {
    id: frame
    // The page's own `title` is centred in the header.
    // The back button's text and whether it shows; backAction, when set,
    // runs in place of popping the page.
    property string backText: "Settings"
    property bool backVisible: true
    property var backAction: null
    // Backspace and Delete go back (pages without a key handler say false).
    property bool handlesKeys: true
    // Run when the page opens: stop the repeating call, message and
    // missed-call alerts; stop scanning.
    property bool stopsAlerts: true
    property bool stopsScan: false
    // The page's own items go into the scrolling column.
    default property alias content: column.data
    property alias flickable: flick
    // Spacing of the column, for pages that need another one.
    property alias columnSpacing: column.spacing

    // Engine settings asked with readSettings() and not answered yet; the
    // page has its stored values once `loaded`. Pages that write when they
    // are left do so only once loaded, so a page left before its values
    // came never writes the controls' initial values over stored ones.
    property var pendingReads: ({})
    property int pendingCount: 0
    readonly property bool loaded: pendingCount === 0
    // Every setting the page has read: asked again when the engine could
    // not store a change, so the page shows what is stored.
    property var readNames: []

    background: Rectangle { color: main.backgroundColor }

    // Asks the engine for these settings (getSetting each, in order).
    function readSettings(names) {
        for (var i = 0; i < names.length; ++i) {
            pendingReads[names[i]] = (pendingReads[names[i]] || 0) + 1;
            ++pendingCount;
            if (readNames.indexOf(names[i]) < 0)
                readNames.push(names[i]);
        }
        for (var j = 0; j < names.length; ++j)
            backend_stub.getSetting(names[j]);
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var n = String(config_name);
            if (frame.pendingReads[n] > 0) {
                --frame.pendingReads[n];
                --frame.pendingCount;
            }
        }
        // The window says why; the page shows the stored values again.
        function onSettingsDbError(errorstr) {
            if (String(errorstr) !== "Get setting failed" && frame.readNames.length > 0)
                frame.readSettings(frame.readNames.slice());
        }
    }
    focus: true

    function goBack() {
        console.log("Go back...");
        if (typeof backAction === "function") {
            backAction();
            return;
        }
        var view = stackView();
        if (view && view.depth > 1)
            view.pop();
    }

    // The stack the page is on (null before it is pushed).
    function stackView() {
        return Q.StackView.view;
    }

    // Brings a child into view (for pages that move focus to a field).
    function ensureVisible(item) {
        var p = item.mapToItem(column, 0, 0);
        if (p.y < flick.contentY)
            flick.contentY = p.y;
        else if (p.y + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(p.y + item.height - flick.height,
                                      Math.max(0, flick.contentHeight - flick.height));
    }

    Keys.onPressed: {
        if (handlesKeys && (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete)) {
            event.accepted = true;
            goBack();
        } else {
            main_window.handleKeys(event);
        }
    }

    header: Q.ToolBar {
        objectName: "settingsHeader"
        Q.ToolButton {
            id: backButton
            objectName: "settingsBackButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: frame.backVisible
            text: frame.backText
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Q.ToolTip.text: "Go back"
            Q.ToolTip.visible: hovered
            Q.ToolTip.delay: 1000
            Q.ToolTip.timeout: 5000
            onClicked: frame.goBack()
        }
        Q.Label {
            objectName: "settingsTitle"
            anchors.centerIn: parent
            text: frame.title
            textFormat: Text.PlainText
            font.family: b612_bold.name
            font.pixelSize: 16
        }
    }

    Flickable {
        id: flick
        objectName: "settingsFlickable"
        anchors.fill: parent
        clip: true
        contentWidth: width
        // The column's height, not its implicit height: reading that makes
        // the layout rearrange inside this binding, a binding loop.
        contentHeight: column.height + 20
        boundsBehavior: Flickable.StopAtBounds
        Q.ScrollBar.vertical: Q.ScrollBar { policy: Q.ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 10
            y: 10
            width: flick.width - 20
            spacing: 10
        }
    }

    Component.onCompleted: {
        if (stopsAlerts)
            main.stop_alerts();
        if (stopsScan && (main.user_scan_mode || main.scanning)) {
            main.user_scan_mode = false;
            main.bridge("setScan", false);
        }
        forceActiveFocus();
    }
}
