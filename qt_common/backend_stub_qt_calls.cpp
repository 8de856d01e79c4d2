// Calls and transmissions: one LinkControllerTxMsg per slot for the link
// controller's transmit queue. The engine sends no reply for these; what
// becomes of a call comes back on the link-controller event stream. Also the
// two link-controller commands that do get a reply, and the ALE-net import.
#include <QDebug>
#include <QFile>
#include <QUrl>

#include "codeplugs/alenet_csv.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "qt_common/backend_stub_qt.h"

namespace tavrel {

namespace {

using Tx = LinkControllerTxMsg;

// QString::toStdString() yields UTF-8 whatever the locale, so accented names and messages reach
// the engine unchanged. A null string becomes an empty one.
std::string utf8(const QString& s) { return s.toStdString(); }

// The selective-call variant chosen by the pages' call type; the open form
// for every other value.
MessageType selcall_variant(int type) {
    // The numbers 1 to 3 are a contract with the pages that call these slots. Zero, negative and
    // unknown values are not refused; they go out in the open form.
    switch (type) {
        case 1:
            return LCTX_CCIR_493_4_CODAN;
        case 2:
            return LCTX_CCIR_493_4_ICOM;
        case 3:
            return LCTX_CCIR_493_4_VERTEX;
        default:
            return LCTX_CCIR_493_4_OPEN;
    }
}

// The ALE group-call forms: ALLCALL, ANYCALL and their selective forms are
// written with the "@" and "?" of the ALE address set.
QString ale_address(const QString& a) {
    // Both words have seven letters, so a[7] is the first character after the word. The size
    // checks below make sure that it exists before it is read.
    const QString all = QStringLiteral("ALLCALL"), any = QStringLiteral("ANYCALL");
    if (a == all) return QStringLiteral("@?@");
    // One extra character makes the call selective: "ALLCALL5" becomes "@5@".
    if (a.startsWith(all) && a.size() == 8) return QStringLiteral("@") + a[7] + QStringLiteral("@");
    if (a == any) return QStringLiteral("@@?");
    // One extra character fills the last place: "ANYCALL5" becomes "@@5".
    if (a.startsWith(any) && a.size() == 8) return QStringLiteral("@@") + a[7];
    // Two extra characters fill the last two places: "ANYCALL12" becomes "@12".
    if (a.startsWith(any) && a.size() == 9) return QStringLiteral("@") + a[7] + a[8];
    // Ordinary addresses pass through untouched, and so does anything that misses the exact forms
    // above, such as "ALLCALL12" or a lower-case "allcall", because the comparisons are
    // case-sensitive.
    return a;
}

// AQC-ALE has only the two plain group calls.
QString aqc_address(const QString& a) {
    // Only the bare words are translated, each to a six-character pattern. A selective form such
    // as "ALLCALL5", which ale_address() would rewrite, is returned as it is here.
    if (a == QLatin1String("ALLCALL")) return QStringLiteral("@?@@?@");
    if (a == QLatin1String("ANYCALL")) return QStringLiteral("@@?@@?");
    return a;
}

// Appends one entry per list element, keeping order and duplicates. An empty list adds nothing, so
// the message then names no channel.
void add_channels(Tx& m, const QVariantList& channels) {
    for (const QVariant& c : channels) m.add_channels()->set_name(utf8(c.toString()));
}

// The fields common to the addressed CCIR 493-4 calls. Two neighbouring QString parameters mean
// that the compiler cannot notice swapped addresses: the order is to, then from, as in the slots.
void selcall(Tx& m, int preamble_len, const QString& to, const QString& from) {
    m.set_to_address(utf8(to));
    m.set_from_address(utf8(from));
    m.set_preamble_length(preamble_len);
}

// Used by the overloads that take both a network and a channel list; slots that have only one of
// the two set it themselves.
void on_network(Tx& m, const QString& network, const QVariantList& channels) {
    m.set_network(utf8(network));
    add_channels(m, channels);
}

// Shared by all send_ale_call() overloads, so the group-call translation and the four flags are
// handled alike. The flags are adjacent bools: a swapped pair would still compile, so keep the
// order the callers use.
void ale_call(Tx& m, const QString& address, bool lqa_test, bool link_on_test_complete,
              bool ignore_lbt, bool qsy_traffic) {
    m.set_to_address(utf8(ale_address(address)));
    m.set_ignore_lbt(ignore_lbt);
    m.set_qsy_traffic(qsy_traffic);
    // The two link-quality flags are copied independently; link_on_test_complete is sent even when
    // lqa_test is false.
    m.set_lqa_polling(lqa_test);
    m.set_lqa_polling_link(link_on_test_complete);
}

// The AQC counterpart of ale_call(): it has its own address translation and leaves the
// link-quality fields unset.
void aqc_call(Tx& m, const QString& to, bool ignore_lbt, bool qsy_traffic) {
    m.set_to_address(utf8(aqc_address(to)));
    m.set_ignore_lbt(ignore_lbt);
    m.set_qsy_traffic(qsy_traffic);
}

}  // namespace

// Every transmit slot ends here. The type and subtype are set first, then fill adds the fields of
// the particular call, and the serialized message goes to send(). The result is always 0, so it
// tells the caller nothing about whether the call was sent or answered.
int backend_stub_qt::tx_send(MessageType type, int subtype, const std::function<void(Tx&)>& fill) {
    Tx m;
    m.set_type(type);
    // The subtype arrives as a plain int and is cast without a check, so callers must pass a value
    // of the message's own subtype enum.
    m.set_subtype(static_cast<Tx::MsgSubtype>(subtype));
    // Slots with nothing to add pass nullptr, which makes an empty std::function; calling that
    // would throw. A filled one runs here, before tx_send() returns, which is why the slots'
    // lambdas may capture their parameters by reference.
    if (fill) fill(m);
    send(type, m.SerializeAsString());
    return 0;
}

// Selective calls (CCIR 493-4).

int backend_stub_qt::send_selective(int type, int preamble_len, QString to, QString from) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_SELECTIVE,
                   [&](Tx& m) { selcall(m, preamble_len, to, from); });
}

