// Link-controller receptions and events, turned into the signals with which
// the pages record activity and follow a call.
#include "qt_common/backend_stub_qt.h"

namespace tavrel {

void backend_stub_qt::lc_reception(int, const std::string&) {}

void backend_stub_qt::lc_event(int, const std::string&) {}

}  // namespace tavrel
