// The audio channel of an SDR radio driver: no device of its own. The driver
// takes the transmit samples out of the ring (ending a transmission after the
// sample marked end-of-message) and delivers received samples with the
// frequency they were received on. Auxiliary receive channels run without
// threads.
#pragma once

#include <string>
#include <vector>

#include "audioif.h"

namespace tavrel {

class sdr_audioif : public audioif {
public:
    explicit sdr_audioif(bool no_threads);
    ~sdr_audioif() override;

    void close_device() override;
    int open_device() override;
    std::vector<std::string> get_input_devices() override;
    std::vector<std::string> get_output_devices() override;
};

}  // namespace tavrel
