// Connecting a terminal's database: every way a new site gets it wrong is told in its own words,
// with the engine's message kept for the technician, and leaves the connection closed.

#include "app/data/connection.h"
#include "platform/firebird/query.h"
#include "platform/settings/settings.h"
#include "tests/support/delivereddb.h"
#include "tests/support/files.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/tempdb.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The tests hand connectDatabase one path or password setting after another and compare the text
// of the ConnectionError it throws. The fixture holds a delivered database, a settings file in a
// folder of its own and the connection under test; its message helper also checks that a failed
// attempt leaves that connection closed. Tests that copy or reopen the delivered database first
// disconnect the fixture's own link to it. The server test stands outside the fixture, because it
// needs the ISC_PASSWORD that the fixture removes.
class Connection : public ::testing::Test {
protected:
    void SetUp() override { qunsetenv("ISC_PASSWORD"); }

    QString message(const QString& path)
    {
        try {
            kova::connectDatabase(db, settings, path);
        } catch (const kova::ConnectionError& e) {
            EXPECT_FALSE(db.connected()) << path.toStdString();
            return e.message();
        }
        // ADD_FAILURE does not stop the test; the empty text returned then fails the caller's
        // checks as well.
        ADD_FAILURE() << "connected to " << path.toStdString();
        return {};
    }

    QString file(const QString& name, const QByteArray& content, QFile::Permissions permissions)
    {
        const QString path = d.dir.filePath(name);
        writeFile(path, content, permissions);
        return path;
    }

    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    // Declared after its folder, so it is destroyed before the folder is deleted.
    kova::Settings settings{settingsDir.filePath(QStringLiteral("kova.conf"))};
    fb::Database db;
};

TEST_F(Connection, EachMistakeIsToldInItsOwnWords)
{
    // The file is copied and opened by path below, so the fixture's own connection lets go of it
    // first.
    d.db.disconnect();
    const QString readOnlyCopy = d.dir.filePath("readonly.fdb");
    ASSERT_TRUE(QFile::copy(d.path(), readOnlyCopy));
    // Write permission is taken away only once the copy is complete.
    QFile::setPermissions(readOnlyCopy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    TempDatabase other; // a Firebird database of some other program
    other.db.disconnect();
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

    // In says, %1 stands for the path. The folder case gives only the start of its sentence,
    // because the folder it names is not the whole path.
    const struct {
        QString path;
        const char* says;
        const char* details; // in the engine's words; nullptr: the engine was not asked
    } cases[] = {
        {QString(), "No database is chosen", nullptr},
        {d.dir.filePath("missing.fdb"), "The database file \"%1\" does not exist.", nullptr},
        {d.dir.filePath("no/such/folder/kova.fdb"), "The folder \"", nullptr},
        {d.dir.path(), "\"%1\" is a folder, not a database file.", nullptr},
        {file("notes.txt", "DATABASE=/srv/kova.fdb\n", ownerOnly), "\"%1\" is not a KOVA database", "I/O error"},
        {file("empty.fdb", {}, ownerOnly), "\"%1\" is not a KOVA database", "I/O error"},
        {file("junk.fdb", QByteArray(100000, 'x'), ownerOnly), "\"%1\" is not a KOVA database", "not a valid database"},
        {other.path(), "\"%1\" is a database, but not a KOVA database.", nullptr},
        {readOnlyCopy, "The database \"%1\" is read-only for this user", "no permission for read-write access"},
        {QStringLiteral("d:\\kova\\kova.gdb"), "\"%1\" is a Windows path", nullptr},
        {QStringLiteral("127.0.0.1/1:/srv/kova.fdb"), "The database server \"127.0.0.1\" cannot be reached",
         "Unable to complete network request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString text = message(c.path);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Error connecting database.\n"))) << text.toStdString();
        // A text without %1, such as the one for an empty path, passes through arg() unchanged.
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says).arg(c.path))) << text.toStdString();
        // Both directions count: the engine's words must follow a blank line and "Details:", and a
        // mistake found without asking the engine must not show that heading at all.
        if (c.details)
            EXPECT_TRUE(text.contains(QStringLiteral("\n\nDetails: ")) && text.contains(QString::fromUtf8(c.details)))
                << text.toStdString();
        else
            EXPECT_FALSE(text.contains(QStringLiteral("Details:"))) << text.toStdString();
    }
    // The engine can create files, so the attempts must leave the missing one missing and the junk
    // one at its 100000 bytes.
    EXPECT_FALSE(QFile::exists(d.dir.filePath("missing.fdb"))) << "nothing is created";
    EXPECT_EQ(QFile(d.dir.filePath("junk.fdb")).size(), 100000) << "nothing is written";
}

TEST_F(Connection, PasswordFileOpenToOthersIsNamed)
{
    // Read permission for others is the only thing wrong here; the content is an ordinary password
    // line.
    const QString passwordFile = file("dbpassword", "s3cret\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    settings.writeString(QStringLiteral("DBPASSWORDFILE"), passwordFile);
    const QString text = message(d.path());
    EXPECT_TRUE(text.contains(QStringLiteral("The database password cannot be used"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("open to others than its owner"))) << text.toStdString();
    // The advice has to quote the actual file, so that the technician can paste the command.
    EXPECT_TRUE(text.contains(QStringLiteral("chmod 600 '%1'").arg(passwordFile))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));
}

TEST_F(Connection, DeliveredDatabaseConnects)
{
    d.db.disconnect();
    kova::connectDatabase(db, settings, d.path());
    ASSERT_TRUE(db.connected());
    EXPECT_EQ(db.path(), d.path());
}

TEST(ServerConnection, RefusedPasswordIsToldWithoutIt)
{
    PrivateFirebird server;
    DeliveredDatabase d; // embedded; copied into the server's folder before any client opens it
    d.db.disconnect();
    ASSERT_TRUE(QFile::copy(d.path(), server.filePath(QStringLiteral("kova.fdb"))));
    QTemporaryDir settingsDir;
    kova::Settings settings(settingsDir.filePath(QStringLiteral("kova.conf")));
    fb::Database db;

    kova::connectDatabase(db, settings, server.databasePath(QStringLiteral("kova.fdb")));
    EXPECT_TRUE(db.connected()) << "the server's own password, from ISC_PASSWORD";

    // Kept both to put the environment right again and to search the message for it.
    const QByteArray right = qgetenv("ISC_PASSWORD");
    qputenv("ISC_PASSWORD", right + "x");
    try {
        // The same connection object is still open from the successful attempt, so this also
        // covers connecting again over a live connection.
        kova::connectDatabase(db, settings, server.databasePath(QStringLiteral("kova.fdb")));
        ADD_FAILURE() << "a wrong password connected";
    } catch (const kova::ConnectionError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("The database server refused the user name \"SYSDBA\" or its password.")))
            << e.what();
        // The wrong password is the right one plus "x", so a message that showed either of them
        // would contain this text.
        EXPECT_FALSE(e.message().contains(QString::fromUtf8(right))) << "a password is never shown";
    }
    // The environment belongs to the whole process, so the change must not outlast this attempt.
    qputenv("ISC_PASSWORD", right);
    // The earlier good connection is not kept when the new attempt fails.
    EXPECT_FALSE(db.connected());
}

} // namespace
