// The database request slots: own addresses, link quality, channels,
// networks, ALE nets and engine settings. Each builds one request, sends it
// and returns 0; the reply comes back through the dispatcher. No argument is
// validated here: the database decides.
#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// send_msg puts this into reply_to for each request except modNetworkScan's, which opts out.
const char* const requester = "127.0.0.1:5000";

// toStdString always yields UTF-8, whatever the locale, which is the encoding protobuf expects in
// its string fields. Names used as map keys further down rely on the same conversion.
std::string utf8(const QString& s) { return s.toStdString(); }

// A list of hertz values from QML, as whole numbers (a text that is not a
// number gives 0).
template <class Repeated>
void add_frequencies(Repeated* out, const QVariantList& freqs) {
    // Each value passes through int before it is widened to double, so a fractional number is
    // rounded to whole hertz: 7100000.4 goes out as 7100000. An empty list leaves the repeated
    // field empty.
    for (const QVariant& f : freqs) out->Add(static_cast<double>(f.toInt()));
}

// Last step of each slot here: the caller fills its fields, then this stamps the type and the
// reply address, serializes and sends. The message is taken by non-const reference because it is
// still being completed.
template <class Msg>
int send_msg(backend_stub_qt* b, MessageType type, Msg& m, bool with_reply_to = true) {
    // The type goes out twice, inside the message and as the first argument of send. Setting both
    // from one parameter keeps them from disagreeing.
    m.set_type(type);
    if (with_reply_to) m.set_reply_to(requester);
    b->send(type, m.SerializeAsString());
    // The 0 is a constant, not a result: it says nothing about whether the request was sent or
    // accepted.
    return 0;
}

}  // namespace

// Own addresses.

int backend_stub_qt::newAddress(QString address, QString network, int primary) {
    AddressDbCtrlMsg m;
    m.set_address(utf8(address));
    m.set_network(utf8(network));
    // QML passes an int here; anything but 0, a negative number included, counts as primary.
    m.set_primary(primary != 0);
    return send_msg(this, NEW_ADDRESS, m);
}

int backend_stub_qt::modAddress(QString old_address, QString old_network, QString address,
                                QString network, int primary) {
    // The old address and network travel beside the new ones, so the request still names the entry
    // being changed when either of the two is what changes. All four have to be filled, even for a
    // change of the primary flag alone.
    AddressDbCtrlMsg m;
    m.set_old_address(utf8(old_address));
    m.set_old_network(utf8(old_network));
    m.set_address(utf8(address));
    m.set_network(utf8(network));
    m.set_primary(primary != 0);
    return send_msg(this, MOD_ADDRESS, m);
}

int backend_stub_qt::deleteAddress(QString address, QString network) {
    // An entry is named by address and network together, as in findAddress; the address alone is
    // not enough to fill the request.
    AddressDbCtrlMsg m;
    m.set_address(utf8(address));
    m.set_network(utf8(network));
    return send_msg(this, DELETE_ADDRESS, m);
}

int backend_stub_qt::findAddress(QString address, QString network) {
    AddressDbCtrlMsg m;
    m.set_address(utf8(address));
    m.set_network(utf8(network));
    return send_msg(this, FIND_ADDRESS, m);
}

int backend_stub_qt::getAllAddresses() {
    // No field is set besides the type and the reply address: the type alone asks for the whole
    // list.
    AddressDbCtrlMsg m;
    return send_msg(this, GET_ADDRESSES, m);
}

// Link quality.

int backend_stub_qt::getSortedLqa(QVariantList freqs, QString address, int days, int window_hours,
                                  bool sorted, int offset_hours) {
    LqaDbCtrlMsg m;
    add_frequencies(m.mutable_frequencies(), freqs);
    m.set_address(utf8(address));
    m.set_days(days);
    m.set_window_hours(window_hours);
    m.set_sorted(sorted);
    m.set_offset_hours(offset_hours);
    return send_msg(this, LQA_GET_SORTED, m);
}

int backend_stub_qt::getHistoricalLqa(QVariantList freqs, QString address, int days) {
    // Unlike getSortedLqa this sets no window, sorting or offset, so those fields keep their
    // protobuf defaults.
    LqaDbCtrlMsg m;
    add_frequencies(m.mutable_frequencies(), freqs);
    m.set_address(utf8(address));
    m.set_days(days);
    return send_msg(this, LQA_GET_HISTORICAL, m);
}

// Channels.

namespace {
// Shared by newChannel and modChannel so that both send the same set of fields and differ only in
// the request type. A field added here reaches both.
ChannelDbCtrlMsg channel_msg(const QString& name, double freq, const QString& mode, bool scan,
                             bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic) {
    ChannelDbCtrlMsg m;
    m.set_name(utf8(name));
    m.set_frequency(freq);
    m.set_mode(utf8(mode));
    // scan is sent as a number, 1 or 0, while the flags after it are set as plain booleans.
    m.set_scan(scan ? 1 : 0);
    m.set_tx(tx);
    m.set_bandrxenable(bandRxEnable);
    m.set_bandtxenable(bandTxEnable);
    m.set_traffic(traffic);
    return m;
}
}  // namespace

