// A WAV file for the operator's prompts: a QFile that reads the RIFF/WAVE
// header (the format chunk first, the next chunk taken as the data) and
// leaves the read position at the first sample byte.
#pragma once

#include <QAudioFormat>
#include <QFile>
#include <QString>
#include <cstdint>

namespace tavrel {

class WavFile : public QFile {
public:
    explicit WavFile(QObject* parent = nullptr);

    // Opens `fileName` read-only and reads its header; true only when both
    // succeed.
    bool open(const QString& fileName);
    bool readHeader();

    const QAudioFormat& fileFormat() const { return file_format; }
    qint64 headerLength() const { return header_length; }
    uint32_t dataLength() const { return data_length; }

private:
    using QFile::open;
    QAudioFormat file_format;
    qint64 header_length = 0;
    uint32_t data_length = 0;
};

}  // namespace tavrel
