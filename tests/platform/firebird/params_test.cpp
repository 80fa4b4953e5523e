/*
 * Table-driven check of rewriteParameters, which turns :name parameters into the ? markers that
 * Firebird takes. A row gives a statement, the text it must become and the names behind the
 * markers.
 */
#include "platform/firebird/params.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* sql;
    const char* rewritten;
    // One upper-case name for each marker, in the order of the markers, so a repeated name is
    // listed again.
    QStringList positions;
};

class ParamRewrite : public ::testing::TestWithParam<Case> {};

TEST_P(ParamRewrite, ReplacesNamesOutsideQuotesAndComments)
{
    const Case& c = GetParam();
    const fb::RewrittenSql r = fb::rewriteParameters(QString::fromUtf8(c.sql));
    EXPECT_EQ(r.sql.toStdString(), c.rewritten);
    EXPECT_EQ(r.positions, c.positions);
}

// A colon stays as it is inside either kind of quotes or comment, in a :: pair and before a space.
// An unterminated string runs to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamRewrite,
    ::testing::Values(
        Case{"select * from users where pin=:pin", "select * from users where pin=?", {"PIN"}},
        Case{"insert into t(a,b) values(:A,:b_2)", "insert into t(a,b) values(?,?)", {"A", "B_2"}},
        // a name used twice binds both places
        Case{"select * from t where a=:x or b=:X", "select * from t where a=? or b=?", {"X", "X"}},
        // numeric names next to quoted identifiers
        Case{"UPDATE VCODES SET \"20\"=:20,\"21\"=:21", "UPDATE VCODES SET \"20\"=?,\"21\"=?", {"20", "21"}},
        Case{"select \"a:b\" from t", "select \"a:b\" from t", {}},
        Case{"select 'x :y '' :z' from t where a=:a", "select 'x :y '' :z' from t where a=?", {"A"}},
        Case{"select a -- :skip\nfrom t where b=:b", "select a -- :skip\nfrom t where b=?", {"B"}},
        Case{"select /* :skip */ a from t where b=:b", "select /* :skip */ a from t where b=?", {"B"}},
        Case{"select a::int from t", "select a::int from t", {}},
        Case{"select 'unterminated :x", "select 'unterminated :x", {}},
        Case{"select \"\"\"q\"\":x\" from t", "select \"\"\"q\"\":x\" from t", {}},
        Case{"select : from t", "select : from t", {}},
        Case{"where x=:a;", "where x=?;", {"A"}}));

} // namespace
