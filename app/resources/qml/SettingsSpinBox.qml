// A number of a settings page, with the engine setting or configuration
// key it is stored under. The operator's change is stored and applied; a
// value read from the store is shown within the box's range and applied,
// and written back only when the box had to change it (out of range or
// not a number), so a value read never echoes back into the store.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Q.SpinBox {
    id: box
    // The box holds the stored value times `factor`, shown divided again
    // with `decimals` decimals.
    property real factor: 1
    property int decimals: 0
    // Where the value is stored: an engine setting and/or a key of the
    // configuration store.
    property string setting: ""
    property string configKey: ""
    // The value to act on: after the operator's change and after a read.
    signal applied(int value)

    editable: true
    font.family: b612_regular.name
    validator: RegularExpressionValidator { regularExpression: /-?[0-9]*[.,]?[0-9]*/ }
    textFromValue: function (v, locale) { return (v / box.factor).toFixed(box.decimals); }
    valueFromText: function (text, locale) {
        var n = Number(String(text).trim().replace(",", "."));
        return String(text).trim() !== "" && isFinite(n) ? Math.round(n * box.factor) : box.value;
    }

    function storedText() {
        return String(value / factor);
    }
    function write() {
        if (setting !== "")
            backend_stub.modSetting(setting, storedText());
        if (configKey !== "")
            main.configWrite(configKey, value);
    }
    // A stored value (text or number) into the box.
    function load(stored) {
        var s = String(stored).trim().replace(",", ".");
        var n = Number(s);
        var wanted = s !== "" && isFinite(n) ? Math.round(n * factor) : NaN;
        if (isFinite(wanted))
            value = wanted;  // the box keeps it within from..to
        if (value !== wanted)
            write();
        applied(value);
    }
    // The operator's change, as the arrows and the typed text make it.
    function operatorSet(v) {
        value = v;
        valueModified();
    }

    onValueModified: {
        write();
        applied(value);
    }
}
