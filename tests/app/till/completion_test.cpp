// Sale completion against a delivered database: items rung up through the sale engine into
// TEMPR4, then tendered; the rows it leaves in ITEMS, JOURNAL and the work tables, and what
// stays when the posting fails half way.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/till/completion.h"
#include "app/till/corrections.h"
#include "app/till/sale.h"
#include "app/till/tables.h"
#include "app/till/tillprint.h"
#include "app/debtors/journal.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "platform/printing/printing.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/escposdecoder.h"
#include "tests/support/privatecups.h"
#include "tests/support/testtdm.h"
#include "tests/support/runsql.h"
#include "tests/support/testtill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

// Rings up items, tenders them and checks what the completion leaves in the stock, the journal,
// the work tables and the printers. SaleCompletion sets up a small bar and known generator values,
// so invoice numbers and totals can be worked out in advance, and CompletionPrinting adds a
// private print server. Several tests inject a failure with a trigger, compare the database before
// and after, and tender the same sale again. The function here lets the test framework print a
// QString as readable text when a comparison fails.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using kova::Completion;
using kova::Tender;
using Outcome = kova::Completion::Outcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int terminalNo = 4;
// The receipt printer is set but not installed, so every drawer attempt shows up as an error.
const QString drawerError = QStringLiteral("drawer opening error");

class SaleCompletion : public TillTest {
protected:
    void SetUp() override
    {
        // The settings follow the start of the till, since they are written through the data
        // module it creates. Receipts are off, so the missing printer shows up through the drawer
        // alone, and CLEARKEY supplies the key name that ends the hint for a short tender.
        startTill(terminalNo);
        dm->reg1.writeString("VAT1", "15");
        dm->reg1.writeString("CLEARKEY", "Esc");
        dm->reg1.writeString("RECEIPT_PRINTER", "no_such_printer");
        dm->reg1.writeString("RECEIPTSTATUS", "OFF");
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        // A bar: drinks, a 40-pack of cola that the single can reports to, and a cocktail made
        // from its bill of items on sale.
        const struct {
            const char* barcode;
            const char* name;
            double price;
            double packSize;
            const char* reportTo;
            const char* autoManufacture;
            // A QVariant rather than a double, so that one item can start with a NULL in SOLD.
            QVariant sold;
        } items[] = {
            {"10", "Lager", 3.50, 1, "", "F", 0.0},
            {"11", "Cola Can", 1.20, 1, "12", "F", 0.0},
            {"12", "Cola Case 40", 40.00, 40, "", "F", 0.0},
            {"20", "Mojito", 8.00, 1, "", "T", 0.0},
            {"21", "White Rum", 30.00, 1, "", "F", QVariant()}, // never counted: SOLD empty
            {"22", "Lime", 0.40, 1, "", "F", 0.0},
        };
        // COST is 1 for each item, so PROFFIT is the price less 1. ITEMCOUNT starts at 100, which
        // makes each movement easy to read in the results.
        for (const auto& i : items)
            run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, REPORTTO,"
                " AUTOMANUFACTURE, SOLD, ITEMCOUNT, KITCHENPRINTER) values (:B, :N, 'Bar', :P, 1, :PR, 'VAT RATE 1',"
                " :PS, :RT, :AM, :S, 100, 0)",
                {{"B", i.barcode}, {"N", i.name}, {"P", i.price}, {"PR", i.price - 1}, {"PS", i.packSize},
                 {"RT", i.reportTo}, {"AM", i.autoManufacture}, {"S", i.sold}});
        // Quantities are for one cocktail: 0.05 of a bottle of rum and half a lime.
        run("insert into BOQ (BOQCODE, BOQNAME, BARCODE, NAME, QTY) values ('20', 'Mojito', '21', 'White Rum', 0.05)");
        run("insert into BOQ (BOQCODE, BOQNAME, BARCODE, NAME, QTY) values ('20', 'Mojito', '22', 'Lime', 0.5)");
        // A generator is advanced before its value is used, so the first invoice of a test is 501.
        run("set generator INVNOGEN to 500");
        run("set generator ZNO to 7");
    }

    // Each row of a select as its values joined by '|' (numbers with up to 4 decimals).
    QStringList rows(const char* sql)
    {
        fb::Query q(dm->worktx); // it sees the work tables as well as what has been committed
        q.setSql(QString::fromLatin1(sql));
        q.open();
        QStringList result;
        for (; !q.eof(); q.next()) {
            QStringList values;
            for (int c = 0; c < q.fieldCount(); ++c) {
                const QVariant v = q.value(c);
                // NULL is spelled out here, so an empty string and a missing value stay apart in
                // the expected rows. Doubles get four fixed decimals.
                values.append(v.isNull()                      ? QStringLiteral("null")
                              : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 4)
                                                                : v.toString());
            }
            result.append(values.join('|'));
        }
        q.commit();
        return result;
    }

    void ring(std::initializer_list<const char*> barcodes)
    {
        // An ASSERT in a helper ends the helper, not the test. After a failed ring-up the
        // remaining barcodes are skipped and the test goes on with a shorter sale.
        for (const char* b : barcodes)
            ASSERT_EQ(sale->ringUpBarcode(QString::fromLatin1(b)), kova::RingUp::Rung) << b;
    }

    Completion tender(const char* type, qint64 cents) { return kova::completeSale(*sale, {.type = type, .amountCents = cents}); }

    // A step of 0 reads the generator without moving it, so looking at it does not use up a
    // number.
    qint64 invoiceGenerator() { return dm->db1.genId(QStringLiteral("INVNOGEN"), 0); }

    // Everything a completion may write.
    QStringList database()
    {
        // Tests take this list before and after a tender and compare the two, so a table left out
        // here would go unchecked. The fixed order of the longer lists keeps equal contents equal
        // as text.
        QStringList all = rows("select BARCODE, SOLD, ITEMCOUNT from ITEMS order by BARCODE");
        all += rows("select NAME, PRICE, QTY, INVOICENO, TOTAL from JOURNAL order by NAME");
        all += rows("select NAME, PRICE, QTY, PLACED, ENDOFSALE from TEMPR4 order by NAME");
        all += rows("select DEBTORNO, LINEVALUE from DEBTORJNL");
        all += rows("select TABLENO from CURTABLE");
        all += rows("select count(*) from TABLEDATA");
        return all;
    }

};

