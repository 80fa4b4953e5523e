// The item file and goods received, through their stores, against a delivered database.

#include "app/data/dm.h"
#include "app/data/refusal.h"
#include "app/stock/grv.h"
#include "app/stock/items.h"
#include "platform/firebird/query.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/runsql.h"
#include "tests/support/testtdm.h"

#include <QDir>
#include <gtest/gtest.h>
#include <stdexcept>

// Checks the item file and goods-received functions by calling them directly and then reading the
// ITEMS and GRVJOURNAL rows back with SQL. The fixture builds a new database, settings file and
// scripted dialogs per test, so a test sees just the rows it put in. A call meant to fail goes
// through refusal(), which turns the thrown kova::Refusal into its message and gives an empty
// string on success. This printer makes gtest show a QString as readable text; it must stay
// outside the unnamed namespace, because stockscreens_test.cpp declares it and links to this
// definition.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Gives a complete item priced 14.90 with a cost of 8.00. Name and barcode are parameters because
// they are what two items can clash on; fields not set here keep the defaults of kova::Item.
kova::Item item(const QString& name, const QString& barcode)
{
    kova::Item i;
    i.name = name;
    i.barcode = barcode;
    i.department = QStringLiteral("DELI");
    i.priceCents = 1490;
    i.costCents = 800;
    i.itemCount = 4;
    return i;
}

class ItemFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        // The rate is kept as text in percent; vat1Hundredths reads this "15" back as 1500.
        dm->reg1.writeString("VAT1", "15");
        dm->DataModuleCreate();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs its SQL on a
        // closed connection.
        ASSERT_TRUE(dm->db1.connected());
        QDir(kova::kovaDir()).removeRecursively(); // the kova folder is shared by the tests
    }

    void run(const char* sql, const SqlParams& params = {}) { runSql(dm->db1, sql, params); }
    QStringList column(const char* sql, const SqlParams& params = {}) { return firstColumn(dm->db1, sql, params); }

    // The refusal's words, or "" when the call went through.
    template <typename Call>
    static QString refusal(Call call)
    {
        // Just kova::Refusal is turned into text. Another exception, such as a database error,
        // passes through and fails the test instead of looking like a refusal.
        try {
            call();
        } catch (const kova::Refusal& r) {
            return r.message();
        }
        // A null QString compares equal to "", which is what the tests expect from a call that
        // succeeded.
        return {};
    }

    // Members are destroyed in reverse order, so dm goes first, while the database, the settings
    // folder and the dialogs declared above it still exist. Keep dm last.
    DeliveredDatabase d;
    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
};

TEST_F(ItemFile, AddStoresEveryFieldInUpperCaseAndProfitFromTheAmounts)
{
    kova::Item cheese = item("mature cheddar", "12345");
    cheese.stockTakeCat = QStringLiteral("chilled");
    cheese.pops = QStringLiteral("SIDES\nSAUCES");
    cheese.kitchenPrinter = 6;
    cheese.openPrice = true;
    cheese.priceCents = 1001; // 10.01 − 8.00: a binary double would not give 2.01 exactly
    ASSERT_NO_THROW(kova::addItem(*dm, cheese));
    fb::Query q(dm->db1, fb::Access::ReadOnly);
    q.setSql("select * from ITEMS");
    q.open();
    EXPECT_EQ(q.value("NAME"), "MATURE CHEDDAR");
    EXPECT_EQ(q.value("STOCKTAKECAT"), "CHILLED");
    // 1001 − 800 = 201 cents. Comparing the text rather than a double makes a value such as
    // 2.0099999 fail.
    EXPECT_EQ(q.value("PROFFIT").toString(), "2.01");
    EXPECT_EQ(q.value("OPENPRICE"), "T");
    // pop was never set on the item, so this checks the default, stored as the letter F and not as
    // null.
    EXPECT_EQ(q.value("POP"), "F");
    EXPECT_EQ(q.value("KITCHENPRINTER"), 6);
    EXPECT_EQ(q.value("POPS"), "SIDES\nSAUCES");
    EXPECT_TRUE(q.value("PIC").isNull()) << "no picture stores no picture";
    // An add leaves these columns null, which differs from a zero: null says that no figure was
    // ever recorded.
    for (const char* figure : {"OPEN", "PURCHASE", "CLOSE", "SOLD", "YIELD", "AUTOMANUFACTURE"})
        EXPECT_TRUE(q.value(figure).isNull()) << figure;
}

