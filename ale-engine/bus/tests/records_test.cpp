#include "bus/records.h"

#include <gtest/gtest.h>

#include <climits>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bus/clock.h"
#include "channeldbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"

namespace tavrel {

using tavrel::Channel;
using tavrel::Network;

namespace {

DbNet net_row(const std::string& name, int scan, int dwell, int type, int sound, int preamble,
              const std::string& channels, bool tx = true) {
    DbNet r;
    r.set_name(name), r.set_scan(scan), r.set_dwell(dwell), r.set_type(type);
    r.set_sound(sound), r.set_preamble(preamble), r.set_channels(channels), r.set_tx(tx);
    return r;
}

Channel held(const std::string& name) {
    Channel c;
    c.name = name;
    return c;
}

}  // namespace

TEST(Records, NewRecordsStartAtTheirDefaults) {
    Channel c;
    EXPECT_EQ(c.frequency, -1.0);
    EXPECT_EQ(c.dwell, 200);
    EXPECT_EQ(c.lqa_ber, 31);
    EXPECT_EQ(c.lqa_sinad, 31);
    EXPECT_EQ(c.tries_left, 0);
    EXPECT_FALSE(c.tx);
    EXPECT_TRUE(c.band_rx && c.band_tx && c.net_tx);
    EXPECT_FALSE(c.sound || c.voice || c.traffic);

    Network n;
    EXPECT_FALSE(n.scan);
    EXPECT_FALSE(n.voice);
    EXPECT_TRUE(n.tx);
    EXPECT_EQ(n.dwell, 200);
    EXPECT_TRUE(n.sounding_timer.stopped());
    EXPECT_EQ(tavrel::AleAddress().primary, false);
    EXPECT_TRUE(tavrel::AleNet().members.empty());
}

TEST(Records, ChannelRowsForTheLinkAndTheRadioController) {
    DbChannel row;
    row.set_name("CH1"), row.set_frequency(7102000), row.set_mode("USB"), row.set_scan(5);
    row.set_tx(true), row.set_bandrxenable(false), row.set_bandtxenable(true);
    row.set_traffic(true);

    Channel l = tavrel::link_channel(row);
    EXPECT_EQ(l.name, "CH1");
    EXPECT_EQ(l.frequency, 7102000);
    EXPECT_EQ(l.mode, "USB");
    EXPECT_EQ(l.scan, 5);
    EXPECT_TRUE(l.tx && l.traffic && l.band_tx);
    EXPECT_FALSE(l.band_rx);
    EXPECT_EQ(l.dwell, 200);

    Channel r = tavrel::radio_channel(row);
    EXPECT_EQ(r.scan, 1);
    EXPECT_EQ(r.dwell, 0);
    row.set_scan(-3);
    EXPECT_EQ(tavrel::radio_channel(row).scan, 0);

    tavrel::reset_network_attributes(r);
    EXPECT_EQ(r.net, "NONE");
    EXPECT_EQ(r.dwell, 0);
    EXPECT_TRUE(r.net_tx);
}

TEST(Records, NetworkRowsScanDwellSoundingAndPreamble) {
    struct Case {
        int scan, dwell, sound, preamble;
        bool link_scan;
        int link_dwell, link_sound, link_preamble, radio_dwell;
    };
    const Case cases[] = {
        // not scanned: the link controller keeps no dwell, the radio its own
        {0, 500, 0, 0, false, 0, 0, 0, 500},
        {1, 300, 15, 10, true, 300, 900000, 10000, 300},
        // scanning switched off keeps the dwell negated
        {0, -300, 60, 3, false, 0, 3600000, 3000, 0},
        // a row's absurd interval saturates instead of wrapping negative
        {1, 200, 100000, INT_MAX, true, 200, INT_MAX, INT_MAX, 200},
    };
    std::deque<Channel> channels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwell);
        DbNet row = net_row("NET", c.scan, c.dwell, 6, c.sound, c.preamble, "");
        Network l = tavrel::link_network(row, channels);
        EXPECT_EQ(l.scan, c.link_scan);
        EXPECT_EQ(l.dwell, c.link_dwell);
        EXPECT_EQ(l.sound, c.link_sound);
        EXPECT_EQ(l.preamble, c.link_preamble);
        Network r = tavrel::radio_network(row, channels);
        EXPECT_EQ(r.dwell, c.radio_dwell);
        EXPECT_EQ(r.sound, c.sound);
        EXPECT_FALSE(r.scan);
    }
    // The link controller sounds only scanned ALE/AQC-ALE networks with an interval.
    EXPECT_TRUE(tavrel::sounds(tavrel::link_network(net_row("A", 1, 200, 5, 15, 0, ""), channels)));
    EXPECT_FALSE(
        tavrel::sounds(tavrel::link_network(net_row("A", 0, 200, 6, 15, 0, ""), channels)));
    EXPECT_FALSE(
        tavrel::sounds(tavrel::link_network(net_row("A", 1, 200, 4, 15, 0, ""), channels)));
    EXPECT_FALSE(tavrel::sounds(tavrel::link_network(net_row("A", 1, 200, 6, 0, 0, ""), channels)));
}

