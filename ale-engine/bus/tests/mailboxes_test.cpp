#include "bus/mailboxes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bus/log.h"
#include "bus/request.h"

namespace tavrel {

namespace {
// An object at namespace scope in a file other than the mailboxes' own: its
// constructor runs before main, in an order the linker chooses, and logs.
struct logs_before_main {
    logs_before_main() { TAVREL_LOG(INFO, "logged before main"); }
} const early_logger;

// The log queue as it stands, left as it was. Taken right after the line
// above, still before main, since the cases run here may drain the queue.
std::vector<std::string> queued_log_lines() {
    std::vector<std::string> lines;
    std::string line;
    while (mailbox::log().fetch(line)) lines.push_back(line);
    for (const std::string& l : lines) mailbox::log().deliver(l);
    return lines;
}
const std::vector<std::string> queued_before_main = queued_log_lines();
}  // namespace

TEST(GlobalMailboxes, AnObjectAtNamespaceScopeMayLogBeforeMain) {
    int found = 0;
    for (const std::string& line : queued_before_main)
        if (line.find("logged before main") != std::string::npos) ++found;
    EXPECT_EQ(found, 1);
}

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

// Each stream's consumers in the system's fixed order of delivery, and each
// fan-out delivering the same bytes once to each of them and to no other
// mailbox.
TEST(GlobalMailboxes, FanOutsReachEveryConsumerOnceInTheFixedOrder) {
    using namespace mailbox;
    struct Case {
        void (*deliver)(const std::string&);
        event_stream stream;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {deliver_radio_event,
         event_stream::radio,
         {"cat_events_ai", "cat_events_sc", "cat_events_modem", "cat_events_stub"}},
        {deliver_audio_event,
         event_stream::audio,
         {"sink_event_modem", "sink_event_stub", "sink_event_sc"}},
        {deliver_decoder_msg, event_stream::decoder, {"decodermsg", "decodermsg_stub"}},
        {deliver_settings_event,
         event_stream::settings,
         {"settingsdb_events_modem", "settingsdb_events_lc", "settingsdb_events_rd",
          "settingsdb_events_be"}},
        {deliver_channel_event,
         event_stream::channel,
         {"channeldb_events_lc", "channeldb_events_rc"}},
        {deliver_network_event,
         event_stream::network,
         {"networkdb_events_lc", "networkdb_events_rc"}},
        {deliver_alenet_event, event_stream::alenet, {"alenetdb_events_lc"}},
        {deliver_address_event, event_stream::address, {"addressdb_events_lc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto* m : event_consumers(c.stream)) names.push_back(m->get_name());
        EXPECT_EQ(names, c.order);

        drain_all();
        c.deliver("event-bytes");
        size_t total = 0;
        for (auto* m : all()) total += m->size();
        EXPECT_EQ(total, c.order.size()) << c.order.front();
        for (const std::string& name : c.order) {
            std::string s;
            ASSERT_TRUE(find(name)->fetch(s)) << name;
            EXPECT_EQ(s, "event-bytes");
        }
    }
}

}  // namespace tavrel
