// The dispatcher: every frame from the engine enters here, on the GUI thread,
// and leaves as signals emitted synchronously, so QML has handled one frame
// before the next is read. A reply is the request's own message with its
// type replaced by OK or ERR; nothing ties it to its request but its type.
//
// A frame that does not parse is dropped with a log line, and a reply whose
// inner message does not parse takes its error path: fields decoded from a
// broken message are never handed to the pages as a success.
#include <iostream>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "backendmsg.pb.h"
#include "bus/log.h"
#include "channeldbctrlmsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// Text fields reach QML up to their first zero byte.
QString text(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// Parses a reply; false (after the diagnostic line) when it does not parse.
template <class Msg>
bool parse_reply(Msg& m, const std::string& data, const char* where) {
    // The message object belongs to the caller, who reads its fields after a true result. After
    // false it may hold part of the data.
    if (m.ParseFromString(data)) return true;
    TAVREL_LOGS(WARNING) << where << ": reply FAILED TO PARSE" << std::endl;
    return false;
}

// The reply rule: true when the reply parsed and reports success; otherwise
// the diagnostic line (unless `quiet`) and false.
template <class Msg>
bool reply_ok(Msg& m, const std::string& data, const char* where, int line, bool quiet = false) {
    // Parsing has its own log line in parse_reply, which `quiet` does not suppress: a quiet caller
    // hides an ordinary refusal but not a broken message.
    const bool parsed = parse_reply(m, data, where);
    if (parsed && m.type() == OK) return true;
    if (!quiet)
        TAVREL_LOGS(WARNING) << where << ":" << line << " unexpected response: " << int(m.type())
                             << (parsed ? "" : " (unparsed)") << std::endl;
    return false;
}

// Eight parallel lists, one per column: index i in each of them belongs to the same channel. add()
// appends to all eight, and that is what keeps them aligned; a new column needs its append there
// too.
struct channel_columns {
    QVariantList names, frequencies, modes, scans, txs, rx, tx, traffics;
    void add(const std::string& name, double freq, const std::string& mode, int scan, bool t,
             bool brx, bool btx, bool traffic) {
        names << text(name);
        frequencies << freq;
        modes << text(mode);
        scans << scan;
        txs << t;
        rx << brx;
        tx << btx;
        traffics << traffic;
    }
};

struct network_columns {
    QVariantList names, dwells, types, sounds, preambles, reports, voices, txs, filters, channels;
};

// Linear search through a short literal list, used where the wanted types do not form one unbroken
// range.
bool in(int type, std::initializer_list<int> types) {
    for (int t : types)
        if (t == type) return true;
    return false;
}

// The gaps are deliberate parts of the test: 816 and 820 are accepted, while 817 to 819, 821 and
// 834 are not and go on to the dispatcher's later tests.
bool is_lc_command(int t) {
    return t == 759 || (t >= 800 && t <= 806) || (t >= 810 && t <= 816) || t == 820 ||
           (t >= 822 && t <= 833) || (t >= 835 && t <= 841) || (t >= 845 && t <= 851);
}

// Lists more types than rc_reply has cases for. The rest, such as VOLUME_UP or SET_SCAN, reach its
// default branch, where a failure alone is reported.
bool is_rc_reply(int t) {
    return in(t, {SET_FREQUENCY,
                  CHANGE_DRIVER,
                  GET_SERIAL_DEVICES,
                  CHANGE_SERIAL_DEVICE,
                  GET_SUPPORTED_RADIOS,
                  CHANGE_PTT_DEVICE,
                  CHANGE_PTT_TYPE,
                  GET_CHANNEL,
                  OPEN_DRIVER,
                  CHANNEL_UP,
                  CHANNEL_DOWN,
                  CHANGE_MODE,
                  CHANGE_AGC,
                  CHANGE_SQUELCH,
                  SET_MEM_MODE,
                  SET_SCAN,
                  VOLUME_UP,
                  VOLUME_DOWN,
                  SET_MODE_DATA,
                  SET_MODE_VOICE,
                  SET_USE_DATA_MODE,
                  SET_PULL_RTS_HIGH,
                  SET_PULL_DTR_HIGH,
                  GLOBAL_TX_ENABLE,
                  VOLUME_SET,
                  SET_RELEASE,
                  GET_RADIO_CAPS,
                  USER_MUTE_DISABLE});
}

// The range test depends on the numeric order of the enum values between its two ends; the types
// outside that range are named one by one.
bool is_lc_reception(int t) {
    return (t >= LCRX_CCIR_493_4_SELECTIVE && t <= LCRX_CCIR_493_4_ONDRIX_TEST) ||
           in(t, {LCRX_CCIR_493_4_LOCATION_REQUEST, LCRX_CCIR_493_4_LOCATION_RESPONSE,
                  LCRX_CCIR_493_4_EMERGENCY_LOCATION, LCRX_MIL_STD_188_141A_ALE,
                  LCRX_MIL_STD_188_141A_AQC, LCRX_SELCAL_SELECTIVE,
                  LCRX_CCIR_493_4_SELECTIVE_REVERTIVE});
}

// Types accepted without any action. Naming them here keeps them out of the dispatcher's
// "Unhandled response" warning.
bool is_quiet(int t) {
    return in(t, {DEC_CCIR_493_4, DEC_MIL_STD_188_141A_ALE, DEC_MIL_STD_188_141A_AQC, DEC_SELCAL,
                  DEC_CCIR_493_4_REVERTIVE}) ||
           (t >= DEC_CCIR_DECODER_ABORT_EVENT && t <= DEC_DECODER_SOUNDING_SAMPLE);
}

}  // namespace

