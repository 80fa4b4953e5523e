// kova-admin as an installer runs it: bad arguments are refused with a clear message and leave
// no file behind; a good call makes a database the program can open.

#include "app/data/pin.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/settings/settings.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What one run of the tool left behind: its exit code and all it wrote to standard error. Standard
// output is not kept, so the tests can only check messages sent to the error stream.
struct Outcome {
    int exitCode;
    QString err;
};

// config: the terminal's settings file it sees (KOVA_CONFIG); none: one nobody reads. input: its
// standard input.
Outcome kovaAdmin(const QStringList& args, const QString& envPin = {}, const QString& config = {},
                  const QByteArray& input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A KOVA_FIRST_PIN inherited from the shell that runs the tests would reach the tool and hide
    // the "no first PIN" refusal, so it goes first and only the test's own value comes back.
    env.remove("KOVA_FIRST_PIN");
    if (!envPin.isEmpty())
        env.insert("KOVA_FIRST_PIN", envPin);
    // Lives until the function returns, after the wait for the process. Its folder is empty, so
    // KOVA_CONFIG names a file that does not exist and the machine's own settings stay out of the
    // test.
    QTemporaryDir unused;
    env.insert("KOVA_CONFIG", config.isEmpty() ? unused.filePath("kova.conf") : config);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KOVA_ADMIN), args);
    p.write(input);
    // Ends the tool's standard input. With "-" and no input it then meets the end at once and can
    // report that there is no PIN, where an open channel would keep it waiting.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

QString pinFile(const QTemporaryDir& dir, const char* name, const QByteArray& content, QFile::Permissions permissions)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    writeFile(path, content, permissions);
    return path;
}

// The first user's PIN of a database, checked by logging it on.
bool firstPinIs(const QString& path, const QString& pin)
{
    // Opens its own connection on each call, so it sees only what has been committed. The PIN is
    // hashed with a hasher made from the same database and looked up by that hash. No matching row
    // gives false, as does a row under a name other than MANAGER.
    fb::Database db;
    db.setPath(path);
    db.connect();
    fb::Query q(db);
    q.setSql(QStringLiteral("select NAME from USERS where PIN=:PIN"));
    q.setParam("PIN", kova::PinHasher(db).hash(pin));
    q.open();
    return !q.eof() && q.value(0).toString() == QLatin1String("MANAGER");
}

TEST(KovaAdmin, BadArgumentsAreRefusedAndLeaveNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kova.fdb");
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Readable by its owner alone, so the tool can refuse this file only for the letters in it,
    // not for its permissions.
    const QString lettersFile = pinFile(dir, "letters", "12ab\n", ownerOnly);
    // The reverse case: a valid PIN in a file that group and others can read, so only the
    // permissions can cause the refusal.
    const QString openFile = pinFile(dir, "open", "1234\n", ownerOnly | QFile::ReadGroup | QFile::ReadOther);
    const struct {
        QStringList args;
        QString envPin;
        // A part of the message expected on standard error, not the whole text.
        const char* says;
        QByteArray input;
    } cases[] = {
        {{}, {}, "expected a command", {}},
        {{"create-db"}, "1234", "expected a command", {}},
        {{"make-db", path}, "1234", "unknown command", {}},
        {{"create-db", path}, {}, "no first PIN", {}},
        {{"create-db", path, "--first-pin-file"}, {}, "needs a file name", {}},
        {{"create-db", path, "--first-pin", "1234"}, {}, "could read the PIN in the process list", {}},
        {{"create-db", path, "--first-pin-file", lettersFile}, {}, "1 to 12 digits", {}},
        {{"create-db", path, "--first-pin-file", "-"}, {}, "1 to 12 digits", "12ab\n"},
        {{"create-db", path, "--first-pin-file", "-"}, {}, "no first PIN", {}},
        {{"create-db", path, "--first-pin-file", openFile}, {}, "is open to others than its owner", {}},
        {{"create-db", path, "--first-pin-file", dir.filePath("none")}, {}, "cannot read the first PIN file", {}},
        {{"create-db", dir.filePath("no/such/folder/kova.fdb")}, "1234", "does not exist", {}},
    };
    // The cases share one database path, and no case may create it; a file left by one would make
    // the later checks fail too.
    for (const auto& c : cases) {
        const Outcome r = kovaAdmin(c.args, c.envPin, {}, c.input);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("12ab")) << "a PIN is never printed";
        EXPECT_FALSE(QFile::exists(path));
    }
}

// The second call carries a different PIN, 1111. That 97531 still logs on afterwards shows the
// refused call left the existing database alone.
TEST(KovaAdmin, CreatesADatabaseWithTheGivenFirstPinAndRefusesToOverwriteIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kova.fdb");
    ASSERT_EQ(kovaAdmin({"create-db", path}, "97531").exitCode, 0);

    const Outcome again = kovaAdmin({"create-db", path}, "1111");
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(again.err.contains("exists already"));
    EXPECT_TRUE(firstPinIs(path, "97531"));
}

