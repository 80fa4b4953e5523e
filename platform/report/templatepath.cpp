#include "platform/report/report.h"

#include "platform/settings/paths.h"
#include "platform/settings/settings.h"

#include <QDir>
#include <QStringList>

namespace kova {

namespace {

const QString templates = QStringLiteral("templates");

void checkTemplateName(const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') || fileName == u".." || fileName == u".")
        throw ReportError(QStringLiteral("'%1' is not a template file name").arg(fileName).toStdString());
}

QString defaultFolders()
{
    return installedDefaultFolders(templates).join(QStringLiteral(", "));
}

} // namespace

QString defaultTemplatePath(const QString& fileName)
{
    checkTemplateName(fileName);
    const QString source = installedDefault(templates, fileName);
    if (source.isEmpty())
        throw ReportError(QStringLiteral("Template %1 not found among the installed templates (%2)")
                              .arg(fileName, defaultFolders())
                              .toStdString());
    return source;
}

QString templatePath(const QString& fileName)
{
    checkTemplateName(fileName);
    QString path;
    try {
        path = kovaFileOrDefault(templates, fileName);
    } catch (const SettingsError& e) {
        throw ReportError(e.what());
    }
    if (path.isEmpty())
        throw ReportError(QStringLiteral("Template %1 not found in %2 nor among the installed templates (%3)")
                              .arg(fileName, kovaDir(), defaultFolders())
                              .toStdString());
    return path;
}

} // namespace kova
