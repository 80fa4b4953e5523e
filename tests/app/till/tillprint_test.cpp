// Till printing against a delivered database and a private cupsd: the drawer's raw jobs, the
// receipt switch, the consolidated receipt lines, the kitchen lines and the documents as they
// reach the loopback printers or the preview.

#include "app/data/dm.h"
#include "app/data/refusal.h"
#include "app/till/tillprint.h"
#include "platform/printing/printing.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/pdftext.h"
#include "tests/support/privatecups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Readable failure messages for texts and lists of texts.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int terminalNo = 3;

// One line of the current sale (TEMPR3). Lines are rung a second apart in the order given,
// unless `second` says otherwise.
struct Line {
    // One row of TEMPR3 with defaults for a plain item, so that a case spells out just the fields
    // it is about. ring() binds the fields as they stand, and an invalid QVariant goes in as NULL.
    QString name;
    double qty = 1;
    QVariant price = 1.0; // invalid: NULL, as on the end-of-sale row
    // "F" marks an item and "T" an option belonging to the item rung before it. The kitchen cases
    // also try NULL and "f", and neither counts as an item.
    QVariant pop = QStringLiteral("F");
    // The kitchen printer the line is for: 0 is none, and 1 to 3 go with the settings KP1 to KP3.
    int kp = 1;
    QString placed = QStringLiteral("F");
    // Seconds after 12:00:00. A negative value means the line takes its time from the fixture's
    // running count.
    int second = -1;
};

// Gives each test its own delivered database, settings file and data module, with dialogs scripted
// so that errors and opened screens can be read back as lists. A test rings lines into TEMPR3,
// calls the printing code and reads the work tables with rows(). The data module is declared after
// the database, settings folder and dialogs, so it is destroyed before them.
class TillPrinting : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = std::make_unique<kova::Tdm>(settingsDir.filePath(QStringLiteral("kova.conf")));
        // The settings have to be in place before DataModuleCreate(), which connects db1 using the
        // path stored here.
        dm->reg1.writeString("DATABASE", d.path());
        dm->reg1.writeString("BACKUPTIME", "0");
        dm->reg1.writeString("SCROLLSIZE", "18");
        dm->reg1.writeInteger("TERMINAL", terminalNo);
        dm->DataModuleCreate();
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
    }

    // Adds the lines to the current sale and commits them. The count behind the times carries on
    // from one call to the next, so a later call's lines are also later in the sale.
    void ring(const std::vector<Line>& lines)
    {
        fb::Query q(dm->worktx);
        q.setSql(QStringLiteral("insert into TEMPR3 (NAME, QTY, PRICE, POP, KP, PLACED, DATE_, TIME_)"
                                " values (:NAME, :QTY, :PRICE, :POP, :KP, :PLACED, :D, :T)"));
        for (const Line& line : lines) {
            q.setParam("NAME", line.name);
            q.setParam("QTY", line.qty);
            q.setParam("PRICE", line.price);
            q.setParam("POP", line.pop);
            q.setParam("KP", line.kp);
            q.setParam("PLACED", line.placed);
            q.setParam("D", QDate(2026, 3, 14));
            // Without a `second`, the third line rung in a test gets 12:00:02. The count moves on
            // for lines with their own `second` too, so giving one line a time does not shift the
            // others.
            q.setParam("T", QTime(12, 0).addSecs(line.second >= 0 ? line.second : rung_));
            q.exec();
            ++rung_;
        }
        q.commit();
    }

    // The rows of a work table as "qty name" texts ("name" alone when QTY is NULL), in the
    // table's natural order, which is the order the rows were written to a fresh table.
    QStringList rows(const QString& table, const QString& order = {})
    {
        fb::Query q(dm->worktx);
        // The order clause is appended as it stands, so it must bring its own leading space, as in
        // " order by NAME".
        q.setSql("select QTY, NAME, PRICE from " + table + order);
        q.open();
        QStringList texts;
        for (; !q.eof(); q.next()) {
            QString text = q.value(0).isNull() ? QString() : QString::number(q.value(0).toDouble()) + ' ';
            text += q.value(1).toString();
            if (!q.value(2).isNull())
                text += QStringLiteral(" @ %1").arg(q.value(2).toDouble(), 0, 'f', 2);
            // A row with QTY 3 and PRICE 30 reads "3 Burger @ 30.00", and one without a price
            // stops after the name. A row with no quantity, name or price gives an empty text,
            // which is how a blank kitchen line shows up.
            texts.append(text);
        }
        q.commit();
        return texts;
    }

    // Moves the invoice number generator, so a test can tell a number handed to the printing code
    // from the one the database holds. The number is put into the text because this statement
    // takes no parameters.
    void setInvoiceNo(int number)
    {
        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("set generator INVNOGEN to %1").arg(number));
        q.exec();
        q.commit();
    }

    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
    // Lines rung so far in this test; it supplies the seconds for lines that name none.
    int rung_ = 0;
};

