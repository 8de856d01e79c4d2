// Link-controller receptions and events, turned into the signals with which
// the pages record activity, raise the inbound windows, show received calls
// and follow a call of their own.
//
// A frame whose message does not parse raises nothing: a reception or a link
// event made of half-decoded fields would be logged and shown as real.
// Received texts stay plain text on their way to QML; nothing here adds or
// reads markup.
#include <QDateTime>
#include <iostream>

#include "bus/log.h"
#include "linkcontrollerrxmsg.pb.h"
#include "qt_common/backend_stub_qt.h"

namespace tavrel {

namespace {

using Rx = LinkControllerRxMsg;

// Text fields reach QML up to their first zero byte.
QString text(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// The frequency in kHz as the reception texts print it: six significant
// digits, shortest form (7100000 Hz is "7100", 14313500 Hz "14313.5").
QString khz(double hz) { return QString::number(hz / 1000, 'g', 6); }

// The common tail of the selective-call text lines, starting with its own blank: a caller 1234 on
// 7100000 Hz gives " FROM 1234 / 7100 kHz".
QString where(const Rx& m) {
    return " FROM " + text(m.from_address()) + " / " + khz(m.frequency()) + " kHz";
}

// The substitute character of a received text, as the pages show it.
QString message_text(const Rx& m, QChar sub) {
    QString s = text(m.message());
    s.replace(QChar(0x1A), sub);
    return s;
}

// Group size of a selective call from its called address.
int group_size(const QString& called) {
    // The whole-address cases have to come before the suffix tests: 9990 also ends in 0 and would
    // otherwise give 1 instead of 7, and 0000 would give 3 instead of 4.
    if (called == QLatin1String("9990")) return 7;
    if (called == QLatin1String("9980")) return 6;
    if (called == QLatin1String("9970")) return 5;
    if (called == QLatin1String("0000")) return 4;
    // The longest run of zeros is tested first, since a shorter one matches too: 1000 gives 3,
    // 1200 gives 2, 1230 gives 1 and 1234 gives 0, meaning no group. The "--" of a missing address
    // also gives 0.
    if (called.endsWith(QLatin1String("000"))) return 3;
    if (called.endsWith(QLatin1String("00"))) return 2;
    if (called.endsWith(QLatin1String("0"))) return 1;
    return 0;
}

// Tests for an empty string only; an address made of blanks is kept as it is.
QString or_else(const QString& s, const char* empty) {
    return s.isEmpty() ? QString::fromLatin1(empty) : s;
}

// The fifteen-element reception record.
struct reception {
    // The dashes stay in whichever pair a reception does not use, so the pages get a placeholder
    // rather than an empty field.
    QString callsign = "--", selcall = "--", dest_callsign = "--", dest_selcall = "--";
    int selcall_type = 0, category = 0;
    // Only ale() overwrites ber and sinad; selective calls and SELCAL go out with these 30s, which
    // are then defaults and not measurements.
    int ber = 30, sinad = 30, arq = 0, message_type = 0;
    QString message;

    // The pages receive a plain list, so the position of each element is the contract: inserting
    // or reordering one shifts the meaning of those after it.
    QVariantList record(const Rx& m) const {
        // The time element is this machine's clock when the record is built, not the message's
        // timestamp. lc_reception therefore builds the record once and hands the same list to each
        // signal, which keeps the logged entry and the inbound window on the same second.
        return {callsign,
                selcall,
                dest_callsign,
                dest_selcall,
                selcall_type,
                category,
                static_cast<uint>(QDateTime::currentSecsSinceEpoch()),
                ber,
                sinad,
                arq,
                m.frequency(),
                message_type,
                message,
                text(m.channel_name()),
                text(m.network_name())};
    }
};

// Selective, test and page calls: the caller and called are selective-call
// numbers, or call signs in the ondrix form.
reception selective(const Rx& m, bool ondrix, const QString& called) {
    // The form decides both the type number and the pair that is filled: ondrix gives 7 with the
    // call signs, the plain form 4 with the selcall numbers. The other pair keeps its dashes.
    reception r;
    r.selcall_type = ondrix ? 7 : 4;
    if (ondrix) {
        r.callsign = text(m.from_address());
        r.dest_callsign = called;
    } else {
        r.selcall = text(m.from_address());
        r.dest_selcall = called;
    }
    // The accessor takes its spelling from the field in the message definition, so it cannot be
    // corrected here alone.
    r.category = m.catagory();
    r.arq = m.arq();
    r.message_type = m.message_type();
    return r;
}

// ALE and AQC-ALE receptions: call signs and the reception's link quality.
reception ale(const Rx& m, int type, const QString& called, const QString& message) {
    // The caller's address is taken as received, so it may be empty; only the called address has
    // had a placeholder put in by lc_reception. The two selcall fields keep their dashes.
    reception r;
    r.callsign = text(m.from_address());
    r.dest_callsign = called;
    r.selcall_type = type;
    r.category = m.catagory();
    r.ber = m.ber();
    r.sinad = m.sinad();
    r.arq = m.arq();
    r.message_type = m.message_type();
    r.message = message;
    return r;
}

// The link record: `linked` has the call type before the message type,
// `callStatus` after it.
QVariantList link_record(const Rx& m, bool call_type_first) {
    // The two values trade places at indexes 3 and 4, counted from 0: linked carries call type
    // then message type, callStatus the reverse. The rest of the record is the same for both, so a
    // receiver must know which signal it came from.
    const QVariant call_type = m.call_type(), message_type = m.message_type();
    return {text(m.to_address()),
            text(m.from_address()),
            text(m.message()),
            call_type_first ? call_type : message_type,
            call_type_first ? message_type : call_type,
            m.catagory(),
            m.ber(),
            m.sinad(),
            m.frequency(),
            text(m.channel_name()),
            text(m.network_name()),
            static_cast<qint64>(m.timestamp())};
}

// ParseFromString can leave a message partly filled when it fails, so a caller has to return on
// false and not read m.
bool parse(Rx& m, const std::string& data) {
    if (m.ParseFromString(data)) return true;
    TAVREL_LOGS(WARNING) << "FAILED TO PARSE" << std::endl;
    return false;
}

// Passed as the last argument of each inboundCall raised in lc_reception.
constexpr int inbound_call_type = 120;

}  // namespace

// Handles one received call or message. Receptions that belong in the activity log raise
// messageReceived first, with the full record; a text line or an inbound window follows where the
// kind has one. The inbound flag decides about the call window, not about the logging.
void backend_stub_qt::lc_reception(int type, const std::string& data) {
    Rx m;
    if (!parse(m, data)) return;
    const QString to = text(m.to_address());
    const QString from = text(m.from_address());

    switch (type) {
        case LCRX_CCIR_493_4_SELECTIVE:
        case LCRX_CCIR_493_4_ONDRIX_SELECTIVE: {
            // The placeholder goes into the record and the group lookup, while the text line below
            // uses the address as received, so a missing address leaves a gap there rather than
            // dashes.
            const QString called = or_else(to, "--");
            // The frame type led to this case for both forms; the message's own type field then
            // tells the ondrix form from the plain one.
            const QVariantList rec =
                selective(m, m.type() == LCRX_CCIR_493_4_ONDRIX_SELECTIVE, called).record(m);
            Q_EMIT messageReceived(rec);
            Q_EMIT scMessageReceived("RX SELCALL: TO " + to + where(m));
            // Worked out from the address alone: a call to 1200 is passed to the window as group
            // 2, one to 1234 as 0.
            const int group = group_size(called);
            TAVREL_LOGS(DEBUG) << "group is " << group << std::endl;
            if (m.inbound())
                Q_EMIT inboundCall(rec, group, text(m.group_name()), inbound_call_type);
            break;
        }
        case LCRX_CCIR_493_4_TEST:
        case LCRX_CCIR_493_4_ONDRIX_TEST: {
            // A test call is logged and shown as text but raises no inbound window. Its called
            // address gets no placeholder either.
            Q_EMIT messageReceived(
                selective(m, m.type() == LCRX_CCIR_493_4_ONDRIX_TEST, to).record(m));
            Q_EMIT scMessageReceived("RX SELCALL: TEST TO " + to + where(m));
            break;
        }
        case LCRX_CCIR_493_4_PAGE:
        case LCRX_CCIR_493_4_ONDRIX_PAGE: {
            reception r = selective(m, m.type() == LCRX_CCIR_493_4_ONDRIX_PAGE, to);
            // The text has to be in place before record() is called, because the list copies it.
            r.message = message_text(m, QChar(0x2588));
            const QVariantList rec = r.record(m);
            Q_EMIT messageReceived(rec);
            Q_EMIT scMessageReceived("RX SELCALL: PAGE TO " + to + where(m));
            const int group = group_size(to);
            // A page to this station is a private message whatever its
            // address; one to a group this station is in shows the group.
            if (m.inbound())
                Q_EMIT inboundMsg(rec, 0, QString());
            else if (group > 0)
                Q_EMIT inboundMsg(rec, group, text(m.group_name()));
            break;
        }
        case LCRX_CCIR_493_4_LOCATION_REQUEST:
            // Only the caller is passed on, and no activity record is made for a location request.
            Q_EMIT locationRequest(from);
            Q_EMIT scMessageReceived("RX SELCALL: LOCATION REQ TO " + to + where(m));
            break;
        case LCRX_CCIR_493_4_LOCATION_RESPONSE:
        case LCRX_CCIR_493_4_EMERGENCY_LOCATION: {
            // Responses and emergency reports share their decoding; this flag only selects the
            // signal and the wording of the text line.
            const bool emergency = type == LCRX_CCIR_493_4_EMERGENCY_LOCATION;
            const int status = m.gps_status();
            // The bits are tested from 0x20 down and the first one set wins: a status of 0x30
            // reports "No GPS Unit", not the missing response. Other bits are ignored, so a status
            // of 0x03 leaves error null and the position is used.
            const char* error = (status & 0x20)   ? "No GPS Unit"
                                : (status & 0x10) ? "No response from GPS Unit"
                                : (status & 0x08) ? "SELCALL Checksum Error"
                                : (status & 0x04) ? "GPS Unit Checksum Error"
                                                  : nullptr;
            // An error replaces the position, for an emergency too: the coordinates are then not
            // passed on at all.
            if (error)
                Q_EMIT locationMessageError(to, from, QString::fromLatin1(error));
            else if (emergency)
                Q_EMIT emergencyLocationMessage(to, from, m.gps_lat(), m.gps_lon());
            else
                Q_EMIT locationMessage(to, from, m.gps_lat(), m.gps_lon());
            // Raised with or without an error, so the text line shows the reception even when no
            // position came through. The parentheses are needed because + binds tighter than the
            // conditional.
            Q_EMIT scMessageReceived(
                (emergency ? "RX SELCALL: EMERGENCY LOC TO " : "RX SELCALL: LOCATION TO ") + to +
                where(m));
            break;
        }
        case LCRX_MIL_STD_188_141A_ALE: {
            const QString called = or_else(to, "--");
            // The 6 marks ALE in the record, where AQC-ALE below uses 5.
            const reception r = ale(m, 6, called, message_text(m, QChar(0x2588)));
            const QVariantList rec = r.record(m);
            Q_EMIT messageReceived(rec);
            QString event;
            // The group call value only changes the wording here; it is passed unchanged to the
            // inbound signals below, unlike selective calls, where the group comes from the
            // address.
            switch (m.group_call()) {
                case 8:
                    event = "RX ALE: ALLCALL TO " + to + " ";
                    break;
                case 9:
                    event = "RX ALE: ANYCALL TO " + to + " ";
                    break;
                case 10:
                    event = "RX ALE: NETCALL TO " + to + " ";
                    break;
                default:
                    // Without a called address the "TO" part is dropped, so the line goes straight
                    // on to the caller.
                    event = called != QLatin1String("--") ? "RX ALE: TO " + to + " "
                                                          : QStringLiteral("RX ALE: ");
            }
            // The message and the call have separate inbound flags, so one reception can raise
            // both windows, the message first, or neither.
            if (!r.message.isEmpty() && m.msg_inbound())
                Q_EMIT inboundMsg(rec, m.group_call(), text(m.group_name()));
            if (m.inbound())
                Q_EMIT inboundCall(rec, m.group_call(), text(m.group_name()), inbound_call_type);
            // With address type T, a line reads "RX ALE: TO ABC T XYZ BER 25 SN 10 / 7100 kHz".
            // Each prefix above ends in a blank, which this relies on.
            event += text(m.from_address_type()) + " " + from + " BER " + QString::number(m.ber()) +
                     " SN " + QString::number(m.sinad()) + " / " + khz(m.frequency()) + " kHz";
            Q_EMIT aleMessageReceived(event, false);
            break;
        }
        case LCRX_MIL_STD_188_141A_AQC: {
            // A missing called address becomes "?@?" here rather than dashes. This kind raises no
            // text line, so the record is the only trace of it in the log.
            const reception r = ale(m, 5, or_else(to, "?@?"), message_text(m, QChar(' ')));
            const QVariantList rec = r.record(m);
            Q_EMIT messageReceived(rec);
            if (!r.message.isEmpty()) Q_EMIT inboundMsg(rec, 0, text(m.group_name()));
            if (m.inbound()) Q_EMIT inboundCall(rec, 0, text(m.group_name()), inbound_call_type);
            break;
        }
        case LCRX_CCIR_493_4_SELECTIVE_REVERTIVE:
            // The called station's answer-back to this station's call.
            Q_EMIT revertiveHeard();
            Q_EMIT scMessageReceived("RX SELCALL: REVERTIVE" + where(m));
            break;
        case LCRX_SELCAL_SELECTIVE: {
            TAVREL_LOGS(DEBUG) << "Received selcal message:" << std::endl;
            TAVREL_LOGS(DEBUG) << "to_address: " << m.to_address().c_str() << std::endl;
            reception r;
            // The caller is a fixed word, as the message's from address is not used for this kind.
            // The type number comes from the message's call type instead of a constant.
            r.callsign = QStringLiteral("GROUND");
            r.dest_callsign = to;
            r.selcall_type = m.call_type();
            r.category = 100;
            const QVariantList rec = r.record(m);
            Q_EMIT messageReceived(rec);
            if (m.inbound()) Q_EMIT inboundCall(rec, 0, QStringLiteral("NONE"), inbound_call_type);
            break;
        }
        // Other types are dropped without a log line, though their data has already been parsed.
        default:
            break;
    }
}

// Works in two passes: the first switch answers events by type alone and returns, the second needs
// the fields and so runs only after a successful parse. An event whose signal gains an argument
// from the message has to move to the second switch.
void backend_stub_qt::lc_event(int type, const std::string& data) {
    // Events that carry nothing but their type.
    switch (type) {
        // Decoder aborts are logged and go no further; no page is told.
        case LCEVT_CCIR_DECODER_ABORT_EVENT:
            TAVREL_LOGS(DEBUG) << "Received CCIR DECODER_ABORT_EVENT" << std::endl;
            return;
        case LCEVT_ALE_DECODER_ABORT_EVENT:
            TAVREL_LOGS(DEBUG) << "Received ALE DECODER_ABORT_EVENT" << std::endl;
            return;
        case LCEVT_CALL_DETECT_EVENT:
            Q_EMIT callDetect();
            return;
        case LCEVT_TEST_SENT:
            Q_EMIT testSent();
            return;
        case LCEVT_CALL_SENT:
            Q_EMIT callSent();
            return;
        case LCEVT_MSG_SENT:
            Q_EMIT messageSent();
            return;
        case LCEVT_MSG_ACK:
            Q_EMIT messageAcked();
            return;
        case LCEVT_MSG_RESEND:
            Q_EMIT messageResending();
            return;
        case LCEVT_CW_SENT:
            Q_EMIT cwIdSent();
            return;
        case LCEVT_REVERTIVE_SENT:
            Q_EMIT revertiveSent();
            return;
        // Raises the same signal as an abort by LCEVT_LBT_ABORT, but without the lbtAbort that
        // names the channel.
        case LCEVT_CALL_ABORTED:
            Q_EMIT messageAbort();
            return;
        // Known and deliberately silent: the return keeps it from being parsed below.
        case LCEVT_CHAN_DETECT_EVENT:
            return;
        case LCEVT_SOUND_EVENT:
            Q_EMIT sounding();
            return;
        case LCEVT_SOUND_COMPLETE_EVENT:
            Q_EMIT soundingComplete();
            return;
        case LCEVT_ANYCALL_LINKING:
            Q_EMIT anycallLinking();
            return;
        case LCEVT_NETCALL_LINKING:
            Q_EMIT netcallLinking();
            return;
        case LCEVT_ALE_HANDSHAKE_COMPLETE:
            Q_EMIT aleHandshakeComplete();
            return;
        // Falls through to the parse, so a type known to neither switch can still log a parse
        // warning before it is ignored.
        default:
            break;
    }

    Rx m;
    if (!parse(m, data)) return;
    switch (type) {
        case LCEVT_LINK_FAILED:
            Q_EMIT linkFailed(text(m.message()));
            break;
        case LCEVT_CALL_LINKED:
            // true puts the call type before the message type; LCEVT_CALL_STATUS passes false for
            // the opposite order.
            Q_EMIT linked(link_record(m, true));
            break;
        case LCEVT_CALL_HUNGUP:
            // Only the frequency is passed, so a page learns where the link ended but not with
            // whom.
            Q_EMIT notInLink(m.frequency());
            break;
        case LCEVT_LBT_ABORT:
            // Two signals, the general abort first and then the one with channel and frequency. A
            // page listening to both sees its call end before it learns why; LCEVT_LBT_DETECT
            // reports activity without ending anything.
            Q_EMIT messageAbort();
            Q_EMIT lbtAbort(text(m.channel_name()), m.frequency());
            break;
        case LCEVT_LBT_DETECT:
            Q_EMIT lbtDetect(text(m.channel_name()), m.frequency());
            break;
        case LCEVT_USER_EVENT_MESSAGE:
            Q_EMIT userEventMessage(text(m.message()));
            break;
        case LCEVT_LQA:
            TAVREL_LOGS(DEBUG) << "Received LQA data: inbound: BER: " << m.lqa_ber_inbound()
                               << " SINAD: " << m.lqa_sinad_inbound()
                               << ", outbound: BER: " << m.lqa_ber_outbound()
                               << " SINAD: " << m.lqa_sinad_outbound();
            // Four bare numbers in a fixed order: the inbound pair, then the outbound pair, each
            // with BER before SINAD.
            Q_EMIT lqaExchange(m.lqa_ber_inbound(), m.lqa_sinad_inbound(), m.lqa_ber_outbound(),
                               m.lqa_sinad_outbound());
            break;
        case LCEVT_USER_STATUS_MESSAGE:
            Q_EMIT userStatusMessage(text(m.message()));
            break;
        case LCEVT_DTM_TRANSFER_STATUS:
            // The inbound flag goes along with the status text, so one signal serves transfers in
            // both directions.
            Q_EMIT dtmTransferStatus(text(m.message()), m.inbound());
            break;
        // This event and the abort below use no field, yet they sit behind the parse: unlike the
        // bare events above, data that does not parse suppresses them.
        case LCEVT_DTM_MESSAGE_SENT:
            Q_EMIT dtmMessageSent();
            break;
        case LCEVT_DTM_MESSAGE_ABORT:
            Q_EMIT dtmMessageAbort();
            break;
        case LCEVT_CALL_STATUS:
            Q_EMIT callStatus(link_record(m, false));
            break;
        case LCEVT_ALE_TEST_SENT:
            Q_EMIT aleTestSent(m.frequency(), m.link_activity());
            break;
        default:
            break;
    }
}

}  // namespace tavrel
