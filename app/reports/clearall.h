#pragma once
// Emptying chosen groups of tables and restarting the number sequences, for example before a
// site goes live. One click is all or nothing, and each clear is logged with who did it.

#include <QString>
#include <QStringList>

namespace fb {
class Database;
}

namespace kova {

struct ClearGroups {
    bool debtors = false;     // "Clear All debtors and debtor Jnl"
    bool items = false;       // "Clear Item File"
    bool users = false;       // "Clear User File"
    bool departments = false; // "Clear Department File"
    bool tables = false;      // "Clear Tables"
    bool journals = false;    // "Clear Journals reset Seq nos"
};

// Clears the chosen groups in one transaction, in a fixed order (items, users, departments,
// debtors, tables, journals), then appends a line naming the user, the date and time and the
// groups to "clearall.log" in the kova folder. Resetting the sequences leaves the debtor
// journal's sequence above its highest row unless that journal is cleared too, since a balance
// is read from the row with the highest number. Throws, with nothing cleared, when a statement
// fails or the log cannot be opened.
void clearAll(fb::Database& db, const ClearGroups& groups, const QString& userName);

// The path of the clear log.
QString clearLogPath();

} // namespace kova
