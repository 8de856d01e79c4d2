// A link controller on the bench with a small station configuration (an ALE
// network "HFN" on 7.1 MHz, a SELCAL network and a CCIR 493-4 network), and
// receptions delivered as the modem delivers them. Each reception is followed
// by a marker reception that is always reported, so a test knows that the
// decoder thread has finished with everything it was given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bus/mailboxes.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/tests/harness/link_harness.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

namespace rx_test {

using namespace link_harness;

constexpr double ale_hz = 7100000, selcal_hz = 5000000, ccir_hz = 4000000;

inline Channel channel(const std::string& name, double hz, bool traffic = false) {
    Channel c;
    c.name = name;
    c.frequency = hz;
    c.traffic = traffic;
    return c;
}

inline Network network(const std::string& name, int type, std::vector<std::string> chans,
                       const std::string& report_sys = "None") {
    Network n;
    n.name = name;
    n.type = type;
    n.channel_names = std::move(chans);
    n.report_sys = report_sys;
    n.dwell = 250;
    return n;
}

inline DecoderMsg ale(const std::string& from, std::vector<std::string> to, double hz = ale_hz) {
    DecoderMsg d;
    d.set_type(DEC_MIL_STD_188_141A_ALE);
    for (const std::string& t : to) d.add_to_address(t);
    d.set_from_address(from);
    d.set_frequency(hz);
    d.set_selcall_type(6);
    d.set_ber(7);
    d.set_sinad(22);
    d.set_timestamp(1700000000);
    return d;
}

inline DecoderMsg event(int type, double hz = ale_hz, int selcall_type = 6) {
    DecoderMsg d;
    d.set_type(static_cast<MessageType>(type));
    d.set_frequency(hz);
    d.set_selcall_type(selcall_type);
    return d;
}

struct fixture : ::testing::Test {
    bench b;
    explicit fixture(bench_options o = {}) : b(std::move(o)) {}

    void SetUp() override {
        ASSERT_TRUE(b.wait_loaded());
        configure({channel("C1", ale_hz), channel("SC", selcal_hz), channel("CC", ccir_hz)},
                  {network("HFN", 6, {"C1"}, "HFLINK"), network("SEL", 7, {"SC"}),
                   network("CCIR", 4, {"CC"}, "SHARES")},
                  {{"ME1", "HFN", true}});
    }

    void configure(std::deque<Channel> chans, std::deque<Network> nets,
                   std::deque<AleAddress> own) {
        linkcontroller& lc = b.lc();
        {
            std::lock_guard<std::mutex> lk(lc.channel_list_mutex);
            lc.channels = std::move(chans);
        }
        {
            std::lock_guard<std::mutex> lk(lc.network_list_mutex);
            lc.networks = std::move(nets);
        }
        {
            std::lock_guard<std::mutex> lk(lc.address_list_mutex);
            lc.ale_addresses = std::move(own);
        }
    }

    void nets(std::deque<AleNet> list) {
        std::lock_guard<std::mutex> lk(b.lc().alenet_list_mutex);
        b.lc().ale_nets = std::move(list);
    }

    static void deliver(const DecoderMsg& d) {
        std::string bytes;
        d.SerializeToString(&bytes);
        mailbox::decodermsg().deliver(bytes);
    }

    // Delivers the receptions and waits until the decoder thread is through
    // with them. The events, orders and log lines they caused are then
    // collected (orders and log lines: wait for them by count or text).
    void rx(std::vector<DecoderMsg> list) {
        b.events.clear();
        for (const DecoderMsg& d : list) deliver(d);
        DecoderMsg mark;
        mark.set_type(DEC_SELCAL);
        mark.add_to_address("MARK" + std::to_string(++marks));
        mark.set_frequency(selcal_hz);
        mark.set_selcall_type(7);
        deliver(mark);
        const std::string name = mark.to_address(0);
        ASSERT_TRUE(b.events.wait_for([&](const std::vector<std::string>& all) {
            for (const std::string& bytes : all) {
                LinkControllerRxMsg m;
                if (m.ParseFromString(bytes) && m.type() == LCRX_SELCAL_SELECTIVE &&
                    m.to_address() == name)
                    return true;
            }
            return false;
        }));
    }
    void rx(const DecoderMsg& d) { rx(std::vector<DecoderMsg>{d}); }

    // The events of the last rx(), the marker's report left out.
    std::vector<LinkControllerRxMsg> events() {
        std::vector<LinkControllerRxMsg> out;
        for (const LinkControllerRxMsg& m : b.events.events())
            if (!(m.type() == LCRX_SELCAL_SELECTIVE && m.to_address().rfind("MARK", 0) == 0))
                out.push_back(m);
        return out;
    }
    std::vector<int> types() {
        std::vector<int> out;
        for (const LinkControllerRxMsg& m : events()) out.push_back(m.type());
        return out;
    }
    LinkControllerRxMsg first(int type) {
        for (const LinkControllerRxMsg& m : events())
            if (m.type() == type) return m;
        ADD_FAILURE() << "no event of type " << type;
        return {};
    }
    bool has(int type) {
        auto t = types();
        return std::find(t.begin(), t.end(), type) != t.end();
    }
    // The orders the modem has been given, after waiting for `count`.
    std::vector<EncoderMsg> orders(size_t count) {
        EXPECT_TRUE(b.modem.wait_for_orders(count));
        return b.modem.orders();
    }

    int marks = 0;
};

}  // namespace rx_test

}  // namespace tavrel