// Just the exact text "ON" counts as switched on. Absent, empty, "OFF" and lower-case "on" all
// count as off, so the first toggle from any of them stores "ON".
TEST_F(TillPrinting, ReceiptSwitchFlipsOnlyOnExactlyOn)
{
    const struct {
        const char* stored; // nullptr: absent
        const char* shown;
        const char* stores;
    } cases[] = {{nullptr, "On", "ON"}, {"OFF", "On", "ON"}, {"on", "On", "ON"}, {"", "On", "ON"}, {"ON", "Off", "OFF"}};
    for (const auto& c : cases) {
        if (c.stored)
            dm->reg1.writeString("RECEIPTSTATUS", c.stored);
        else
            dm->reg1.deleteValue("RECEIPTSTATUS");
        EXPECT_EQ(kova::toggleReceipt(dm->reg1), c.shown) << (c.stored ? c.stored : "absent");
        // Saved, not only held: a fresh read of the file sees it.
        EXPECT_EQ(kova::Settings(dm->reg1.filePath()).readString("RECEIPTSTATUS"), c.stores);
    }
}

// Each call starts from what the one before stored, so three toggles from an absent value pass
// through On and Off and end at On.
TEST_F(TillPrinting, ReceiptSwitchFromAbsentGoesOnThenOff)
{
    dm->reg1.deleteValue("RECEIPTSTATUS");
    EXPECT_EQ(kova::toggleReceipt(dm->reg1), "On");
    EXPECT_EQ(kova::toggleReceipt(dm->reg1), "Off");
    EXPECT_EQ(kova::toggleReceipt(dm->reg1), "On");
    EXPECT_EQ(dm->reg1.readString("RECEIPTSTATUS"), "ON");
}

// Lines with the same name become one: the Burgers give 1 + 2 = 3 and 10.00 + 20.00 = 30.00. Price
// is judged line by line before the sum, not on the total: the cheese at 0.00 and the end-of-sale
// row with NULL drop out, while Fries stays although 3.00 - 3.00 comes to nothing.
TEST_F(TillPrinting, ConsolidationSumsEachLineTextAndLeavesOutUnpricedRows)
{
    ring({{.name = "Burger", .qty = 1, .price = 10.00},
          {.name = "***Cheese***", .qty = 1, .price = 0.0, .pop = "T"},
          {.name = "***Bacon***", .qty = 1, .price = 1.50, .pop = "T"},
          {.name = "Burger", .qty = 2, .price = 20.00},
          {.name = "Cola", .qty = 1, .price = 2.00},
          // A line rung and then refunded sums to nothing but still has its line.
          {.name = "Fries", .qty = 1, .price = 3.00},
          {.name = "Fries", .qty = -1, .price = -3.00},
          {.name = "   ## INVOICE  ##7 36.50", .qty = 0, .price = QVariant(), .pop = QVariant()}});
    // Left over from an earlier receipt: must not survive.
    fb::Query stale(dm->worktx);
    stale.setSql(QStringLiteral("insert into CONSOLEPR3 (NAME, QTY, PRICE) values ('Old', 1, 9)"));
    stale.exec();
    stale.commit();

    kova::consolidate(*dm);

    // Sorted by name, because the order in which the sums are written is not part of what is
    // checked. The asterisks sort ahead of the letters.
    const QStringList expected = {"1 ***Bacon*** @ 1.50", "3 Burger @ 30.00", "1 Cola @ 2.00", "0 Fries @ 0.00"};
    EXPECT_EQ(rows("CONSOLEPR3", " order by NAME"), expected);
    // CONSOLE is open on the new lines for the receipt template.
    ASSERT_TRUE(dm->CONSOLE.isOpen());
    dm->CONSOLE.fetchAll();
    EXPECT_EQ(dm->CONSOLE.rowCount(), 4);
    EXPECT_EQ(dm->CONSOLE.sql(), "SELECT * FROM CONSOLEPR3");
}

