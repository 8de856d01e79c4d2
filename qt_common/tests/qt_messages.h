// The toolkit's messages, collected while an object of this exists. Shared
// by the front end's tests and its models' tests.
#pragma once

#include <QString>
#include <QtMessageHandler>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

namespace qt_test {

// Qt calls the handler on whichever thread logs, so the collector in use is
// looked up and written under one lock that its destructor also takes: a
// message logged by another thread while the collector goes is dropped
// instead of being written into the destroyed object (seen as a heap
// corrupted long after the test that did it).
class qt_messages {
public:
    qt_messages() {
        {
            std::lock_guard<std::mutex> lk(lock());
            current() = this;
        }
        previous = qInstallMessageHandler(&handler);
    }
    ~qt_messages() {
        qInstallMessageHandler(previous);
        std::lock_guard<std::mutex> lk(lock());
        if (current() == this) current() = nullptr;
    }
    qt_messages(const qt_messages&) = delete;
    qt_messages& operator=(const qt_messages&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lk(lock());
        return collected;
    }
    int count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    static qt_messages*& current() {
        static qt_messages* c = nullptr;
        return c;
    }
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) {
        const std::string line = msg.toStdString();
        std::lock_guard<std::mutex> lk(lock());
        if (qt_messages* c = current()) c->collected.push_back(line);
    }
    QtMessageHandler previous = nullptr;
    std::vector<std::string> collected;
};

}  // namespace qt_test

}  // namespace tavrel
