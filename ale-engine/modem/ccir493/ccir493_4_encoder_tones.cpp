// The revertive answers (fixed on/off patterns of whole words on a
// single-tone instance) and the steady tune and test tone.
#include "ccir493_4_encoder.h"

namespace tavrel {

using ccir493_4::all_mark_word;
using ccir493_4::all_space_word;

// Four times 200 ms of silence and 200 ms of tone, then 200 ms of silence.
int ccir493_4_encoder::encode_selective_revertive() {
    log("ENCODE SELECTIVE REVERTIVE");
    for (int i = 0; i < 4; ++i)
        encoder_buffer.insert(encoder_buffer.end(),
                              {all_space_word, all_space_word, all_mark_word, all_mark_word});
    encoder_buffer.insert(encoder_buffer.end(), {all_space_word, all_space_word});
    return 0;
}

// Four times 200 ms of silence and 700 ms of tone, then 200 ms of silence.
int ccir493_4_encoder::encode_test_revertive() {
    log("ENCODE TEST REVERTIVE");
    for (int i = 0; i < 4; ++i) {
        encoder_buffer.insert(encoder_buffer.end(), {all_space_word, all_space_word});
        encoder_buffer.insert(encoder_buffer.end(), 7, all_mark_word);
    }
    encoder_buffer.insert(encoder_buffer.end(), {all_space_word, all_space_word});
    return 0;
}

// A steady tone straight into out, without the envelope; the phase carries
// on from the previous call so consecutive blocks join smoothly.
void ccir493_4_encoder::encode_test_tone(float* out, unsigned int count) {
    nco_crcf_set_frequency(nco, nco_fmark);
    for (unsigned i = 0; i < count; ++i) {
        liquid_float_complex x;
        out[i] = oscillator_value(x, "fout2") * get_gain();
        nco_crcf_step(nco);
    }
}

}  // namespace tavrel