TEST_F(SaleCompletion, ExactCashTenderPostsEveryLineAndEmptiesTheSale)
{
    ring({"10", "10", "11"});
    // Two lagers and a can, 3.50 + 3.50 + 1.20 = 8.20, so there is no change.
    const Completion c = tender("CASH", 820);

    EXPECT_EQ(c.outcome, Outcome::Completed);
    EXPECT_THAT(c.errors, ElementsAre(drawerError)) << "the drawer was tried, nothing else failed";
    EXPECT_EQ(c.invoiceNo, 501);
    EXPECT_EQ(c.tenderedCents, 820);
    EXPECT_EQ(c.changeCents, 0);
    EXPECT_FALSE(c.logOff);
    EXPECT_EQ(c.hint, "Sale complete...Ready for the next sale.");
    EXPECT_EQ(sale->statusText(), "Change");
    EXPECT_EQ(sale->statusColour(), kova::StatusColour::Green);
    EXPECT_EQ(sale->totalCents(), 0);

    EXPECT_THAT(rows("select * from TEMPR4"), IsEmpty());
    // Each unit sold raises SOLD and lowers ITEMCOUNT by the same amount: two lagers give 2 and
    // 98.
    EXPECT_THAT(rows("select BARCODE, SOLD, ITEMCOUNT from ITEMS where BARCODE in ('10','11') order by BARCODE"),
                ElementsAre("10|2.0000|98.0000", "11|1.0000|99.0000"));
    // Item lines in ringing order, the closing row last; all share invoice, Z number and tender.
    EXPECT_THAT(rows("select NAME, PRICE, QTY, BARCODE, TENDER, CHANGE, TOTAL, ENDOFSALE, INVOICENO, ZNO, TTYPE,"
                     " ACCOUNTNO, ACCOUNTNAME1, VOID, ALLVOID, REFUND, USERS from JOURNAL order by TOTAL nulls first, NAME desc"),
                ElementsAre("Lager|3.5000|1.0000|10|0.0000|0.0000|null||501|7|CASH|0.0000||F|F|F|MANAGER",
                            "Lager|3.5000|1.0000|10|0.0000|0.0000|null||501|7|CASH|0.0000||F|F|F|MANAGER",
                            "Cola Can|1.2000|1.0000|11|0.0000|0.0000|null||501|7|CASH|0.0000||F|F|F|MANAGER",
                            "   ## INVOICE  ##501 8.20|0.0000|0.0000||8.2000|0.0000|8.2000|T|501|7|CASH|0.0000||F|F|F|MANAGER"));
}

