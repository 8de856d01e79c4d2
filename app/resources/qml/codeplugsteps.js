// Applying a loaded code plug to the engine and the front end, section by
// section, and the settings a save gathers first. The code-plug object
// never talks to the engine: everything here goes through the bridge.
.pragma library
.import "stationlists.js" as Lists

function onOff(v) {
    return Number(v) !== 0 ? "1" : "0";
}

// The plug's controls that go to a link-controller or modem setter and to
// a setting, in the order they are applied: the getter, the setter (none:
// the setting alone), the setting, and how the value goes: "n" as it is,
// "b" as a switch (the setting "1" or "0"), "s" seconds (the setter takes
// milliseconds), "%" percent (the setter takes a fraction).
var controlSteps = [
    ["get_ale_lqa_window", "", "LQAWindow", "n"], ["get_ale_lqa_decay", "", "LQADecay", "n"],
    ["get_ale_retries", "set_ale_call_retry_count", "CallRetryCount", "n"],
    ["get_ale_soundings", "set_sounding_enable", "EnableSounding", "b"],
    ["get_cfg_lbt_mode", "set_lbt_enable", "EnableLbt", "b"],
    ["get_cfg_lbt_period", "set_lbt_timeout", "LbtTimeout", "s"],
    ["get_ale_accept_all_call", "set_allcall_enable", "EnableAllcall", "b"],
    ["get_ale_accept_any_call", "set_anycall_enable", "EnableAnycall", "b"],
    ["get_cfg_respond_gps", "set_gps_enable", "gpsResponseEnabled", "b"],
    ["get_cfg_in_call_timeout", "set_ale_link_timeout", "LinkTimeout", "s"],
    ["get_cfg_cw_id_speed", "", "cwWordsPerMinute", "n"],
    ["get_cfg_selcall_in_call_preamble", "", "PreambleShort", "n"],
    ["get_ale_call_response_timeout", "set_ale_call_response_timeout", "CallResponseTimeout", "n"],
    ["get_ale_call_ack_timeout", "set_ale_call_ack_timeout", "CallAckTimeout", "n"],
    ["get_aqc_arq_response_timeout", "set_aqc_arq_response_timeout", "ArqResponseTimeout", "n"],
    ["get_aqc_arq_retry_count", "set_aqc_arq_retry_count", "ArqRetryCount", "n"],
    ["get_ale_tune_preamble", "set_tune_preamble", "TxTunePreamble", "n"],
    ["get_ale_vox_preamble", "set_vox_preamble", "VoxPreamble", "n"],
    ["get_ale_silence_preamble", "set_silence_preamble", "SilencePreamble", "n"],
    // The global sounding switch is the one that stays.
    ["get_ale_global_enable_sounding", "set_sounding_enable", "EnableSounding", "b"],
    ["get_ale_sound_on_hangup_length", "", "HangupSoundLength", "n"],
    ["get_ale_sound_on_hangup", "", "UseHangupSound", "b"],
    ["get_cfg_reporting", "set_reporting", "reporting", "b"],
    ["get_cfg_call_detect_threshold", "set_selcall_call_detect_threshold", "ScCallDetectThreshold", "n"],
    ["get_ale_call_threshold", "set_call_detect_threshold", "AleCallDetectThreshold", "%"],
    ["get_ale_lqa_exchange", "set_ale_lqa_exchange_enable", "AleLqaExchange", "b"]
];

// `p` the code-plug object, `b` the bridge, `root` the root state and
// `configWrite` the configuration store's writer.
function applyControls(p, b, root, configWrite) {
    for (var i = 0; i < controlSteps.length; ++i) {
        var s = controlSteps[i];
        var v = p[s[0]]();
        var kind = s[3];
        if (s[1] !== "")
            b[s[1]](kind === "b" ? v !== 0 : kind === "s" ? v * 1000 : kind === "%" ? v / 100 : v);
        b.modSetting(s[2], kind === "b" ? onOff(v) : String(v));
    }
    root.lqa_decay = p.get_ale_lqa_decay();
    root.lqa_window = p.get_ale_lqa_window();
    root.sound_enabled = p.get_ale_soundings() !== 0;
    root.cwWpm = p.get_cfg_cw_id_speed();
    root.preamble_short = p.get_cfg_selcall_in_call_preamble() * 1000;
    b.set_use_hangup_sound(p.get_ale_sound_on_hangup() !== 0,
                           p.get_ale_sound_on_hangup_length() * 1000);
    root.emergencyAddr = p.get_cfg_selcall_emergency_call_address();
    configWrite("emergencyAddr", root.emergencyAddr);
}

