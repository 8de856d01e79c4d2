// What the toolkit's messages show on the terminal, the same in the station
// program and in the tests that run its front end in-process: warnings,
// errors and fatal messages always; debug and info lines (qDebug, qInfo,
// QML console.log and console.info, the code-plug loader's trace) only
// when verbose, as the engine's own DEBUG lines.
//
// It is a message handler, not a logging filter: a handler installed after
// it (a test collecting the lines it reads) still receives every message,
// and gives the terminal back to this rule when it is removed. Call it once,
// from the main thread, before the toolkit writes anything.
#pragma once

namespace tavrel {

void apply_qt_message_rule(bool verbose);

}  // namespace tavrel
