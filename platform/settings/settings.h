#pragma once
// The terminal's settings: named values in one text file per user, standing in for the
// registry key the till keeps its configuration under.
//
// Names are matched without regard to case; a value keeps the spelling of its first write.
// Values are strings; integers and booleans are stored as their text. The file holds one
// "Name=value" line per setting, sorted by name; "#" lines and blank lines are ignored, and
// "\\", "\n" and "\r" in a value stand for a backslash, a newline and a carriage return.
#include <QMap>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kova {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Settings {
public:
    // Loads the file if it exists; a missing file is an empty store.
    // Throws SettingsError when the file cannot be read or a line is malformed.
    explicit Settings(QString filePath);

    // KOVA_CONFIG if set, else $XDG_CONFIG_HOME/kova/kova.conf (~/.config when unset).
    static QString defaultFilePath();

    const QString& filePath() const { return m_filePath; }

    // Reads the file again, picking up what other writers saved. On failure the values held
    // so far are kept and SettingsError is thrown.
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

    static Values load(const QString& filePath);
    void save(const Values& values) const;

    QString m_filePath;
    Values m_values;
};

} // namespace kova
