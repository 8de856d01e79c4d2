// What the receive frame works out once for each reception (decoder thread)
// and hands to the handler of its kind: every handler of the receive path,
// the AQC-ALE and DTM handlers included, reads these instead of working them
// out again.
#pragma once

#include <string>
#include <vector>

#include "bus/records.h"

class LinkControllerRxMsg;

namespace tavrel {

struct rx_frame {
    // Every to-address of the reception in order; one empty text when it has
    // none, so to.front() always exists.
    std::vector<std::string> to;
    // A copy of the first configured channel whose frequency equals the
    // reception's exactly and that a network of the reception's kind lists.
    Channel channel;
    // Copies of the networks that list that channel and match the reception's
    // kind, in network-list order; never empty once a handler runs.
    std::vector<Network> candidates;
    // Set by a handler that gives the reception up (typically a refused state
    // change): the frame then delivers nothing more for it.
    bool abandoned = false;

    // The reception network: the first candidate.
    const Network& network() const { return candidates.front(); }
};

// The link event of an ALE link made from a reception: the partner's details
// from the report, the exchange's channel and network.
LinkControllerRxMsg rx_linked_event(const LinkControllerRxMsg& report, const Channel& channel,
                                    const Network& network);

// The net name the outside services know a network by: "H2F2N2" for "HFN".
std::string hflink_net_name(const std::string& network_name);

}  // namespace tavrel
