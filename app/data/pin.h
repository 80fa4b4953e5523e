#pragma once
// PINs are secrets: USERS.PIN holds PBKDF2-HMAC-SHA256 of the PIN with the database's own salt,
// so "where pin=:pin" keeps working with the hash as the parameter while the PIN itself is
// never stored, shown or logged.

#include <QByteArray>
#include <QString>

namespace fb {
class Database;
}

namespace kova {

struct PinSalt {
    QByteArray salt;
    int iterations = 0;
};

// A new random salt, with an iteration count that costs about 20 ms on this machine.
PinSalt newPinSalt();

// Writes the salt row of a new database (in its own committed transaction).
void storePinSalt(fb::Database& db, const PinSalt& salt);

// Hashes PINs with the salt of one database.
class PinHasher {
public:
    explicit PinHasher(PinSalt salt);
    // Reads the salt row; throws fb::Error when the database has none.
    explicit PinHasher(fb::Database& db);

    // Lower-case hex of the derived key; the PIN is hashed as typed (any text, UTF-8).
    QString hash(const QString& pin) const;

private:
    PinSalt salt_;
};

} // namespace kova
