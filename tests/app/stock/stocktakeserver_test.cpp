// One till sells an item in a loop while a manager posts stock takes of its category, both on a
// private Firebird server: every sale is in the SOLD of exactly one period.

#include "app/data/delivered.h"
#include "app/stock/stocktake.h"
#include "app/till/completion.h"
#include "app/till/sale.h"
#include "platform/firebird/query.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/runsql.h"
#include "tests/support/testtill.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs a selling thread against a posting thread, each with its own till and connection, to show
// that no sale is lost or counted twice when a stock take resets SOLD. The database is created
// first and its connection closed, then the till thread sells item 10 until told to stop while the
// main thread posts the category. After the join, the history and the item's current SOLD together
// must equal the number of completed sales.
TEST(StockTakeOnServer, ASaleDuringThePostIsInExactlyOnePeriod)
{
    PrivateFirebird server;
    fb::Database db;
    kova::createDeliveredDatabase(db, server.filePath(QStringLiteral("kova.fdb")), QStringLiteral("2468"));
    runSql(db, "insert into ITEMS (BARCODE, NAME, DEPARTMENT, STOCKTAKECAT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD,"
               " ITEMCOUNT) values ('10', 'Lager', 'Bar', 'BEER', 3.50, 1, 0, 'VAT RATE 1', 1, 0, 1000)");
    // Other items of the category make each post take a while.
    runSql(db, "insert into ITEMS (BARCODE, NAME, STOCKTAKECAT, SOLD) select first 3000 'B' || n, 'Beer ' || n, 'BEER', 1"
               " from (select row_number() over () as n from RDB$TYPES a cross join RDB$TYPES b)");
    db.disconnect();
    const QString path = server.databasePath(QStringLiteral("kova.fdb"));
    kova::ScriptedDialogs dialogs;
    QTemporaryDir settings;
    TestTill seller(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    TestTill manager(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    ASSERT_TRUE(seller.dm->db1.connected() && manager.dm->db1.connected());

    std::atomic<bool> stop = false;
    std::atomic<int> sold = 0;
    // A plain list without a lock: the till thread alone writes it while it runs, and the main
    // thread reads it after the join. The two atomics are the values both threads use at the same
    // time.
    QStringList problems;
    std::thread till([&] {
        while (!stop) {
            if (seller.sale.ringUpBarcode(QStringLiteral("10")) != kova::RingUp::Rung) {
                problems.append(QStringLiteral("ring-up failed"));
                return;
            }
            const kova::Completion c = kova::completeSale(seller.sale, {.type = "CASH", .amountCents = 350});
            if (c.outcome != kova::Completion::Outcome::Completed)
                problems.append(c.errors.join(", "));
            else
                ++sold;
        }
    });
    int posts = 0;
    // At least 8 posts, then more until 20 sales are through, with 200 as the limit so that a till
    // that stopped on an error cannot keep the test running for ever.
    for (; posts < 8 || (sold < 20 && posts < 200); ++posts) {
        kova::postStockTake(*manager.dm, QStringLiteral("BEER"), {});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    stop = true;
    till.join();

    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_GE(sold, 20) << "the till sold while the stock takes posted";
    fb::Query q(manager.dm->db1, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("select (select sum(SOLD) from STOCKTAKEHIST where BARCODE = '10')"
                            " + (select SOLD from ITEMS where BARCODE = '10'),"
                            " (select count(distinct SEQNO) from STOCKTAKEHIST) from RDB$DATABASE"));
    q.open();
    EXPECT_EQ(q.value(0).toDouble(), sold.load()) << "the periods' SOLD add up to what was sold";
    // Each post wrote history rows under a number of its own, so the distinct numbers equal the
    // loop count.
    EXPECT_EQ(q.value(1).toInt(), posts);
}

} // namespace
