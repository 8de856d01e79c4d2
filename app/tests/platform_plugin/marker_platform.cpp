// A plugin for the station's tests: Qt loads it as a platform by its key
// ("tavreltest") from the folder that -platformpluginpath names, or as a
// QML module's plugin that a qmldir names (it is none: the import then
// fails). Either way it only leaves a mark that its code ran, and as whom,
// in the file that TAVREL_TEST_PLUGIN_MARK names; it offers no platform, so
// a program that loads it as one then stops for want of one.
#include <unistd.h>

#include <QObject>
#include <QtPlugin>
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void leave_mark() {
    const char* mark = std::getenv("TAVREL_TEST_PLUGIN_MARK");
    if (!mark) return;
    if (FILE* f = std::fopen(mark, "w")) {
        std::fprintf(f, "the plugin's code ran as uid %u euid %u\n",
                     static_cast<unsigned>(::getuid()), static_cast<unsigned>(::geteuid()));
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
