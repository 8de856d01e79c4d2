// Shared by the front end's tests: the Qt application object (offscreen),
// child processes with their output collected line by line (the stand-in
// engine, JACK tools), waits that keep the Qt event loop running, and the
// Qt and standard-error lines that the code under test writes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backendmsg.pb.h"
#include "bus/mailboxes.h"
#include "qt_common/qt_message_rule.h"
#include "qt_common/tests/qt_messages.h"

namespace tavrel {

namespace qt_test {

constexpr int wait_ms = 20000;

// One application object per test process, on the offscreen platform
// (TAVREL_TEST_QPA names another, xcb for a case run on an X server).
inline void ensure_app() {
    if (QCoreApplication::instance()) return;
    const char* platform = getenv("TAVREL_TEST_QPA");
    setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    static int argc = 1;
    static char name[] = "tavrel_qt_common_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    // The terminal as the station program keeps it without -verbose; the
    // tests' own collectors still receive every line.
    apply_qt_message_rule(false);
}

// A frame as the engine sends it: `data` in a BackendMsg of `type`.
inline QByteArray engine_frame(int type, const std::string& data) {
    BackendMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_data(data);
    const std::string s = m.SerializeAsString();
    return QByteArray(s.data(), int(s.size()));
}

// The engine's reply of `type` carrying `m` with the status `status` (OK or
// ERR).
template <class Msg>
QByteArray engine_reply(int type, Msg m, int status) {
    m.set_type(static_cast<MessageType>(status));
    return engine_frame(type, m.SerializeAsString());
}

// Waits for `done`, running the event loop meanwhile.
inline bool wait_for(const std::function<bool()>& done, int ms = wait_ms) {
    return QTest::qWaitFor(done, ms);
}

inline bool starts_with(const std::string& s, const std::string& p) {
    return s.compare(0, p.size(), p) == 0;
}

// What the code under test writes on std::cerr (and std::cout) meanwhile.
class captured_stream {
public:
    explicit captured_stream(std::ostream& s) : stream(s), old(s.rdbuf(buf.rdbuf())) {}
    ~captured_stream() { stream.rdbuf(old); }
    std::string text() { return buf.str(); }
    int count(const std::string& part) {
        const std::string t = text();
        int n = 0;
        for (std::size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1)) ++n;
        return n;
    }

private:
    std::ostream& stream;
    std::ostringstream buf;
    std::streambuf* old;
};

// What the code under test logs through the engine's log meanwhile (DEBUG
// lines included: the library keeps them unless a program turns them off).
class logged_lines {
public:
    logged_lines() { mailbox::log().drain(); }
    int count(const std::string& part) {
        std::string l;
        while (mailbox::log().fetch(l)) lines.push_back(l);
        int n = 0;
        for (const auto& x : lines)
            if (x.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    std::vector<std::string> lines;
};

// A child process with its standard output collected line by line and
// commands written to its standard input. It gets SIGTERM when the test's
// thread ends, and is ended and reaped when the object goes.
class child {
public:
    child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_child = in[1];
        from_child = out[0];
        reader = std::thread([this] { read_loop(); });
    }
    ~child() {
        if (to_child >= 0) close(to_child);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (reader.joinable()) reader.join();
        close(from_child);
    }
    void write_line(const std::string& line) {
        const std::string l = line + "\n";
        ssize_t n = ::write(to_child, l.data(), l.size());
        (void)n;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lk(lock);
        return collected;
    }
    // Lines that start with `prefix`, in order.
    std::vector<std::string> lines_starting(const std::string& prefix) {
        std::vector<std::string> r;
        for (const auto& l : lines())
            if (starts_with(l, prefix)) r.push_back(l);
        return r;
    }
    // Waits (running the event loop) until `n` lines start with `prefix`.
    bool wait_lines(const std::string& prefix, std::size_t n, int ms = wait_ms) {
        return wait_for([&] { return lines_starting(prefix).size() >= n; }, ms);
    }

    pid_t pid = -1;

private:
    void read_loop() {
        std::string partial;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(from_child, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lk(lock);
                collected.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
        }
    }
    int to_child = -1;
    int from_child = -1;
    std::thread reader;
    std::mutex lock;
    std::vector<std::string> collected;
};

inline std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h.push_back(d[c >> 4]);
        h.push_back(d[c & 15]);
    }
    return h;
}

