// One till sells in a loop while another runs day ends, both on a private Firebird server:
// every sale is in exactly one Z reading, and each reading still matches its Z afterwards.

#include "app/data/delivered.h"
#include "app/reports/dayend.h"
#include "app/reports/reports.h"
#include "app/till/completion.h"
#include "app/till/sale.h"
#include "platform/firebird/query.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/runsql.h"
#include "tests/support/testtill.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Two tills with their own settings files and connections work on one database: the seller in a
// second thread, the manager in this one. Twelve day ends run during the selling and a thirteenth
// after it, so the readings together must add up to the seller's own count of completed sales.
TEST(DayEndOnServer, EverySaleIsInExactlyOneZReading)
{
    PrivateFirebird server;
    fb::Database db;
    kova::createDeliveredDatabase(db, server.filePath(QStringLiteral("kova.fdb")), QStringLiteral("2468"));
    runSql(db, "insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD, ITEMCOUNT)"
               " values ('10', 'Lager', 'Bar', 3.50, 1, 0, 'VAT RATE 1', 1, 0, 1000)");
    db.disconnect();
    const QString path = server.databasePath(QStringLiteral("kova.fdb"));
    QTemporaryDir kovaDir;
    const QByteArray previousKovaDir = qgetenv("KOVA_DIR");
    qputenv("KOVA_DIR", kovaDir.path().toUtf8());
    kova::ScriptedDialogs dialogs;
    QTemporaryDir settings;
    TestTill seller(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    TestTill manager(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    ASSERT_TRUE(seller.dm->db1.connected() && manager.dm->db1.connected());

    // Only this flag is shared while both threads run. The seller thread alone writes sold and
    // problems, and they are read after join(), so they need no lock.
    std::atomic<bool> stop = false;
    int sold = 0;
    QStringList problems;
    std::thread till([&] {
        while (!stop) {
            // A failed ring-up ends the thread early instead of looping on a broken sale, and the
            // recorded problem then fails the test.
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

    std::vector<kova::Reading> readings;
    for (int i = 0; i < 12; ++i) {
        kova::Report report;
        readings.push_back(kova::runDayEnd(manager.dm->db1, report, QString())); // no printer: reading only
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    stop = true;
    // The seller must be finished before the last day end, or a sale could be posted after the
    // final reading and be missing from the sum.
    till.join();
    kova::Report last;
    readings.push_back(kova::runDayEnd(manager.dm->db1, last, QString()));
    qputenv("KOVA_DIR", previousKovaDir);

    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    qint64 readSales = 0;
    int salesInReadings = 0;
    for (size_t i = 0; i < readings.size(); ++i) {
        const kova::Reading& r = readings[i];
        if (i > 0) {
            // Z numbers without gaps matter for the range check at the end, which looks only below
            // the first and above the last number.
            EXPECT_EQ(r.zno, readings[i - 1].zno + 1) << "each day end reads the next Z";
        }
        // Nothing was posted under this Z after its reading.
        const kova::ZTotals now = kova::zTotals(manager.dm->db1, r.zno);
        // The totals are computed again from the database, so a sale that slipped into a Z after
        // its reading shows up as a difference here.
        EXPECT_EQ(now.salesCents, r.totals.salesCents) << "Z " << r.zno;
        EXPECT_EQ(now.saleCount, r.totals.saleCount) << "Z " << r.zno;
        readSales += r.totals.salesCents;
        salesInReadings += int(r.totals.saleCount);
    }
    EXPECT_GT(sold, 12) << "the till sold while the day ends ran";
    EXPECT_EQ(salesInReadings, sold);
    // Each sale is one Lager at 3.50, so 20 sales, for example, must give 7000 cents.
    EXPECT_EQ(readSales, 350 * qint64(sold));
    fb::Query outside(manager.dm->db1, fb::Access::ReadOnly);
    outside.setSql(QStringLiteral("select count(*) from JOURNAL where ZNO < :LO or ZNO > :HI"));
    outside.setParam(QStringLiteral("LO"), readings.front().zno);
    outside.setParam(QStringLiteral("HI"), readings.back().zno);
    outside.open();
    EXPECT_EQ(outside.value(0).toInt(), 0) << "no sale outside the Z numbers read";
}

} // namespace
