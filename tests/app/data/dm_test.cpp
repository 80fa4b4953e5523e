// Start-up of the data module: the settings it reads, what it does when they are missing or
// wrong, and this terminal's work tables.

#include "app/data/dm.h"
#include "platform/firebird/transaction.h"
#include "platform/printing/printing.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/scrollbars.h"
#include "tests/support/delivereddb.h"
#include "tests/support/files.h"
#include "tests/support/testtdm.h"
#include "tests/support/runsql.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Each test writes a settings file, runs DataModuleCreate on a data module and looks at the errors
// shown, the screens offered, the database connection and the work tables. The two screens are
// replaced by callbacks that count their calls, and the scripted dialogs collect error texts
// instead of showing them. Settings must be changed between makeTdm and DataModuleCreate, because
// the start is what reads them. Counters and dialogs belong to the fixture, so loops over several
// cases reset them where they compare exact numbers.
class DataModuleStart : public ::testing::Test {
protected:
    // A data module whose settings point at the test database, with BACKUPTIME and SCROLLSIZE set
    // so that start-up goes all the way unless a test changes them.
    std::unique_ptr<kova::Tdm> makeTdm(int terminal = 0)
    {
        // The terminal number is part of the file name, so two data modules in one test do not
        // share settings.
        auto dm = makeTestTdm(d.path(), settingsDir.filePath(QStringLiteral("kova-%1.conf").arg(terminal)), terminal);
        dm->showSetupScreen = [this] { ++setupShown; };
        dm->showRestoreScreen = [this] {
            ++restoreShown;
            // Answering false leaves the data module without a database, as the tests of a missing
            // or wrong file expect.
            return false;
        };
        return dm;
    }

    QStringList tables()
    {
        // Firebird pads these names with blanks, hence the trim. The order by makes the list
        // comparable with a fixed one.
        return firstColumn(d.db, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0"
                                 " and (RDB$RELATION_NAME starting with 'TEMPR' or RDB$RELATION_NAME starting with 'KITPR'"
                                 " or RDB$RELATION_NAME starting with 'CONSOLEPR') order by 1");
    }

