// Received text is shown as text: markup escaped, file and other links
// inert, web links asked about before they open.
import QtQuick 2.15
import QtTest 1.2
import "../../resources/qml/calls"

Item {
    width: 400
    height: 300

    ReceivedText {
        id: shown
        width: 380
    }

    TestCase {
        name: "ReceivedText"
        when: windowShown

        function test_markup_and_file_links_are_text() {
            shown.received = "<b>x</b> file:///etc/passwd"
            compare(shown.text, "&lt;b&gt;x&lt;/b&gt; file:///etc/passwd")
            compare(shown.linkAt(5, 5), "")
            shown.linkActivated("file:///etc/passwd")
            verify(!shown.confirmDialog.visible)
            compare(shown.pendingLink, "")
        }

        function test_web_link_asks_first() {
            shown.received = "https://a.example/x"
            tryVerify(function () {
                return shown.linkAt(10, shown.height / 2) === "https://a.example/x"
            }, 2000)
            shown.linkActivated("https://a.example/x")
            tryVerify(function () {
                return shown.confirmDialog.opened
            }, 2000)
            compare(shown.pendingLink, "https://a.example/x")
            shown.confirmDialog.reject()
            compare(shown.pendingLink, "")
        }
    }
}
