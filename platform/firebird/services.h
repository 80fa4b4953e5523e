#pragma once
// Backup and restore through the services manager of Firebird's client library: the embedded
// engine's for a local database file, the server's for "host:path" and "host/port:path". The
// files named are as the engine that runs the service sees them, so for a server they are
// paths on the server's machine.

#include <QString>
#include <functional>

namespace fb {

// Each line of the service's verbose output, as it arrives, on the thread that runs the service.
using ServiceLine = std::function<void(const QString& line)>;

struct ServiceLogin {
    QString user;
    QString password; // empty: none is sent (the embedded engine needs none)
};

// Writes a backup of the database at databasePath to backupFile (which the service creates or
// overwrites) while terminals go on working in it. Throws fb::Error with the service's message.
void backupDatabase(const QString& databasePath, const QString& backupFile, const ServiceLogin& login,
                    const ServiceLine& onLine);

// Creates a new database at databasePath from backupFile. Never replaces a database: an existing
// file at databasePath is an error. Throws fb::Error with the service's message; a failed
// restore may leave a partial file at databasePath, which the caller removes.
void restoreDatabase(const QString& backupFile, const QString& databasePath, const ServiceLogin& login,
                     const ServiceLine& onLine);

// The file part of a database path: "/data/kova.fdb" for "server/3051:/data/kova.fdb" and for
// "/data/kova.fdb" itself.
QString fileOfDatabasePath(const QString& databasePath);
// The server part of a database path ("server/3051" for "server/3051:/data/kova.fdb"); empty for
// a local file.
QString serverOfDatabasePath(const QString& databasePath);

} // namespace fb