    // Each work table with its relation id, which a drop and create would change.
    QStringList relationIds()
    {
        // The pattern demands a number after the prefix, so only tables that belong to a terminal
        // are listed.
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
    // A second terminal on the same database has to add its three tables and leave those of
    // terminal 0 in place.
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
    // Committed, so that the row's absence below comes from the new start and not from a rollback.
    dm7->temp.commit();
    dm7->DataModuleCreate();
    dm7->tempr.setSql(QStringLiteral("SELECT * from TEMPR7 order by date_,time_"));
    dm7->tempr.open();
    EXPECT_TRUE(dm7->tempr.eof());
    // With 27 columns, index 26 is the last one, so the two checks together pin the end of the
    // table.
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
    // Nothing, a word and a fraction: only a whole number is accepted.
    for (const char* value : {"", "ten", "1.5"}) {
        dialogs.errors.clear();
        setupShown = 0;
        auto dm = makeTdm();
        dm->reg1.writeString("BACKUPTIME", value);
        // A valid theme other than the default, so that the style check below can tell whether
        // start-up got as far as applying it.
        dm->reg1.writeString("THEME", "Blue");
        dm->DataModuleCreate();
        const QString expected = QStringLiteral("The setting BACKUPTIME in %1, line 4, cannot be used. "
                                                "'%2' is not a valid integer value.")
                                     .arg(dm->reg1.filePath(), value);
        // Comparing the whole list also proves that nothing else was reported after the first
        // problem.
        EXPECT_EQ(dialogs.errors, QStringList(expected));
        EXPECT_EQ(dm->startProblem(), expected);
        EXPECT_EQ(setupShown, 1) << "offered to put it right";
        EXPECT_FALSE(dm->db1.connected()) << value;
        // Still Custom although the file says Blue, so the start stopped before the theme.
        EXPECT_EQ(dm->sm1.style(), kova::ThemeManager::Style::Custom) << "theme is applied after the timer";
    }
    // No start got as far as the database, so no work table was made in any of the three rounds.
    EXPECT_TRUE(tables().isEmpty());
}

TEST_F(DataModuleStart, MissingBackupTimeIsNamedToo)
{
    auto dm = makeTdm();
    dm->reg1.deleteValue("BACKUPTIME");
    dm->DataModuleCreate();
    // A missing setting has no line to point at, so unlike the message for a wrong value this one
    // names the file only.
    EXPECT_EQ(dialogs.errors, QStringList(QStringLiteral("The setting BACKUPTIME is missing from %1.").arg(dm->reg1.filePath())));
    EXPECT_EQ(setupShown, 1);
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
    // The problem kept by the data module is word for word the one shown to the user.
    EXPECT_EQ(dm->startProblem(), dialogs.errors.value(0));
}

TEST_F(DataModuleStart, ScrollSizeMissingOrWrongShowsTheSetupScreen)
{
    const struct {
        const char* value; // nullptr: not set
        int setupShown;
        const char* says; // nullptr: nothing (a first start has no scroll size yet)
    } cases[] = {
        {nullptr, 1, nullptr},
        {"wide", 1, "'wide' is not a valid integer value."},
        {"500", 1, "The scroll bar size must be from 0 to 100."},
        {"24", 0, nullptr},
    };
    for (const auto& c : cases) {
        setupShown = 0;
        dialogs.errors.clear();
        // The extent is global. Starting from 11, a value no case sets, shows whether a start left
        // it alone; only the valid "24" may replace it.
        kova::setScrollBarExtent(11);
        auto dm = makeTdm();
        if (c.value)
            dm->reg1.writeString("SCROLLSIZE", c.value);
        else
            dm->reg1.deleteValue("SCROLLSIZE");
        dm->DataModuleCreate();
        EXPECT_EQ(setupShown, c.setupShown);
        EXPECT_EQ(kova::scrollBarExtent(), c.setupShown ? 11 : 24);
        if (c.says)
            EXPECT_EQ(dialogs.errors, QStringList(QStringLiteral("The setting SCROLLSIZE in %1, line 6, cannot be used. %2")
                                                      .arg(dm->reg1.filePath(), c.says)));
        else
            EXPECT_TRUE(dialogs.errors.isEmpty());
        // A bad scroll size does not stop the start as a bad BACKUPTIME does: the database is
        // connected and startProblem stays empty, even where an error was shown.
        EXPECT_TRUE(dm->db1.connected()) << "start-up goes on after the setup screen";
        EXPECT_EQ(dm->startProblem(), "");
    }
}

// The receipt-type printers reach the printing layer at start; a list that cannot be read is
// named, offers the setup screen and leaves only raw queues printing ESC/POS.
TEST_F(DataModuleStart, ReceiptTypePrintersAreAppliedAtStart)
{
    auto dm = makeTdm();
    dm->reg1.writeString("RECEIPT_TYPE_PRINTERS", "front_till, bar:58");
    dm->DataModuleCreate();
    // An entry without a width gets 576 dots, and one marked 58 gets 384.
    EXPECT_EQ(kova::escposDots("front_till"), 576);
    EXPECT_EQ(kova::escposDots("bar"), 384);
    EXPECT_EQ(setupShown, 0);
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // The same data module starts again with a width that is not accepted, so the earlier good
    // list is in force when this one is read.
    dm->reg1.writeString("RECEIPT_TYPE_PRINTERS", "bar:57");
    dm->DataModuleCreate();
    EXPECT_EQ(setupShown, 1);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith("The setting RECEIPT_TYPE_PRINTERS in ")) << dialogs.errors[0].toStdString();
    // The old list does not survive the failure: front_till was known a moment ago and now has to
    // be looked up elsewhere, which throws.
    EXPECT_THROW(kova::escposDots("front_till"), kova::PrinterError) << "no longer listed, and no print server here";
    EXPECT_TRUE(dm->db1.connected()) << "start-up goes on";
    // The list belongs to the whole process, so it is emptied for the tests that follow.
    kova::setReceiptTypePrinters({});
}

