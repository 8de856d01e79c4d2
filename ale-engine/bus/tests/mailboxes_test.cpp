#include "bus/mailboxes.h"

#include <gtest/gtest.h>

#include <set>

#include "bus/request.h"

namespace tavrel {

TEST(GlobalMailboxes, DeclarationOrderAndOwnNames) {
    const auto& all = mailbox::all();
    ASSERT_EQ(all.size(), 50u);  // 49 static queues and sc_ctrl_rep
    EXPECT_EQ(all.front()->get_name(), "sc_ctrl_req");
    EXPECT_EQ(all[19]->get_name(), "sc_ctrl_rep");
    EXPECT_EQ(all[19], mailbox::sc_ctrl_rep().get());
    EXPECT_EQ(all.back()->get_name(), "capsdb_ctrl_rep");
    EXPECT_EQ(&mailbox::cat_ctrl_req(), mailbox::find("cat_ctrl_req"));
    std::set<std::string> names;
    for (auto* m : all) names.insert(m->get_name());
    EXPECT_EQ(names.size(), all.size());
    EXPECT_EQ(mailbox::find("nope"), nullptr);
}

// Each fan-out delivers the same bytes once to each of its consumers and to
// no other mailbox.
TEST(GlobalMailboxes, FanOutsReachEveryConsumerOnce) {
    struct Case {
        void (*deliver)(const std::string&);
        std::vector<mailbox::mailbox*> to;
    };
    using namespace mailbox;
    std::vector<Case> cases = {
        {deliver_radio_event,
         {&cat_events_ai(), &cat_events_sc(), &cat_events_modem(), &cat_events_stub()}},
        {deliver_audio_event, {&sink_event_modem(), &sink_event_stub(), &sink_event_sc()}},
        {deliver_decoder_msg, {&decodermsg(), &decodermsg_stub()}},
        {deliver_settings_event,
         {&settingsdb_events_modem(), &settingsdb_events_lc(), &settingsdb_events_rd(),
          &settingsdb_events_be()}},
        {deliver_channel_event, {&channeldb_events_lc(), &channeldb_events_rc()}},
        {deliver_network_event, {&networkdb_events_lc(), &networkdb_events_rc()}},
        {deliver_alenet_event, {&alenetdb_events_lc()}},
        {deliver_address_event, {&addressdb_events_lc()}},
    };
    for (auto& c : cases) {
        drain_all();
        c.deliver("event-bytes");
        size_t total = 0;
        for (auto* m : all()) total += m->size();
        EXPECT_EQ(total, c.to.size());
        for (auto* m : c.to) {
            std::string s;
            ASSERT_TRUE(m->fetch(s)) << m->get_name();
            EXPECT_EQ(s, "event-bytes");
        }
    }
}

}  // namespace tavrel