inline std::string unhex(const std::string& h) {
    std::string b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

#ifdef TAVREL_STANDIN
// The stand-in engine (tests/standin_engine.py) with a bridge connected to
// it: what the bridge sends, as "TYPE HEX" lines, and frames pushed to it.
struct standin_link {
    static constexpr const char* token = "standin-token-0123456789abcdef";
    template <class Bridge>
    explicit standin_link(Bridge& bridge)
        : engine({"/usr/bin/python3", TAVREL_STANDIN},
                 {std::string("PYTHONPATH=") + TAVREL_STANDIN_PY,
                  std::string("TAVREL_WS_TOKEN=") + token}) {
        if (!engine.wait_lines("listening ", 1)) return;
        const std::string port = engine.lines_starting("listening ")[0].substr(10);
        bool up = false;
        QObject scope;
        QObject::connect(&bridge, &Bridge::ctrlConnected, &scope, [&] { up = true; });
        bridge.setWsToken(token);
        bridge.setWsUrl(QString::fromStdString("ws://127.0.0.1:" + port));
        bridge.openCtrlConnection();
        connected = wait_for([&] { return up; }) && engine.wait_lines("text ", 6);
    }
    std::vector<std::string> frames() {
        std::vector<std::string> r;
        for (const auto& l : engine.lines_starting("bin ")) r.push_back(l.substr(4));
        return r;
    }
    void push(const std::string& frame_bytes) { engine.write_line("send " + hex(frame_bytes)); }

    child engine;
    bool connected = false;
};
#endif

// Every signal an object emits, in order, as text: "name(arg, ...)". Strings
// are quoted, doubles carry a "d", 64-bit integers an "L"; lists are written
// in brackets. An unsigned int (the time of a reception record) is written
// "T" and its value kept in `times`, so a table can hold the rest exactly.
class signal_log : public QObject {
public:
    explicit signal_log(QObject* sender) {
        const QMetaObject* mo = sender->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() != QMetaMethod::Signal) continue;
            signals_.push_back(m);
            QMetaObject::connect(
                sender, i, this,
                QObject::staticMetaObject.methodCount() + static_cast<int>(signals_.size()) - 1,
                Qt::DirectConnection);
        }
    }
    int qt_metacall(QMetaObject::Call call, int id, void** a) override {
        id = QObject::qt_metacall(call, id, a);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        const QMetaMethod& m = signals_.at(static_cast<std::size_t>(id));
        std::string line = m.name().toStdString() + "(";
        for (int j = 0; j < m.parameterCount(); ++j) {
            if (j) line += ", ";
            line += show(QVariant(m.parameterType(j), a[j + 1]));
        }
        entries.push_back(line + ")");
        return -1;
    }
    std::string show(const QVariant& v) {
        switch (static_cast<int>(v.type())) {
            case QMetaType::QString:
                return "\"" + v.toString().toStdString() + "\"";
            case QMetaType::Double:
                return QString::number(v.toDouble(), 'g', 15).toStdString() + "d";
            case QMetaType::LongLong:
                return QString::number(v.toLongLong()).toStdString() + "L";
            case QMetaType::UInt:
                times.push_back(v.toUInt());
                return "T";
            case QMetaType::Bool:
                return v.toBool() ? "true" : "false";
            case QMetaType::QVariantList: {
                std::string r = "[";
                const QVariantList l = v.toList();
                for (int i = 0; i < l.size(); ++i) r += (i ? ", " : "") + show(l[i]);
                return r + "]";
            }
            default:
                return v.toString().toStdString();
        }
    }

    std::vector<std::string> entries;
    std::vector<unsigned> times;

private:
    std::vector<QMetaMethod> signals_;
};

// Speech-like test signal in 16 bits: a gliding tone and a steady one.
inline std::vector<short> voice(int n) {
    std::vector<short> s(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / 8000.0;
        s[i] = short(6000 * std::sin(2 * M_PI * (300 + 200 * t) * t) +
                     3000 * std::sin(2 * M_PI * 1100 * t + 0.3));
    }
    return s;
}

inline std::string pcm_bytes(const std::vector<short>& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(short));
}

// Debian's codec2 tool `tool` (c2enc or c2dec) at 1200 bit/s, the
// independent codec of the digital-voice tests; "" when it failed.
inline std::string codec2_tool(const std::string& tool, const std::string& in) {
    QTemporaryDir dir;
    const std::string a = dir.filePath("in").toStdString(), b = dir.filePath("out").toStdString();
    std::ofstream(a, std::ios::binary) << in;
    const std::string cmd = tool + " 1200 " + a + " " + b + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
    std::ifstream f(b, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace qt_test

}  // namespace tavrel