int backend_stub_qt::newChannel(QString name, double freq, QString mode, bool scan, bool tx,
                                bool bandRxEnable, bool bandTxEnable, bool traffic) {
    ChannelDbCtrlMsg m =
        channel_msg(name, freq, mode, scan, tx, bandRxEnable, bandTxEnable, traffic);
    return send_msg(this, NEW_CHANNEL, m);
}

int backend_stub_qt::modChannel(QString name, double freq, QString mode, bool scan, bool tx,
                                bool bandRxEnable, bool bandTxEnable, bool traffic) {
    // The message holds a single name and no old one, unlike modAddress, so this request cannot
    // express a rename.
    ChannelDbCtrlMsg m =
        channel_msg(name, freq, mode, scan, tx, bandRxEnable, bandTxEnable, traffic);
    return send_msg(this, MOD_CHANNEL, m);
}

int backend_stub_qt::deleteChannel(QString name) {
    ChannelDbCtrlMsg m;
    m.set_name(utf8(name));
    return send_msg(this, DELETE_CHANNEL, m);
}

int backend_stub_qt::deleteChannels() {
    // Clearing all channels has a request type of its own; it is not a deleteChannel with an empty
    // name.
    ChannelDbCtrlMsg m;
    return send_msg(this, DELETE_CHANNELS, m);
}

int backend_stub_qt::findChannel(double freq) {
    // The frequency goes out as the double it came in as, without the rounding to whole hertz that
    // findChannels gets from add_frequencies.
    ChannelDbCtrlMsg m;
    m.set_frequency(freq);
    return send_msg(this, FIND_CHANNEL, m);
}

int backend_stub_qt::findChannel(QString name) {
    ChannelDbCtrlMsg m;
    m.set_name(utf8(name));
    // The two overloads differ in request type as well as in the field they fill, so the type has
    // to follow the field when either is changed.
    return send_msg(this, FIND_CHANNEL_BY_NAME, m);
}

int backend_stub_qt::findChannels(QVariantList freqs) {
    ChannelDbCtrlMsg m;
    add_frequencies(m.mutable_frequencies(), freqs);
    return send_msg(this, FIND_CHANNELS, m);
}

int backend_stub_qt::getChannels() {
    ChannelDbCtrlMsg m;
    return send_msg(this, GET_CHANNELS, m);
}

int backend_stub_qt::getChannelsFiltered(QString name) {
    ChannelDbCtrlMsg m;
    // The filter text travels in the name field exactly as given; no wildcard is added and nothing
    // is trimmed.
    m.set_name(utf8(name));
    return send_msg(this, GET_CHANNELS_FILTERED, m);
}

// Networks.

namespace {
// The pages send the dwell negated for a network that is not scanned.
NetworkDbCtrlMsg network_msg(const QString& name, int dwell, int type, int sound, int preamble,
                             const QString& report_sys, bool voice, bool tx,
                             bool filter_short_addrs, const QString& channels) {
    NetworkDbCtrlMsg m;
    m.set_name(utf8(name));
    // The dwell keeps its sign on the way out, so the length survives while scanning is off.
    m.set_dwell(dwell);
    // The scan flag comes from the sign: a dwell of 2000 gives scan 1, while -2000 gives scan 0
    // with -2000 still in the dwell field. A dwell of 0 counts as not scanned.
    m.set_scan(dwell > 0 ? 1 : 0);
    m.set_call_type(type);
    m.set_sound(sound);
    m.set_preamble(preamble);
    m.set_report_sys(utf8(report_sys));
    m.set_voice(voice);
    m.set_tx(tx);
    m.set_filter_short_addrs(filter_short_addrs);
    // The channel list is one string passed through whole; it is neither split nor checked here.
    m.set_channels(utf8(channels));
    return m;
}
}  // namespace

int backend_stub_qt::newNetwork(QString name, int dwell, int type, int sound, int preamble,
                                QString report_sys, bool voice, bool tx, bool filter_short_addrs,
                                QString channels) {
    NetworkDbCtrlMsg m = network_msg(name, dwell, type, sound, preamble, report_sys, voice, tx,
                                     filter_short_addrs, channels);
    return send_msg(this, NEW_NETWORK, m);
}

int backend_stub_qt::modNetwork(QString name, int dwell, int type, int sound, int preamble,
                                QString report_sys, bool voice, bool tx, bool filter_short_addrs,
                                QString channels) {
    NetworkDbCtrlMsg m = network_msg(name, dwell, type, sound, preamble, report_sys, voice, tx,
                                     filter_short_addrs, channels);
    return send_msg(this, MOD_NETWORK, m);
}

