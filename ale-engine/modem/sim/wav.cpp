/*
 * Writes mono 16-bit WAV files in one pass and reads PCM ones as a stream, front to back without
 * seeking, so pipes work as files do. Opening walks the chunks, checks the format and stops at the
 * first audio byte, leaving the frame size, the count of frames left and a block buffer that each
 * later read relies on. Reading then decodes the first channel block by block until that count
 * reaches zero. The whole-file reader is a loop over the two.
 */
#include "modem/sim/wav.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tavrel {

namespace sim {

namespace {
// WAV numbers are little-endian; writing them byte by byte gives the same file on any host.
void put32(std::ofstream& f, uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    f.write(reinterpret_cast<char*>(b), 4);
}
void put16(std::ofstream& f, uint16_t v) {
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    f.write(reinterpret_cast<char*>(b), 2);
}
// The top byte is made unsigned before its shift, because shifting it as an int could run into the
// sign bit.
uint32_t get32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

bool write_wav(const std::string& path, const std::vector<float>& samples, int rate) {
    // The RIFF size counts 36 header bytes besides the data, in 32 bits.
    if (samples.size() > (uint64_t(0xFFFFFFFF) - 36) / 2) return false;
    uint32_t data_bytes = uint32_t(samples.size() * 2);
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f.write("RIFF", 4);
    put32(f, 36 + data_bytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, 1);  // mono
    put32(f, uint32_t(rate));
    // Bytes per second, then bytes per frame: at 8000 Hz mono that is 16000 and 2.
    put32(f, uint32_t(rate) * 2);
    put16(f, 2);
    put16(f, 16);
    f.write("data", 4);
    put32(f, data_bytes);
    for (float s : samples) {
        // fmin and fmax return the other argument when one is NaN, so a NaN is written as +1 and
        // lrint gets a number that fits 16 bits.
        float c = std::fmax(-1.0f, std::fmin(1.0f, s));
        put16(f, uint16_t(int16_t(std::lrint(c * 32767.0f))));
    }
    return bool(f);
}

// The one place the file is closed: the error returns of open leave it to the destructor, so one
// object serves one file.
wav_reader::~wav_reader() {
    if (f) std::fclose(f);
}

// Returns false so that callers can write `return fail(...)`. A short read may be the end of the
// file or a device error, so the stream's error flag is asked first and `what` is used when it is
// clear.
bool wav_reader::fail(std::string& error, const std::string& what) {
    if (f && std::ferror(f))
        error = "cannot read " + path_ + ": " + std::strerror(errno);
    else
        error = path_ + ": " + what;
    return false;
}

bool wav_reader::read_exact(unsigned char* p, size_t n) { return std::fread(p, 1, n, f) == n; }

// Skips by reading, since a pipe cannot seek.
bool wav_reader::skip(uint64_t n) {
    unsigned char scratch[4096];
    while (n > 0) {
        const size_t step = n < sizeof scratch ? size_t(n) : sizeof scratch;
        if (!read_exact(scratch, step)) return false;
        n -= step;
    }
    return true;
}

bool wav_reader::open(const std::string& path, std::string& error) {
    path_ = path;
    errno = 0;
    f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return fail(error, std::strerror(errno));
    // On Linux fopen opens a directory for reading without complaint, so it has to be caught here.
    if (S_ISDIR(st.st_mode)) {
        error = path + " is a directory, not a WAV file";
        return false;
    }
    // A regular file's size is known: a chunk can be checked against it
    // before anything is read. Pipes and devices are taken as they come.
    const bool sized = S_ISREG(st.st_mode);
    const uint64_t size = sized ? uint64_t(st.st_size) : 0;

    unsigned char h[40];
    if (!read_exact(h, 12) || std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WAVE", 4))
        return fail(error, "not a WAV file (no RIFF WAVE header)");
    // Bytes consumed so far, counted by hand to compare chunk lengths with the file size.
    uint64_t pos = 12;
    bool have_fmt = false;
    for (;;) {
        if (!read_exact(h, 8)) return fail(error, "no audio data (the file has no data chunk)");
        const uint32_t len = get32(h + 4);
        pos += 8;
        if (!std::memcmp(h, "data", 4)) {
            if (!have_fmt) return fail(error, "audio data before a format chunk");
            if (!((format == 1 && (bits == 8 || bits == 16 || bits == 32)) ||
                  (format == 3 && bits == 32)))
                return fail(error, "unsupported sample format " + std::to_string(format) + " of " +
                                       std::to_string(bits) +
                                       " bits (8, 16 or 32-bit integer or 32-bit float PCM "
                                       "is read)");
            // 16-bit stereo gives 2 * 2 = 4 bytes.
            frame = size_t(bits / 8) * size_t(channels_);
            if (len == 0) return fail(error, "the data chunk is empty: no audio");
            if (len % frame)
                return fail(error, "the data chunk of " + std::to_string(len) +
                                       " bytes ends inside a frame of " + std::to_string(frame) +
                                       " bytes");
            // The min keeps the unsigned subtraction from wrapping should pos lie beyond the size
            // taken at opening.
            if (sized && len > size - std::min(size, pos))
                return fail(error, "the data chunk declares " + std::to_string(len) +
                                       " bytes but only " +
                                       std::to_string(size - std::min(size, pos)) +
                                       " follow (the file is truncated)");
            frames_ = left = len / frame;
            // Whole frames per block: 16384 for a 4-byte frame. A frame above 65536 bytes would
            // give 0, which is raised to 1 so that read can advance.
            const size_t per_block = std::max<size_t>(1, 65536 / frame);
            buf.resize(per_block * frame);
            return true;
        }
        // Chunks are padded to an even length, so one of 5 bytes occupies 6. The sum is 64-bit
        // because the largest odd length plus one would wrap to 0 in 32.
        const uint64_t body = uint64_t(len) + (len & 1);
        const bool cut = sized && body > size - std::min(size, pos);
        if (!std::memcmp(h, "fmt ", 4)) {
            if (len < 16) return fail(error, "the format chunk is too short");
            // Keeps what fits in h and skips the rest with the pad byte: a 50-byte chunk gives 40
            // kept and 10 skipped.
            const size_t take = len < sizeof h ? len : sizeof h;
            if (cut || !read_exact(h, take) || !skip(body - take))
                return fail(error, "the file ends inside its format chunk");
            format = get16(h);
            channels_ = get16(h + 2);
            const uint32_t r = get32(h + 4);
            bits = get16(h + 14);
            // The extensible format carries the real code in the first two bytes of its sub-format
            // field, at offset 24; at least 26 bytes must have been read for them to be valid.
            if (format == 0xFFFE && take >= 26) format = get16(h + 24);  // extensible
            if (channels_ == 0) return fail(error, "the format chunk names no channels");
            if (r == 0 || r > 10000000) return fail(error, "the format chunk names no valid rate");
            rate_ = int(r);
            have_fmt = true;
        } else if (cut || !skip(body)) {
            return fail(error, "the file ends inside a chunk before its audio data");
        }
        pos += body;
    }
}

// May return fewer samples than max, as a call hands out one buffer at most; callers loop until 0
// or -1.
long wav_reader::read(float* out, long max, std::string& error) {
    if (left == 0 || max <= 0) return 0;
    uint64_t n = std::min<uint64_t>({uint64_t(max), left, buf.size() / frame});
    const size_t got = std::fread(buf.data(), 1, size_t(n) * frame, f);
    if (got < n * frame) {
        // Bytes delivered by earlier calls plus the part of this block that arrived, for the
        // message.
        const uint64_t read = (frames_ - left) * frame + got;
        fail(error, "the file ends after " + std::to_string(read) + " of the " +
                        std::to_string(frames_ * frame) +
                        " bytes its data chunk declares (it is truncated)");
        // Later calls now return 0, as at a normal end, so a caller must take note of the -1 when
        // it comes.
        left = 0;
        return -1;
    }
    for (uint64_t i = 0; i < n; ++i) {
        // The first channel's sample opens the frame; the step of a whole frame passes over the
        // others.
        const unsigned char* p = &buf[i * frame];
        float v;
        if (format == 3) {
            uint32_t u = get32(p);
            std::memcpy(&v, &u, 4);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1 and 255 about
            // 0.992.
            v = (int(p[0]) - 128) / 128.0f;
        } else if (bits == 16) {
            v = int16_t(get16(p)) / 32768.0f;
        } else {
            // Divided as a double, which holds all 32 bits, so rounding happens once, in the
            // conversion to float.
            v = float(int32_t(get32(p)) / 2147483648.0);
        }
        out[i] = v;
    }
    left -= n;
    return long(n);
}

// When the file cannot be opened, samples and rate keep their old values; when it breaks off
// midway, samples holds what was read up to the last full block.
bool read_wav(const std::string& path, std::vector<float>& samples, int& rate, std::string& error) {
    wav_reader wav;
    if (!wav.open(path, error)) return false;
    rate = wav.rate();
    samples.clear();
    std::vector<float> block(8192);
    for (long n; (n = wav.read(block.data(), long(block.size()), error)) != 0;) {
        if (n < 0) return false;
        samples.insert(samples.end(), block.begin(), block.begin() + n);
    }
    return true;
}

}  // namespace sim

}  // namespace tavrel
