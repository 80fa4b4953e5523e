// Restaurant tables against a delivered database and the private cupsd: orders placed over
// several visits reach the kitchen printers once each, the tendered table closes, and a table
// at one till is held there against every other till until it is placed or tendered.

#include "app/data/dm.h"
#include "app/till/completion.h"
#include "app/till/sale.h"
#include "app/till/tables.h"
#include "app/users/logon.h"
#include "platform/firebird/error.h"
#include "platform/firebird/query.h"
#include "tests/support/pdftext.h"
#include "tests/support/privatecups.h"
#include "tests/support/testtill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using kova::Completion;
using kova::StatusColour;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int terminalNo = 6;

class RestaurantTables : public TillTest {
protected:
    void SetUp() override
    {
        startTill(terminalNo);
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        configure(*dm);
        // Burger and fries for the grill (kitchen printer 1), pudding for the pastry (2).
        for (const auto& [barcode, name, price, printer] :
             {std::tuple{"10", "Burger", 9.50, 1}, std::tuple{"11", "Fries", 3.00, 1}, std::tuple{"12", "Pudding", 4.50, 2}})
            run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD, ITEMCOUNT,"
                " KITCHENPRINTER) values (:B, :N, 'Food', :P, 1, 0, 'VAT RATE 1', 1, 0, 100, :K)",
                {{"B", barcode}, {"N", name}, {"P", price}, {"K", printer}});
        // Failures injected on demand: a row in FAULTS names the table whose writes fail.
        run("create table FAULTS (TBL varchar(31))");
        run("create exception FAULT 'injected fault'");
        for (const char* table : {"TABLEDATA", "JOURNAL"})
            run(QStringLiteral("create trigger %1_FAULT for %1 before insert as begin"
                               " if (exists(select * from FAULTS where TBL = '%1')) then exception FAULT; end")
                    .arg(QLatin1String(table))
                    .toLatin1()
                    .constData());
        tables = std::make_unique<kova::Tables>(*sale);
    }

    void configure(kova::Tdm& till)
    {
        till.reg1.writeString("CLEARKEY", "Esc");
        till.reg1.writeString("RECEIPT_PRINTER", PrivateCups::receiptPrinter);
        till.reg1.writeString("RECEIPTSTATUS", "ON");
        till.reg1.writeString("KP1", PrivateCups::kitchen1);
        till.reg1.writeString("KP2", PrivateCups::kitchen2);
    }

    // A second till on the same database, the same user logged on.
    struct OtherTill {
        OtherTill(const QString& database, const QString& settings) : till(database, settings, 7) {}
        TestTill till;
        kova::Tables tables{till.sale};
    };
    std::unique_ptr<OtherTill> otherTill()
    {
        auto other = std::make_unique<OtherTill>(d.path(), settingsDir.filePath(QStringLiteral("till7.conf")));
        configure(*other->till.dm);
        return other;
    }

    void ring(std::initializer_list<const char*> barcodes)
    {
        for (const char* b : barcodes)
            ASSERT_EQ(sale->ringUpBarcode(QString::fromLatin1(b)), kova::RingUp::Rung) << b;
    }

    QStringList parked(int tableNo)
    {
        return firstColumn(dm->db1, "select NAME from TABLEDATA where TABLENO = :T order by DATE_, TIME_", {{"T", tableNo}});
    }
    QStringList open() { return firstColumn(dm->db1, "select TABLENO from CURTABLE order by TABLENO"); }
    // The till's own lines, which only its worktx sees: name and PLACED.
    QStringList saleLines()
    {
        fb::Query q(dm->worktx);
        q.setSql(QStringLiteral("select NAME, PLACED from TEMPR6 order by DATE_, TIME_"));
        q.open();
        QStringList lines;
        for (; !q.eof(); q.next())
            lines.append(q.value(0).toString() + u' ' + q.value(1).toString());
        return lines;
    }
    void inject(const char* table) { run("insert into FAULTS (TBL) values (:T)", {{"T", table}}); }
    void heal() { run("delete from FAULTS"); }

    PrivateCups cups;
    std::unique_ptr<kova::Tables> tables;
};

