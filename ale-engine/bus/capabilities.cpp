/*
 * Converts the capability record to the Caps message and back, field by field. The two functions
 * list the same thirteen fields, so a new field has to go into both or it is lost in one
 * direction.
 */
#include "bus/capabilities.h"

namespace tavrel {

Caps to_caps(const capabilities& c) {
    Caps m;
    m.set_scan_rate(c.scan_rate);
    m.set_chans_scanned(c.chans_scanned);
    m.set_max_tune_time(c.max_tune_time);
    m.set_turnaround_time(c.turnaround_time);
    m.set_activity_timeout(c.activity_timeout);
    m.set_listen_time(c.listen_time);
    m.set_polling(c.polling);
    m.set_lp_levels(c.lp_levels);
    m.set_lp_time(c.lp_time);
    m.set_ale_protos(c.ale_protos);
    m.set_alqa(c.alqa);
    m.set_orderwire(c.orderwire);
    m.set_sched(c.sched);
    return m;
}

// Overwrites all thirteen fields, even with a zero: a field that was not set in the message reads
// as its default.
void from_caps(const Caps& m, capabilities& c) {
    c.scan_rate = m.scan_rate();
    c.chans_scanned = m.chans_scanned();
    c.max_tune_time = m.max_tune_time();
    c.turnaround_time = m.turnaround_time();
    c.activity_timeout = m.activity_timeout();
    c.listen_time = m.listen_time();
    c.polling = m.polling();
    c.lp_levels = m.lp_levels();
    c.lp_time = m.lp_time();
    c.ale_protos = m.ale_protos();
    c.alqa = m.alqa();
    c.orderwire = m.orderwire();
    c.sched = m.sched();
}

}  // namespace tavrel