// The cases fix where blank rows go: one before every item except the first, and one at the end if
// the last line is itself an item. Burger, Cheese, Salad would therefore read Burger, Cheese,
// blank, Salad, blank, while Burger, Cheese ends without one.
TEST_F(TillPrinting, KitchenLinesPutOptionsUnderTheirItemAndBlankLinesBetweenItems)
{
    // A null QString compares equal to the empty text that rows() returns for a blank row.
    const QString blank;
    const struct {
        const char* name;
        std::vector<Line> sale;
        QStringList kitchen1;
    } cases[] = {
        {"item with options, then an item",
         {{.name = "Burger", .qty = 2},
          {.name = "***Cheese***", .pop = "T"},
          {.name = "***Bacon***", .pop = "T"},
          {.name = "Salad"}},
         {"2 Burger", "1 ***Cheese***", "1 ***Bacon***", blank, "1 Salad", blank}},
        {"an option last ends without a blank line",
         {{.name = "Burger"}, {.name = "***Cheese***", .pop = "T"}},
         {"1 Burger", "1 ***Cheese***"}},
        {"one item", {{.name = "Soup", .qty = 3}}, {"3 Soup", blank}},
        {"other printers, no printer and lines already sent are left out",
         {{.name = "Burger"},
          {.name = "Beer", .kp = 0},
          {.name = "Steak", .kp = 2},
          {.name = "Fries", .placed = "T"},
          {.name = "Salad"}},
         {"1 Burger", blank, "1 Salad", blank}},
        {"only POP exactly F counts as an item",
         {{.name = "Soup"}, {.name = "Bread", .pop = QVariant()}, {.name = "Tea", .pop = "f"}},
         {"1 Soup", "1 Bread", "1 Tea"}},
        {"in the order rung, not the order written",
         {{.name = "Salad", .second = 50}, {.name = "Burger", .second = 10}},
         {"1 Burger", blank, "1 Salad", blank}},
        {"nothing for this printer", {{.name = "Steak", .kp = 2}}, {}},
    };
    for (const auto& c : cases) {
        dm->DataModuleCreate(); // fresh work tables, so KITPR3's natural order is its write order
        ring(c.sale);
        kova::writeKitchenLines(*dm, 1);
        EXPECT_EQ(rows("KITPR3"), c.kitchen1) << c.name;
    }
}

// A single line in TEMPR3 is enough to count as a sale in progress. The reprint then returns
// quietly, with neither a message nor a Refusal; an exception would fail the test as well.
TEST_F(TillPrinting, ReprintWithASaleInProgressDoesNothing)
{
    ring({{.name = "Burger"}});
    kova::reprintInvoice(*dm, 1);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(dialogs.screens.isEmpty());
}

TEST_F(TillPrinting, ReprintOfAnUnknownInvoiceSaysSo)
{
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared. The
    // ADD_FAILURE line is reached if nothing is thrown.
    try {
        kova::reprintInvoice(*dm, 999);
        ADD_FAILURE() << "an unknown invoice was reprinted";
    } catch (const kova::Refusal& e) {
        EXPECT_EQ(e.message(), "No data for this invoice number");
    }
    EXPECT_TRUE(dialogs.screens.isEmpty());
}

// The journal gets an item and the end-of-sale row with its NULL price, both under invoice 42. The
// reprint has to cope with that unpriced row and end in the preview.
TEST_F(TillPrinting, ReprintShowsTheInvoicesJournalRows)
{
    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("insert into JOURNAL (NAME, QTY, PRICE, INVOICENO, DATE_) values (:N, :Q, :P, 42, '2026-03-14')"));
    // The first element names std::tuple, which lets the bare braces of the second convert to the
    // same type. One query serves both rows, with all three parameters set again each time.
    for (const auto& [name, qty, price] : {std::tuple{"Burger", 2.0, QVariant(20.0)}, {"   ## INVOICE  ##42 20.00", 0.0, QVariant()}}) {
        q.setParam("N", QString::fromUtf8(name));
        q.setParam("Q", qty);
        q.setParam("P", price);
        q.exec();
    }
    q.commit();

    kova::reprintInvoice(*dm, 42);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(dialogs.screens, QStringList("preview"));
}

