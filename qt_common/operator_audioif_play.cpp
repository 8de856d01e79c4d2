// Prompts: WAV files played into the headset over the channel audio.
#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <memory>
#include <vector>

#include "bus/log.h"
#include "qt_common/operator_audioif.h"
#include "qt_common/wavfile.h"

namespace tavrel {

// The comparison is on the codec name alone; sample size, sign and byte order are left to
// isPCMS16LE.
bool operator_audioif::isPCM(const QAudioFormat& format) {
    return format.codec() == QLatin1String("audio/pcm");
}

// Guards the decoding in play, which reads two bytes per sample as a signed little-endian value.
// Rate and channel count are not tested, and play neither resamples nor mixes channels, so a
// prompt has to be mono at 8000 Hz to sound right.
bool operator_audioif::isPCMS16LE(const QAudioFormat& format) {
    return isPCM(format) && format.sampleType() == QAudioFormat::SignedInt &&
           format.sampleSize() == 16 && format.byteOrder() == QAudioFormat::LittleEndian;
}

// A default-constructed format gives an empty string and a non-PCM one just its codec name. A
// typical prompt gives "8000 Hz 16 bit signed LE mono".
QString operator_audioif::formatToString(const QAudioFormat& format) {
    if (format == QAudioFormat()) return QString();
    if (!isPCM(format)) return format.codec();
    QString type;
    switch (format.sampleType()) {
        case QAudioFormat::SignedInt:
            type = "signed";
            break;
        case QAudioFormat::UnSignedInt:
            type = "unsigned";
            break;
        case QAudioFormat::Float:
            type = "float";
            break;
        default:
            type = "unknown";
    }
    const QString order = format.byteOrder() == QAudioFormat::LittleEndian ? "LE" : "BE";
    QString channels;
    if (format.channelCount() == 1)
        channels = "mono";
    else if (format.channelCount() == 2)
        channels = "stereo";
    else
        channels = QString("%1 channels").arg(format.channelCount());
    return QString("%1 Hz %2 bit %3 %4 %5")
        .arg(format.sampleRate())
        .arg(format.sampleSize())
        .arg(type, order, channels);
}

void operator_audioif::play(const QString& path) {
    if (!device_open.load()) return;
    WavFile file;
    if (!file.open(path)) {
        TAVREL_LOG(DEBUG, "Could not open file: " + path.toStdString());
        return;
    }
    if (!isPCMS16LE(file.fileFormat())) {
        qDebug().noquote() << "Audio format not supported: \"" + formatToString(file.fileFormat()) +
                                  "\"";
        return;
    }
    // The size is in bytes and a sample takes two, so a file that passes yields at most half as
    // many samples as this limit. That also keeps the cast to int below in range.
    if (file.size() > playback_buffer.count()) {
        TAVREL_LOG(DEBUG, "File is too large: " + path.toStdString() + std::to_string(file.size()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // Only the data chunk: tag chunks after it are never played, and a data
    // chunk shorter than it says plays what is there.
    const std::size_t n =
        std::min<std::size_t>(file.dataLength() / 2, std::size_t(bytes.size()) / 2);
    std::vector<float> samples(n);
    // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5; push_file then applies the beep
    // level, so at 0.5 the latter is queued as 0.25.
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i) / 32768.0f;
    push_file(samples.data(), static_cast<int>(n));
}

}  // namespace tavrel
