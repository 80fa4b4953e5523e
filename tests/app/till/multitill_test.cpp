// Two tills on one database served by a private Firebird server, completing sales of the same
// items at the same time: stock figures add up, invoice numbers are unique, no journal row is
// lost. The server's own security is checked too, since the tills rely on it.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/data/worktables.h"
#include "app/stock/grv.h"
#include "app/till/completion.h"
#include "app/till/corrections.h"
#include "app/till/sale.h"
#include "app/till/tables.h"
#include "app/till/tillprint.h"
#include "platform/firebird/query.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/testtill.h"
#include "tests/support/runsql.h"

#include <QSet>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr int salesPerTill = 30;

class MultiTill : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made with the embedded engine, then opened by everyone through the server.
        kova::createDeliveredDatabase(db, server.filePath(QStringLiteral("kova.fdb")), QStringLiteral("2468"));
        db.disconnect();
        path = server.databasePath(QStringLiteral("kova.fdb"));
        db.setPath(path);
        server.setCredentials(db);
        db.connect();
        for (const auto& [barcode, name, price] : {std::tuple{"10", "Lager", 3.50}, std::tuple{"11", "Cola Can", 1.20}})
            run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD, ITEMCOUNT)"
                " values (:B, :N, 'Bar', :P, 1, 0, 'VAT RATE 1', 1, 0, 1000)",
                {{"B", barcode}, {"N", name}, {"P", price}});
    }

    void run(const char* sql, const SqlParams& params = {}) { runSql(db, sql, params); }

    QVariant scalar(const char* sql)
    {
        fb::Query q(db);
        q.setSql(QString::fromLatin1(sql));
        q.open();
        const QVariant v = q.value(0);
        q.commit();
        return v;
    }

    PrivateFirebird server;
    fb::Database db;
    QString path;
    kova::ScriptedDialogs dialogs;
};

// One till: its data module (terminal number), the logged-on user and the sale engine.
struct Till : TestTill {
    using TestTill::TestTill;

    // Rings up a lager and a cola and pays them exactly, salesPerTill times.
    void sell()
    {
        for (int i = 0; i < salesPerTill; ++i) {
            if (sale.ringUpBarcode(QStringLiteral("10")) != kova::RingUp::Rung
                || sale.ringUpBarcode(QStringLiteral("11")) != kova::RingUp::Rung) {
                problems.append(QStringLiteral("ring-up failed"));
                return;
            }
            const kova::Completion c = kova::completeSale(sale, {.type = "CASH", .amountCents = 470});
            if (c.outcome != kova::Completion::Outcome::Completed || !c.errors.isEmpty())
                problems.append(QStringLiteral("sale %1: %2").arg(i).arg(c.errors.join(", ")));
            invoices.append(c.invoiceNo);
        }
    }

    QList<qint64> invoices;
    QStringList problems;
};

TEST_F(MultiTill, ServerAcceptsOnlyTheSysdbaPassword)
{
    EXPECT_EQ(qEnvironmentVariable("ISC_PASSWORD"), server.password());
    EXPECT_FALSE(server.password().isEmpty());
    fb::Database wrong;
    wrong.setPath(path);
    wrong.setCredentials(QStringLiteral("SYSDBA"), server.password() + QStringLiteral("x"));
    EXPECT_THROW(wrong.connect(), fb::Error);
    fb::Database right;
    right.setPath(path);
    server.setCredentials(right);
    EXPECT_NO_THROW(right.connect());
}

