#include "platform/settings/settings.h"

#include "platform/settings/convert.h"
#include "platform/settings/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <optional>
#include <utility>

namespace kova {

namespace {

const char fileHeader[] =
    "# KOVA terminal settings: one Name=value per line, sorted by name.\n"
    "# In a value \\\\, \\n and \\r stand for a backslash, a newline and a carriage return.\n"
    "# The program rewrites this file on every change; comments are not kept.\n";

QString keyOf(const QString& name)
{
    return name.toCaseFolded();
}

[[noreturn]] void throwError(const QString& message)
{
    throw SettingsError(message.toStdString());
}

[[noreturn]] void throwCannotRead(const QFile& file)
{
    throwError(QStringLiteral("cannot read settings file '%1': %2").arg(file.fileName(), file.errorString()));
}

[[noreturn]] void throwMalformed(const QString& filePath, qsizetype line, const QString& problem)
{
    throwError(QStringLiteral("settings file '%1', line %2: %3").arg(filePath, QString::number(line), problem));
}

// A name must come back unchanged from the part of a line before '=' (which is trimmed).
void checkName(const QString& name)
{
    if (name.isEmpty() || name != name.trimmed() || name.startsWith(u'#') || name.contains(u'=')
        || name.contains(u'\n') || name.contains(u'\r'))
        throwError(QStringLiteral("invalid setting name '%1'").arg(name));
}

QString escape(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QLatin1String("\\\\");
        else if (c == u'\n')
            escaped += QLatin1String("\\n");
        else if (c == u'\r')
            escaped += QLatin1String("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// Nothing when the text holds an unknown escape or ends in a lone backslash.
std::optional<QString> unescape(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            plain += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        if (text[i] == u'\\')
            plain += u'\\';
        else if (text[i] == u'n')
            plain += u'\n';
        else if (text[i] == u'r')
            plain += u'\r';
        else
            return std::nullopt;
    }
    return plain;
}

} // namespace

Settings::Settings(QString filePath)
    : m_filePath(std::move(filePath))
    , m_values(load(m_filePath))
{
}

QString Settings::defaultFilePath()
{
    const QString configHome = environmentPath("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    return environmentPath("KOVA_CONFIG", configHome + QStringLiteral("/kova/kova.conf"));
}

Settings::Values Settings::load(const QString& filePath)
{
    Values values;
    QFile file(filePath);
    if (!file.exists())
        return values;
    if (!file.open(QIODevice::ReadOnly))
        throwCannotRead(file);
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwCannotRead(file);

    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const qsizetype lineNumber = index + 1;
        QByteArray bytes = lines[index];
        if (bytes.endsWith('\r')) // saved by an editor that ends lines with CR LF
            bytes.chop(1);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder(bytes);
        if (decoder.hasError())
            throwMalformed(filePath, lineNumber, QStringLiteral("the text is not UTF-8"));
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;

        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            throwMalformed(filePath, lineNumber, QStringLiteral("expected Name=value"));
        const QString name = line.left(equals).trimmed();
        if (name.isEmpty())
            throwMalformed(filePath, lineNumber, QStringLiteral("the name before '=' is missing"));
        const std::optional<QString> text = unescape(QStringView(line).mid(equals + 1));
        if (!text)
            throwMalformed(filePath, lineNumber,
                           QStringLiteral("the value of '%1' has a backslash that is not \\\\, \\n or \\r").arg(name));
        if (values.contains(keyOf(name)))
            throwMalformed(filePath, lineNumber, QStringLiteral("'%1' is set a second time").arg(name));
        values.insert(keyOf(name), Value{name, *text});
    }
    return values;
}

void Settings::reload()
{
    m_values = load(m_filePath);
}

void Settings::save(const Values& values) const
{
    QByteArray content(fileHeader);
    for (const Value& value : values)
        content += (value.name + u'=' + escape(value.text) + u'\n').toUtf8();

    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throwError(QStringLiteral("cannot save settings file '%1': cannot create the folder '%2'").arg(m_filePath, folder));
    QSaveFile file(m_filePath);
    // The permissions are set on the new file before it replaces the old one.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throwError(QStringLiteral("cannot save settings file '%1': %2").arg(m_filePath, file.errorString()));
    file.write(content); // a failed write makes commit() fail
    if (!file.commit())
        throwError(QStringLiteral("cannot save settings file '%1': %2").arg(m_filePath, file.errorString()));
}

bool Settings::valueExists(const QString& name) const
{
    return m_values.contains(keyOf(name));
}

QStringList Settings::valueNames() const
{
    QStringList names;
    names.reserve(m_values.size());
    for (const Value& value : m_values)
        names.append(value.name);
    return names;
}

QString Settings::readString(const QString& name) const
{
    const auto it = m_values.constFind(keyOf(name));
    return it == m_values.cend() ? QString() : it->text;
}

int Settings::readInteger(const QString& name) const
{
    const auto it = m_values.constFind(keyOf(name));
    return it == m_values.cend() ? 0 : strToInt(it->text);
}

bool Settings::readBool(const QString& name, bool defaultValue) const
{
    static const QStringList trueTexts{QStringLiteral("TRUE"), QStringLiteral("YES"), QStringLiteral("Y")};
    static const QStringList falseTexts{QStringLiteral("FALSE"), QStringLiteral("NO"), QStringLiteral("N")};
    const auto it = m_values.constFind(keyOf(name));
    if (it == m_values.cend())
        return defaultValue;
    if (trueTexts.contains(it->text, Qt::CaseInsensitive))
        return true;
    if (falseTexts.contains(it->text, Qt::CaseInsensitive))
        return false;
    return defaultValue;
}

void Settings::writeString(const QString& name, const QString& value)
{
    checkName(name);
    Values values = m_values;
    const auto it = values.find(keyOf(name));
    if (it == values.end())
        values.insert(keyOf(name), Value{name, value});
    else
        it->text = value;
    save(values);
    m_values = std::move(values);
}

void Settings::writeInteger(const QString& name, int value)
{
    writeString(name, QString::number(value));
}

void Settings::writeBool(const QString& name, bool value)
{
    writeString(name, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void Settings::deleteValue(const QString& name)
{
    if (!valueExists(name))
        return;
    Values values = m_values;
    values.remove(keyOf(name));
    save(values);
    m_values = std::move(values);
}

} // namespace kova
