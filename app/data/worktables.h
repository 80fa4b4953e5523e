#pragma once
// The per-terminal work tables, named by the terminal's number: global temporary tables whose
// rows belong to the connection, so each start begins with them empty and a sale in progress
// never survives a restart. They are made once, the first time a terminal number starts, and
// never dropped; the column lists here are the only definition the program uses for them.

#include <QString>

namespace fb {
class Database;
}

namespace kova {

enum class WorkTable { Tempr, Kitpr, Consolepr };

// Base name + decimal terminal number ("TEMPR5", "KITPR0"). The name is spliced into SQL text,
// so a negative terminal number throws std::invalid_argument.
QString workTableName(WorkTable table, int terminal);

// Column definitions for "create table <name>(" + list + ")".
QString workTableColumns(WorkTable table);

// Makes the terminal's work tables that are missing. Tills starting at the same moment collide
// on the system tables: a conflict is tried again, and a table another program made meanwhile is
// taken as it is. An ordinary table of that name (from an older release) is replaced once.
// Database errors throw fb::Error.
void ensureWorkTables(fb::Database& db, int terminal);

} // namespace kova