// Reports read a sale back from the journal by date and time: its lines as rung, then its
// closing row, no two rows alike.
TEST_F(SaleCompletion, JournalRowsKeepTheSalesOrderInTheirDateAndTime)
{
    ring({"10", "11", "20", "11", "10", "12"});
    // The six lines already have six different times in the work table, even where the same item
    // is rung twice. The journal order relies on that.
    EXPECT_THAT(rows("select count(*) from (select distinct DATE_, TIME_ from TEMPR4)"), ElementsAre("6"));
    ASSERT_EQ(tender("CASH", 6000).outcome, Outcome::Completed);
    EXPECT_THAT(rows("select NAME from JOURNAL order by DATE_, TIME_"),
                ElementsAre("Lager", "Cola Can", "Mojito", "Cola Can", "Lager", "Cola Case 40",
                            "   ## INVOICE  ##501 57.40"));
    // Seven is the six lines plus the closing row, whose time has to differ from theirs and come
    // after them.
    EXPECT_THAT(rows("select count(*) from (select distinct DATE_, TIME_ from JOURNAL)"), ElementsAre("7"));
}

TEST_F(SaleCompletion, ShortTenderWritesNothingAndOpensNoDrawer)
{
    ring({"10", "11"});
    const QStringList before = database();
    // The bill is 3.50 + 1.20 = 4.70, so 4.69 is one cent short, the nearest amount that must be
    // refused.
    const Completion c = tender("CARD", 469);

    EXPECT_EQ(c.outcome, Outcome::Short);
    EXPECT_THAT(c.errors, IsEmpty()) << "no drawer attempt";
    EXPECT_EQ(sale->statusText(), "Short. please try again!");
    EXPECT_EQ(c.hint, "The amount of money tendered is too little, the bill total is4.70 and the amount tendered "
                      "is4.69 PressEsc");
    // A rollback does not give a generator value back, so 500 here means the amount was checked
    // before a number was taken.
    EXPECT_EQ(invoiceGenerator(), 500);
    EXPECT_EQ(database(), before);

    EXPECT_EQ(tender("CARD", 1000).outcome, Outcome::Completed) << "tendering again works";
}

TEST_F(SaleCompletion, TendersWithoutAClosingRow)
{
    const struct {
        const char* name;
        std::vector<const char*> lines;
        bool refund; // the second line is a refund
        QStringList journal;
    } cases[] = {
        {"empty sale", {}, false, {}},
        {"lines summing to zero", {"11", "11"}, true,
         {"Cola Can|1.2000|1.0000|null|502", "Cola Can|-1.2000|-1.0000|null|502"}},
    };
    // Counted up once for each case, so the empty sale has to take 501 and the second case 502.
    // The journal query below is fixed to 502 and finds nothing during the first case, as
    // expected.
    qint64 invoice = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // A returned item needs both the refund mode and a negative multiplier. Both are set
            // for the second line alone and put back before the tender.
            sale->setRefundMode(c.refund && i == 1);
            sale->setMultiplier(c.refund && i == 1 ? -1 : 1);
            ring({c.lines[i]});
        }
        sale->setRefundMode(false);
        sale->setMultiplier(1);
        const Completion r = tender("CASH", 0);
        EXPECT_EQ(r.outcome, Outcome::Completed);
        EXPECT_THAT(r.errors, ElementsAre(drawerError)) << "the drawer opens";
        EXPECT_EQ(r.invoiceNo, ++invoice) << "an invoice number is used up";
        EXPECT_EQ(rows("select NAME, PRICE, QTY, TOTAL, INVOICENO from JOURNAL where INVOICENO = 502 order by PRICE desc"),
                  c.journal);
        EXPECT_THAT(rows("select * from TEMPR4"), IsEmpty());
    }
    // The can sold and the can returned cancel out, so the stock is where it began although both
    // lines are in the journal.
    EXPECT_THAT(rows("select SOLD, ITEMCOUNT from ITEMS where BARCODE = '11'"), ElementsAre("0.0000|100.0000"));
}

TEST_F(SaleCompletion, RefundTenderedWithNothingGivesTheRefundAsChange)
{
    sale->setRefundMode(true);
    sale->setMultiplier(-2);
    ring({"10"});
    const Completion c = tender("CASH", 0);
    EXPECT_EQ(c.outcome, Outcome::Completed);
    // The total is -2 × 3.50 = -7.00, and change is the amount tendered less the total, 0 + 7.00.
    EXPECT_EQ(c.changeCents, 700);
    // Goods that come back move the stock the other way, SOLD to -2 and ITEMCOUNT to 102.
    EXPECT_THAT(rows("select SOLD, ITEMCOUNT from ITEMS where BARCODE = '10'"), ElementsAre("-2.0000|102.0000"));
    EXPECT_THAT(rows("select TENDER, CHANGE, TOTAL from JOURNAL where ENDOFSALE = 'T'"),
                ElementsAre("0.0000|7.0000|-7.0000"));
}

