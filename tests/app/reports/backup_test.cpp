// Backups and restores through the database services, embedded and on a server, and the
// restore that never loses the live database.

#include "app/data/refusal.h"
#include "app/reports/backup.h"
#include "app/reports/restorescreen.h"
#include "platform/firebird/database.h"
#include "platform/settings/paths.h"
#include "platform/settings/settings.h"
#include "tests/support/delivereddb.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/runsql.h"
#include "tests/support/testtdm.h"
#include "platform/widgets/dialogs.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A delivered database with one item, reached embedded or through a private server.
class DataCare : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The backup folder is the same for all tests, so backups left by an earlier one are
        // removed before the new folder is made.
        QDir(kova::kovaBackupDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kova::kovaBackupDir()));
        // A new settings file for each test starts the backup count afresh, which is why the first
        // backup of a test is number 1.
        settings = std::make_unique<kova::Settings>(settingsDir.filePath(QStringLiteral("kova.conf")));
        runSql(d.db, "insert into ITEMS (BARCODE, NAME, PRICE) values ('10', 'LAGER', 3.50)");
        // The connection is closed before the file is moved to the server's folder or handed to a
        // restore.
        d.db.disconnect();
        if (GetParam()) {
            server = std::make_unique<PrivateFirebird>();
            ASSERT_TRUE(QFile::rename(d.path(), server->filePath(QStringLiteral("kova.fdb"))));
            // Two names for one database: database is what a connection is given, liveFile is
            // where the file lies on disk. Embedded they are the same path; on a server they are
            // kept apart.
            database = server->databasePath(QStringLiteral("kova.fdb"));
            liveFile = server->filePath(QStringLiteral("kova.fdb"));
        } else {
            database = liveFile = d.path();
        }
    }

    fb::Database& connected()
    {
        db.setPath(database);
        if (server)
            server->setCredentials(db);
        // After a restore this opens the database anew, since restore() has closed db; the items
        // read next come from the restored file.
        db.connect();
        return db;
    }

    QStringList items() { return firstColumn(connected(), "select NAME from ITEMS order by NAME"); }

    QString backup(QStringList* lines = nullptr)
    {
        return kova::backupNow(*settings, database, [lines](const QString& line) {
            if (lines)
                *lines << line;
        });
    }

    void restore(const QString& file)
    {
        // The test's own connection has to go first, because a restore is refused while anyone is
        // connected.
        db.disconnect();
        kova::restoreBackup(kova::serviceLogin(*settings), file, database, {});
    }

    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    std::unique_ptr<kova::Settings> settings;
    std::unique_ptr<PrivateFirebird> server;
    QString database;
    QString liveFile;
    fb::Database db;
};

TEST_P(DataCare, RestoreBringsBackTheDataAsAtTheBackup)
{
    QStringList lines;
    const QString file = backup(&lines);
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("1kova "))) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_GT(lines.size(), 10) << "the service's verbose lines reach the log";
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("ITEMS"))) << lines.join(u'\n').toStdString();

    // COLA is added after the backup, so its disappearance shows that the restore really replaced
    // the data.
    runSql(connected(), "insert into ITEMS (BARCODE, NAME, PRICE) values ('11', 'COLA', 1.20)");
    EXPECT_EQ(items(), QStringList({"COLA", "LAGER"}));
    restore(file);
    EXPECT_EQ(items(), QStringList({"LAGER"}));
    // Neither of the side files may remain next to the live database once the restore is through.
    EXPECT_FALSE(QFileInfo::exists(liveFile + ".restoring"));
    EXPECT_FALSE(QFileInfo::exists(liveFile + ".replaced"));
}

TEST_P(DataCare, DamagedBackupLeavesTheLiveDatabaseIntact)
{
    const QString file = backup();
    QFile f(file);
    // ReadWrite keeps the contents on opening; WriteOnly alone would empty the file, and there
    // would be no half to keep.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2); // cut off halfway, as by a full disk
    f.close();
    // COLA exists only in the live database, not in the backup, so finding it after the failure
    // proves that the live data was not swapped or rebuilt.
    runSql(connected(), "insert into ITEMS (BARCODE, NAME, PRICE) values ('11', 'COLA', 1.20)");
    try {
        restore(file);
        FAIL() << "a damaged backup was restored";
    } catch (const kova::Refusal& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The restore failed; the database is as it was."))) << e.what();
    }
    EXPECT_EQ(items(), QStringList({"COLA", "LAGER"}));
    EXPECT_FALSE(QFileInfo::exists(liveFile + ".restoring"));
}

