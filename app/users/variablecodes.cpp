#include "app/users/variablecodes.h"
#include "app/data/dm.h"

namespace kova {

namespace {

// Runs work on q; when it throws a database error, q's transaction is rolled back before the
// error goes on.
template <typename Work>
auto rolledBackOnError(fb::Query& q, Work work) -> decltype(work())
{
    try {
        return work();
    } catch (const fb::Error&) {
        q.rollback();
        throw;
    }
}

} // namespace

QString variablePrefix(int index)
{
    return QString::number(firstVariablePrefix + index);
}

VariableCodes readVariableCodes(Tdm& dm)
{
    fb::Query& q = dm.VCODESQR;
    return rolledBackOnError(q, [&] {
        q.setSql(QStringLiteral("SELECT * FROM VCODES"));
        q.open();
        VariableCodes codes;
        for (int i = 0; i < variablePrefixCount; ++i)
            codes[size_t(i)] = q.eof() ? QString() : q.value(variablePrefix(i)).toString();
        // The fields hold the values now; no reason to keep a transaction open while they are edited.
        q.close();
        q.commit();
        return codes;
    });
}

void saveVariableCodes(Tdm& dm, const VariableCodes& codes)
{
    fb::Query& q = dm.VCODESQR;
    rolledBackOnError(q, [&] {
        // No condition: the table holds the one row.
        q.setSql(QStringLiteral("UPDATE VCODES SET \"20\"=:20,\"21\"=:21,\"22\"=:22,\"23\"=:23,\"24\"=:24,"
                                "\"25\"=:25,\"26\"=:26,\"27\"=:27,\"28\"=:28,\"29\"=:29"));
        for (int i = 0; i < variablePrefixCount; ++i)
            q.setParam(variablePrefix(i), codes[size_t(i)]);
        q.exec();
        q.commit();
    });
}

} // namespace kova