// Whatever the sale before ended with, the next one starts as a sale: the change shows in the
// total only until the sale changes, and a refund ends with its own sale.
TEST_F(SaleCompletion, TheNextSaleShowsItsOwnTotalAndIsNoRefund)
{
    // Two endings that leave something on the display: 6.70 for a lager gives 3.20 change, and a
    // returned lager gives 3.50 back.
    const struct {
        const char* name;
        bool refund;
        qint64 tendered;
        const char* change;
    } before[] = {
        {"a sale with change", false, 670, "3.20"},
        {"a refund", true, 0, "3.50"},
    };
    // Each way to begin the next sale runs after each ending, eight combinations in all, and the
    // total expected is that of the new sale alone.
    const struct {
        const char* name;
        std::function<void(kova::Sale&)> act;
        const char* total;
    } next[] = {
        {"an item", [](kova::Sale& s) { s.ringUpBarcode("11"); }, "1.20"},
        {"an item returned",
         [](kova::Sale& s) {
             kova::toggleRefundMode(s);
             s.ringUpBarcode("11");
         },
         "-1.20"},
        {"clear", [](kova::Sale& s) { s.clear(); }, "0.00"},
        {"a corrected item",
         [](kova::Sale& s) {
             s.ringUpBarcode("11");
             s.ringUpBarcode("10");
             // What remains is 1.20, the can, so index 0 stands for the lager that was rung last.
             kova::correctError(s, 0);
         },
         "1.20"},
    };
    for (const auto& b : before) {
        for (const auto& n : next) {
            SCOPED_TRACE(std::string(b.name) + ", then " + n.name);
            sale->setRefundMode(b.refund);
            sale->setMultiplier(b.refund ? -1 : 1);
            ring({"10"});
            ASSERT_EQ(tender("CASH", b.tendered).outcome, Outcome::Completed);
            // The change is shown in place of the total, while the refund mode, the multiplier and
            // the look are already back to those of an ordinary sale.
            EXPECT_EQ(sale->totalText(), b.change);
            EXPECT_FALSE(sale->refundMode());
            EXPECT_EQ(sale->multiplier(), 1);
            EXPECT_EQ(sale->look(), kova::SaleLook::Normal);

            n.act(*sale);
            EXPECT_EQ(sale->totalText(), n.total);
            // Ends the sale the step began, so the next combination starts with an empty till. Ten
            // is enough for each of the four totals.
            ASSERT_EQ(tender("CASH", 1000).outcome, Outcome::Completed);
        }
    }
}

TEST_F(SaleCompletion, ReportToAndBillOfItemsMoveOnlySold)
{
    for (const char* barcode : {"11", "20"}) {
        sale->setMultiplier(2);
        ring({barcode});
    }
    // 2 × 1.20 + 2 × 8.00 = 18.40. ITEMCOUNT falls for the two items rung up, while the case, the
    // rum and the lime keep their 100.
    ASSERT_EQ(tender("VOUCHER", 1840).outcome, Outcome::Completed);
    // 2 cans of a 40-case: 2 × 1 ÷ 40; 2 mojitos: 2 × 0.05 rum (SOLD was empty) and 2 × 0.5 lime.
    EXPECT_THAT(rows("select BARCODE, SOLD, ITEMCOUNT from ITEMS order by BARCODE"),
                ElementsAre("10|0.0000|100.0000", "11|2.0000|98.0000", "12|0.0500|100.0000", "20|2.0000|98.0000",
                            "21|0.1000|100.0000", "22|1.0000|100.0000"));
}

TEST_F(SaleCompletion, StayDownFAloneLogsOff)
{
    const struct {
        const char* stayDown;
        bool logOff;
    } cases[] = {{"F", true}, {"T", false}, {"", false}, {"f", false}};
    // The comparison is exact: neither an empty value nor a small "f" logs the user off.
    for (const auto& c : cases) {
        run("update USERS set STAYDOWN=:S", {{"S", c.stayDown}});
        // The log-on follows the update, and a new sale is built from the user logged on, so that
        // each case runs with its own STAYDOWN value.
        logOnFirstUser(*dm);
        kova::Sale userSale(*dm, kova::loggedOnUser(*dm), [] { return qint64(0); });
        ASSERT_EQ(userSale.ringUpBarcode("10"), kova::RingUp::Rung);
        EXPECT_EQ(kova::completeSale(userSale, {.type = "CHEQUE", .amountCents = 350}).logOff, c.logOff)
            << "STAYDOWN '" << c.stayDown << "'";
    }
}

