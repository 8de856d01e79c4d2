// The in-call buttons of the call window; each passes its one-letter code
// to the owner's operatorPressed.
import QtQuick 2.15
import QtQuick.Controls 2.15

Row {
    id: row
    property var myparent: null
    property int selcall_type: 6
    property bool linked: false
    spacing: 10

    readonly property bool selective: selcall_type < 5
    readonly property bool aleFamily: selcall_type > 4

    Repeater {
        model: [{
                "code": "I",
                "label": "CW ID",
                "shown": row.linked && row.selective
            }, {
                "code": "R",
                "label": "RETRY",
                "shown": row.linked && row.selective
            }, {
                "code": "M",
                "label": "MESSAGE",
                "shown": row.linked && row.selcall_type > 3
            }, {
                "code": "P",
                "label": "HOLD LINK",
                "shown": row.linked && row.aleFamily
            }, {
                "code": "C",
                "label": "END CALL",
                "shown": true
            }, {
                "code": "Q",
                "label": "ASSETS",
                "shown": row.linked && row.aleFamily
            }]
        delegate: RoundButton {
            objectName: "inCall_" + modelData.code
            visible: modelData.shown
            text: modelData.label
            width: 84
            height: 84
            font.pixelSize: 11
            palette.button: modelData.code === "C" ? "#F44336" : "#78909C"
            palette.buttonText: "white"
            onClicked: row.myparent.operatorPressed(modelData.code)
        }
    }
}
