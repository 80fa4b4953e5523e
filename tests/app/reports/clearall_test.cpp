// Clearing groups of data: each box its own tables, one click all or nothing, sequences that
// start again without breaking debtor balances, and a log of who cleared what.

#include "app/reports/clearall.h"
#include "app/reports/clearallscreen.h"
#include "platform/firebird/database.h"
#include "tests/support/delivereddb.h"
#include "tests/support/runsql.h"
#include "tests/support/testtdm.h"
#include "platform/widgets/dialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The order matters: emptied() lists names in this order and the first test compares whole lists,
// so the tables must stand in the same order as its cases.
const char* const tables[] = {"ITEMS",    "USERS",    "DEPARTMENTS", "DEBTORS",      "DEBTORJNL",
                              "CURTABLE", "TABLEDATA", "JOURNAL",    "STOCKTAKEHIST"};

class ClearAll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log lies at one fixed path, so lines from earlier tests would upset the checks on
        // its contents.
        QFile::remove(kova::clearLogPath());
        runSql(d.db, "insert into ITEMS (BARCODE, NAME, PRICE) values ('10', 'LAGER', 3.50)");
        runSql(d.db, "insert into DEPARTMENTS (NAME) values ('BAR')");
        runSql(d.db, "insert into DEBTORS (DEBTORNO, NAME1) values (7, 'SMITH')");
        runSql(d.db, "insert into DEBTORJNL (DEBTORNO, LINEVALUE, TOTAL) values (7, 10, 10)");
        runSql(d.db, "insert into DEBTORJNL (DEBTORNO, LINEVALUE, TOTAL) values (7, 5, 15)");
        runSql(d.db, "insert into CURTABLE (TABLENO, USERNAME) values (12, 'BEN')");
        runSql(d.db, "insert into TABLEDATA (TABLENO, NAME) values (12, 'LAGER')");
        runSql(d.db, "insert into JOURNAL (INVOICENO, NAME, ZNO) values (4, 'LAGER', 3)");
        runSql(d.db, "insert into STOCKTAKEHIST (NAME, SEQNO) values ('LAGER', 2)");
        // The sequences are moved well away from their start, so that a reset can be told from no
        // reset: the invoice number goes from 1 to 41.
        d.db.genId(QStringLiteral("INVNOGEN"), 40);
        d.db.genId(QStringLiteral("ZNO"), 6);
    }

    int rows(const char* table)
    {
        // The table name is built into the statement because SQL takes no parameter in that place;
        // it comes only from the constants in this file.
        return firstColumn(d.db, QStringLiteral("select count(*) from %1").arg(QLatin1String(table)).toUtf8().constData())
            .value(0)
            .toInt();
    }

    QStringList emptied()
    {
        QStringList names;
        for (const char* t : tables)
            if (rows(t) == 0)
                names << QLatin1String(t);
        return names;
    }

    DeliveredDatabase d;
};

TEST_F(ClearAll, EachBoxClearsExactlyItsTables)
{
    struct Case {
        // A pointer to member lets the loop tick one box by its case, with all the other boxes
        // left off.
        bool kova::ClearGroups::*box;
        QStringList tables;
    };
    const Case cases[] = {
        {&kova::ClearGroups::items, {"ITEMS"}},
        {&kova::ClearGroups::users, {"USERS"}},
        {&kova::ClearGroups::departments, {"DEPARTMENTS"}},
        {&kova::ClearGroups::debtors, {"DEBTORS", "DEBTORJNL"}},
        {&kova::ClearGroups::tables, {"CURTABLE", "TABLEDATA"}},
        {&kova::ClearGroups::journals, {"JOURNAL", "STOCKTAKEHIST"}},
    };
    QStringList cleared;
    // The cases run on one database and add up: after items only ITEMS is empty, after users ITEMS
    // and USERS. As the whole list is compared, a box that clears too much fails as surely as one
    // that clears too little.
    for (const Case& c : cases) {
        kova::ClearGroups groups;
        groups.*c.box = true;
        kova::clearAll(d.db, groups, QStringLiteral("MANAGER"));
        cleared += c.tables;
        EXPECT_EQ(emptied(), cleared);
    }
}

