/*
 * Opening and closing the channel only set a flag, so opening always succeeds and may be repeated.
 */
#include "sdr_audioif.h"

namespace tavrel {

sdr_audioif::sdr_audioif(bool no_threads) : audioif(no_threads) {
    report_error.store(true);
    open_device();
    start_threads();
}

// Stops here because, once the base destructor runs, virtual calls no longer reach these
// overrides.
sdr_audioif::~sdr_audioif() { stop_common(); }

void sdr_audioif::close_device() { opened.store(false); }

int sdr_audioif::open_device() {
    opened.store(true);
    return 0;
}

std::vector<std::string> sdr_audioif::get_input_devices() { return {"SDR RX CHANNEL"}; }

std::vector<std::string> sdr_audioif::get_output_devices() { return {"SDR TX CHANNEL"}; }

}  // namespace tavrel
