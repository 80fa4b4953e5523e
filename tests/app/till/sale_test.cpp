// The sale engine against a delivered database: codes, barcodes and buttons rung up into
// TEMPR2 with their line values, pop-up chains, the multiplier, open prices and entry keys.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/stock/itemlook.h"
#include "app/till/sale.h"
#include "platform/firebird/query.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"
#include "tests/support/runsql.h"
#include "tests/support/testtill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using kova::RingUp;
using kova::SalePanel;
using kova::StatusColour;
using Look = kova::SaleLook;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr int terminalNo = 2;

// One line of TEMPR2 as the test compares it; VAT is NULL (invalid) outside the VAT classes.
struct Line {
    QString barcode;
    QString name;
    double qty;
    double price;
    double cost;
    double profit;
    QVariant vat;
    bool operator==(const Line&) const = default;
};

void PrintTo(const Line& l, std::ostream* os)
{
    *os << l.barcode.toStdString() << " " << l.name.toStdString() << " qty " << l.qty << " price " << l.price
        << " cost " << l.cost << " profit " << l.profit << " vat " << l.vat.toString().toStdString();
}

struct FixtureItem {
    const char* barcode;
    const char* name;
    const char* department;
    double price;
    double cost;
    const char* vat;
    const char* pops = "";
    const char* callGroup = "";
    const char* pop = "F";
    const char* openPrice = "F";
};

// A small shop and kitchen: short codes, an EAN-13, a deli item sold by weight, a steak with
// two pop-up groups, free and priced options, and open-price items.
const FixtureItem fixtureItems[] = {
    {"101", "Espresso", "Hot Drinks", 2.20, 0.45, "VAT RATE 1"},
    {"123", "Newspaper", "Sundries", 1.80, 1.20, "VAT RATE 2"},
    {"00123", "Gift Wrap", "Sundries", 0.50, 0.10, "VAT RATE 1"},
    {"1912345678904", "Olive Oil 1l", "Groceries", 6.99, 4.10, "VAT RATE 2"},
    {"12345", "Mature Cheddar", "Deli", 14.90, 8.00, "VAT RATE 2"},
    {"401", "Sirloin Steak", "Mains", 22.50, 8.90, "VAT RATE 1", "STEAK\r\nSIDES\r\n"},
    {"405", "Chicken Burger", "Mains", 12.90, 3.80, "VAT RATE 1", "SIDES"},
    {"901", "Rare", "Mains", 0, 0, "VAT RATE 1", "", "STEAK", "T"},
    {"902", "Medium", "Mains", 0, 0, "VAT RATE 1", "", "STEAK", "T"},
    {"911", "Chips", "Mains", 1.50, 0.30, "VAT RATE 1", "", "SIDES", "T"},
    {"912", "Side Salad", "Mains", 1.80, 0.40, "VAT RATE 1", "", "SIDES", "T"},
    {"700", "Gift Voucher", "Sundries", 0, 0, "", "", "", "F", "T"},
    {"701", "Cake by the Slice", "Bakery", 4.00, 1.00, "VAT RATE 3", "", "", "F", "T"},
    {"702", "Service", "Sundries", 10.00, 0, "VAT RATE 9"},
};

class SaleEntry : public TillTest {
protected:
    void SetUp() override
    {
        startTill(terminalNo, [this] {
            ++openPriceShown;
            return openPriceCents;
        });
        dm->reg1.writeString("VAT1", "15");
        dm->reg1.writeString("VAT2", "5");
        dm->reg1.writeString("VAT3", "0");
        dm->reg1.writeString("CASHKEY", "F5");
        dm->reg1.writeString("CLEARKEY", "Esc");
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        run("update VCODES set \"20\"='20CCCCCDPPPPL'");
        for (const char* dept : {"Hot Drinks", "Mains", "Sundries"})
            run("insert into DEPARTMENTS (NAME) values (:N)", {{"N", dept}});
        for (const auto& i : fixtureItems)
            run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, POPS, CALLGROUP, POP,"
                " OPENPRICE, KITCHENPRINTER) values (:B, :N, :D, :P, :C, :PR, :V, :POPS, :CG, :POP, :OP, 1)",
                {{"B", i.barcode}, {"N", i.name}, {"D", i.department}, {"P", i.price}, {"C", i.cost},
                 {"PR", i.price - i.cost}, {"V", i.vat}, {"POPS", i.pops}, {"CG", i.callGroup}, {"POP", i.pop},
                 {"OP", i.openPrice}});
        sale->activate(); // again, for the departments just added
    }

    std::vector<Line> lines()
    {
        fb::Query q(dm->worktx);
        q.setSql(QStringLiteral("select * from TEMPR2"));
        q.open();
        std::vector<Line> result;
        for (; !q.eof(); q.next())
            result.push_back({q.value("BARCODE").toString(), q.value("NAME").toString(), q.value("QTY").toDouble(),
                              q.value("PRICE").toDouble(), q.value("COST").toDouble(),
                              q.value("PROFIT").toDouble(), q.value("VATAMOUNT")});
        q.commit();
        return result;
    }

    qint64 openPriceCents = 0;
    int openPriceShown = 0;
};