// Same call as the shorter overload, with the network and channels added; the shorter one leaves
// both fields unset.
int backend_stub_qt::send_selective(int type, int preamble_len, QString to, QString from,
                                    QString network, QVariantList channels) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_SELECTIVE, [&](Tx& m) {
        selcall(m, preamble_len, to, from);
        on_network(m, network, channels);
    });
}

int backend_stub_qt::send_test(int type, int preamble_len, QString to, QString from) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_TEST,
                   [&](Tx& m) { selcall(m, preamble_len, to, from); });
}

int backend_stub_qt::send_test(int type, int preamble_len, QString to, QString from,
                               QString network, QVariantList channels) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_TEST, [&](Tx& m) {
        selcall(m, preamble_len, to, from);
        on_network(m, network, channels);
    });
}

int backend_stub_qt::send_page(int type, int preamble_len, QString to, QString from,
                               QString message) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_PAGE, [&](Tx& m) {
        selcall(m, preamble_len, to, from);
        m.set_message(utf8(message));
    });
}

int backend_stub_qt::send_page(int type, int preamble_len, QString to, QString from,
                               QString message, QString network, QVariantList channels) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_PAGE, [&](Tx& m) {
        selcall(m, preamble_len, to, from);
        m.set_message(utf8(message));
        on_network(m, network, channels);
    });
}

int backend_stub_qt::send_location_req(int type, int preamble_len, QString to, QString from) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_LOCATION_REQUEST,
                   [&](Tx& m) { selcall(m, preamble_len, to, from); });
}

int backend_stub_qt::send_location_res(int type, int preamble_len, QString to, QString from,
                                       float lat, float lon, int status) {
    // Position and status are copied as given, with no range check or unit conversion here.
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_LOCATION_RESPONSE, [&](Tx& m) {
        selcall(m, preamble_len, to, from);
        m.set_gps_lat(lat);
        m.set_gps_lon(lon);
        m.set_gps_status(status);
    });
}

// Unlike the other calls with a channel list, this one has no network parameter, so it uses
// add_channels() directly instead of on_network().
int backend_stub_qt::send_emergency_location(int type, int preamble_len, QString to, QString from,
                                             float lat, float lon, int status,
                                             QVariantList channels) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_EMERGENCY_LOCATION, [&](Tx& m) {
        selcall(m, preamble_len, to, from);
        m.set_gps_lat(lat);
        m.set_gps_lon(lon);
        m.set_gps_status(status);
        add_channels(m, channels);
    });
}

// Takes no addresses: the message carries just the variant and the subtype.
int backend_stub_qt::send_selective_revertive(int type) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_SELECTIVE_REVERTIVE, nullptr);
}

