// The front end's Qt and QML messages in the engine's one log: the real
// engine in this process writes debug.log, C++ and a QML component write
// through the toolkit, and the file is read back. Debug lines are kept only
// when verbose; the terminal shows warnings and errors only.
#include "qt_common/qt_message_rule.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <fstream>
#include <memory>
#include <sstream>

#include "backend/backend.h"
#include "bus/log.h"
#include "database/database.h"
#include "qt_common/tests/engine_in_process.h"

namespace tavrel {

namespace {

using namespace qt_test;

struct qt_log : ::testing::Test, engine_in_process {
    void SetUp() override {
        ensure_app();
        start_engine("tavrel-qt-log");
    }
    void TearDown() override {
        set_debug_logging(true);
        stop_engine();
    }
    // As the station program sets both from its -verbose.
    static void verbose(bool on) {
        set_debug_logging(on);
        apply_qt_message_rule(on);
    }
    // A QML component that writes its lines through the console when made.
    static void run_qml(const QByteArray& on_completed) {
        QQmlEngine qml;
        QQmlComponent c(&qml);
        c.setData("import QtQml 2.15\nQtObject {\n    Component.onCompleted: {\n" + on_completed +
                      "\n    }\n}\n",
                  QUrl("file:///logprobe.qml"));
        std::unique_ptr<QObject> o(c.create());
        ASSERT_TRUE(o) << c.errorString().toStdString();
    }
    // debug.log's lines once `last` has reached it: the log writer takes
    // the lines in order, so every line sent before it is in the file too.
    std::vector<std::string> lines_up_to(const std::string& last) {
        std::vector<std::string> out;
        wait_for(
            [&] {
                out.clear();
                std::ifstream f(folder + "/debug.log");
                std::string l;
                bool seen = false;
                while (std::getline(f, l)) {
                    out.push_back(l);
                    if (l.find(last) != std::string::npos) seen = true;
                }
                return seen;
            },
            wait_ms);
        return out;
    }
    static std::vector<std::string> with(const std::vector<std::string>& lines,
                                         const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
};

// Each message with the level it reaches the log with, and whether it is
// kept without and with -verbose.
void writes_every_kind(const char* tag) {
    qDebug("%s cpp-debug", tag);
    qInfo("%s cpp-info", tag);
    qWarning("%s cpp-warning", tag);
    qCritical("%s cpp-critical", tag);
}

}  // namespace

TEST_F(qt_log, cpp_and_qml_messages_reach_debug_log_with_their_levels_debug_only_when_verbose) {
    for (const bool on : {false, true}) {
        verbose(on);
        const std::string tag = on ? "verbose-run" : "quiet-run";
        testing::internal::CaptureStderr();
        writes_every_kind(tag.c_str());
        run_qml("console.log('" + QByteArray::fromStdString(tag) + " qml-log');\n" +
                "console.debug('" + QByteArray::fromStdString(tag) + " qml-debug');\n" +
                "console.info('" + QByteArray::fromStdString(tag) + " qml-info');\n" +
                "console.warn('" + QByteArray::fromStdString(tag) + " qml-warn');\n" +
                "console.error('" + QByteArray::fromStdString(tag) + " qml-error');");
        qWarning("%s end", tag.c_str());
        const auto lines = lines_up_to(tag + " end");
        const std::string terminal = testing::internal::GetCapturedStderr();

        struct expect {
            std::string text;
            std::string level;
            bool kept;
        };
        const std::vector<expect> table = {
            {"cpp-debug", "[DEBUG]", on},       {"cpp-info", "[INFO]", true},
            {"cpp-warning", "[WARNING]", true}, {"cpp-critical", "[ERROR]", true},
            {"qml-log", "[DEBUG]", on},         {"qml-debug", "[DEBUG]", on},
            {"qml-info", "[INFO]", true},       {"qml-warn", "[WARNING]", true},
            {"qml-error", "[ERROR]", true},
        };
        for (const auto& e : table) {
            const auto found = with(lines, tag + " " + e.text);
            ASSERT_EQ(found.size(), e.kept ? 1u : 0u) << tag << " " << e.text;
            const bool on_terminal = terminal.find(tag + " " + e.text) != std::string::npos;
            EXPECT_EQ(on_terminal, e.level == "[WARNING]" || e.level == "[ERROR]")
                << tag << " " << e.text << "\n"
                << terminal;
            if (!e.kept) continue;
            EXPECT_NE(found[0].find(e.level), std::string::npos) << found[0];
            // QML lines name their file and line.
            if (e.text.rfind("qml-", 0) == 0) {
                EXPECT_NE(found[0].find("logprobe.qml:"), std::string::npos) << found[0];
            }
        }
    }
}

// Text from the air or a QML stack may hold line feeds and terminal
// sequences: each message stays one line, its control characters replaced.
TEST_F(qt_log, a_message_with_control_characters_stays_one_replaced_line) {
    verbose(false);
    qWarning("cpp-ctl first\nsecond\r\x1b[31mred\x7f end");
    run_qml("console.warn('qml-ctl first\\nsecond\\t\\u001b[2Jcleared');");
    qWarning("ctl done");
    const auto lines = lines_up_to("ctl done");
    const auto cpp = with(lines, "cpp-ctl");
    ASSERT_EQ(cpp.size(), 1u);
    EXPECT_NE(cpp[0].find("[WARNING]"), std::string::npos) << cpp[0];
    EXPECT_NE(cpp[0].find("cpp-ctl first?second??[31mred? end"), std::string::npos) << cpp[0];
    const auto qml = with(lines, "qml-ctl");
    ASSERT_EQ(qml.size(), 1u);
    EXPECT_NE(qml[0].find("qml-ctl first?second??[2Jcleared"), std::string::npos) << qml[0];
    for (const auto& l : lines) {
        for (const char c : l) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\r') << l;
    }
}

}  // namespace tavrel
