// The stock take, the cost of sales and bills of items through their stores, against a
// delivered database.

#include "app/data/dm.h"
#include "app/data/refusal.h"
#include "app/stock/bills.h"
#include "app/stock/stocktake.h"
#include "platform/firebird/query.h"
#include "platform/report/report.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/pdftext.h"
#include "tests/support/runsql.h"
#include "tests/support/testtdm.h"

#include <QDir>
#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

// Checks stock take posting, cost of sales and bills of items, with a new fixture and database for
// each test. Tests insert ITEMS rows, call the store functions and read the tables back as values
// joined by '|', to compare them with figures worked out by hand. Later steps build on what
// earlier calls of the same test left in ITEMS, the history and COS, so their order matters. The
// Bills fixture adds two components and a bill made from them, which its tests save, refuse,
// manufacture and delete.
void PrintTo(const QString& text, std::ostream* os); // items_test.cpp

namespace {

class StockBackOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings file goes into the temporary directory, so that what one test writes there
        // cannot reach another.
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        dm->DataModuleCreate();
        ASSERT_TRUE(dm->db1.connected());
        QDir(kova::kovaDir()).removeRecursively(); // the kova folder is shared by the tests
        // The history rows carry this value in ZEND, which is why the expected rows below have a 7
        // after the variance.
        run("set generator ZNO to 7");
    }

    void run(const char* sql, const SqlParams& params = {}) { runSql(dm->db1, sql, params); }
    QStringList column(const char* sql, const SqlParams& params = {}) { return firstColumn(dm->db1, sql, params); }
    // Each row of a select as its values joined by '|', numbers as short as they go (10, 0.3778).
    QStringList rows(const char* sql, const SqlParams& params = {})
    {
        fb::Query q(dm->db1, fb::Access::ReadOnly);
        q.setSql(QString::fromLatin1(sql));
        for (const auto& [name, value] : params)
            q.setParam(QString::fromLatin1(name), value);
        q.open();
        QStringList result;
        for (; !q.eof(); q.next()) {
            QStringList values;
            for (int c = 0; c < q.fieldCount(); ++c) {
                const QVariant v = q.value(c);
                values.append(v.typeId() == QMetaType::QString ? v.toString() : QString::number(v.toDouble(), 'g', 12));
            }
            result.append(values.join('|'));
        }
        return result;
    }

    void addItem(const char* barcode, const char* name, const char* dept, const char* cat, double open, double purchase,
                 double sold, double close, double cost, double price)
    {
        // OPEN and CLOSE are reserved words in Firebird and have to be quoted. ITEMCOUNT is fixed
        // at 33, a figure no other column of these tests uses, so that a post that changed it
        // would show up in the item rows.
        run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, STOCKTAKECAT, \"OPEN\", PURCHASE, SOLD, \"CLOSE\", COST,"
            " PRICE, ITEMCOUNT, VAT) values (:B, :N, :D, :C, :O, :P, :S, :CL, :COST, :PRICE, 33, 'VAT RATE 1')",
            {{"B", barcode}, {"N", name}, {"D", dept}, {"C", cat}, {"O", open}, {"P", purchase}, {"S", sold},
             {"CL", close}, {"COST", cost}, {"PRICE", price}});
    }

    template <typename Call>
    static QString refusal(Call call)
    {
        // Gives the message of a refusal, or an empty string when the call went through, so an
        // accepted entry fails the comparison with the expected text. Exceptions of other types
        // pass on to the test and fail it there.
        try {
            call();
        } catch (const kova::Refusal& r) {
            return r.message();
        }
        return {};
    }

    // Members are destroyed in reverse order, so dm goes first, while the dialogs, the directory
    // and the database it was opened on still exist. Keep dm last.
    DeliveredDatabase d;
    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
};

const char* historySql = "select BARCODE, \"OPEN\", PURCHASE, SOLD, \"CLOSE\", PRESENT, VARIENCE, ZEND,"
                         " COALESCE(STOCKTAKECAT, '') from STOCKTAKEHIST where SEQNO = :S order by BARCODE";
const char* itemsSql = "select BARCODE, \"OPEN\", PURCHASE, SOLD, \"CLOSE\", ITEMCOUNT from ITEMS order by BARCODE";

