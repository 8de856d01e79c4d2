// What the window's QML asks of the program, read from the QML and script
// files built into the resources (nothing listed by hand): every operation
// it calls on the bridge and every bridge signal it handles exists on the
// real bridge's meta-object, and every resource URL it names (pages pushed,
// images, sounds) is in the resources. A name that the QML calls and the
// bridge lacks would otherwise only show as a warning at run time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <map>
#include <set>

#include "qt_common/backend_stub_qt.h"

namespace tavrel {

namespace {

struct source_file {
    QString path;  // ":/qml/..."
    QString text;
};

std::vector<source_file> qml_sources() {
    std::vector<source_file> files;
    QDirIterator it(":/", {"*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(":/qt-project.org")) continue;  // the toolkit's own
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        files.push_back({path, QString::fromUtf8(f.readAll())});
    }
    return files;
}

// Comments blanked out (their line breaks kept, so lines still count), so
// that a name in a comment is not a call.
QString code_of(const QString& text) {
    QString t = text;
    const QRegularExpression comment(R"|(/\*.*?\*/|(?<![:"])//[^\n]*)|",
                                     QRegularExpression::DotMatchesEverythingOption);
    for (auto it = comment.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        for (int i = m.capturedStart(); i < m.capturedEnd(); ++i)
            if (t[i] != '\n') t[i] = ' ';
    }
    return t;
}

// Every capture of `pattern` in `text`, with the line it is on.
std::vector<std::pair<QString, int>> captures(const QString& text, const QString& pattern) {
    std::vector<std::pair<QString, int>> r;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        r.push_back({m.captured(1), text.left(m.capturedStart(1)).count('\n') + 1});
    }
    return r;
}

// The position just past the brace that closes the one at `open`.
int block_end(const QString& t, int open) {
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (t[i] == '{') ++depth;
        if (t[i] == '}' && --depth == 0) return i + 1;
    }
    return t.size();
}

struct uses {
    std::map<QString, std::set<QString>> operations;  // name -> where
    std::map<QString, std::set<QString>> handlers;    // signal -> where
    std::map<QString, std::set<QString>> urls;        // ":/path" -> where
};

uses collect() {
    uses u;
    // The forms in which the QML reaches the bridge: the context property
    // itself, a `bridge` property holding it, the root's guarded caller
    // bridge("name", ...), and the call rules' operate(root, bridge, "name").
    const QStringList call_forms = {
        R"(\bbackend_stub\.(\w+))",
        R"(\bbridge\.(\w+))",
        R"|(\bbridge\(\s*"(\w+)")|",
        R"|(\boperate\([^,()]+,[^,()]+,\s*"(\w+)")|",
    };
    for (const source_file& f : qml_sources()) {
        const QString code = code_of(f.text);
        const QString file = f.path.mid(2);
        for (const QString& form : call_forms)
            for (const auto& c : captures(code, form))
                u.operations[c.first].insert(file + ":" + QString::number(c.second));

        // Signal handlers in Connections whose target is the bridge.
        auto conn = QRegularExpression(R"(\bConnections\s*\{)").globalMatch(code);
        while (conn.hasNext()) {
            const auto m = conn.next();
            const int open = m.capturedEnd() - 1;
            const QString block = code.mid(open, block_end(code, open) - open);
            if (!QRegularExpression(R"(\btarget\s*:\s*(backend_stub|(\w+\.)?bridge)\s*[\n;}])")
                     .match(block)
                     .hasMatch())
                continue;
            const int line0 = code.left(open).count('\n');
            for (const QString& form : {QString(R"(\bfunction\s+on([A-Z]\w*)\s*\()"),
                                        QString(R"(^\s*on([A-Z]\w*)\s*:)")}) {
                auto h = QRegularExpression(form, QRegularExpression::MultilineOption)
                             .globalMatch(block);
                while (h.hasNext()) {
                    const auto hm = h.next();
                    QString name = hm.captured(1);
                    name[0] = name[0].toLower();
                    if (name == "target" || name == "enabled" || name == "ignoreUnknownSignals")
                        continue;
                    const int line = line0 + block.left(hm.capturedStart(1)).count('\n') + 1;
                    u.handlers[name].insert(file + ":" + QString::number(line));
                }
            }
        }

        // Resource URLs: absolute ones anywhere (not the beginnings of a
        // name put together at run time), relative page files where they
        // are pushed.
        for (const auto& c : captures(f.text, R"|("(?:qrc)?(:/[^"\s]*[^"\s/])"(?!\s*\+))|"))
            u.urls[c.first].insert(file + ":" + QString::number(c.second));
        const QString dir = f.path.left(f.path.lastIndexOf('/') + 1);
        for (const auto& c :
             captures(code, R"|(\b(?:push|replace|resolvedUrl)\(\s*"([\w./-]+\.qml)")|"))
            u.urls[dir + c.first].insert(file + ":" + QString::number(c.second));
    }
    return u;
}

QString where(const std::set<QString>& places) {
    QStringList l(places.begin(), places.end());
    return l.join(", ");
}

struct fixture : ::testing::Test {
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "tavrel_app_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }
};

using qml_guard = fixture;

}  // namespace

TEST_F(qml_guard, every_bridge_operation_and_signal_the_qml_uses_exists_on_the_real_bridge) {
    backend_stub_qt bridge(nullptr, nullptr);
    const QMetaObject* mo = bridge.metaObject();
    std::set<QString> methods, signal_names, properties;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        methods.insert(QString::fromLatin1(m.name()));
        if (m.methodType() == QMetaMethod::Signal)
            signal_names.insert(QString::fromLatin1(m.name()));
    }
    for (int i = 0; i < mo->propertyCount(); ++i)
        properties.insert(QString::fromLatin1(mo->property(i).name()));

    const uses u = collect();
    ASSERT_GT(u.operations.size(), 40u);  // the scan found the QML's calls
    ASSERT_GT(u.handlers.size(), 20u);
    for (const auto& [name, places] : u.operations)
        EXPECT_TRUE(methods.count(name) || properties.count(name))
            << "the QML calls bridge operation " << name.toStdString()
            << ", which the bridge lacks (" << where(places).toStdString() << ")";
    for (const auto& [name, places] : u.handlers)
        EXPECT_TRUE(signal_names.count(name))
            << "the QML handles bridge signal " << name.toStdString()
            << ", which the bridge lacks (" << where(places).toStdString() << ")";
}

TEST_F(qml_guard, every_resource_the_qml_names_is_in_the_resources) {
    const uses u = collect();
    ASSERT_GT(u.urls.size(), 30u);
    for (const auto& [path, places] : u.urls)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString() << " is not in the resources ("
                                         << where(places).toStdString() << ")";
}

}  // namespace tavrel
