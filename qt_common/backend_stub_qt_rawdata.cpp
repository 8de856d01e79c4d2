// backend_stub_qt, the raw-data handler: the engine's raw audio blocks
// (received and transmitted audio, each a RawDataMsg in an envelope of type
// RAW_SINK_DATA) feed the waterfall's mailbox while the waterfall is on.
#include <iostream>

#include "bus/mailboxes.h"
#include "qt_common/backend_stub_qt.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

void backend_stub_qt::raw_data_handler(const std::string& block) {
    RawDataMsg msg;
    if (!msg.ParseFromString(block)) {
        std::cerr << __PRETTY_FUNCTION__ << ":" << __LINE__ << " FAILED TO PARSE" << std::endl;
        return;
    }
    const int type = msg.type();
    // The waterfall takes the block as it came; its thread reads the samples.
    if ((type == RAW_SINK_DATA || type == RAW_SOURCE_DATA) && waterfall_data.load())
        mailbox::rawdatamsg_ui().deliver(block);
}

}  // namespace tavrel
