// A list model of the front end's store as the pages call it: records the
// calls; findContact answers from `contacts` (address to row).
import QtQuick 2.15

Recorder {
    property var contacts: ({})
    property int missed: 0
    signal newCount(int count)
    signal newMissedCount(int count)

    function newEvent() { record("newEvent", arguments) }
    function deleteEventsOlderThan() { record("deleteEventsOlderThan", arguments) }
    function updateStatus() { record("updateStatus", arguments) }
    function getMissedCount() { return missed }
    function newMessage() { record("newMessage", arguments) }
    function setRecipient() { record("setRecipient", arguments) }
    function setRecipientGroup() { record("setRecipientGroup", arguments) }
    function setFilterMatch() { record("setFilterMatch", arguments) }
    function findContact(address) {
        return contacts[address] !== undefined ? contacts[address] : []
    }
}
