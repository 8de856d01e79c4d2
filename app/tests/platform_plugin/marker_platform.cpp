// A platform plugin for the station's tests: Qt loads it by its key
// ("tavreltest") from the folder that -platformpluginpath names. It only
// leaves a mark that its code ran, in the file that TAVREL_TEST_PLUGIN_MARK
// names; it offers no platform, so a program that loads it then stops for
// want of one.
#include <QObject>
#include <QtPlugin>
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void leave_mark() {
    const char* mark = std::getenv("TAVREL_TEST_PLUGIN_MARK");
    if (!mark) return;
    if (FILE* f = std::fopen(mark, "w")) {
        std::fputs("the plugin's code ran\n", f);
        std::fclose(f);
    }
}

}  // namespace

class MarkerPlatform : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "marker_platform.json")
};

#include "marker_platform.moc"
