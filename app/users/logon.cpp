/*
 * Looks a PIN up by its hash and reads the rights of the user found. runLogon leaves its query
 * open in dm.logonusers; loggedOnUser and grantedMenuLetters read that query's current row, so
 * they describe the latest attempt. initialPinStillInUse runs a query of its own and leaves that
 * row alone.
 */
#include "app/users/logon.h"
#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/data/pin.h"
#include "app/users/userstore.h"

namespace kova {

bool runLogon(Tdm& dm, const QString& pin)
{
    fb::Query& q = dm.logonusers;
    q.close();
    q.setSql(QStringLiteral("select * from users where pin=:pin"));
    q.setParam(QStringLiteral("pin"), PinHasher(dm.db1).hash(pin));
    q.open();
    q.fetchMore(1); // a second row is enough to know the PIN is shared
    return q.rowCount() == 1;
}

LoggedOnUser loggedOnUser(const Tdm& dm)
{
    const fb::Query& q = dm.logonusers;
    if (q.eof())
        return {};
    // Only the exact text "F" clears staysDown; a null or empty STAYDOWN leaves it true.
    return {q.value(QStringLiteral("NAME")).toString(), grantedRights(q),
            q.value(QStringLiteral("STAYDOWN")).toString() != QLatin1String("F")};
}

QString grantedMenuLetters(const Tdm& dm)
{
    QString letters;
    const fb::Query& q = dm.logonusers;
    if (q.eof())
        return letters;
    for (char c = 'A'; c <= 'K'; ++c) {
        const QString letter(QChar::fromLatin1(c));
        // A letter with no column is skipped; "T" in just A and C gives "AC".
        if (q.fieldIndex(letter) >= 0 && q.value(letter).toString() == QLatin1String("T"))
            letters += letter;
    }
    return letters;
}

QString initialPinStillInUse(Tdm& dm)
{
    const QString pin = dm.reg1.readString(QStringLiteral("INITIALPIN"));
    if (pin.isEmpty() || !dm.db1.connected())
        return {};
    fb::Query q(dm.db1);
    q.setSql(QStringLiteral("select count(*) from USERS where NAME=:NAME and PIN=:PIN"));
    q.setParam(QStringLiteral("NAME"), firstUserName);
    q.setParam(QStringLiteral("PIN"), PinHasher(dm.db1).hash(pin));
    q.open();
    return q.value(0).toInt() > 0 ? pin : QString();
}

} // namespace kova
