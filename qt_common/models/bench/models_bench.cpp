// The list models at station size: 10,000 contacts and 100,000 messages in a
// temporary front-end file, opened as the program opens it (write-ahead log,
// synchronous=NORMAL). Prints the time of a contact lookup, of storing a
// message in an open conversation, of reloading the conversation index, and
// of the whole of what one received message costs the models, in the order
// the inbound handler does it: activity and new-station entries with their
// trims, the contact lookup, the message filed in its conversation and
// trimmed, and the conversation index reloaded. The goal for that last line
// is under 5 ms.
//
//   models_bench [contacts] [messages] [nosync|rollback]
//
// "nosync" turns off SQLite's waits for the disk (PRAGMA synchronous=OFF),
// leaving the models' own work; "rollback" keeps SQLite's default rollback
// journal with full synchronisation, where each write also costs one or two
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

#include "qt_common/models/models.h"
#include "qt_common/models/sqlallactivitymodel.h"
#include "qt_common/models/sqlcontactmodel.h"
#include "qt_common/models/sqlconversationmodel.h"
#include "qt_common/models/sqlnewstationsmodel.h"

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
    std::printf("%-54s median %8.3f ms   worst %8.3f ms   (%d runs)\n", what, ms[ms.size() / 2],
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
    const std::string mode = argc > 3 ? argv[3] : "";
    if (mode == "nosync") QSqlQuery(QStringLiteral("PRAGMA synchronous=OFF"), db);
    if (mode != "rollback" && !useWriteAheadLog(db)) return 1;

    SqlContactModel contactModel;
    SqlConversationModel convModel;
    SqlConversationModel convModelIndex;
    SqlAllActivityModel activity;
    SqlNewStationsModel newStations;
    fill(contacts, messages);
    std::printf("%d contacts, %d messages, %s\n", contacts, messages,
                mode == "nosync"     ? "write-ahead log, no waits for the disk"
                : mode == "rollback" ? "rollback journal, full disk synchronisation"
                                     : "write-ahead log, synchronous=NORMAL (as the program)");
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
    timeIt("contact update (modContact, existing)", 50, [&](int i) {
        const int n = (i * 7919) % contacts;
        contactModel.modContact(address(n), QStringLiteral("NET1"), QStringLiteral("ALE"), 0,
                                7000000, 0, i, QStringLiteral("Station %1").arg(n),
                                QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("--"),
                                QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("--"),
                                QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("--"),
                                QStringLiteral("--"), QStringLiteral("--"), false, false);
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
    // History counts as the program keeps them (100 calls, 100 messages).
    for (int i = 0; i < 100; ++i)
        newStations.newEvent(address(i), 6, 0, 0, 7000000, QStringLiteral("CH"),
                             QStringLiteral("NET1"), 0, 0, 1, QStringLiteral("--"), 1700000000 + i);
    activity.deleteEventsOlderThan(100);
    convModelIndex.setFilterMatch(QString());
    timeIt("one received message, as the inbound handler files it", 100, [&](int i) {
        const QString from = address((i * 37) % contacts);
        const int t = 1900000000 + i;
        activity.newEvent(QStringLiteral("--"), from, QStringLiteral("--"), QStringLiteral("--"), 6,
                          0, 0, 7000000, QStringLiteral("CH"), QStringLiteral("NET1"), 0, 0, 1,
                          QStringLiteral("rx"), t, false);
        activity.deleteEventsOlderThan(100);
        if (contactModel.findContact(from).isEmpty()) {
            newStations.newEvent(from, 6, 0, 0, 7000000, QStringLiteral("CH"),
                                 QStringLiteral("NET1"), 0, 0, 1, QStringLiteral("rx"), t);
            newStations.deleteEventsOlderThan(100);
        }
        const QVariantList contact = contactModel.findContact(from);
        convModel.setRecipient(from);
        convModel.newMessage(from, QStringLiteral("Me"), QStringLiteral("rx"), 1,
                             contact.value(1).toString(), QStringLiteral("NET1"));
        convModel.deleteEventsOlderThan(100);
        convModelIndex.setFilterMatch(QString());
    });
    return 0;
}