// A macro because __PRETTY_FUNCTION__ and __LINE__ must expand inside the handler that uses it; in
// a helper function they would name the helper. It is undefined again after the last handler.
#define TAVREL_OK(m, data) reply_ok(m, data, __PRETTY_FUNCTION__, __LINE__)

// Unwraps the envelope and hands its inner bytes to one handler, chosen by the envelope's type
// alone. The tests form a single chain in which the first match wins, so a new range must not
// overlap an earlier one. The handlers run to completion before this returns.
void backend_stub_qt::backend_recv(const QByteArray& frame) {
    BackendMsg msg;
    if (!msg.ParseFromArray(frame.constData(), frame.size())) {
        TAVREL_LOGS(WARNING) << __PRETTY_FUNCTION__ << ":" << __LINE__
                             << " frame from the engine does not parse, dropped (" << frame.size()
                             << " bytes)" << std::endl;
        return;
    }
    const int type = msg.type();
    // A reference into msg, not a copy. It stays valid because the handlers finish while msg is
    // still alive; a handler that deferred its work would need its own copy.
    const std::string& data = msg.data();

    // The numeric ranges have holes: 25, 37 and 55, for instance, belong to none of the database
    // handlers and fall through to the tests below.
    if (type >= 10 && type <= 14)
        address_reply(type, data);
    else if (in(type, {20, 21, 22, 23, 24, 26}))
        alenet_reply(type, data);
    else if ((type >= 30 && type <= 36) || type == 38 || type == 39)
        channel_reply(type, data);
    else if (type == 42 || type == 43)
        lqa_reply(type, data);
    else if ((type >= 50 && type <= 54) || type == 56 || type == 57)
        network_reply(type, data);
    else if (type >= 60 && type <= 63)
        settings_reply(type, data);
    else if (is_lc_command(type))
        lc_reply(type, data);
    else if (is_rc_reply(type))
        rc_reply(type, data);
    else if ((type >= CHANNEL && type <= SQUELCH_CHANGED) || type == PTT_ERROR || type == ERR)
        radio_event(type, data);
    else if (in(type, {SINK_GET_DEVICES, SET_OUTPUT_LEVEL, STREAM_CLOSE_DEVICE, SOURCE_GET_DEVICES,
                       STREAM_OPEN_DEVICE, SET_INPUT_LEVEL, TX_COMPLETE, TX_ACTIVE, SINK_TX_ABORT,
                       AUDIO_IF_ERROR, AUDIO_IF_FATAL, AUDIO_IF_OPEN}))
        audio_reply(type, data);
    else if (in(type, {TX_ABORT, ENC_SET_ID, DEC_SET_ID, DEC_SET_CALL_DETECT_THRESHOLD,
                       DEC_SET_SC_CALL_DETECT_THRESHOLD, DEC_SET_MS110_DV_ENABLE}))
        codec_reply(type, data);
    else if (is_lc_reception(type))
        lc_reception(type, data);
    else if (type >= LCEVT_CCIR_DECODER_ABORT_EVENT && type <= LCEVT_ALE_TEST_SENT &&
             type != LCEVT_MSG_NAK && type != LCEVT_DTM_MESSAGE_RECVD)
        lc_event(type, data);
    else if (type == LOG_EVENT)
        log_event(data);
    else if (type == RAW_SINK_DATA)
        raw_data_handler(data);  // every raw block, whatever its own type
    else if (is_quiet(type)) {
        // The decoder's own frames: receptions reach the pages through the
        // link controller.
    } else
        TAVREL_LOGS(WARNING) << __PRETTY_FUNCTION__ << ":" << __LINE__ << " Unhandled response "
                             << type << std::endl;
}

