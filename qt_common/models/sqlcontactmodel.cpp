/*
 * Keeps the station's contacts as a sorted, searchable list and answers lookups about them.
 * Lookups run their own SQL through contactsInOrder, using the list's sort order but not its
 * search, so they need not load the model's rows. Edits go through the model instead: find the
 * shown row by name, set its cells, then submitOrRevert. Many methods clear the search first,
 * which also changes what a page bound to this model shows. Adding or changing a contact ends by
 * sorting by name again.
 */
#include "qt_common/models/sqlcontactmodel.h"

#include <QDebug>
#include <QSqlError>

namespace tavrel {

// Points to the model constructed last, or is null. The destructor clears it only if it still
// points to the object being destroyed, so the end of an older model does not disturb a newer one.
SqlContactModel* pSqlContactModel = nullptr;

namespace {

// Positions follow create_statement, and the value lists in newContact and modContact follow them
// too. They are not the positions of contact_fields, where the name is second and types and
// networks come last.
enum Column {
    cAddresses = 0,
    cNetworks,
    cTypes,
    cBer,
    cFrequency,
    cCategory,
    cTimestamp,
    cName,
    cTitle,
    cState,
    cCountry,
    cGrid,
    cGpsloc,
    cRig,
    cPower,
    cAntenna,
    cNotes,
    cAvatar,
};

const char* const create_statement =
    "CREATE TABLE IF NOT EXISTS 'Contacts' ('addresses' TEXT NOT NULL,'networks' TEXT NOT "
    "NULL,'types' TEXT,'ber' INTEGER,'frequency' INTEGER,'category' INTEGER,'timestamp' "
    "INTEGER,'name' TEXT NOT NULL,'title' TEXT,'state' TEXT,'country' TEXT,'grid' TEXT,'gpsloc' "
    "TEXT,'rig' TEXT,'power' TEXT,'antenna' TEXT,'notes' TEXT,'avatar' TEXT)";

// The 14 fields of a contact as the pages read them, by position.
const char* const contact_fields =
    "addresses,name,title,state,country,grid,gpsloc,rig,power,antenna,notes,avatar,types,networks";
// Must equal the number of names in contact_fields, since fieldsOf reads that many columns from
// the query.
constexpr int contact_field_count = 14;

const QString no_avatar = QStringLiteral("qrc:/contacts_grey.svg");

// The query must stand on a row and have selected contact_fields. Values are handed out as text, a
// NULL as an empty one.
QVariantList fieldsOf(const QSqlQuery& q) {
    QVariantList out;
    for (int i = 0; i < contact_field_count; ++i) out << q.value(i).toString();
    return out;
}

// Adds `arg` to the comma-joined `stored` unless it is there already.
QString merged(const QString& stored, const QString& arg) {
    // Stored "ALE" with "AQC" gives "ALE,AQC"; adding "ALE" to that changes nothing. An empty arg
    // counts as contained, so no stray comma is added for it.
    if (stored.contains(arg)) return stored;
    return stored + ',' + arg;
}

}  // namespace

SqlContactModel::SqlContactModel(QObject* parent)
    : SqlRowTableModel(QStringLiteral("Contacts"), QString::fromLatin1(create_statement), cName,
                       Qt::AscendingOrder, parent) {
    pSqlContactModel = this;
}

SqlContactModel::~SqlContactModel() {
    if (pSqlContactModel == this) pSqlContactModel = nullptr;
}

void SqlContactModel::clearSearch() {
    // Without a search there is nothing to undo, and the test spares a reload of the list on each
    // lookup.
    if (!filter().isEmpty()) setFilterMatch(QString());
}

void SqlContactModel::sortBy(int column, Qt::SortOrder order) {
    setSort(column, order);
    select();
}

// `columns` and `where` become part of the SQL text, so they must be our own constants; the text
// looked for is bound to the :v that `where` must contain. Using the list's order makes the first
// result the contact that stands highest in the list.
QSqlQuery SqlContactModel::contactsInOrder(const QString& columns, const QString& where,
                                           const QString& value) const {
    QSqlQuery q(database());
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM Contacts");
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    sql += ' ' + orderClause();
    q.prepare(sql);
    // A null QString would be bound as SQL NULL, and a comparison with NULL is true for no row, so
    // a non-null text takes its place.
    if (!where.isEmpty()) q.bindValue(QStringLiteral(":v"), value.isNull() ? QString("") : value);
    // A failed query is still returned. Its next() gives false, so callers treat the failure as no
    // contact found.
    if (!q.exec()) qWarning() << "Contact lookup failed:" << q.lastError().text();
    return q;
}

QVariantList SqlContactModel::findContact(const QString& selcall) {
    clearSearch();
    // The addresses of a contact are one comma-joined text, so "K00007ST" is looked for inside
    // "K00007ST,17". instr respects case. If several contacts match, the first in list order is
    // returned.
    QSqlQuery q = contactsInOrder(QString::fromLatin1(contact_fields),
                                  QStringLiteral("instr(addresses, :v) > 0"), selcall);
    if (q.next()) return fieldsOf(q);
    return QVariantList();
}

QVariantList SqlContactModel::findContactByName(const QString& name) {
    clearSearch();
    QSqlQuery q =
        contactsInOrder(QString::fromLatin1(contact_fields), QStringLiteral("name = :v"), name);
    if (q.next()) return fieldsOf(q);
    return QVariantList();
}

int SqlContactModel::newContact(const QString& addresses, const QString& networks,
                                const QString& types, int ber, int frequency, int category,
                                int timestamp, const QString& name, const QString& title,
                                const QString& state, const QString& country, const QString& grid,
                                const QString& gpsloc, const QString& rig, const QString& power,
                                const QString& antenna, const QString& notes,
                                const QString& avatar) {
    clearSearch();
    // The name is what makes a contact a duplicate here; the addresses are not compared. -1
    // reports this case, -2 a refused insert.
    if (contactsInOrder(QStringLiteral("1"), QStringLiteral("name = :v"), name).next()) {
        qDebug() << "Contact already exists";
        return -1;
    }
    QSqlRecord rec = blankRecord();
    // Eighteen values in Column order, because the loop sets them by index.
    const QVariantList values = {addresses, networks, types, ber,     frequency, category,
                                 timestamp, name,     title, state,   country,   grid,
                                 gpsloc,    rig,      power, antenna, notes,     avatar};
    for (int i = 0; i < values.size(); ++i) rec.setValue(i, values[i]);
    QString error;
    if (!insertAndSubmit(rec, &error)) {
        qDebug() << "Failed to add new contact:" << error;
        return -2;
    }
    // Sorting reloads the list, so the new contact appears at its place by name; an order the user
    // had chosen is replaced.
    sortBy(cName, Qt::AscendingOrder);
    return 0;
}

int SqlContactModel::modContact(const QString& addresses, const QString& networks,
                                const QString& types, int ber, int frequency, int category,
                                int timestamp, const QString& origName, const QString& name,
                                const QString& title, const QString& state, const QString& country,
                                const QString& grid, const QString& gpsloc, const QString& rig,
                                const QString& power, const QString& antenna, const QString& notes,
                                const QString& avatar, bool replace_types, bool replace_networks) {
    // The row search below sees only shown rows. With a search still in force, a hidden contact
    // would be missed and inserted a second time.
    clearSearch();
    // The row is found by the old name, and `name` may differ from it, which is how a contact is
    // renamed.
    const int row = findShownRowByName(origName);
    QString error;
    if (row >= 0) {
        qDebug() << "** found and replacing";
        put(row, cTypes, replace_types ? types : merged(at(row, cTypes).toString(), types));
        // An empty `networks` keeps the stored ones, even when replace_networks is set.
        if (!networks.isEmpty())
            put(row, cNetworks,
                replace_networks ? networks : merged(at(row, cNetworks).toString(), networks));
        put(row, cAddresses, addresses);
        put(row, cBer, ber);
        put(row, cFrequency, frequency);
        put(row, cCategory, category);
        put(row, cTimestamp, timestamp);
        // For these fields "--" means leave as stored: a title of "--" keeps the old title, while
        // an empty title overwrites it. Addresses, BER, frequency, category and timestamp above
        // are always replaced.
        const std::pair<int, const QString*> kept[] = {
            {cName, &name},       {cTitle, &title},   {cState, &state},  {cCountry, &country},
            {cGrid, &grid},       {cGpsloc, &gpsloc}, {cRig, &rig},      {cPower, &power},
            {cAntenna, &antenna}, {cNotes, &notes},   {cAvatar, &avatar}};
        for (const auto& k : kept)
            if (*k.second != QLatin1String("--")) put(row, k.first, *k.second);
        if (!submitOrRevert(&error)) {
            qDebug() << "Failed to change contact:" << error;
            return -1;
        }
    } else {
        qDebug() << "inserting new contact into dB";
        QSqlRecord rec = blankRecord();
        const QVariantList values = {addresses, networks, types, ber,     frequency, category,
                                     timestamp, name,     title, state,   country,   grid,
                                     gpsloc,    rig,      power, antenna, notes,     avatar};
        // A new contact has no stored values to keep, so here "--" is stored as given, and the
        // name comes from `name`, not origName.
        for (int i = 0; i < values.size(); ++i) rec.setValue(i, values[i]);
        if (!insertAndSubmit(rec, &error)) {
            qDebug() << "Failed to add new contact:" << error;
            return -1;
        }
    }
    sortBy(cName, Qt::AscendingOrder);
    return 0;
}

// Exact, case-sensitive comparison within the current search; callers that must reach any contact
// clear the search first.
int SqlContactModel::findShownRowByName(const QString& name) {
    for (int row = 0; ensureLoaded(row); ++row)
        if (at(row, cName).toString() == name) return row;
    return -1;
}

void SqlContactModel::deleteContact(const QString& address) {
    // The argument is compared with the contact's name, not its addresses, and only among the rows
    // the current search shows.
    const int row = findShownRowByName(address);
    if (row >= 0) {
        removeRow(row);
    } else {
        qDebug() << "Failed to find contact to delete" << lastError().text();
    }
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete contact:" << error;
}

QString SqlContactModel::findAvatarLoc(const QString& address) {
    clearSearch();
    QString result = no_avatar;
    QSqlQuery q = contactsInOrder(QStringLiteral("avatar"),
                                  QStringLiteral("instr(addresses, :v) > 0"), address);
    while (q.next()) {
        const QString avatar = q.value(0).toString();
        // The loop runs through all matches, so the last one in list order decides, where
        // findContact takes the first. An avatar of "--" gives the grey default picture, as does
        // no match.
        result = avatar == QLatin1String("--") ? no_avatar : avatar;
    }
    return result;
}

void SqlContactModel::setFilterMatch(const QString& match) {
    const QString text = match.toLower();
    // An empty text removes the filter altogether, which clearSearch relies on to show the whole
    // list again.
    if (text.isEmpty()) {
        setFilter(QString());
    } else {
        const QString like = containsPattern(text);
        // One pattern serves four columns, and a hit in any of them is enough; the text is lowered
        // beforehand to agree with LOWER(name).
        setFilter(QStringLiteral("LOWER(name) ") + like + QStringLiteral(" OR types ") + like +
                  QStringLiteral(" OR networks ") + like + QStringLiteral(" OR title ") + like);
    }
    select();
}

QVariantList SqlContactModel::getContacts() {
    clearSearch();
    QVariantList out;
    QSqlQuery q = contactsInOrder(QString::fromLatin1(contact_fields));
    while (q.next()) out << fieldsOf(q);
    return out;
}

QVariantList SqlContactModel::getNames() {
    clearSearch();
    QVariantList out;
    QSqlQuery q = contactsInOrder(QStringLiteral("name"));
    while (q.next()) out << q.value(0).toString();
    return out;
}

QVariantList SqlContactModel::buildContactAddrList(const QVariantList& myAddrs) {
    clearSearch();
    QStringList mine{QString("")};
    for (const QVariant& a : myAddrs) mine << a.toString();
    // Entry 0 is our own address list and the contacts follow, so the first contact in list order
    // is entry 1. In our own list the addresses start at position 1, after a filler entry. A
    // contact's "K00007ST,17" is split into two texts.
    QVariantList out{mine};
    QSqlQuery q = contactsInOrder(QStringLiteral("addresses"));
    while (q.next()) out << q.value(0).toString().split(',');
    return out;
}

int SqlContactModel::getCount() {
    // The search is not cleared, so this counts the contacts shown; fetching first is needed
    // because rowCount covers only loaded rows.
    fetchAll();
    return rowCount();
}

void SqlContactModel::deleteAll() {
    // Rows have to be loaded before removeRows can take them. Contacts hidden by a search are not
    // among them and stay.
    fetchAll();
    if (rowCount() > 0) removeRows(0, rowCount());
    QString error;
    if (!submitOrRevert(&error)) qWarning() << "Failed to delete contacts:" << error;
}

// The order chosen here also reaches the lookups through contactsInOrder, so it can change which
// of several matching contacts findContact returns.
void SqlContactModel::setSortAddressDescending() { sortBy(cAddresses, Qt::DescendingOrder); }
void SqlContactModel::setSortNameDescending() { sortBy(cName, Qt::DescendingOrder); }
void SqlContactModel::setSortAddressAscending() { sortBy(cAddresses, Qt::AscendingOrder); }
void SqlContactModel::setSortNameAscending() { sortBy(cName, Qt::AscendingOrder); }
void SqlContactModel::resetSort() { sortBy(cName, Qt::AscendingOrder); }

}  // namespace tavrel
