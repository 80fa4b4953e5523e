#include "platform/report/report.h"

#include "platform/settings/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace kova {

namespace {

// Where the default templates are installed, in the order they are looked for.
QStringList defaultTemplateFolders()
{
    QStringList folders;
    if (const QString env = qEnvironmentVariable("KOVA_TEMPLATES"); !env.isEmpty())
        folders << env;
    if (QCoreApplication::instance())
        folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kova/templates"));
    folders << QStringLiteral(KOVA_TEMPLATES_DIR);
    return folders;
}

void checkTemplateName(const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') || fileName == u".." || fileName == u".")
        throw ReportError(QStringLiteral("'%1' is not a template file name").arg(fileName).toStdString());
}

// The installed default of a template; empty when there is none.
QString findDefault(const QString& fileName)
{
    for (const QString& folder : defaultTemplateFolders()) {
        const QString source = QDir(folder).filePath(fileName);
        if (QFileInfo(source).isFile())
            return source;
    }
    return {};
}

} // namespace

QString defaultTemplatePath(const QString& fileName)
{
    checkTemplateName(fileName);
    const QString source = findDefault(fileName);
    if (source.isEmpty())
        throw ReportError(QStringLiteral("Template %1 not found among the installed templates (%2)")
                              .arg(fileName, defaultTemplateFolders().join(QStringLiteral(", ")))
                              .toStdString());
    return source;
}

QString templatePath(const QString& fileName)
{
    checkTemplateName(fileName);
    const QDir kova(kovaDir());
    const QString target = kova.filePath(fileName);
    if (QFileInfo::exists(target))
        return target;

    const QString source = findDefault(fileName);
    if (source.isEmpty())
        throw ReportError(QStringLiteral("Template %1 not found in %2 nor among the installed templates (%3)")
                              .arg(fileName, kova.path(), defaultTemplateFolders().join(QStringLiteral(", ")))
                              .toStdString());
    if (!kova.mkpath(QStringLiteral(".")))
        throw ReportError(QStringLiteral("Cannot create the folder %1").arg(kova.path()).toStdString());
    QFile copy(source);
    if (!copy.copy(target))
        throw ReportError(QStringLiteral("Cannot copy the template %1 to %2: %3")
                              .arg(source, target, copy.errorString())
                              .toStdString());
    // The copy is the site's own to edit, whatever the installed file's permissions.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return target;
}

} // namespace kova
