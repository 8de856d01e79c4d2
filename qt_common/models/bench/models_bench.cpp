// The list models at station size: 10,000 contacts and 100,000 messages in a
// temporary front-end file. Prints the time of a contact lookup, of storing
// a message in an open conversation, of reloading the conversation index,
// and of the whole of what one received message costs the models (lookup,
// store, activity entry, with and without reloading the index).
//
//   models_bench [contacts] [messages] [nosync]
//
// "nosync" turns off SQLite's waits for the disk (PRAGMA synchronous=OFF),
// leaving the models' own work: with it on, each write also costs one or two
// flushes to the disk.
#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qt_common/models/sqlallactivitymodel.h"
#include "qt_common/models/sqlcontactmodel.h"
#include "qt_common/models/sqlconversationmodel.h"

using namespace tavrel;

namespace {

QString address(int i) { return QStringLiteral("K%1ST").arg(i, 5, 10, QLatin1Char('0')); }

// Median and worst of `runs` calls, in milliseconds.
void timeIt(const char* what, int runs, const std::function<void(int)>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work(i);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %8.3f ms   worst %8.3f ms   (%d runs)\n", what, ms[ms.size() / 2],
                ms.back(), runs);
}

void fill(int contacts, int messages) {
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(
        "INSERT INTO Contacts VALUES (?, 'NET1', 'ALE', 0, 7000000, 0, 0, ?, '--', '--', '--', "
        "'--', '--', '--', '--', '--', '--', '--')");
    for (int i = 0; i < contacts; ++i) {
        q.addBindValue(address(i) + QStringLiteral(",1") + QString::number(i));
        q.addBindValue(QStringLiteral("Station %1").arg(i));
        q.exec();
    }
    q.prepare(
        "INSERT INTO Conversations VALUES (?, ?, ?, 'a message of some length', 1, 'n', 'NET1')");
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < messages; ++i) {
        const QString partner = address(i % contacts);
        const bool mine = i % 2;
        q.addBindValue(mine ? QStringLiteral("Me") : partner);
        q.addBindValue(mine ? partner : QStringLiteral("Me"));
        q.addBindValue(start.addSecs(i).toString(Qt::ISODate));
        q.exec();
    }
    db.commit();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int messages = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(dir.filePath("bench.sqlite3"));
    if (!db.open()) return 1;
    const bool nosync = argc > 3 && std::string(argv[3]) == "nosync";
    if (nosync) QSqlQuery(QStringLiteral("PRAGMA synchronous=OFF"), db);

    SqlContactModel contactModel;
    SqlConversationModel convModel;
    SqlConversationModel convModelIndex;
    SqlAllActivityModel activity;
    fill(contacts, messages);
    std::printf("%d contacts, %d messages, %s\n", contacts, messages,
                nosync ? "no waits for the disk" : "default disk synchronisation");
    contactModel.select();
    convModel.setRecipient(address(7));
    convModelIndex.setRecipient(QStringLiteral("!Me"));
    convModelIndex.setDistinct(true);

    timeIt("contact lookup (findContact, found)", 200,
           [&](int i) { contactModel.findContact(address((i * 7919) % contacts)); });
    timeIt("contact lookup (findContact, unknown)", 50,
           [&](int) { contactModel.findContact(QStringLiteral("NOBODY")); });
    timeIt("contact lookup by name (findContactByName)", 200, [&](int i) {
        contactModel.findContactByName(QStringLiteral("Station %1").arg((i * 7919) % contacts));
    });
    timeIt("message insert (newMessage, open conversation)", 200, [&](int i) {
        convModel.newMessage(address(7), QStringLiteral("Me"), QStringLiteral("msg %1").arg(i), 1,
                             QStringLiteral("n"), QStringLiteral("NET1"));
    });
    timeIt("conversation index reload (setFilterMatch \"\")", 20,
           [&](int) { convModelIndex.setFilterMatch(QString()); });
    timeIt("conversation index search (\"k0012\")", 20,
           [&](int) { convModelIndex.setFilterMatch(QStringLiteral("k0012")); });
    timeIt("activity entry (newEvent)", 100, [&](int i) {
        activity.newEvent(QStringLiteral("--"), address(i), QStringLiteral("--"),
                          QStringLiteral("--"), 6, 0, 0, 7000000, QStringLiteral("CH"),
                          QStringLiteral("NET1"), 0, 0, 1, QString(), 1700000000 + i, false);
    });
    convModelIndex.setFilterMatch(QString());
    timeIt("one received message, index not reloaded", 50, [&](int i) {
        const QString from = address((i * 37) % contacts);
        contactModel.findContact(from);
        convModel.newMessage(from, QStringLiteral("Me"), QStringLiteral("rx"), 1,
                             QStringLiteral("n"), QStringLiteral("NET1"));
        activity.newEvent(QStringLiteral("--"), from, QStringLiteral("--"), QStringLiteral("--"), 6,
                          0, 0, 7000000, QStringLiteral("CH"), QStringLiteral("NET1"), 0, 0, 1,
                          QString(), 1900000000 + i, false);
    });
    timeIt("one received message, index reloaded", 20, [&](int i) {
        const QString from = address((i * 31) % contacts);
        contactModel.findContact(from);
        convModel.newMessage(from, QStringLiteral("Me"), QStringLiteral("rx"), 1,
                             QStringLiteral("n"), QStringLiteral("NET1"));
        convModelIndex.setFilterMatch(QString());
        activity.newEvent(QStringLiteral("--"), from, QStringLiteral("--"), QStringLiteral("--"), 6,
                          0, 0, 7000000, QStringLiteral("CH"), QStringLiteral("NET1"), 0, 0, 1,
                          QString(), 1800000000 + i, false);
    });
    return 0;
}