// Shows the pattern of the database handlers: parse and check, answer the form that asked, then
// either raise one error and return, or turn the lists into signals. On success, types without a
// branch at the end raise nothing more.
void backend_stub_qt::address_reply(int type, const std::string& data) {
    AddressDbCtrlMsg m;
    const bool ok = TAVREL_OK(m, data);
    // Sent before the failure check, so the asker hears the outcome either way. After a failed
    // parse the address and network may be empty.
    if (type == NEW_ADDRESS) Q_EMIT entryAnswered(type, ok, text(m.address()), text(m.network()));
    if (!ok) {
        switch (type) {
            case FIND_ADDRESS:
                Q_EMIT addressDbError("Find addresss failed.");
                break;
            case GET_ADDRESSES:
                Q_EMIT addressDbError("Get addresses failed");
                break;
            default:
                Q_EMIT addressDbError("DB change failed");
        }
        return;
    }
    if (type == FIND_ADDRESS) {
        Q_EMIT addressDbFindAddress(text(m.address()), text(m.network()), m.primary());
    } else if (type == GET_ADDRESSES) {
        // Three parallel lists; the same index in each belongs to one address. An empty reply
        // still raises the signal, with empty lists.
        QVariantList addresses, networks, primaries;
        for (const DbAddress& a : m.addresses()) {
            addresses << text(a.address());
            networks << text(a.network());
            primaries << a.primary();
        }
        Q_EMIT addressDbGetAddresses(addresses, networks, primaries);
    }
}

void backend_stub_qt::alenet_reply(int type, const std::string& data) {
    AleNetDbCtrlMsg m;
    const bool ok = TAVREL_OK(m, data);
    // The second text is empty because a net is identified by its name alone, where an address is
    // given with its network.
    if (type == NEW_NET) Q_EMIT entryAnswered(type, ok, text(m.name()), QString());
    if (!ok) {
        switch (type) {
            case NEW_NET:
                Q_EMIT aleNetDbError("Get net failed");
                break;
            case MOD_NET:
                Q_EMIT aleNetDbError("Modify net failed");
                break;
            case FIND_NET:
                Q_EMIT aleNetDbError("Find net failed");
                break;
            case GET_NETS:
                Q_EMIT aleNetDbError("Get nets failed");
                break;
            default:
                Q_EMIT aleNetDbError("Delete net failed");
        }
        return;
    }
    if (type == FIND_NET) {
        Q_EMIT aleNetDbFindNet({text(m.name())}, {text(m.address())}, {text(m.network())},
                               {m.link()}, {m.response()}, {text(m.members())});
    } else if (type == GET_NETS) {
        // Six parallel lists, filled in one pass so that index i describes one net in all of them.
        QVariantList names, addresses, networks, links, responses, members;
        for (const DbAleNet& n : m.nets()) {
            names << text(n.name());
            addresses << text(n.address());
            networks << text(n.network());
            links << n.link();
            responses << n.response();
            members << text(n.members());
        }
        Q_EMIT aleNetDbGetNets(names, addresses, networks, links, responses, members);
    }
}