TEST_F(RestaurantTables, OrdersPlacedOverTwoVisitsReachTheKitchenOnceAndTheTenderedTableCloses)
{
    // A receipt printer with a driver, so that the receipt's text can be read back.
    const QString receiptPrinter = QStringLiteral("tablereceipt");
    cups.addPdfQueue(receiptPrinter);
    dm->reg1.writeString("RECEIPT_PRINTER", receiptPrinter);
    ASSERT_TRUE(tables->open(12));
    EXPECT_EQ(tables->label(), "12");
    ring({"10", "11"});
    ASSERT_TRUE(tables->place());
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen1, 1));
    EXPECT_THAT(parked(12), ElementsAre("Burger", "Fries"));
    EXPECT_THAT(saleLines(), IsEmpty());
    EXPECT_EQ(tables->label(), "...");
    EXPECT_EQ(sale->hint(), "The order has been saved ready for the next transaction, use the table button to re-open the table");

    ASSERT_TRUE(tables->pickUp(12));
    EXPECT_THAT(saleLines(), ElementsAre("Burger T", "Fries T")) << "both are in the kitchen already";
    EXPECT_EQ(sale->totalCents(), 1250);
    ring({"12"});
    ASSERT_TRUE(tables->place());
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen2, 1));
    EXPECT_EQ(cups.jobs(PrivateCups::kitchen1).size(), 1) << "burger and fries are not ordered again";
    EXPECT_THAT(parked(12), ElementsAre("Burger", "Fries", "Pudding"));

    ASSERT_TRUE(tables->pickUp(12));
    const Completion c = kova::completeSale(*sale, {.type = "CASH", .amountCents = 2000, .table = tables->hold()});
    ASSERT_EQ(c.outcome, Completion::Outcome::Completed) << c.errors.join(", ").toStdString();
    EXPECT_THAT(open(), IsEmpty());
    EXPECT_THAT(parked(12), IsEmpty());
    EXPECT_EQ(tables->label(), "...");
    EXPECT_EQ(firstColumn(dm->db1, "select count(*) from JOURNAL where TOTAL is null"), QStringList("3"));
    EXPECT_EQ(cups.jobs(PrivateCups::kitchen1).size() + cups.jobs(PrivateCups::kitchen2).size(), 2)
        << "the completion sends nothing to the kitchen again";

    // The drawer's five bytes, then the receipt.
    ASSERT_TRUE(cups.waitForJobs(receiptPrinter, 6));
    const QByteArray receipt = cups.jobs(receiptPrinter).last();
    ASSERT_TRUE(receipt.startsWith("%PDF"));
    if (!canReadPdf())
        GTEST_SKIP() << "the receipt's text cannot be read back here";
    EXPECT_THAT(pdfText(receipt).toStdString(), HasSubstr("Table 12"));
}

TEST_F(RestaurantTables, RefusalsSayWhyAndChangeNothing)
{
    const auto other = otherTill();
    kova::Sale& otherSale = other->till.sale;
    ASSERT_TRUE(tables->open(12));
    ring({"10"});

    EXPECT_FALSE(other->tables.open(12));
    EXPECT_EQ(otherSale.statusText(), "ERROR 12 TABLE EXISTS,");
    EXPECT_EQ(otherSale.statusColour(), StatusColour::Red);
    EXPECT_EQ(otherSale.hint(), "This table number is already in use on the system possibly by another waiter.");

    EXPECT_FALSE(other->tables.pickUp(12)) << "the table is at the first till";
    EXPECT_EQ(otherSale.statusText(), " TABLE 12 IN USE");
    EXPECT_THAT(otherSale.hint().toStdString(), HasSubstr("Table 12 is in use at another till"));
    EXPECT_EQ(other->tables.label(), "...");

    EXPECT_FALSE(tables->open(13));
    EXPECT_EQ(sale->statusText(), " Error -table open");
    EXPECT_FALSE(tables->pickUp(12));
    EXPECT_EQ(sale->hint(), "A table is already opened, you can not open it again");

    EXPECT_FALSE(other->tables.pickUp(99));
    EXPECT_EQ(otherSale.statusText(), " TABLE NOT FOUND");
    EXPECT_EQ(otherSale.hint(), "The table selected is not found could be a finger error, press Esc");

    ASSERT_EQ(otherSale.ringUpBarcode(QStringLiteral("11")), kova::RingUp::Rung);
    EXPECT_FALSE(other->tables.place());
    EXPECT_EQ(otherSale.statusText(), " Error -no table open");
    EXPECT_EQ(otherSale.look(), kova::SaleLook::Error);

    EXPECT_THAT(open(), ElementsAre("12"));
    EXPECT_THAT(parked(12), IsEmpty());
    EXPECT_THAT(saleLines(), ElementsAre("Burger F"));
    EXPECT_EQ(tables->label(), "12");

    // Placed, the table is free for the other till, which gets every line.
    ASSERT_TRUE(tables->place());
    runSql(other->till.dm->worktx, "delete from TEMPR7");
    ASSERT_TRUE(other->tables.pickUp(12));
    EXPECT_EQ(otherSale.totalCents(), 950);
    EXPECT_FALSE(tables->pickUp(12));
    EXPECT_EQ(sale->statusText(), " TABLE 12 IN USE");
}

