// Mono 16-bit PCM WAV files: what modemtool writes and reads, and what tests
// use to hand audio to outside decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrel {

namespace sim {

// Writes samples (full scale +-1.0, clipped) as mono 16-bit PCM. False when
// the file cannot be written, or when the samples do not fit the format's
// 32-bit sizes (about 2^31 samples).
bool write_wav(const std::string& path, const std::vector<float>& samples, int rate);

// Reads a PCM WAV file's audio a block at a time, in memory that does not
// grow with the file: a buffer of at most 64 KiB, or one frame when a frame
// is larger. Takes 8/16/32-bit integer or 32-bit float samples and any
// channel count; the first channel is read. A file, pipe or device that
// never ends is read for as long as its data chunk says.
class wav_reader {
public:
    wav_reader() = default;
    ~wav_reader();
    wav_reader(const wav_reader&) = delete;
    wav_reader& operator=(const wav_reader&) = delete;

    // Opens path and reads its chunks up to the audio data. False, with a
    // sentence in `error` that names the file, for a file that cannot be
    // opened or read (a directory among them), no RIFF WAVE header, no or a
    // short format chunk, a sample format other than the above, no data
    // chunk, an empty data chunk, one that ends inside a frame, and (when
    // the file's size is known) one that declares more bytes than follow.
    bool open(const std::string& path, std::string& error);

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // Frames (samples of each channel) the data chunk declares.
    uint64_t frames() const { return frames_; }

    // Reads up to max samples of the first channel into out. Returns the
    // number read, 0 once the whole data chunk is read, -1 (with `error`)
    // when the file ends or fails before its data chunk does.
    long read(float* out, long max, std::string& error);

private:
    bool fail(std::string& error, const std::string& what);
    bool read_exact(unsigned char* p, size_t n);
    bool skip(uint64_t n);

    std::FILE* f = nullptr;
    std::string path_;
    int rate_ = 0;
    int channels_ = 0;
    uint16_t format = 0, bits = 0;
    size_t frame = 0;  // bytes of one frame
    uint64_t frames_ = 0, left = 0;
    std::vector<unsigned char> buf;
};

// Reads a whole (small) WAV file with wav_reader. On failure returns false
// and sets error.
bool read_wav(const std::string& path, std::vector<float>& samples, int& rate, std::string& error);

}  // namespace sim

}  // namespace tavrel