TEST_F(StockBackOffice, PostCopiesThePeriodToHistoryAndStartsTheNextOneFromTheCount)
{
    addItem("1", "GIN", "BAR", "SPIRITS", 10, 5, 8, 0, 2, 5);
    addItem("2", "LIME", "BAR", "FRUIT", 3, 0, 1, 2, 0.5, 1);
    // The count of GIN is still being typed on the grid when Post is pressed.
    const kova::PostedStockTake posted = kova::postStockTake(*dm, "", {{"1", std::nullopt, 6.0}});
    EXPECT_EQ(posted.items, 2);
    // PRESENT is open plus purchases less sold, and VARIENCE is the count less PRESENT. For GIN
    // that is 10 + 5 - 8 = 7 and 6 - 7 = -1, for LIME 3 + 0 - 1 = 2 and 2 - 2 = 0. The last value
    // is empty although both items have a category, because the history keeps the category that
    // was posted, not the item's own.
    EXPECT_THAT(rows(historySql, {{"S", posted.seqNo}}),
                ElementsAre("1|10|5|8|6|7|-1|7|", "2|3|0|1|2|2|0|7|"));
    // The count becomes the next opening stock, 6 for GIN and 2 for LIME, and purchases, sold and
    // count go back to 0.
    EXPECT_THAT(rows(itemsSql), ElementsAre("1|6|0|0|0|33", "2|2|0|0|0|33")) << "ITEMCOUNT is not touched";
    EXPECT_THAT(column("select count(*) from STOCKTAKEHIST where DATE_ = current_date"), ElementsAre("2"));
}

TEST_F(StockBackOffice, PostOfACategoryClosesOnlyItsItemsAndAnUnknownOneOnlyUsesANumber)
{
    addItem("1", "GIN", "BAR", "SPIRITS", 10, 5, 8, 6, 2, 5);
    addItem("2", "LIME", "BAR", "FRUIT", 3, 0, 1, 2, 0.5, 1);
    const kova::PostedStockTake spirits = kova::postStockTake(*dm, "SPIRITS", {});
    EXPECT_THAT(rows(historySql, {{"S", spirits.seqNo}}), ElementsAre("1|10|5|8|6|7|-1|7|SPIRITS"));
    // GIN starts its next period from 6, while LIME keeps 3, 0, 1 and 2 because its category was
    // not posted.
    EXPECT_THAT(rows(itemsSql), ElementsAre("1|6|0|0|0|33", "2|3|0|1|2|33"));

    const kova::PostedStockTake nobody = kova::postStockTake(*dm, "FROZEN", {});
    EXPECT_EQ(nobody.seqNo, spirits.seqNo + 1) << "the number is used up";
    EXPECT_EQ(nobody.items, 0);
    EXPECT_THAT(rows(itemsSql), ElementsAre("1|6|0|0|0|33", "2|3|0|1|2|33"));
    EXPECT_THAT(column("select count(*) from STOCKTAKEHIST"), ElementsAre("1"));
}

// A post that fails after the pending count was written: the count goes with the rollback, so
// what the manager typed is still pending and nothing half-done is left in the items.
TEST_F(StockBackOffice, FailedPostLeavesNeitherHistoryNorPendingCountsBehind)
{
    addItem("1", "GIN", "BAR", "SPIRITS", 10, 5, 8, 0, 2, 5);
    run("create exception FAULT 'injected fault'");
    // The trigger rejects the first history row, which is late enough for the typed figures to
    // have been written to ITEMS in the same transaction.
    run("create trigger FAULT for STOCKTAKEHIST before insert as begin exception FAULT; end");
    EXPECT_THROW(kova::postStockTake(*dm, "", {{"1", 9.0, 6.0}}), fb::Error);
    // Purchases are still 5 and the count still 0. Had the pending figures outlived the rollback,
    // they would read 9 and 6.
    EXPECT_THAT(rows(itemsSql), ElementsAre("1|10|5|8|0|33"));
    EXPECT_THAT(column("select count(*) from STOCKTAKEHIST"), ElementsAre("0"));
}