TEST_F(MultiTill, ConcurrentSalesOfTheSameItemsAllCount)
{
    QTemporaryDir settings;
    Till till1(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    Till till2(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    ASSERT_TRUE(till1.dm->db1.connected() && till2.dm->db1.connected()) << dialogs.errors.join('\n').toStdString();

    // The program copies its templates into place on first use, unguarded; real tills are separate
    // processes, these two share one, so the copy is made before they start.
    kova::printKitchenOrders(*till1.dm, 0, 0);
    kova::consolidate(*till1.dm);
    kova::printReceipt(*till1.dm, 0, 0);

    std::latch start(2);
    const auto sell = [&start](Till& till) {
        start.arrive_and_wait();
        till.sell();
    };
    std::thread t1(sell, std::ref(till1));
    std::thread t2(sell, std::ref(till2));
    t1.join();
    t2.join();

    EXPECT_THAT(till1.problems, ::testing::IsEmpty());
    EXPECT_THAT(till2.problems, ::testing::IsEmpty());
    const int sales = 2 * salesPerTill;
    for (const char* barcode : {"10", "11"}) {
        fb::Query q(db);
        q.setSql(QStringLiteral("select SOLD, ITEMCOUNT from ITEMS where BARCODE = :B"));
        q.setParam("B", barcode);
        q.open();
        EXPECT_DOUBLE_EQ(q.value(0).toDouble(), sales) << barcode;
        EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 1000 - sales) << barcode;
        q.commit();
    }

    const QList<qint64> all = till1.invoices + till2.invoices;
    EXPECT_EQ(QSet<qint64>(all.begin(), all.end()).size(), sales) << "every invoice number is unique";
    // Two lines and the closing row per sale, each sale whole under its own invoice number.
    EXPECT_EQ(scalar("select count(*) from JOURNAL").toInt(), 3 * sales);
    EXPECT_EQ(scalar("select count(*) from (select INVOICENO from JOURNAL group by INVOICENO"
                     " having count(*) = 3 and count(TOTAL) = 1 and sum(PRICE) = 4.70)")
                  .toInt(),
              sales);
    EXPECT_EQ(scalar("select count(*) from TEMPR1").toInt() + scalar("select count(*) from TEMPR2").toInt(), 0);

    // The tills took turns: the invoice numbers of one till are not one unbroken run.
    std::vector<qint64> first(till1.invoices.begin(), till1.invoices.end());
    EXPECT_NE(first.back() - first.front(), salesPerTill - 1) << "the two tills did not sell at the same time";
}

// Deliveries booked in the back office while a till sells the same item: every sale and every
// receipt counts, whichever waited for the other.
TEST_F(MultiTill, GoodsReceivedWhileATillSellsTheItemAddUp)
{
    QTemporaryDir settings;
    Till till(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    Till office(path, settings.filePath(QStringLiteral("office.conf")), 2);
    ASSERT_TRUE(till.dm->db1.connected() && office.dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
    kova::printKitchenOrders(*till.dm, 0, 0); // templates copied before the threads start
    kova::consolidate(*till.dm);
    kova::printReceipt(*till.dm, 0, 0);

    constexpr int receipts = 20;
    QStringList officeProblems;
    std::latch start(2);
    std::thread selling([&] {
        start.arrive_and_wait();
        till.sell();
    });
    std::thread receiving([&] {
        start.arrive_and_wait();
        for (int i = 0; i < receipts; ++i) {
            try {
                kova::receiveGoods(*office.dm, {QStringLiteral("10"), 5, 120});
            } catch (const std::exception& e) {
                officeProblems.append(QString::fromUtf8(e.what()));
            }
        }
    });
    selling.join();
    receiving.join();

    EXPECT_THAT(till.problems, ::testing::IsEmpty());
    EXPECT_THAT(officeProblems, ::testing::IsEmpty());
    EXPECT_DOUBLE_EQ(scalar("select ITEMCOUNT from ITEMS where BARCODE = '10'").toDouble(),
                     1000 - salesPerTill + 5 * receipts);
    EXPECT_DOUBLE_EQ(scalar("select PURCHASE from ITEMS where BARCODE = '10'").toDouble(), 5 * receipts);
    EXPECT_DOUBLE_EQ(scalar("select SOLD from ITEMS where BARCODE = '10'").toDouble(), salesPerTill);
    EXPECT_EQ(scalar("select count(*) from GRVJOURNAL where BARCODE = '10' and GRVQTY = 5").toInt(), receipts);
}

// Each till keeps the number of its own last sale: another till selling in between moves the
// generator, not what this till journals its corrections under.
TEST_F(MultiTill, ErrorCorrectionJournalsUnderTheTillsOwnLastInvoice)
{
    QTemporaryDir settings;
    Till till1(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    Till till2(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    ASSERT_TRUE(till1.dm->db1.connected() && till2.dm->db1.connected()) << dialogs.errors.join('\n').toStdString();

    ASSERT_EQ(till1.sale.ringUpBarcode(QStringLiteral("10")), kova::RingUp::Rung);
    const kova::Completion own = kova::completeSale(till1.sale, {.type = "CASH", .amountCents = 350});
    ASSERT_EQ(own.outcome, kova::Completion::Outcome::Completed);
    EXPECT_EQ(till1.dm->lastInvoiceNo, own.invoiceNo);
    ASSERT_EQ(till2.sale.ringUpBarcode(QStringLiteral("11")), kova::RingUp::Rung);
    const kova::Completion other = kova::completeSale(till2.sale, {.type = "CASH", .amountCents = 120});
    ASSERT_GT(other.invoiceNo, own.invoiceNo);

    ASSERT_EQ(till1.sale.ringUpBarcode(QStringLiteral("11")), kova::RingUp::Rung);
    ASSERT_EQ(kova::correctError(till1.sale, till1.dm->lastInvoiceNo), kova::Correction::Done);
    EXPECT_EQ(scalar("select INVOICENO from VOIDJOURNAL").toLongLong(), own.invoiceNo);
}

// Four tills starting at the same moment make their work tables at once, colliding on the
// system tables; each gets its tables, and each then sells.
TEST_F(MultiTill, TillsStartingTogetherAllSell)
{
    constexpr int tills = 4;
    std::latch start(tills);
    std::vector<std::string> failures(tills);
    std::vector<std::thread> threads;
    for (int t = 0; t < tills; ++t)
        threads.emplace_back([&, t] {
            try {
                fb::Database connection;
                connection.setPath(path);
                server.setCredentials(connection);
                connection.connect();
                start.arrive_and_wait();
                kova::ensureWorkTables(connection, 11 + t);
            } catch (const std::exception& e) {
                failures[size_t(t)] = e.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_THAT(failures, ::testing::Each(::testing::IsEmpty()));

    QTemporaryDir settings;
    for (int t = 0; t < tills; ++t) {
        Till till(path, settings.filePath(QStringLiteral("till%1.conf").arg(t)), 11 + t);
        ASSERT_TRUE(till.dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        ASSERT_EQ(till.sale.ringUpBarcode(QStringLiteral("10")), kova::RingUp::Rung) << "till " << t;
        EXPECT_EQ(kova::completeSale(till.sale, {.type = "CASH", .amountCents = 350}).outcome,
                  kova::Completion::Outcome::Completed);
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

// Each terminal's sale is its own: the lines one rings up are not on the other's till, and each
// completion posts only its own.
TEST_F(MultiTill, TerminalsKeepTheirOwnSales)
{
    QTemporaryDir settings;
    Till till1(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    Till till2(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    ASSERT_EQ(till1.sale.ringUpBarcode(QStringLiteral("10")), kova::RingUp::Rung);
    ASSERT_EQ(till1.sale.ringUpBarcode(QStringLiteral("10")), kova::RingUp::Rung);
    ASSERT_EQ(till2.sale.ringUpBarcode(QStringLiteral("11")), kova::RingUp::Rung);
    EXPECT_EQ(till1.sale.totalCents(), 700);
    EXPECT_EQ(till2.sale.totalCents(), 120);

    const kova::Completion second = kova::completeSale(till2.sale, {.type = "CASH", .amountCents = 120});
    ASSERT_EQ(second.outcome, kova::Completion::Outcome::Completed);
    till1.sale.refresh();
    EXPECT_EQ(till1.sale.totalCents(), 700) << "the other till's completion left this sale alone";
    EXPECT_EQ(scalar("select count(*) from JOURNAL where BARCODE = '10'").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from JOURNAL where BARCODE = '11'").toInt(), 1);
}

// Two tills reaching for the same parked table at the same moment, round after round: one gets
// it, the other is told it is in use and has nothing on its till, so every line the winners add
// is parked exactly once.
TEST_F(MultiTill, TwoTillsPickingUpOneTableAtOnceGetItOnce)
{
    constexpr int rounds = 10;
    run("insert into CURTABLE (TABLENO, USERNAME) values (12, 'MANAGER')");
    QTemporaryDir settings;
    Till till1(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    Till till2(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    kova::Tables tables1(till1.sale);
    kova::Tables tables2(till2.sale);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::latch start(2);
        bool got1 = false;
        bool got2 = false;
        const auto pickUp = [&start](kova::Tables& tables, bool& got) {
            start.arrive_and_wait();
            got = tables.pickUp(12);
        };
        std::thread t1(pickUp, std::ref(tables1), std::ref(got1));
        std::thread t2(pickUp, std::ref(tables2), std::ref(got2));
        t1.join();
        t2.join();
        ASSERT_NE(got1, got2) << "exactly one till has the table";
        Till& winner = got1 ? till1 : till2;
        Till& loser = got1 ? till2 : till1;
        EXPECT_EQ(loser.sale.statusText(), " TABLE 12 IN USE");
        EXPECT_EQ(loser.sale.totalCents(), 0);
        EXPECT_EQ(winner.sale.totalCents(), 120 * round);
        ASSERT_EQ(winner.sale.ringUpBarcode(QStringLiteral("11")), kova::RingUp::Rung);
        ASSERT_TRUE((got1 ? tables1 : tables2).place());
    }
    EXPECT_EQ(scalar("select count(*) from TABLEDATA where TABLENO = 12 and NAME = 'Cola Can'").toInt(), rounds);
    EXPECT_EQ(scalar("select count(*) from TEMPR1").toInt() + scalar("select count(*) from TEMPR2").toInt(), 0);
}

// Two waiters open tables at two tills; one joins three of them, the joined table is picked up
// at the other till and tendered: every line is posted once, and no table is left behind.
TEST_F(MultiTill, TablesOfTwoWaitersJoinedAndTenderedElsewherePostEveryLineOnce)
{
    QTemporaryDir settings;
    Till till1(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    Till till2(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    kova::Sale anna(*till1.dm, kova::LoggedOnUser{QStringLiteral("ANNA"), {QStringLiteral("TABLES"), QStringLiteral("ALLTABLES")}},
                    [] { return qint64(0); });
    kova::Sale ben(*till2.dm, kova::LoggedOnUser{QStringLiteral("BEN"), {QStringLiteral("TABLES")}}, [] { return qint64(0); });
    kova::Tables annaTables(anna);
    kova::Tables benTables(ben);
    const auto serve = [](kova::Sale& sale, kova::Tables& tables, int tableNo, const char* barcode) {
        ASSERT_TRUE(tables.open(tableNo)) << sale.statusText().toStdString();
        ASSERT_EQ(sale.ringUpBarcode(QString::fromLatin1(barcode)), kova::RingUp::Rung);
        ASSERT_TRUE(tables.place());
    };
    serve(anna, annaTables, 9, "10");
    serve(ben, benTables, 4, "11");
    serve(anna, annaTables, 6, "10");

    annaTables.showOpenTables();
    ASSERT_TRUE(annaTables.join({9, 6, 4}));
    EXPECT_EQ(scalar("select USERNAME from CURTABLE where TABLENO = 4").toString(), "BEN");
    EXPECT_EQ(scalar("select count(*) from CURTABLE").toInt(), 1);

    ASSERT_TRUE(benTables.pickUp(4)) << "the joined table keeps its waiter";
    EXPECT_EQ(ben.totalCents(), 820);
    const kova::Completion c =
        kova::completeSale(ben, {.type = "CASH", .amountCents = 820, .table = benTables.hold()});
    ASSERT_EQ(c.outcome, kova::Completion::Outcome::Completed) << c.errors.join(", ").toStdString();
    EXPECT_EQ(scalar("select count(*) from JOURNAL where TOTAL is null").toInt(), 3);
    EXPECT_DOUBLE_EQ(scalar("select sum(PRICE) from JOURNAL").toDouble(), 8.20);
    EXPECT_EQ(scalar("select count(*) from CURTABLE").toInt() + scalar("select count(*) from TABLEDATA").toInt(), 0);
}

} // namespace
