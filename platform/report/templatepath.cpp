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

} // namespace

QString templatePath(const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') || fileName == u".." || fileName == u".")
        throw ReportError(QStringLiteral("'%1' is not a template file name").arg(fileName).toStdString());
    const QDir kova(kovaDir());
    const QString target = kova.filePath(fileName);
    if (QFileInfo::exists(target))
        return target;

    const QStringList folders = defaultTemplateFolders();
    for (const QString& folder : folders) {
        const QString source = QDir(folder).filePath(fileName);
        if (!QFileInfo(source).isFile())
            continue;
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
    throw ReportError(QStringLiteral("Template %1 not found in %2 nor among the installed templates (%3)")
                          .arg(fileName, kova.path(), folders.join(QStringLiteral(", ")))
                          .toStdString());
}

} // namespace kova