// A new site's mistakes in its settings file: each starts without aborting, says what is wrong
// and where, and offers the way out.
TEST_F(DataModuleStart, BrokenSettingsAreNamedAndOfferTheWayOut)
{
    const QString notes = d.dir.filePath("notes.txt");
    writeFile(notes, "Till 2 opens at nine\n");
    const QString readOnlyCopy = d.dir.filePath("readonly.fdb");
    ASSERT_TRUE(QFile::copy(d.path(), readOnlyCopy));
    QFile::setPermissions(readOnlyCopy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString openPasswordFile = d.dir.filePath("dbpassword");
    writeFile(openPasswordFile, "s3cret\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    // None means the bad line is reported and the start still succeeds. Setup and Restore name the
    // screen offered. FixTheFile means no screen is shown, since the settings file itself cannot
    // be read.
    enum class WayOut { None, Setup, Restore, FixTheFile };
    const QByteArray good = "BACKUPTIME=0\nSCROLLSIZE=18\n";
    const struct {
        const char* what;
        QString database;
        QByteArray lines; // after DATABASE, BACKUPTIME and SCROLLSIZE on lines 1 to 3
        const char* says; // %1: the settings file
        WayOut way;
        QString names; // the file the message names; empty: the settings file
    } cases[] = {
        {"junk bytes", d.path(), "\x01\x02\xff\xfe junk\n", "line 4: the text is not UTF-8", WayOut::None, {}},
        {"no '='", d.path(), "TERMINAL 5\n", "line 4: expected Name=value", WayOut::None, {}},
        {"a 100,000-character line", d.path(), QByteArray(100000, 'x') + "\n", "line 4: expected Name=value",
         WayOut::None, {}},
        {"a file that cannot be read", d.path(), {}, "cannot be read", WayOut::FixTheFile, {}},
        {"TERMINAL abc", d.path(), "TERMINAL=abc\n", "TERMINAL in %1, line 4, cannot be used. 'abc' is not a valid integer value.",
         WayOut::Setup, {}},
        {"TERMINAL -1", d.path(), "TERMINAL=-1\n", "TERMINAL in %1, line 4, cannot be used. The terminal number must be from 0 to 999.",
         WayOut::Setup, {}},
        {"TERMINAL 99999", d.path(), "TERMINAL=99999\n", "The terminal number must be from 0 to 999.", WayOut::Setup, {}},
        {"DATABASE a folder", d.dir.path(), {}, "is a folder, not a database file.", WayOut::Restore, d.dir.path()},
        {"DATABASE a text file", notes, {}, "is not a KOVA database", WayOut::Restore, notes},
        {"DATABASE a read-only copy", readOnlyCopy, {}, "is read-only for this user", WayOut::Restore, readOnlyCopy},
        {"a password file others can read", d.path(), "DBPASSWORDFILE=" + openPasswordFile.toUtf8() + "\n",
         "is open to others than its owner; restrict it with: chmod 600", WayOut::Restore, openPasswordFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.errors.clear();
        setupShown = restoreShown = 0;
        QTemporaryDir dir;
        const QString file = dir.filePath("kova.conf");
        // A folder in the place of the settings file cannot be read as a file whoever runs the
        // test, while permission bits would not stop root.
        if (c.way == WayOut::FixTheFile)
            ASSERT_TRUE(QDir().mkpath(file));
        else
            writeFile(file, "DATABASE=" + c.database.toUtf8() + "\n" + good + c.lines);

        // Built directly and not by makeTdm, which sets BACKUPTIME and SCROLLSIZE itself, while
        // here the file must stay exactly as written.
        kova::Tdm dm(file);
        dm.showSetupScreen = [this] { ++setupShown; };
        dm.showRestoreScreen = [this] {
            ++restoreShown;
            return false;
        };
        dm.DataModuleCreate();
        ASSERT_EQ(dialogs.errors.size(), 1) << dialogs.errors.join("\n").toStdString();
        const QString message = dialogs.errors[0];
        EXPECT_TRUE(message.contains(c.names.isEmpty() ? file : c.names)) << message.toStdString();
        // Only some texts contain %1, and replace leaves the others as they are.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says).replace(QLatin1String("%1"), file))) << message.toStdString();
        // The line of 100,000 characters must not be repeated in the message.
        EXPECT_LT(message.size(), 1000);
        EXPECT_FALSE(message.contains("s3cret"));
        EXPECT_EQ(setupShown, c.way == WayOut::Setup ? 1 : 0);
        EXPECT_EQ(restoreShown, c.way == WayOut::Restore ? 1 : 0);
        EXPECT_EQ(dm.db1.connected(), c.way == WayOut::None);
        EXPECT_EQ(dm.startProblem(), c.way == WayOut::None ? QString() : message);

        // The file is still wrong, so this start fails or succeeds just like the first.
        dm.DataModuleCreate(); // as the setup screen's Save does
        const bool aboutTheFile = c.way == WayOut::None || c.way == WayOut::FixTheFile;
        // Errors are not cleared between the two starts. A bad setting or database is reported by
        // both and gives 2, while a fault of the settings file itself stays at 1.
        EXPECT_EQ(dialogs.errors.size(), aboutTheFile ? 1 : 2) << "a settings file is reported once";
        EXPECT_EQ(dm.startProblem(), c.way == WayOut::None ? QString() : message);
    }
}

// The setup screen that start-up shows may be saved, which starts the data module again inside
// the first run: that inner run finishes the start, and the outer one says nothing more.
TEST_F(DataModuleStart, SetupSavedDuringStartUpFinishesItOnce)
{
    for (const bool databaseRight : {true, false}) {
        SCOPED_TRACE(databaseRight);
        dialogs.errors.clear();
        auto dm = makeTdm();
        dm->reg1.deleteValue("SCROLLSIZE"); // a first start
        // Wrong from the beginning, so the run connects only if the setup callback corrects the
        // path.
        dm->reg1.writeString("DATABASE", d.dir.filePath("not-yet.fdb"));
        // Hides the fixture's counter of the same name, so each round begins at 0 without a reset.
        int restoreShown = 0;
        dm->showRestoreScreen = [&] {
            ++restoreShown;
            return false;
        };
        dm->showSetupScreen = [&] {
            // Set before the nested start; with the scroll size still missing, the inner run would
            // show the setup screen again and never end.
            dm->reg1.writeString("SCROLLSIZE", "20");
            if (databaseRight)
                dm->reg1.writeString("DATABASE", d.path());
            dm->DataModuleCreate();
        };
        dm->DataModuleCreate();
        EXPECT_EQ(dm->db1.connected(), databaseRight);
        // With the database still wrong, two runs are under way but only one error may appear, the
        // inner one's.
        EXPECT_EQ(dialogs.errors.size(), databaseRight ? 0 : 1) << dialogs.errors.join("\n").toStdString();
        EXPECT_EQ(restoreShown, databaseRight ? 0 : 1);
        // value(0) gives an empty text when the list is empty, so one check covers both rounds.
        EXPECT_EQ(dm->startProblem(), dialogs.errors.value(0));
    }
}

TEST_F(DataModuleStart, ThemeNamesSelectStyles)
{
    using S = kova::ThemeManager::Style;
    // Names are matched with their case, so "blue" falls back to Custom just as an empty name
    // does.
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
    // This row belongs to the first connection and is what the second one must not see.
    runSql(first->worktx, "insert into TEMPR3 (NAME, PRICE) values ('Espresso', 2.2)");

    auto second = makeTdm(3);
    second->DataModuleCreate();
    // The third start for terminal 3, this time on a data module that has already made its tables
    // and holds a row.
    first->DataModuleCreate(); // a setup Save starts the data module again
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    // The ids would differ after a drop and create even though the names stayed the same.
    EXPECT_EQ(relationIds(), made) << "no table dropped or made again";
    EXPECT_EQ(firstColumn(second->db1, "select count(*) from TEMPR3"), QStringList("0"));
}

// A database from before the work tables were temporary: its ordinary tables give way once.
TEST_F(DataModuleStart, OrdinaryWorkTablesAreReplacedByTemporaryOnes)
{
    // An ordinary table under a work table's name, with a column and a row that must not carry
    // over.
    runSql(d.db, "create table TEMPR5 (NAME varchar(50))");
    runSql(d.db, "insert into TEMPR5 (NAME) values ('left over')");
    // A connection that still had the table in use could keep the start from dropping it.
    d.db.disconnect(); // an older program that has ended
    auto dm = makeTdm(5);
    dm->DataModuleCreate();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    // Relation type 4 is a global temporary table that keeps its rows across commits; an ordinary
    // table has type 0. KITPR5 and CONSOLEPR5 did not exist before and must come out the same.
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
    // Takes the place of the real backup and fails on each run, as a full disk would.
    dm->backupNow = [&] {
        ++runs;
        throw std::runtime_error("disk full");
    };
    // The handler is called directly, as the timer itself would need a minute for each run.
    dm->backuptimerTimer();
    dm->backuptimerTimer();
    EXPECT_EQ(runs, 2);
    // One identical message for each failed run: the first failure neither silences the second nor
    // escapes from the handler as an exception.
    EXPECT_EQ(dialogs.errors, QStringList(2, "Backup fault. check your backup settings"));
    // A failed backup must not end the later ones, so the timer is still active after two
    // failures.
    EXPECT_TRUE(dm->backuptimer.isActive());
}

} // namespace
