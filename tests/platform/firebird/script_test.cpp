/*
 * Checks how splitScript cuts a script into statements and drops terminators and the comments
 * between statements.
 */
#include "platform/firebird/script.h"

#include <gtest/gtest.h>

TEST(Script, SplitsOnTerminatorsOutsideQuotesAndComments)
{
    const QString script = QStringLiteral(
        "create table a(x varchar(5)); -- comment; with terminator\n"
        "insert into a values('x;y');\n"
        "/* block; */ insert into \"b;\" values(1)\n"
        ";\n"
        "SET TERM ^ ;\n"
        "create trigger t for a before insert as begin new.x = 'a'; end^\n"
        "SET TERM ; ^\n"
        "commit;");
    const QStringList s = fb::splitScript(script);
    // Seven terminated pieces less the two SET TERM lines, which only switch the terminator; with
    // ^ in force the trigger keeps its inner semicolon.
    ASSERT_EQ(s.size(), 5);
    EXPECT_EQ(s[0], "create table a(x varchar(5))");
    EXPECT_EQ(s[1], "insert into a values('x;y')");
    EXPECT_EQ(s[2], "insert into \"b;\" values(1)");
    EXPECT_EQ(s[3], "create trigger t for a before insert as begin new.x = 'a'; end");
    EXPECT_EQ(s[4], "commit");
}