TEST_F(SaleCompletion, OpenTableIsClosedWithTheSale)
{
    run("insert into CURTABLE (TABLENO, USERNAME) values (9, 'MANAGER')");
    // A second open table that is not part of the tender. It must still be there afterwards, which
    // shows that the clean-up goes by table number.
    run("insert into CURTABLE (TABLENO, USERNAME) values (10, 'MANAGER')");
    run("insert into TABLEDATA (TABLENO, NAME, PRICE) values (9, 'Lager', 3.5)");
    kova::TableHold hold(dm->db1);
    // The hold has to own the table before it is passed to the tender, which then closes the table
    // together with the sale.
    ASSERT_EQ(hold.lock(9), kova::TableHold::Lock::Held);
    ring({"10"});
    const Completion c = kova::completeSale(*sale, {.type = "CASH", .amountCents = 500, .table = &hold});
    EXPECT_EQ(c.outcome, Outcome::Completed);
    EXPECT_EQ(hold.tableNo(), 0) << "the hold ended with the posting";
    EXPECT_EQ(c.changeCents, 150);
    EXPECT_THAT(rows("select TABLENO from CURTABLE"), ElementsAre("10"));
    EXPECT_THAT(rows("select * from TABLEDATA"), IsEmpty());
    EXPECT_EQ(dm->curtableqr.rowCount(), 1) << "the open-table list is refreshed";
}

TEST_F(SaleCompletion, AccountBusinessCarriesTheDebtorAndPostsInTheSameTransaction)
{
    const kova::Debtor debtor{42, QStringLiteral("Harbour Café")};
    std::vector<std::pair<qint64, qint64>> postings; // invoice, Z number
    // Stands in for the real debtor posting. It notes the numbers it was given and writes through
    // the transaction passed in, so its row is committed along with the journal.
    const auto postToDebtor = [&](fb::Transaction& tx, const kova::DebtorPosting& p) {
        postings.emplace_back(p.invoiceNo.toLongLong(), p.zno.toLongLong());
        EXPECT_EQ(p.user, "MANAGER");
        fb::Query q(tx);
        q.setSql(QStringLiteral("insert into DEBTORJNL (DEBTORNO, NAME, INVOICENO, LINEVALUE) values (:D, :N, :I, 1)"));
        q.setParam("D", p.debtorNo);
        q.setParam("N", p.name);
        q.setParam("I", p.invoiceNo);
        q.exec();
    };

    ring({"10"});
    Completion c = kova::completeSale(
        *sale, {.type = "ACCOUNT", .amountCents = 0, .debtor = debtor, .postToDebtor = postToDebtor});
    EXPECT_EQ(c.outcome, Outcome::Completed);
    // Nothing was handed over, but the completion reports the sale's total of 3.50 as tendered,
    // and the closing row carries the same amount.
    EXPECT_EQ(c.tenderedCents, 350);
    EXPECT_EQ(c.changeCents, 0);
    EXPECT_THAT(rows("select NAME, TENDER, CHANGE, TOTAL, TTYPE, ACCOUNTNO, ACCOUNTNAME1 from JOURNAL order by TOTAL nulls first"),
                ElementsAre("Lager|0.0000|0.0000|null|ACCOUNT|42.0000|Harbour Café",
                            "   ## INVOICE  ##501 3.50|3.5000|0.0000|3.5000|ACCOUNT|42.0000|Harbour Café"));

    // A payment on account: no amount check, a payment row instead of the closing row.
    c = kova::completeSale(*sale, {.type = "CASH", .amountCents = 2000, .payOnAccount = true, .debtor = debtor,
                                   .postToDebtor = postToDebtor});
    EXPECT_EQ(c.outcome, Outcome::Completed);
    EXPECT_EQ(c.changeCents, 0);
    EXPECT_THAT(rows("select NAME, PRICE, TENDER, TOTAL, ENDOFSALE, TTYPE, ACCOUNTNO from JOURNAL where INVOICENO = 502"),
                ElementsAre(" ## PAYMENT ##Harbour Café 20.00|0.0000|20.0000|20.0000|T|CASH|42.0000"));

    // One call for the sale and one for the payment. Both get the Z number 7, and the invoice
    // number goes up by one between them.
    EXPECT_THAT(postings, ElementsAre(std::pair<qint64, qint64>{501, 7}, std::pair<qint64, qint64>{502, 7}));
    EXPECT_THAT(rows("select DEBTORNO, INVOICENO from DEBTORJNL order by INVOICENO"), ElementsAre("42|501", "42|502"));

    // An account tender without a debtor counts as a mistake of the caller and throws, where
    // problems at the till come back as an outcome.
    EXPECT_THROW(kova::completeSale(*sale, {.type = "ACCOUNT"}), std::invalid_argument) << "no debtor";
}

