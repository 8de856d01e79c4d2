// Who a reception is for (address matching), whom the controller links with
// (link lists), which channel it calls on, which own address it sends from,
// the events it sends and the capabilities it reports.
#include <gtest/gtest.h>

#include "bus/mailboxes.h"
#include "encodermsg.pb.h"
#include "link/tests/harness/link_harness.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;
using strings = std::vector<std::string>;

// Fixture with one running controller per test. SetUp waits for its settings to load, so that the
// lists a test puts in are not replaced by that load. own() and nets() go through the command
// path, while held() writes the controller's network list directly.
struct addressing : ::testing::Test {
    bench b;
    void SetUp() override { ASSERT_TRUE(b.wait_loaded()); }

    // A failed ASSERT in here leaves only this helper; the calling test carries on with whatever
    // addresses the controller then has.
    void own(std::vector<AleAddress> list) {
        LinkControllerCtrlMsg m;
        m.set_type(LC_SET_ALE_ADDRESSES);
        for (const AleAddress& a : list) {
            auto* e = m.add_ale_address();
            e->set_address(a.address);
            e->set_network(a.network);
            e->set_primary(a.primary);
        }
        ASSERT_EQ(b.command(m).type(), OK);
    }
    void nets(std::vector<AleNet> list) {
        LinkControllerCtrlMsg m;
        m.set_type(LC_SET_ALE_NETS);
        for (const AleNet& n : list) {
            auto* e = m.add_ale_nets();
            e->set_name(n.name);
            e->set_address(n.address);
            e->set_network(n.network);
        }
        ASSERT_EQ(b.command(m).type(), OK);
    }
    // Sets only the name and type, the two fields the matching tests use to tell networks apart.
    // Dwell, channel names and the rest keep their defaults.
    static Network net(const std::string& name, int type) {
        Network n;
        n.name = name;
        n.type = type;
        return n;
    }
    // The held network list, as a reload would leave it.
    void held(std::deque<Network> list) {
        // The controller's threads may use the list at the same time. The lock ends with this
        // function, so a test can then call controller methods that may take the same mutex.
        std::lock_guard<std::mutex> lk(b.lc().network_list_mutex);
        b.lc().networks = std::move(list);
    }
};

