#include "platform/settings/credentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kova {

namespace {

[[noreturn]] void throwCannotRead(const QFile& file)
{
    throw SettingsError(QStringLiteral("cannot read the database password file '%1': %2")
                            .arg(file.fileName(), file.errorString())
                            .toStdString());
}

QString readPasswordFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const QFileDevice::Permissions othersThanOwner = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & othersThanOwner)
        throw SettingsError(QStringLiteral("the database password file '%1' is open to others than its owner; "
                                           "restrict it with: chmod 600 '%1'")
                                .arg(path)
                                .toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwCannotRead(file);
    QByteArray line = file.readLine();
    if (file.error() != QFileDevice::NoError)
        throwCannotRead(file);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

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
    credentials.password = readPasswordFile(passwordFile);
    return credentials;
}

} // namespace kova
