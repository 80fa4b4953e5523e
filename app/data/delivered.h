#pragma once
// The database as delivered to a site: every shared table, generator and trigger, the rows the
// program expects (VCODES, PICS, BILLBOTTOM), the PIN salt and a first user with every right.

#include <QString>

namespace fb {
class Database;
}

namespace kova {

// The name of the first user of a delivered database.
inline const QString firstUserName = QStringLiteral("MANAGER");

// The schema script (built into the program).
QString deliveredSchema();

// Creates the database file at path and leaves db connected to it. The first user's PIN is an
// installation setting: digits only (it must be typeable on the logon keypad). Throws
// std::invalid_argument for bad arguments and fb::Error for database failures; either way no
// file is left behind.
void createDeliveredDatabase(fb::Database& db, const QString& path, const QString& firstPin);

} // namespace kova