// A question mark stands for exactly one character, so "AB?DE" takes "ABCDE" but not the shorter
// "ABCD". It is special only in the pattern: "A@A" does not match an address that itself contains
// "?". Two empty strings do not match either.
TEST_F(addressing, wildcards_compare_exactly_but_for_question_marks) {
    linkcontroller& lc = b.lc();
    struct row {
        const char* pattern;
        const char* address;
        bool match;
    } rows[] = {
        {"AB?DE", "ABCDE", true}, {"AB?DE", "ABCD", false}, {"ABCDE", "abcde", false},
        {"", "", false},          {"?@?", "K@X", true},     {"A@A", "A?A", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(lc.wildcard_match(r.pattern, r.address), r.match) << r.pattern << r.address;
}

TEST_F(addressing, own_addresses_record_the_transaction_address_and_network) {
    linkcontroller& lc = b.lc();
    const std::vector<Network> candidates = {net("HF", 6)};
    // An empty self-address list matches nothing, "?@?" during a link included.
    lc.ale_linked = true;
    EXPECT_FALSE(lc.is_addressed_to_own({"?@?"}, candidates));

    // ME1 is held in two networks, and VHF comes before HF in both lists. Picking HF below can
    // therefore only come from the candidates, not from list order.
    own({{"K@X", "HF", true}, {"ME1", "VHF", true}, {"ME1", "HF", false}});
    held({net("VHF", 6), net("HF", 6)});
    // "?@?" while linked: true without recording anything.
    lc.write_text(lc.own_address_in_use, "");
    EXPECT_TRUE(lc.is_addressed_to_own({"?@?"}, candidates));
    EXPECT_EQ(lc.read_text(lc.own_address_in_use), "");
    // Not linked it is an ordinary to-address: matches "K@X" by wildcard.
    lc.ale_linked = false;
    EXPECT_TRUE(lc.is_addressed_to_own({"?@?"}, candidates));
    EXPECT_EQ(lc.read_text(lc.own_address_in_use), "K@X");
    EXPECT_EQ(lc.get_call_network().name, "HF");

    // The same address in two networks: the one among the candidates wins.
    lc.set_call_network(Network());
    // ZZZ matches no own address and is passed over, so a later to-address can still match. The
    // call network was blanked just before, so HF cannot be left over from the previous check.
    EXPECT_TRUE(lc.is_addressed_to_own({"ZZZ", "ME1"}, candidates));
    EXPECT_EQ(lc.read_text(lc.own_address_in_use), "ME1");
    EXPECT_EQ(lc.get_call_network().name, "HF");

    // Matched, but its network is not a candidate: false, yet the
    // transaction address was overwritten.
    lc.write_text(lc.own_address_in_use, "");
    EXPECT_FALSE(lc.is_addressed_to_own({"ME1"}, {net("MARINE", 6)}));
    EXPECT_EQ(lc.read_text(lc.own_address_in_use), "ME1");
    // A candidate of the right name but another type is not the held network.
    EXPECT_FALSE(lc.is_addressed_to_own({"ME1"}, {net("HF", 5)}));
    EXPECT_TRUE(b.log.wait_for_text("Network match to HF(network.name=HF, network.type=6)"));
}

TEST_F(addressing, group_calls_need_their_switch_and_a_primary_address) {
    linkcontroller& lc = b.lc();
    // The two network names differ only in case, so the recorded address, ME1 or ME2, shows which
    // network was matched.
    own({{"ME1", "HF", true}, {"ME2", "Hf", true}});
    // ALLCALL is on by default, AnyCall off.
    EXPECT_TRUE(lc.is_addressed_to_all({"XYZ", "@?@"}, net("HF", 6)));
    // "@?@" names no station, so the address recorded for the reply is the primary one of the
    // network passed in.
    EXPECT_EQ(lc.read_text(lc.own_address_in_use), "ME1");
    EXPECT_FALSE(lc.is_addressed_to_all({"@?@"}, net("MARINE", 6)));  // no primary there
    // Refused by the switch alone: HF has a primary address, as the ALLCALL check above showed.
    EXPECT_FALSE(lc.is_addressed_to_any({"@@?"}, net("HF", 6)));
    lc.enable_anycall = true;
    EXPECT_TRUE(lc.is_addressed_to_any({"@@?"}, net("Hf", 6)));  // case matters
    EXPECT_EQ(lc.read_text(lc.own_address_in_use), "ME2");
    lc.enable_allcall = false;
    EXPECT_FALSE(lc.is_addressed_to_all({"@?@"}, net("HF", 6)));
    // The in-link form takes no network and may stand at any place among the to-addresses, here
    // second. The ALLCALL pattern does not count as one.
    EXPECT_TRUE(lc.is_addressed_to_inlink({"A", "?@?"}));
    EXPECT_FALSE(lc.is_addressed_to_inlink({"@?@"}));
}

TEST_F(addressing, nets_match_on_the_first_to_address_that_names_one) {
    linkcontroller& lc = b.lc();
    // ME9 belongs to NOPRIMARY without being its primary, so a net in that network has no address
    // to answer from.
    own({{"ME1", "HF", true}, {"ME9", "NOPRIMARY", false}});
    AleNet n1;
    n1.name = "N1";
    n1.address = "NT1";
    n1.network = "HF";
    AleNet n2 = n1;
    n2.name = "N2";
    n2.address = "NT2";
    n2.network = "NOPRIMARY";
    nets({n1, n2});
    held({net("HF", 6), net("NOPRIMARY", 6)});
    const std::vector<Network> candidates = {net("HF", 6), net("NOPRIMARY", 6)};
    // X names no net and is skipped. NT1 leads to net N1 in HF, whose primary address ME1 is
    // recorded.
    EXPECT_TRUE(lc.is_addressed_to_net({"X", "NT1"}, candidates));
    EXPECT_EQ(lc.read_text(lc.own_address_in_use), "ME1");
    // NT2 names a net first; its network has no primary address, and NT1
    // after it is not looked at.
    EXPECT_FALSE(lc.is_addressed_to_net({"NT2", "NT1"}, candidates));
    // The outbound test compares the net's address, not its name, and needs no primary address:
    // NT2 passes although the inbound test just refused it.
    EXPECT_TRUE(lc.is_addressed_to_net_outbound("NT2"));
    EXPECT_FALSE(lc.is_addressed_to_net_outbound("N2"));
}

TEST_F(addressing, selective_call_group_forms) {
    linkcontroller& lc = b.lc();
    // In the matching g4 and g6 rows the call has the length of a full address and equals the own
    // address up to its trailing zeros: 1230 against 1234 compares "123", and 120000 against
    // 123456 compares "12". A call without trailing zeros, such as 1234, is an ordinary individual
    // call. With an empty own address, "000" passes both tests.
    struct row {
        const char* own4;
        const char* own6;
        const char* call;
        bool g4, g6, other;
    } rows[] = {
        {"1234", "123456", "1000", true, false, false},
        {"1234", "123456", "1230", true, false, false},
        {"1234", "123456", "1234", false, false, false},
        {"1200", "123456", "1200", true, false, false},  // its own group form
        {"1234", "123456", "120000", false, true, false},
        {"1234", "123456", "123450", false, true, false},
        {"1234", "123456", "9970", false, false, true},
        {"123456", "123456", "0000", false, false, false},  // shorter than own
        {"", "", "000", true, true, false},
    };
    for (const row& r : rows) {
        lc.write_text(lc.my_address, r.own4);
        lc.write_text(lc.my_address6, r.own6);
        EXPECT_EQ(lc.is_group4_match(r.call), r.g4) << r.own4 << " " << r.call;
        EXPECT_EQ(lc.is_group6_match(r.call), r.g6) << r.own6 << " " << r.call;
        EXPECT_EQ(lc.is_group_other_match(r.call), r.other) << r.call;
    }
    lc.write_text(lc.my_call, "NOCALL");
    // NOC123 agrees with NOCALL in its first three characters and passes. NO agrees as far as it
    // goes, but is too short to count.
    EXPECT_TRUE(lc.fuzzy_match("NOC123"));
    EXPECT_FALSE(lc.fuzzy_match("NO"));
}

TEST_F(addressing, link_lists) {
    linkcontroller& lc = b.lc();
    EXPECT_EQ(lc.get_in_link_with(), "");
    EXPECT_EQ(lc.get_linking_with(), "");
    // Adding A a second time neither duplicates it nor moves it: the list stays A, B in order of
    // first entry.
    lc.put_linking_with("A");
    lc.put_linking_with("B");
    lc.put_linking_with("A");
    EXPECT_EQ(lc.get_all_linking_with(), (std::list<std::string>{"A", "B"}));
    // Completing a link moves the station: it leaves the linking list as it enters the in-link
    // list.
    lc.put_in_link_with("B");
    EXPECT_FALSE(lc.in_linking_with("B"));
    EXPECT_TRUE(lc.in_link_with("B"));
    lc.put_linking_with("B");  // may stand in both
    lc.put_in_link_with("B");  // already in link: nothing changes
    EXPECT_TRUE(lc.in_linking_with("B"));
    lc.put_in_link_with("A");
    EXPECT_EQ(lc.get_in_link_with(), "B");  // the first to complete
    EXPECT_EQ(lc.get_in_link_with_count(), 2u);
    // Clearing touches only the in-link list. B was put back into the linking list above and is
    // still there, while A left it when its link completed.
    lc.clear_in_link_with();
    EXPECT_EQ(lc.get_in_link_with_count(), 0u);
    EXPECT_EQ(lc.get_linking_with(), "B");
}

// Every channel gets the same valid frequency, so the tests tell them apart by name, and a
// frequency of -1 can only be the controller's answer for "no channel".
Channel chan(const std::string& name, bool tx, bool band_tx, bool traffic = false) {
    Channel c;
    c.name = name;
    c.frequency = 7000000;
    c.tx = tx;
    c.band_tx = band_tx;
    c.traffic = traffic;
    return c;
}

TEST_F(addressing, channel_choice_skips_what_may_not_transmit) {
    linkcontroller& lc = b.lc();
    // Replaces the whole list under the controller's mutex and pairs each channel with a default
    // network. The lock is gone when the lambda returns, before any selection call.
    auto fill = [&](std::deque<linkcontroller::channel_pair>& list, std::vector<Channel> cs) {
        std::lock_guard<std::mutex> lk(lc.channel_list_mutex);
        list.clear();
        for (const Channel& c : cs) list.emplace_back(Network(), c);
    };
    // A channel needs both tx and band_tx, so NOTX and NOBAND are passed over. Traffic channels
    // are allowed in this selection. Each pick uses its entry up: TRAFFIC first, then OK, after
    // which nothing is left and the frequency is -1.
    fill(lc.sound_channels, {chan("NOTX", false, true), chan("NOBAND", true, false),
                             chan("TRAFFIC", true, true, true), chan("OK", true, true)});
    EXPECT_EQ(std::get<1>(lc.selectnextbestchan()).name, "TRAFFIC");
    EXPECT_TRUE(lc.checknextsoundchan());
    EXPECT_EQ(std::get<1>(lc.selectnextbestchan()).name, "OK");
    EXPECT_FALSE(lc.checknextsoundchan());
    EXPECT_EQ(std::get<1>(lc.selectnextbestchan()).frequency, -1);

    // Sounding is stricter than calling: the traffic channel that selectnextbestchan accepted is
    // skipped here, although it may transmit.
    fill(lc.sound_channels, {chan("TRAFFIC", true, true, true), chan("OK", true, true)});
    EXPECT_EQ(std::get<1>(lc.selectnextsoundchan()).name, "OK");
    fill(lc.sound_channels, {chan("NOTX", false, false)});
    EXPECT_EQ(std::get<1>(lc.selectnextsoundchan()).frequency, -1);
    fill(lc.traffic_channels, {chan("NOBAND", true, false), chan("T1", true, true, true)});
    EXPECT_EQ(std::get<1>(lc.selectnextbesttrafficchan()).name, "T1");
    EXPECT_FALSE(lc.checknextbusysoundchan());

    // The window comes back through the reference argument. Passing true makes it longer, 51091
    // against 44427.
    int window = 0;
    lc.anycall_wait_for_response_time(false, window);
    EXPECT_EQ(window, 44427);
    lc.anycall_wait_for_response_time(true, window);
    EXPECT_EQ(window, 51091);
}

TEST_F(addressing, transaction_address_is_the_primary_of_that_network) {
    linkcontroller& lc = b.lc();
    // Two near misses come before the right entry: OTHER is primary but in another network, and
    // ME0 is in HF but not primary. Taking the first match on either condition alone would return
    // the wrong address.
    own({{"OTHER", "VHF", true}, {"ME0", "HF", false}, {"ME1", "HF", true}});
    EXPECT_EQ(lc.get_transaction_address(net("HF", 6)), "ME1");
    EXPECT_TRUE(b.events.all().empty());

    // None in the network (names differ in case): the operator is told.
    lc.frequency = 7100000;
    EXPECT_EQ(lc.get_transaction_address(net("hf", 6)), "");
    // The operator's message is sent before the hang-up, so once the hang-up has arrived both
    // events are there and can be counted.
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    auto ev = b.events.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type(), LCEVT_USER_EVENT_MESSAGE);
    EXPECT_EQ(ev[0].message(),
              " Error: no primary self address on\nhf!\n Check Settings->ALE Self Addresses.");
    EXPECT_EQ(ev[1].frequency(), 7100000);
}

TEST_F(addressing, event_senders_fill_their_fields) {
    linkcontroller& lc = b.lc();
    // The fraction shows that the log rounds to the nearest hertz: 7100000.6 becomes 7100001,
    // where cutting it off would give 7100000.
    lc.frequency = 7100000.6;
    lc.send_log_msg(" Aborted call.");
    ASSERT_TRUE(b.log.wait_for_text("][FRQ 7100001] Aborted call."));
    const std::string line = b.log.lines_with("[FRQ 7100001]")[0];
    // The time of day changes from run to run, so only the length is compared, which still catches
    // a missing or extra field.
    EXPECT_EQ(line.size(), std::string("[12:34:56][FRQ 7100001] Aborted call.").size());
    // Before any radio told a frequency, the line has no frequency field.
    lc.frequency = 0;
    lc.send_log_msg(" Nothing tuned.");
    ASSERT_TRUE(b.log.wait_for_text("] Nothing tuned."));
    EXPECT_EQ(b.log.lines_with("] Nothing tuned.")[0].size(),
              std::string("[12:34:56] Nothing tuned.").size());
    lc.frequency = 7100000.6;

    lc.send_lqa_msg();
    EncoderMsg order;
    // One order is reused for three status messages, events 1 to 3 below, changing only what each
    // step sets. The first is sent before any to-address is added, so its to_address must come out
    // empty; the third keeps the subtype and address of the second.
    order.set_type(ENC_CCIR_493_4_ICOM);
    order.set_subtype(EncoderMsg::CCIR_493_4_TEST);
    order.set_from_address("1234");
    lc.send_call_status_msg(order, 7100000, "CH1", "HF");
    order.set_subtype(EncoderMsg::CCIR_493_4_SELECTIVE);
    order.add_to_address("5678");
    lc.send_call_status_msg(order, 7100000, "CH1", "HF");
    order.set_type(ENC_MIL_STD_188_141A_AQC);
    lc.send_call_status_msg(order, 7100000, "CH1", "HF");
    lc.send_lbt_detect_msg("CH2", 10145000);
    // The LBT event is sent last, so its arrival means the earlier ones are in: one LQA, three
    // call status and one LBT make five.
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_LBT_DETECT));
    auto ev = b.events.events();
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].lqa_ber_inbound(), 31);
    EXPECT_EQ(ev[0].lqa_sinad_outbound(), 31);
    EXPECT_EQ(ev[1].call_type(), 2);
    EXPECT_EQ(ev[1].message_type(), 123);
    EXPECT_EQ(ev[1].to_address(), "");
    EXPECT_EQ(ev[1].catagory(), 100);
    EXPECT_EQ(ev[1].sinad(), 30);
    EXPECT_EQ(ev[1].network_name(), "HF");
    EXPECT_EQ(ev[2].message_type(), 0);
    EXPECT_EQ(ev[2].to_address(), "5678");
    EXPECT_EQ(ev[3].call_type(), 5);
    EXPECT_EQ(ev[3].message_type(), 120);
    EXPECT_EQ(ev[4].channel_name(), "CH2");
    EXPECT_EQ(ev[4].frequency(), 10145000);
}

