// The check of the station's name fields (channel, network, ALE net, self
// address) as the operator types or pastes: the characters of
// Lists.nameChars, so no tab, line break or other control character.
import QtQuick 2.15
import "stationlists.js" as Lists

RegularExpressionValidator {
    regularExpression: Lists.nameChars
}