int backend_stub_qt::send_test_revertive(int type) {
    return tx_send(selcall_variant(type), Tx::CCIR_493_4_TEST_REVERTIVE, nullptr);
}

// CW identification and tune.

int backend_stub_qt::send_cw(QString callsign, QString network, int wpm) {
    // The callsign travels in the from address, and no to address is set.
    return tx_send(LCTX_CW, Tx::SUBTYPE_EMPTY, [&](Tx& m) {
        m.set_from_address(utf8(callsign));
        m.set_network(utf8(network));
        m.set_cw_wpm(wpm);
    });
}

int backend_stub_qt::send_cw_hup(QString callsign, int wpm) {
    return tx_send(LCTX_CW_HUP, Tx::SUBTYPE_EMPTY, [&](Tx& m) {
        m.set_from_address(utf8(callsign));
        m.set_cw_wpm(wpm);
    });
}

int backend_stub_qt::send_nocw_hup() {
    qDebug().noquote() << "called send_nocw_hup()";
    return tx_send(LCTX_NOCW_HUP, Tx::SUBTYPE_EMPTY, nullptr);
}

int backend_stub_qt::send_tune(QString channel, int msec) {
    // Tune shares the CW message type and is told apart by its subtype alone. The duration in
    // milliseconds goes into the tune preamble field, and exactly one channel entry is added, even
    // if the name is empty.
    return tx_send(LCTX_CW, Tx::TUNE, [&](Tx& m) {
        m.set_tune_preamble(msec);
        m.add_channels()->set_name(utf8(channel));
    });
}

// MIL-STD-188-141A ALE.

int backend_stub_qt::send_ale_call(QString address, bool lqa_test, bool link_on_test_complete,
                                   bool ignore_lbt, bool qsy_traffic) {
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_CALL, [&](Tx& m) {
        ale_call(m, address, lqa_test, link_on_test_complete, ignore_lbt, qsy_traffic);
    });
}

int backend_stub_qt::send_ale_call(QString address, QString message, bool lqa_test,
                                   bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic) {
    // Adding a message does not change the subtype here, whereas the AQC calls switch to another
    // one when they carry text.
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_CALL, [&](Tx& m) {
        ale_call(m, address, lqa_test, link_on_test_complete, ignore_lbt, qsy_traffic);
        m.set_message(utf8(message));
    });
}

int backend_stub_qt::send_ale_call(QString to, QString network, QVariantList chans, bool lqa_test,
                                   bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic) {
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_CALL, [&](Tx& m) {
        ale_call(m, to, lqa_test, link_on_test_complete, ignore_lbt, qsy_traffic);
        on_network(m, network, chans);
    });
}

int backend_stub_qt::send_ale_call(QString to, QString message, QString network,
                                   QVariantList channels, bool lqa_test, bool link_on_test_complete,
                                   bool ignore_lbt, bool qsy_traffic, bool linkOption) {
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_CALL, [&](Tx& m) {
        ale_call(m, to, lqa_test, link_on_test_complete, ignore_lbt, qsy_traffic);
        m.set_message(utf8(message));
        on_network(m, network, channels);
        // The field has the opposite sense of the parameter: linkOption true sends nolink false.
        // The other overloads leave the field unset.
        m.set_nolink(!linkOption);
    });
}

// A channel test is a link-quality call. On a single channel there is no
// other channel to move to, so it goes out without listening first.
int backend_stub_qt::send_ale_test(QString to, QString network, QVariantList chans) {
    qDebug().noquote() << " sending ale channel test call to " + to;
    // Exactly one entry counts as single. Two channels, or an empty list, leave ignore_lbt false,
    // so listening stays on.
    const bool single = chans.size() == 1;
    qDebug().noquote() << (single ? "ONLY A SINGLE CHANNEL, disabling LBT"
                                  : "MORE THAN ONE, enabling LBT");
    for (const QVariant& c : chans) qDebug().noquote() << "adding channel " + c.toString();
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_CALL, [&](Tx& m) {
        // The fields are set here rather than through ale_call(), so the address is sent as given,
        // without the group-call translation.
        m.set_to_address(utf8(to));
        on_network(m, network, chans);
        m.set_ignore_lbt(single);
        m.set_qsy_traffic(false);
        m.set_lqa_polling(true);
        // The test only measures: no link is requested when it completes.
        m.set_lqa_polling_link(false);
    });
}

