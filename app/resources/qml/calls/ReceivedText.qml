// Text received over the air, shown as it came: markup is escaped, and only
// http and https addresses become links; opening one asks the operator
// first.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "callrules.js" as Rules

Label {
    id: label
    // The received text, raw.
    property string received: ""
    // The link the operator asked to open, waiting for the answer.
    property string pendingLink: ""
    property alias confirmDialog: confirm_dialog

    textFormat: Text.RichText
    wrapMode: Text.Wrap
    text: Rules.messageHtml(received)

    onLinkActivated: {
        if (!Rules.isWebLink(link))
            return
        pendingLink = link
        confirm_dialog.open()
    }

    Dialog {
        id: confirm_dialog
        objectName: "openLinkDialog"
        title: "Open Link"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, (parent ? parent.width : 460) - 40)
        standardButtons: Dialog.Open | Dialog.Cancel
        Label {
            width: confirm_dialog.availableWidth
            text: "Open this address in the web browser?\n" + label.pendingLink
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
        }
        onAccepted: {
            if (Rules.isWebLink(label.pendingLink))
                Qt.openUrlExternally(label.pendingLink)
            label.pendingLink = ""
        }
        onRejected: label.pendingLink = ""
    }
}
