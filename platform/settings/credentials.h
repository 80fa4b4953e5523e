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

} // namespace kova
