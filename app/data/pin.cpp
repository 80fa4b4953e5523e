/*
 * Derives the stored form of a PIN from its digits, a random salt and an iteration count.
 * newPinSalt picks the salt and count once for a database, storePinSalt saves them, and a
 * PinHasher reads them back to repeat the derivation. The same salt and count must be used for
 * every PIN of a database, because its hashes are compared as plain text.
 */
#include "app/data/pin.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <QElapsedTimer>
#include <algorithm>
#include <stdexcept>

namespace kova {

namespace {

// In bytes; the hex text in USERS.PIN is twice as long, 64 characters. Changing it would make
// every stored hash stop matching.
constexpr int keyLength = 32;

QByteArray derive(const QString& pin, const QByteArray& salt, int iterations)
{
    const QByteArray text = pin.toUtf8();
    QByteArray key(keyLength, '\0');
    if (PKCS5_PBKDF2_HMAC(text.constData(), int(text.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), keyLength,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("PIN hashing failed");
    return key;
}

} // namespace

PinSalt newPinSalt()
{
    PinSalt s;
    s.salt.resize(16);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(s.salt.data()), int(s.salt.size())) != 1)
        throw std::runtime_error("No random bytes for the PIN salt");

    // Calibrate: time a fixed number of rounds and scale to the 20 ms target, never weaker
    // than a floor that keeps a stolen database expensive to search.
    constexpr int probe = 20000;
    QElapsedTimer timer;
    timer.start();
    // The key is thrown away; only the time it takes matters.
    derive(QStringLiteral("0000"), s.salt, probe);
    const qint64 ns = std::max<qint64>(timer.nsecsElapsed(), 1);
    const double perRound = double(ns) / probe;
    // If the probe takes 5 ms, a round costs 250 ns and the count is 80000. At 10 ms the result
    // would be 40000, which the floor raises to 50000.
    s.iterations = std::clamp(int(20e6 / perRound), 50000, 2000000);
    return s;
}

void storePinSalt(fb::Database& db, const PinSalt& salt)
{
    fb::Query q(db);
    q.setSql(QStringLiteral("insert into PINSALT (SALT, ITERATIONS) values (:SALT, :ITERATIONS)"));
    // Stored as hex text, which the PinHasher constructor decodes again.
    q.setParam(QStringLiteral("SALT"), QString::fromLatin1(salt.salt.toHex()));
    q.setParam(QStringLiteral("ITERATIONS"), salt.iterations);
    q.exec();
    q.commit();
}

PinHasher::PinHasher(PinSalt salt) : salt_(std::move(salt)) {}

PinHasher::PinHasher(fb::Database& db)
{
    fb::Query q(db);
    q.setSql(QStringLiteral("select SALT, ITERATIONS from PINSALT"));
    q.open();
    // Without a salt no PIN could be checked, so this stops here instead of hashing with an empty
    // one.
    if (q.eof())
        throw fb::Error(QStringLiteral("The database has no PIN salt; it was not made by kova-admin"));
    salt_.salt = QByteArray::fromHex(q.value(0).toString().toLatin1());
    salt_.iterations = q.value(1).toInt();
    q.commit();
}

QString PinHasher::hash(const QString& pin) const
{
    return QString::fromLatin1(derive(pin, salt_.salt, salt_.iterations).toHex());
}

} // namespace kova
