// Pure helpers behind the radio page: the frequency readout's digits and
// their stepping, and the indicator texts. No state of their own.
.pragma library

// The root's eleven digit properties, 100 GHz down to 10 Hz.
var digitNames = ["currentGhz100", "currentGhz10", "currentGhz1", "currentMhz100", "currentMhz10",
                  "currentMhz1", "currentKhz100", "currentKhz10", "currentKhz1", "currentKhz01",
                  "currentKhz001"];

// The highest frequency the readout holds, in Hz (the 1 Hz place is not kept).
var maxFrequency = 999999999990;

function placeValue(i) {
    return Math.pow(10, 11 - i);
}

function frequencyOf(digits) {
    var f = 0;
    for (var i = 0; i < digits.length; ++i)
        f += digits[i] * placeValue(i);
    return f;
}

// Steps digit `i` of `digits` (changed in place) by `dir` (+1 or -1), with
// carry or borrow into the next higher digit; the 100 GHz digit wraps
// alone. `send` gets the new frequency once for every digit on the way,
// the highest first, as each digit's own step sends it.
function stepDigit(digits, i, dir, send) {
    if (dir > 0) {
        if (digits[i] >= 9) {
            digits[i] = 0;
            if (i > 0)
                stepDigit(digits, i - 1, dir, send);
        } else {
            digits[i] += 1;
        }
    } else {
        if (digits[i] <= 0) {
            digits[i] = 9;
            if (i > 0)
                stepDigit(digits, i - 1, dir, send);
        } else {
            digits[i] -= 1;
        }
    }
    send(frequencyOf(digits));
}

// Whether the readout shows anything for this frequency.
function readoutShown(freq) {
    return freq > 0 && freq <= maxFrequency;
}

// Whether leading digit `i` (0 = 100 GHz ... 5 = 1 MHz) is drawn: only
// when the frequency needs it. The kHz and Hz digits always are.
function digitShown(i, freq) {
    if (i > 5)
        return true;
    return freq > placeValue(i) - 1;
}

function separator(freq) {
    return freq < 30000000 ? "," : ".";
}

function unit(freq) {
    return freq < 30000000 ? "kHz" : "MHz";
}

function agcText(agc) {
    if (agc === "AGC-F")
        return "FAST";
    if (agc === "AGC-S")
        return "SLOW";
    if (agc === "AGC-M")
        return "MEDIUM";
    return agc;
}

function sqlText(sql) {
    if (sql === "O")
        return "OPEN";
    if (sql === "S")
        return "SELECTIVE";
    return sql;
}