int backend_stub_qt::modNetworkScan(QString name, int dwell) {
    // Only the name and the signed dwell are filled. The scan field that network_msg derives is
    // left unset, so the sign of the dwell is what tells scanning on from off.
    NetworkDbCtrlMsg m;
    m.set_name(utf8(name));
    m.set_dwell(dwell);
    // The false leaves reply_to unset, the one request here sent that way.
    return send_msg(this, MOD_NETWORK_SCAN, m, false);
}

int backend_stub_qt::deleteNetwork(QString name) {
    NetworkDbCtrlMsg m;
    m.set_name(utf8(name));
    return send_msg(this, DELETE_NETWORK, m);
}

int backend_stub_qt::deleteNetworks() {
    NetworkDbCtrlMsg m;
    return send_msg(this, DELETE_NETWORKS, m);
}

int backend_stub_qt::findNetwork(QString name) {
    NetworkDbCtrlMsg m;
    m.set_name(utf8(name));
    return send_msg(this, FIND_NETWORK, m);
}

int backend_stub_qt::getNetworks() {
    NetworkDbCtrlMsg m;
    return send_msg(this, GET_NETWORKS, m);
}

// ALE nets.

namespace {
// Builds the same fields for newNet and modNet; as with channels, the name is the only key, so a
// net cannot be renamed through modNet.
AleNetDbCtrlMsg net_msg(const QString& name, const QString& address, const QString& network,
                        int link, int response, const QString& members) {
    AleNetDbCtrlMsg m;
    m.set_name(utf8(name));
    m.set_address(utf8(address));
    m.set_network(utf8(network));
    m.set_link(link);
    m.set_response(response);
    m.set_members(utf8(members));
    return m;
}
}  // namespace

int backend_stub_qt::newNet(QString name, QString address, QString network, int link, int response,
                            QString members) {
    AleNetDbCtrlMsg m = net_msg(name, address, network, link, response, members);
    return send_msg(this, NEW_NET, m);
}

int backend_stub_qt::modNet(QString name, QString address, QString network, int link, int response,
                            QString members) {
    AleNetDbCtrlMsg m = net_msg(name, address, network, link, response, members);
    return send_msg(this, MOD_NET, m);
}

int backend_stub_qt::deleteNet(QString name) {
    AleNetDbCtrlMsg m;
    m.set_name(utf8(name));
    return send_msg(this, DELETE_NET, m);
}

int backend_stub_qt::deleteNets() {
    AleNetDbCtrlMsg m;
    return send_msg(this, DELETE_NETS, m);
}

int backend_stub_qt::findNet(QString name) {
    AleNetDbCtrlMsg m;
    m.set_name(utf8(name));
    return send_msg(this, FIND_NET, m);
}

int backend_stub_qt::getNets() {
    AleNetDbCtrlMsg m;
    return send_msg(this, GET_NETS, m);
}

// Engine settings.

int backend_stub_qt::newSetting(QString config_name, QString config_value) {
    SettingsDbCtrlMsg m;
    m.set_config_name(utf8(config_name));
    m.set_config_value(utf8(config_value));
    // Not a write for the reads outstanding: a setting that is stored
    // already keeps its value.
    return send_msg(this, NEW_SETTING, m);
}

int backend_stub_qt::modSetting(QString config_name, QString config_value) {
    SettingsDbCtrlMsg m;
    m.set_config_name(utf8(config_name));
    m.set_config_value(utf8(config_value));
    // Done with the message's own UTF-8 name, the same form getSetting uses as its key, so the two
    // meet in setting_reads.
    setting_written(m.config_name(), m.config_value());
    return send_msg(this, MOD_SETTING, m);
}

int backend_stub_qt::deleteSetting(QString config_name) {
    SettingsDbCtrlMsg m;
    m.set_config_name(utf8(config_name));
    // A read of a setting that is not stored answers an empty value.
    setting_written(m.config_name(), std::string());
    // Only the name is sent; the empty value noted above stays on this side.
    return send_msg(this, DELETE_SETTING, m);
}

int backend_stub_qt::getSetting(QString config_name) {
    SettingsDbCtrlMsg m;
    m.set_config_name(utf8(config_name));
    // A request sent while the link is down is dropped, and never answered.
    if (websocket.state() == QAbstractSocket::ConnectedState)
        setting_reads[m.config_name()].emplace_back();
    // Sent whatever the link state; the state only decides whether an entry is kept. Two reads of
    // one name in a row leave two entries, both without a value until a write comes along.
    return send_msg(this, GET_SETTING, m);
}

// Gives each read still outstanding for this name the value now written, so that an answer
// overtaken by a write can be recognised. Called before the write itself is sent.
void backend_stub_qt::setting_written(const std::string& name, const std::string& value) {
    // find, not operator[], so that a write nobody is reading past does not leave an empty entry
    // behind.
    const auto reads = setting_reads.find(name);
    if (reads == setting_reads.end()) return;
    // The last write wins: a modSetting to "3" followed by a deleteSetting leaves an empty value,
    // not "3", in each outstanding read.
    for (auto& r : reads->second) r = value;
}

}  // namespace tavrel
