// The operator's directory of known stations, over the table Contacts: the
// contact pages list and search it, and every page that shows an address
// looks up the contact behind it here. The command box reaches the same
// instance through `pSqlContactModel`.
//
// Lookups (`findContact`, `findContactByName`, `findAvatarLoc`, `getContacts`,
// `getNames`, `buildContactAddrList`) and the two writers `newContact` and
// `modContact` first clear a search typed on the contact page, so they see
// every contact; `deleteContact`, `deleteAll` and `getCount` work on the list
// as shown. Lookups follow the list's current order (name ascending unless a
// sort method changed it). A contact is returned as 14 texts: addresses,
// name, title, state, country, grid, gpsloc, rig, power, antenna, notes,
// avatar, types, networks.
//
// GUI thread only.
#pragma once

#include <QSqlQuery>
#include <QVariantList>

#include "qt_common/models/sqlrowtablemodel.h"

namespace tavrel {

class SqlContactModel : public SqlRowTableModel {
    Q_OBJECT

public:
    explicit SqlContactModel(QObject* parent = nullptr);
    ~SqlContactModel() override;

    // The first contact whose addresses contain `selcall` (case-sensitive),
    // or an empty list.
    Q_INVOKABLE QVariantList findContact(const QString& selcall);
    Q_INVOKABLE QVariantList findContactByName(const QString& name);
    // 0 added, -1 a contact of that name exists, -2 the row was refused.
    Q_INVOKABLE int newContact(const QString& addresses, const QString& networks,
                               const QString& types, int ber, int frequency, int category,
                               int timestamp, const QString& name, const QString& title,
                               const QString& state, const QString& country, const QString& grid,
                               const QString& gpsloc, const QString& rig, const QString& power,
                               const QString& antenna, const QString& notes, const QString& avatar);
    // Changes the contact named `origName` ("--" keeps a stored descriptive
    // field; types and networks are merged unless replaced), or adds it when
    // there is none. 0 done, -1 the write was refused.
    Q_INVOKABLE int modContact(const QString& addresses, const QString& networks,
                               const QString& types, int ber, int frequency, int category,
                               int timestamp, const QString& origName, const QString& name,
                               const QString& title, const QString& state, const QString& country,
                               const QString& grid, const QString& gpsloc, const QString& rig,
                               const QString& power, const QString& antenna, const QString& notes,
                               const QString& avatar, bool replace_types, bool replace_networks);
    // Removes the first shown contact of that name.
    Q_INVOKABLE void deleteContact(const QString& address);
    Q_INVOKABLE QString findAvatarLoc(const QString& address);
    Q_INVOKABLE void setFilterMatch(const QString& match);
    Q_INVOKABLE QVariantList getContacts();
    Q_INVOKABLE QVariantList getNames();
    // An empty text and `myAddrs`, then every contact's addresses split at
    // ",".
    Q_INVOKABLE QVariantList buildContactAddrList(const QVariantList& myAddrs);
    Q_INVOKABLE int getCount();
    // Removes every shown contact.
    Q_INVOKABLE void deleteAll();
    Q_INVOKABLE void setSortAddressDescending();
    Q_INVOKABLE void setSortNameDescending();
    Q_INVOKABLE void setSortAddressAscending();
    Q_INVOKABLE void setSortNameAscending();
    // Back to name ascending, the order the list starts with.
    Q_INVOKABLE void resetSort();

private:
    void clearSearch();
    void sortBy(int column, Qt::SortOrder order);
    // Rows of the whole table in the list's order; `where` is SQL of ours
    // with :v bound to `value` when not empty.
    QSqlQuery contactsInOrder(const QString& columns, const QString& where = QString(),
                              const QString& value = QString()) const;
    int findShownRowByName(const QString& name);
};

// The contact model constructed last (the command box's way to it); cleared
// when that model goes.
extern SqlContactModel* pSqlContactModel;

}  // namespace tavrel