int backend_stub_qt::send_hangup() {
    // The hangup is addressed with a fixed pattern rather than to a particular station, so the
    // slot needs no parameter and keeps no record of whom was called.
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_HUP,
                   [](Tx& m) { m.set_to_address("?@?"); });
}

int backend_stub_qt::send_ale_sounding() {
    // With no network or channels in the message, the choice of where to sound is not made here;
    // the overload below names them.
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_SOUND, nullptr);
}

int backend_stub_qt::send_ale_sounding(QString network, QVariantList chans) {
    return tx_send(LCTX_MIL_STD_188_141A_ALE, Tx::MIL_STD_188_141A_SOUND,
                   [&](Tx& m) { on_network(m, network, chans); });
}

// AQC-ALE.

int backend_stub_qt::send_aqc_call(QString to, bool ignore_lbt, bool qsy_traffic) {
    return tx_send(LCTX_MIL_STD_188_141A_AQC, Tx::MIL_STD_188_141A_CALL,
                   [&](Tx& m) { aqc_call(m, to, ignore_lbt, qsy_traffic); });
}

int backend_stub_qt::send_aqc_call(QString to, QString network, QVariantList channels,
                                   bool ignore_lbt, bool qsy_traffic) {
    return tx_send(LCTX_MIL_STD_188_141A_AQC, Tx::MIL_STD_188_141A_CALL, [&](Tx& m) {
        aqc_call(m, to, ignore_lbt, qsy_traffic);
        on_network(m, network, channels);
    });
}

int backend_stub_qt::send_aqc_call(QString to, QString message, bool ignore_lbt, bool qsy_traffic) {
    // A call with text uses the DTM subtype instead of CALL; the overload with network and
    // channels does the same.
    return tx_send(LCTX_MIL_STD_188_141A_AQC, Tx::MIL_STD_188_141A_DTM, [&](Tx& m) {
        aqc_call(m, to, ignore_lbt, qsy_traffic);
        m.set_message(utf8(message));
    });
}

int backend_stub_qt::send_aqc_call(QString to, QString message, QString network,
                                   QVariantList channels, bool ignore_lbt, bool qsy_traffic) {
    return tx_send(LCTX_MIL_STD_188_141A_AQC, Tx::MIL_STD_188_141A_DTM, [&](Tx& m) {
        aqc_call(m, to, ignore_lbt, qsy_traffic);
        m.set_message(utf8(message));
        on_network(m, network, channels);
    });
}

int backend_stub_qt::send_aqc_sounding() {
    return tx_send(LCTX_MIL_STD_188_141A_AQC, Tx::MIL_STD_188_141A_SOUND, nullptr);
}

int backend_stub_qt::send_aqc_sounding(QString network, QVariantList chans) {
    return tx_send(LCTX_MIL_STD_188_141A_AQC, Tx::MIL_STD_188_141A_SOUND,
                   [&](Tx& m) { on_network(m, network, chans); });
}

// Link-controller commands.

int backend_stub_qt::tx_abort() { return lc_send(LC_TX_ABORT, nullptr); }
// Like tx_abort(), this goes through lc_send() instead of tx_send(), and hands back that
// function's result rather than a fixed 0.
int backend_stub_qt::scan_resume() { return lc_send(LC_SCAN_RESUME, nullptr); }

// ALE-net import. The path comes from a file dialog as a URL: Qt's own
// conversion keeps spaces, "#" and non-ASCII names whole; a URL that is not
// a local file is refused without reading anything.
void backend_stub_qt::loadAleNetCsv(QString path) {
    const QUrl url(path);
    if (!url.isLocalFile()) {
        qDebug().noquote() << "not a local file: " + path;
        // Both ways out of this slot emit the result signal once, so a page waiting for it gets an
        // answer after a refusal too.
        Q_EMIT loadAleNetCsvResult(false, QString(), "Not a local file: " + path);
        return;
    }
    std::string out, result;
    // encodeName() turns the path into the byte encoding the system uses for file names, which
    // need not be the UTF-8 that utf8() gives.
    const int ret =
        readAndValidateAleNetCsv(QFile::encodeName(url.toLocalFile()).toStdString(), out, result);
    qDebug().noquote() << "ret was " + QString::number(ret);
    qDebug().noquote() << "emitting signal";
    // Only a return of 0 counts as success. Both strings are passed on in either case, so the
    // receiver must look at the flag first.
    Q_EMIT loadAleNetCsvResult(ret == 0, QString::fromStdString(out),
                               QString::fromStdString(result));
}

}  // namespace tavrel
