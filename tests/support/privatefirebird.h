#pragma once
// A private Firebird server (scripts/private-firebird) in a folder of its own, listening on a
// free loopback port, for tests where several tills share one database. SYSDBA's password is
// ISC_PASSWORD when the environment gives one, otherwise one generated for this run; either way
// ISC_PASSWORD holds it while the fixture lives, so data modules connect with it. The server is
// stopped on destruction and dies with the test process if that ends first.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace fb {
class Database;
}

class PrivateFirebird {
public:
    // Throws std::runtime_error with the script's own words when the server does not start.
    PrivateFirebird();
    ~PrivateFirebird();
    PrivateFirebird(const PrivateFirebird&) = delete;
    PrivateFirebird& operator=(const PrivateFirebird&) = delete;

    // A database file in the server's folder, as this process sees it (to create it embedded
    // before any client opens it through the server).
    QString filePath(const QString& fileName) const { return dir_.filePath(fileName); }
    // "127.0.0.1/port:" + filePath(fileName), the same file through this server.
    QString databasePath(const QString& fileName) const;
    const QString& password() const { return password_; }
    // SYSDBA and the password, for a Database that is to reach this server.
    void setCredentials(fb::Database& db) const;

private:
    void stop();

    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    QString password_;
    QByteArray previousPassword_;
    bool hadPassword_ = false;
};
