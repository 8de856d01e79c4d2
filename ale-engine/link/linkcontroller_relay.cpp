// Passing stored mail on: while idle, the timer thread lists the mail store
// and launches a mail-transfer AQC call for a message addressed to another
// station of a configured AQC network. The message, with its routing header,
// goes out as a DTM once the link stands; the record is deleted when the
// transfer ends or fails. One relay at a time: a pass stops at the first call
// it queues, so the relay members always describe the call on the air.
//
// The destination comes from text another station sent: it is checked (an
// ALE address of a configured AQC network) before anything is queued, and
// message bodies are never written out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "link/dtm_text.h"
#include "link/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

void linkcontroller::mail_relay_pass() {
    // Restarted below when no relay is started, else by go_idle once the
    // relay's exchange is over.
    mail_relay_timer.stop();
    relay_pending = false;
    if (maildb_open) {
        email_record* list = database_list_all(&mail_store);
        for (email_record* rec = list; rec && !relay_pending; rec = rec->next) {
            const std::string user(rec->user, strnlen(rec->user, sizeof rec->user));
            TAVREL_LOGF(DEBUG, "MID=%d\n", rec->id);
            TAVREL_LOGF(DEBUG, "USER=%s\n", strip_control(user).c_str());
            std::string station, network_name;
            if (!dtm::split_user(user, station, network_name)) continue;
            TAVREL_LOGF(DEBUG, "ADDRESS = %s NETWORK = %s\n", strip_control(station).c_str(),
                        strip_control(network_name).c_str());
            if (!dtm::valid_station_address(station)) {
                TAVREL_LOG(DEBUG, "stored mail " + std::to_string(rec->id) +
                                      " has no valid station address, kept");
                continue;
            }
            Network found;
            bool have = false;
            {
                std::lock_guard<std::mutex> lk(network_list_mutex);
                for (const Network& n : networks)
                    if (n.name == network_name && n.type == 5) {
                        found = n;
                        have = true;
                        break;
                    }
            }
            if (!have) {
                TAVREL_LOG(ERROR, "no configured network found for " + strip_control(network_name) +
                                      " dumping message");
                database_delete(&mail_store, rec->id);
                continue;
            }
            if (is_addressed_to_own({station}, {found})) {
                TAVREL_LOG(DEBUG,
                           "found mail in db addressed to us, ready for user -- not for relay "
                           "ignoring");
                continue;
            }
            use_call_channels = true;
            TAVREL_LOG(INFO, "Launching call for mail transfer.");
            LinkControllerTxMsg req;
            req.set_type(LCTX_MIL_STD_188_141A_AQC);
            req.set_resource_type(11);
            req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
            req.set_to_address(station);
            req.set_ignore_lbt(false);
            req.set_network(network_name);
            req.set_qsy_traffic(false);
            req.set_lqa_polling(false);
            req.set_lqa_polling_link(false);
            req.add_channels()->set_name("AUTO");
            relay_message_id = rec->id;
            write_text(relay_message,
                       dtm::relay_text(
                           user, std::string(rec->message, size_t(rec->len > 0 ? rec->len : 0))));
            relay_pending = true;
            TAVREL_LOG(INFO, "relaying stored mail " + std::to_string(rec->id) + " (" +
                                 std::to_string(rec->len) + " bytes)");
            std::string bytes;
            req.SerializeToString(&bytes);
            mailbox::selcallcontroller_txmsg().deliver(bytes);
            send_log_msg("[MIL-STD-188-141B ALE]: Auto calling on best channel.");
        }
        while (list) {
            email_record* next = list->next;
            std::free(list);
            list = next;
        }
    }
    if (!relay_pending) mail_relay_timer.start(clamp_ms(mail_relay_interval_ms));
}

}  // namespace tavrel
