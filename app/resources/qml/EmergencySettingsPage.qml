// The selective-call address treated as the emergency address, kept in the
// front end's configuration store with its leading zeros.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "settingsfunctions.js" as S

SettingsFrame {
    id: page
    objectName: "emergencySettingsPage"
    title: "Emergency Settings"
    handlesKeys: false

    SettingsGroup {
        title: "Emergency Selcall Address (4-digit)"
        Q.TextField {
            id: addr
            objectName: "emergencyAddrField"
            maximumLength: 4
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
            onEditingFinished: {
                var padded = S.padDigits(text, 4);
                if (padded === null) {
                    text = main.emergencyAddr;
                    return;
                }
                text = padded;
                main.emergencyAddr = padded;
                main.configWrite("emergencyAddr", padded);
            }
        }
    }

    Component.onCompleted: {
        var stored = main.configSeedAndRead("emergencyAddr", "0000");
        var padded = S.padDigits(stored, 4);
        addr.text = padded === null ? "0000" : padded;
        main.emergencyAddr = addr.text;
    }
}
