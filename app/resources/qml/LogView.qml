// The engine's log lines as they arrive, newest at the end. The engine can
// log hundreds of lines a second: lines are gathered and added to the list
// in one batch every 100 ms, and the list keeps the newest
// `gLogBufferLength` + 1 lines. Lines are plain text; control characters
// show as a replacement mark.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Rectangle {
    id: view
    color: main.backgroundColor

    property alias model: lines
    property alias list: list
    property alias batchTimer: batch
    property var pending: []

    function cap() {
        return Math.max(0, main.gLogBufferLength) + 1;
    }

    function clean(text) {
        return String(text).replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, "\ufffd");
    }

    function add(text) {
        pending.push(clean(text));
        // What would be dropped at once is not kept waiting either.
        if (pending.length > cap())
            pending.splice(0, pending.length - cap());
        if (!batch.running)
            batch.start();
    }

    function flush() {
        var batchLines = pending;
        pending = [];
        var overflow = lines.count + batchLines.length - cap();
        if (overflow > 0)
            lines.remove(0, Math.min(overflow, lines.count));
        for (var i = 0; i < batchLines.length; ++i)
            lines.append({ "line": batchLines[i] });
        list.positionViewAtEnd();
    }

    ListModel { id: lines }
    Timer { id: batch; interval: 100; onTriggered: view.flush() }

    Connections {
        target: backend_stub
        function onAppendLog(logstr) { view.add(logstr); }
    }

    ListView {
        id: list
        objectName: "logList"
        anchors.fill: parent
        anchors.margins: 4
        clip: true
        model: lines
        Q.ScrollBar.vertical: Q.ScrollBar {}
        delegate: Text {
            width: list.width
            text: model.line
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: main.foregroundColor
            font.family: b612mono_regular.name
            font.pixelSize: 11
        }
    }
}
