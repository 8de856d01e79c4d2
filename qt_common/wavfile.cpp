/*
 * Turns the start of a WAV file into a QAudioFormat, a data length and a header length. Opening
 * drops the previous file, then parses from byte 0 in file order. The first tag fixes the byte
 * order for every later number.
 */
#include "qt_common/wavfile.h"

#include <QtEndian>
#include <cstring>

namespace tavrel {

namespace {

uint16_t u16(const char* p, bool big) {
    return big ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}
uint32_t u32(const char* p, bool big) {
    return big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

}  // namespace

WavFile::WavFile(QObject* parent) : QFile(parent) {}

bool WavFile::open(const QString& fileName) {
    // QFile refuses to open while already open, so closing first lets one object serve several
    // files.
    close();
    setFileName(fileName);
    return QFile::open(QIODevice::ReadOnly) && readHeader();
}

bool WavFile::readHeader() {
    seek(0);
    char h[36];
    bool good = read(h, sizeof h) == qint64(sizeof h);
    const bool riff = good && memcmp(h, "RIFF", 4) == 0;
    const bool rifx = good && memcmp(h, "RIFX", 4) == 0;
    const bool big = rifx;
    if (good) {
        const uint16_t audio_format = u16(h + 20, big);
        good = (riff || rifx) && memcmp(h + 8, "WAVE", 4) == 0 && memcmp(h + 12, "fmt ", 4) == 0 &&
               (audio_format == 1 || audio_format == 0);
    }
    if (good) {
        if (u32(h + 16, big) > 16) {
            // An extension follows the basic format: its size, then itself.
            char n[2];
            // Peeking leaves the position alone, so the read below takes the size field and
            // extension together: ext 0 consumes 2 bytes, 22 consumes 24.
            if (peek(n, 2) != 2) return false;
            const qint64 ext = u16(n, big);
            if (read(ext + 2).size() != ext + 2) return false;
        }
        char chunk[8];
        if (read(chunk, 8) != 8) return false;
        data_length = u32(chunk + 4, big);

        const int bits = u16(h + 34, big);
        file_format = QAudioFormat();
        file_format.setByteOrder(rifx ? QAudioFormat::BigEndian : QAudioFormat::LittleEndian);
        file_format.setChannelCount(u16(h + 22, big));
        file_format.setCodec("audio/pcm");
        file_format.setSampleRate(int(u32(h + 24, big)));
        file_format.setSampleSize(bits);
        // WAV stores 8-bit PCM unsigned, wider samples signed.
        file_format.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    }
    // With a 16-byte format chunk this is 36 + 8 = 44.
    header_length = pos();
    return good;
}

}  // namespace tavrel
