/*
 * Turns a row into one INSERT and runs it: the text names each parameter after its column, and the
 * values are then set under the same names.
 */
#include "platform/firebird/row.h"
#include "platform/firebird/query.h"

#include <QStringList>

namespace fb {

QString insertSql(const QString& table, const Row& row)
{
    QStringList columns;
    QStringList params;
    for (const auto& [column, value] : row) {
        columns.append(column);
        params.append(u':' + column);
    }
    return QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, columns.join(u','), params.join(u','));
}

void insertRow(Transaction& tx, const QString& table, const Row& row)
{
    Query q(tx);
    q.setSql(insertSql(table, row));
    // Set by the bare column name, without the colon used in the text.
    for (const auto& [column, value] : row)
        q.setParam(column, value);
    q.exec();
}

} // namespace fb
