// Probe generation and insertion.
#include "mil_std_188_110a_probe.h"

#include "bus/log.h"
#include "mil_std_188_110a_rates.h"

namespace tavrel {

int mil_std_188_110a_probe::init(int index, bool long_il) {
    rate_index = index;
    long_interleave = long_il;
    // The lengths are cleared before the checks, so a refused init leaves probe_len 0 and
    // insert_select then appends nothing.
    data_len = probe_len = per_block = generated = cols = 0;
    if (index == 7) {
        TAVREL_LOG(ERROR, "probe sequence cannot be used for RATE_75");
        return -1;
    }
    const mil_std_188_110a::interleave_shape* il = mil_std_188_110a::interleave(index, long_il);
    const mil_std_188_110a::rate_info* r = mil_std_188_110a::rate(index);
    if (!il || !r || r->probe_per_frame == 0) {
        TAVREL_LOG(ERROR, "invalid rate specified: " + std::to_string(index));
        return -1;
    }
    data_len = r->data_per_frame;
    probe_len = r->probe_per_frame;
    cols = il->cols;
    // At index 3 short, 40 x 36 = 1440 bits make 720 symbols, which fill 36 frames of 20, hence 36
    // probes.
    per_block = mil_std_188_110a::probes_per_block(index, long_il);
    return 0;
}

int mil_std_188_110a_probe::gen(unsigned type, std::vector<uint8_t>& out) {
    if (type > 2) {
        TAVREL_LOG(ERROR, "invalid symbol type selection: " + std::to_string(type));
        return -1;
    }
    const mil_std_188_110a::rate_info* r = mil_std_188_110a::rate(rate_index);
    // Row 0 is the all-zero pattern, so type 0 needs no case of its own.
    int row = 0;
    if (r && type == 1) row = r->d1[long_interleave];
    if (r && type == 2) row = r->d2[long_interleave];
    // A 20-symbol probe gets 16 pattern symbols and four zeros.
    for (int k = 0; k < probe_len; ++k)
        out.push_back(k < 16 ? mil_std_188_110a::patterns[row][k] : 0);
    ++generated;
    return 0;
}

int mil_std_188_110a_probe::insert_select(std::vector<uint8_t>& out) {
    if (probe_len == 0) return 0;
    // The count wraps here, on the call after the D2 probe. With 36 probes a block, a count of 34
    // selects D1 and 35 selects D2; gen then advances it.
    if (generated == per_block) generated = 0;
    unsigned type = 0;
    if (generated == per_block - 2) type = 1;
    if (generated == per_block - 1) type = 2;
    const int rc = gen(type, out);
    if (rc != 0) return rc;
    return type == 2 ? 1 : 0;
}

int mil_std_188_110a_probe::insert(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    // The frame position is local, so each call starts a new frame, while the block's probe count
    // carries over between calls.
    int in_frame = 0;
    for (uint8_t s : data) {
        out.push_back(s);
        if (++in_frame == data_len) {
            in_frame = 0;
            insert_select(out);
        }
    }
    return 0;
}

}  // namespace tavrel