TEST_F(StockBackOffice, ARowSavesOnlyTheFiguresTyped)
{
    addItem("1", "GIN", "BAR", "SPIRITS", 10, 5, 8, 0, 2, 5);
    // An empty optional means the figure was not typed, so its column keeps its value: first the
    // count alone goes from 0 to 4, then purchases alone go from 5 to 7.
    kova::saveStockCount(*dm, {"1", std::nullopt, 4.0});
    EXPECT_THAT(rows(itemsSql), ElementsAre("1|10|5|8|4|33"));
    kova::saveStockCount(*dm, {"1", 7.0, std::nullopt});
    EXPECT_THAT(rows(itemsSql), ElementsAre("1|10|7|8|4|33"));

    fb::Query grid(dm->db1, fb::Access::ReadOnly);
    kova::openStockTakeItems(grid, "SPIRITS");
    ASSERT_FALSE(grid.eof());
    // Both saved figures take part: 10 + 7 - 8 = 9 should be present, and a count of 4 is 5 short
    // of that.
    EXPECT_EQ(grid.value("PRESENT").toDouble(), 9);
    EXPECT_EQ(grid.value("VARIENCE").toDouble(), -5);
    kova::openStockTakeItems(grid, "FRUIT");
    EXPECT_TRUE(grid.eof());
}

TEST_F(StockBackOffice, CostOfSalesPerDepartmentFromOneStockTake)
{
    // The worked example: A and B in one department; a department without sales gets PCOS 0.
    addItem("A", "ITEM A", "DELI", "", 10, 0, 6, 4, 2, 5);
    addItem("B", "ITEM B", "DELI", "", 0, 10, 5, 5, 1, 3);
    addItem("C", "ITEM C", "STORE", "", 2, 0, 0, 2, 1.5, 9);
    const kova::PostedStockTake first = kova::postStockTake(*dm, "", {});
    // D comes after the first post, so the first stock take has no history row for it and its
    // department must not appear in the cost of sales. The count sheet further down reads the
    // current items and does show it.
    addItem("D", "ITEM D", "LATER", "", 1, 1, 1, 1, 1, 1);
    const kova::PostedStockTake second = kova::postStockTake(*dm, "", {});

    const std::vector<kova::StockTakeEntry> entries = kova::stockTakeEntries(dm->db1);
    ASSERT_EQ(entries.size(), 2u) << "two stock takes of one day are two entries";
    EXPECT_EQ(entries[0].seqNo, first.seqNo);
    EXPECT_EQ(entries[1].seqNo, second.seqNo);
    EXPECT_EQ(entries[0].text(), QDate::currentDate().toString("MM/dd/yyyy") + "  No. " + QString::number(first.seqNo));

    // A row from an earlier calculation. It is missing from the expected rows, so filling COS has
    // to clear the table first.
    run("insert into COS (NAME) values ('LEFT OVER')");
    kova::fillCostOfSales(*dm, entries[0]);
    // Quantities are valued at cost and sales at price. DELI opens with 10 × 2 = 20, buys 10 × 1 =
    // 10, closes with 4 × 2 + 5 × 1 = 13 and turns over 6 × 5 + 5 × 3 = 45, so PCOS is (20 + 10 -
    // 13) / 45 = 0.3778. STORE has no turnover to divide by and gets 0.
    EXPECT_THAT(rows("select NAME, OPENC, PURCHC, CLOSEC, TOVER, PCOS from COS order by NAME"),
                ElementsAre("DELI|20|10|13|45|0.3778", "STORE|3|0|3|0|0"));

    // The reports prepare over their data sets with the default templates.
    fb::Query rows(dm->db1, fb::Access::ReadOnly);
    const struct {
        kova::StockTakeReport which;
        const char* shows;
    } reports[] = {{kova::StockTakeReport::Quantity, "ITEM A"},
                   {kova::StockTakeReport::Value, "ITEM B"},
                   {kova::StockTakeReport::CostOfSales, "DELI"},
                   {kova::StockTakeReport::CountSheet, "ITEM D"}};
    for (const auto& r : reports) {
        SCOPED_TRACE(kova::stockTakeTemplate(r.which).toStdString());
        // Each report needs its own data set opened first. Cost of sales reads the COS rows filled
        // above, the count sheet reads the items of all categories, and the other two read the
        // history of the first stock take.
        if (r.which == kova::StockTakeReport::CostOfSales)
            kova::openCostOfSales(rows);
        else if (r.which == kova::StockTakeReport::CountSheet)
            kova::openStockTakeItems(rows, "");
        else
            kova::openStockTakeRows(rows, entries[0]);
        kova::Report report;
        ASSERT_NO_THROW(kova::prepareStockTakeReport(report, r.which, rows));
        EXPECT_GE(report.pageCount(), 1);
        // Without a PDF reader on the machine the check ends at the page count, and the text is
        // not looked at.
        if (!canReadPdf())
            continue;
        const QString pdf = dir.filePath("report.pdf");
        report.exportPdf(pdf);
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdfText(file.readAll()).contains(r.shows));
    }
}

