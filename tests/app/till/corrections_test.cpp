// Refund mode, error correction, the manager exchange and the log-out rule against a delivered
// database, through the sale engine that rings the lines up.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/till/corrections.h"
#include "app/till/sale.h"
#include "app/data/pin.h"
#include "platform/firebird/error.h"
#include "platform/firebird/query.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"
#include "tests/support/testtill.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kova::Correction;
using kova::StatusColour;
using Look = kova::SaleLook;

// Handed to startTill when each test begins, so every test runs as this terminal.
constexpr int terminalNo = 4;

// Each test gets a started till and three items of its own, so the amounts below can be worked out
// from SetUp. Tests ring an item up by its barcode written as an amount: "1.01" is 101, the
// Espresso at 2.20, and "5.00" is 500, the glasses at 10.00.
class TillCorrections : public TillTest {
protected:
    void SetUp() override
    {
        startTill(terminalNo);
        // The VAT amount checked in the void journal follows from this rate: 2.20 including 15%
        // holds 2.20 * 15 / 115 = 0.29.
        dm->reg1.writeString("VAT1", "15");
        // A fatal failure in SetUp keeps the test body from running, so a till without a database
        // reports its dialog errors rather than a string of failed queries.
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        run("insert into ITEMS (BARCODE, NAME, PRICE, COST, PROFFIT, VAT) values ('101', 'Espresso', 2.20, 0.45, 1.75,"
            " 'VAT RATE 1')");
        run("insert into ITEMS (BARCODE, NAME, PRICE, COST, PROFFIT, VAT) values ('500', 'Wine Glass Set', 10.00, 4.00,"
            " 6.00, 'VAT RATE 1')");
        // Priced so that the weighed label in the refund test comes out even: 7.45 / 14.90 = 0.5.
        run("insert into ITEMS (BARCODE, NAME, PRICE, COST, PROFFIT, VAT) values ('5101', 'Mature Cheddar', 14.90,"
            " 8.00, 6.90, 'VAT RATE 1')");
    }

    // QTY and PRICE of the sale's lines, in the order written.
    std::vector<std::pair<double, double>> lines()
    {
        // Sale lines are read through the work transaction, the void journal through db1. PRICE is
        // the amount of the whole line, not the unit price: three refunded Espressos read back as
        // -3 and -6.60.
        fb::Query q(dm->worktx);
        q.setSql(QStringLiteral("select QTY, PRICE from TEMPR4"));
        q.open();
        std::vector<std::pair<double, double>> result;
        for (; !q.eof(); q.next())
            result.emplace_back(q.value(0).toDouble(), q.value(1).toDouble());
        q.commit();
        return result;
    }

    int voidRows()
    {
        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("select count(*) from VOIDJOURNAL"));
        q.open();
        const int n = q.value(0).toInt();
        q.commit();
        return n;
    }

};

TEST_F(TillCorrections, RefundThenSaleOfTheSameItemTotalsZero)
{
    // True means the mode was switched, in either direction; a refused toggle returns false and
    // changes nothing.
    EXPECT_TRUE(kova::toggleRefundMode(*sale));
    EXPECT_EQ(sale->look(), Look::Refund);
    EXPECT_EQ(sale->statusText(), "REFUND MODE");
    EXPECT_EQ(sale->statusColour(), StatusColour::Red);
    // Stored as quantity -1 and amount -10.00, which the same item sold after the second toggle
    // cancels in both the total and the item count.
    sale->ringUp(QStringLiteral("5.00"));
    // Still refunding after the item, and still showing it.
    EXPECT_EQ(sale->multiplier(), -1);
    EXPECT_EQ(sale->look(), Look::Refund);
    EXPECT_EQ(sale->statusText(), "REFUND MODE");

    EXPECT_TRUE(kova::toggleRefundMode(*sale));
    EXPECT_EQ(sale->look(), Look::Normal);
    EXPECT_EQ(sale->statusText(), "");
    EXPECT_EQ(sale->multiplier(), 1);
    sale->ringUp(QStringLiteral("5.00"));

    EXPECT_EQ(lines(), (std::vector<std::pair<double, double>>{{-1, -10.00}, {1, 10.00}}));
    EXPECT_EQ(sale->totalText(), "0.00");
    EXPECT_EQ(sale->itemCount(), 0);
}

