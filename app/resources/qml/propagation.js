// Pure helpers behind the propagation viewer: which frequencies a network's
// chart has, and the chart's cells from the historical link-quality values.
.pragma library

// 0 % to 100 %: entry floor(value / 3) for a value from 0 to 30.
var scale = ["#00F2FF", "#00F2FF", "#00FFB5", "#00FF5F", "#00FF08", "#4DFF00", "#A4FF00",
             "#FAFF00", "#FFAC00", "#FF5600", "#FF0000"];

// The frequencies (Hz) of the network's channels that carry no traffic, in
// the network's channel order; [] when the network is unknown.
function networkFrequencies(network, networkNames, networkChannels, channelNames,
                            channelFrequencies, channelTraffics) {
    var at = -1;
    for (var i = 0; i < networkNames.length; ++i)
        if (String(networkNames[i]) === network)
            at = i;
    if (at < 0)
        return [];
    var out = [];
    var names = String(networkChannels[at]).split(",");
    for (var n = 0; n < names.length; ++n) {
        var name = names[n].trim();
        if (name === "")
            continue;
        for (var c = 0; c < channelNames.length; ++c) {
            if (String(channelNames[c]) === name) {
                var traffic = channelTraffics[c];
                if (!(traffic === true || traffic === 1 || traffic === "1" || traffic === "true"))
                    out.push(Number(channelFrequencies[c]));
                break;
            }
        }
    }
    return out;
}

// The colour of a value; null for "no data" (31, anything above 30, and
// anything that is not a value from 0 to 30).
function colorOf(value) {
    var v = Number(value);
    if (!isFinite(v) || v < 0 || v > 30)
        return null;
    return scale[Math.floor(v / 3)];
}

function background(dark) {
    return dark ? "#222222" : "#ffffff";
}

// A marked cell without data: a little lighter (dark) or darker than the
// background.
function markedBackground(dark) {
    return dark ? "#3a3a3a" : "#e4e4e4";
}

// Rows of 25 cells {name, color, current_hour}: the hour labels, then one
// row per frequency (whole MHz, then 24 hours of `lqas`, frequency by
// frequency). Values missing from a short reply count as no data.
function chart(freqs, lqas, currentHour, dark) {
    var rows = [];
    var head = [{ "name": "", "color": background(dark), "current_hour": false }];
    for (var h = 0; h < 24; ++h)
        head.push({ "name": String(h), "color": background(dark), "current_hour": h === currentHour });
    rows.push(head);
    for (var f = 0; f < freqs.length; ++f) {
        var row = [{ "name": String(Math.floor(Number(freqs[f]) / 1000000)),
                     "color": background(dark), "current_hour": false }];
        for (var hour = 0; hour < 24; ++hour) {
            var k = f * 24 + hour;
            var c = k < lqas.length ? colorOf(lqas[k]) : null;
            var now = hour === currentHour;
            row.push({ "name": "",
                       "color": c !== null ? c : (now ? markedBackground(dark) : background(dark)),
                       "current_hour": now });
        }
        rows.push(row);
    }
    return rows;
}