void backend_stub_qt::channel_reply(int type, const std::string& data) {
    ChannelDbCtrlMsg m;
    // Deleting a name that does not exist is an expected answer, so deletions are checked quietly.
    // The page is still told: the error switch below ends in the "No channel by this name" text
    // for them.
    const bool deletion = type == DELETE_CHANNEL || type == DELETE_CHANNELS;
    const bool ok = reply_ok(m, data, __PRETTY_FUNCTION__, __LINE__, deletion);
    if (type == NEW_CHANNEL || type == MOD_CHANNEL)
        Q_EMIT entryAnswered(type, ok, text(m.name()), QString());
    // Returning here, ahead of the label code, means a failed list leaves channel_labels and
    // channel_label_names as the last good reply filled them.
    if (!ok) {
        switch (type) {
            case NEW_CHANNEL:
                Q_EMIT channelDbError("New channel failed");
                break;
            case MOD_CHANNEL:
                Q_EMIT channelDbError("Edit channel failed");
                break;
            case FIND_CHANNEL:
                Q_EMIT channelDbError("Find channel failed");
                break;
            case FIND_CHANNEL_BY_NAME:
                Q_EMIT channelDbError("Find channel by name failed");
                break;
            case FIND_CHANNELS:
                Q_EMIT channelDbError("Find channels failed");
                break;
            case GET_CHANNELS:
            case GET_CHANNELS_FILTERED:
                Q_EMIT channelDbError("Get channels failed");
                break;
            default:
                Q_EMIT channelDbError("No channel by this name to delete");
        }
        return;
    }
    // Used for one channel as well as for many, so a single find delivers the same eight columns,
    // each with one entry.
    channel_columns c;
    if (type == NEW_CHANNEL) {
        Q_EMIT channelDbNewChannelOk();
    } else if (type == FIND_CHANNEL || type == FIND_CHANNEL_BY_NAME) {
        c.add(m.name(), m.frequency(), m.mode(), m.scan(), m.tx(), m.bandrxenable(),
              m.bandtxenable(), m.traffic());
        Q_EMIT channelDbFindChannel(c.names, c.frequencies, c.modes, c.scans, c.txs, c.rx, c.tx,
                                    c.traffics);
    } else if (type == FIND_CHANNELS || type == GET_CHANNELS || type == GET_CHANNELS_FILTERED) {
        // True for the full and the filtered list, false for FIND_CHANNELS: a search result must
        // not replace the stored labels.
        const bool labels = type != FIND_CHANNELS;
        if (labels) {
            // The two label lists are cleared and filled together, so an index into channel_labels
            // finds the bare name at the same index in channel_label_names.
            channel_labels.clear();
            channel_label_names.clear();
        }
        for (const DbChannel& ch : m.channels()) {
            c.add(ch.name(), ch.frequency(), ch.mode(), ch.scan(), ch.tx(), ch.bandrxenable(),
                  ch.bandtxenable(), ch.traffic());
            if (labels) {
                // The frequency is divided by 1000 and shown with at most six significant digits:
                // 7102500 becomes "7102.5 kHz", while 14109570 is rounded to "14109.6 kHz". The
                // label is for display; the exact value travels in the frequency column.
                channel_labels << text(ch.name()) + ", " +
                                      QString::number(ch.frequency() / 1000, 'g', 6) + " kHz";
                channel_label_names << text(ch.name());
            }
        }
        if (labels)
            Q_EMIT channelDbGetChannels(c.names, c.frequencies, c.modes, c.scans, c.txs, c.rx, c.tx,
                                        c.traffics);
        else
            Q_EMIT channelDbFindChannels(c.names, c.frequencies, c.modes, c.scans, c.txs, c.rx,
                                         c.tx, c.traffics);
    }
}

// The dispatcher sends two types here, so whatever is not LQA_GET_SORTED is treated as the
// historical request, in the error text as well as in the result.
void backend_stub_qt::lqa_reply(int type, const std::string& data) {
    LqaDbCtrlMsg m;
    if (!TAVREL_OK(m, data)) {
        Q_EMIT lqaDbError(type == LQA_GET_SORTED ? "Get sorted LQA failed"
                                                 : "Get historical LQA failed");
        return;
    }
    if (type == LQA_GET_SORTED) {
        // Parallel columns again: one frequency with its ber and sinad per index, in the order the
        // reply lists them.
        QVariantList freqs, bers, sinads;
        for (const Lqa& l : m.lqa()) {
            freqs << l.frequency();
            bers << double(l.ber());
            sinads << double(l.sinad());
        }
        Q_EMIT lqaDbGetSortedLqa(freqs, bers, sinads);
    } else {
        QVariantList lqas;
        for (const HistoricalLqa& h : m.historical_lqa()) lqas << h.lqa();
        Q_EMIT lqaDbGetHistoricalLqa(text(m.address()), lqas);
    }
}

