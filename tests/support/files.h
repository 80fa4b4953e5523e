#pragma once
// Files a test makes as a user would: a settings file, notes, a password file.

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes content to path (replacing it) and gives it the permissions; a failure fails the test.
void writeFile(const QString& path, const QByteArray& content,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner);