TEST_F(SaleEntry, KeyboardDigitsBuildCentsAndOtherKeysAreAppended)
{
    for (int digit : {1, 2, 5, 0})
        sale->keyDigit(digit);
    EXPECT_EQ(sale->entry(), "12.50");
    EXPECT_EQ(sale->totalText(), "12.50");

    sale->clear();
    sale->keyDigit(5);
    sale->doubleZero();
    EXPECT_EQ(sale->entry(), "5.00");
    EXPECT_EQ(sale->totalText(), "5.00");
    sale->decimalPoint();
    EXPECT_EQ(sale->entry(), "5.00.");
    EXPECT_EQ(sale->totalText(), "5.00.");

    // A key that makes the line no number: error look, the entry goes and the total is back.
    sale->clear();
    sale->keyDigit(7);
    sale->keyText(QStringLiteral("A"));
    EXPECT_EQ(sale->look(), Look::Error);
    EXPECT_EQ(sale->statusText(), "Error, value incorrect");
    EXPECT_EQ(sale->statusColour(), StatusColour::Red);
    EXPECT_EQ(sale->entry(), "");
    EXPECT_EQ(sale->totalText(), "0.00");
    // The amount started afresh.
    sale->keyDigit(4);
    EXPECT_EQ(sale->entry(), "0.04");

    sale->clear();
    EXPECT_EQ(sale->look(), Look::Normal);
    EXPECT_EQ(sale->statusText(), "");
    EXPECT_EQ(sale->entry(), "");
    EXPECT_EQ(sale->hint(), "Clear key pressed . . . system ready");
}

TEST_F(SaleEntry, CodesAndBarcodesRingUpWithTheirLineValues)
{
    const struct {
        const char* entry;
        RingUp result;
        std::vector<Line> written;
    } cases[] = {
        // 2.20 contains 15% VAT: 2.20 - 2.20 / 1.15 = 0.2869...
        {"1.01", RingUp::Rung, {{"101", "Espresso", 1, 2.20, 0.45, 1.75, 0.29}}},
        // "00123" typed reads as 123, the newspaper, never the gift wrap.
        {"1.23", RingUp::Rung, {{"123", "Newspaper", 1, 1.80, 1.20, 0.60, 0.09}}},
        // 14 characters beginning 19: an ordinary EAN-13, every digit kept.
        {"19123456789.04", RingUp::Rung, {{"1912345678904", "Olive Oil 1l", 1, 6.99, 4.10, 2.89, 0.33}}},
        // "20" with its D at 7: item 12345, price 12.34 (0.828 kg at 14.90).
        {"20123450123.49", RingUp::Rung, {{"12345", "Mature Cheddar", 0.83, 12.34, 6.63, 5.71, 0.59}}},
        // A class outside the three: no VAT amount at all.
        {"7.02", RingUp::Rung, {{"702", "Service", 1, 10.00, 0, 10.00, QVariant()}}},
        {"9.99", RingUp::NotFound, {}},
        {"20999990123.49", RingUp::NotFound, {}},
        {"21123450123.49", RingUp::NotFound, {}}, // "21" has no layout
        {"1.01X", RingUp::InvalidEntry, {}},
    };
    for (const auto& c : cases) {
        work("delete from TEMPR2");
        EXPECT_EQ(sale->ringUp(QString::fromLatin1(c.entry)), c.result) << c.entry;
        EXPECT_EQ(lines(), c.written) << c.entry;
        EXPECT_EQ(sale->entry(), "") << c.entry;
        if (c.result == RingUp::Rung) {
            EXPECT_EQ(sale->look(), Look::Normal) << c.entry;
            EXPECT_EQ(sale->statusText(), "") << c.entry;
            EXPECT_EQ(sale->totalCents(), kova::toCents(c.written[0].price)) << c.entry;
            EXPECT_EQ(sale->lastBarcode(), c.written[0].barcode) << c.entry;
            EXPECT_EQ(sale->hint(), "A product has been selected and wrung up, continue until the end of the order. "
                                    "Once complete tender the sale using the tender button or EXAMPLE: KEY IN THE "
                                    "BILL TOTAL THEN PRESS THE CASH KEY (F5)");
        } else {
            EXPECT_EQ(sale->look(), Look::Error) << c.entry;
            EXPECT_EQ(sale->totalCents(), 0) << c.entry;
        }
    }
}