void backend_stub_qt::network_reply(int type, const std::string& data) {
    NetworkDbCtrlMsg m;
    const bool ok = TAVREL_OK(m, data);
    // A scan change, MOD_NETWORK_SCAN, is not answered this way, though its failure shares the
    // error text of MOD_NETWORK below.
    if (type == NEW_NETWORK || type == MOD_NETWORK)
        Q_EMIT entryAnswered(type, ok, text(m.name()), QString());
    if (!ok) {
        switch (type) {
            case NEW_NETWORK:
                Q_EMIT networkDbError("New network failed");
                break;
            case MOD_NETWORK:
            case MOD_NETWORK_SCAN:
                Q_EMIT networkDbError("Modify network failed");
                break;
            case FIND_NETWORK:
                Q_EMIT networkDbError("Find network failed");
                break;
            case GET_NETWORKS:
                Q_EMIT networkDbError("Get network failed");
                break;
            default:
                Q_EMIT networkDbError("Delete network failed");
        }
        return;
    }
    if (type == FIND_NETWORK) {
        Q_EMIT networkDbFindNetwork({text(m.name())}, {m.dwell()}, {m.call_type()}, {m.sound()},
                                    {m.preamble()}, {text(m.report_sys())}, {m.voice()}, {m.tx()},
                                    {m.filter_short_addrs()}, {text(m.channels())});
    } else if (type == GET_NETWORKS) {
        // The stored list is rebuilt from scratch by each good GET_NETWORKS reply; a failed one
        // has returned above and leaves it standing.
        network_list.clear();
        // One flat list instead of columns: each network takes ten consecutive values, so network
        // n starts at index 10 * n. Adding or dropping a value shifts all that follows, and the
        // reader of the signal must change with it.
        QVariantList flat;
        for (const DbNet& n : m.networks()) {
            const QString channels = text(n.channels());
            // A network without channels sends a single blank as its tenth value, while the stored
            // record below is built from the unpadded text.
            flat << text(n.name()) << n.dwell() << n.type() << n.sound() << n.preamble()
                 << text(n.report_sys()) << n.voice() << n.tx() << n.filter_short_addrs()
                 << (channels.isEmpty() ? QString(" ") : channels);
            Network rec;
            rec.name = text(n.name()).toStdString();
            rec.type = n.type();
            // Empty parts are kept, so positions match the text: "A,,B" gives three names, the
            // middle one empty. An empty channel text therefore gives one empty name, not an empty
            // vector.
            for (const QString& c : channels.split(',', Qt::KeepEmptyParts))
                rec.channel_names.push_back(c.toStdString());
            network_list.push_back(rec);
        }
        Q_EMIT networkDbGetNetworks(flat);
    }
}

void backend_stub_qt::settings_reply(int type, const std::string& data) {
    SettingsDbCtrlMsg m;
    const bool ok = TAVREL_OK(m, data);
    // Stays empty unless a queued entry for this setting is found. When it holds a value, that
    // value is sent to the page in place of the one in the reply.
    std::optional<std::string> written;
    // setting_reads holds a queue per setting name, with one entry used up by each GET_SETTING
    // reply. This pairs entries with replies by order alone, so it relies on replies for a name
    // arriving in the order of their requests. It runs before the failure check because a refused
    // read must use up its entry too; otherwise the next reply would be given the wrong one.
    if (type == GET_SETTING) {
        const auto reads = setting_reads.find(m.config_name());
        if (reads != setting_reads.end()) {
            written = reads->second.front();
            reads->second.pop_front();
            // Removing an emptied queue keeps the rule that a name present in the map has at least
            // one entry, which the front() above needs.
            if (reads->second.empty()) setting_reads.erase(reads);
        }
    }
    if (!ok) {
        switch (type) {
            case NEW_SETTING:
                Q_EMIT settingsDbError("New setting failed");
                break;
            case MOD_SETTING:
                Q_EMIT settingsDbError("Modify setting failed");
                break;
            case DELETE_SETTING:
                Q_EMIT settingsDbError("Delete setting failed");
                break;
            default:
                Q_EMIT settingsDbError("Get setting failed");
        }
        return;
    }
    // Successful writes and deletions raise nothing. For a read, suppose the queue gave "5" and
    // the reply says "3": the page is sent "5".
    if (type == GET_SETTING)
        Q_EMIT settingsDbGetSetting(QVariant(text(m.config_name())),
                                    QVariant(text(written ? *written : m.config_value())));
}

// The type is unnamed because all link controller commands are treated alike: success is silent
// and a failure raises one common error.
void backend_stub_qt::lc_reply(int, const std::string& data) {
    LinkControllerCtrlMsg m;
    if (!TAVREL_OK(m, data)) Q_EMIT LinkControllerCtrlError("Set command failed");
}

#undef TAVREL_OK

}  // namespace tavrel
