#pragma once
// The logon: the PIN as typed is hashed and looked up; the user is logged on only when exactly
// one USERS row matches. The row stays open in the data module's logonusers as the record of
// who is logged on, until the next attempt replaces it.

#include <QSet>
#include <QString>

namespace kova {

class Tdm;

// Who is logged on, as a value: the screens a user opens are given it, so nothing that moves the
// logon statement afterwards can change whose sale it is.
struct LoggedOnUser {
    QString name;
    QSet<QString> rights; // the rights columns that hold "T"
    bool staysDown = true; // STAYDOWN "F": logged off after each sale
};

// Runs "select * from users where pin=:pin" for the hash of pin through dm.logonusers; true
// when exactly one row matched. Database errors propagate as fb::Error.
bool runLogon(Tdm& dm, const QString& pin);

// The user of the current logonusers row; empty (no name, no rights) when there is none.
LoggedOnUser loggedOnUser(const Tdm& dm);

// The main-menu rights letters "A".."K" whose column holds "T" in the current logonusers row.
QString grantedMenuLetters(const Tdm& dm);

// The installation's initial PIN (setting INITIALPIN) while the delivered first user still
// logs on with it; empty once it has been changed, so the hint never shows a live secret.
QString initialPinStillInUse(Tdm& dm);

} // namespace kova
