// The record lists as the QML pages see them: flat QVariantLists with a
// fixed number of values per record, converted with Qt's own conversions.
//
// The pages keep the length rules (parallel lists at least as long as the
// first, flat lists a whole number of groups); input outside them is cut to
// what is complete, never read past its end.
#include <cstdlib>

#include "oxcodeplugloader.h"

namespace tavrel {

namespace {

// Goes through toInt, so a value Qt can't convert counts as 0: an invalid QVariant or the text
// "true" gives false, while the text "1" and a bool true give true.
bool nonzero(const QVariant& v) { return v.toInt() != 0; }

// Names split at every ",", empty pieces kept ("" gives one empty name).
QStringList names(const QVariant& v) { return v.toString().split(QLatin1Char(',')); }

}  // namespace

// Emits twelve values per channel with the frequency first, so a reader steps by twelve and finds
// record k at index 12 * k. Adding, dropping or moving a field shifts every later value for the
// pages.
QVariantList OxCodePlugLoader::getChannelList() {
    QVariantList out;
    for (const auto& c : d_.channels_)
        out << c.frequency << c.name << c.mode << c.extra_text << c.scan << c.extra_number_1
            << c.extra_flag_1 << c.extra_number_2 << c.extra_flag_2 << c.extra_flag_3 << c.tx
            << c.traffic;
    return out;
}

// The five values have the order and stride that setBandList reads, so this list can be passed
// back to it unchanged.
QVariantList OxCodePlugLoader::getBandList() {
    QVariantList out;
    for (const auto& b : d_.bands_)
        out << b.name << b.start_frequency << b.stop_frequency << b.rx_enable << b.tx_enable;
    return out;
}

// Eleven values per network, with the scan flag and the dwell time apart. addNetwork takes ten,
// with both folded into one signed number, so a group from here can't be handed to it as it
// stands.
QVariantList OxCodePlugLoader::getNetworkList() {
    QVariantList out;
    for (const auto& n : d_.networks_)
        out << n.name << n.scan_enable << n.type << n.dwell_time << n.sound_interval << n.preamble
            << n.report_system << n.voice << n.tx << n.filter << n.channels.join(QLatin1Char(','));
    return out;
}

// Six values per net, in the order addAleNet expects. The members travel as one comma-joined text,
// so a name that itself holds a comma would come back as two.
QVariantList OxCodePlugLoader::getAleNetList() {
    QVariantList out;
    for (const auto& n : d_.ale_nets_)
        out << n.name << n.address << n.network << n.link << n.response
            << n.members.join(QLatin1Char(','));
    return out;
}

// Four values per record, name first; setAddressList reads groups of fourteen with the addresses
// first.
QVariantList OxCodePlugLoader::getAddressList() {
    QVariantList out;
    for (const auto& a : d_.addresses_) out << a.name << a.title << a.addresses << a.networks;
    return out;
}

QVariantList OxCodePlugLoader::getSelfAddressList() {
    QVariantList out;
    for (const auto& a : d_.self_addresses_) out << a.address << a.network << a.primary;
    return out;
}

QVariantList OxCodePlugLoader::getKeyList() {
    QVariantList out;
    for (const auto& k : d_.keys_) out << k.name << k.value;
    return out;
}

QVariantList OxCodePlugLoader::getReportingUrlList() {
    QVariantList out;
    for (const auto& u : d_.reporting_urls_) out << u.name << u.address;
    return out;
}

void OxCodePlugLoader::clearLists() { d_.clear_lists(); }

// Replaces the channels rather than merging: fields with no parameter here, such as extra_text,
// don't survive from an earlier load.
void OxCodePlugLoader::setChannelList(QVariantList names_, QVariantList frequencies,
                                      QVariantList modes, QVariantList scans, QVariantList txs,
                                      QVariantList band_rxs, QVariantList band_txs,
                                      QVariantList traffics) {
    d_.channels_.clear();
    // The shortest list sets the count: three names with two modes give two channels.
    int n = names_.size();
    for (const QVariantList* l :
         {&frequencies, &modes, &scans, &txs, &band_rxs, &band_txs, &traffics})
        n = std::min(n, l->size());
    for (int i = 0; i < n; ++i) {
        Channel c;
        c.name = names_[i].toString();
        // Text that is no number becomes 0, and the channel is still kept.
        c.frequency = frequencies[i].toInt();
        c.mode = modes[i].toString();
        c.scan = nonzero(scans[i]);
        c.tx = nonzero(txs[i]);
        c.traffic = nonzero(traffics[i]);
        d_.channels_.append(c);
    }
}

void OxCodePlugLoader::setBandList(QVariantList list) {
    d_.bands_.clear();
    // The test is on the end of the group, so twelve values give bands at 0 and 5 and the last two
    // are ignored.
    for (int i = 0; i + 5 <= list.size(); i += 5) {
        Band b;
        b.name = list[i].toString();
        b.start_frequency = list[i + 1].toInt();
        b.stop_frequency = list[i + 2].toInt();
        b.rx_enable = nonzero(list[i + 3]);
        b.tx_enable = nonzero(list[i + 4]);
        d_.bands_.append(b);
    }
}

void OxCodePlugLoader::clearNetworks() { d_.networks_.clear(); }

void OxCodePlugLoader::clearAleNets() { d_.ale_nets_.clear(); }

void OxCodePlugLoader::addNetwork(QVariantList list) {
    if (list.size() < 10) return;  // fewer than ten values carry no whole network
    Network n;
    n.name = list[0].toString();
    // The engine keeps a network without scanning as its dwell negated.
    n.scan_enable = list[1].toInt() > 0;
    // A value of 5 gives scanning on and dwell 5; -5 gives scanning off and dwell 5; 0 gives
    // scanning off and dwell 0.
    n.dwell_time = std::abs(list[1].toInt());
    n.type = list[2].toInt();
    // Only on or off survives: 30 and 3600 are both stored as 60.
    n.sound_interval = list[3].toInt() != 0 ? 60 : 0;
    n.preamble = list[4].toInt();
    n.report_system = list[5].toString();
    n.voice = nonzero(list[6]);
    n.tx = nonzero(list[7]);
    n.filter = nonzero(list[8]);
    // An empty text is stored as one empty name, which getNetworkList joins back to an empty text.
    n.channels = names(list[9]);
    d_.networks_.append(n);
}

void OxCodePlugLoader::addAleNet(QVariantList list) {
    if (list.size() < 6) return;  // fewer than six values carry no whole net
    AleNet n;
    n.name = list[0].toString();
    n.address = list[1].toString();
    n.network = list[2].toString();
    n.link = list[3].toInt();
    n.response = nonzero(list[4]);
    // The list carries no tune time, so each net added here gets 0.
    n.tune_time = 0;
    n.members = names(list[5]);
    d_.ale_nets_.append(n);
}

void OxCodePlugLoader::setAddressList(QVariantList list) {
    d_.addresses_.clear();
    // Values 3 to 12 of each group are skipped, but they must be present, since the networks are
    // read at offset 13. Thirty values give two records.
    for (int i = 0; i + 14 <= list.size(); i += 14) {
        Address a;
        a.addresses = list[i].toString();
        a.name = list[i + 1].toString();
        a.title = list[i + 2].toString();
        a.networks = list[i + 13].toString();
        d_.addresses_.append(a);
    }
}

void OxCodePlugLoader::setSelfAddressList(QVariantList callsignlist, QVariantList networklist,
                                          QVariantList primarylist) {
    d_.self_addresses_.clear();
    int n = std::min({callsignlist.size(), networklist.size(), primarylist.size()});
    // The primary flag uses toBool, not nonzero, so the text "true" counts as set here.
    for (int i = 0; i < n; ++i)
        d_.self_addresses_.append(SelfAddress{callsignlist[i].toString(), networklist[i].toString(),
                                              primarylist[i].toBool()});
}

// Appends without looking for the name, so adding the same name twice keeps both records, in call
// order.
void OxCodePlugLoader::addReportingKey(QString name, QString value) {
    d_.keys_.append(Key{name, value});
}

void OxCodePlugLoader::addReportingUrl(QString name, QString address) {
    d_.reporting_urls_.append(ReportingUrl{name, address});
}

}  // namespace tavrel
