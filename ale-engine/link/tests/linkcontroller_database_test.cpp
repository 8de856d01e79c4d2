// The controller's copies of the channel, network, ALE-net and address
// tables follow the real database through its change events.
#include <gtest/gtest.h>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bus/mailboxes.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "link/tests/harness/link_harness.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;

// Writes to the real database through its own mailboxes and checks the copies that the controller
// keeps. A helper or a direct request makes the change, the database sends a change event, and the
// controller reloads the table on its own thread. An OK from the database therefore does not mean
// that the controller has caught up, and the tests poll the copies with eventually() before
// checking details.
struct tables : ::testing::Test {
    bench b;
    void SetUp() override { ASSERT_TRUE(b.wait_loaded()); }

    void channel(int type, const std::string& name, double hz, bool tx = true) {
        ChannelDbCtrlMsg m;
        m.set_type(static_cast<MessageType>(type));
        m.set_name(name);
        m.set_frequency(hz);
        m.set_mode("USB");
        m.set_scan(1);
        m.set_tx(tx);
        m.set_bandrxenable(true);
        m.set_bandtxenable(true);
        // ASSERT leaves only this helper, not the test that called it; the failure is recorded and
        // the test goes on.
        ASSERT_EQ(b.ask(mailbox::channeldb_pair(), m).type(), OK);
    }
    void network(int type, const std::string& name, int dwell, int call_type, int sound,
                 const std::string& channels) {
        NetworkDbCtrlMsg m;
        m.set_type(static_cast<MessageType>(type));
        m.set_name(name);
        // The database takes coarser units than the controller keeps: sound is in minutes and
        // preamble in seconds, so 10 becomes 600000 ms and 2 becomes 2000 ms. Dwell is in
        // milliseconds on both sides.
        m.set_dwell(dwell);
        m.set_call_type(call_type);
        m.set_sound(sound);
        m.set_preamble(2);
        m.set_tx(true);
        m.set_channels(channels);
        ASSERT_EQ(b.ask(mailbox::networkdb_pair(), m).type(), OK);
    }
    // The result is used as a pointer into nets, so the list must outlive it. With a temporary
    // copy it holds only to the end of the full expression; code that needs it longer keeps the
    // copy in a variable.
    const Network* find(const std::deque<Network>& nets, const std::string& name) {
        return find_network(nets, name);
    }
};

TEST_F(tables, a_channel_changed_in_the_database_reaches_channels_and_networks) {
    linkcontroller& lc = b.lc();
    channel(NEW_CHANNEL, "CH1", 7100000);
    channel(NEW_CHANNEL, "CH2", 10145000, false);
    // Of the five entries three survive: the repeated CH1 is kept twice, while the unknown name
    // and the empty one are dropped.
    network(NEW_NETWORK, "HF", 250, 6, 10, "CH1,CH1,NOPE,,CH2");
    ASSERT_TRUE(eventually([&] {
        auto n = lc.copy_networks();
        return find(n, "HF") && find(n, "HF")->channels.size() == 3;
    }));
    auto chans = lc.copy_channels();
    ASSERT_EQ(chans.size(), 2u);
    EXPECT_EQ(chans[0].name, "CH1");
    EXPECT_EQ(chans[0].tries_left, 2);
    EXPECT_FALSE(chans[1].tx);
    auto nets = lc.copy_networks();
    const Network* hf = find(nets, "HF");
    EXPECT_TRUE(hf->scan);
    EXPECT_EQ(hf->dwell, 250);
    EXPECT_EQ(hf->type, 6);
    EXPECT_EQ(hf->sound, 600000);
    EXPECT_EQ(hf->preamble, 2000);
    EXPECT_EQ(hf->channel_names, (std::vector<std::string>{"CH1", "CH1", "CH2"}));
    EXPECT_EQ(hf->channels[0].frequency, 7100000);
    // A sounding network gets a random first interval from the injected source.
    Network running = *hf;
    EXPECT_FALSE(running.sounding_timer.stopped());
    // The network's own interval is 600000 ms, but the first one is drawn at random; 60000 is the
    // lower bound, which a random value of 0 yields.
    EXPECT_EQ(left_ms(hf->sounding_timer), 60000);

    // A changed frequency rebuilds the network's channel records too.
    channel(MOD_CHANNEL, "CH1", 7200000);
    ASSERT_TRUE(eventually([&] {
        auto n = lc.copy_networks();
        return find(n, "HF") && find(n, "HF")->channels.size() == 3 &&
               find(n, "HF")->channels[0].frequency == 7200000;
    }));
    for (const Channel& c : lc.copy_channels())
        EXPECT_EQ(c.frequency, c.name == "CH1" ? 7200000 : 10145000);
}

