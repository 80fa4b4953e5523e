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

const char* const fileHeader[] = {
    "# KOVA terminal settings: one Name=value per line.",
    "# In a value \\\\, \\n and \\r stand for a backslash, a newline and a carriage return.",
    "# The program changes only the lines of the settings it writes; every other line stays as it is.",
};

// Larger than any settings file: a path to something else (a database, a disk image) is
// refused before it is read into memory.
constexpr qint64 largestFile = 1024 * 1024;

QString keyOf(const QString& name)
{
    return name.toCaseFolded();
}

[[noreturn]] void throwError(const QString& message)
{
    throw SettingsError(message.toStdString());
}

// A name must come back unchanged from the part of a line before '=' (which is trimmed).
void checkName(const QString& name)
{
    if (name.isEmpty() || name != name.trimmed() || name.startsWith(u'#') || name.contains(u'=')
        || name.contains(u'\n') || name.contains(u'\r'))
        throwError(QStringLiteral("invalid setting name '%1'").arg(elided(name)));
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

Settings::Settings(QString filePath) : m_filePath(std::move(filePath))
{
    Content content = load(m_filePath);
    m_readable = content.readable;
    m_lines = std::move(content.lines);
    m_values = std::move(content.values);
    m_problems = std::move(content.problems);
}

QString Settings::defaultFilePath()
{
    const QString configHome = environmentPath("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    return environmentPath("KOVA_CONFIG", configHome + QStringLiteral("/kova/kova.conf"));
}

QString Settings::describe(const SettingsProblem& problem) const
{
    if (problem.line == 0)
        return QStringLiteral("settings file '%1': %2").arg(m_filePath, problem.what);
    return QStringLiteral("settings file '%1', line %2: %3").arg(m_filePath, QString::number(problem.line), problem.what);
}

Settings::Content Settings::load(const QString& filePath)
{
    Content c;
    QFile file(filePath);
    if (!file.exists()) {
        for (const char* line : fileHeader)
            c.lines.append(Line{QByteArray(line), {}});
        return c;
    }
    const auto cannotRead = [&c](const QString& why) {
        c.readable = false;
        c.problems.append(SettingsProblem{0, QStringLiteral("cannot be read: %1").arg(why)});
        return c;
    };
    if (!file.open(QIODevice::ReadOnly))
        return cannotRead(file.errorString());
    if (file.size() > largestFile)
        return cannotRead(QStringLiteral("it is larger than %1 bytes, too large to be a settings file").arg(largestFile));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return cannotRead(file.errorString());

    QList<QByteArray> lines = content.split('\n');
    if (lines.last().isEmpty()) // the end of the last line, or an empty file
        lines.removeLast();
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QByteArray bytes = lines[index];
        if (bytes.endsWith('\r')) // saved by an editor that ends lines with CR LF
            bytes.chop(1);
        c.lines.append(Line{bytes, {}});
        const auto problem = [&c, index](const QString& what) {
            c.problems.append(SettingsProblem{index + 1, what});
        };

        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder(bytes);
        if (decoder.hasError()) {
            problem(QStringLiteral("the text is not UTF-8"));
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            problem(QStringLiteral("expected Name=value"));
            continue;
        }
        const QString name = line.left(equals).trimmed();
        if (name.isEmpty()) {
            problem(QStringLiteral("the name before '=' is missing"));
            continue;
        }
        const std::optional<QString> text = unescape(QStringView(line).mid(equals + 1));
        if (!text) {
            problem(QStringLiteral("the value of '%1' has a backslash that is not \\\\, \\n or \\r").arg(elided(name)));
            continue;
        }
        const QString key = keyOf(name);
        if (c.values.contains(key)) {
            problem(QStringLiteral("'%1' is set a second time; the first is used").arg(elided(name)));
            continue;
        }
        c.lines.last().key = key;
        c.values.insert(key, Value{name, *text});
    }
    return c;
}

void Settings::reload()
{
    Content content = load(m_filePath);
    if (!content.problems.isEmpty())
        throwError(describe(content.problems.first()));
    m_readable = content.readable;
    m_lines = std::move(content.lines);
    m_values = std::move(content.values);
    m_problems = std::move(content.problems);
}

void Settings::save(QList<Line> lines)
{
    if (!m_readable)
        throwError(QStringLiteral("settings file '%1' is not written: it could not be read, and writing it would "
                                  "lose what it holds. Put it right and start the program again")
                       .arg(m_filePath));
    QByteArray content;
    for (const Line& line : lines)
        content += line.bytes + '\n';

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
    m_lines = std::move(lines);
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

qsizetype Settings::lineOf(const QString& name) const
{
    const QString key = keyOf(name);
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].key == key)
            return i + 1;
    return 0;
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
    const QString key = keyOf(name);
    const auto held = m_values.constFind(key);
    const Value written{held == m_values.cend() ? name : held->name, value};
    const Line line{(written.name + u'=' + escape(value)).toUtf8(), key};

    QList<Line> lines = m_lines;
    const qsizetype at = lineOf(name);
    if (at > 0) {
        lines[at - 1] = line;
    } else {
        // Before the first setting whose name sorts after it, else after the last setting.
        qsizetype insertAt = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].key.isEmpty())
                continue;
            if (lines[i].key > key) {
                insertAt = i;
                break;
            }
            insertAt = i + 1;
        }
        lines.insert(insertAt < 0 ? lines.size() : insertAt, line);
    }
    save(std::move(lines));
    m_values.insert(key, written);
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
    const qsizetype at = lineOf(name);
    if (at == 0)
        return;
    QList<Line> lines = m_lines;
    lines.removeAt(at - 1);
    save(std::move(lines));
    m_values.remove(keyOf(name));
}

} // namespace kova
