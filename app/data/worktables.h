#pragma once
// The per-terminal work tables. Each terminal drops and creates its own copies, named by its
// terminal number; the column lists here are the only definition the program uses for them.

#include <QString>

namespace kova {

enum class WorkTable { Tempr, Kitpr, Consolepr };

// Base name + decimal terminal number ("TEMPR5", "KITPR0"). The name is spliced into SQL text,
// so a negative terminal number throws std::invalid_argument.
QString workTableName(WorkTable table, int terminal);

// Column definitions for "create table <name>(" + list + ")".
QString workTableColumns(WorkTable table);

} // namespace kova
