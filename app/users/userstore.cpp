/*
 * Reads and writes users as whole rows, with 21 rights kept as "T" or "F" in columns of their own.
 * storeUser does the main work: it checks name and PIN, then deletes the row of that name and
 * inserts a new one in a single transaction. The helpers that take a Transaction work inside the
 * caller's and never commit; the public functions that change the table open the transaction,
 * commit it and repeat it on a conflict. The two rights tables drive both reading and writing, so
 * they must agree with the columns named in the insert statement.
 */
#include "app/users/userstore.h"
#include "app/data/pin.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kova {

// The order here is the order of the boxes in the dialog. Each column also needs its place and its
// parameter in the statement of insertUser, so a new right means a change there as well as here.
const std::array<Right, 11> menuRights{{
    {"A", "A. Users"},
    {"B", "B. Stocktake"},
    {"C", "C. Departments"},
    {"D", "D. Reports"},
    {"E", "E. Items"},
    {"F", "F. Setup"},
    {"G", "G. Till Keys"},
    {"H", "H. Restore"},
    {"I", "I. Point of sale"},
    {"J", "J. Debtors"},
    {"K", "K. Advanced Stock"},
}};

const std::array<Right, 10> tillRights{{
    {"STAYDOWN", "A. STAY LOGGED IN"},
    {"ERRORCORRECT", "B. ERROR CORRECT"},
    {"RETURN", "C. RETURN"},
    {"DEBTSALE", "D. DEBTORS SALES"},
    {"DEBTROC", "E. DEBTORS RECEIVED ON ACCOUNT"},
    {"DEBTSTATE", "F. DEBTORS STATEMENT"},
    {"TABLES", "G. TABLES"},
    {"NOSALE", "H. NO SALE"},
    {"REPRINTINV", "I. RE-PRINT INVOICE"},
    {"ALLTABLES", "J. ALL TABLES"},
}};

namespace {

const QString T = QStringLiteral("T");

// Visits the columns of both tables. grantedRights and insertUser share this walk, so the columns
// read and the columns written are the same.
template <typename Visit>
void forEachRight(Visit visit)
{
    for (const Right& r : menuRights)
        visit(QString::fromLatin1(r.column));
    for (const Right& r : tillRights)
        visit(QString::fromLatin1(r.column));
}

// A PIN is the user's own unless someone else logs on with it: two users with one PIN would
// lock each other out, since a logon needs exactly one matching row.
bool pinAccepted(fb::Transaction& tx, const QString& pin, const QString& pinHash, const QString& name)
{
    // The comparison needs the typed text, as the query below sees nothing but the hash. Without
    // it the warning that the screen puts into the field could become somebody's PIN.
    if (pin == pinWarning)
        return false;
    fb::Query q(tx);
    // Compares hashes, so equal PINs are found without knowing them. The user's own row is left
    // out: if Ann types her present PIN again the count is 0 and it is accepted; if Ben types
    // Ann's PIN the count is 1 and it is refused.
    q.setSql(QStringLiteral("select count(*) from users where pin=:pin and name<>:name"));
    q.setParam(QStringLiteral("pin"), pinHash);
    q.setParam(QStringLiteral("name"), name);
    q.open();
    // A count returns one row even when nothing matches, so no test for an empty result is needed.
    return q.value(0).toInt() == 0;
}

// The hash stored under the name, empty when there is none.
QString storedPin(fb::Transaction& tx, const QString& name)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("select pin from users where name=:name"));
    q.setParam(QStringLiteral("name"), name);
    q.open();
    return q.eof() ? QString() : q.value(0).toString(); // null reads as empty
}

// Deleting a name that does not exist is no error, which lets storeUser take the same path for a
// new user and for an edited one.
void deleteByName(fb::Transaction& tx, const QString& name)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("delete from users where name=:name"));
    q.setParam(QStringLiteral("name"), name);
    q.exec();
}

