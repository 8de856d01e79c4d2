// A titled box of controls on a settings page; fills the page's width.
// Its children are laid out in a column (add a GridLayout or RowLayout
// inside for other arrangements).
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

Q.GroupBox {
    id: group
    default property alias content: inner.data
    property alias columnSpacing: inner.spacing
    Layout.fillWidth: true
    font.family: b612_regular.name

    ColumnLayout {
        id: inner
        width: group.availableWidth
        spacing: 6
    }
}