TEST_F(RestaurantTables, WaitersWithoutAllTablesSeeOnlyTheirOwnEitherWay)
{
    run("insert into CURTABLE (TABLENO, USERNAME) values (3, 'ANNA')");
    run("insert into CURTABLE (TABLENO, USERNAME) values (5, 'BEN')");
    const struct {
        const char* waiter;
        QSet<QString> rights;
        QStringList shown, afterFirstSwitch, afterSecondSwitch;
        bool mayPickUpFive;
    } cases[] = {
        {"ANNA", {"TABLES"}, {"3"}, {"3"}, {"3"}, false},
        {"BEN", {"TABLES"}, {"5"}, {"5"}, {"5"}, true},
        {"ANNA", {"TABLES", "ALLTABLES"}, {"3", "5"}, {"3"}, {"3", "5"}, true},
    };
    const auto listed = [this] {
        QStringList numbers;
        dm->curtableqr.fetchAll();
        for (int row = 0; row < dm->curtableqr.rowCount(); ++row)
            numbers.append(dm->curtableqr.valueAt(row, dm->curtableqr.fieldIndex("TABLENO")).toString());
        return numbers;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.waiter + QStringList(c.rights.values()).join(',')).toStdString());
        kova::Sale waiterSale(*dm, kova::LoggedOnUser{c.waiter, c.rights}, [] { return qint64(0); });
        kova::Tables waiterTables(waiterSale);
        waiterTables.showOpenTables();
        EXPECT_EQ(listed(), c.shown);
        waiterTables.switchList();
        EXPECT_EQ(listed(), c.afterFirstSwitch);
        waiterTables.switchList();
        EXPECT_EQ(listed(), c.afterSecondSwitch);
        EXPECT_EQ(waiterTables.pickUp(5), c.mayPickUpFive);
        if (!c.mayPickUpFive) {
            EXPECT_EQ(waiterSale.statusText(), " TABLE NOT FOUND");
        }
        ASSERT_TRUE(waiterTables.place());
    }
}

TEST_F(RestaurantTables, FailedPlacingKeepsTheParkedOrderTheTillsLinesAndTheHold)
{
    ASSERT_TRUE(tables->open(12));
    ring({"10"});
    ASSERT_TRUE(tables->place());
    ASSERT_TRUE(tables->pickUp(12));
    ring({"11"});
    inject("TABLEDATA");
    EXPECT_THROW(tables->place(), fb::Error);
    EXPECT_THAT(parked(12), ElementsAre("Burger"));
    EXPECT_THAT(saleLines(), ElementsAre("Burger T", "Fries T")) << "the fries went to the kitchen";
    EXPECT_EQ(tables->label(), "12");
    const auto other = otherTill();
    EXPECT_FALSE(other->tables.pickUp(12)) << "still held here";

    heal();
    ASSERT_TRUE(tables->place());
    EXPECT_THAT(parked(12), ElementsAre("Burger", "Fries"));
    EXPECT_THAT(saleLines(), IsEmpty());
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen1, 2));
    EXPECT_EQ(cups.jobs(PrivateCups::kitchen1).size(), 2) << "burger once, fries once";
}

TEST_F(RestaurantTables, FailedCompletionLeavesTheTableOpenAndHeld)
{
    ASSERT_TRUE(tables->open(12));
    ring({"10"});
    inject("JOURNAL");
    const Completion failed = kova::completeSale(*sale, {.type = "CASH", .amountCents = 950, .table = tables->hold()});
    EXPECT_EQ(failed.outcome, Completion::Outcome::NotPosted);
    EXPECT_THAT(open(), ElementsAre("12"));
    EXPECT_EQ(tables->label(), "12");
    const auto other = otherTill();
    EXPECT_FALSE(other->tables.pickUp(12));
    EXPECT_EQ(other->till.sale.statusText(), " TABLE 12 IN USE");

    heal();
    const Completion done = kova::completeSale(*sale, {.type = "CASH", .amountCents = 950, .table = tables->hold()});
    EXPECT_EQ(done.outcome, Completion::Outcome::Completed);
    EXPECT_THAT(open(), IsEmpty());
    EXPECT_EQ(firstColumn(dm->db1, "select count(*) from JOURNAL"), QStringList("2"));
}

TEST_F(RestaurantTables, JoinMovesEveryLineUnderTheLowestTableAndRefusesATableInUse)
{
    run("insert into CURTABLE (TABLENO, USERNAME) values (4, 'ANNA')");
    run("insert into CURTABLE (TABLENO, USERNAME) values (7, 'BEN')");
    run("insert into CURTABLE (TABLENO, USERNAME) values (9, 'ANNA')");
    for (const auto& [table, name] : {std::pair{4, "Soup"}, std::pair{7, "Steak"}, std::pair{7, "Wine"}, std::pair{9, "Tea"}})
        run("insert into TABLEDATA (TABLENO, NAME, PRICE, QTY) values (:T, :N, 1, 1)", {{"T", table}, {"N", name}});

    const auto other = otherTill();
    ASSERT_TRUE(other->tables.pickUp(9));
    EXPECT_FALSE(tables->join({9, 7, 4}));
    EXPECT_EQ(sale->statusText(), " TABLE 9 IN USE");
    EXPECT_THAT(open(), ElementsAre("4", "7", "9")) << "nothing joined";
    ASSERT_TRUE(other->tables.place());

    ASSERT_TRUE(tables->join({9, 7, 4}));
    EXPECT_THAT(open(), ElementsAre("4"));
    EXPECT_EQ(firstColumn(dm->db1, "select USERNAME from CURTABLE"), QStringList("ANNA"));
    EXPECT_THAT(firstColumn(dm->db1, "select NAME from TABLEDATA where TABLENO = 4 order by NAME"),
                ElementsAre("Soup", "Steak", "Tea", "Wine"));
    EXPECT_EQ(firstColumn(dm->db1, "select count(*) from TABLEDATA"), QStringList("4"));
}

} // namespace