// The bill needs both a table number above zero and lines in the sale. The first two calls each
// lack one of them, and the third has both.
TEST_F(TillPrinting, BillNeedsSaleLinesAndAnOpenTable)
{
    kova::openPictures(*dm);
    fb::Query stale(dm->worktx);
    stale.setSql(QStringLiteral("insert into CONSOLEPR3 (NAME, QTY, PRICE) values ('Old', 1, 9)"));
    stale.exec();
    stale.commit();

    kova::showBill(*dm, 5); // a table but no lines
    ring({{.name = "Burger", .qty = 1, .price = 10.00}, {.name = "Burger", .qty = 2, .price = 20.00}});
    kova::showBill(*dm, 0); // lines but no table
    EXPECT_TRUE(dialogs.screens.isEmpty());
    // The old row still being there shows that the refused calls stopped before consolidating,
    // which the empty list of screens alone would not.
    EXPECT_EQ(rows("CONSOLEPR3"), QStringList("1 Old @ 9.00")) << "nothing happens";

    kova::showBill(*dm, 5);
    EXPECT_EQ(dialogs.screens, QStringList("preview"));
    // Now the old row is gone and the two Burger lines are one, 10.00 + 20.00.
    EXPECT_EQ(rows("CONSOLEPR3"), QStringList("3 Burger @ 30.00"));
}

// With the private cupsd: the receipt printer and two kitchen printers.
class TillPrinters : public TillPrinting {
protected:
    void SetUp() override
    {
        // The base class creates the data module, so it has to run before a setting can be written
        // through it.
        TillPrinting::SetUp();
        dm->reg1.writeString("RECEIPT_PRINTER", PrivateCups::receiptPrinter);
    }

    PrivateCups cups;
};

TEST_F(TillPrinters, DrawerCommandArrivesAsFiveJobsInOrder)
{
    kova::openDrawer(*dm);
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 5));
    // Each byte of the command is a job of its own, so their order matters as much as their
    // content. The zero byte needs the count constructor, because QByteArray("\0") would stop at
    // the terminator and be empty.
    EXPECT_THAT(cups.jobs(PrivateCups::receiptPrinter),
                ElementsAre(QByteArray("\x1b"), QByteArray("p"), QByteArray(1, '\0'), QByteArray("\x19"), QByteArray("\xfa")));
    EXPECT_TRUE(cups.jobs(PrivateCups::kitchen1).isEmpty());
}

TEST_F(TillPrinters, DrawerWithoutAnInstalledReceiptPrinterIsNotFound)
{
    // The cast gives all three elements the type const char*; a bare nullptr would keep the list's
    // type from being deduced. An absent, an empty and an unknown name must all be refused alike.
    for (const char* setting : {static_cast<const char*>(nullptr), "", "no_such_printer"}) {
        if (setting)
            dm->reg1.writeString("RECEIPT_PRINTER", setting);
        else
            dm->reg1.deleteValue("RECEIPT_PRINTER");
        try {
            kova::openDrawer(*dm);
            ADD_FAILURE() << "drawer opened on " << (setting ? setting : "absent setting");
        } catch (const kova::PrinterError& e) {
            EXPECT_EQ(e.message(), "Printer not found");
        }
    }
}

TEST_F(TillPrinters, ReceiptPrintsOnTheReceiptPrinterOnlyWhenSwitchedOn)
{
    ring({{.name = "Burger", .qty = 1, .price = 10.00}, {.name = "Burger", .qty = 2, .price = 20.00}});
    kova::consolidate(*dm);
    kova::openPictures(*dm);
    // Starts from a different default, so the switch to the receipt printer can be seen.
    kova::setDefaultPrinter(PrivateCups::kitchen1);

    dm->reg1.writeString("RECEIPTSTATUS", "OFF");
    kova::printReceipt(*dm, 0, 4711);
    EXPECT_EQ(kova::defaultPrinter(), PrivateCups::receiptPrinter) << "switched even when not printing";

    // Other tills have taken numbers since: the receipt carries the sale's own.
    setInvoiceNo(9999);
    dm->reg1.writeString("RECEIPTSTATUS", "ON");
    kova::printReceipt(*dm, 12, 4712);
    // The receipt switched off was asked for first, so a job from it would show up either in the
    // count of one or as 4711 in the text.
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::receiptPrinter, 1));
    const QList<QByteArray> jobs = cups.jobs(PrivateCups::receiptPrinter);
    ASSERT_EQ(jobs.size(), 1);
    ASSERT_FALSE(jobs[0].isEmpty());
    EXPECT_TRUE(cups.jobs(PrivateCups::kitchen1).isEmpty());
    // The checks above hold without reading the text. Those below need a PDF job and a means of
    // reading it, so the test is marked as skipped where either is lacking.
    if (!canReadPdf() || !jobs[0].startsWith("%PDF"))
        GTEST_SKIP() << "the receipt's text cannot be read back here";
    const std::string text = pdfText(jobs[0]).toStdString();
    EXPECT_THAT(text, HasSubstr("Invoice 4712"));
    EXPECT_THAT(text, Not(HasSubstr("4711"))) << "the receipt switched off printed";
    EXPECT_THAT(text, HasSubstr("Table 12"));
    EXPECT_THAT(text, HasSubstr("Burger"));
    EXPECT_THAT(text, HasSubstr("30.00"));
}

