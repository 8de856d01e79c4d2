// The bridge's operator log form: one CSV row per saved form, appended to
// the file the operator chose.
//
// Rows follow RFC 4180 quoting (the notes run over several lines), ended by
// a line feed. A value that a spreadsheet would run as a formula (leading
// "=", "+", "-" or "@", or a tab or carriage return) is kept as text by a
// leading "'"; plain numbers such as "-12" are written as they are.
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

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
    if (!QFile::exists(file_path)) line = form001_header;
    const QString values[] = {eventName,    date,       time,       toCall,    toLocation, fromCall,
                              fromLocation, sentReport, recvReport, frequency, mode,       notes};
    bool first = true;
    for (const QString& v : values) {
        if (!first) line += ',';
        first = false;
        line += csvField(v);
    }
    line += '\n';

    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qDebug().noquote() << "failed to save log file " + file.errorString();
        return -1;
    }
    const bool written = file.write(line) == line.size() && file.flush();
    const QString error = file.errorString();
    file.close();
    if (!written) {
        qDebug().noquote() << "failed to save log file " + error;
        return -1;
    }
    return 0;
}

}  // namespace tavrel