// Generators move outside transactions, so a day end at another till shows at once; a trigger
// stands in for one that runs after every journal row this sale writes.
TEST_F(SaleCompletion, OneSaleKeepsOneZNumberThroughADayEndElsewhere)
{
    // Each journal row moves ZNO on by one. If the completion read the number again for each row,
    // the rows would show 7, 8, 9 and 10.
    run("create trigger DAYEND for JOURNAL after insert as declare z bigint; begin z = gen_id(ZNO, 1); end");
    ring({"10", "11", "20"});
    ASSERT_EQ(tender("CASH", 1270).outcome, Outcome::Completed);
    EXPECT_THAT(rows("select distinct ZNO from JOURNAL"), ElementsAre("7"));
    // Three lines and the closing row make four steps, 7 + 4 = 11.
    EXPECT_EQ(dm->db1.genId(QStringLiteral("ZNO"), 0), 11) << "the day ends did happen";
}

// A fault half way through the posting: nothing is posted, the sale stays on the till with the
// step's message, and once the fault is gone the same sale tenders normally.
TEST_F(SaleCompletion, FailedPostingLeavesTheDatabaseAsItWasAndTheSaleOnTheTill)
{
    const kova::Debtor debtor{7, QStringLiteral("Pier Kiosk")};
    // The steps fail at different depths: before the journal, between two journal lines, in the
    // stock of the cocktail's lime, and in the debtor posting. Each has its own message or place,
    // and all of them must undo everything.
    const struct {
        const char* step;
        const char* fault; // a trigger that rejects one write; empty: the debtor posting throws
        const char* type;
        const char* message;
    } cases[] = {
        {"closing row", "create trigger FAULT for TEMPR4 before insert as begin"
                        " if (new.ENDOFSALE = 'T') then exception FAULT; end", "CASH", "input line total error"},
        {"second journal line", "create trigger FAULT for JOURNAL before insert as begin"
                                " if (new.BARCODE = '11') then exception FAULT; end", "CASH", "POST ERROR"},
        {"stock of a component", "create trigger FAULT for ITEMS before update as begin"
                                 " if (new.BARCODE = '22') then exception FAULT; end", "CASH", "POST ERROR"},
        {"debtor journal", "", "ACCOUNT", "DEBTOR POST ERROR"},
    };
    run("create exception FAULT 'injected fault'");
    bool debtorFails = false;
    const auto postToDebtor = [&](fb::Transaction& tx, const kova::DebtorPosting& p) {
        // The flag is captured by reference, so one callback can fail on the first attempt and
        // succeed on the second.
        if (debtorFails)
            throw fb::Error(QStringLiteral("debtor posting refused"));
        fb::Query q(tx);
        q.setSql(QStringLiteral("insert into DEBTORJNL (DEBTORNO, INVOICENO, LINEVALUE) values (:D, :I, 1)"));
        q.setParam("D", p.debtorNo);
        q.setParam("I", p.invoiceNo);
        q.exec();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ring({"10", "11", "20"});
        // The snapshot is taken after ringing up, so it includes the lines in TEMPR4 that must
        // survive. It also holds the journal rows of the cases before, since the database is not
        // emptied between them.
        const QStringList before = database();
        const Tender t{.type = c.type, .amountCents = 5000, .debtor = debtor, .postToDebtor = postToDebtor};
        debtorFails = !*c.fault;
        if (*c.fault)
            run(c.fault);

        const Completion failed = kova::completeSale(*sale, t);
        EXPECT_EQ(failed.outcome, Outcome::NotPosted);
        // The drawer error comes first because the drawer is tried before the posting fails. The
        // order of the list is part of the check.
        EXPECT_THAT(failed.errors, ElementsAre(drawerError, QString::fromLatin1(c.message)));
        EXPECT_EQ(database(), before);
        EXPECT_EQ(sale->totalCents(), 1270) << "the sale is still on the till";

        debtorFails = false;
        // The trigger has to go before the second attempt, and also because the next case creates
        // one under the same name.
        if (*c.fault)
            run("drop trigger FAULT");
        const Completion again = kova::completeSale(*sale, t);
        EXPECT_EQ(again.outcome, Outcome::Completed);
        // The failed attempt used up its invoice number, since the rollback does not turn the
        // generator back. The journal gets a gap rather than a number used twice.
        EXPECT_EQ(again.invoiceNo, failed.invoiceNo + 1);
        EXPECT_THAT(rows("select * from TEMPR4"), IsEmpty());
        fb::Query q(dm->db1);
        // Counted by invoice number because the journal still has the sales of the earlier cases.
        q.setSql(QStringLiteral("select count(*) from JOURNAL where INVOICENO = :I"));
        q.setParam("I", again.invoiceNo);
        q.open();
        EXPECT_EQ(q.value(0).toInt(), 4) << "three lines and the closing row";
        q.commit();
    }
}

