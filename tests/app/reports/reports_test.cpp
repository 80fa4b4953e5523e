// Reports and day end on a delivered database, with sales made through the till's own
// completion: the figures of a Z, the day end (saved, printed on a loopback printer, the Z
// advanced), the cash-up, the range reports, the trading-day list, and the reports screen.

#include "app/data/dm.h"
#include "app/debtors/journal.h"
#include "app/reports/dayend.h"
#include "app/reports/reports.h"
#include "app/reports/reportsscreen.h"
#include "app/till/completion.h"
#include "app/till/corrections.h"
#include "app/till/sale.h"
#include "app/data/refusal.h"
#include "platform/firebird/query.h"
#include "platform/printing/printing.h"
#include "platform/report/pages.h"
#include "platform/report/report.h"
#include "platform/widgets/navpane.h"
#include "tests/support/privatecups.h"
#include "tests/support/screenshots.h"
#include "tests/support/testtill.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Googletest finds this overload by argument-dependent lookup, so it must stand in the global
// namespace, where QString is declared, and not in the unnamed one below. With it, a failed
// matcher prints the text itself.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Writes the pages to memory under a fixed name, so two prepared reports give different bytes only
// when their pages differ.
QByteArray bytesOf(const kova::PreparedPages& pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pages.write(buffer, QStringLiteral("pages"));
    return buffer.data();
}

// Each test gets a started till with two items and one debtor, and makes its sales through the
// same completion code that the till uses. The expected cents in the tests rest on the prices set
// here.
class Reports : public TillTest {
protected:
    void SetUp() override
    {
        // Each test its own kova folder, so saved readings never meet another test's.
        previousKovaDir_ = qgetenv("KOVA_DIR");
        // Set before the till starts, so nothing is looked up in the previous folder.
        qputenv("KOVA_DIR", kovaDir.path().toUtf8());
        startTill(3);
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        dm->reg1.writeString("VAT1", "15");
        // Tests count the jobs on the loopback printer, so the sales must not add receipts to the
        // readings.
        dm->reg1.writeString("RECEIPTSTATUS", "OFF");
        // Both items share the department Bar but differ in stock-take category, so the department
        // and category reports group the same sales differently.
        for (const auto& [barcode, name, price, cat] : {std::tuple{"10", "Lager", 3.50, "Beer"},
                                                       std::tuple{"11", "Cola Can", 1.20, "Soft"}})
            run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD, ITEMCOUNT,"
                " STOCKTAKECAT) values (:B, :N, 'Bar', :P, 1, 0, 'VAT RATE 1', 1, 0, 100, :C)",
                {{"B", barcode}, {"N", name}, {"P", price}, {"C", cat}});
        // The number and name must match the debtor that sell() puts on an ACCOUNT tender.
        run("insert into DEBTORS (DEBTORNO, NAME1) values (42, 'Harbour Cafe')");
    }

    void TearDown() override { qputenv("KOVA_DIR", previousKovaDir_); }

    // Rings the barcodes up and tenders the total exactly (refunds: nothing tendered).
    void sell(std::initializer_list<const char*> barcodes, const char* type = "CASH")
    {
        // A failed ASSERT in this helper returns from the helper only. The failure is recorded,
        // but the calling test goes on to its next line.
        for (const char* barcode : barcodes)
            ASSERT_EQ(sale->ringUpBarcode(QString::fromLatin1(barcode)), kova::RingUp::Rung) << barcode;
        // The total is read after all ring-ups, so {"10", "11"} tenders 350 + 120 = 470 cents. A
        // negative total is raised to 0.
        kova::Tender tender{.type = QString::fromLatin1(type), .amountCents = std::max<qint64>(sale->totalCents(), 0)};
        if (tender.type == u"ACCOUNT") {
            tender.debtor = kova::Debtor{42, QStringLiteral("Harbour Cafe")};
            // The callback takes the transaction it is handed and posts the debtor's journal entry
            // in it, instead of opening one of its own.
            tender.postToDebtor = [](fb::Transaction& tx, const kova::DebtorPosting& p) { kova::postDebtorJournal(tx, p); };
        }
        const kova::Completion c = kova::completeSale(*sale, tender);
        ASSERT_EQ(c.outcome, kova::Completion::Outcome::Completed) << c.errors.join(", ").toStdString();
    }

    void refund(const char* barcode)
    {
        // Refund mode has to be on before the ring-up for the item to count as returned. Nothing
        // is tendered, because money goes out and not in.
        ASSERT_TRUE(kova::toggleRefundMode(*sale));
        ASSERT_EQ(sale->ringUpBarcode(QString::fromLatin1(barcode)), kova::RingUp::Rung);
        ASSERT_EQ(kova::completeSale(*sale, {.type = "CASH", .amountCents = 0}).outcome, kova::Completion::Outcome::Completed);
    }

    // Asks the database on each call, so a test that needs the number of the day being closed must
    // keep it before running the day end.
    qint64 z() { return kova::currentZ(dm->db1); }
    QString zFile(qint64 n) const { return kovaDir.filePath(QStringLiteral("ZREPS/Z%1.kpr").arg(n)); }

    QTemporaryDir kovaDir;
    QByteArray previousKovaDir_;
};

