/*
 * Binds named parameters and runs one statement. Given a Database, the functions commit before
 * returning; given a Transaction, runSql leaves the commit to the caller, who can still roll the
 * change back.
 */
#include "tests/support/runsql.h"
#include "platform/firebird/query.h"

namespace {

void prepare(fb::Query& q, const char* sql, const SqlParams& params)
{
    q.setSql(QString::fromLatin1(sql));
    for (const auto& [name, value] : params)
        q.setParam(QString::fromLatin1(name), value);
}

} // namespace

void runSql(fb::Database& db, const char* sql, const SqlParams& params)
{
    fb::Query q(db);
    prepare(q, sql, params);
    q.exec();
    q.commit();
}

void runSql(fb::Transaction& tx, const char* sql, const SqlParams& params)
{
    fb::Query q(tx);
    prepare(q, sql, params);
    q.exec();
}

QStringList firstColumn(fb::Database& db, const char* sql, const SqlParams& params)
{
    fb::Query q(db);
    prepare(q, sql, params);
    q.open();
    // The values are copied out before the commit; a select without rows gives an empty list.
    QStringList values;
    for (; !q.eof(); q.next())
        values.append(q.value(0).toString());
    q.commit();
    return values;
}