TEST(KovaAdmin, FirstPinComesFromAFileOrStandardInputBeforeTheEnvironment)
{
    QTemporaryDir dir;
    // Only the first line counts, and its carriage return must go too: "8642\r\nsecond line\n" has
    // to give the PIN 8642.
    const QString file = pinFile(dir, "first-pin", "8642\r\nsecond line\n", QFile::ReadOwner);
    const struct {
        const char* name;
        QStringList pinArgs;
        QByteArray input;
        const char* pin;
    } cases[] = {
        {"file.fdb", {"--first-pin-file", file}, {}, "8642"},
        {"input.fdb", {"--first-pin-file", "-"}, "7531\n", "7531"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // The environment offers 1111 in each case, so a database that answers to the file's or
        // the input's PIN proves the order of precedence.
        const Outcome r = kovaAdmin(QStringList{"create-db", path} + c.pinArgs, "1111", {}, c.input);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(firstPinIs(path, QString::fromLatin1(c.pin))) << c.name;
        EXPECT_FALSE(firstPinIs(path, "1111")) << c.name;
    }
}

// A scanner's digits and Enter ring an item up on a demo terminal, and its receipts and bills
// are the demo shop's; a delivered site's terminal starts with no keys bound.
TEST(KovaAdmin, TheDemoBindsItsTillKeysAndWritesItsShopsDocuments)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("kova.conf");
    ASSERT_EQ(kovaAdmin({"create-db", dir.filePath("site.fdb")}, "97531", config).exitCode, 0);
    EXPECT_FALSE(QFile::exists(config));

    // Bound before the demo runs, to a key other than the F5 the demo would give it, so an
    // overwritten binding would show.
    kova::Settings(config).writeString("CASHKEY", "Ctrl+C");
    const Outcome demo = kovaAdmin({"demo", dir.filePath("demo.fdb")}, "97531", config);
    ASSERT_EQ(demo.exitCode, 0) << demo.err.toStdString();
    const kova::Settings settings(config);
    EXPECT_EQ(settings.readString("PRODUCTKEY"), "Enter");
    EXPECT_EQ(settings.readString("CARDKEY"), "F6");
    EXPECT_EQ(settings.readString("CASHKEY"), "Ctrl+C") << "the site's own binding stays";

    for (const char* name : {"receipt.frf", "bill.frf"}) {
        QFile document(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(document.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(document.readAll().contains("Harbour Cafe & Deli")) << name;
    }
}

} // namespace

namespace {

// A script's backup and restore: the file lands in the backup folder under the next number,
// and a restore brings the database back as it was at the backup.
TEST(KovaAdmin, BacksUpAndRestoresForScripts)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("kova.fdb");
    ASSERT_EQ(kovaAdmin({"create-db", db}, "2468").exitCode, 0);
    const QString backups = dir.filePath("kovaback");
    ASSERT_TRUE(QDir().mkpath(backups));
    // kovaAdmin copies this process's environment for the tool, which is how the backup folder
    // reaches it.
    qputenv("KOVA_BACKUP_DIR", backups.toUtf8());
    const QString config = dir.filePath("kova.conf");

    const Outcome backup = kovaAdmin({"backup", db}, {}, config);
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    const QStringList files = QDir(backups).entryList({"*.gbk"});
    ASSERT_EQ(files.size(), 1);
    // The settings file is new, so the count starts at nothing and the first backup is number 1,
    // in the file name and in BACKCOUNT alike.
    EXPECT_TRUE(files[0].startsWith("1kova ")) << files[0].toStdString();
    EXPECT_EQ(kova::Settings(config).readInteger("BACKCOUNT"), 1);

    {
        // The block ends the query and the connection before the restore works on the same
        // database.
        fb::Database d;
        d.setPath(db);
        d.connect();
        fb::Query q(d);
        q.setSql(QStringLiteral("delete from USERS"));
        q.exec();
        q.commit();
    }
    // Proves the deletion took hold, so the PIN that works after the restore can only have come
    // from the backup.
    EXPECT_FALSE(firstPinIs(db, "2468"));
    EXPECT_EQ(kovaAdmin({"restore", QDir(backups).filePath(files[0]), db}, {}, config).exitCode, 0);
    EXPECT_TRUE(firstPinIs(db, "2468"));
    const Outcome missing = kovaAdmin({"restore", dir.filePath("none.gbk"), db}, {}, config);
    // A restore that fails returns 1, unlike the 2 for refused arguments, and the first PIN must
    // still log on.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("the database is as it was")) << missing.err.toStdString();
    EXPECT_TRUE(firstPinIs(db, "2468"));
}

} // namespace