// Every tender type and a refund, through the completion: the Z's totals, its tender totals and
// one cashier's share.
TEST_F(Reports, FiguresOfAZAddUpTheSalesOfEachTender)
{
    sell({"10", "11"}, "CASH"); // 4.70
    sell({"10"}, "CARD");       // 3.50
    sell({"11"}, "CHEQUE");     // 1.20
    sell({"10"}, "VOUCHER");    // 3.50
    sell({"10"}, "ACCOUNT");    // 3.50
    refund("10");               // -3.50 cash
    const qint64 n = z();

    const kova::ZTotals t = kova::zTotals(dm->db1, n);
    EXPECT_EQ(t.zno, n);
    // 470 + 350 + 120 + 350 + 350 - 350 = 1290: the refund is taken off the sales.
    EXPECT_EQ(t.salesCents, 1290);
    EXPECT_GT(t.vatCents, 0);
    EXPECT_EQ(t.exVatCents, t.salesCents - t.vatCents);
    // Six items are sold and one comes back, which leaves 5, and 1290 / 5 gives the average of 258
    // checked next.
    EXPECT_DOUBLE_EQ(t.items, 5);
    EXPECT_EQ(t.itemAvgCents, 258);
    // The refund counts as a sale of its own: five sales and one refund make 6, and 1290 / 6 = 215
    // is the average sale.
    EXPECT_EQ(t.saleCount, 6);
    EXPECT_EQ(t.avgSaleCents, 215);

    fb::Query q(dm->db1, fb::Access::ReadOnly);
    std::vector<qint64> tenders;
    for (const QString& type : kova::tenderTypes) {
        // One query object is reopened for each tender type. The results follow the order of
        // kova::tenderTypes, which the expected list below must match.
        kova::openTenderTotal(q, n, type);
        tenders.push_back(kova::tenderTotalOf(q));
    }
    // Cash is 470 less the 350 refunded. The five amounts add up to the 1290 of the whole Z.
    EXPECT_THAT(tenders, ElementsAre(120, 120, 350, 350, 350)); // cash, cheque, card, voucher, account

    // All the sales were made as MANAGER, so that cashier's share equals the whole Z, while a name
    // without sales gets zeros and not an error.
    const kova::ZTotals own = kova::zTotals(dm->db1, n, QStringLiteral("MANAGER"));
    EXPECT_EQ(own.salesCents, 1290);
    EXPECT_EQ(own.saleCount, 6);
    const kova::ZTotals none = kova::zTotals(dm->db1, n, QStringLiteral("ANNA"));
    EXPECT_EQ(none.salesCents, 0);
    EXPECT_EQ(none.saleCount, 0);
    EXPECT_EQ(kova::zTotals(dm->db1, n + 1).salesCents, 0) << "the next Z has no rows yet";
}

// Refunds that cancel the sales leave a quantity of 0: the average per item is 0, and the day
// end runs.
TEST_F(Reports, ZWhoseQuantitiesCancelOutAveragesZero)
{
    PrivateCups cups;
    sell({"10"});
    refund("10");
    const kova::ZTotals t = kova::zTotals(dm->db1, z());
    // One sold and one returned make 0 items but still 2 sales, so the average per item has a
    // divisor of 0 while the average per sale does not.
    EXPECT_DOUBLE_EQ(t.items, 0);
    EXPECT_EQ(t.itemAvgCents, 0);
    EXPECT_EQ(t.saleCount, 2);
    kova::Report report;
    EXPECT_NO_THROW(kova::runDayEnd(dm->db1, report, PrivateCups::receiptPrinter));
}

