// The waterfall window's QML tests: the toolkit's test runner with the real
// "SignalInt" type registered, as the program registers it.
#include <QtQuickTest>

#include "qt_common/waterfall/signalint_item.h"

class setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { tavrel::registerWaterfall(); }
};

QUICK_TEST_MAIN_WITH_SETUP(waterfall_qml, setup)

#include "waterfall_qml_main.moc"