// Expects that no row of this name is left, since names are unique; storeUser deletes the old one
// just before, in the same transaction.
void insertUser(fb::Transaction& tx, const UserRecord& user, const QString& pinHash)
{
    fb::Query q(tx);
    // RETURN is an SQL keyword, so its column name stands in quotes. The 25 columns are name, pin,
    // manager and pic followed by the 21 rights.
    q.setSql(QStringLiteral(
        "INSERT INTO users (name,pin,manager,pic,A,B,C,D,E,F,G,H,I,J,K,staydown,ERRORCORRECT,\"RETURN\",DEBTSALE,"
        "DEBTROC,DEBTSTATE,TABLES,NOSALE,REPRINTINV,ALLTABLES)VALUES (:name,:pin,:manager,:Blobdata,:A,:B,:C,:D,:E,"
        ":F,:G,:H,:I,:J,:K,:staydown,:ERRORCORRECT,:RETURN,:DEBTSALE,:DEBTROC,:DEBTSTATE,:TABLES,:NOSALE,"
        ":REPRINTINV,:ALLTABLES)"));
    q.setParam(QStringLiteral("name"), user.name);
    q.setParam(QStringLiteral("pin"), pinHash);
    q.setParam(QStringLiteral("manager"), QStringLiteral("F"));
    // No picture is stored as null; an empty byte array would be bound as an empty blob.
    q.setParam(QStringLiteral("Blobdata"), user.picture.isEmpty() ? QVariant() : QVariant(user.picture));
    forEachRight([&](const QString& column) {
        q.setParam(column, user.rights.contains(column) ? T : QStringLiteral("F"));
    });
    q.exec();
}

} // namespace

void openUserList(fb::Query& list)
{
    // The coalesce is needed because joining text to a null gives null, which would leave the
    // caption empty; a flag of T gives "Manager T". The rows carry all columns, so the screen
    // takes picture and rights from the current row without another query.
    list.setSql(QStringLiteral(
        "select users.*, 'Manager ' || coalesce(manager, '') as MANAGERTEXT from users order by name"));
    list.open();
}

QSet<QString> grantedRights(const fb::Query& user)
{
    QSet<QString> granted;
    if (user.eof())
        return granted;
    forEachRight([&](const QString& column) {
        if (user.value(column).toString() == T)
            granted.insert(column);
    });
    return granted;
}

bool nameAccepted(const QString& name)
{
    return name != nameWarning;
}

// Gives an early answer while the user is still being typed. It reserves nothing: another terminal
// may take the PIN afterwards, so storeUser repeats the check in the transaction that writes.
bool pinAccepted(fb::Database& db, const QString& pin, const QString& name)
{
    if (pin.isEmpty())
        return true;
    const QString hash = PinHasher(db).hash(pin);
    fb::Transaction tx(db);
    return pinAccepted(tx, pin, hash, name);
}

void deleteUser(fb::Database& db, const QString& name)
{
    fb::retryOnConflict([&] {
        // The transaction is created inside the repeated step, so each new try starts with a fresh
        // one.
        fb::Transaction tx(db);
        deleteByName(tx, name);
        tx.commit();
    });
}

StoreRefusal storeUser(fb::Database& db, const UserRecord& user)
{
    // Trimming serves this test only, so that a name of nothing but spaces is refused; an accepted
    // name is stored as it was typed.
    if (user.name.trimmed().isEmpty())
        return StoreRefusal::NoName;
    if (!nameAccepted(user.name))
        return StoreRefusal::NameExists;
    // Hashing is slow on purpose; done once, outside the transaction and its retries.
    const QString typedHash = user.pin.isEmpty() ? QString() : PinHasher(db).hash(user.pin);
    // A conflict repeats the whole step in a new transaction, so the PIN count and the stored hash
    // are read again and not carried over from the failed try. The refusals return before the
    // first write.
    return fb::retryOnConflict([&] {
        fb::Transaction tx(db);
        if (!user.pin.isEmpty() && !pinAccepted(tx, user.pin, typedHash, user.name))
            return StoreRefusal::PinTaken;
        // Must be read before the delete below, which removes the row that holds the old hash. An
        // empty PIN for an existing user carries that hash over to the new row; for an unknown
        // name it yields nothing and ends in NoPin.
        const QString pinHash = user.pin.isEmpty() ? storedPin(tx, user.name) : typedHash;
        if (pinHash.isEmpty())
            return StoreRefusal::NoPin;
        // Delete and insert commit together: a failed insert leaves the old row in place.
        deleteByName(tx, user.name);
        insertUser(tx, user, pinHash);
        tx.commit();
        return StoreRefusal::None;
    });
}

// Goes through a file on disk: the image is saved, then the bytes of that file are returned. A
// null picture returns before any file is touched, and insertUser stores the empty result as null.
QByteArray bmpBytes(const QImage& picture, const QString& scratchFile)
{
    if (picture.isNull())
        return {};
    const QString folder = QFileInfo(scratchFile).absolutePath();
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    // The format is given explicitly, so it does not depend on the ending of the file name.
    if (!picture.save(scratchFile, "BMP"))
        throw std::runtime_error(QStringLiteral("Cannot write the picture to %1").arg(scratchFile).toStdString());
    QFile file(scratchFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot read the picture back from %1: %2").arg(scratchFile, file.errorString()).toStdString());
    return file.readAll();
}

} // namespace kova