TEST_F(TillPrinters, KitchenOrdersGoToTheirOwnPrintersAndLeaveNoLinesBehind)
{
    // KP2 is left empty while a line is rung for it, so Steak must print nowhere and must not hold
    // up printer 3. KP3 goes to the second queue, kitchen2.
    dm->reg1.writeString("KP1", PrivateCups::kitchen1);
    dm->reg1.writeString("KP2", "");
    dm->reg1.writeString("KP3", PrivateCups::kitchen2);
    ring({{.name = "Burger"},
          {.name = "***Cheese***", .pop = "T"},
          {.name = "Steak", .kp = 2},
          {.name = "Beer", .kp = 0},
          {.name = "Fries", .placed = "T"},
          {.name = "Pudding", .kp = 3}});
    setInvoiceNo(9999);

    // Table 9 and invoice 815 are passed in, and the generator stands at 9999, so the number on
    // the order can be traced to the argument.
    kova::printKitchenOrders(*dm, 9, 815);
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen1, 1));
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen2, 1));
    EXPECT_EQ(cups.jobs(PrivateCups::kitchen1).size(), 1);
    EXPECT_EQ(cups.jobs(PrivateCups::kitchen2).size(), 1);
    EXPECT_TRUE(cups.jobs(PrivateCups::receiptPrinter).isEmpty());
    EXPECT_TRUE(rows("KITPR3").isEmpty());
    // The default printer is left at the last one used, here the one for KP3.
    EXPECT_EQ(kova::defaultPrinter(), PrivateCups::kitchen2);

    if (!canReadPdf() || !cups.jobs(PrivateCups::kitchen1)[0].startsWith("%PDF"))
        GTEST_SKIP() << "the orders' text cannot be read back here";
    const std::string first = pdfText(cups.jobs(PrivateCups::kitchen1)[0]).toStdString();
    EXPECT_THAT(first, HasSubstr("Invoice 815"));
    EXPECT_THAT(first, HasSubstr("Table 9"));
    EXPECT_THAT(first, HasSubstr("Burger"));
    EXPECT_THAT(first, HasSubstr("***Cheese***"));
    // Steak belongs to printer 2, Beer to none, Fries was already sent and Pudding belongs to
    // printer 3.
    for (const char* other : {"Steak", "Beer", "Fries", "Pudding"})
        EXPECT_THAT(first, Not(HasSubstr(other)));
    const std::string third = pdfText(cups.jobs(PrivateCups::kitchen2)[0]).toStdString();
    EXPECT_THAT(third, HasSubstr("Pudding"));
    EXPECT_THAT(third, Not(HasSubstr("Burger")));
}

// A missing printer has to raise ReportError for kitchen orders and receipts alike, not fall back
// on the default. That default is a working queue here, so a fallback would show as a job on
// kitchen1.
TEST_F(TillPrinters, DocumentsForAPrinterThatIsNotInstalledFailAndPrintNowhere)
{
    // The default is a working printer; the documents name one that has gone.
    kova::setDefaultPrinter(PrivateCups::kitchen1);
    cups.removeQueue(PrivateCups::kitchen2);
    dm->reg1.writeString("KP1", PrivateCups::kitchen2);
    dm->reg1.writeString("RECEIPT_PRINTER", PrivateCups::kitchen2);
    dm->reg1.writeString("RECEIPTSTATUS", "ON");
    ring({{.name = "Burger"}});

    EXPECT_THROW(kova::printKitchenOrders(*dm, 0, 1), kova::ReportError);
    EXPECT_TRUE(rows("KITPR3").isEmpty()) << "the kitchen lines are cleared all the same";
    // The receipt is given its lines and switched on, so the missing printer is what makes it
    // fail.
    kova::consolidate(*dm);
    EXPECT_THROW(kova::printReceipt(*dm, 0, 1), kova::ReportError);
    // Both failed before sending anything, so no job can still be on its way.
    EXPECT_TRUE(cups.jobs(PrivateCups::kitchen1).isEmpty()) << "nothing went to the default printer";
}

} // namespace
