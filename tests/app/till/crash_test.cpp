// A till killed at the worst moments: while it starts, with a sale rung up, right after a
// completion reported success, and while it holds a restaurant table.
// The till runs in a child process of this program (the same binary, "--child"), which the test
// kills outright; the database must validate, the next start must sell, a sale in progress must
// be gone without a trace and a completed one must be whole.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/till/completion.h"
#include "app/till/tables.h"
#include "platform/firebird/query.h"
#include "tests/support/delivereddb.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/runsql.h"
#include "tests/support/testtdm.h"
#include "tests/support/testtill.h"

#include <QApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// What a child till does, told by its first argument after "--child"; it reports each step done
// on its own line of standard output.
int runChild(const QStringList& args)
{
    const QString action = args.value(0);
    const QString database = args.value(1);
    const int terminal = args.value(2).toInt();
    QTemporaryDir settings;
    kova::ScriptedDialogs dialogs;
    auto report = [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    if (action == QLatin1String("start")) {
        auto dm = makeTestTdm(database, settings.filePath(QStringLiteral("kova.conf")), terminal);
        dm->DataModuleCreate();
        report(dm->db1.connected() && dialogs.errors.isEmpty() ? QStringLiteral("started") : dialogs.errors.join(' '));
        return 0;
    }
    TestTill till(database, settings.filePath(QStringLiteral("kova.conf")), terminal);
    if (!dialogs.errors.isEmpty()) {
        report(dialogs.errors.join(' '));
        return 1;
    }
    if (action == QLatin1String("hold")) {
        kova::Tables tables(till.sale);
        report(tables.pickUp(args.value(3).toInt()) ? QStringLiteral("held") : till.sale.statusText());
        QThread::sleep(60); // until killed
        return 0;
    }
    fb::Query lines(till.dm->worktx);
    lines.setSql(QStringLiteral("select count(*) from TEMPR%1").arg(terminal));
    lines.open();
    report(QStringLiteral("lines %1").arg(lines.value(0).toLongLong()));
    lines.close();
    for (const char* barcode : {"10", "11"})
        if (till.sale.ringUpBarcode(QString::fromLatin1(barcode)) != kova::RingUp::Rung)
            report(QStringLiteral("not rung"));
    report(QStringLiteral("rung"));
    if (action == QLatin1String("sell")) {
        const kova::Completion c = kova::completeSale(till.sale, {.type = "CASH", .amountCents = 470});
        report(c.outcome == kova::Completion::Outcome::Completed ? QStringLiteral("completed %1").arg(c.invoiceNo)
                                                                  : c.errors.join(' '));
    }
    if (args.contains(QLatin1String("--wait")))
        QThread::sleep(60); // until killed
    return 0;
}

class TillKilled : public ::testing::Test {
protected:
    void SetUp() override
    {
        runSql(d.db, "insert into ITEMS (BARCODE, NAME, PRICE, COST, PROFFIT, VAT, SOLD, ITEMCOUNT) values"
                     " ('10', 'Lager', 3.50, 1, 2.5, 'VAT RATE 1', 0, 100)");
        runSql(d.db, "insert into ITEMS (BARCODE, NAME, PRICE, COST, PROFFIT, VAT, SOLD, ITEMCOUNT) values"
                     " ('11', 'Cola Can', 1.20, 1, 0.2, 'VAT RATE 1', 0, 100)");
        d.db.disconnect(); // the children have the database to themselves
    }

    // Starts a child till; it is killed by the test or when the test ends.
    QProcess& child(const QStringList& args)
    {
        auto* p = new QProcess;
        children.emplace_back(p);
        p->start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + args);
        EXPECT_TRUE(p->waitForStarted());
        return *p;
    }

    // The child's next line of output, or what went wrong.
    static QString nextLine(QProcess& p)
    {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(30000))
                return QStringLiteral("(no line; exit %1: %2)").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError()));
        return QString::fromUtf8(p.readLine()).trimmed();
    }

    // The child's lines until it ends by itself.
    QStringList run(const QStringList& args)
    {
        QProcess& p = child(args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    static void kill(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }

    // gfix's full validation finds no error. Warnings are allowed: a process killed outright may
    // leave a page's fullness flags out of step with its pointer page, which the engine tolerates
    // and mends itself; counts of errors are what a damaged database reports.
    void expectValid()
    {
        QProcess gfix;
        gfix.start(QStringLiteral("gfix"), {"-v", "-full", d.path(), "-user", "SYSDBA"});
        ASSERT_TRUE(gfix.waitForFinished(60000));
        EXPECT_EQ(gfix.exitCode(), 0);
        const QString report = QString::fromUtf8(gfix.readAllStandardOutput() + gfix.readAllStandardError());
        QStringList findings;
        for (const QString& line : report.split(u'\n')) {
            const QString finding = line.trimmed();
            if (!finding.isEmpty() && finding != QLatin1String("Summary of validation errors") && !finding.contains(QLatin1String(" warnings")))
                findings << finding;
        }
        EXPECT_EQ(findings.join(u'\n').toStdString(), "") << report.toStdString();
    }

    QStringList column(const char* sql)
    {
        fb::Database db;
        db.setPath(d.path());
        db.connect();
        return firstColumn(db, sql);
    }

    DeliveredDatabase d;
    std::vector<std::unique_ptr<QProcess>> children;
};

// A till that has run before is started and killed over and over, at moments spread over its
// whole start (connection, work tables, theme): each time the database validates and the next
// start sells.
TEST_F(TillKilled, StartsKilledAtRandomMomentsLeaveASoundDatabaseThatSells)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gfix")).isEmpty())
        GTEST_SKIP() << "gfix is not installed";
    ASSERT_EQ(run({"start", d.path(), "5"}), QStringList("started")); // its work tables are made
    expectValid();
    QRandomGenerator random(14); // the same moments on every run
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess& starting = child({"start", d.path(), "5"});
        QThread::msleep(random.bounded(600));
        kill(starting);
        expectValid();
        EXPECT_EQ(run({"sell", d.path(), "5"}).value(2), QStringLiteral("completed %1").arg(round + 2));
    }
}

