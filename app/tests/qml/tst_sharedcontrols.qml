// The small shared controls: the counter badge and the number pad.
import QtQuick 2.15
import QtTest 1.15
import "../../resources/qml"

Item {
    id: top
    width: 400
    height: 400

    Item { id: main; property color foregroundColor: "black"; property color panelColor: "#eeeeee" }
    FontLoader { id: b612_regular }

    Item {
        id: host
        width: 40
        height: 40
        NotificationBadge { id: badge }
    }

    Item {
        id: receiver
        property var pressed: []
        function operatorPressed(text) { pressed.push(text); }
        anchors.fill: parent
        NumberPad { id: pad; myparent: receiver }
    }

    TestCase {
        name: "shared_controls"
        when: windowShown

        function test_badge() {
            badge.text = "0";
            tryCompare(badge, "opacity", 0, 2000);
            badge.text = "7";
            tryCompare(badge, "opacity", 1, 2000);
            compare(badge.width, badge.height);
            badge.text = "123";
            verify(badge.width > badge.height);
            compare(badge.height, 18);
            // Two pixels beyond the parent's top right corner.
            compare(badge.x + badge.width, host.width + 2);
            compare(badge.y, -2);
        }

        function test_number_pad_reports_each_key() {
            var keys = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"];
            receiver.pressed = [];
            for (var i = 0; i < pad.children.length; ++i) {
                var b = pad.children[i];
                if (b.text !== undefined && b.width === 60)
                    mouseClick(b);
            }
            compare(receiver.pressed, keys);
            pad.isEnabled = false;
            compare(String(pad.children[0].textcolor), "#aaaaaa");
        }
    }
}