class Bills : public StockBackOffice {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the items and bill lines below are written
        // through the connection it opens.
        StockBackOffice::SetUp();
        addItem("11", "FLOUR", "BAKERY", "", 0, 0, 1, 0, 3, 4);
        addItem("12", "EGGS", "BAKERY", "", 0, 0, 0, 0, 4, 5);
        kova::addBillLine(*dm, "900", "CAKE", "11", 2);
        kova::addBillLine(*dm, "900", "CAKE", "12", 1);
        bill.product.barcode = "900";
        bill.product.name = "CAKE";
        bill.product.department = "BAKERY";
        bill.product.priceCents = 2000;
        // The cost is read from the stored lines, so both must have been added by now: 2 × 3.00 +
        // 1 × 4.00 = 10.00. The bill itself exists only in memory until a test saves it.
        bill.product.costCents = kova::billCostCents(dm->db1, "900");
        bill.product.stockTakeCat = "baked";
        bill.yield = 4;
        bill.autoManufacture = true;
    }

    kova::Bill bill;
};

TEST_F(Bills, CostIsTheSumOfTheLinesAndSavingWritesTheProductItem)
{
    EXPECT_EQ(bill.product.costCents, 1000);
    EXPECT_EQ(bill.product.profitCents(), 1000);
    kova::saveBill(*dm, bill, kova::BillSave::New);
    // The category typed as "baked" is stored in capitals, and PROFFIT is the price of 20 less the
    // cost of 10.
    EXPECT_THAT(rows("select BARCODE, NAME, PRICE, COST, PROFFIT, YIELD, AUTOMANUFACTURE, STOCKTAKECAT, ITEMCOUNT,"
                     " IDEAL from ITEMS where BARCODE = '900'"),
                ElementsAre("900|CAKE|20|10|10|4|T|BAKED|0|0"));
    fb::Query list(dm->db1, fb::Access::ReadOnly);
    kova::openBillList(list);
    ASSERT_FALSE(list.eof());
    EXPECT_EQ(list.value("BOQCODE").toString(), "900");
    EXPECT_EQ(list.value("AMOUNT").toDouble(), 10);
    list.next();
    EXPECT_TRUE(list.eof()) << "one bill, however many lines";

    // Saved again, an existing product keeps the columns the editor does not own.
    run("update ITEMS set ITEMCOUNT = 5 where BARCODE = '900'");
    bill.product.priceCents = 2500;
    kova::saveBill(*dm, bill, kova::BillSave::Existing);
    EXPECT_THAT(rows("select PRICE, ITEMCOUNT from ITEMS where BARCODE = '900'"), ElementsAre("25|5"));
    const std::optional<kova::Bill> loaded = kova::loadBill(dm->db1, "900");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->product.priceCents, 2500);
    EXPECT_EQ(loaded->yield, 4);
    EXPECT_TRUE(loaded->autoManufacture);

    // Deleting a bill removes its lines and also the product item that saving it created.
    kova::deleteBill(*dm, "900");
    EXPECT_THAT(column("select count(*) from BOQ"), ElementsAre("0"));
    EXPECT_THAT(column("select count(*) from ITEMS where BARCODE = '900'"), ElementsAre("0"));
}

