#include "mailboxes.h"

namespace mailbox {

namespace {
// Leaked on purpose: storage that outlives every thread.
mailbox& make(const char* name) { return *new mailbox(name); }
std::mutex& make_lock() { return *new std::mutex; }
}  // namespace

mailbox& sc_ctrl_req = make("sc_ctrl_req");
mailbox& selcallcontroller_rxmsg = make("selcallcontroller_rxmsg");
mailbox& selcallcontroller_txmsg = make("selcallcontroller_txmsg");
mailbox& selcallcontroller_txmsg_intern = make("selcallcontroller_txmsg_intern");
mailbox& cat_events_sc = make("cat_events_sc");
mailbox& cat_events_ai = make("cat_events_ai");
mailbox& cat_events_modem = make("cat_events_modem");
mailbox& cat_ctrl_req = make("cat_ctrl_req");
mailbox& cat_ctrl_rep = make("cat_ctrl_rep");
mailbox& decodermsg = make("decodermsg");
mailbox& decoder_ctrl_req = make("decoder_ctrl_req");
mailbox& decoder_ctrl_rep = make("decoder_ctrl_rep");
mailbox& encodermsg = make("encodermsg");
mailbox& encoder_ctrl_req = make("encoder_ctrl_req");
mailbox& encoder_ctrl_rep = make("encoder_ctrl_rep");
mailbox& audio_ctrl_req = make("audio_ctrl_req");
mailbox& audio_ctrl_rep = make("audio_ctrl_rep");
mailbox& sink_event_sc = make("sink_event_sc");
mailbox& sink_event_modem = make("sink_event_modem");
std::shared_ptr<mailbox>& sc_ctrl_rep =
    *new std::shared_ptr<mailbox>(std::make_shared<mailbox>("sc_ctrl_rep"));
mailbox& sink_event_stub = make("sink_event_stub");
mailbox& cat_events_stub = make("cat_events_stub");
mailbox& decodermsg_stub = make("decodermsg_stub");
mailbox& rawdatamsg = make("rawdatamsg");
mailbox& rawdatamsg_ui = make("rawdatamsg_ui");
mailbox& log = make("log");
mailbox& lqadb_ctrl_req = make("lqadb_ctrl_req");
mailbox& lqadb_ctrl_rep = make("lqadb_ctrl_rep");
mailbox& channeldb_ctrl_req = make("channeldb_ctrl_req");
mailbox& channeldb_ctrl_rep = make("channeldb_ctrl_rep");
mailbox& channeldb_events_lc = make("channeldb_events_lc");
mailbox& channeldb_events_rc = make("channeldb_events_rc");
mailbox& networkdb_ctrl_req = make("networkdb_ctrl_req");
mailbox& networkdb_ctrl_rep = make("networkdb_ctrl_rep");
mailbox& networkdb_events_lc = make("networkdb_events_lc");
mailbox& networkdb_events_rc = make("networkdb_events_rc");
mailbox& alenetdb_ctrl_req = make("alenetdb_ctrl_req");
mailbox& alenetdb_ctrl_rep = make("alenetdb_ctrl_rep");
mailbox& alenetdb_events_lc = make("alenetdb_events_lc");
mailbox& addressdb_ctrl_req = make("addressdb_ctrl_req");
mailbox& addressdb_ctrl_rep = make("addressdb_ctrl_rep");
mailbox& addressdb_events_lc = make("addressdb_events_lc");
mailbox& settingsdb_ctrl_req = make("settingsdb_ctrl_req");
mailbox& settingsdb_ctrl_rep = make("settingsdb_ctrl_rep");
mailbox& settingsdb_events_modem = make("settingsdb_events_modem");
mailbox& settingsdb_events_rd = make("settingsdb_events_rd");
mailbox& settingsdb_events_lc = make("settingsdb_events_lc");
mailbox& settingsdb_events_be = make("settingsdb_events_be");
mailbox& capsdb_ctrl_req = make("capsdb_ctrl_req");
mailbox& capsdb_ctrl_rep = make("capsdb_ctrl_rep");

std::mutex& cat_ctrl_mutex = make_lock();
std::mutex& audio_ctrl_mutex = make_lock();
std::mutex& lqadb_ctrl_mutex = make_lock();
std::mutex& channeldb_ctrl_mutex = make_lock();
std::mutex& networkdb_ctrl_mutex = make_lock();
std::mutex& alenetdb_ctrl_mutex = make_lock();
std::mutex& addressdb_ctrl_mutex = make_lock();
std::mutex& settingsdb_ctrl_mutex = make_lock();
std::mutex& capsdb_ctrl_mutex = make_lock();

const std::vector<mailbox*>& all() {
    static const std::vector<mailbox*>& list = *new std::vector<mailbox*>{
        &sc_ctrl_req,
        &selcallcontroller_rxmsg,
        &selcallcontroller_txmsg,
        &selcallcontroller_txmsg_intern,
        &cat_events_sc,
        &cat_events_ai,
        &cat_events_modem,
        &cat_ctrl_req,
        &cat_ctrl_rep,
        &decodermsg,
        &decoder_ctrl_req,
        &decoder_ctrl_rep,
        &encodermsg,
        &encoder_ctrl_req,
        &encoder_ctrl_rep,
        &audio_ctrl_req,
        &audio_ctrl_rep,
        &sink_event_sc,
        &sink_event_modem,
        sc_ctrl_rep.get(),
        &sink_event_stub,
        &cat_events_stub,
        &decodermsg_stub,
        &rawdatamsg,
        &rawdatamsg_ui,
        &log,
        &lqadb_ctrl_req,
        &lqadb_ctrl_rep,
        &channeldb_ctrl_req,
        &channeldb_ctrl_rep,
        &channeldb_events_lc,
        &channeldb_events_rc,
        &networkdb_ctrl_req,
        &networkdb_ctrl_rep,
        &networkdb_events_lc,
        &networkdb_events_rc,
        &alenetdb_ctrl_req,
        &alenetdb_ctrl_rep,
        &alenetdb_events_lc,
        &addressdb_ctrl_req,
        &addressdb_ctrl_rep,
        &addressdb_events_lc,
        &settingsdb_ctrl_req,
        &settingsdb_ctrl_rep,
        &settingsdb_events_modem,
        &settingsdb_events_rd,
        &settingsdb_events_lc,
        &settingsdb_events_be,
        &capsdb_ctrl_req,
        &capsdb_ctrl_rep,
    };
    return list;
}

mailbox* find(const std::string& name) {
    for (mailbox* m : all())
        if (m->get_name() == name) return m;
    return nullptr;
}

void notify_all() {
    for (mailbox* m : all()) m->notify();
}

void drain_all() {
    for (mailbox* m : all()) m->drain();
}

}  // namespace mailbox
