/*
 * Names and takes numbered database backups, and restores one by swapping files. A backup first
 * uses up a number in the settings, then runs the backup service into the file named after it. A
 * restore checks that nobody else is attached, builds the new database beside the live one, checks
 * again, and then exchanges the two by renaming. The database services get the path with its
 * server part, while the file operations work on the bare local path, so both must mean the same
 * file.
 */
#include "app/reports/backup.h"
#include "app/data/refusal.h"
#include "platform/firebird/database.h"
#include "platform/firebird/error.h"
#include "platform/firebird/query.h"
#include "platform/settings/credentials.h"
#include "platform/settings/paths.h"
#include "platform/settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace kova {

namespace {

// The same database path with another file: "server:/data/kova.fdb" becomes
// "server:/data/kova.fdb.restoring".
QString withFile(const QString& database, const QString& file)
{
    // Keeps the server part, so the service writes on the same machine; a path without one yields
    // just the file.
    const QString server = fb::serverOfDatabasePath(database);
    return server.isEmpty() ? file : server + u':' + file;
}

// Other connections to the database; -1 when it cannot be opened at all (missing or damaged,
// which is why it is being restored).
int otherAttachments(const fb::ServiceLogin& login, const QString& database)
{
    // Returns 0 when nobody else is attached. The caller refuses only counts above 0, so the -1
    // for a database that cannot be opened lets the restore go on.
    fb::Database db;
    db.setPath(database);
    db.setCredentials(login.user, login.password);
    try {
        db.connect();
    } catch (const fb::Error& e) {
        // The embedded engine keeps a file to the one process that has it open.
        if (e.attachFailure() == fb::Error::AttachFailure::InUse)
            return 1;
        return -1;
    }
    fb::Query q(db, fb::Access::ReadOnly);
    // The count leaves out this function's own connection and the engine's system attachments;
    // without that it would not be 0 even on an idle database.
    q.setSql(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                            "and MON$SYSTEM_FLAG = 0"));
    q.open();
    const int others = q.value(0).toInt();
    q.commit();
    return others;
}

void refuseWhileInUse(const fb::ServiceLogin& login, const QString& database)
{
    if (otherAttachments(login, database) > 0)
        throw Refusal(QStringLiteral("Another terminal is using the database \"%1\". Close KOVA on every other "
                                     "terminal, then restore again. The database is as it was.")
                          .arg(database));
}

// The restored file reaches the disk before it takes the live file's place.
void syncToDisk(const QString& path)
{
    // Read-only access also allows a folder to be opened, which restoreBackup needs after its
    // renames. A path that cannot be opened is skipped without an error.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString backupFileName(int count, const QDateTime& when)
{
    // A run of separators becomes a single dash: both "13/12/2026" and "13. 12. 2026" give
    // "13-12-2026".
    static const QRegularExpression separators(QStringLiteral("[^0-9A-Za-z]+"));
    QString date = QLocale::system().toString(when.date(), QLocale::ShortFormat);
    date.replace(separators, QStringLiteral("-"));
    return QStringLiteral("%1kova %2 (%3).gbk").arg(count).arg(date, when.time().toString(QStringLiteral("HH-mm-ss")));
}

fb::ServiceLogin serviceLogin(const Settings& settings)
{
    const DbCredentials credentials = databaseCredentials(settings);
    return {credentials.user, credentials.password};
}

QString nextBackupFile(Settings& settings, const QDateTime& when)
{
    const QString name = QStringLiteral("BACKCOUNT");
    // Without a stored BACKCOUNT the first backup gets number 1.
    const int count = (settings.valueExists(name) ? settings.readInteger(name) : 0) + 1;
    settings.writeInteger(name, count);
    return QDir(kovaBackupDir()).filePath(backupFileName(count, when));
}

QString backupNow(Settings& settings, const QString& database, const fb::ServiceLine& onLine)
{
    const QString file = nextBackupFile(settings, QDateTime::currentDateTime());
    fb::backupDatabase(database, file, serviceLogin(settings), onLine);
    return file;
}

void restoreBackup(const fb::ServiceLogin& login, const QString& backupFile, const QString& database,
                   const fb::ServiceLine& onLine)
{
    if (backupFile.isEmpty())
        throw Refusal(QStringLiteral("Choose the backup file to restore from the list."));
    const QString live = fb::fileOfDatabasePath(database);
    // Only the folder has to exist, not the file, so a database whose file is missing can still be
    // restored.
    if (live.isEmpty() || !QFileInfo(QFileInfo(live).absolutePath()).isDir())
        throw Refusal(QStringLiteral("The folder of the database \"%1\" is not on this computer: restore on the "
                                     "computer that holds the database file.")
                          .arg(database));
    // Checked before the restore as well as after it, so that a database in use is refused before
    // the work is done.
    refuseWhileInUse(login, database);

    const QString restoring = live + QStringLiteral(".restoring");
    const QString replaced = live + QStringLiteral(".replaced");
    QFile::remove(restoring); // left by a restore that was interrupted
    try {
        fb::restoreDatabase(backupFile, withFile(database, restoring), login, onLine);
    } catch (const fb::Error& e) {
        QFile::remove(restoring);
        throw Refusal(QStringLiteral("The restore failed; the database is as it was.\n%1").arg(e.message()));
    }
    // A terminal that connected while the restore ran would go on working in the replaced file.
    try {
        refuseWhileInUse(login, database);
    } catch (const Refusal&) {
        QFile::remove(restoring);
        throw;
    }
    syncToDisk(restoring);

    // With no live file there is nothing to move aside, and nothing to put back if the second
    // rename fails.
    const bool hadLive = QFileInfo::exists(live);
    // QFile::rename does not overwrite an existing file, so a leftover ".replaced" would make the
    // next rename fail. For the same reason the live file must be moved away before the restored
    // one can take its name.
    QFile::remove(replaced);
    if (hadLive && !QFile::rename(live, replaced)) {
        QFile::remove(restoring);
        throw Refusal(QStringLiteral("The database \"%1\" cannot be replaced: this user may not rename it. The "
                                     "database is as it was.")
                          .arg(live));
    }
    if (!QFile::rename(restoring, live)) {
        if (hadLive)
            QFile::rename(replaced, live);
        QFile::remove(restoring);
        throw Refusal(QStringLiteral("The restored database cannot take the place of \"%1\". The database is as it was.")
                          .arg(live));
    }
    // Syncing the folder puts the renames themselves on disk; the old database is deleted only
    // after that.
    syncToDisk(QFileInfo(live).absolutePath());
    QFile::remove(replaced);
}

} // namespace kova
