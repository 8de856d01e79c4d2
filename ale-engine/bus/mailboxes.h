// The engine's global mailboxes and request locks. Every service talks to
// every other only through these queues. They are created before main runs,
// in the order below, and are never destroyed: threads that are not joined
// at shutdown may still touch them while the process exits.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mailbox.h"

namespace mailbox {
extern mailbox& sc_ctrl_req;
extern mailbox& selcallcontroller_rxmsg;
extern mailbox& selcallcontroller_txmsg;
extern mailbox& selcallcontroller_txmsg_intern;
extern mailbox& cat_events_sc;
extern mailbox& cat_events_ai;
extern mailbox& cat_events_modem;
extern mailbox& cat_ctrl_req;
extern mailbox& cat_ctrl_rep;
extern mailbox& decodermsg;
extern mailbox& decoder_ctrl_req;
extern mailbox& decoder_ctrl_rep;
extern mailbox& encodermsg;
extern mailbox& encoder_ctrl_req;
extern mailbox& encoder_ctrl_rep;
extern mailbox& audio_ctrl_req;
extern mailbox& audio_ctrl_rep;
extern mailbox& sink_event_sc;
extern mailbox& sink_event_modem;
extern std::shared_ptr<mailbox>& sc_ctrl_rep;
extern mailbox& sink_event_stub;
extern mailbox& cat_events_stub;
extern mailbox& decodermsg_stub;
extern mailbox& rawdatamsg;
extern mailbox& rawdatamsg_ui;
extern mailbox& log;
extern mailbox& lqadb_ctrl_req;
extern mailbox& lqadb_ctrl_rep;
extern mailbox& channeldb_ctrl_req;
extern mailbox& channeldb_ctrl_rep;
extern mailbox& channeldb_events_lc;
extern mailbox& channeldb_events_rc;
extern mailbox& networkdb_ctrl_req;
extern mailbox& networkdb_ctrl_rep;
extern mailbox& networkdb_events_lc;
extern mailbox& networkdb_events_rc;
extern mailbox& alenetdb_ctrl_req;
extern mailbox& alenetdb_ctrl_rep;
extern mailbox& alenetdb_events_lc;
extern mailbox& addressdb_ctrl_req;
extern mailbox& addressdb_ctrl_rep;
extern mailbox& addressdb_events_lc;
extern mailbox& settingsdb_ctrl_req;
extern mailbox& settingsdb_ctrl_rep;
extern mailbox& settingsdb_events_modem;
extern mailbox& settingsdb_events_rd;
extern mailbox& settingsdb_events_lc;
extern mailbox& settingsdb_events_be;
extern mailbox& capsdb_ctrl_req;
extern mailbox& capsdb_ctrl_rep;

// Request locks, for the pairs that have more than one requesting thread.
extern std::mutex& cat_ctrl_mutex;
extern std::mutex& audio_ctrl_mutex;
extern std::mutex& lqadb_ctrl_mutex;
extern std::mutex& channeldb_ctrl_mutex;
extern std::mutex& networkdb_ctrl_mutex;
extern std::mutex& alenetdb_ctrl_mutex;
extern std::mutex& addressdb_ctrl_mutex;
extern std::mutex& settingsdb_ctrl_mutex;
extern std::mutex& capsdb_ctrl_mutex;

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