// A day without sales is still read, saved and printed, and starts the next day; two day ends
// give Z n and Z n + 1; after the generator is set back to 1 the next day end replaces Z1. The
// saved reading loads back exactly as it was prepared.
TEST_F(Reports, DayEndSavesPrintsAndAdvances)
{
    PrivateCups cups;
    const qint64 n = z();
    kova::Report report;
    const kova::Reading empty = kova::runDayEnd(dm->db1, report, PrivateCups::receiptPrinter);
    EXPECT_EQ(empty.zno, n);
    // The day end returns the number it has read, and the file carries that same number. Only the
    // current Z moves on to n + 1.
    EXPECT_EQ(empty.savedPath, zFile(n));
    EXPECT_TRUE(QFile::exists(zFile(n)));
    EXPECT_EQ(empty.totals.salesCents, 0);
    EXPECT_TRUE(empty.printProblem.isEmpty()) << empty.printProblem.toStdString();
    EXPECT_EQ(z(), n + 1);
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 1));

    sell({"10", "11"});
    const kova::Reading second = kova::runDayEnd(dm->db1, report, PrivateCups::receiptPrinter);
    EXPECT_EQ(second.zno, n + 1);
    EXPECT_EQ(second.totals.salesCents, 470);
    // The order is that of kova::tenderTypes, with cash first. Tender types that were not used
    // still have an entry of 0.
    EXPECT_THAT(second.tenderCents, ElementsAre(470, 0, 0, 0, 0));
    EXPECT_TRUE(QFile::exists(zFile(n + 1)));
    EXPECT_EQ(z(), n + 2);

    kova::Report saved;
    kova::loadSavedReading(saved, kovaDir.filePath(QStringLiteral("ZREPS")), QStringLiteral("Z%1.kpr").arg(n + 1));
    // This comparison has to come before the next day end, because report still holds the pages of
    // Z n + 1 here and is reused below.
    EXPECT_EQ(bytesOf(saved.prepared()), bytesOf(report.prepared()));

    run("set generator ZNO to 1");
    // Gives an empty array if no Z1.kpr exists yet. In that case the later comparison shows only
    // that a reading with content was written.
    const QByteArray oldZ1 = [&] {
        QFile f(zFile(1));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // One Cola makes the new Z1 differ from the reading of an empty day, so the replacement can be
    // seen in the bytes.
    sell({"11"});
    const kova::Reading reset = kova::runDayEnd(dm->db1, report, PrivateCups::receiptPrinter);
    EXPECT_EQ(reset.zno, 1);
    QFile z1(zFile(1));
    ASSERT_TRUE(z1.open(QIODevice::ReadOnly));
    EXPECT_NE(z1.readAll(), oldZ1) << "Z1 replaced";
    // Going back to Z1 must leave the later readings in the folder.
    EXPECT_THAT(kova::savedReadings(kovaDir.filePath(QStringLiteral("ZREPS"))),
                ::testing::Contains(QStringLiteral("Z%1.kpr").arg(n + 1)));
}

