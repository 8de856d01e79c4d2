// DECLINE and ANSWER of the inbound call window.
import QtQuick 2.15
import QtQuick.Controls 2.15

Row {
    id: row
    property var myparent: null
    property bool callInProgress: false
    spacing: 40

    RoundButton {
        objectName: "declineButton"
        text: "DECLINE"
        width: 96
        height: 96
        palette.button: row.callInProgress ? "transparent" : "#F44336"
        palette.buttonText: row.callInProgress ? (typeof main !== "undefined" ? main.foregroundColor
                                                                       : "#212121") : "white"
        onClicked: row.myparent.operatorPressed("D")
    }
    RoundButton {
        objectName: "answerButton"
        text: "ANSWER"
        width: 96
        height: 96
        palette.button: "#4CAF50"
        // Dark on the green: white reads at less than 3:1 there.
        palette.buttonText: "#102a12"
        onClicked: row.myparent.operatorPressed("A")
    }
}