TEST_F(SaleCompletion, WithoutAnInvoiceNumberNothingIsPosted)
{
    ring({"10"});
    const QStringList before = database();
    // Without the generator no number can be read at all, which is a different failure from a
    // posting that is rolled back.
    run("drop generator INVNOGEN");
    const Completion failed = tender("CASH", 350);
    EXPECT_EQ(failed.outcome, Outcome::NotPosted);
    EXPECT_THAT(failed.errors, ElementsAre(drawerError, QStringLiteral("INVOICE NUMBER ERROR")));
    EXPECT_THAT(failed.hint.toStdString(), HasSubstr("No invoice number could be taken"));
    EXPECT_EQ(failed.invoiceNo, 0);
    EXPECT_EQ(database(), before) << "no row carries invoice 0";
    EXPECT_EQ(sale->totalCents(), 350) << "the sale is still on the till";
    EXPECT_EQ(sale->look(), kova::SaleLook::Error);

    run("create generator INVNOGEN");
    run("set generator INVNOGEN to 600");
    const Completion again = tender("CASH", 350);
    EXPECT_EQ(again.outcome, Outcome::Completed);
    // The generator is created anew and set to 600, so the sale that stayed on the till takes 601.
    EXPECT_EQ(again.invoiceNo, 601);
    EXPECT_EQ(dm->lastInvoiceNo, 601);
}

// With the private cupsd: the drawer, the kitchen order and the receipt of a completed sale.
class CompletionPrinting : public SaleCompletion {
protected:
    void SetUp() override
    {
        // The base set-up names a printer that does not exist and turns receipts off, so these
        // settings must be written after it to take effect.
        SaleCompletion::SetUp();
        dm->reg1.writeString("RECEIPT_PRINTER", PrivateCups::receiptPrinter);
        dm->reg1.writeString("RECEIPTSTATUS", "ON");
        dm->reg1.writeString("KP1", PrivateCups::kitchen1);
        // The cocktail alone goes to kitchen printer 1, whose queue is set under KP1. Tests choose
        // item 20 when they want a kitchen order.
        run("update ITEMS set KITCHENPRINTER = 1 where BARCODE = '20'");
    }

    // Members are built with the fixture object, before SetUp runs, so the print server is up
    // before the first setting refers to its queues. It is destroyed before the members of the
    // base fixture.
    PrivateCups cups;
};

TEST_F(CompletionPrinting, DrawerKitchenAndReceiptReachTheirPrinters)
{
    ring({"10", "20"});
    const Completion c = tender("CASH", 2000);
    EXPECT_EQ(c.outcome, Outcome::Completed);
    EXPECT_THAT(c.errors, IsEmpty());
    // 20.00 less 3.50 and 8.00 leaves 8.50.
    EXPECT_EQ(c.changeCents, 850);

    // The drawer's five bytes first, each its own job, then the receipt.
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 6));
    const QList<QByteArray> jobs = cups.jobs(PrivateCups::receiptPrinter);
    // The zero byte is built by length, because a QByteArray made from the literal "\0" would be
    // empty.
    EXPECT_THAT(jobs.mid(0, 5), ElementsAre(QByteArray("\x1b"), QByteArray("p"), QByteArray(1, '\0'),
                                            QByteArray("\x19"), QByteArray("\xfa")));
    // Asserted before the sixth job is read, and exact, so an extra job at the printer would fail
    // here too.
    ASSERT_EQ(jobs.size(), 6);
    EXPECT_TRUE(decodeEscpos(jobs[5]).endsWithCut) << "the receipt, in ESC/POS for the raw queue";
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen1, 1)) << "the mojito's kitchen order";
    EXPECT_THAT(rows("select count(*) from JOURNAL"), ElementsAre("3"));
}

TEST_F(CompletionPrinting, KitchenOrderOfAFailedPostingIsNotSentAgain)
{
    run("create exception FAULT 'injected fault'");
    // The trigger rejects the first journal row, by which time the kitchen order has already gone
    // to its printer.
    run("create trigger FAULT for JOURNAL before insert as begin exception FAULT; end");
    ring({"10", "20"});
    EXPECT_EQ(tender("CASH", 2000).outcome, Outcome::NotPosted);
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen1, 1));
    // The mark on the mojito outlives the rollback of the posting. If it were undone as well, the
    // next tender would send the order to the kitchen again.
    EXPECT_THAT(rows("select BARCODE, PLACED from TEMPR4 order by BARCODE"), ElementsAre("10|F", "20|T"))
        << "the line the kitchen has is marked sent";

    run("drop trigger FAULT");
    EXPECT_EQ(tender("CASH", 2000).outcome, Outcome::Completed);
    // Drawer and receipt of both tenders: the kitchen order would have been sent before the second receipt.
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 11));
    EXPECT_EQ(cups.jobs(PrivateCups::kitchen1).size(), 1);
}

