// The command box: a keyboard palette over its window. What the operator
// types goes to the bridge, which ranks the current choices and answers with
// a new list (cliCmdResults); Enter or a click runs the highlighted row, and
// the bridge either asks the next question or ends the dialogue (cliCmdDone).
// Every box listens to the same bridge signals, so a list refills them all
// and a finished dialogue closes them all.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Item {
    id: box
    anchors.fill: parent
    visible: false
    z: 10

    property alias placeholderText: field.placeholderText
    property alias text: field.text
    property alias list: results
    property alias model: cliListModel
    property var focusAfterClose: null  // the item that gets the keyboard back
    property bool quiet: false  // the box's own clears send no query
    // Why there is nothing to pick, as the bridge tells it (a list with no
    // choices carries only its prompt), shown under what was typed.
    property string note: ""

    function setText(t) {
        quiet = true;
        field.text = t;
        quiet = false;
    }

    function open(initCmd) {
        setText("");
        results.positionViewAtBeginning();
        results.currentIndex = 0;
        visible = true;
        field.forceActiveFocus();
        main.bridge("cliCmdQuery", "");
        if (initCmd !== undefined && initCmd !== null && String(initCmd) !== "") {
            main.bridge("cliCmdExecute", String(initCmd));
            setText("");
        }
    }

    function close() {
        main.bridge("initCliCmds");
        visible = false;
        if (focusAfterClose)
            focusAfterClose.forceActiveFocus();
    }

    function runCurrent() {
        if (results.currentIndex < 0 || results.currentIndex >= cliListModel.count)
            return;
        var args = cliListModel.get(results.currentIndex).args;
        main.bridge("cliCmdExecute", args);
        setText("");
    }

    function move(step) {
        var i = results.currentIndex + step;
        if (i >= 0 && i < cliListModel.count)
            results.currentIndex = i;
    }

    onVisibleChanged: main.bridge("initCliCmds")

    ListModel { id: cliListModel }

    Connections {
        target: backend_stub
        function onCliCmdResults(matches) {
            cliListModel.clear();
            field.placeholderText = matches.length > 0 ? String(matches[0]) : "";
            box.note = matches.length === 1 ? String(matches[0]) : "";
            for (var i = 1; i + 1 < matches.length; i += 2)
                cliListModel.append({ "cmd": String(matches[i]), "args": String(matches[i + 1]) });
            results.currentIndex = cliListModel.count > 0 ? 0 : -1;
            if (box.visible)
                field.forceActiveFocus();
        }
        function onCliCmdDone() {
            if (box.visible)
                box.close();
        }
    }

    // A press outside the panel closes the box.
    MouseArea {
        anchors.fill: parent
        onPressed: box.close()
    }

    Rectangle {
        id: panel
        objectName: "cliPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 40
        width: Math.min(460, box.width - 20)
        height: Math.min(field.height + 16 + results.contentHeight + 8
                         + (noteLine.visible ? noteLine.height + 8 : 0), box.height - 60)
        color: main.panelColor
        border.color: main.accentColor
        radius: 4
        // Presses on the panel stay on the panel.
        MouseArea { anchors.fill: parent }

        Q.TextField {
            id: field
            objectName: "cliField"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.margins: 8
            selectByMouse: true
            onTextChanged: if (!box.quiet) main.bridge("cliCmdQuery", text)
            Keys.onPressed: {
                var ctrl = (event.modifiers & Qt.ControlModifier) !== 0;
                if (event.key === Qt.Key_Escape || (ctrl && event.key === Qt.Key_K)) {
                    box.close();
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    box.runCurrent();
                } else if (event.key === Qt.Key_Up || (ctrl && event.key === Qt.Key_P)) {
                    box.move(-1);
                } else if (event.key === Qt.Key_Down || (ctrl && event.key === Qt.Key_N)) {
                    box.move(1);
                } else {
                    return;
                }
                event.accepted = true;
            }
        }
        Q.AbstractButton {
            id: closeButton
            objectName: "cliCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: field.verticalCenter
            width: 24
            height: 24
            focusPolicy: Qt.NoFocus
            contentItem: Text {
                text: "\u2297"
                color: main.foregroundColor
                font.pixelSize: 20
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: box.close()
        }
        Text {
            id: noteLine
            objectName: "cliNote"
            anchors.top: field.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            visible: box.note !== "" && field.text !== "" && cliListModel.count === 0
            text: box.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: main.foregroundColor
            font.pixelSize: 14
        }
        ListView {
            id: results
            objectName: "cliList"
            anchors.top: field.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: cliListModel
            highlightMoveDuration: 0
            delegate: Rectangle {
                width: results.width
                height: 28
                color: ListView.isCurrentItem ? main.highlightColor : "transparent"
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    width: parent.width - 24
                    elide: Text.ElideRight
                    // The bridge escapes names; only its <b> marks remain.
                    textFormat: Text.StyledText
                    text: model.cmd
                    color: main.foregroundColor
                    font.pixelSize: 14
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        results.currentIndex = index;
                        box.runCurrent();
                    }
                }
            }
        }
    }
}
