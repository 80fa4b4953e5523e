#include "platform/settings/paths.h"

#include <QDir>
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

} // namespace kova
