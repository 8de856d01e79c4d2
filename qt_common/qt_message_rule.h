// The toolkit's messages (qDebug, qInfo, qWarning, qCritical, qFatal, QML
// console.log and its kin, the toolkit's own warnings) go into the engine's
// one log, each with its level, the same in the station program and in the
// tests that run its front end in-process: a fault report needs only
// debug.log. Debug lines are kept only when verbose, as the engine's own
// DEBUG lines; info lines are INFO, warnings WARNING, critical and fatal
// messages ERROR. The log shows warnings and errors on the terminal and
// nothing else, so the terminal keeps what it always showed.
//
// It is a message handler, not a logging filter: a handler installed after
// it (a test collecting the lines it reads) still receives every message,
// and gives the messages back to this rule when it is removed. Call it from
// the main thread, before the toolkit writes anything; a second call only
// changes whether debug lines are kept.
#pragma once

#include <QLoggingCategory>

namespace tavrel {

void apply_qt_message_rule(bool verbose);

// The engine's own log lines as the bridge receives them ("sub logevents"):
// messages of this category never go into the engine's log, since each
// would come back to the bridge as a log line again, without end.
Q_DECLARE_LOGGING_CATEGORY(engine_log_echo)

}  // namespace tavrel
