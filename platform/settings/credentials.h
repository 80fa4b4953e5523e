#pragma once
// The user and password the program connects to the database with. The password is never
// kept in the settings file.
#include "platform/settings/settings.h"

#include <QString>

namespace kova {

struct DbCredentials {
    QString user;
    QString password;
};

// user: the setting DBUSER, "SYSDBA" when empty.
// password: ISC_PASSWORD when set; else the first line of the file named by the setting
// DBPASSWORDFILE ("dbpassword" beside the settings file when empty), which must be readable by
// its owner only (SettingsError otherwise); no such file: empty (the embedded engine needs none).
DbCredentials databaseCredentials(const Settings& settings);

// The first line, without its line end, of a file that holds a secret and is readable by its
// owner only. Throws SettingsError naming the file (as what, "the database password file") when
// it is open to others or cannot be read; the secret itself is never in a message.
QString readSecretLine(const QString& path, const QString& what);

} // namespace kova