TEST_F(ItemFile, AddAndUpdateRefuseWhatAnotherItemHolds)
{
    ASSERT_NO_THROW(kova::addItem(*dm, item("CHEDDAR", "100")));
    // BRIE takes the empty barcode. That makes the last case below a clash, since an empty barcode
    // is compared like any other.
    ASSERT_NO_THROW(kova::addItem(*dm, item("BRIE", "")));
    ASSERT_NO_THROW(kova::addItem(*dm, item("STILTON", "300")));
    // Each case has one thing wrong: the first two pair a bad name with the free barcode 400, the
    // last two pair the free name GOUDA with a barcode already held.
    const struct {
        const char* what;
        const char* name;
        const char* barcode;
        const char* message;
    } cases[] = {
        {"no description", "", "400", "Please enter an Item Description"},
        {"a name held, typed in lower case", "cheddar", "400", "This name exists please change it"},
        {"a barcode held", "GOUDA", "100", "This barcode exists please change it"},
        {"an empty barcode held", "GOUDA", "", "This barcode exists please change it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal([&] { kova::addItem(*dm, item(c.name, c.barcode)); }), c.message) << "add: " << c.what;
        // The same values given to STILTON are refused as well.
        EXPECT_EQ(refusal([&] { kova::updateItem(*dm, "STILTON", item(c.name, c.barcode)); }), c.message)
            << "update: " << c.what;
    }
    // Eight calls were refused, four adds and four updates; the three rows must be exactly as
    // first added.
    EXPECT_EQ(column("select NAME || '/' || BARCODE from ITEMS order by NAME"),
              (QStringList{"BRIE/", "CHEDDAR/100", "STILTON/300"}));
    // The item's own name and barcode are not a clash; a new unique name renames it.
    EXPECT_EQ(refusal([&] { kova::updateItem(*dm, "STILTON", item("STILTON", "300")); }), "");
    // The new name is typed in lower case and stored in upper case, so an update folds case just
    // as an add does.
    EXPECT_EQ(refusal([&] { kova::updateItem(*dm, "STILTON", item("blue stilton", "301")); }), "");
    EXPECT_EQ(column("select NAME || '/' || BARCODE from ITEMS order by NAME"),
              (QStringList{"BLUE STILTON/301", "BRIE/", "CHEDDAR/100"}));
    // Deleted on another terminal meanwhile: refused, nothing written.
    EXPECT_EQ(refusal([&] { kova::updateItem(*dm, "STILTON", item("STILTON", "302")); }),
              "This item is no longer in the item file");
}

TEST_F(ItemFile, UpdateKeepsStockTakeAndBillColumnsAndDeleteTakesOneItem)
{
    ASSERT_NO_THROW(kova::addItem(*dm, item("FLOUR", "10")));
    ASSERT_NO_THROW(kova::addItem(*dm, item("FLOUR 5KG", "11")));
    // Five different figures, so that a column overwritten by, or swapped with, another would show
    // in the text read back below. OPEN and CLOSE are quoted because they are reserved words in
    // Firebird.
    run("update ITEMS set \"OPEN\"=3, PURCHASE=4, \"CLOSE\"=5, SOLD=6, YIELD=7, AUTOMANUFACTURE='T',"
        " PIC=:PIC where NAME='FLOUR'",
        {{"PIC", QByteArray("old picture")}});
    kova::Item flour = item("FLOUR", "10");
    flour.priceCents = 250;
    ASSERT_NO_THROW(kova::updateItem(*dm, "FLOUR", flour));
    // The casts drop the decimals a floating-point column would add to the text. The price must
    // have changed to 2.50 while the other six values stay as they were set.
    EXPECT_EQ(column("select CAST(\"OPEN\" AS INTEGER) || '/' || CAST(PURCHASE AS INTEGER) || '/'"
                     " || CAST(\"CLOSE\" AS INTEGER) || '/' || CAST(SOLD AS INTEGER) || '/' || CAST(YIELD AS INTEGER)"
                     " || '/' || AUTOMANUFACTURE || '/' || CAST(PRICE AS NUMERIC(9,2)) from ITEMS where NAME='FLOUR'"),
              QStringList{"3/4/5/6/7/T/2.50"});
    EXPECT_EQ(column("select count(*) from ITEMS where NAME='FLOUR' and PIC is null"), QStringList{"1"})
        << "saved without a picture, it has none";

    // FLOUR 5KG begins with the name being deleted, so it survives only if the whole name is
    // matched.
    ASSERT_NO_THROW(kova::deleteItem(*dm, "FLOUR"));
    EXPECT_EQ(column("select NAME from ITEMS"), QStringList{"FLOUR 5KG"});
}

TEST_F(ItemFile, SearchFindsByTheChosenColumnsStartAndOrdersByIt)
{
    for (const auto& [name, barcode, price] :
         {std::tuple{"APPLE", "300", 120}, std::tuple{"APRICOT", "120", 1250}, std::tuple{"BANANA", "121", 90}}) {
        kova::Item i = item(name, barcode);
        // The prices are picked for the PRICE search below: 1.20 and 12.50 start with "1", and
        // 0.90 does not.
        i.priceCents = price;
        ASSERT_NO_THROW(kova::addItem(*dm, i));
    }
    fb::Query list(dm->db1, fb::Access::ReadOnly);
    // Runs one search on the shared query and collects the names in result order. fetchAll comes
    // before rowCount so that the count covers the whole result and not just the rows read so far.
    const auto names = [&](const QString& column, const QString& text) {
        kova::searchItems(list, column, text);
        list.fetchAll();
        QStringList found;
        for (int row = 0; row < list.rowCount(); ++row)
            found.append(list.valueAt(row, list.fieldIndex("NAME")).toString());
        return found;
    };
    EXPECT_EQ(names("NAME", ""), (QStringList{"APPLE", "APRICOT", "BANANA"}));
    EXPECT_EQ(names("NAME", "AP"), (QStringList{"APPLE", "APRICOT"}));
    // Barcodes 120 and 121 start with "12"; APPLE's 300 does not.
    EXPECT_EQ(names("BARCODE", "12"), (QStringList{"APRICOT", "BANANA"}));
    EXPECT_EQ(names("PRICE", "1"), (QStringList{"APPLE", "APRICOT"})); // by price: 1.20, then 12.50
    EXPECT_EQ(names("NAME", "' or 1=1 --"), QStringList{}) << "the text is a value, never SQL";
    // After a search the query already stands on its first row, so the display columns can be read
    // at once. For APRICOT the profit shown is 12.50 − 8.00 = 4.50.
    kova::searchItems(list, "NAME", "APR");
    EXPECT_EQ(list.value("BARCODETEXT"), "B/CODE 120");
    EXPECT_EQ(list.value("MONEYTEXT"), "PRICE 12.50   COST 8.00   PROFIT 4.50");
    // A column name cannot be bound as a parameter the way the search text is, so text that names
    // no column has to be rejected before it becomes part of the statement.
    EXPECT_THROW(kova::searchItems(list, "NAME; DROP TABLE ITEMS", ""), std::invalid_argument);
}

TEST_F(ItemFile, NumbersTypedOnThePagesAreReadExactlyOrRefusedByName)
{
    EXPECT_EQ(kova::typedCents("12.5", "Selling Price"), 1250);
    // An empty box counts as zero and is not refused.
    EXPECT_EQ(kova::typedCents("", "Selling Price"), 0);
    EXPECT_EQ(kova::typedCents("-0.05", "Cost Price"), -5);
    // A third decimal is refused rather than rounded, and the label passed in opens the message so
    // the user knows which box to correct.
    EXPECT_EQ(refusal([] { kova::typedCents("1.005", "Cost Price"); }), "Cost Price must be an amount such as 12.50");
    // Blanks around a number are ignored.
    EXPECT_EQ(kova::typedNumber(" 2.5 ", "Pack Size"), 2.5);
    EXPECT_EQ(refusal([] { kova::typedNumber("ten", "Min Level"); }), "Min Level must be a number");
}

TEST_F(ItemFile, VatConversionsAreExactToTheCent)
{
    const struct {
        qint64 rate; // hundredths of a percent
        qint64 including;
        qint64 excluding;
    } cases[] = {
        {1500, 1150, 1000}, {1500, 2300, 2000}, {1500, 1, 1}, {1500, 0, 0}, {1250, 1125, 1000}, {0, 999, 999},
        {1500, -1150, -1000},
    };
    // Each pair is checked in both directions. At 15% an amount of 1150 cents gives 1150 / 1.15 =
    // 1000, and 1000 × 1.15 leads back to 1150; a single cent stays one cent both ways.
    for (const auto& c : cases) {
        EXPECT_EQ(kova::excludingVat(c.including, c.rate), c.excluding) << c.including << " at " << c.rate;
        EXPECT_EQ(kova::includingVat(c.excluding, c.rate), c.including == 1 ? 1 : c.including)
            << c.excluding << " at " << c.rate;
    }
    // Kept out of the table because it does not convert back to a whole cent: 870 × 1.15 = 1000.5.
    EXPECT_EQ(kova::excludingVat(1000, 1500), 870); // 8.6956... rounds up
    EXPECT_EQ(kova::vat1Hundredths(dm->reg1), 1500);
    dm->reg1.writeString("VAT1", "fifteen");
    // A rate that is not a number raises a refusal instead of being read as 0%.
    EXPECT_THROW(kova::vat1Hundredths(dm->reg1), kova::Refusal);
}

TEST_F(ItemFile, GoodsReceivedRaiseStockAndPurchasesAndSetTheCost)
{
    run("insert into ITEMS (NAME, BARCODE, ITEMCOUNT, PURCHASE, COST, PACKSIZE) values ('SUGAR', '20', 5, 2, 11.5, 1)");
    run("insert into ITEMS (NAME, BARCODE, PACKSIZE) values ('SALT', '21', 1)"); // never counted
    // The arguments are barcode, quantity and unit cost in cents. SUGAR goes from 5 to 15 in stock
    // here, and its cost from 11.50 to 23.00.
    ASSERT_NO_THROW(kova::receiveGoods(*dm, {"20", 10, 2300}));
    ASSERT_NO_THROW(kova::receiveGoods(*dm, {"21", 3.5, 99}));
    ASSERT_NO_THROW(kova::receiveGoods(*dm, {"20", -1, 2300})); // a return to the supplier posts too
    // SUGAR ends at 5 + 10 − 1 = 14 in stock and 2 + 10 − 1 = 11 purchased. SALT had null in both
    // columns, and null counts as zero, so it ends at 3.5 and not at null.
    EXPECT_EQ(column("select NAME || ' ' || CAST(ITEMCOUNT AS NUMERIC(9,1)) || ' ' || CAST(PURCHASE AS NUMERIC(9,1))"
                     " || ' ' || CAST(COST AS NUMERIC(9,2))"
                     " from ITEMS order by NAME"),
              (QStringList{"SALT 3.5 3.5 0.99", "SUGAR 14.0 11.0 23.00"}));
    // One journal row per receipt, the return included. Ordering by cost and then quantity puts
    // the −1 before the 10.
    EXPECT_EQ(column("select BARCODE || ' ' || NAME || ' ' || CAST(GRVQTY AS NUMERIC(9,1)) || ' ' || COST"
                     " from GRVJOURNAL where DATE_ = CURRENT_DATE and TIME_ is not null order by COST, GRVQTY"),
              (QStringList{"21 SALT 3.5 0.9900", "20 SUGAR -1.0 23.0000", "20 SUGAR 10.0 23.0000"}));

    // No item chosen, or one gone since: refused, nothing written.
    EXPECT_EQ(refusal([&] { kova::receiveGoods(*dm, {"", 10, 100}); }), "Please choose the item received");
    EXPECT_EQ(refusal([&] { kova::receiveGoods(*dm, {"99", 10, 100}); }), "The item 99 is no longer in the item file");
    // Still the three rows of the receipts that went through.
    EXPECT_EQ(column("select count(*) from GRVJOURNAL"), QStringList{"3"});
}

} // namespace
