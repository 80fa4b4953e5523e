#include "platform/settings/paths.h"
#include "platform/settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kova {

QString environmentPath(const char* variable, const QString& fallback)
{
    return qEnvironmentVariableIsEmpty(variable) ? fallback : QDir::cleanPath(qEnvironmentVariable(variable));
}

QString kovaDir()
{
    const QString dataHome = environmentPath("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    return environmentPath("KOVA_DIR", dataHome + QStringLiteral("/kova"));
}

QString kovaBackupDir()
{
    return environmentPath("KOVA_BACKUP_DIR", QDir::cleanPath(QFileInfo(kovaDir()).path() + QStringLiteral("/kovaback")));
}

QString mapWindowsPath(const QString& path)
{
    // The folder name must end at a separator or the end, so "c:\kovaback" is not "c:\kova" + "back".
    static const QRegularExpression folder(QStringLiteral("^c:[\\\\/](kova|kovaback)(?=[\\\\/]|$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = folder.match(path);
    if (!match.hasMatch())
        return path;
    const bool backup = match.captured(1).compare(QLatin1String("kovaback"), Qt::CaseInsensitive) == 0;
    return (backup ? kovaBackupDir() : kovaDir()) + path.mid(match.capturedEnd()).replace(u'\\', u'/');
}

QStringList installedDefaultFolders(const QString& kind)
{
    QStringList folders;
    if (const QString env = qEnvironmentVariable(("KOVA_" + kind.toUpper()).toUtf8().constData()); !env.isEmpty())
        folders << env;
    if (QCoreApplication::instance())
        folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kova/") + kind);
    folders << QStringLiteral(KOVA_SOURCE_DIR "/") + kind;
    return folders;
}

QString installedDefault(const QString& kind, const QString& fileName)
{
    for (const QString& folder : installedDefaultFolders(kind)) {
        const QString source = QDir(folder).filePath(fileName);
        if (QFileInfo(source).isFile())
            return source;
    }
    return {};
}

QString kovaFileOrDefault(const QString& kind, const QString& fileName)
{
    const QDir kova(kovaDir());
    const QString target = kova.filePath(fileName);
    if (QFileInfo::exists(target))
        return target;
    const QString source = installedDefault(kind, fileName);
    if (source.isEmpty())
        return {};
    if (!kova.mkpath(QStringLiteral(".")))
        throw SettingsError(QStringLiteral("Cannot create the folder %1").arg(kova.path()).toStdString());
    QFile copy(source);
    if (!copy.copy(target))
        throw SettingsError(
            QStringLiteral("Cannot copy %1 to %2: %3").arg(source, target, copy.errorString()).toStdString());
    // The installed file is read-only; the copy is not.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return target;
}

} // namespace kova
