#pragma once
// Runs one statement with named parameters in a transaction of its own and commits: the way
// tests set up and change their fixture rows, and read them back.

#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

namespace fb {
class Database;
class Transaction;
}

using SqlParams = std::vector<std::pair<const char*, QVariant>>;

void runSql(fb::Database& db, const char* sql, const SqlParams& params = {});
// The same in a transaction the caller holds (a till's worktx for its work tables).
void runSql(fb::Transaction& tx, const char* sql, const SqlParams& params = {});

// The first column of every row of a select, as text.
QStringList firstColumn(fb::Database& db, const char* sql, const SqlParams& params = {});