TEST_F(TillKilled, RungUpSaleIsGoneAndACompletedSaleIsWhole)
{
    QProcess& ringing = child({"ring", d.path(), "3", "--wait"});
    EXPECT_EQ(nextLine(ringing), "lines 0");
    EXPECT_EQ(nextLine(ringing), "rung");
    kill(ringing);
    EXPECT_EQ(run({"check", d.path(), "3"}).value(0), "lines 0") << "the killed sale is not on the till";
    EXPECT_EQ(column("select count(*) from JOURNAL"), QStringList("0"));
    EXPECT_EQ(column("select sum(SOLD) from ITEMS"), QStringList("0"));

    QProcess& selling = child({"sell", d.path(), "3", "--wait"});
    nextLine(selling);
    nextLine(selling);
    const QString completed = nextLine(selling);
    ASSERT_TRUE(completed.startsWith("completed ")) << completed.toStdString();
    kill(selling); // at once, while the till shows the change
    const QString invoice = completed.section(u' ', 1);
    EXPECT_EQ(column("select count(*) from JOURNAL"), QStringList("3")) << "two lines and the closing row";
    EXPECT_EQ(column("select distinct INVOICENO from JOURNAL"), QStringList(invoice));
    EXPECT_EQ(column("select SOLD from ITEMS order by BARCODE"), QStringList({"1", "1"}));
    EXPECT_EQ(run({"check", d.path(), "3"}).value(0), "lines 0");
    expectValid();
}

// A till that dies holding a table takes its hold with it: on the server, another till that was
// refused the table a moment before gets it, with its parked lines, as soon as the till is gone.
TEST_F(TillKilled, TableHeldByAKilledTillIsFreeForAnotherTillAtOnce)
{
    PrivateFirebird server;
    fb::Database db;
    kova::createDeliveredDatabase(db, server.filePath(QStringLiteral("kova.fdb")), QStringLiteral("2468"));
    db.disconnect();
    const QString path = server.databasePath(QStringLiteral("kova.fdb"));
    db.setPath(path);
    server.setCredentials(db);
    db.connect();
    runSql(db, "insert into CURTABLE (TABLENO, USERNAME) values (12, 'MANAGER')");
    runSql(db, "insert into TABLEDATA (TABLENO, NAME, PRICE, QTY) values (12, 'Lager', 3.5, 1)");

    QProcess& holding = child({"hold", path, "3", "12", "--wait"});
    ASSERT_EQ(nextLine(holding), "held");
    QTemporaryDir settings;
    TestTill till(path, settings.filePath(QStringLiteral("kova.conf")), 4);
    kova::Tables tables(till.sale);
    EXPECT_FALSE(tables.pickUp(12));
    EXPECT_EQ(till.sale.statusText(), " TABLE 12 IN USE");

    kill(holding);
    EXPECT_TRUE(tables.pickUp(12)) << till.sale.statusText().toStdString();
    EXPECT_EQ(till.sale.totalCents(), 350);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KOVA_CONFIG", (home.path() + "/kova.conf").toUtf8());
    qputenv("KOVA_DIR", (home.path() + "/kova").toUtf8());
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return runChild(args.mid(1));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