TEST_F(tables, networks_that_cannot_sound_keep_their_timers_stopped) {
    linkcontroller& lc = b.lc();
    channel(NEW_CHANNEL, "CH1", 7100000);
    network(NEW_NETWORK, "OFF", 0, 6, 10, "CH1");     // not scanned: dwell 0
    network(NEW_NETWORK, "SEL", 200, 4, 10, "CH1");   // selective calling
    network(NEW_NETWORK, "QUIET", 200, 6, 0, "CH1");  // no sounding interval
    // Waits for all three networks, since the loop below would also pass on a list that is still
    // short or empty.
    ASSERT_TRUE(eventually([&] { return lc.copy_networks().size() == 3; }));
    for (Network& n : lc.copy_networks()) EXPECT_TRUE(n.sounding_timer.stopped()) << n.name;
    EXPECT_EQ(find(lc.copy_networks(), "OFF")->dwell, 0);
    EXPECT_FALSE(find(lc.copy_networks(), "OFF")->scan);
}

TEST_F(tables, the_sounding_network_is_found_again_after_a_reload) {
    linkcontroller& lc = b.lc();
    channel(NEW_CHANNEL, "CH1", 7100000);
    network(NEW_NETWORK, "HF", 250, 6, 10, "CH1");
    ASSERT_TRUE(eventually([&] { return find(lc.copy_networks(), "HF") != nullptr; }));

    EXPECT_EQ(lc.ale_sounding_network_sounding_timer_restart(), -1);  // none set
    EXPECT_TRUE(b.log.wait_for_text("ALE sounding network was not set, cannot restart timer."));
    lc.set_sounding_network("HF");
    EXPECT_EQ(lc.ale_sounding_network_sounding_timer_restart(), 0);
    // A restart uses the network's full interval, 10 minutes here, and not the random first one.
    EXPECT_EQ(left_ms(find(lc.copy_networks(), "HF")->sounding_timer), 600000);

    // The list is replaced by a reload; the name still finds the new record.
    network(MOD_NETWORK, "HF", 250, 6, 20, "CH1");
    ASSERT_TRUE(eventually([&] { return find(lc.copy_networks(), "HF")->sound == 1200000; }));
    // The name was not set again after the reload. The restart looks the record up afresh and
    // takes the new interval: 20 minutes, 1200000 ms.
    EXPECT_EQ(lc.ale_sounding_network_sounding_timer_restart(), 0);
    EXPECT_EQ(left_ms(find(lc.copy_networks(), "HF")->sounding_timer), 1200000);

    // Once the network is gone the restart refuses instead of touching a
    // discarded record.
    NetworkDbCtrlMsg del;
    del.set_type(DELETE_NETWORK);
    del.set_name("HF");
    ASSERT_EQ(b.ask(mailbox::networkdb_pair(), del).type(), OK);
    ASSERT_TRUE(eventually([&] { return lc.copy_networks().empty(); }));
    // The name is still set but matches no network now, and the result is the same -1 as with no
    // name at all.
    EXPECT_EQ(lc.ale_sounding_network_sounding_timer_restart(), -1);
}

TEST_F(tables, ale_nets_addresses_and_unhandled_events) {
    linkcontroller& lc = b.lc();
    AleNetDbCtrlMsg net;
    net.set_type(NEW_NET);
    net.set_name("NET1");
    net.set_address("NT1");
    net.set_network("HF");
    // Members arrive here as one comma-separated text. An empty entry becomes "@@@" and keeps its
    // place, unlike an empty channel name in a network, which is dropped.
    net.set_members("A,,B");
    ASSERT_EQ(b.ask(mailbox::alenetdb_pair(), net).type(), OK);
    AddressDbCtrlMsg own;
    own.set_type(NEW_ADDRESS);
    own.set_address("ME1");
    own.set_network("HF");
    own.set_primary(true);
    ASSERT_EQ(b.ask(mailbox::addressdb_pair(), own).type(), OK);
    ASSERT_TRUE(eventually(
        [&] { return lc.copy_ale_nets().size() == 1 && lc.copy_ale_addresses().size() == 1; }));
    EXPECT_EQ(lc.copy_ale_nets()[0].members, (std::vector<std::string>{"A", "@@@", "B"}));
    EXPECT_EQ(lc.copy_ale_addresses()[0].address, "ME1");

    ChannelDbEventMsg odd;
    // A well-formed message whose type belongs to the network table. Delivered straight to the
    // controller's channel event mailbox, it parses but must be logged and not acted on.
    odd.set_type(NETWORK_UPDATE);
    std::string bytes;
    odd.SerializeToString(&bytes);
    mailbox::channeldb_events_lc().deliver(bytes);
    EXPECT_TRUE(b.log.wait_for_text("unhandled channeldb event"));
}

TEST_F(tables, an_lqa_request_is_answered_by_the_real_table) {
    LqaDbCtrlMsg m;
    m.set_type(LQA_NEW_RECORD);
    m.set_address("K1ABC");
    m.set_name("CH1");
    m.set_frequency(7100000);
    m.set_ber(3);
    m.set_sinad(20);
    // The message is both request and reply: the call overwrites m, so its type changes from
    // LQA_NEW_RECORD to OK.
    b.lc().lqadb_ctrl(m);
    EXPECT_EQ(m.type(), OK);
    EXPECT_EQ(m.reply_to(), "127.0.0.1:5002");
}

}  // namespace

}  // namespace tavrel