TEST_F(Bills, RefusedEntriesWriteNothing)
{
    // Once saved, 900 is both a bill code and an item barcode. The cases below expect the bill
    // message for it, so the check for bills comes before the one for items.
    kova::saveBill(*dm, bill, kova::BillSave::New);
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"empty code", [&] { kova::checkNewBillCode(dm->db1, ""); }, "ERROR, ENTER A BILL CODE"},
        {"bill code taken", [&] { kova::checkNewBillCode(dm->db1, "900"); }, "ERROR, BILL CODE EXISTS"},
        {"item barcode taken", [&] { kova::checkNewBillCode(dm->db1, "11"); }, "ERROR, BARCODE CODE EXISTS"},
        {"no component", [&] { kova::addBillLine(*dm, "900", "CAKE", "", 1); }, "The information you entered is not valid"},
        {"component gone", [&] { kova::addBillLine(*dm, "900", "CAKE", "77", 1); }, "The information you entered is not valid"},
        {"no name", [&] { kova::Bill b = bill; b.product.name.clear(); kova::saveBill(*dm, b, kova::BillSave::Existing); }, "ERROR - ENTER A BILL CODE AND NAME"},
        {"name of another item", [&] { kova::Bill b = bill; b.product.name = "EGGS"; kova::saveBill(*dm, b, kova::BillSave::Existing); }, "This name exists please change it"},
        {"new bill over an item", [&] { kova::Bill b = bill; b.product.barcode = "11"; kova::saveBill(*dm, b, kova::BillSave::New); }, "ERROR, BARCODE CODE EXISTS"},
        {"batch 0", [&] { kova::manufacture(*dm, "900", 0); }, "Error enter a valid batch quantity"},
        {"no bill chosen", [&] { kova::manufacture(*dm, "", 1); }, "Choose the bill to manufacture"},
        {"bill without lines", [&] { kova::manufacture(*dm, "11", 1); }, "The bill 11 has no items to manufacture from"},
    };
    // Taken after the save and before the first refused call, so a write by any of the cases shows
    // as a difference afterwards.
    const QStringList before = rows("select BARCODE, NAME, SOLD from ITEMS order by BARCODE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.call), c.message);
    }
    EXPECT_EQ(rows("select BARCODE, NAME, SOLD from ITEMS order by BARCODE"), before);
    EXPECT_THAT(column("select count(*) from BOQ"), ElementsAre("2"));
    EXPECT_THAT(column("select count(*) from BOQ where BOQCODE = '11'"), ElementsAre("0"));
}

TEST_F(Bills, ManufactureMovesSoldOfComponentsAndProductAndCanBeReversed)
{
    kova::saveBill(*dm, bill, kova::BillSave::New);
    EXPECT_EQ(kova::billYield(dm->db1, "900"), 4);
    EXPECT_EQ(kova::manufacture(*dm, "900", 3), 12);
    // Three batches with a yield of 4 make 12. Components go up by batches times line quantity,
    // FLOUR 1 + 3 × 2 = 7 and EGGS 0 + 3 × 1 = 3, while the product's SOLD goes down by 12, which
    // counts as stock gained. ITEMCOUNT stays as it was.
    EXPECT_THAT(rows("select BARCODE, SOLD, ITEMCOUNT from ITEMS order by BARCODE"),
                ElementsAre("11|7|33", "12|3|33", "900|-12|0"));
    // A negative batch takes the same path with the signs turned, so SOLD returns to the figures
    // from before, including the 1 FLOUR started with.
    EXPECT_EQ(kova::manufacture(*dm, "900", -3), -12);
    EXPECT_THAT(rows("select BARCODE, SOLD from ITEMS order by BARCODE"),
                ElementsAre("11|1", "12|0", "900|0"));

    kova::deleteBillLine(*dm, "900", "12");
    // Only the flour line is left, 2 × 3.00.
    EXPECT_EQ(kova::billCostCents(dm->db1, "900"), 600);
    fb::Query lines(dm->db1, fb::Access::ReadOnly);
    kova::openBillReportLines(lines, std::nullopt);
    kova::Report report;
    ASSERT_NO_THROW(kova::prepareBillReport(report, lines));
    EXPECT_GE(report.pageCount(), 1);
}

} // namespace
