#include "platform/settings/credentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kova {

namespace {

[[noreturn]] void throwCannotRead(const QString& what, const QFile& file)
{
    throw SettingsError(
        QStringLiteral("cannot read %1 '%2': %3").arg(what, file.fileName(), file.errorString()).toStdString());
}

} // namespace

QString readSecretLine(const QString& path, const QString& what)
{
    const QFileInfo info(path);
    const QFileDevice::Permissions othersThanOwner = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.exists() && (info.permissions() & othersThanOwner))
        throw SettingsError(QStringLiteral("%1 '%2' is open to others than its owner; restrict it with: chmod 600 '%2'")
                                .arg(what, path)
                                .toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwCannotRead(what, file);
    QByteArray line = file.readLine();
    if (file.error() != QFileDevice::NoError)
        throwCannotRead(what, file);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

DbCredentials databaseCredentials(const Settings& settings)
{
    DbCredentials credentials;
    credentials.user = settings.readString(QStringLiteral("DBUSER"));
    if (credentials.user.isEmpty())
        credentials.user = QStringLiteral("SYSDBA");

    if (qEnvironmentVariableIsSet("ISC_PASSWORD")) {
        credentials.password = qEnvironmentVariable("ISC_PASSWORD");
        return credentials;
    }
    QString passwordFile = settings.readString(QStringLiteral("DBPASSWORDFILE"));
    if (passwordFile.isEmpty())
        passwordFile = QFileInfo(settings.filePath()).dir().filePath(QStringLiteral("dbpassword"));
    if (QFileInfo::exists(passwordFile))
        credentials.password = readSecretLine(passwordFile, QStringLiteral("the database password file"));
    return credentials;
}

} // namespace kova
