// The engine's global mailboxes and request locks. Every service talks to
// every other only through these queues. They are all created together on
// first use (so an object at namespace scope may log from its constructor
// before main runs), in the order below, and are never destroyed: threads
// that are not joined at shutdown may still touch them while the process
// exits.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mailbox.h"

namespace tavrel {

namespace mailbox {
mailbox& sc_ctrl_req();
mailbox& selcallcontroller_rxmsg();
mailbox& selcallcontroller_txmsg();
mailbox& selcallcontroller_txmsg_intern();
mailbox& cat_events_sc();
mailbox& cat_events_ai();
mailbox& cat_events_modem();
mailbox& cat_ctrl_req();
mailbox& cat_ctrl_rep();
mailbox& decodermsg();
mailbox& decoder_ctrl_req();
mailbox& decoder_ctrl_rep();
mailbox& encodermsg();
mailbox& encoder_ctrl_req();
mailbox& encoder_ctrl_rep();
mailbox& audio_ctrl_req();
mailbox& audio_ctrl_rep();
mailbox& sink_event_sc();
mailbox& sink_event_modem();
std::shared_ptr<mailbox>& sc_ctrl_rep();
mailbox& sink_event_stub();
mailbox& cat_events_stub();
mailbox& decodermsg_stub();
mailbox& rawdatamsg();
mailbox& rawdatamsg_ui();
mailbox& log();
mailbox& lqadb_ctrl_req();
mailbox& lqadb_ctrl_rep();
mailbox& channeldb_ctrl_req();
mailbox& channeldb_ctrl_rep();
mailbox& channeldb_events_lc();
mailbox& channeldb_events_rc();
mailbox& networkdb_ctrl_req();
mailbox& networkdb_ctrl_rep();
mailbox& networkdb_events_lc();
mailbox& networkdb_events_rc();
mailbox& alenetdb_ctrl_req();
mailbox& alenetdb_ctrl_rep();
mailbox& alenetdb_events_lc();
mailbox& addressdb_ctrl_req();
mailbox& addressdb_ctrl_rep();
mailbox& addressdb_events_lc();
mailbox& settingsdb_ctrl_req();
mailbox& settingsdb_ctrl_rep();
mailbox& settingsdb_events_modem();
mailbox& settingsdb_events_rd();
mailbox& settingsdb_events_lc();
mailbox& settingsdb_events_be();
mailbox& capsdb_ctrl_req();
mailbox& capsdb_ctrl_rep();

// Request locks, for the pairs that have more than one requesting thread.
std::mutex& cat_ctrl_mutex();
std::mutex& audio_ctrl_mutex();
std::mutex& lqadb_ctrl_mutex();
std::mutex& channeldb_ctrl_mutex();
std::mutex& networkdb_ctrl_mutex();
std::mutex& alenetdb_ctrl_mutex();
std::mutex& addressdb_ctrl_mutex();
std::mutex& settingsdb_ctrl_mutex();
std::mutex& capsdb_ctrl_mutex();

// Every mailbox, in declaration order (sc_ctrl_rep through its pointer).
const std::vector<mailbox*>& all();

// Find a mailbox by its name; nullptr when there is none.
mailbox* find(const std::string& name);

// Wakes every mailbox once: the last step of an engine stop, so no thread
// stays asleep on a queue whose producer is gone.
void notify_all();

// Drops every queued message on every mailbox (tests, between cases).
void drain_all();

}  // namespace mailbox

}  // namespace tavrel
