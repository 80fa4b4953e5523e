#pragma once
// The users table as the users screen works it: the list, deleting by name, storing a user and
// the name and PIN checks. A user is found by NAME; the PIN is kept only as its hash and is
// never read back for showing.

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QString>
#include <array>

namespace fb {
class Database;
class Query;
}

namespace kova {

// One right: its USERS column and the caption of its box in the rights dialogs.
struct Right {
    const char* column;
    const char* caption;
};

// The main-menu rights A..K and the till rights, in the order of their dialogs.
extern const std::array<Right, 11> menuRights;
extern const std::array<Right, 10> tillRights;

// What a field holds after its check refused it.
inline const QString nameWarning = QStringLiteral("Name exists choose another");
inline const QString pinWarning = QStringLiteral("Invalid PIN choose another");

// A user as the edit panel and the rights dialogs give it.
struct UserRecord {
    QString name;
    QString pin;        // as typed; empty keeps the PIN stored under the name
    QByteArray picture; // the bytes of a BMP file; empty for no picture
    QSet<QString> rights; // the rights columns granted ("T"); every other one is stored "F"
};

// Why an Update stored nothing.
enum class StoreRefusal {
    None,       // stored
    NoName,     // the name is empty
    NameExists, // the name is the name check's warning text
    PinTaken,   // the PIN check refused the PIN
    NoPin,      // no PIN typed and none stored under the name
};

// Opens every user, by name, on list; each row also has MANAGERTEXT ("Manager" and the flag)
// for the list's panels.
void openUserList(fb::Query& list);

// The rights columns that hold "T" in the current row of a USERS query; any other value,
// empty included, withholds the right. Nothing when there is no current row.
QSet<QString> grantedRights(const fb::Query& user);

// The name check. A name held by one user is accepted (Update replaces that user) and names
// are unique in USERS, so only the warning text itself is refused.
bool nameAccepted(const QString& name);

// The PIN check for the user of the given name: refused when any other user holds the PIN or
// the PIN is the warning text; an empty PIN is accepted (it keeps the stored one).
bool pinAccepted(fb::Database& db, const QString& pin, const QString& name);

// Deletes the user of that name and commits; retried on an update conflict.
void deleteUser(fb::Database& db, const QString& name);

// Replaces the user of that name, if any, by the record (MANAGER "F"): the PIN check, the
// delete and the insert run in one transaction, retried on an update conflict. Nothing is
// written unless the result is None. Database errors propagate as fb::Error.
StoreRefusal storeUser(fb::Database& db, const UserRecord& user);

// The picture as the bytes of a BMP file, written to and read back from scratchFile; empty
// for a null picture. Throws std::runtime_error naming the file when it cannot be written or read.
QByteArray bmpBytes(const QImage& picture, const QString& scratchFile);

} // namespace kova
