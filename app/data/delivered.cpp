/*
 * Builds a new site's database from the schema script carried in the program, then adds the PIN
 * salt and the first user. The arguments are checked before anything is created. A failure while
 * filling the database disconnects it and deletes the file, so the next try does not stop at a
 * half-made one.
 */
#include "app/data/delivered.h"
#include "app/data/pin.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace kova {

QString deliveredSchema()
{
    QFile f(QStringLiteral(":/kova/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("The schema script is missing from the program");
    return QString::fromUtf8(f.readAll());
}

namespace {

void insertFirstUser(fb::Database& db, const QString& pinHash)
{
    fb::Query q(db);
    q.setSql(QStringLiteral(
        "insert into USERS (NAME, PIN, MANAGER, A, B, C, D, E, F, G, H, I, J, K, STAYDOWN, ERRORCORRECT,"
        " \"RETURN\", DEBTSALE, DEBTROC, DEBTSTATE, TABLES, NOSALE, REPRINTINV, ALLTABLES)"
        " values (:NAME, :PIN, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T, :T)"));
    q.setParam(QStringLiteral("NAME"), firstUserName);
    q.setParam(QStringLiteral("PIN"), pinHash);
    // One value fills every :T in the statement, which gives the first user all the rights listed.
    q.setParam(QStringLiteral("T"), QStringLiteral("T"));
    q.exec();
    q.commit();
}

} // namespace

void createDeliveredDatabase(fb::Database& db, const QString& path, const QString& firstPin)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    if (!digits.match(firstPin).hasMatch())
        throw std::invalid_argument("The first user's PIN must be 1 to 12 digits");
    const QFileInfo file(path);
    // Must come before the try: its clean-up deletes the file at path, which would otherwise be a
    // site's existing database.
    if (file.exists())
        throw std::invalid_argument(QStringLiteral("%1 exists already; it is not overwritten").arg(path).toStdString());
    if (!file.absoluteDir().exists())
        throw std::invalid_argument(QStringLiteral("The folder %1 does not exist").arg(file.absolutePath()).toStdString());

    db.setPath(path);
    db.create();
    try {
        db.executeScript(deliveredSchema());
        const PinSalt salt = newPinSalt();
        storePinSalt(db, salt);
        // Has to use the salt just stored, or the hash made at logon would never match this one.
        insertFirstUser(db, PinHasher(salt).hash(firstPin));
    } catch (...) {
        // The file is released before it is removed.
        db.disconnect();
        QFile::remove(path);
        throw;
    }
}

} // namespace kova