TEST_F(SaleEntry, UnknownCodeSaysSoAndNamesTheClearKey)
{
    sale->ringUp(QStringLiteral("1.01"));
    EXPECT_EQ(sale->ringUp(QStringLiteral("0.42")), RingUp::NotFound);
    EXPECT_EQ(sale->statusText(), "Error, code not found");
    EXPECT_EQ(sale->statusColour(), StatusColour::Red);
    EXPECT_EQ(sale->hint(), "A product has been selected and not located in the item file, perhaps its a finger "
                            "error press Esc");
    EXPECT_EQ(sale->totalText(), "2.20");
    // The line before is untouched and is still the one repeated.
    EXPECT_EQ(sale->lastBarcode(), "101");
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(SaleEntry, EmptyEntryRepeatsTheLastItem)
{
    EXPECT_EQ(sale->ringUp(QString()), RingUp::InvalidEntry);
    EXPECT_TRUE(lines().empty());

    sale->ringUp(QStringLiteral("1.01"));
    EXPECT_EQ(sale->ringUp(), RingUp::Rung);
    EXPECT_EQ(sale->ringUp(), RingUp::Rung);
    const Line espresso{"101", "Espresso", 1, 2.20, 0.45, 1.75, 0.29};
    EXPECT_EQ(lines(), std::vector<Line>(3, espresso));
    EXPECT_EQ(sale->totalText(), "6.60");
    EXPECT_EQ(dm->temp.value("SUM").toDouble(), 6.60); // the sub-total stays for the tender
    EXPECT_EQ(sale->itemCount(), 3);

    // The look-up of a weighed item is repeated at the item's own price.
    sale->ringUp(QStringLiteral("20123450123.49"));
    sale->ringUp();
    EXPECT_EQ(lines().back(), (Line{"12345", "Mature Cheddar", 1, 14.90, 8.00, 6.90, 0.71}));
}

TEST_F(SaleEntry, CodeSharedByTwoItemsWritesNothing)
{
    run("drop index ITEMS_BARCODE");
    run("insert into ITEMS (BARCODE, NAME, PRICE) values ('101', 'Espresso Twin', 9.99)");
    sale->keyDigit(1);
    EXPECT_EQ(sale->ringUp(QStringLiteral("1.01")), RingUp::Ambiguous);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(sale->entry(), "");
    EXPECT_EQ(sale->totalText(), "0.00");
    EXPECT_EQ(sale->lastBarcode(), "");
}

TEST_F(SaleEntry, PopUpChainKeepsTheMultiplierForEveryOption)
{
    dm->reg1.writeBool("INTEGERQTY", false);
    sale->setEntry(QStringLiteral("0.03"));
    sale->multiply();
    EXPECT_EQ(sale->statusText(), "3 TIMES (X)");
    EXPECT_EQ(sale->statusColour(), StatusColour::Yellow);

    EXPECT_EQ(sale->ringUp(QStringLiteral("4.01")), RingUp::Rung);
    EXPECT_EQ(sale->panel(), SalePanel::Options);
    EXPECT_EQ(sale->popupQueue(), QStringList({"STEAK", "SIDES"}));
    ASSERT_EQ(dm->popqr1.rowCount(), 2);
    EXPECT_EQ(dm->popqr1.valueAt(0, dm->popqr1.fieldIndex("NAME")), "Medium");
    EXPECT_EQ(sale->multiplier(), 3);

    EXPECT_EQ(sale->pressOption(0), RingUp::Rung);
    EXPECT_EQ(sale->panel(), SalePanel::Options);
    EXPECT_EQ(sale->popupQueue(), QStringList({"SIDES"}));
    ASSERT_EQ(dm->popqr1.rowCount(), 2);
    EXPECT_EQ(dm->popqr1.valueAt(0, dm->popqr1.fieldIndex("NAME")), "Chips");

    EXPECT_EQ(sale->pressOption(0), RingUp::Rung);
    EXPECT_EQ(sale->panel(), SalePanel::Products);
    EXPECT_TRUE(sale->popupQueue().isEmpty());
    EXPECT_EQ(sale->multiplier(), 1);
    EXPECT_THAT(lines(), UnorderedElementsAre(Line{"401", "Sirloin Steak", 3, 67.50, 26.70, 40.80, 8.80},
                                              Line{"902", "***Medium***", 3, 0, 0, 0, 0.0},
                                              Line{"911", "***Chips***", 3, 4.50, 0.90, 3.60, 0.59}));
    EXPECT_EQ(sale->totalText(), "72.00");
    EXPECT_EQ(sale->itemCount(), 9);

    // The next item is back to one, and its single group is offered.
    sale->ringUp(QStringLiteral("4.05"));
    EXPECT_EQ(sale->popupQueue(), QStringList({"SIDES"}));
    EXPECT_EQ(lines().size(), 4u);
    EXPECT_EQ(sale->multiplier(), 1);
}

TEST_F(SaleEntry, MultiplierFromTheEntryLine)
{
    const struct {
        bool decimalQuantities;
        const char* entry;
        double multiplier;
        const char* status;
    } cases[] = {
        {true, "1.50", 1.5, "1.50 TIMES (X)"},
        {true, "3.00", 3, "3.00 TIMES (X)"},
        {false, "0.03", 3, "3 TIMES (X)"},
        {false, "0.12", 12, "12 TIMES (X)"},
        {true, "x", 1, "Error, Incorrect Value"},
        {false, "", 1, "Error, Incorrect Value"},
    };
    for (const auto& c : cases) {
        sale->clear();
        sale->setMultiplier(1);
        dm->reg1.writeBool("INTEGERQTY", c.decimalQuantities);
        sale->setEntry(QString::fromLatin1(c.entry));
        sale->multiply();
        EXPECT_EQ(sale->multiplier(), c.multiplier) << c.entry;
        EXPECT_EQ(sale->statusText(), c.status) << c.entry;
        EXPECT_EQ(sale->entry(), "") << c.entry;
    }
    // 1.5 of an item, then one again.
    dm->reg1.writeBool("INTEGERQTY", true);
    sale->setEntry(QStringLiteral("1.50"));
    sale->multiply();
    sale->ringUp(QStringLiteral("1.01"));
    sale->ringUp(QStringLiteral("1.01"));
    EXPECT_THAT(lines(), UnorderedElementsAre(Line{"101", "Espresso", 1.5, 3.30, 0.68, 2.63, 0.43},
                                              Line{"101", "Espresso", 1, 2.20, 0.45, 1.75, 0.29}));
}

TEST_F(SaleEntry, OpenPriceIsAskedAndZeroKeepsTheItemPrice)
{
    // Price 0: the division has nothing to divide by, so one unit at the keyed 25.00.
    openPriceCents = 2500;
    EXPECT_EQ(sale->ringUp(QStringLiteral("7.00")), RingUp::Rung);
    EXPECT_EQ(openPriceShown, 1);
    EXPECT_EQ(lines(), (std::vector<Line>{{"700", "Gift Voucher", 1, 25.00, 0, 0, QVariant()}}));

    // The voucher has no VAT class; with one the VAT is taken from the keyed price.
    run("update ITEMS set VAT='VAT RATE 1' where BARCODE='700'");
    work("delete from TEMPR2");
    sale->ringUp(QStringLiteral("7.00"));
    EXPECT_EQ(lines(), (std::vector<Line>{{"700", "Gift Voucher", 1, 25.00, 0, 0, 3.26}}));

    work("delete from TEMPR2");
    openPriceCents = 200;
    sale->ringUp(QStringLiteral("7.01"));
    openPriceCents = 0;
    sale->ringUp(QStringLiteral("7.01"));
    EXPECT_EQ(openPriceShown, 4);
    EXPECT_THAT(lines(), UnorderedElementsAre(Line{"701", "Cake by the Slice", 0.5, 2.00, 0.50, 1.50, 0.0},
                                              Line{"701", "Cake by the Slice", 1, 4.00, 1.00, 3.00, 0.0}));
}

TEST_F(SaleEntry, DepartmentAndItemButtons)
{
    ASSERT_EQ(dm->deptqr.rowCount(), 3);
    EXPECT_EQ(dm->deptqr.valueAt(1, dm->deptqr.fieldIndex("NAME")), "Mains");
    sale->pressDepartment(1);
    std::vector<QString> names;
    for (int row = 0; row < dm->itemspos.rowCount(); ++row)
        names.push_back(dm->itemspos.valueAt(row, dm->itemspos.fieldIndex("NAME")).toString());
    EXPECT_THAT(names, ElementsAre("Chicken Burger", "Sirloin Steak")); // never the options

    sale->pressDepartment(2);
    ASSERT_EQ(dm->itemspos.valueAt(1, dm->itemspos.fieldIndex("NAME")), "Gift Wrap");
    // The button rings its own item, leading zeros and all.
    EXPECT_EQ(sale->pressItem(1), RingUp::Rung);
    EXPECT_EQ(lines(), (std::vector<Line>{{"00123", "Gift Wrap", 1, 0.50, 0.10, 0.40, 0.07}}));
    // The sale grid is on the line just written.
    EXPECT_EQ(dm->tempr.value("BARCODE"), "00123");
    EXPECT_EQ(dm->tempr.value("USERS"), kova::firstUserName);
    EXPECT_EQ(dm->tempr.value("PLACED"), "F");
    EXPECT_EQ(dm->tempr.value("KP"), 1);
    EXPECT_EQ(dm->tempr.value("DEPARTMENT"), "Sundries");
    EXPECT_TRUE(dm->tempr.value("RND").toDouble() >= 0 && dm->tempr.value("RND").toDouble() <= 99999998);
}

TEST_F(SaleEntry, LookUpNarrowsByNameOrBarcodeAndRingsTheChosenItem)
{
    kova::ItemLookup lookup(dm->db1);
    fb::Query& items = lookup.itemlookqr;
    items.fetchAll();
    EXPECT_EQ(items.rowCount(), int(std::size(fixtureItems)));
    const auto names = [&] {
        items.fetchAll();
        QStringList listed;
        for (int row = 0; row < items.rowCount(); ++row)
            listed.append(items.valueAt(row, items.fieldIndex("NAME")).toString());
        return listed;
    };
    // Stored last, listed first: the list is by name whatever matched.
    run("insert into ITEMS (BARCODE, NAME, PRICE) values ('950', 'Chianti', 19.00)");
    lookup.search(QStringLiteral("Chi"));
    EXPECT_EQ(names(), QStringList({"Chianti", "Chicken Burger", "Chips"}));
    lookup.search(QStringLiteral("91")); // barcodes 911, 912 and 1912345678904 does not start so
    EXPECT_EQ(names(), QStringList({"Chips", "Side Salad"}));
    lookup.search(QStringLiteral("Chi"));
    items.moveTo(2);
    ASSERT_TRUE(lookup.choose());
    EXPECT_EQ(lookup.LOOKUPQR.value("NAME"), "Chips"); // the complete row, by barcode
    EXPECT_EQ(sale->ringUpBarcode(lookup.LOOKUPQR.value("BARCODE").toString()), RingUp::Rung);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].barcode, "911");

    lookup.search(QStringLiteral("Nothing like this"));
    EXPECT_FALSE(lookup.choose());
    EXPECT_TRUE(lookup.LOOKUPQR.eof());
    EXPECT_TRUE(lookup.currentBarcode().isEmpty());
}

} // namespace
