// Start-up of the data module: the settings it reads, what it does when they are missing or
// wrong, and this terminal's work tables.

#include "app/data/dm.h"
#include "platform/firebird/transaction.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/scrollbars.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"
#include "tests/support/runsql.h"

#include <gtest/gtest.h>

namespace {

class DataModuleStart : public ::testing::Test {
protected:
    // A data module whose settings point at the test database, with BACKUPTIME and SCROLLSIZE set
    // so that start-up goes all the way unless a test changes them.
    std::unique_ptr<kova::Tdm> makeTdm(int terminal = 0)
    {
        auto dm = makeTestTdm(d.path(), settingsDir.filePath(QStringLiteral("kova-%1.conf").arg(terminal)), terminal);
        dm->showSetupScreen = [this] { ++setupShown; };
        dm->showRestoreScreen = [this] { ++restoreShown; };
        return dm;
    }

    QStringList tables()
    {
        return firstColumn(d.db, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0"
                                 " and (RDB$RELATION_NAME starting with 'TEMPR' or RDB$RELATION_NAME starting with 'KITPR'"
                                 " or RDB$RELATION_NAME starting with 'CONSOLEPR') order by 1");
    }

    // Each work table with its relation id, which a drop and create would change.
    QStringList relationIds()
    {
        return firstColumn(d.db, "select trim(RDB$RELATION_NAME) || ' ' || RDB$RELATION_ID from RDB$RELATIONS"
                                 " where RDB$RELATION_NAME similar to '(TEMPR|KITPR|CONSOLEPR)[0-9]+' order by 1");
    }

    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    kova::ScriptedDialogs dialogs;
    int setupShown = 0;
    int restoreShown = 0;
};

TEST_F(DataModuleStart, CreatesEmptyWorkTablesForItsTerminal)
{
    auto dm0 = makeTdm();
    dm0->DataModuleCreate();
    ASSERT_TRUE(dm0->db1.connected()) << dialogs.errors.join("\n").toStdString();
    auto dm7 = makeTdm(7);
    dm7->DataModuleCreate();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(tables(), QStringList({"CONSOLEPR0", "CONSOLEPR7", "KITPR0", "KITPR7", "TEMPR0", "TEMPR7"}));

    // A line rung up at terminal 7 does not survive its next start.
    dm7->temp.setSql(QStringLiteral("insert into TEMPR7 (BARCODE, NAME, PRICE) values (:B, :N, :P)"));
    dm7->temp.setParam("B", QStringLiteral("101"));
    dm7->temp.setParam("N", QStringLiteral("Espresso"));
    dm7->temp.setParam("P", 2.5);
    dm7->temp.exec();
    dm7->temp.commit();
    dm7->DataModuleCreate();
    dm7->tempr.setSql(QStringLiteral("SELECT * from TEMPR7 order by date_,time_"));
    dm7->tempr.open();
    EXPECT_TRUE(dm7->tempr.eof());
    EXPECT_EQ(dm7->tempr.fieldCount(), 27);
    EXPECT_EQ(dm7->tempr.fieldName(26), "DEPARTMENT");
}

TEST_F(DataModuleStart, BackupTimeSetsTheTimer)
{
    const struct {
        const char* value;
        bool active;
        int interval;
    } cases[] = {{"0", false, 0}, {"1", true, 60000}, {"15", true, 900000}, {"-3", false, 0}};
    for (const auto& c : cases) {
        auto dm = makeTdm();
        dm->reg1.writeString("BACKUPTIME", c.value);
        dm->DataModuleCreate();
        EXPECT_EQ(dm->backuptimer.isActive(), c.active) << c.value;
        EXPECT_EQ(dm->backuptimer.interval(), c.interval) << c.value;
        EXPECT_TRUE(dm->db1.connected()) << c.value;
    }
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(DataModuleStart, BackupTimeThatIsNoNumberStopsStartUp)
{
    for (const char* value : {"", "ten", "1.5"}) {
        dialogs.errors.clear();
        auto dm = makeTdm();
        dm->reg1.writeString("BACKUPTIME", value);
        dm->reg1.writeString("THEME", "Blue");
        dm->DataModuleCreate();
        EXPECT_EQ(dialogs.errors, QStringList(QStringLiteral("'%1' is not a valid integer value").arg(value)));
        EXPECT_FALSE(dm->db1.connected()) << value;
        EXPECT_EQ(dm->sm1.style(), kova::ThemeManager::Style::Custom) << "theme is applied after the timer";
    }
    EXPECT_TRUE(tables().isEmpty());
}

TEST_F(DataModuleStart, MissingBackupTimeIsAConversionErrorToo)
{
    auto dm = makeTdm();
    dm->reg1.deleteValue("BACKUPTIME");
    dm->DataModuleCreate();
    EXPECT_EQ(dialogs.errors, QStringList("'' is not a valid integer value"));
    EXPECT_FALSE(dm->db1.connected());
}

TEST_F(DataModuleStart, MissingDatabaseShowsTheErrorThenTheRestoreScreen)
{
    auto dm = makeTdm();
    dm->reg1.writeString("DATABASE", d.dir.filePath("nothing-here.fdb"));
    dm->DataModuleCreate();
    EXPECT_EQ(dialogs.errors, QStringList(QStringLiteral("Error connecting database.\nThe database file \"%1\" does not exist.")
                                              .arg(d.dir.filePath("nothing-here.fdb"))));
    EXPECT_EQ(restoreShown, 1);
    EXPECT_FALSE(dm->db1.connected());
}

TEST_F(DataModuleStart, ScrollSizeMissingOrWrongShowsTheSetupScreen)
{
    const struct {
        const char* value; // nullptr: not set
        int setupShown;
    } cases[] = {{nullptr, 1}, {"wide", 1}, {"24", 0}};
    for (const auto& c : cases) {
        setupShown = 0;
        kova::setScrollBarExtent(11);
        auto dm = makeTdm();
        if (c.value)
            dm->reg1.writeString("SCROLLSIZE", c.value);
        else
            dm->reg1.deleteValue("SCROLLSIZE");
        dm->DataModuleCreate();
        EXPECT_EQ(setupShown, c.setupShown);
        EXPECT_EQ(kova::scrollBarExtent(), c.setupShown ? 11 : 24);
        EXPECT_TRUE(dm->db1.connected()) << "start-up goes on after the setup screen";
    }
}

TEST_F(DataModuleStart, ThemeNamesSelectStyles)
{
    using S = kova::ThemeManager::Style;
    const struct {
        const char* name;
        S style;
    } cases[] = {{"Blue", S::Blue}, {"Olive", S::Olive}, {"Silver", S::Silver}, {"Standard", S::Standard},
                 {"Custom", S::Custom}, {"", S::Custom}, {"blue", S::Custom}};
    for (const auto& c : cases) {
        auto dm = makeTdm();
        dm->reg1.writeString("THEME", c.name);
        dm->DataModuleCreate();
        EXPECT_EQ(dm->sm1.style(), c.style) << c.name;
    }
}

// The work tables are made once: a later start, by this program or another with the same
// terminal number, changes nothing in the database's definitions, and each connection keeps
// its own rows.
TEST_F(DataModuleStart, LaterStartsMakeNoTablesAndKeepTheirSalesApart)
{
    auto first = makeTdm(3);
    first->DataModuleCreate();
    ASSERT_TRUE(first->db1.connected());
    const QStringList made = relationIds();
    runSql(first->worktx, "insert into TEMPR3 (NAME, PRICE) values ('Espresso', 2.2)");

    auto second = makeTdm(3);
    second->DataModuleCreate();
    first->DataModuleCreate(); // a setup Save starts the data module again
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(relationIds(), made) << "no table dropped or made again";
    EXPECT_EQ(firstColumn(second->db1, "select count(*) from TEMPR3"), QStringList("0"));
}

// A database from before the work tables were temporary: its ordinary tables give way once.
TEST_F(DataModuleStart, OrdinaryWorkTablesAreReplacedByTemporaryOnes)
{
    runSql(d.db, "create table TEMPR5 (NAME varchar(50))");
    runSql(d.db, "insert into TEMPR5 (NAME) values ('left over')");
    d.db.disconnect(); // an older program that has ended
    auto dm = makeTdm(5);
    dm->DataModuleCreate();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(firstColumn(dm->db1, "select RDB$RELATION_TYPE from RDB$RELATIONS where RDB$RELATION_NAME in"
                                " ('TEMPR5', 'KITPR5', 'CONSOLEPR5')"),
              QStringList({"4", "4", "4"}));
    EXPECT_EQ(firstColumn(dm->db1, "select count(*) from TEMPR5"), QStringList("0"));
}

TEST_F(DataModuleStart, FailingBackupIsReportedAndTheTimerKeepsRunning)
{
    auto dm = makeTdm();
    dm->reg1.writeString("BACKUPTIME", "1");
    dm->DataModuleCreate();
    int runs = 0;
    dm->backupNow = [&] {
        ++runs;
        throw std::runtime_error("disk full");
    };
    dm->backuptimerTimer();
    dm->backuptimerTimer();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(dialogs.errors, QStringList(2, "Backup fault. check your backup settings"));
    EXPECT_TRUE(dm->backuptimer.isActive());
}

} // namespace
