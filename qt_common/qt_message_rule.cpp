#include "qt_common/qt_message_rule.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstring>
#include <string>

#include "bus/log.h"

namespace tavrel {

Q_LOGGING_CATEGORY(engine_log_echo, "tavrel.engine-log")

namespace {

std::atomic<bool> installed{false};
std::atomic<bool> keep_debug{false};

const char* level_of(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "DEBUG";
        case QtInfoMsg:
            return "INFO";
        case QtWarningMsg:
            return "WARNING";
        case QtCriticalMsg:
        case QtFatalMsg:
            break;
    }
    return "ERROR";
}

// Any thread: the toolkit calls it where the message arose.
void to_log(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg && !keep_debug.load()) return;
    if (context.category && std::strcmp(context.category, engine_log_echo().categoryName()) == 0)
        return;
    // QML messages name their file and line; C++ ones only in debug builds.
    // Otherwise the category tells where it came from ("qt" for the default).
    std::string where = "qt";
    int line = 0;
    if (context.file && *context.file) {
        where = context.file;
        line = context.line;
    } else if (context.function && *context.function) {
        where = context.function;
    } else if (context.category && std::strcmp(context.category, "default") != 0) {
        where = context.category;
    }
    // A message may carry text from the air or several lines (a QML stack):
    // the log makes it one line with its control characters replaced.
    log_line(level_of(type), strip_control(where).c_str(), line, message.toStdString());
}

}  // namespace

void apply_qt_message_rule(bool verbose) {
    keep_debug.store(verbose);
    // Installing it twice would make it its own next handler.
    if (installed.exchange(true)) return;
    qInstallMessageHandler(&to_log);
}

}  // namespace tavrel
