#pragma once
// Writing one row: the columns are named once, beside their values, and the INSERT text and its
// parameters are made from that list. Table and column names are identifiers of the program's
// own (never typed by a user); the values travel as parameters.

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace fb {

class Transaction;

// Column name and value; an invalid QVariant writes NULL.
using Row = std::vector<std::pair<QString, QVariant>>;

// "INSERT INTO table(A,B,...) VALUES(:A,:B,...)" for the row's columns, in their order.
QString insertSql(const QString& table, const Row& row);

// Inserts the row in the caller's transaction; database errors throw fb::Error.
void insertRow(Transaction& tx, const QString& table, const Row& row);

} // namespace fb
