// One of the main window's five page stacks: fills the page area, fades
// pages in and out over 100 ms and hands its keys to the window.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Q.StackView {
    anchors.fill: parent
    visible: false
    Keys.onPressed: main_window.handleKeys(event)

    pushEnter: Transition { PropertyAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    pushExit: Transition { PropertyAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
    popEnter: Transition { PropertyAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    popExit: Transition { PropertyAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
