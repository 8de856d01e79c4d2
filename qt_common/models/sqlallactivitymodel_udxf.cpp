// The UDXF export of the activity log.
#include <QDebug>
#include <QSaveFile>
#include <QUrl>

#include "qt_common/models/sqlallactivitymodel.h"

namespace tavrel {

bool SqlAllActivityModel::saveUdxf(const QString& initial, const QString& fileName) {
    // The file dialog hands a file URL, whose escapes (a blank as %20) are
    // undone here; anything else is taken as a path.
    const QString path =
        fileName.startsWith(QLatin1String("file:")) ? QUrl(fileName).toLocalFile() : fileName;
    qDebug().noquote() << "File to save is:" << path;
    // Written beside the target and renamed over it only once complete, so a
    // failed export leaves any earlier file as it was.
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        qWarning().noquote() << "Failed to save UDXF file" << path + ":" << reason;
        return false;
    };
    if (path.isEmpty()) return fail(QStringLiteral("no file name"));
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    // Readable by others at most, whatever the umask (a new file would
    // follow it); an existing file's stricter mode is kept.
    const QFileDevice::Permissions cap = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!file.setPermissions(file.permissions() & cap)) return fail(file.errorString());
    fetchAll();
    for (int row = rowCount() - 1; row >= 0; --row) {
        const QByteArray line = (udxfLine(row, initial) + QStringLiteral("\r\n")).toUtf8();
        if (file.write(line) != line.size()) return fail(file.errorString());
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

}  // namespace tavrel
