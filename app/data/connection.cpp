/*
 * Turns the chosen path into a live connection, or into a ConnectionError worded for the user. The
 * path is mapped and checked first, then the password is fetched, and only then is the engine
 * asked to attach. An engine error passes through attachProblem, with the engine's own message
 * kept as details. A database that attaches must still show the KOVA tables, or it is disconnected
 * again.
 */
#include "app/data/connection.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/services.h"
#include "platform/settings/credentials.h"
#include "platform/settings/paths.h"
#include "platform/settings/settings.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kova {

namespace {

// "c:\..." outside the kova folder: a path of the Windows till that was never mapped here.
bool isWindowsPath(const QString& path)
{
    // The separator after the colon is required: "C:/x" and "c:\x" match, while "host:/data/x.fdb"
    // does not, because only one letter may stand before the colon.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(path).hasMatch();
}

// What can be said of a local file before the engine tries it; empty when it looks usable.
QString localFileProblem(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        // Tells a wrong folder from a wrong file name, since the user corrects the two
        // differently.
        const QFileInfo folder(file.absolutePath());
        if (!folder.isDir())
            return QStringLiteral("The folder \"%1\" does not exist.").arg(folder.filePath());
        return QStringLiteral("The database file \"%1\" does not exist.").arg(path);
    }
    if (file.isDir())
        return QStringLiteral("\"%1\" is a folder, not a database file.").arg(path);
    // Only reading is tested here; a file without write permission is reported by the engine as
    // NoWriteAccess.
    if (!file.isReadable())
        return QStringLiteral("This user may not read the database file \"%1\".").arg(path);
    return {};
}

QString attachProblem(const fb::Error& e, const QString& path, const QString& user)
{
    using F = fb::Error::AttachFailure;
    switch (e.attachFailure()) {
    case F::CannotOpenFile:
        return QStringLiteral("The database file \"%1\" cannot be opened.").arg(path);
    case F::NotADatabase:
        return QStringLiteral("\"%1\" is not a KOVA database: it is not a database file at all.").arg(path);
    case F::NoWriteAccess:
        return QStringLiteral("The database \"%1\" is read-only for this user; KOVA must be able to write to it.")
            .arg(path);
    case F::ServerUnreachable:
        return QStringLiteral("The database server \"%1\" cannot be reached: check that it is running and that "
                              "its name and port are right.")
            .arg(fb::serverOfDatabasePath(path).section(u'/', 0, 0)); // the host, without its port
    case F::LoginRefused:
        return QStringLiteral("The database server refused the user name \"%1\" or its password.").arg(user);
    case F::InUse:
        return QStringLiteral("The database file \"%1\" is open in another program on this computer; several tills "
                              "share a database through a database server.")
            .arg(path);
    // Leaves the switch for the general sentence below; the engine's message, added as details,
    // then carries the actual cause.
    case F::Other:
        break;
    }
    return QStringLiteral("The database \"%1\" cannot be opened.").arg(path);
}

// Every delivered database has the users and the salt of their PINs.
bool isKovaDatabase(fb::Database& db)
{
    fb::Query q(db, fb::Access::ReadOnly);
    // Firebird stores unquoted table names in upper case, so the names are compared that way. Both
    // must exist: a database with only USERS counts 1 and is refused.
    q.setSql(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME in ('USERS', 'PINSALT')"));
    q.open();
    // Read before the commit ends the transaction the result belongs to.
    const bool kova = q.value(0).toInt() == 2;
    q.commit();
    return kova;
}

} // namespace

// The text is held as UTF-8, which message() decodes again, so accented letters in a path survive.
ConnectionError::ConnectionError(const QString& cause, const QString& details)
    : std::runtime_error((QStringLiteral("Error connecting database.\n") + cause
                          + (details.isEmpty() ? QString() : QStringLiteral("\n\nDetails: ") + details))
                             .toStdString())
{
}

void connectDatabase(fb::Database& db, const Settings& settings, const QString& windowsOrLocalPath)
{
    // Comes before the checks, so that a path refused below does not leave db on its previous
    // database.
    db.disconnect();
    const QString path = mapWindowsPath(windowsOrLocalPath);
    if (path.isEmpty())
        throw ConnectionError(QStringLiteral("No database is chosen: enter the path of the KOVA database file."));
    if (isWindowsPath(path))
        throw ConnectionError(QStringLiteral("\"%1\" is a Windows path: enter the path the database file has on "
                                             "this computer.")
                                  .arg(path));
    // A file on a server cannot be examined from this computer, so only local paths get these
    // checks.
    if (fb::serverOfDatabasePath(path).isEmpty()) {
        const QString problem = localFileProblem(path);
        if (!problem.isEmpty())
            throw ConnectionError(problem);
    }

    // Declared outside the try because the user name is needed again if the login is refused.
    DbCredentials credentials;
    try {
        credentials = databaseCredentials(settings);
    } catch (const SettingsError& e) {
        // Rethrown as ConnectionError, the type Tdm::connectDatabase catches to show the message
        // and offer the restore screen.
        throw ConnectionError(QStringLiteral("The database password cannot be used: %1.").arg(QString::fromUtf8(e.what())));
    }
    db.setCredentials(credentials.user, credentials.password);
    db.setPath(path);
    bool kova = false;
    try {
        db.connect();
        // Inside the try, so an engine error while reading the table names is reported like a
        // failed attach.
        kova = isKovaDatabase(db);
    } catch (const fb::Error& e) {
        // The attach may have succeeded before the table check failed, so the connection is closed
        // here too.
        db.disconnect();
        throw ConnectionError(attachProblem(e, path, credentials.user), e.message());
    }
    if (!kova) {
        db.disconnect();
        throw ConnectionError(QStringLiteral("\"%1\" is a database, but not a KOVA database.").arg(path));
    }
}

} // namespace kova
