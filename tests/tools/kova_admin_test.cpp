// kova-admin as an installer runs it: bad arguments are refused with a clear message and leave
// no file behind; a good call makes a database the program can open.

#include "app/data/pin.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/settings/settings.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QString err;
};

// config: the terminal's settings file it sees (KOVA_CONFIG); none: one nobody reads.
Outcome kovaAdmin(const QStringList& args, const QString& envPin = {}, const QString& config = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KOVA_FIRST_PIN");
    if (!envPin.isEmpty())
        env.insert("KOVA_FIRST_PIN", envPin);
    QTemporaryDir unused;
    env.insert("KOVA_CONFIG", config.isEmpty() ? unused.filePath("kova.conf") : config);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KOVA_ADMIN), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

TEST(KovaAdmin, BadArgumentsAreRefusedAndLeaveNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kova.fdb");
    const struct {
        QStringList args;
        QString envPin;
        const char* says;
    } cases[] = {
        {{}, {}, "expected a command"},
        {{"create-db"}, "1234", "expected a command"},
        {{"make-db", path}, "1234", "unknown command"},
        {{"create-db", path}, {}, "no first PIN"},
        {{"create-db", path, "--first-pin"}, {}, "needs a value"},
        {{"create-db", path, "--first-pin", "12ab"}, {}, "1 to 12 digits"},
        {{"create-db", dir.filePath("no/such/folder/kova.fdb")}, "1234", "does not exist"},
    };
    for (const auto& c : cases) {
        const Outcome r = kovaAdmin(c.args, c.envPin);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("12ab")) << "a PIN is never printed";
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(KovaAdmin, CreatesADatabaseWithTheGivenFirstPinAndRefusesToOverwriteIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kova.fdb");
    ASSERT_EQ(kovaAdmin({"create-db", path}, "97531").exitCode, 0);

    const Outcome again = kovaAdmin({"create-db", path, "--first-pin", "1111"});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(again.err.contains("exists already"));

    fb::Database db;
    db.setPath(path);
    db.connect();
    fb::Query q(db);
    q.setSql(QStringLiteral("select NAME from USERS where PIN=:PIN"));
    q.setParam("PIN", kova::PinHasher(db).hash("97531"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value(0).toString(), "MANAGER");
}

// A scanner's digits and Enter ring an item up on a demo terminal, and its receipts and bills
// are the demo shop's; a delivered site's terminal starts with no keys bound.
TEST(KovaAdmin, TheDemoBindsItsTillKeysAndWritesItsShopsDocuments)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("kova.conf");
    ASSERT_EQ(kovaAdmin({"create-db", dir.filePath("site.fdb")}, "97531", config).exitCode, 0);
    EXPECT_FALSE(QFile::exists(config));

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
