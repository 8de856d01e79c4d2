// The user interface's own preferences: one row per key in a QML
// local-storage database. Seeding never overwrites a stored value; values
// always travel as bound parameters.
.pragma library
.import QtQuick.LocalStorage 2.0 as Storage

function open(name) {
    return Storage.LocalStorage.openDatabaseSync(name, "1.0", "Config Database for Pellox Messenger",
                                                 1000000);
}

function ensureTable(tx) {
    tx.executeSql("CREATE TABLE IF NOT EXISTS PelloxMessengerConfig(config_name TEXT UNIQUE, " +
                  "config_value INTEGER)");
}

function seed(tx, key, value) {
    tx.executeSql("INSERT OR IGNORE INTO PelloxMessengerConfig VALUES(?, ?)", [key, value]);
}

function store(tx, key, value) {
    tx.executeSql("REPLACE INTO PelloxMessengerConfig VALUES(?, ?)", [key, value]);
}

// The stored value, or undefined when the key is missing.
function read(tx, key) {
    var rs = tx.executeSql("SELECT config_value FROM PelloxMessengerConfig WHERE config_name = ?",
                           [key]);
    return rs.rows.length > 0 ? rs.rows.item(0).config_value : undefined;
}

// One key written in a transaction of its own.
function write(name, key, value) {
    open(name).transaction(function (tx) {
        ensureTable(tx);
        store(tx, key, value);
    });
}

// Seeds a key and reads it back in a transaction of its own.
function seedAndRead(name, key, value) {
    var result = value;
    open(name).transaction(function (tx) {
        ensureTable(tx);
        seed(tx, key, value);
        result = read(tx, key);
    });
    return result;
}

// Keys the engine keeps a copy of as settings, so that a saved code plug
// carries the operator's levels in use: the main window copies them at
// each connection and every write of the key writes the copy too.
var engineCopies = {
    "UIAudioInputLevel": "operatorAudioInputLevel",
    "UIAudioOutputLevel": "operatorAudioOutputLevel"
};

// The engine's copy of a key's value: a whole number as text, or null for
// a value that is none.
function engineCopy(value) {
    var n = Math.round(Number(value));
    return String(value).trim() !== "" && isFinite(n) ? String(n) : null;
}

// The store's defaults, seeded by the main window at each connection.
var defaults = [
    ["AleSoundingDialog", 0], ["AutoAddContacts", 1], ["callHistoryCount", 100],
    ["ChannelAudio", 0], ["cqAlert", 0], ["emcommAlert", 6], ["emergencyAddr", "0000"],
    ["emergencyChainEnable", 1], ["enableVersionManager", 1], ["groupAlert", 5],
    ["logBufferLines", 4000], ["messageHistory", 100], ["missedCallBeepDuration", "5 min"],
    ["msgAlert", 4], ["operatorAntenna", "--"], ["operatorPower", "--"], ["operatorRig", "--"],
    ["qstAlert", 5], ["selectiveAlert", 10], ["SoundEffects", 1], ["UIAudioDV", 0],
    ["UIAudioDVCrypto", 0], ["UIAudioEffectsLevel", 50], ["UIAudioInputDevice", "None"],
    ["UIAudioInputLevel", 50], ["UIAudioMuteDisabled", 0], ["UIAudioOutputDevice", "None"],
    ["UIAudioOutputLevel", 50], ["UILeftButtonBar", 0], ["useDarkMode", 0],
    ["waterfallSensitivity", "0.6"]
];