TEST_F(CompletionPrinting, ReceiptPrinterGoneLosesNothing)
{
    cups.removeQueue(PrivateCups::receiptPrinter);
    kova::setDefaultPrinter(PrivateCups::receiptPrinter);
    ring({"10"});
    const Completion c = tender("CASH", 350);
    EXPECT_EQ(c.outcome, Outcome::Completed);
    EXPECT_THAT(c.errors, ElementsAre(drawerError, QStringLiteral("RECEIPT PRINT ERROR")));
    // The lager and its closing row. The receipt comes after the posting, so a printing error
    // cannot undo the sale.
    EXPECT_THAT(rows("select count(*) from JOURNAL"), ElementsAre("2")) << "the sale is posted";
    EXPECT_THAT(rows("select * from TEMPR4"), IsEmpty());
    // Two errors were collected, and the status line shows the later one.
    EXPECT_EQ(sale->statusText(), "RECEIPT PRINT ERROR");
    EXPECT_EQ(sale->statusColour(), kova::StatusColour::Red);
    EXPECT_THAT(c.hint.toStdString(), HasSubstr("Printer not found: receipt_printer"));
}

// A receipt printer switched off while it prints: the cashier hears of it, the sale stays posted.
TEST_F(CompletionPrinting, ReceiptPrinterDroppingTheConnectionMidJobIsReportedAndTheSaleKept)
{
    const QString dropping = QStringLiteral("switched_off");
    // The queue cuts a job off after 200 bytes. The drawer's single bytes stay below that and get
    // through, so the receipt error is the only one in the list.
    cups.addDroppingQueue(dropping, 200);
    dm->reg1.writeString("RECEIPT_PRINTER", dropping);
    // A long receipt, more than the connection's buffers hold, so the printer drops it while the
    // spooler is still sending.
    for (int i = 0; i < 150; ++i) {
        const QString barcode = QString::number(7000 + i);
        run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, ITEMCOUNT)"
            " values (:B, :N, 'Bar', 1, 0.5, 0.5, 'VAT RATE 1', 1, 100)",
            {{"B", barcode}, {"N", QStringLiteral("Item %1").arg(i)}});
        ASSERT_EQ(sale->ringUpBarcode(barcode), kova::RingUp::Rung);
    }
    // 150 items at 1.00 each, paid exactly. With the closing row that makes the 151 journal rows
    // below.
    const Completion c = tender("CASH", 15000);
    EXPECT_EQ(c.outcome, Outcome::Completed);
    EXPECT_THAT(c.errors, ElementsAre(QStringLiteral("RECEIPT PRINT ERROR")));
    EXPECT_EQ(sale->statusText(), "RECEIPT PRINT ERROR");
    EXPECT_EQ(sale->statusColour(), kova::StatusColour::Red);
    EXPECT_THAT(c.hint.toStdString(), HasSubstr("switched_off did not print the job"));
    EXPECT_THAT(rows("select count(*) from JOURNAL"), ElementsAre("151")) << "the sale is posted";
    EXPECT_THAT(rows("select * from TEMPR4"), IsEmpty());
    // The drawer's five bytes, then the start of the receipt.
    ASSERT_TRUE(cups.waitForJobs(dropping, 6));
    // Index 5 is the sixth job, after the five drawer bytes, and it ends at the point where the
    // printer dropped the connection.
    EXPECT_EQ(cups.jobs(dropping)[5].size(), 200);
}

// Each document names its printer: one that is not installed fails with its cause shown, and
// nothing prints on whichever printer happened to be the default.
TEST_F(CompletionPrinting, KitchenPrinterNotInstalledIsReportedAndNothingPrintsElsewhere)
{
    dm->reg1.writeString("KP1", "no_such_kitchen");
    // The default is a printer that works, so an order that fell back to the default would arrive
    // there and be noticed by the check for an empty queue.
    kova::setDefaultPrinter(PrivateCups::kitchen1);
    ring({"20"});
    const Completion c = tender("CASH", 800);
    EXPECT_EQ(c.outcome, Outcome::Completed);
    // The drawer and the receipt have their own printer and are not affected, so the kitchen error
    // stands alone and the sale is posted.
    EXPECT_THAT(c.errors, ElementsAre(QStringLiteral("kitchen printer error")));
    EXPECT_THAT(c.hint.toStdString(), HasSubstr("Printer not found: no_such_kitchen"));
    EXPECT_EQ(sale->statusText(), "kitchen printer error");
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 6)) << "drawer and receipt as usual";
    EXPECT_TRUE(cups.jobs(PrivateCups::kitchen1).isEmpty());
    EXPECT_THAT(rows("select distinct INVOICENO from JOURNAL"), ElementsAre(QString::number(c.invoiceNo)));
}

} // namespace
