// Shared by the list models' tests: the Qt application object (offscreen,
// C locale so exported month names read the same everywhere), a temporary
// SQLite file opened as the process's default connection, and the sqlite3
// shell as the outside witness of what the file holds.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtMessageHandler>
#include <mutex>
#include <string>
#include <vector>

#include "qt_common/models/models.h"
#include "qt_common/qt_message_rule.h"
#include "qt_common/tests/qt_messages.h"

namespace tavrel {

namespace models_test {

// lc_all: the system language the process runs under (C unless a test
// shows that a language plays no part).
inline void ensure_app(const char* lc_all = "C") {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", lc_all, 1);
    static int argc = 1;
    static char name[] = "tavrel_models_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    // The terminal as the station program keeps it without -verbose; the
    // tests' own collectors still receive every line.
    apply_qt_message_rule(false);
}

// A fresh front-end file in a temporary folder, open as the default
// connection for the test's life.
class ModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_app(lc_all);
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("_1_2tavrel_1_1.sqlite3");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            ASSERT_TRUE(useWriteAheadLog(db));  // as the program opens it
        }
    }
    void TearDown() override {
        {
            QSqlDatabase db = QSqlDatabase::database();
            db.close();
        }
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    }

    // What the sqlite3 shell prints for `sql` on the file (rows on lines,
    // columns joined by "|"), without the last line end.
    std::string sqlite(const std::string& sql) const {
        QProcess p;
        p.start("sqlite3", {"-batch", file, QString::fromStdString(sql)});
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        std::string out = p.readAllStandardOutput().toStdString();
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    int count(const std::string& table, const std::string& where = "1") const {
        return std::stoi(sqlite("SELECT count(*) FROM " + table + " WHERE " + where + ";"));
    }

    QTemporaryDir dir;
    QString file;
    const char* lc_all = "C";
};

// The toolkit's messages, collected while an object of this exists.
using QtMessages = qt_test::qt_messages;

// A QVariantList as text, "a|b|c", for compact expectations.
inline std::string joined(const QVariantList& list) {
    QStringList parts;
    for (const QVariant& v : list) parts << v.toString();
    return parts.join('|').toStdString();
}

}  // namespace models_test

}  // namespace tavrel
