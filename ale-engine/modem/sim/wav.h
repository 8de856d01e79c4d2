// Mono 16-bit PCM WAV files: what modemtool writes and reads, and what tests
// use to hand audio to outside decoders.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

namespace sim {

// Writes samples (full scale +-1.0, clipped) as mono 16-bit PCM.
bool write_wav(const std::string& path, const std::vector<float>& samples, int rate);

// Reads a PCM WAV (8/16/32-bit integer or 32-bit float, any channel count:
// the first channel is taken). On failure returns false and sets error.
bool read_wav(const std::string& path, std::vector<float>& samples, int& rate, std::string& error);

}  // namespace sim

}  // namespace tavrel