TEST_F(TillCorrections, KeyedQuantityIsCarriedIntoRefundMode)
{
    // 3 on the function keypad and "Qty (X)" with whole quantities, then "Return".
    dm->reg1.writeBool("INTEGERQTY", false);
    kova::KeypadAmount functionAmount;
    functionAmount.press(QStringLiteral("3"));
    sale->setEntry(functionAmount.toString());
    sale->multiply();
    EXPECT_TRUE(kova::toggleRefundMode(*sale));
    EXPECT_EQ(sale->multiplier(), -3);
    // The multiplier of -3 is not used up by an item, so it applies to each of the three calls: 3
    // * 2.20 = 6.60, then 3 * 10.00 = 30.00 twice. The call without a code repeats the last item.
    sale->ringUp(QStringLiteral("1.01"));
    sale->ringUp(QStringLiteral("5.00"));
    sale->ringUp();
    EXPECT_EQ(lines(), (std::vector<std::pair<double, double>>{{-3, -6.60}, {-3, -30.00}, {-3, -30.00}}));

    // A quantity keyed while refunding is a returned quantity too.
    sale->setEntry(QStringLiteral("0.02"));
    // With INTEGERQTY off the typed digits themselves are the quantity, so 0.02 means 2. It
    // replaces the 3 and takes the refund sign, giving -2.
    sale->multiply();
    EXPECT_EQ(sale->multiplier(), -2);
    sale->ringUp(QStringLiteral("1.01"));
    EXPECT_EQ(lines().back(), std::make_pair(-2.0, -4.40));

    // A weighed item is returned at its label price.
    sale->ringUp(QStringLiteral("20510100074.57"));
    // The digits 745 in the label are its price, 7.45. The quantity is worked back from the item's
    // price, 7.45 / 14.90 = 0.5, and both are stored negative.
    EXPECT_EQ(lines().back(), std::make_pair(-0.5, -7.45));
}