TEST(Records, ChannelListKeepsOnlyHeldChannelsAndRadioChannelsTakeTheNetwork) {
    // "" is a held channel too: an empty piece of the list must not name it.
    std::deque<Channel> chans = {held(""), held("B"), held("C")};
    for (Channel& c : chans) tavrel::reset_network_attributes(c);
    DbNet row = net_row("ALE1", 1, 400, 6, 15, 10, ",A,B", /*tx=*/false);

    Network l = tavrel::link_network(row, chans);
    EXPECT_EQ(l.channel_names, std::vector<std::string>{"B"});

    Network r = tavrel::radio_network(row, chans);
    EXPECT_EQ(r.channel_names, std::vector<std::string>{"B"});
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].net, "NONE");  // copied before it took the network
    EXPECT_EQ(chans[1].net, "ALE1");
    EXPECT_EQ(chans[1].dwell, 400);
    EXPECT_EQ(chans[1].type, 6);
    EXPECT_TRUE(chans[1].sound);
    EXPECT_EQ(chans[1].preamble, 10000);
    EXPECT_FALSE(chans[1].net_tx);
    EXPECT_EQ(chans[0].net, "NONE");
    EXPECT_EQ(chans[2].net, "NONE");

    // A network without a dwell leaves the channel's dwell alone.
    chans[2].dwell = 250;
    tavrel::radio_network(net_row("SC", 0, 0, 4, 0, 0, "C"), chans);
    EXPECT_EQ(chans[2].net, "SC");
    EXPECT_EQ(chans[2].dwell, 250);
    EXPECT_FALSE(chans[2].sound);
}

TEST(Records, AleNetMembersKeepTheirSlots) {
    struct Case {
        std::string text;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {"K1ABC,,W2XYZ", {"K1ABC", "@@@", "W2XYZ"}},
        {"", {"@@@"}},
        {"K1ABC,", {"K1ABC", "@@@"}},
        {"K1ABC", {"K1ABC"}},
    };
    for (const Case& c : cases) {
        DbAleNet row;
        row.set_name("NET"), row.set_address("NETA"), row.set_network("ALE");
        row.set_link(1), row.set_response(2), row.set_members(c.text);
        tavrel::AleNet n = tavrel::ale_net(row);
        EXPECT_EQ(n.members, c.members) << c.text;
        EXPECT_EQ(n.address, "NETA");
        EXPECT_EQ(n.network, "ALE");
        EXPECT_EQ(n.link, 1);
        EXPECT_EQ(n.response, 2);
    }
    DbAddress a;
    a.set_address("K1ABC"), a.set_network("ALE"), a.set_primary(true);
    tavrel::AleAddress own = tavrel::ale_address(a);
    EXPECT_EQ(own.address, "K1ABC");
    EXPECT_EQ(own.network, "ALE");
    EXPECT_TRUE(own.primary);
}

TEST(Records, CopiedNetworkCarriesTheSoundingDeadline) {
    tavrel::clock::install_manual();
    Network a;
    a.name = "ALE";
    a.channel_names = {"A", "B"};
    a.sounding_timer.start(1000);

    Network copy(a);
    Network assigned;
    assigned = a;
    a = a;  // self-assignment changes nothing
    EXPECT_EQ(a.channel_names.size(), 2u);
    EXPECT_EQ(copy.name, "ALE");
    EXPECT_EQ(assigned.channel_names, a.channel_names);

    tavrel::clock::advance_ms(1000);
    EXPECT_FALSE(a.sounding_timer.expired() || copy.sounding_timer.expired() ||
                 assigned.sounding_timer.expired());
    tavrel::clock::advance_ms(1);
    EXPECT_TRUE(a.sounding_timer.expired());
    EXPECT_TRUE(copy.sounding_timer.expired());
    EXPECT_TRUE(assigned.sounding_timer.expired());
    tavrel::clock::use_steady();
}

TEST(Records, CallChannelTakesLinkQualityOnlyWhenRanked) {
    Channel h = held("CH1");
    h.tx = true;
    h.band_rx = false;
    tavrel::ranked_quality q{4, 22};

    Channel ranked = tavrel::call_channel("CH1", 7102000, &h, 3, &q);
    EXPECT_EQ(ranked.tries_left, 3);
    EXPECT_EQ(ranked.lqa_ber, 4);
    EXPECT_EQ(ranked.lqa_sinad, 22);
    EXPECT_TRUE(ranked.tx);
    EXPECT_FALSE(ranked.band_rx);

    Channel plain = tavrel::call_channel("CH1", 7102000, &h, 3, nullptr);
    EXPECT_EQ(plain.lqa_ber, 31);
    EXPECT_EQ(plain.lqa_sinad, 31);
    EXPECT_TRUE(plain.tx);
    EXPECT_TRUE(plain.band_rx);

    EXPECT_FALSE(tavrel::call_channel("X", 1, nullptr, 1, nullptr).tx);
}

TEST(Records, FindNetworkByName) {
    std::deque<Network> nets(2);
    nets[0].name = "A";
    nets[1].name = "B";
    EXPECT_EQ(tavrel::find_network(nets, "B"), &nets[1]);
    EXPECT_EQ(tavrel::find_network(nets, "C"), nullptr);
}

}  // namespace tavrel