// A template that cannot be read, or a ZREPS that cannot be made, stops the day end before
// anything is saved or printed and before the Z number moves.
TEST_F(Reports, DayEndThatCannotStartChangesNothing)
{
    const qint64 n = z();
    kova::Report report;
    {
        // A DAYEND.frf in the kova folder is used as the template. The inner block closes the file
        // at its end, so its text is on disk before the day end reads it.
        QFile broken(kovaDir.filePath(QStringLiteral("DAYEND.frf")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("page roll 80\nband nonsense\n");
    }
    EXPECT_THROW(kova::runDayEnd(dm->db1, report, PrivateCups::receiptPrinter), kova::ReportError);
    EXPECT_FALSE(QDir(kovaDir.filePath(QStringLiteral("ZREPS"))).exists());
    EXPECT_EQ(z(), n);

    // With the bad template gone, the day end can get as far as its folder, and the second failure
    // has a different cause from the first.
    QFile::remove(kovaDir.filePath(QStringLiteral("DAYEND.frf")));
    QFile blocker(kovaDir.filePath(QStringLiteral("ZREPS")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
    blocker.close();
    // Caught by hand because the full message is compared. ADD_FAILURE covers the case where
    // nothing is thrown, which would otherwise pass unnoticed.
    try {
        kova::runDayEnd(dm->db1, report, PrivateCups::receiptPrinter);
        ADD_FAILURE() << "the day end ran without its folder";
    } catch (const kova::Refusal& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create ") + QDir::toNativeSeparators(kovaDir.filePath(QStringLiteral("ZREPS"))));
    }
    EXPECT_EQ(z(), n);
}

// A cash-up saves under the cashier's name made safe for a file name, prints, and leaves the
// Z number alone; its figures are the cashier's own.
TEST_F(Reports, CashUpIsSavedInsideUserrepsWhateverTheName)
{
    PrivateCups cups;
    sell({"10"});
    const qint64 n = z();
    // The name is changed in both tables, since the cash-up has to find the cashier's sales in
    // JOURNAL under the name it is given. Used as a path unchanged, this name would lead out of
    // the folder.
    run("update USERS set NAME = '../../etc/pass:wd' where NAME = 'MANAGER'");
    run("update JOURNAL set USERS = '../../etc/pass:wd'");
    kova::Report report;
    const kova::Reading r = kova::runCashUp(dm->db1, report, QStringLiteral("../../etc/pass:wd"), PrivateCups::receiptPrinter);
    const QString folder = kovaDir.filePath(QStringLiteral("USERREPS"));
    // Compares the parent folder of the saved file, so a name that climbed out through ".." would
    // fail here even if the file had been written.
    EXPECT_EQ(QFileInfo(r.savedPath).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // The file name is U, the name with each slash and colon turned into an underscore, then the Z
    // number. Dots may stay, because without a slash they cannot lead to another folder. In Z 7 it
    // would be U.._.._etc_pass_wd7.kpr.
    EXPECT_THAT(kova::savedReadings(folder), ElementsAre(QStringLiteral("U.._.._etc_pass_wd%1.kpr").arg(n)));
    EXPECT_EQ(r.totals.salesCents, 350);
    EXPECT_TRUE(r.printProblem.isEmpty()) << r.printProblem.toStdString();
    EXPECT_EQ(z(), n);
    EXPECT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 1));
}

// The same text can be valid for one report and refused for another: "1.5" fails for item sales
// but is a proper lower bound for the other three.
TEST_F(Reports, ZBoundsAreWholeForItemSalesAndDecimalForTheOthers)
{
    using kova::RangeReport;
    EXPECT_THROW(kova::parseZRange(RangeReport::ItemSales, "1.5", "3"), kova::Refusal);
    EXPECT_THROW(kova::parseZRange(RangeReport::Turnover, "one", "3"), kova::Refusal);
    // Qt converts "nan" to a double without an error, so a check of the conversion alone would let
    // it through as a bound.
    EXPECT_THROW(kova::parseZRange(RangeReport::DepartmentSales, "1", "nan"), kova::Refusal);
    for (RangeReport r : {RangeReport::CategorySales, RangeReport::DepartmentSales, RangeReport::Turnover})
        EXPECT_DOUBLE_EQ(kova::parseZRange(r, "1.5", "99999").low, 1.5);
    // Spaces around the number are ignored.
    EXPECT_DOUBLE_EQ(kova::parseZRange(RangeReport::ItemSales, " 2 ", "7").low, 2);
}

// Sales in two Z numbers: each range report sums the Z numbers inside its bounds.
TEST_F(Reports, RangeReportsSumTheZNumbersInTheirBounds)
{
    // The expected rows need a first Z below 1.5, so that a range from 1.5 leaves it out, and
    // below 5, where the second sale goes.
    const qint64 first = z();
    sell({"10", "10", "11"});
    run("set generator ZNO to 5");
    sell({"10"});
    // Turns each row into "key|quantity|cents", so a whole report can be compared as a list of
    // strings, order included.
    const auto rows = [&](kova::RangeReport which, double low, double high) {
        fb::Query q(dm->db1, fb::Access::ReadOnly);
        kova::openRangeReport(q, which, {low, high});
        QStringList out;
        for (const kova::RangeRow& r : kova::rangeRowsOf(q))
            out.append(QStringLiteral("%1|%2|%3").arg(r.key.toString()).arg(r.qty).arg(r.valueCents));
        return out;
    };
    using kova::RangeReport;
    // Lager is 2 from the first Z plus 1 from Z 5, so 3 pieces and 1050 cents. This report is
    // sorted by item name and has no blank row.
    EXPECT_THAT(rows(RangeReport::ItemSales, first, 99999), ElementsAre("Cola Can|1|120", "Lager|3|1050"))
        << "closing rows are no item's sales";
    // The lower bound cuts off the first Z and leaves one Lager. The blank key is the group of
    // rows without a category, which adds no quantity and no value.
    EXPECT_THAT(rows(RangeReport::CategorySales, 1.5, 5), ElementsAre("|0|0", "Beer|1|350")) << "only Z 5";
    // An upper bound of 4.5 shuts out Z 5: two Lagers and a Cola make 3 pieces and 700 + 120 = 820
    // cents.
    EXPECT_THAT(rows(RangeReport::DepartmentSales, first, 4.5), ElementsAre("|0|0", "Bar|3|820"));
    // Turnover has one row for each Z, keyed by its number, with a quantity of 0 and the sales in
    // cents.
    EXPECT_THAT(rows(RangeReport::Turnover, first, 99999), ElementsAre(QStringLiteral("%1|0|820").arg(first), "5|0|350"));

    kova::Report report;
    kova::prepareRangeReport(dm->db1, report, RangeReport::ItemSales, {double(first), 99999});
    EXPECT_EQ(report.pageCount(), 1);
}

// Lager has 2 in stock against a minimum of 5, so it is listed with 20 - 2 = 18 to order. Cola has
// 9, which is above its minimum, and stays out although it is also below its ideal of 20.
TEST_F(Reports, ReorderListsItemsAtOrBelowTheirMinimum)
{
    run("update ITEMS set ITEMCOUNT = 2, MINLEVEL = 5, IDEAL = 20 where BARCODE = '10'");
    run("update ITEMS set ITEMCOUNT = 9, MINLEVEL = 5, IDEAL = 20 where BARCODE = '11'");
    fb::Query q(dm->db1, fb::Access::ReadOnly);
    kova::openReorder(q);
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value(QStringLiteral("NAME")).toString(), QStringLiteral("Lager"));
    EXPECT_DOUBLE_EQ(q.value(QStringLiteral("ORDERQTY")).toDouble(), 18);
    q.next();
    EXPECT_TRUE(q.eof());
}

// One row per Z and date, newest first: a trading day over midnight is there twice.
TEST_F(Reports, TradingDaysListEachZWithEachDate)
{
    // The rows go straight into JOURNAL because sales through the till could not be given chosen
    // dates. The first pair is there twice to show that equal rows become one entry.
    for (const auto& [zno, date] : {std::pair{1, QDate(2026, 3, 1)}, std::pair{1, QDate(2026, 3, 1)},
                                    std::pair{1, QDate(2026, 3, 2)}, std::pair{2, QDate(2026, 3, 2)},
                                    std::pair{4, QDate(2026, 3, 5)}})
        run("insert into JOURNAL (NAME, ZNO, DATE_) values ('x', :Z, :D)", {{"Z", zno}, {"D", date}});
    run("insert into JOURNAL (NAME, ZNO, DATE_) values ('undated', 4, NULL)");
    // Sorted by Z and then by date, both descending. The undated row makes a second entry for Z 4
    // with a null date, placed after the dated one.
    EXPECT_THAT(kova::zDays(dm->db1),
                ElementsAre(kova::ZDay{4, QDate(2026, 3, 5)}, kova::ZDay{4, QDate()}, kova::ZDay{2, QDate(2026, 3, 2)},
                            kova::ZDay{1, QDate(2026, 3, 2)}, kova::ZDay{1, QDate(2026, 3, 1)}));
}

// The screen as a manager uses it: today's figures, the day end, the cash-up with no cashier
// chosen, a bad bound, and the reprint of a saved reading.
TEST_F(Reports, ScreenShowsFiguresRunsTheDayEndAndReprints)
{
    PrivateCups cups;
    // The screen is given no printer name here, so the loopback printer has to be the default one
    // for its jobs to be counted.
    kova::setDefaultPrinter(PrivateCups::receiptPrinter);
    sell({"10", "11"});
    const qint64 n = z();
    kova::Treportfrm screen(*dm);
    screen.FormActivate();
    EXPECT_EQ(screen.zLabel()->text(), QString::number(n));
    EXPECT_EQ(screen.figure(QStringLiteral("Total Sales"))->text(), kova::currencyText(470));
    // Counts are shown with two decimals like the other figures, hence "2.00" for two items.
    EXPECT_EQ(screen.figure(QStringLiteral("Items"))->text(), QStringLiteral("2.00"));
    EXPECT_EQ(screen.figure(QStringLiteral("Sale Count"))->text(), QStringLiteral("1.00"));
    ASSERT_EQ(screen.zGrid()->rowCount(), 1);
    EXPECT_EQ(screen.cashiers()->currentIndex(), -1);
    EXPECT_EQ(screen.cashiers()->placeholderText(), QStringLiteral("1. Select a cashier"));

    // Without a chosen cashier the click does nothing at all: no message, no preview and no
    // folder.
    screen.CashUpClick();
    EXPECT_THAT(dialogs.errors, IsEmpty());
    EXPECT_THAT(dialogs.screens, IsEmpty());
    EXPECT_FALSE(QDir(kovaDir.filePath(QStringLiteral("USERREPS"))).exists()) << "nothing saved without a cashier";

    screen.zFrom(kova::RangeReport::ItemSales)->setText(QStringLiteral("1.5"));
    screen.RangeReportClick(kova::RangeReport::ItemSales);
    EXPECT_THAT(dialogs.errors, ElementsAre(QStringLiteral("'1.5' is not a valid integer value")));
    // Messages pile up in this list, and the checks after the day end expect it to be empty.
    dialogs.errors.clear();

    // The scripted answer stands for the reply to the screen's question. False is No, so the Z
    // number must stay as it was.
    dialogs.answers = {false};
    screen.DayEndClick();
    EXPECT_EQ(z(), n) << "No leaves the day open";
    dialogs.answers = {true};
    screen.DayEndClick();
    EXPECT_THAT(dialogs.errors, IsEmpty());
    EXPECT_EQ(z(), n + 1);
    EXPECT_EQ(dialogs.screens.size(), 1) << "the reading previewed";
    EXPECT_EQ(screen.zLabel()->text(), QString::number(n + 1));
    EXPECT_EQ(screen.figure(QStringLiteral("Total Sales"))->text(), kova::currencyText(0));
    // The new Z has no sales yet, so the first grid row is still the day just closed, and choosing
    // it brings back that day's figures.
    screen.zGridRowChosen(0);
    EXPECT_EQ(screen.zLabel()->text(), QString::number(n));
    EXPECT_EQ(screen.figure(QStringLiteral("Total Sales"))->text(), kova::currencyText(470));

    // Page 9 lists the saved Z readings, here the one from the day end above. Page 8, further
    // down, does the same for the cash-ups.
    screen.pages()->setCurrentIndex(9);
    QListWidget* list = screen.reprintList(9);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Z%1.kpr").arg(n));
    // No row is selected yet, so the click gives a message and no preview. The count of screens
    // therefore goes from 1 to 2 only with the next click.
    screen.ShowSelectedClick(9);
    EXPECT_THAT(dialogs.errors, ElementsAre(QStringLiteral("No saved report is selected")));
    list->setCurrentRow(0);
    screen.ShowSelectedClick(9);
    EXPECT_EQ(dialogs.screens.size(), 2);
    screen.PrintSelectedClick(9);
    EXPECT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 2)) << "the day end and the reprint";

    screen.pages()->setCurrentIndex(8);
    EXPECT_EQ(screen.reprintList(8)->count(), 0);
    // The earlier message is still in the list, so only the last one is checked. The folder is
    // missing because no cash-up was saved in this test.
    EXPECT_THAT(dialogs.errors.last().toStdString(), HasSubstr("USERREPS does not exist"));
}

} // namespace
