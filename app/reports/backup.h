#pragma once
// Backups of the database into the backup folder, numbered per terminal, and restores that
// never lose the live database: the backup is restored into a new file beside it, and the live
// file is replaced only once that file is complete.

#include "platform/firebird/services.h"

#include <QDateTime>
#include <QString>

namespace kova {

class Settings;

// The backup file's name for backup number count taken at when, e.g.
// "12kova 13-12-2026 (20-35-58).gbk": the date in the system's short format and the time, with
// "-" for every separator, so the name holds nothing a file name forbids.
QString backupFileName(int count, const QDateTime& when);

// The user and password of the settings, for the database services.
fb::ServiceLogin serviceLogin(const Settings& settings);

// Raises BACKCOUNT by one, stores it at once (so a backup that then fails has used its number)
// and returns the path of the backup file under the new number in the backup folder.
QString nextBackupFile(Settings& settings, const QDateTime& when);

// Takes the next backup of database (a local file, "host:path" or "host/port:path") into the
// backup folder and returns the new file's path. Throws fb::Error with the service's message.
QString backupNow(Settings& settings, const QString& database, const fb::ServiceLine& onLine);

// Restores backupFile as database. The database's file must be reachable on this computer
// (embedded, or a server on this machine). Refused while another terminal is attached. The
// restore goes to "<file>.restoring" beside the live file; only when it is complete is the live
// file moved aside to "<file>.replaced", the restored one put in its place, and the replaced one
// removed. A restore that fails or is interrupted leaves the live database as it was. The caller
// closes its own connection first. Throws Refusal (nothing replaced) with the reason.
void restoreBackup(const fb::ServiceLogin& login, const QString& backupFile, const QString& database,
                   const fb::ServiceLine& onLine);

} // namespace kova