// Whatever returns the till to its normal look, refund mode stays on show while it is on.
TEST_F(TillCorrections, TheLookShowsRefundModeWhileItIsOn)
{
    // Each act runs with refund mode already on and takes a different route back to the normal
    // look; the loop then expects the refund look, text and colour in its place.
    const struct {
        const char* name;
        std::function<void(kova::Sale&)> act;
    } cases[] = {
        {"an item", [](kova::Sale& s) { s.ringUp(QStringLiteral("1.01")); }},
        {"clear", [](kova::Sale& s) { s.clear(); }},
        {"an error, then clear",
         [](kova::Sale& s) {
             s.keyText(QStringLiteral("A"));
             // A failed ASSERT here leaves only the lambda, so the checks in the loop still run
             // for this case.
             ASSERT_EQ(s.look(), Look::Error);
             s.clear();
         }},
        {"an unknown code, then an item",
         [](kova::Sale& s) {
             s.ringUp(QStringLiteral("0.42"));
             ASSERT_EQ(s.look(), Look::Error);
             s.ringUp(QStringLiteral("1.01"));
         }},
        {"a keypad's CL", [](kova::Sale& s) { s.setLook(Look::Normal); }},
        {"a refused log-out",
         [](kova::Sale& s) {
             // The line is what makes the log-out refused. With an empty sale it would be granted,
             // and that ends refund mode.
             s.ringUp(QStringLiteral("1.01"));
             ASSERT_TRUE(kova::logOutRefusal(s));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kova::toggleRefundMode(*sale));
        c.act(*sale);
        EXPECT_TRUE(sale->refundMode());
        EXPECT_EQ(sale->look(), Look::Refund);
        EXPECT_EQ(sale->statusText(), "REFUND MODE");
        EXPECT_EQ(sale->statusColour(), StatusColour::Red);
        // Switching off again proves the normal look does come back, and leaves the mode off for
        // the next case, whose first toggle must turn it on.
        ASSERT_TRUE(kova::toggleRefundMode(*sale));
        EXPECT_EQ(sale->look(), Look::Normal);
        EXPECT_EQ(sale->statusText(), "");
        // The cases share one till, so the lines of one must not reach the next.
        work("delete from TEMPR4");
    }
}

TEST_F(TillCorrections, ReturnWithSomethingTypedDoesNothing)
{
    // One digit counts as hundredths, hence the entry "0.05" that must survive the refused toggle.
    sale->keyDigit(5);
    EXPECT_FALSE(kova::toggleRefundMode(*sale));
    EXPECT_FALSE(sale->refundMode());
    EXPECT_EQ(sale->look(), Look::Normal);
    EXPECT_EQ(sale->entry(), "0.05");
    EXPECT_EQ(sale->multiplier(), 1);
}

TEST_F(TillCorrections, ErrorCorrectionRemovesExactlyTheCurrentLineAndJournalsIt)
{
    // With no line to correct the call stops before journalling; the check further down for a
    // single journal row covers this too.
    EXPECT_EQ(kova::correctError(*sale, 41), Correction::NoLine);

    // The same item twice, so that name and price cannot tell which line was removed; RND can.
    sale->ringUp(QStringLiteral("1.01"));
    sale->ringUp(QStringLiteral("1.01"));
    ASSERT_EQ(dm->tempr.rowCount(), 2);
    const double firstRnd = dm->tempr.valueAt(0, dm->tempr.fieldIndex("RND")).toDouble();
    // The newest line is the current one after ringing up, so this reads the second row while
    // valueAt reads the first.
    const double lastRnd = dm->tempr.value("RND").toDouble();
    ASSERT_NE(firstRnd, lastRnd);

    EXPECT_EQ(kova::correctError(*sale, 41), Correction::Done);
    ASSERT_EQ(dm->tempr.rowCount(), 1);
    EXPECT_EQ(dm->tempr.value("RND").toDouble(), firstRnd);
    EXPECT_EQ(sale->totalText(), "2.20");

    fb::Query v(dm->db1);
    v.setSql(QStringLiteral("select * from VOIDJOURNAL"));
    v.open();
    ASSERT_FALSE(v.eof());
    EXPECT_EQ(v.value("NAME"), "Espresso");
    EXPECT_EQ(v.value("BARCODE"), "101");
    EXPECT_EQ(v.value("PRICE").toDouble(), 2.20);
    EXPECT_EQ(v.value("QTY").toDouble(), 1);
    EXPECT_EQ(v.value("COST").toDouble(), 0.45);
    EXPECT_EQ(v.value("PROFIT").toDouble(), 1.75);
    EXPECT_EQ(v.value("VATRATE"), "VAT RATE 1");
    EXPECT_EQ(v.value("VATAMOUNT").toDouble(), 0.29);
    EXPECT_EQ(v.value("USERS"), kova::firstUserName);
    EXPECT_EQ(v.value("VOID"), "T");
    EXPECT_EQ(v.value("ALLVOID"), "F");
    EXPECT_EQ(v.value("REFUND"), "F");
    EXPECT_EQ(v.value("TTYPE"), "ERRORCORR");
    // The number passed to correctError ends up here.
    EXPECT_EQ(v.value("INVOICENO").toInt(), 41);
    EXPECT_EQ(v.value("ZNO").toInt(), 1);
    EXPECT_FALSE(v.value("TOTAL").isValid());
    EXPECT_EQ(v.value("DATE_").toDate(), QDate::currentDate());
    v.next();
    EXPECT_TRUE(v.eof());
    v.commit();
}

TEST_F(TillCorrections, ACorrectedLineTakesItsQuantityOffTheItemCount)
{
    sale->ringUp(QStringLiteral("1.01"));
    sale->setEntry(QStringLiteral("3.00"));
    sale->multiply();
    sale->ringUp(QStringLiteral("5.00"));
    kova::toggleRefundMode(*sale);
    sale->ringUp(QStringLiteral("1.01"));
    kova::toggleRefundMode(*sale);
    // 1 + 3 - 1 = 3: a refunded line counts negative.
    ASSERT_EQ(sale->itemCount(), 3);

    // Correcting takes off the signed quantity, so removing the refund raises the count: 3 - (-1)
    // = 4, then 4 - 3 = 1, then 1 - 1 = 0. Going from the last row up keeps the remaining row
    // numbers valid.
    const struct {
        int row; // of the sale grid, in the order rung
        double count;
    } corrections[] = {{2, 4}, {1, 1}, {0, 0}};
    for (const auto& c : corrections) {
        // correctError works on the grid's current row, so the row has to be selected first.
        ASSERT_TRUE(dm->tempr.moveTo(c.row));
        ASSERT_EQ(kova::correctError(*sale, 0), Correction::Done) << c.row;
        EXPECT_EQ(sale->itemCount(), c.count) << c.row;
    }
}

TEST_F(TillCorrections, LinesAlikeInEveryKeyColumnGoOneAtATime)
{
    sale->ringUp(QStringLiteral("1.01"));
    sale->ringUp(QStringLiteral("1.01"));
    // Makes both rows identical, so a delete that matched on these columns alone would take both
    // lines for one correction.
    work("update TEMPR4 set RND=77, DATE_='2026-03-01', TIME_='10:00:00'");
    // The grid holds its own copy of the rows and has to be reloaded to see the changed values.
    sale->refresh();
    EXPECT_EQ(kova::correctError(*sale, 1), Correction::Done);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(kova::correctError(*sale, 1), Correction::Done);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(voidRows(), 2);
}

TEST_F(TillCorrections, LinesItCannotCorrectStayUntouched)
{
    sale->ringUp(QStringLiteral("1.01"));
    work("update TEMPR4 set PLACED='T'");
    sale->refresh();
    EXPECT_EQ(kova::correctError(*sale, 1), Correction::SentToKitchen);
    EXPECT_EQ(lines().size(), 1u);

    // Removed behind the grid's back: nothing to journal.
    work("update TEMPR4 set PLACED='F'");
    sale->refresh();
    // No refresh follows, so the grid still shows a line that the table no longer has.
    work("delete from TEMPR4");
    EXPECT_EQ(kova::correctError(*sale, 1), Correction::LineGone);
    EXPECT_EQ(voidRows(), 0);
    // The grid is empty although the test did not reload it, so the LineGone path does so itself.
    EXPECT_TRUE(dm->tempr.eof());
}

TEST_F(TillCorrections, FailedJournalWriteLeavesTheLineInTheSale)
{
    sale->ringUp(QStringLiteral("1.01"));
    // The exception has to exist before the trigger can name it. The trigger then fails every
    // insert into the journal, and the removal of the line must not outlive that failure.
    run("create exception NO_VOIDS 'void journal closed'");
    run("create trigger VOIDJOURNAL_CLOSED for VOIDJOURNAL before insert as begin exception NO_VOIDS; end");
    EXPECT_THROW(kova::correctError(*sale, 1), fb::Error);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(voidRows(), 0);
}

TEST_F(TillCorrections, ManagerExchangeByTouchAndByKeyboard)
{
    kova::PinHasher hasher(dm->db1);
    // Stored as a hash, as the PIN check expects. This PIN belongs to a real user, but MANAGER 'F'
    // means it must not unlock manager mode.
    run("insert into USERS (NAME, PIN, MANAGER) values ('ANNA', :PIN, 'F')", {{"PIN", hasher.hash("1111")}});

    enum class Entry { Touch, Keyboard };
    // 24680 begins with the accepted 2468 and must still fail, so the whole entry has to match.
    const struct {
        Entry entry;
        const char* digits;
        const char* result;
    } cases[] = {
        {Entry::Touch, "2468", "Manager"},
        {Entry::Keyboard, "2468", "Manager"}, // the entry line shows 24.68
        {Entry::Touch, "1357", "Cashier"},
        {Entry::Keyboard, "1111", "Cashier"}, // a cashier's own PIN
        {Entry::Keyboard, "24680", "Cashier"},
    };
    for (const auto& c : cases) {
        kova::ManagerMode mode(*sale);
        kova::KeypadAmount functionAmount;
        // Both routes run the same three steps: show "Cashier", ask for the code, judge it. Touch
        // digits collect in functionAmount, which is handed to button; keyboard digits collect in
        // the sale's own entry line, which key reads.
        auto press = [&] {
            if (c.entry == Entry::Touch)
                mode.button(functionAmount);
            else
                mode.key();
        };
        EXPECT_EQ(mode.userStatus(), "...");
        press();
        EXPECT_EQ(mode.userStatus(), "Cashier");
        EXPECT_EQ(sale->statusText(), "Cashier");
        press();
        EXPECT_TRUE(mode.entryMasked());
        EXPECT_EQ(sale->statusText(), "Enter the Manager code!");
        EXPECT_EQ(sale->statusColour(), StatusColour::Yellow);

        for (const char* p = c.digits; *p; ++p) {
            if (c.entry == Entry::Touch)
                functionAmount.addDigit(*p - '0');
            else
                sale->keyDigit(*p - '0');
        }
        press();
        EXPECT_EQ(mode.userStatus(), c.result) << c.digits;
        EXPECT_EQ(sale->statusText(), c.result) << c.digits;
        EXPECT_FALSE(mode.entryMasked());
        // Both places a code can be typed must be empty afterwards, whichever route was used, so
        // no digits are left for the next entry.
        EXPECT_EQ(sale->entry(), "");
        EXPECT_EQ(functionAmount.toCents(), 0);

        // From "Manager" the next press goes back to "Cashier"; from "Cashier" it asks again.
        press();
        EXPECT_EQ(mode.userStatus(), "Cashier");
        // The status reads "Cashier" in both situations, so only the masking tells them apart. The
        // QString makes this a comparison of text; two plain char pointers would compare
        // addresses.
        EXPECT_EQ(mode.entryMasked(), QString::fromLatin1(c.result) == "Cashier") << c.digits;
    }
}

TEST_F(TillCorrections, NoLogOutWithLinesOnTheJournal)
{
    EXPECT_EQ(kova::logOutRefusal(*sale), std::nullopt);
    kova::toggleRefundMode(*sale);
    sale->ringUp(QStringLiteral("1.01"));
    EXPECT_EQ(kova::logOutRefusal(*sale), "A log out is not possible with items on the journal");
    EXPECT_EQ(sale->look(), Look::Refund) << "the till stays, in refund mode";
    ASSERT_EQ(kova::correctError(*sale, 0), Correction::Done);
    // Asking is not free of effects: when nothing stands in the way, the call also ends refund
    // mode, so it should be made only when the till is really about to close.
    EXPECT_EQ(kova::logOutRefusal(*sale), std::nullopt);
    // The till closes: the screens after it show the normal look.
    EXPECT_FALSE(sale->refundMode());
    EXPECT_EQ(sale->look(), Look::Normal);
}

} // namespace
