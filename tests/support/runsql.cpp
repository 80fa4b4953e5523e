#include "tests/support/runsql.h"
#include "platform/firebird/query.h"

void runSql(fb::Database& db, const char* sql, const SqlParams& params)
{
    fb::Query q(db);
    q.setSql(QString::fromLatin1(sql));
    for (const auto& [name, value] : params)
        q.setParam(QString::fromLatin1(name), value);
    q.exec();
    q.commit();
}
