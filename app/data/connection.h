#pragma once
// Connecting a terminal's database. When it cannot be opened, the error says what is wrong in a
// user's words (no such file or folder, not a KOVA database, read-only, a password file open to
// others, a server out of reach, a refused user name or password), followed by the engine's own
// message for the technician.

#include <QString>
#include <stdexcept>

namespace fb {
class Database;
}

namespace kova {

class Settings;

class ConnectionError : public std::runtime_error {
public:
    // The message: "Error connecting database.", the cause on a line of its own, then "Details: "
    // and the details when there are any.
    ConnectionError(const QString& cause, const QString& details = {});
    QString message() const { return QString::fromUtf8(what()); }
};

// Connects db to the database at path (a local file, "host:path" or "host/port:path"; a path in
// the kova folder may be given in its Windows form) as the user of the settings, with the
// password from ISC_PASSWORD or the password file. Throws ConnectionError and leaves db
// unconnected when the database cannot be opened or is not a KOVA database.
void connectDatabase(fb::Database& db, const Settings& settings, const QString& path);

} // namespace kova
