// Code plugs: a whole station configuration loaded from a file or the web
// and applied to the engine and the front end, or gathered and saved to a
// file in one of four extents. The code-plug object ("oxplug") reads and
// writes the files; this page carries its values through the bridge.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "codeplugsteps.js" as Steps
import "filenames.js" as Files

SettingsFrame {
    id: page
    objectName: "codePlugsPage"
    title: "Code Plugs"
    stopsAlerts: false
    stopsScan: true

    // The loader's choice, for file and web loads while the page exists.
    property bool overwrite: false
    // The web address of the amateur code plug: https on a host that the
    // configuration store can change.
    property string webUrl: "https://" + main.configSeedAndRead("codePlugWebHost", "codeplugs.tavrel.app")
                            + "/software/hflink.oxp"
    // A save in progress: its extent, the settings still to come and the
    // file, once chosen. The file is written only when every setting asked
    // for has answered, so a quick choice never saves stale values.
    property string saveExtent: ""
    property var pendingSettings: ({})
    property int saveRepliesDue: 0
    property string saveFile: ""
    // The folder of the last plug loaded or saved, where the choosers open
    // (kept in the configuration store for the next visit).
    property string plugFolder: Files.storedFolder(main.configSeedAndRead("codePlugFolder", ""))
    // A web load under way, and whether the operator cancelled it.
    property bool webLoading: false
    property bool webCancelled: false

    function rememberFolder(url) {
        var folder = Files.folderOf(url);
        if (folder === "" || folder === plugFolder)
            return;
        plugFolder = folder;
        main.configWrite("codePlugFolder", folder);
    }
    // An apply in progress: the engine's answers still due for the new
    // entries, by request type, and the entries it refused so far. The
    // outcome is shown only once every entry has been answered.
    property var applyDue: ({})
    property int applyRepliesDue: 0
    property var applyRefused: []
    // What the apply leaves out on its own side (a network's channels that
    // will not exist), said with the outcome.
    property string applyLeftOut: ""
    // The devices an applied plug changed, opened once the settings read
    // `openAfter` has answered (codeplugsteps.js, devicesToOpen).
    property string openDue: ""
    property string openAfter: ""

    function loadFile(url) {
        rememberFolder(url);
        waitDialog.open();
        loadTimer.url = String(url);
        loadTimer.start();
    }

    function finishLoad(result) {
        waitDialog.close();
        if (result !== 0) {
            errorDialog.show("Error while loading codeplug\n" + oxplug.get_errorString());
            return false;
        }
        // Whatever fails on the way ends here, in the error dialog: the
        // wait never closes on nothing, and a load that stopped half-way
        // is never taken for a success.
        var sent = false;
        try {
            var refused = Steps.refusal(oxplug);
            if (refused !== "") {
                errorDialog.show("Error while loading codeplug\n" + refused);
                return false;
            }
            var due = Steps.entryRequests(oxplug, main, overwrite);
            var total = 0;
            for (var type in due)
                total += due[type];
            var leftOut = Steps.leftOutText(oxplug, main, { "contactModel": contactModel }, overwrite,
                                            20);
            var devices = Steps.devicesToOpen(oxplug);
            applyDue = due;
            applyRefused = [];
            applyRepliesDue = total;
            applyLeftOut = leftOut;
            sent = true;
            var notTaken = Steps.apply(oxplug, backend_stub, main,
                                       { "bandModel": bandModel, "contactModel": contactModel },
                                       overwrite, main.configWrite);
            applyLeftOut = [leftOut].concat(Steps.group("Contacts the Directory did not take:",
                                                        notTaken, 20)).filter(function (t) {
                return t !== "";
            }).join("\n");
            if (devices.open !== "") {
                openDue = devices.open;
                openAfter = devices.after;
                backend_stub.getSetting(devices.after);
                openTimer.restart();
            }
        } catch (e) {
            applyTimeout.stop();
            applyRepliesDue = 0;
            waitDialog.close();
            errorDialog.show("Error while loading codeplug\n"
                             + (sent ? "the plug was applied only in part: " : "") + String(e));
            return false;
        }
        if (total === 0) {
            finishApply(false);
        } else {
            waitDialog.open();
            applyTimeout.restart();
        }
        return true;
    }

    // Every new entry has been answered (or the engine went silent). What
    // was applied is said as applied, with the entries that were not.
    function finishApply(silent) {
        applyTimeout.stop();
        waitDialog.close();
        var left = applyRepliesDue;
        applyRepliesDue = 0;
        var except = [];
        if (applyRefused.length > 0)
            except.push(Steps.refusedText(applyRefused, 20));
        if (applyLeftOut !== "")
            except.push(applyLeftOut);
        if (silent) {
            errorDialog.show("Error while loading codeplug\nthe engine did not answer for " + left
                             + (left === 1 ? " entry" : " entries")
                             + (except.length > 0 ? "\n" + except.join("\n") : ""));
        } else if (except.length > 0) {
            partialDialog.show("Loaded, except:\n" + except.join("\n"));
        } else {
            okDialog.show("Loaded Successfully");
        }
    }

    function openChangedDevices() {
        openTimer.stop();
        var open = openDue;
        openDue = "";
        Steps.openDevices(backend_stub, open);
    }

    // The download runs while the window keeps serving events: the wait
    // dialog shows, and its Cancel (or leaving the page) ends it at once.
    function loadWeb() {
        webCancelled = false;
        webLoading = true;
        waitDialog.open();
        var result = oxplug.loadCodePlugWeb(webUrl);
        webLoading = false;
        if (webCancelled) {
            waitDialog.close();
            return false;
        }
        return finishLoad(result);
    }

    function cancelWeb() {
        if (!webLoading)
            return;
        webCancelled = true;
        oxplug.cancelLoad();
    }

    Component.onDestruction: oxplug.cancelLoad()

    // Opening a save chooser: the object is cleared and the settings asked.
    function startSave(extent) {
        oxplug.clearLists();
        saveExtent = extent;
        saveFile = "";
        var pending = {};
        for (var i = 0; i < Steps.saveSettings.length; ++i)
            pending[Steps.saveSettings[i][0]] = true;
        pendingSettings = pending;
        saveRepliesDue = Steps.saveSettings.length;
        for (var j = 0; j < Steps.saveSettings.length; ++j)
            backend_stub.getSetting(Steps.saveSettings[j][0]);
        saveTimeout.restart();
    }

    // The chooser's file: written now, or once the last setting is in.
    function chooseSaveFile(url) {
        saveFile = String(url);
        rememberFolder(saveFile);
        if (saveRepliesDue === 0)
            writeSave();
    }

    function writeSave() {
        saveTimeout.stop();
        var url = saveFile;
        var extent = saveExtent;
        saveFile = "";
        saveExtent = "";
        // The emergency address as the root state holds it: read from the
        // configuration store at each connection and kept with it since.
        Steps.handLists(oxplug, main, { "bandModel": bandModel, "contactModel": contactModel }, extent,
                        main.pad4(main.emergencyAddr));
        var writer = { "complete": "saveCodePlug", "station": "saveCodePlugStation",
                       "system": "saveCodePlugSystem", "directory": "saveCodePlugDirectory" }[extent];
        var result = oxplug[writer](url);
        if (result !== 0) {
            errorDialog.show("While saving codeplug:\n" + oxplug.get_errorString());
            return false;
        }
        // Saved whole; what the file has no place for is said with it.
        var notKept = extent === "complete" || extent === "system" ? Steps.modesNotKeptText(oxplug, 20)
                                                                   : "";
        okDialog.show("Saved Successfully" + (notKept !== "" ? "\n" + notKept : ""));
        return true;
    }

    Connections {
        target: backend_stub
        function onEntryAnswered(type, ok, name, network) {
            var key = String(type);
            if (page.applyRepliesDue <= 0 || !(page.applyDue[key] > 0))
                return;
            page.applyDue[key] -= 1;
            page.applyRepliesDue -= 1;
            if (!ok)
                page.applyRefused = page.applyRefused.concat(
                            [Steps.refusedEntry(type, String(name), String(network))]);
            applyTimeout.restart();
            if (page.applyRepliesDue === 0)
                page.finishApply(false);
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            var name = String(config_name);
            if (page.openDue !== "" && name === page.openAfter)
                page.openChangedDevices();
            if (page.saveExtent === "")
                return;
            if (!Steps.handOver(oxplug, name, config_value))
                return;
            if (page.pendingSettings[name]) {
                page.pendingSettings[name] = false;
                page.saveRepliesDue -= 1;
                if (page.saveRepliesDue === 0 && page.saveFile !== "")
                    page.writeSave();
            }
        }
    }

    // The settings answer within moments; without that answer the devices
    // are opened all the same, with whatever settings are stored by then.
    Timer {
        id: openTimer
        interval: 5000
        onTriggered: {
            if (page.openDue !== "")
                page.openChangedDevices();
        }
    }
    Timer {
        id: loadTimer
        property string url
        interval: 200
        onTriggered: page.finishLoad(oxplug.loadCodePlugFile(url))
    }
    // The engine answers each entry within its own request time-out (15 s);
    // an apply that hears nothing for longer has lost its answers (the link
    // went down) and says so rather than report success.
    Timer {
        id: applyTimeout
        interval: 20000
        onTriggered: page.finishApply(true)
    }
    // The engine answers a setting within moments; a save that still waits
    // after this long is given up rather than written with stale values.
    Timer {
        id: saveTimeout
        interval: 15000
        onTriggered: {
            if (page.saveExtent === "" || page.saveRepliesDue === 0)
                return;
            page.saveExtent = "";
            if (page.saveFile !== "") {
                page.saveFile = "";
                errorDialog.show("While saving codeplug:\nthe engine did not send every setting");
            }
        }
    }

    SettingsGroup {
        title: "Load Code plugs"
        Q.Button {
            text: "Load From File"
            hoverEnabled: true
            Q.ToolTip.text: "Load settings from code plug file"
            Q.ToolTip.visible: hovered
            onClicked: mergeDialog.open()
        }
        Q.Button {
            text: "Load From Web"
            hoverEnabled: true
            Q.ToolTip.text: "Load the amateur HFLINK code plug from the TAVREL web site"
            Q.ToolTip.visible: hovered
            onClicked: webDialog.open()
        }
    }
    SettingsGroup {
        title: "Save Code plugs"
        Repeater {
            model: [["Save Directory", "Save directory to plug file", "directory", "Save Directory plug to file"],
                    ["Save Station", "Save station settings to plug file", "station", "Save Station code plug to file"],
                    ["Save System", "Save ALE system settings to plug file", "system", "Save System plug to file"],
                    ["Save All Single", "Save all settings to plug file", "complete", "Save Complete plug to file"]]
            Q.Button {
                text: modelData[0]
                hoverEnabled: true
                Q.ToolTip.text: modelData[1]
                Q.ToolTip.visible: hovered
                onClicked: {
                    page.startSave(modelData[2]);
                    saveChooser.title = modelData[3];
                    saveChooser.open();
                }
            }
        }
    }

    Q.Dialog {
        id: mergeDialog
        objectName: "mergeDialog"
        title: "Load Code Plug From File"
        modal: true
        width: 380
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Ok | Q.Dialog.Cancel
        // Merge each time it opens: an OK out of habit must not replace the
        // station's lists because Overwrite was chosen once before.
        onAboutToShow: mergeButton.checked = true
        onAccepted: {
            page.overwrite = overwriteButton.checked;
            loadChooser.open();
        }
        ColumnLayout {
            Q.Label { text: "Merge if possible or Overwrite?" }
            Q.RadioButton { id: mergeButton; text: "Merge"; checked: true }
            Q.RadioButton { id: overwriteButton; text: "Overwrite" }
        }
    }
    Q.Dialog {
        id: webDialog
        title: "Load Code Plug From Web"
        modal: true
        width: 380
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Ok | Q.Dialog.Cancel
        onAccepted: page.loadWeb()
        Q.Label { text: "Load the amateur HFLINK code plug\nfrom the TAVREL web site?" }
    }
    Q.Dialog {
        id: waitDialog
        title: "Codeplug Operation"
        modal: true
        width: 300
        closePolicy: Q.Popup.NoAutoClose
        anchors.centerIn: Q.Overlay.overlay
        ColumnLayout {
            Q.Label { text: "Please Wait" }
            Q.Button {
                id: webCancelButton
                text: "Cancel"
                visible: page.webLoading
                onClicked: page.cancelWeb()
            }
        }
    }
    ListErrorDialog {
        id: errorDialog
        title: "Code Plug Error"
    }
    ListErrorDialog {
        id: partialDialog
        title: "Code Plug Loaded"
    }
    Q.Dialog {
        id: okDialog
        title: "Code Plug OK"
        modal: true
        width: 380
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Ok
        property alias text: okText.text
        function show(t) {
            okText.text = t;
            open();
        }
        Q.Label {
            id: okText
            objectName: "okText"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: okDialog.availableWidth
        }
    }

    LazyFileDialog {
        id: loadChooser
        title: "Load Code Plug From File"
        nameFilters: ["Codeplug files (*.oxp)", "All files (*)"]
        folder: page.plugFolder
        onChosen: page.loadFile(fileUrl)
    }
    LazyFileDialog {
        id: saveChooser
        nameFilters: ["Codeplug files (*.oxp)", "All files (*)"]
        selectExisting: false
        defaultSuffix: "oxp"
        folder: page.plugFolder
        onChosen: page.chooseSaveFile(fileUrl)
    }
}
