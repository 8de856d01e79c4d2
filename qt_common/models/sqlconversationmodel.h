// The text messages exchanged with other stations, over the table
// Conversations, newest first. The operator's own side of every message is
// the author or recipient "Me".
//
// One instance shows one conversation (`setRecipient`: the messages between
// "Me" and that partner, both ways) or a group's traffic
// (`setRecipientGroup`); "!Me" shows every message but those from "Me" to
// "Me" and is never stored as the recipient. In index mode (`setDistinct`)
// the model lists one row per conversation partner instead, newest first,
// searchable with `setFilterMatch`; its rows then carry, by position, the
// partner, the time, the name, the network and the text of the partner's
// newest message under the roles author, recipient, timestamp, message and
// status. The index is the table ConversationIndex, which triggers of the
// file keep as messages are stored, changed and removed (by this model or
// any other writer), so reloading it reads one row per partner.
//
// GUI thread only.
#pragma once

#include "qt_common/models/sqlrowtablemodel.h"

namespace tavrel {

class SqlConversationModel : public SqlRowTableModel {
    Q_OBJECT
    Q_PROPERTY(QString recipient READ recipient WRITE setRecipient NOTIFY recipientChanged)

public:
    explicit SqlConversationModel(QObject* parent = nullptr);

    QString recipient() const { return recipient_; }

    Q_INVOKABLE void setRecipient(const QString& recipient);
    Q_INVOKABLE void setRecipientGroup(const QString& recipient);
    Q_INVOKABLE void setDistinct(bool val);
    // Stores a message with the current UTC time. When the author's newest
    // message in view came from another station to the same recipient and is
    // marked failed or pending (status below 0), that row is overwritten
    // instead. Returns the stored row's id (its rowid), -1 when refused.
    Q_INVOKABLE qint64 newMessage(const QString& author, const QString& recipient,
                                  const QString& message, int status, const QString& name,
                                  const QString& network);
    // Status of the message stored as row `id` (newMessage's answer), in
    // view or not: a delivery report belongs to the message it is about,
    // never to whichever is newest (times are stored to the second).
    Q_INVOKABLE void updateStatus(int new_status, qint64 id);
    // Keeps the newest `maxCount` messages of the view.
    Q_INVOKABLE void deleteEventsOlderThan(int maxCount);
    // The partner search of index mode: every partner but "Me" whose address
    // contains `match`, in any letter case.
    Q_INVOKABLE void setFilterMatch(const QString& match);

signals:
    void recipientChanged();

protected:
    QString selectStatement() const override;

private:
    int findShownRowByAuthor(const QString& author);

    QString recipient_;
    QString search_;
    bool distinct_ = false;
};

}  // namespace tavrel