TEST_F(addressing, own_capabilities_follow_the_call_network) {
    linkcontroller& lc = b.lc();
    Network hf = net("HF", 6);
    // The scan rate is channels per second, worked out from the dwell in milliseconds: 1000 / 250
    // = 4. The eight names give the channel count.
    hf.dwell = 250;
    hf.channel_names = {"1", "2", "3", "4", "5", "6", "7", "8"};
    held({hf});
    lc.link_timeout_ms = 60000;
    lc.lbt_timeout_ms = 3000;
    // This network carries only a name and type. The dwell and channel names must therefore come
    // from the matching entry in the held list, not from the call network itself.
    lc.set_call_network(net("HF", 6));
    Caps c = lc.own_capabilities();
    EXPECT_EQ(c.scan_rate(), 4);
    EXPECT_EQ(c.chans_scanned(), 8);
    EXPECT_EQ(c.max_tune_time(), 30);
    EXPECT_EQ(c.turnaround_time(), 4);
    // The results here and below fit the whole part of the base-2 logarithm of the time-out in
    // seconds: 60 s lies between 32 and 64, which gives 5.
    EXPECT_EQ(c.activity_timeout(), 5);
    EXPECT_EQ(c.listen_time(), 3);
    EXPECT_EQ(c.ale_protos(), 122);
    EXPECT_EQ(c.orderwire(), 240);
    EXPECT_EQ(c.sched(), 8704);
    EXPECT_EQ(c.polling() + c.lp_levels() + c.lp_time() + c.alqa(), 0);

    // A call network not held: no scan figures. A network not scanned and a
    // link time-out of 0 divide by nothing and report 0.
    lc.set_call_network(net("ELSEWHERE", 6));
    c = lc.own_capabilities();
    EXPECT_EQ(c.scan_rate(), 0);
    EXPECT_EQ(c.chans_scanned(), 0);
    // The tune time does not depend on finding the network, so it stays at 30 while the scan
    // figures drop to 0.
    EXPECT_EQ(c.max_tune_time(), 30);
    hf.dwell = 0;
    EXPECT_EQ(own_caps(&hf, 0, 0).scan_rate(), 0);
    EXPECT_EQ(own_caps(&hf, 0, 0).activity_timeout(), 0);
    // The time-out is cut to whole seconds first: 1999 ms counts as 1 s and gives 0, while 2000 ms
    // is the first value to give 1.
    EXPECT_EQ(own_caps(&hf, 1999, 0).activity_timeout(), 0);
    EXPECT_EQ(own_caps(&hf, 2000, 0).activity_timeout(), 1);
}

}  // namespace

}  // namespace tavrel
