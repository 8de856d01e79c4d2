/*
 * Owns the engine's shared mailboxes and the mutexes that go with some of them, and hands them out
 * through one accessor function each. Everything lives in a single registry that is built on first
 * use and never destroyed. The list from all() holds pointers into that registry, and find,
 * notify_all and drain_all work by walking it. A new mailbox therefore needs a registry member, an
 * accessor and an entry in the list; without the entry those three functions pass it over.
 */
#include "mailboxes.h"

namespace tavrel {

namespace mailbox {

namespace {
// Leaked on purpose: storage that outlives every thread. Members are
// constructed in declaration order, which all() reports.
struct registry {
    // The string given to each mailbox repeats its member name. It is what find compares and what
    // an overflow message prints, so the two should be changed together and no name used twice:
    // find would return only the first.
    mailbox sc_ctrl_req{"sc_ctrl_req"};
    mailbox selcallcontroller_rxmsg{"selcallcontroller_rxmsg"};
    mailbox selcallcontroller_txmsg{"selcallcontroller_txmsg"};
    mailbox selcallcontroller_txmsg_intern{"selcallcontroller_txmsg_intern"};
    // Fetching removes a message, so two consumers of one mailbox would each see only part of the
    // traffic. An event meant for several consumers needs a mailbox for each, and the sender has
    // to deliver to each of them.
    mailbox cat_events_sc{"cat_events_sc"};
    mailbox cat_events_ai{"cat_events_ai"};
    mailbox cat_events_modem{"cat_events_modem"};
    mailbox cat_ctrl_req{"cat_ctrl_req"};
    mailbox cat_ctrl_rep{"cat_ctrl_rep"};
    mailbox decodermsg{"decodermsg"};
    mailbox decoder_ctrl_req{"decoder_ctrl_req"};
    mailbox decoder_ctrl_rep{"decoder_ctrl_rep"};
    mailbox encodermsg{"encodermsg"};
    mailbox encoder_ctrl_req{"encoder_ctrl_req"};
    mailbox encoder_ctrl_rep{"encoder_ctrl_rep"};
    mailbox audio_ctrl_req{"audio_ctrl_req"};
    mailbox audio_ctrl_rep{"audio_ctrl_rep"};
    mailbox sink_event_sc{"sink_event_sc"};
    mailbox sink_event_modem{"sink_event_modem"};
    // Held by a shared pointer, unlike its neighbours, so a holder of a copy keeps this mailbox
    // alive by itself. It stands in the middle of the members because its place here is also its
    // place in all().
    std::shared_ptr<mailbox> sc_ctrl_rep{std::make_shared<mailbox>("sc_ctrl_rep")};
    mailbox sink_event_stub{"sink_event_stub"};
    mailbox cat_events_stub{"cat_events_stub"};
    mailbox decodermsg_stub{"decodermsg_stub"};
    mailbox rawdatamsg{"rawdatamsg"};
    mailbox rawdatamsg_ui{"rawdatamsg_ui"};
    // log_line delivers here and looks at this mailbox's consumer mark and size to decide whether
    // to drop a line quietly. An overflow of this queue is reported on standard error, since a log
    // line about it would need the same full queue.
    mailbox log{"log"};
    mailbox lqadb_ctrl_req{"lqadb_ctrl_req"};
    mailbox lqadb_ctrl_rep{"lqadb_ctrl_rep"};
    mailbox channeldb_ctrl_req{"channeldb_ctrl_req"};
    mailbox channeldb_ctrl_rep{"channeldb_ctrl_rep"};
    mailbox channeldb_events_lc{"channeldb_events_lc"};
    mailbox channeldb_events_rc{"channeldb_events_rc"};
    mailbox networkdb_ctrl_req{"networkdb_ctrl_req"};
    mailbox networkdb_ctrl_rep{"networkdb_ctrl_rep"};
    mailbox networkdb_events_lc{"networkdb_events_lc"};
    mailbox networkdb_events_rc{"networkdb_events_rc"};
    mailbox alenetdb_ctrl_req{"alenetdb_ctrl_req"};
    mailbox alenetdb_ctrl_rep{"alenetdb_ctrl_rep"};
    mailbox alenetdb_events_lc{"alenetdb_events_lc"};
    mailbox addressdb_ctrl_req{"addressdb_ctrl_req"};
    mailbox addressdb_ctrl_rep{"addressdb_ctrl_rep"};
    mailbox addressdb_events_lc{"addressdb_events_lc"};
    mailbox settingsdb_ctrl_req{"settingsdb_ctrl_req"};
    mailbox settingsdb_ctrl_rep{"settingsdb_ctrl_rep"};
    mailbox settingsdb_events_modem{"settingsdb_events_modem"};
    mailbox settingsdb_events_rd{"settingsdb_events_rd"};
    mailbox settingsdb_events_lc{"settingsdb_events_lc"};
    mailbox settingsdb_events_be{"settingsdb_events_be"};
    mailbox capsdb_ctrl_req{"capsdb_ctrl_req"};
    mailbox capsdb_ctrl_rep{"capsdb_ctrl_rep"};
    // A reply queue does not tell requesters apart: fetch gives the oldest reply to whichever
    // thread asks first. Requests to one service that overlap would need to be kept apart, and
    // there is one mutex here for each of nine request and reply pairs. The decoder, encoder and
    // sc_ctrl pairs have none in this registry.
    std::mutex cat_ctrl_mutex;
    std::mutex audio_ctrl_mutex;
    std::mutex lqadb_ctrl_mutex;
    std::mutex channeldb_ctrl_mutex;
    std::mutex networkdb_ctrl_mutex;
    std::mutex alenetdb_ctrl_mutex;
    std::mutex addressdb_ctrl_mutex;
    std::mutex settingsdb_ctrl_mutex;
    std::mutex capsdb_ctrl_mutex;
};

registry& reg() {
    // The language lets only one thread run this initialisation while others wait, so the first
    // call may come from any thread, or from the initialisation of a static object elsewhere. As
    // the registry is never deleted, a thread still running at program exit can go on using its
    // mailboxes.
    static registry* const r = new registry;
    return *r;
}
}  // namespace

// Each accessor returns the same object on every call, so a caller may keep the reference for as
// long as the program runs.
mailbox& sc_ctrl_req() { return reg().sc_ctrl_req; }
mailbox& selcallcontroller_rxmsg() { return reg().selcallcontroller_rxmsg; }
mailbox& selcallcontroller_txmsg() { return reg().selcallcontroller_txmsg; }
mailbox& selcallcontroller_txmsg_intern() { return reg().selcallcontroller_txmsg_intern; }
mailbox& cat_events_sc() { return reg().cat_events_sc; }
mailbox& cat_events_ai() { return reg().cat_events_ai; }
mailbox& cat_events_modem() { return reg().cat_events_modem; }
mailbox& cat_ctrl_req() { return reg().cat_ctrl_req; }
mailbox& cat_ctrl_rep() { return reg().cat_ctrl_rep; }
mailbox& decodermsg() { return reg().decodermsg; }
mailbox& decoder_ctrl_req() { return reg().decoder_ctrl_req; }
mailbox& decoder_ctrl_rep() { return reg().decoder_ctrl_rep; }
mailbox& encodermsg() { return reg().encodermsg; }
mailbox& encoder_ctrl_req() { return reg().encoder_ctrl_req; }
mailbox& encoder_ctrl_rep() { return reg().encoder_ctrl_rep; }
mailbox& audio_ctrl_req() { return reg().audio_ctrl_req; }
mailbox& audio_ctrl_rep() { return reg().audio_ctrl_rep; }
mailbox& sink_event_sc() { return reg().sink_event_sc; }
mailbox& sink_event_modem() { return reg().sink_event_modem; }
mailbox& sink_event_stub() { return reg().sink_event_stub; }
mailbox& cat_events_stub() { return reg().cat_events_stub; }
mailbox& decodermsg_stub() { return reg().decodermsg_stub; }
mailbox& rawdatamsg() { return reg().rawdatamsg; }
mailbox& rawdatamsg_ui() { return reg().rawdatamsg_ui; }
mailbox& log() { return reg().log; }
mailbox& lqadb_ctrl_req() { return reg().lqadb_ctrl_req; }
mailbox& lqadb_ctrl_rep() { return reg().lqadb_ctrl_rep; }
mailbox& channeldb_ctrl_req() { return reg().channeldb_ctrl_req; }
mailbox& channeldb_ctrl_rep() { return reg().channeldb_ctrl_rep; }
mailbox& channeldb_events_lc() { return reg().channeldb_events_lc; }
mailbox& channeldb_events_rc() { return reg().channeldb_events_rc; }
mailbox& networkdb_ctrl_req() { return reg().networkdb_ctrl_req; }
mailbox& networkdb_ctrl_rep() { return reg().networkdb_ctrl_rep; }
mailbox& networkdb_events_lc() { return reg().networkdb_events_lc; }
mailbox& networkdb_events_rc() { return reg().networkdb_events_rc; }
mailbox& alenetdb_ctrl_req() { return reg().alenetdb_ctrl_req; }
mailbox& alenetdb_ctrl_rep() { return reg().alenetdb_ctrl_rep; }
mailbox& alenetdb_events_lc() { return reg().alenetdb_events_lc; }
mailbox& addressdb_ctrl_req() { return reg().addressdb_ctrl_req; }
mailbox& addressdb_ctrl_rep() { return reg().addressdb_ctrl_rep; }
mailbox& addressdb_events_lc() { return reg().addressdb_events_lc; }
mailbox& settingsdb_ctrl_req() { return reg().settingsdb_ctrl_req; }
mailbox& settingsdb_ctrl_rep() { return reg().settingsdb_ctrl_rep; }
mailbox& settingsdb_events_modem() { return reg().settingsdb_events_modem; }
mailbox& settingsdb_events_rd() { return reg().settingsdb_events_rd; }
mailbox& settingsdb_events_lc() { return reg().settingsdb_events_lc; }
mailbox& settingsdb_events_be() { return reg().settingsdb_events_be; }
mailbox& capsdb_ctrl_req() { return reg().capsdb_ctrl_req; }
mailbox& capsdb_ctrl_rep() { return reg().capsdb_ctrl_rep; }
// Returns the shared pointer itself by reference, not the mailbox. Copying it shares ownership,
// while assigning through it changes the registry's pointer for everyone. The pointer has no lock
// of its own, so an assignment must not overlap with another thread's use of it.
std::shared_ptr<mailbox>& sc_ctrl_rep() { return reg().sc_ctrl_rep; }
// These are plain mutexes, not recursive ones: a thread that already holds one must not lock it
// again.
std::mutex& cat_ctrl_mutex() { return reg().cat_ctrl_mutex; }
std::mutex& audio_ctrl_mutex() { return reg().audio_ctrl_mutex; }
std::mutex& lqadb_ctrl_mutex() { return reg().lqadb_ctrl_mutex; }
std::mutex& channeldb_ctrl_mutex() { return reg().channeldb_ctrl_mutex; }
std::mutex& networkdb_ctrl_mutex() { return reg().networkdb_ctrl_mutex; }
std::mutex& alenetdb_ctrl_mutex() { return reg().alenetdb_ctrl_mutex; }
std::mutex& addressdb_ctrl_mutex() { return reg().addressdb_ctrl_mutex; }
std::mutex& settingsdb_ctrl_mutex() { return reg().settingsdb_ctrl_mutex; }
std::mutex& capsdb_ctrl_mutex() { return reg().capsdb_ctrl_mutex; }

const std::vector<mailbox*>& all() {
    // Built once, on the first call, and leaked like the registry so that it is never destroyed
    // before a late user. The order is kept by hand to match the declarations. For sc_ctrl_rep the
    // list stores the address held at that first call, and does not share in its ownership.
    static const std::vector<mailbox*>& list = *new std::vector<mailbox*>{
        &reg().sc_ctrl_req,
        &reg().selcallcontroller_rxmsg,
        &reg().selcallcontroller_txmsg,
        &reg().selcallcontroller_txmsg_intern,
        &reg().cat_events_sc,
        &reg().cat_events_ai,
        &reg().cat_events_modem,
        &reg().cat_ctrl_req,
        &reg().cat_ctrl_rep,
        &reg().decodermsg,
        &reg().decoder_ctrl_req,
        &reg().decoder_ctrl_rep,
        &reg().encodermsg,
        &reg().encoder_ctrl_req,
        &reg().encoder_ctrl_rep,
        &reg().audio_ctrl_req,
        &reg().audio_ctrl_rep,
        &reg().sink_event_sc,
        &reg().sink_event_modem,
        reg().sc_ctrl_rep.get(),
        &reg().sink_event_stub,
        &reg().cat_events_stub,
        &reg().decodermsg_stub,
        &reg().rawdatamsg,
        &reg().rawdatamsg_ui,
        &reg().log,
        &reg().lqadb_ctrl_req,
        &reg().lqadb_ctrl_rep,
        &reg().channeldb_ctrl_req,
        &reg().channeldb_ctrl_rep,
        &reg().channeldb_events_lc,
        &reg().channeldb_events_rc,
        &reg().networkdb_ctrl_req,
        &reg().networkdb_ctrl_rep,
        &reg().networkdb_events_lc,
        &reg().networkdb_events_rc,
        &reg().alenetdb_ctrl_req,
        &reg().alenetdb_ctrl_rep,
        &reg().alenetdb_events_lc,
        &reg().addressdb_ctrl_req,
        &reg().addressdb_ctrl_rep,
        &reg().addressdb_events_lc,
        &reg().settingsdb_ctrl_req,
        &reg().settingsdb_ctrl_rep,
        &reg().settingsdb_events_modem,
        &reg().settingsdb_events_rd,
        &reg().settingsdb_events_lc,
        &reg().settingsdb_events_be,
        &reg().capsdb_ctrl_req,
        &reg().capsdb_ctrl_rep,
    };
    return list;
}

// Compares whole names, case included, and returns null for an unknown one, which the caller has
// to check. The result points into the registry and must not be deleted.
mailbox* find(const std::string& name) {
    for (mailbox* m : all())
        if (m->get_name() == name) return m;
    return nullptr;
}

// Raises every wake flag without queuing anything. A thread that is not waiting just now returns
// at once from its next wait(), so none misses it, but each must expect to wake to an empty queue
// and check its own reason to go on or stop.
void notify_all() {
    for (mailbox* m : all()) m->notify();
}

// Empties the mailboxes one after another, not in one step, so a thread that is still delivering
// can refill one already drained; producers should be idle first. It also clears the wake flags,
// so a notify_all shortly before can be lost on a thread that has not yet woken. Consumer marks
// stay as they are.
void drain_all() {
    for (mailbox* m : all()) m->drain();
}

}  // namespace mailbox

}  // namespace tavrel