TEST_F(ClearAll, AFailingStatementClearsNothing)
{
    // The departments cannot be deleted: the third statement of items, users, departments fails.
    d.db.executeScript(QStringLiteral("create exception KEEP 'departments are kept';\n"
                                      "SET TERM ^ ;\n"
                                      "create trigger KEEPDEPTS for DEPARTMENTS before delete as begin exception KEEP; end^\n"
                                      "SET TERM ; ^\n"));
    const kova::ClearGroups all{true, true, true, true, true, true};
    EXPECT_ANY_THROW(kova::clearAll(d.db, all, QStringLiteral("MANAGER")));
    // Items and users are deleted before the departments fail, so finding every table still filled
    // shows that those deletions were rolled back.
    EXPECT_EQ(emptied(), QStringList());
    // A step of 0 reads the sequence without moving it; 41 is the value left by SetUp.
    EXPECT_EQ(d.db.genId(QStringLiteral("INVNOGEN"), 0), 41) << "no sequence was reset";
    QFile log(kova::clearLogPath());
    EXPECT_TRUE(!log.open(QIODevice::ReadOnly) || log.readAll().isEmpty()) << "nothing cleared, nothing logged";
}

TEST_F(ClearAll, JournalsStartTheNumbersAgainAndDebtorBalancesStayRight)
{
    kova::ClearGroups journals;
    journals.journals = true;
    kova::clearAll(d.db, journals, QStringLiteral("MANAGER"));
    // The step of 1 moves the sequence on, so 2 means that it was set back to 1. ZNO is read with
    // a step of 0 and shows the 1 itself.
    EXPECT_EQ(d.db.genId(QStringLiteral("INVNOGEN"), 1), 2) << "the next invoice number starts again";
    EXPECT_EQ(d.db.genId(QStringLiteral("ZNO"), 0), 1) << "the next day end is Z 1";
    // A posting after the clear is the balance, as it is the latest row.
    runSql(d.db, "insert into DEBTORJNL (DEBTORNO, LINEVALUE, TOTAL) values (7, 1, 16)");
    // The balance is the row with the highest SEQNO. Clearing only the journals keeps the debtor
    // rows, so their sequence must run on: started again, the new row could sort below the old
    // one, and 15 would be read instead of 16.
    EXPECT_EQ(firstColumn(d.db, "select first 1 TOTAL from DEBTORJNL where DEBTORNO = 7 order by SEQNO desc"),
              QStringList("16"));

    kova::ClearGroups debtorsToo{.debtors = true, .journals = true};
    kova::clearAll(d.db, debtorsToo, QStringLiteral("MANAGER"));
    runSql(d.db, "insert into DEBTORJNL (DEBTORNO, LINEVALUE, TOTAL) values (7, 1, 1)");
    // Once the debtor journal is emptied too, no older row is left to clash with, so its sequence
    // may restart; from 1, the first new row gets 2.
    EXPECT_EQ(firstColumn(d.db, "select SEQNO from DEBTORJNL"), QStringList("2")) << "with its journal, from the start";
}

TEST_F(ClearAll, EachClearIsLoggedWithUserAndGroups)
{
    kova::clearAll(d.db, {.items = true, .tables = true}, QStringLiteral("MANAGER"));
    kova::clearAll(d.db, {}, QStringLiteral("ANNA")); // nothing ticked: nothing done
    QFile log(kova::clearLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" MANAGER cleared: Clear Item File, Clear Tables"))) << lines[0].toStdString();
    // The stamp is the text before the first space, which works because an ISO date and time are
    // joined by a T and hold no space.
    EXPECT_TRUE(QDateTime::fromString(lines[0].section(u' ', 0, 0), Qt::ISODate).isValid()) << lines[0].toStdString();
}

// The dialog keeps its ticks between showings and clears what is ticked for whoever opened it.
TEST_F(ClearAll, DialogClearsTheTickedGroups)
{
    QTemporaryDir settingsDir;
    kova::ScriptedDialogs dialogs;
    auto dm = makeTestTdm(d.path(), settingsDir.filePath(QStringLiteral("kova.conf")));
    dm->DataModuleCreate();
    kova::Tclearall dialog(*dm);
    // The ticks are set before the dialog is shown, so this also checks that showFor keeps them;
    // the name given there is the one that must reach the log.
    dialog.setTicked({.departments = true});
    dialog.showFor(QStringLiteral("CARLA"));
    dialog.ClearClick();
    EXPECT_EQ(dialog.ticked().departments, true);
    // The dialog works through dm, while emptied() reads through the fixture's own connection, so
    // the table looks empty only once the clear has been committed.
    EXPECT_EQ(emptied(), QStringList("DEPARTMENTS"));
    QFile log(kova::clearLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(" CARLA cleared: Clear Department File"));
}

} // namespace
