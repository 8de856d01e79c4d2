// The bridge's operator log form: one CSV row per saved form, appended to
// the file the operator chose.
//
// Rows follow RFC 4180 quoting (the notes run over several lines), ended by
// a line feed. A value that a spreadsheet would run as a formula (leading
// "=", "+", "-" or "@", or a tab or carriage return) is kept as text by a
// leading "'"; plain numbers such as "-12" are written as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "bus/log.h"
#include "qt_common/backend_stub_qt.h"

namespace tavrel {

namespace {

const char* const form001_header =
    "Event Name,Date,Time,To,To Location,From,From Location,Sent Report,Received Report,"
    "Frequency,Mode,Notes\n";

}  // namespace

QByteArray backend_stub_qt::csvField(const QString& value) {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+([.,][0-9]+)?$"));
    QString v = value;
    if (!v.isEmpty() && QStringLiteral("=+-@\t\r").contains(v[0]) && !number.match(v).hasMatch())
        v.prepend('\'');
    if (v.contains(QRegularExpression(QStringLiteral("[,\"\r\n]")))) {
        v.replace('"', QStringLiteral("\"\""));
        v = '"' + v + '"';
    }
    return v.toUtf8();
}

int backend_stub_qt::saveForm001(QString path, QString eventName, QString date, QString time,
                                 QString toCall, QString toLocation, QString fromCall,
                                 QString fromLocation, QString sentReport, QString recvReport,
                                 QString frequency, QString mode, QString notes) {
    const QString file_path = QUrl(path).toLocalFile();
    qDebug().noquote() << "File to save is: " +
                              QString::fromStdString(strip_control(file_path.toStdString()));
    if (file_path.isEmpty()) {
        qDebug().noquote() << "failed to save log file: not a local file: " +
                                  QString::fromStdString(strip_control(path.toStdString()));
        return -1;
    }
    QByteArray line;
    const QString values[] = {eventName,    date,       time,       toCall,    toLocation, fromCall,
                              fromLocation, sentReport, recvReport, frequency, mode,       notes};
    bool first = true;
    for (const QString& v : values) {
        if (!first) line += ',';
        first = false;
        line += csvField(v);
    }
    line += '\n';

    const QString error = appendRow(file_path, line);
    if (!error.isEmpty()) {
        qDebug().noquote() << "failed to save log file " + error;
        return -1;
    }
    return 0;
}

// Appends one row to the file, whole or not at all: a write that fails part
// way (a full disk) is taken back to the size before, so no half row is left
// for the next row to be glued to. An empty file gets the header first, and
// a last line without its line end gets one. New files are readable by
// others at most; only a regular file is written (a named pipe would hold
// the GUI thread). The error's text, or empty.
QString backend_stub_qt::appendRow(const QString& file_path, const QByteArray& row) {
    const QByteArray name = QFile::encodeName(file_path);
    const auto why = [](int err) { return QString::fromLocal8Bit(std::strerror(err)); };
    const int fd = ::open(name.constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return why(errno);
    struct stat st;
    QString error;
    if (::fstat(fd, &st) != 0) {
        error = why(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("not a regular file");
    } else {
        const off_t before = st.st_size;
        QByteArray out;
        char last = '\n';
        if (before == 0)
            out = form001_header;
        else if (::pread(fd, &last, 1, before - 1) != 1)
            error = why(errno);
        if (error.isEmpty()) {
            if (last != '\n') out += '\n';
            out += row;
            qint64 done = 0;
            while (done < out.size()) {
                const ssize_t n = ::write(fd, out.constData() + done, out.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error = why(errno);
                    break;
                }
                done += n;
            }
            if (!error.isEmpty() && ::ftruncate(fd, before) != 0)
                error += QStringLiteral("; the partly written row could not be taken back: ") +
                         why(errno);
        }
    }
    if (::close(fd) != 0 && error.isEmpty()) error = why(errno);
    return error;
}

}  // namespace tavrel
