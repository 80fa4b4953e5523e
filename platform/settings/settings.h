#pragma once
// The terminal's settings: named values in one text file per user, standing in for the
// registry key the till keeps its configuration under.
//
// Names are matched without regard to case; a value keeps the spelling of its first write.
// Values are strings; integers and booleans are stored as their text. The file holds one
// "Name=value" line per setting; "#" lines and blank lines are ignored, and "\\", "\n" and
// "\r" in a value stand for a backslash, a newline and a carriage return.
//
// A write changes only its own line; a new setting goes in among the others in the order of
// their names. Every other line (comments, and lines the store cannot use) stays as it is, so a
// hand-made mistake is reported, never silently rewritten.
#include <QMap>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kova {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Something in the settings file the store could not use.
struct SettingsProblem {
    qsizetype line = 0; // 1 for the first line; 0: the file as a whole could not be read
    QString what;
};

class Settings {
public:
    // Loads the file if it exists; a missing file is an empty store. Never throws: what the
    // store cannot use is listed by problems(). A line it cannot use is left out of the values
    // and kept in the file as it is; a file that cannot be read leaves the store empty and is
    // never written (every write throws), so nothing in it is lost.
    explicit Settings(QString filePath);

    // KOVA_CONFIG if set, else $XDG_CONFIG_HOME/kova/kova.conf (~/.config when unset).
    static QString defaultFilePath();

    const QString& filePath() const { return m_filePath; }

    // False when the file could not be read (and so is never written).
    bool readable() const { return m_readable; }
    // What loading the file could not use, in the order of its lines.
    const QList<SettingsProblem>& problems() const { return m_problems; }
    // "settings file '<path>', line <n>: <what>" (without the line for the file as a whole).
    QString describe(const SettingsProblem& problem) const;

    // The line of the file that holds the setting; 0 when the file does not hold it.
    qsizetype lineOf(const QString& name) const;

    // Reads the file again, picking up what other writers saved. When the file cannot be read
    // or has a line the store cannot use, the values held so far are kept and SettingsError
    // (describing the first problem) is thrown.
    void reload();

    bool valueExists(const QString& name) const;
    QStringList valueNames() const;

    // Missing: "".
    QString readString(const QString& name) const;
    // Missing: 0. Throws ConversionError when the stored text is not an integer.
    int readInteger(const QString& name) const;
    // "TRUE", "YES", "Y" are true and "FALSE", "NO", "N" false, in any case; a missing value
    // or any other text gives defaultValue.
    bool readBool(const QString& name, bool defaultValue) const;

    // Each write saves the whole file atomically (owner-only permissions). When saving fails
    // SettingsError is thrown and the value held in memory stays as it was.
    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, int value);
    void writeBool(const QString& name, bool value);
    // Deleting a missing value does nothing.
    void deleteValue(const QString& name);

private:
    struct Value {
        QString name; // as first written
        QString text;
    };
    using Values = QMap<QString, Value>; // keyed by the case-folded name, so sorted by it
    struct Line {
        QByteArray bytes; // as in the file, without its line end
        QString key;      // the case-folded name of the setting it holds; empty for any other line
    };
    struct Content {
        bool readable = true;
        QList<Line> lines;
        Values values;
        QList<SettingsProblem> problems;
    };

    static Content load(const QString& filePath);
    // Saves lines; the store takes them only once they are saved.
    void save(QList<Line> lines);

    QString m_filePath;
    bool m_readable = true;
    QList<Line> m_lines;
    Values m_values;
    QList<SettingsProblem> m_problems;
};

} // namespace kova