// The one reporting service whose key and URL the station keeps.
var reportingService = "SHARES Reporting";

// The first entry of a two-value list named `service`, or undefined.
function entry(list, service) {
    for (var i = 0; i + 1 < list.length; i += 2) {
        if (String(list[i]) === service)
            return String(list[i + 1]);
    }
    return undefined;
}

// The most entries a plug may hold in one list: a station's lists are
// hundreds long; a plug beyond this is refused before anything is applied.
var maxEntries = 10000;

// Why the loaded plug is refused, or "" when it can be applied.
function refusal(p) {
    var lists = [["channels", p.getChannelList(), 12], ["networks", p.getNetworkList(), 11],
                 ["ALE nets", p.getAleNetList(), 6], ["self addresses", p.getSelfAddressList(), 3],
                 ["bands", p.getBandList(), 5], ["contacts", p.getAddressList(), 4]];
    for (var i = 0; i < lists.length; ++i) {
        var n = Math.floor(lists[i][1].length / lists[i][2]);
        if (n > maxEntries)
            return "the plug holds " + n + " " + lists[i][0] + "; at most " + maxEntries + " are taken";
    }
    return "";
}

// Applies every section the last load found. With `overwrite` the engine's
// channels, networks, nets, self addresses and contacts go first; merging
// replaces entries of the same name and keeps the others. Bands are always
// replaced. Returns the contacts the Directory did not take, as the
// operator reads them (the engine's entries are answered one by one).
function apply(p, b, root, m, overwrite, configWrite) {
    var i, l;
    var refused = [];
    if (p.loaded_controls())
        applyControls(p, b, root, configWrite);
    if (p.loaded_channels()) {
        if (overwrite)
            b.deleteChannels();
        l = p.getChannelList();
        var moded = channelsWithMode(p);
        for (i = 0; i + 11 < l.length; i += 12) {
            // A channel whose mode the plug does not give keeps the one it
            // has on the station; a new one takes the plug's default (USB).
            if (changedInPlace(root, overwrite, l[i + 1]))
                b.modChannel(l[i + 1], Number(l[i]),
                             String(l[i + 1]) in moded ? String(l[i + 2])
                                                       : stationMode(root, l[i + 1], l[i + 2]),
                             !!l[i + 4], !!l[i + 10], true, true, !!l[i + 11]);
            else
                b.newChannel(l[i + 1], Number(l[i]), String(l[i + 2]), !!l[i + 4], !!l[i + 10],
                             true, true, !!l[i + 11]);
        }
    }
    // The station's networks that the apply keeps lose the channels that
    // overwriting took away.
    var stations = stationNetworkChannels(p, root, overwrite);
    for (i = 0; i < stations.length; ++i) {
        var v = Lists.rootNetworkValues(root, stations[i].index, stations[i].kept.join(","));
        b.modNetwork(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    }
    if (p.loaded_networks()) {
        var kept = networkChannels(p, root, overwrite);
        if (overwrite)
            b.deleteNetworks();
        l = p.getNetworkList();
        for (i = 0; i + 10 < l.length; i += 11) {
            // Merging replaces a network the station holds; one it does not
            // hold is only added (a delete of it would be refused).
            if (!overwrite && holds(root.networkNames, l[i]))
                b.deleteNetwork(l[i]);
            // A network without scanning keeps its dwell, negated, as the
            // network pages store it.
            var dwell = Math.abs(Number(l[i + 3]));
            b.newNetwork(l[i], l[i + 1] ? dwell : -dwell, Number(l[i + 2]), Number(l[i + 4]),
                         Number(l[i + 5]), String(l[i + 6]), !!l[i + 7], !!l[i + 8], !!l[i + 9],
                         kept[i / 11].kept.join(","));
        }
    }
    if (p.loaded_ale_nets() && p.loaded_ale_net_members()) {
        if (overwrite)
            b.deleteNets();
        l = p.getAleNetList();
        for (i = 0; i + 5 < l.length; i += 6) {
            if (!overwrite && holds(root.aleNetNames, l[i]))
                b.deleteNet(l[i]);
            b.newNet(l[i], String(l[i + 1]), String(l[i + 2]), Number(l[i + 3]), Number(l[i + 4]),
                     String(l[i + 5]));
        }
    }
    if (p.loaded_urls()) {
        var url = entry(p.getReportingUrlList(), reportingService);
        if (url !== undefined) {
            b.modSetting("sharesReportingUrl", url);
            b.set_shares_report_url(url);
        }
    }
    if (p.loaded_ale_self_addrs()) {
        if (overwrite) {
            for (i = 0; i < root.aleSelfAddrs.length; ++i)
                b.deleteAddress(String(root.aleSelfAddrs[i]).toUpperCase(), root.aleSelfNetworks[i]);
        }
        var selfs = selfAddressesToAdd(p, root, overwrite);
        for (i = 0; i < selfs.length; ++i)
            b.newAddress(selfs[i][0], selfs[i][1], selfs[i][2]);
    }
    if (p.loaded_bands()) {
        var names = m.bandModel.getNames();
        for (i = 0; i < names.length; ++i)
            m.bandModel.deleteBand(names[i]);
        l = p.getBandList();
        for (i = 0; i + 4 < l.length; i += 5)
            m.bandModel.newBand(l[i], Number(l[i + 1]), Number(l[i + 2]), l[i + 3] ? 1 : 0,
                                l[i + 4] ? 1 : 0);
    }
    if (p.loaded_keys()) {
        var key = entry(p.getKeyList(), reportingService);
        if (key !== undefined) {
            key = key.replace(/[\r\n]/g, "");
            b.modSetting("sharesReportingKey", key);
            b.set_shares_report_key(key);
        }
    }
    // The radio and the sound card are not opened here: the page opens
    // them once the settings below are stored (openDevices).
    if (p.loaded_radio()) {
        b.modSetting("radioType", p.get_radio_type());
        b.modSetting("pttMethod", p.get_ale_ptt_method());
        b.setPttControlType(p.get_ale_ptt_method());
        storeTexts(p, b, ["pttSerialDevice", "catSerialDevice", "catSerialDeviceBaud",
                          "catSerialDeviceBits", "catSerialDeviceParity", "catSerialDeviceStopBits",
                          "catSerialDeviceRtsCts"]);
        b.changeCatSerialDevice(p.get_cat_serial_device(), parseInt(p.get_cat_serial_device_baud()) || 0,
                                parseInt(p.get_cat_serial_device_bits()) || 0,
                                parseInt(p.get_cat_serial_device_parity()) || 0,
                                parseInt(p.get_cat_serial_device_stopbits()) || 0,
                                parseInt(p.get_cat_serial_device_rtscts()) === 1);
    }
    if (p.loaded_audio()) {
        storeTexts(p, b, ["audioInputDevice", "audioOutputDevice", "audioInputLevel",
                          "audioOutputLevel", "operatorAudioInputDevice", "operatorAudioOutputDevice",
                          "operatorAudioInputLevel", "operatorAudioOutputLevel"]);
        var on = p.get_operator_audio_enable();
        configWrite("SoundEffects", on ? 1 : 0);
        root.soundEffects = on;
        if (on)
            b.start_operator_audio();
        else
            b.stop_operator_audio();
    }
    if (p.loaded_directory()) {
        if (overwrite)
            m.contactModel.deleteAll();
        l = p.getAddressList();
        var now = Math.floor(Date.now() / 1000);
        for (i = 0; i + 3 < l.length; i += 4) {
            var addrs = String(l[i + 2]).toUpperCase(), name = String(l[i]);
            var r = m.contactModel.newContact(addrs, String(l[i + 3]), "", 0, 0, 0, now, name,
                                              String(l[i + 1]), "--", "--", "--", "--", "--", "--",
                                              "--", "--", "--");
            // Merging replaces the Directory's contact of that name: its
            // addresses, networks and title; what the plug does not carry
            // ("--") stays as stored.
            if (r === -1 && !overwrite)
                r = m.contactModel.modContact(addrs, String(l[i + 3]), "", 0, 0, 0, now, name, name,
                                              String(l[i + 1]), "--", "--", "--", "--", "--", "--",
                                              "--", "--", "--", false, true);
            if (r !== 0)
                refused.push("contact \"" + name + "\"");
        }
    }
    if (p.loaded_location()) {
        var lat = p.get_location_lat(), lon = p.get_location_lon();
        root.operatorGrid = p.get_operator_grid();
        root.location_lat = lat;
        root.location_lon = lon;
        b.modSetting("GridSquare", p.get_operator_grid());
        b.modSetting("GpsLocationLat", lat.toFixed(12));
        b.modSetting("GpsLocationLon", lon.toFixed(12));
        b.set_gps_location(lat, lon);
    }
    b.getAllAddresses();
    b.getChannels();
    b.getNetworks();
    b.getNets();
    return refused;
}

// Whether the station's list `names` holds `name`.
function holds(names, name) {
    for (var i = 0; names && i < names.length; ++i)
        if (String(names[i]) === String(name))
            return true;
    return false;
}

// Whether a plug's channel `name` replaces the station's channel of that
// name where it stands (merging): changed in place, it keeps its place in
// the station's list, so a merge that changes nothing moves nothing.
function changedInPlace(root, overwrite, name) {
    if (overwrite)
        return false;
    for (var i = 0; i < root.channelNames.length; ++i)
        if (String(root.channelNames[i]) === String(name))
            return true;
    return false;
}

// The names of the plug's channels whose mode the plug gives: the file
// carries a channel's mode only on its networks' channel lines.
function channelsWithMode(p) {
    var names = Lists.nameMap();
    var l = p.getNetworkList();
    for (var i = 0; i + 10 < l.length; i += 11) {
        var own = Lists.names(l[i + 10]);
        for (var j = 0; j < own.length; ++j)
            names[own[j]] = true;
    }
    return names;
}

// The mode of the station's channel `name`, or `fallback`.
function stationMode(root, name, fallback) {
    for (var i = 0; i < root.channelNames.length; ++i)
        if (String(root.channelNames[i]) === String(name))
            return String(root.channelModes[i]);
    return String(fallback);
}

// The channels of the plug about to be saved whose mode the file will not
// keep, as "NAME (MODE)": those in no network whose mode is not the USB
// that a load gives them.
function modesNotKept(p) {
    var moded = channelsWithMode(p);
    var out = [];
    var l = p.getChannelList();
    for (var i = 0; i + 11 < l.length; i += 12) {
        if (!(String(l[i + 1]) in moded) && String(l[i + 2]) !== "USB")
            out.push(String(l[i + 1]) + " (" + String(l[i + 2]) + ")");
    }
    return out;
}

// What the save note says of them ("" when nothing).
function modesNotKeptText(p, shown) {
    return group("The file keeps a channel's mode on its networks' channel lines only: these "
                 + "channels are in no network and load as USB (a merge keeps the mode of a "
                 + "channel the station already has):", modesNotKept(p), shown).join("\n");
}

// Whether the apply replaces the station's channels with the plug's.
function replacesChannels(p, overwrite) {
    return overwrite && p.loaded_channels();
}

// The channels the station will hold once the plug is applied: the plug's,
// and the station's own (`root.channelNames`) unless the plug's replace
// them. A name is a key with no inherited meaning: a channel may be called
// "__proto__" or "hasOwnProperty".
function channelsAfter(p, root, overwrite) {
    var names = Lists.nameMap();
    var i;
    if (!replacesChannels(p, overwrite)) {
        for (i = 0; i < root.channelNames.length; ++i)
            names[String(root.channelNames[i])] = true;
    }
    if (p.loaded_channels()) {
        var l = p.getChannelList();
        for (i = 0; i + 11 < l.length; i += 12)
            names[String(l[i + 1])] = true;
    }
    return names;
}

// The station's channels that the apply removes: those an Overwrite of a
// plug with channels replaces and the plug does not have.
function channelsRemoved(p, root, overwrite) {
    var gone = Object.create(null);
    if (!replacesChannels(p, overwrite))
        return gone;
    var after = channelsAfter(p, root, overwrite);
    for (var i = 0; i < root.channelNames.length; ++i) {
        var n = String(root.channelNames[i]);
        if (!(n in after))
            gone[n] = true;
    }
    return gone;
}

// The channel names of one network ("A,B") split into those in `names`
// (`kept`), those in `gone` (`removed`: the apply removes them) and the
// others (`left`).
function splitChannels(joined, names, gone) {
    var own = String(joined) === "" ? [] : String(joined).split(",");
    var kept = [], left = [], removed = [];
    for (var j = 0; j < own.length; ++j)
        (own[j] in names ? kept : own[j] in gone ? removed : left).push(own[j]);
    return { "kept": kept, "left": left, "removed": removed };
}

// Each network of the plug, in order: the channels it names that will
// exist after the apply (`kept`), those the apply removes (`removed`) and
// those that are nowhere (`left`). A network stored with a channel that
// will not exist offers nothing for it.
function networkChannels(p, root, overwrite) {
    var names = channelsAfter(p, root, overwrite);
    var gone = channelsRemoved(p, root, overwrite);
    var out = [];
    var l = p.getNetworkList();
    for (var i = 0; i + 10 < l.length; i += 11) {
        var c = splitChannels(l[i + 10], names, gone);
        out.push({ "name": String(l[i]), "kept": c.kept, "left": c.left, "removed": c.removed });
    }
    return out;
}

// The station's own networks that stay after an apply that replaces its
// channels (the plug brings no networks to replace them) and name channels
// that will be gone: each with its index in the root state's lists and its
// channels split as above. Merging takes no channel away.
function stationNetworkChannels(p, root, overwrite) {
    var out = [];
    if (!replacesChannels(p, overwrite) || p.loaded_networks())
        return out;
    var names = channelsAfter(p, root, overwrite);
    var gone = channelsRemoved(p, root, overwrite);
    for (var i = 0; i < root.networkNames.length; ++i) {
        var c = splitChannels(root.networkChannels[i], names, gone);
        if (c.left.length + c.removed.length > 0)
            out.push({ "index": i, "name": String(root.networkNames[i]), "kept": c.kept,
                       "left": c.left, "removed": c.removed });
    }
    return out;
}

// The station's networks that the apply removes: those an Overwrite of a
// plug with networks replaces and the plug does not have.
function networksRemoved(p, root, overwrite) {
    var gone = Object.create(null);
    if (!overwrite || !p.loaded_networks())
        return gone;
    var plugs = Object.create(null);
    var l = p.getNetworkList();
    var i;
    for (i = 0; i + 10 < l.length; i += 11)
        plugs[String(l[i])] = true;
    for (i = 0; i < root.networkNames.length; ++i) {
        var n = String(root.networkNames[i]);
        if (!(n in plugs))
            gone[n] = true;
    }
    return gone;
}

// The self addresses, ALE nets and contacts that the station holds after
// the apply, each as [kind, name, network] (a contact once per network).
// `m.contactModel` lists the station's contacts.
function entriesAfter(p, root, m, overwrite) {
    var out = [];
    var i, j, l;
    var plugNets = p.loaded_ale_nets() && p.loaded_ale_net_members();
    var netNames = Object.create(null);
    if (plugNets) {
        l = p.getAleNetList();
        for (i = 0; i + 5 < l.length; i += 6) {
            netNames[String(l[i])] = true;
            out.push(["ALE net", String(l[i]), String(l[i + 2])]);
        }
    }
    if (!(overwrite && plugNets)) {
        for (i = 0; i < root.aleNetNames.length; ++i) {
            if (!(String(root.aleNetNames[i]) in netNames))
                out.push(["ALE net", String(root.aleNetNames[i]), String(root.aleNetNetworks[i])]);
        }
    }
    if (!(overwrite && p.loaded_ale_self_addrs())) {
        for (i = 0; i < root.aleSelfAddrs.length; ++i)
            out.push(["self address", String(root.aleSelfAddrs[i]), String(root.aleSelfNetworks[i])]);
    }
    if (p.loaded_ale_self_addrs()) {
        var selfs = selfAddressesToAdd(p, root, overwrite);
        for (i = 0; i < selfs.length; ++i)
            out.push(["self address", selfs[i][0], selfs[i][1]]);
    }
    var contacts = [];
    if (p.loaded_directory()) {
        l = p.getAddressList();
        for (i = 0; i + 3 < l.length; i += 4)
            contacts.push([String(l[i]), String(l[i + 3])]);
    }
    if (!(overwrite && p.loaded_directory())) {
        l = m.contactModel.getContacts();
        for (i = 0; i + 13 < l.length; i += 14)
            contacts.push([String(l[i + 1]), String(l[i + 13])]);
    }
    for (i = 0; i < contacts.length; ++i) {
        var nets = Lists.names(contacts[i][1]);
        for (j = 0; j < nets.length; ++j)
            out.push(["contact", contacts[i][0], nets[j]]);
    }
    return out;
}

// Lines under a heading: the first `shown` of them and how many more, or
// nothing when there are none.
function group(heading, lines, shown) {
    if (lines.length === 0)
        return [];
    var more = lines.length - shown;
    var out = [heading].concat(lines.slice(0, shown));
    if (more > 0)
        out.push("and " + more + " more");
    return out;
}

// What the apply leaves out or leaves behind, as the operator reads it
// ("" when nothing): the channels left out of networks, the plug's and
// the station's (those nowhere, and those the Overwrite removed), the
// networks left with no channel and the self addresses on them, and the
// self addresses, ALE nets and contacts that stay on networks the
// Overwrite removed, and the reporting keys and URLs it passes over.
// `m.contactModel` lists the station's contacts.
function leftOutText(p, root, m, overwrite, shown) {
    var nets = stationNetworkChannels(p, root, overwrite);
    if (p.loaded_networks())
        nets = nets.concat(networkChannels(p, root, overwrite));
    var left = [], removed = [], empty = [];
    var gone = networksRemoved(p, root, overwrite);
    var entries = null;
    var i, j;
    for (i = 0; i < nets.length; ++i) {
        var label = "network \"" + nets[i].name + "\"";
        if (nets[i].left.length > 0)
            left.push(label + ": " + nets[i].left.join(", "));
        if (nets[i].removed.length > 0)
            removed.push(label + ": " + nets[i].removed.join(", "));
        if (nets[i].kept.length === 0) {
            entries = entries || entriesAfter(p, root, m, overwrite);
            var selves = [];
            for (j = 0; j < entries.length; ++j) {
                if (entries[j][0] === "self address" && entries[j][2] === nets[i].name)
                    selves.push("self address \"" + entries[j][1] + "\"");
            }
            empty.push(label + (selves.length > 0 ? " (" + selves.join(", ") + ")" : ""));
        }
    }
    var stranded = [];
    if (Object.keys(gone).length > 0)
        entries = entries || entriesAfter(p, root, m, overwrite);
    for (i = 0; entries && i < entries.length; ++i) {
        if (entries[i][2] in gone)
            stranded.push(entries[i][0] + " \"" + entries[i][1] + "\" on " + entries[i][2]);
    }
    var lines = group("Channels left out of their networks (neither in the plug nor on the station):",
                      left, shown)
            .concat(group("Channels the Overwrite removed from their networks:", removed, shown))
            .concat(group("Networks left without a channel:", empty, shown))
            .concat(group("Entries on networks the Overwrite removed:", stranded, shown))
            .concat(group("Reporting keys and URLs left unused (the station takes the first "
                          + "named \"" + reportingService + "\"):", unusedReporting(p), shown));
    return lines.join("\n");
}

// The plug's reporting keys and URLs that the apply passes over: all but
// the first of each named after the service. Each is named by its name
// only: a key is a secret, and a URL may carry one.
function unusedReporting(p) {
    var out = [];
    var lists = [["key", p.loaded_keys() ? p.getKeyList() : []],
                 ["URL", p.loaded_urls() ? p.getReportingUrlList() : []]];
    for (var k = 0; k < lists.length; ++k) {
        var l = lists[k][1];
        var used = false;
        for (var i = 0; i + 1 < l.length; i += 2) {
            var name = String(l[i]);
            if (name === reportingService && !used) {
                used = true;
                continue;
            }
            out.push(lists[k][0] + " \"" + name + "\"" + (name === reportingService ? " (again)" : ""));
        }
    }
    return out;
}

// The plug's self addresses to add, each as [address in capitals, network,
// primary 1 or 0]. With merge one that the station already holds with the
// same values is left as it is: the engine would refuse it as a duplicate
// (a station loading its own plug again).
function selfAddressesToAdd(p, root, overwrite) {
    var out = [];
    var l = p.getSelfAddressList();
    for (var i = 0; i + 2 < l.length; i += 3) {
        var entry = [String(l[i]).toUpperCase(), String(l[i + 1]), l[i + 2] ? 1 : 0];
        var present = false;
        for (var j = 0; !overwrite && !present && j < root.aleSelfAddrs.length; ++j) {
            present = String(root.aleSelfAddrs[j]).toUpperCase() === entry[0]
                    && String(root.aleSelfNetworks[j]) === entry[1]
                    && (Number(root.aleSelfPrimaries[j]) ? 1 : 0) === entry[2];
        }
        if (!present)
            out.push(entry);
    }
    return out;
}

// The entries an apply asks the engine to store, by request type
// (NEW_CHANNEL 30, MOD_CHANNEL 31, NEW_NETWORK 50, MOD_NETWORK 51, NEW_NET
// 20, NEW_ADDRESS 10): one per entry of each section that apply() sends,
// and one per station network it rewrites. The page counts the answers (the bridge's
// entryAnswered) against these to know when the engine has answered them
// all.
var entryKinds = { "30": "channel", "31": "channel", "50": "network", "51": "network",
                   "20": "ALE net", "10": "self address" };

function entryRequests(p, root, overwrite) {
    var due = { "30": 0, "31": 0, "50": 0, "51": 0, "20": 0, "10": 0 };
    due["51"] = stationNetworkChannels(p, root, overwrite).length;
    if (p.loaded_channels()) {
        var l = p.getChannelList();
        for (var i = 0; i + 11 < l.length; i += 12)
            due[changedInPlace(root, overwrite, l[i + 1]) ? "31" : "30"] += 1;
    }
    if (p.loaded_networks())
        due["50"] = Math.floor(p.getNetworkList().length / 11);
    if (p.loaded_ale_nets() && p.loaded_ale_net_members())
        due["20"] = Math.floor(p.getAleNetList().length / 6);
    if (p.loaded_ale_self_addrs())
        due["10"] = selfAddressesToAdd(p, root, overwrite).length;
    return due;
}

// One refused entry as the operator reads it.
function refusedEntry(type, name, network) {
    var what = entryKinds[String(type)] || "entry";
    var label = name === "" ? "(no name in the reply)" : "\"" + name + "\"";
    return what + " " + label + (network !== "" ? " on " + network : "");
}

// The text that names the refused entries: the first `shown` of them, and
// how many more.
function refusedText(refused, shown) {
    var lines = refused.slice(0, shown);
    if (refused.length > shown)
        lines.push("and " + (refused.length - shown) + " more");
    return "The engine refused " + refused.length + (refused.length === 1 ? " entry" : " entries") +
           " of the code plug:\n" + lines.join("\n");
}

// What a plug's radio and audio sections leave to open, each device once:
// "radio" when the radio section was applied (reopening the radio rebuilds
// its driver and its sound card from the stored settings, so the audio
// section's devices come with it), "audio" for the audio section alone,
// else "". The page reads the setting `after` once the apply has sent its
// writes and opens on its reply: the settings service serves one request
// after the other, so every write is stored by then, while a reopen sent
// at once goes to another service, could be served first and would read
// the old settings. (A setting the apply wrote, so that a reply to some
// earlier read of it elsewhere is rare.)
function devicesToOpen(p) {
    if (p.loaded_radio())
        return { "open": "radio", "after": "catSerialDeviceRtsCts" };
    if (p.loaded_audio())
        return { "open": "audio", "after": "operatorAudioOutputLevel" };
    return { "open": "", "after": "" };
}

function openDevices(b, open) {
    if (open === "radio")
        b.openCat();
    else if (open === "audio")
        b.stream_open_device();
}

// The settings a save asks the engine for, each with the code-plug
// object's setter: "i" hands over an integer, "t" the text.
var saveSettings = [
    ["CallRetryCount", "set_ale_retries", "i"], ["EnableLbt", "set_cfg_lbt_mode", "i"],
    ["LbtTimeout", "set_cfg_lbt_period", "i"], ["LinkTimeout", "set_cfg_in_call_timeout", "i"],
    ["cwWordsPerMinute", "set_cfg_cw_id_speed", "i"],
    ["PreambleShort", "set_cfg_selcall_in_call_preamble", "i"],
    ["CallResponseTimeout", "set_ale_call_response_timeout", "i"],
    ["CallAckTimeout", "set_ale_call_ack_timeout", "i"],
    ["ArqResponseTimeout", "set_aqc_arq_response_timeout", "i"],
    ["ArqRetryCount", "set_aqc_arq_retry_count", "i"],
    ["TxTunePreamble", "set_ale_tune_preamble", "i"], ["VoxPreamble", "set_ale_vox_preamble", "i"],
    ["SilencePreamble", "set_ale_silence_preamble", "i"],
    ["EnableSounding", "set_ale_global_enable_sounding", "i"],
    ["UseHangupSound", "set_ale_sound_on_hangup", "i"],
    ["HangupSoundLength", "set_ale_sound_on_hangup_length", "i"],
    ["reporting", "set_cfg_reporting", "i"], ["sharesReportingKey", "addReportingKey", "k"],
    ["sharesReportingUrl", "addReportingUrl", "k"],
    ["ScCallDetectThreshold", "set_cfg_call_detect_threshold", "i"],
    ["AleCallDetectThreshold", "set_ale_call_threshold", "i"],
    ["AleLqaExchange", "set_ale_lqa_exchange", "i"], ["LQADecay", "set_ale_lqa_decay", "i"],
    ["LQAWindow", "set_ale_lqa_window", "i"], ["EnableAnycall", "set_ale_accept_any_call", "i"],
    ["EnableAllcall", "set_ale_accept_all_call", "i"], ["radioType", "set_radio_type", "t"],
    ["pttMethod", "set_ale_ptt_method", "t"], ["pttSerialDevice", "set_ptt_serial_device", "t"],
    ["catSerialDevice", "set_cat_serial_device", "t"],
    ["catSerialDeviceBaud", "set_cat_serial_device_baud", "t"],
    ["catSerialDeviceBits", "set_cat_serial_device_bits", "t"],
    ["catSerialDeviceParity", "set_cat_serial_device_parity", "t"],
    ["catSerialDeviceStopBits", "set_cat_serial_device_stopbits", "t"],
    ["catSerialDeviceRtsCts", "set_cat_serial_device_rtscts", "t"],
    ["audioInputDevice", "set_audio_input_device", "t"],
    ["audioOutputDevice", "set_audio_output_device", "t"],
    ["audioInputLevel", "set_audio_input_level", "t"],
    ["audioOutputLevel", "set_audio_output_level", "t"],
    ["operatorAudioInputDevice", "set_operator_audio_input_device", "t"],
    ["operatorAudioOutputDevice", "set_operator_audio_output_device", "t"],
    ["operatorAudioInputLevel", "set_operator_audio_input_level", "t"],
    ["operatorAudioOutputLevel", "set_operator_audio_output_level", "t"],
    ["gpsResponseEnabled", "set_cfg_respond_gps", "i"],
    ["GpsLocationLat", "set_location_lat", "l"], ["GpsLocationLon", "set_location_lon", "l"],
    ["GridSquare", "set_operator_grid", "t"]
];

// Stores text settings from the plug: each is read with the getter that
// goes with its setter in the table above.
function storeTexts(p, b, names) {
    for (var i = 0; i < names.length; ++i) {
        for (var j = 0; j < saveSettings.length; ++j) {
            if (saveSettings[j][0] === names[i])
                b.modSetting(names[i], p[saveSettings[j][1].replace("set_", "get_")]());
        }
    }
}

// Hands one settings reply to the code-plug object; false when the name is
// not one a save asks for.
function handOver(p, name, value) {
    for (var i = 0; i < saveSettings.length; ++i) {
        var s = saveSettings[i];
        if (s[0] !== name)
            continue;
        if (s[2] === "i")
            p[s[1]](parseInt(value) || 0);
        else if (s[2] === "k")
            p[s[1]](reportingService, String(value));
        else if (s[2] === "l") {
            var v = parseFloat(value);
            if (isFinite(v) && v !== 0)
                p[s[1]](v);
        } else
            p[s[1]](String(value));
        return true;
    }
    return false;
}

// The front end's lists handed to the code-plug object for one extent:
// "complete", "station", "system" or "directory".
function handLists(p, root, m, extent, emergencyAddr) {
    p.set_cfg_selcall_emergency_call_address(emergencyAddr);
    var i;
    var all = extent === "complete";
    if (all || extent === "station")
        p.set_operator_audio_enable(root.soundEffects);
    if (all || extent === "system") {
        p.clearNetworks();
        for (i = 0; i < root.networkNames.length; ++i) {
            p.addNetwork([root.networkNames[i], root.networkDwells[i], root.networkTypes[i],
                          root.networkSounds[i], root.networkPreambles[i], root.networkReports[i],
                          root.networkVoices[i], root.networkTxs[i],
                          root.networkFilterShortAddrs[i], root.networkChannels[i]]);
        }
        p.setChannelList(root.channelNames, root.channelFrequencies, root.channelModes,
                         root.channelScans, root.channelTxs, root.channelBandRxEnables,
                         root.channelBandTxEnables, root.channelTraffics);
        p.clearAleNets();
        for (i = 0; i < root.aleNetNames.length; ++i) {
            p.addAleNet([root.aleNetNames[i], root.aleNetAddresses[i], root.aleNetNetworks[i],
                         root.aleNetLinks[i], root.aleNetResponses[i], root.aleNetMembers[i]]);
        }
    }
    if (all || extent === "station") {
        p.setBandList(m.bandModel.getBands());
        p.setSelfAddressList(root.aleSelfAddrs, root.aleSelfNetworks, root.aleSelfPrimaries);
    }
    if (all || extent === "directory")
        p.setAddressList(m.contactModel.getContacts());
}
