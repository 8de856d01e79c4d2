// The operator's general communications log (form 001): twelve fields,
// appended as one CSV row to a file the operator chose, remembered under
// "opForm001File". Opening fills an empty date, time, frequency and mode
// from the clock and the radio.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "filenames.js" as Files

Rectangle {
    id: composer
    color: main.backgroundColor

    property string selectedFileName: "None"
    property var window: null  // the window to close after a save
    // The fields in the file's column order.
    readonly property var fields: [eventName, date, time, toCall, toLocation, fromCall,
                                   fromLocation, sentReport, recvReport, frequency, mode, notes]
    property alias fileDialog: fileDialog
    property alias saveErrorDialog: saveErrorDialog

    function open() {
        if (date.text === "")
            date.text = dayText();
        if (time.text === "")
            time.text = main.timeString;
        if (frequency.text === "")
            frequency.text = String(main.currentFreq);
        if (mode.text === "")
            mode.text = main.mode;
    }

    // "05 Mar 2026": the day with two digits.
    function dayText() {
        var parts = main.dateOnlyString.split(" ");
        return (parts[0].length < 2 ? "0" + parts[0] : parts[0]) + " " + parts.slice(1).join(" ");
    }

    function clear() {
        for (var i = 0; i < fields.length; ++i)
            fields[i].text = "";
    }

    function closeWindow() {
        if (window)
            window.close();
    }

    // The file's URL as shown: without "file:///".
    function shownFile() {
        return selectedFileName === "None" ? "" : selectedFileName.substring(8);
    }

    // Appends the form. A write that fails keeps the form and says so.
    function save() {
        var r = backend_stub.saveForm001(selectedFileName, eventName.text, date.text, time.text,
                                         toCall.text, toLocation.text, fromCall.text,
                                         fromLocation.text, sentReport.text, recvReport.text,
                                         frequency.text, mode.text, notes.text);
        if (r !== 0) {
            saveErrorDialog.open();
            return false;
        }
        clear();
        closeWindow();
        return true;
    }

    // The file picked in the Save As dialog: ".csv" added when the name
    // typed has no suffix, as the dialog's filter promises.
    function saveAsChosen(url) {
        fileChosen(Files.withSuffix(url, "csv"));
    }

    // The folder the Save As dialog opens in: the log file's; "" for the
    // home folder.
    function dialogFolder() {
        return selectedFileName === "None" ? "" : Files.folderOf(selectedFileName);
    }

    function fileChosen(url) {
        selectedFileName = String(url);
        main.configWrite("opForm001File", selectedFileName);
        save();
    }

    Component.onCompleted: selectedFileName = String(main.configSeedAndRead("opForm001File", "None"))

    // The system's file dialog, made when first needed (it needs the
    // program's widgets).
    Loader {
        id: fileDialog
        active: false
        source: "LogFileDialog.qml"
        // Opened where the log file is (the home folder before the first).
        function open() {
            active = true;
            if (item) {
                var folder = composer.dialogFolder();
                item.folder = folder !== "" ? folder : item.shortcuts.home;
                item.open();
            } else {
                console.log("the file dialog is not available");
            }
        }
        Connections {
            target: fileDialog.item
            function onAccepted() { composer.saveAsChosen(fileDialog.item.fileUrls[0]); }
        }
    }

    Q.Dialog {
        id: saveErrorDialog
        objectName: "logSaveErrorDialog"
        anchors.centerIn: parent
        title: "Log Not Saved"
        modal: true
        width: Math.min(420, composer.width - 40)
        // The text's height measured at the dialog's fixed width: measured
        // through the content item, it was a binding loop.
        contentHeight: saveErrorText.implicitHeight
        standardButtons: Q.Dialog.Ok
        Q.Label {
            id: saveErrorText
            text: "The log could not be written to\n" + composer.shownFile()
                  + "\nThe form is kept; choose another file with Save As."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: saveErrorDialog.availableWidth
        }
    }

    component Field: Q.TextField {
        Layout.fillWidth: true
        selectByMouse: true
        font.family: b612mono_regular.name
    }
    component FieldLabel: Q.Label {
        color: main.foregroundColor
        font.family: b612_bold.name
        font.pixelSize: 11
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 4

        Q.Label {
            text: "GENERAL COMM LOG (FORM 001)"
            color: main.foregroundColor
            font.family: b612_bold.name
            Layout.alignment: Qt.AlignHCenter
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Q.Button {
                objectName: "logSaveButton"
                text: "Save"
                onClicked: composer.selectedFileName === "None" ? fileDialog.open() : composer.save()
            }
            Q.Button { objectName: "logSaveAsButton"; text: "Save As"; onClicked: fileDialog.open() }
            Q.Button { objectName: "logCloseButton"; text: "Close"; onClicked: composer.closeWindow() }
            Q.Button {
                objectName: "logCancelButton"
                text: "Cancel"
                onClicked: {
                    composer.clear();
                    composer.closeWindow();
                }
            }
        }
        Q.Label {
            objectName: "logFileLabel"
            text: "Log File: " + composer.shownFile()
            textFormat: Text.PlainText
            color: main.foregroundColor
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }

        Q.ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ColumnLayout {
                width: composer.width - 30
                FieldLabel { text: " 1. Event Name (Optional): " }
                Field { id: eventName; objectName: "eventName"; placeholderText: "EVENT NAME"; maximumLength: 40 }
                FieldLabel { text: " 2. Date: " }
                Field {
                    id: date
                    objectName: "date"
                    placeholderText: "DATE"
                    maximumLength: 15
                    validator: RegularExpressionValidator { regularExpression: /[^;]*/ }
                }
                FieldLabel { text: " 3. Time: " }
                Field {
                    id: time
                    objectName: "time"
                    placeholderText: "TIME"
                    maximumLength: 15
                    validator: RegularExpressionValidator { regularExpression: /[^;]*/ }
                }
                FieldLabel { text: " 4. To (Call, Name, and Position): " }
                Field { id: toCall; objectName: "toCall"; placeholderText: "TO CALL, NAME, AND POSITION"; maximumLength: 40 }
                FieldLabel { text: " 5. To Location (Grid or Coordinates): " }
                Field { id: toLocation; objectName: "toLocation"; placeholderText: "TO LOCATION"; maximumLength: 40 }
                FieldLabel { text: " 6. From (Call, Name, and Position): " }
                Field { id: fromCall; objectName: "fromCall"; placeholderText: "FROM CALL, NAME, AND POSITION"; maximumLength: 40 }
                FieldLabel { text: " 7. From Location (Grid or Coordinates): " }
                Field { id: fromLocation; objectName: "fromLocation"; placeholderText: "FROM LOCATION"; maximumLength: 40 }
                FieldLabel { text: " 8. Sent Report: " }
                Field { id: sentReport; objectName: "sentReport"; placeholderText: "SENT REPORT"; maximumLength: 20 }
                FieldLabel { text: " 9. Received Report: " }
                Field { id: recvReport; objectName: "recvReport"; placeholderText: "RECEIVED REPORT"; maximumLength: 20 }
                FieldLabel { text: " 10. Frequency: " }
                Field { id: frequency; objectName: "frequency"; placeholderText: "FREQUENCY"; maximumLength: 20 }
                FieldLabel { text: " 11. Mode: " }
                Field { id: mode; objectName: "mode"; placeholderText: "MODE"; maximumLength: 20 }
                FieldLabel { text: " 12. Notes: " }
                Q.TextArea {
                    id: notes
                    objectName: "notes"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    placeholderText: "NOTES"
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    property string previous: ""
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: eventName
                    // No ";" and at most 1000 characters: anything else
                    // restores the text before it.
                    onTextChanged: {
                        if (text.indexOf(";") >= 0 || text.length > 1000) {
                            var at = cursorPosition;
                            text = previous;
                            cursorPosition = Math.min(Math.max(at - 1, 0), text.length);
                        } else {
                            previous = text;
                        }
                    }
                }
            }
        }
    }
}
