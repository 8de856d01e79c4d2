#include "qt_common/qt_message_rule.h"

#include <QtGlobal>
#include <atomic>

namespace tavrel {

namespace {

std::atomic<QtMessageHandler> shown{nullptr};  // the handler that writes the terminal

void quiet(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (QtMessageHandler next = shown.load()) next(type, context, message);
}

}  // namespace

void apply_qt_message_rule(bool verbose) {
    if (verbose) return;
    // Installing it twice would make it its own next handler.
    if (shown.load()) return;
    shown.store(qInstallMessageHandler(&quiet));
}

}  // namespace tavrel