TEST_P(DataCare, RestoreIsRefusedWhileAnotherTerminalIsConnected)
{
    const QString file = backup();
    runSql(connected(), "insert into ITEMS (BARCODE, NAME, PRICE) values ('11', 'COLA', 1.20)");
    fb::Database otherTill;
    otherTill.setPath(database);
    if (server)
        server->setCredentials(otherTill);
    // restore() closes db itself, so this second connection is the one that stands in the way.
    otherTill.connect();
    EXPECT_THROW(restore(file), kova::Refusal);
    EXPECT_EQ(items(), QStringList({"COLA", "LAGER"}));
}

TEST_P(DataCare, BackupsAreNumberedAndAFailedOneUsesItsNumber)
{
    EXPECT_TRUE(QFileInfo(backup()).fileName().startsWith(QStringLiteral("1kova ")));
    const QString missing = GetParam() ? server->databasePath(QStringLiteral("none.fdb")) : d.dir.filePath("none.fdb");
    // The number is used up before the backup is known to work: the first takes 1, this failure
    // takes 2, and the next file is therefore 3.
    EXPECT_ANY_THROW(kova::backupNow(*settings, missing, {}));
    EXPECT_TRUE(QFileInfo(backup()).fileName().startsWith(QStringLiteral("3kova ")));
    EXPECT_EQ(settings->readInteger(QStringLiteral("BACKCOUNT")), 3);
}

// The parameter picks the way to the database, false for embedded and true for a server, and each
// DataCare test runs once for either.
INSTANTIATE_TEST_SUITE_P(EmbeddedAndServer, DataCare, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Embedded"; });

TEST(BackupFileName, HoldsNothingAFileNameForbids)
{
    const QString name = kova::backupFileName(12, QDateTime(QDate(2026, 12, 13), QTime(20, 35, 58)));
    EXPECT_TRUE(name.startsWith(QStringLiteral("12kova "))) << name.toStdString();
    // The time 20:35:58 has to appear with hyphens, as a colon is not allowed in a Windows file
    // name.
    EXPECT_TRUE(name.endsWith(QStringLiteral(" (20-35-58).gbk"))) << name.toStdString();
    EXPECT_FALSE(name.contains(u'/') || name.contains(u':') || name.contains(u'\\')) << name.toStdString();
}

// A till's data module on a delivered database, with an empty backup folder.
class RestoreScreen : public ::testing::Test {
protected:
    // The data module is made but not started, so a test can first remove the database file or set
    // the restore callback.
    void SetUp() override
    {
        d.db.disconnect();
        QDir(kova::kovaBackupDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kova::kovaBackupDir()));
        dm = makeTestTdm(d.path(), settingsDir.filePath(QStringLiteral("kova.conf")));
    }

    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
};

// A start whose database file is gone offers the restore screen; a restore there lets the start
// go through on the restored database.
TEST_F(RestoreScreen, StartGoesOnWithTheRestoredDatabase)
{
    // The backup is taken before the start, straight from the file, and the file is then deleted
    // so that the backup is the one way back.
    kova::backupNow(dm->reg1, d.path(), {});
    ASSERT_TRUE(QFile::remove(d.path()));

    int shown = 0;
    // The callback runs inside DataModuleCreate and must be set before it. What it returns tells
    // the start whether a database was restored, and shown proves that it was asked just once.
    dm->showRestoreScreen = [&] {
        ++shown;
        kova::Trestorefm screen(*dm);
        screen.FormActivate();
        EXPECT_EQ(screen.files()->count(), 1);
        // RestoreClick works on the selected backup, so a row is chosen first.
        screen.files()->setCurrentRow(0);
        screen.RestoreClick();
        EXPECT_TRUE(screen.log()->toPlainText().contains(QStringLiteral("restored"))) << screen.log()->toPlainText().toStdString();
        return screen.restored();
    };
    dm->DataModuleCreate();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(dm->db1.connected());
    EXPECT_TRUE(dm->startProblem().isEmpty()) << dm->startProblem().toStdString();
    // The user row shows that the start went on with the restored data and not with a new, empty
    // database.
    EXPECT_EQ(firstColumn(dm->db1, "select count(*) from USERS"), QStringList("1"));
    EXPECT_EQ(dialogs.errors.size(), 1) << "the lost database is told once";
}

// The screen's backup: the file shows in the list, newest first, and the log has the lines.
TEST_F(RestoreScreen, BackupShowsTheNewFileAndItsLog)
{
    dm->DataModuleCreate();
    kova::Trestorefm screen(*dm);
    screen.FormActivate();
    EXPECT_EQ(screen.files()->count(), 0);
    screen.BackupClick();
    // The second click makes number 2, which the check below expects on top of number 1.
    screen.BackupClick();
    ASSERT_EQ(screen.files()->count(), 2);
    EXPECT_TRUE(screen.files()->item(0)->text().startsWith(QStringLiteral("2kova ")));
    EXPECT_FALSE(screen.log()->toPlainText().isEmpty());
    EXPECT_TRUE(dm->db1.connected()) << "a backup keeps the till connected";
}

} // namespace
