// The debtors' back office against a delivered database: the debtor records, the office's
// postings and what they refuse, the enquiry's rows and the till's statement.

#include "app/data/money.h"
#include "app/data/refusal.h"
#include "app/debtors/debtors.h"
#include "platform/firebird/query.h"
#include "platform/report/pages.h"
#include "platform/report/report.h"
#include "platform/settings/paths.h"
#include "tests/support/testtill.h"

#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Runs the debtor functions against a till's database and reads the outcome back with plain SQL or
// from the prepared report pages. Records go in through saveDebtor and postings through
// postToDebtor, which adds a journal row carrying the new balance; the enquiry and the statement
// are then built from those rows. Sales and dated history are inserted directly, since postings
// are dated today. Typed amounts are text and balances are whole cents. PrintTo makes googletest
// show a QString as quoted text, and stands outside the unnamed namespace so that
// argument-dependent lookup finds it beside QString.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The statement test names the work table TEMPR3 outright, so changing this number means changing
// the table name there too.
constexpr int terminalNo = 3;

class Debtors : public TillTest {
protected:
    void SetUp() override
    {
        startTill(terminalNo);
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
    }

    // Returns just the first column, which is why the queries below join their columns with '|'
    // into one.
    QStringList rows(const char* sql) { return firstColumn(dm->db1, sql); }

    // Saves a new debtor, as editing is nullopt. A number already in use throws a Refusal, which
    // one test below relies on.
    void add(qint64 number, const QString& name, const QImage& picture = {})
    {
        kova::saveDebtor(dm->db1, {.name1 = name, .name2 = {}, .creditLimit = QStringLiteral("999999"),
                                   .number = QString::number(number), .picture = picture, .editing = std::nullopt});
    }

    // Returns the debtor's new balance in cents. The value is passed as typed, so parsing is
    // tested along with posting.
    qint64 post(const kova::Debtor& debtor, const char* type, const char* value, const char* ref = "Ref.")
    {
        return kova::postToDebtor(dm->db1, debtor, QString::fromLatin1(type), QString::fromLatin1(value),
                                  QString::fromLatin1(ref), QStringLiteral("MANAGER"));
    }

    // Every text on the prepared pages, top to bottom.
    static QStringList texts(const kova::Report& report)
    {
        QStringList all;
        for (const kova::report::Page& page : report.prepared().pages)
            for (const kova::report::PageItem& item : page.items)
                if (const auto* text = std::get_if<kova::report::TextItem>(&item))
                    all.append(text->text);
        return all;
    }
};

TEST_F(Debtors, PostingsKeepTheRunningBalanceAndSayWhatTheyWere)
{
    add(7, QStringLiteral("Pier Kiosk"));
    const kova::Debtor kiosk{7, QStringLiteral("Pier Kiosk")};
    // The order matters, because each balance builds on the one before: 25000 - 10000 = 15000,
    // then - 50 = 14950, then + 2050 = 17000. Amounts are typed without a sign and the type
    // decides it. Blanks around a value are accepted, and "20.5" means 20.50.
    const struct {
        const char* type;
        const char* value;
        qint64 line;
        qint64 balance;
    } cases[] = {
        {"Balance brought forward (debit)", "250", 25000, 25000}, // the first posting: TOTAL = LINEVALUE
        {"Payment (credit)", "100", -10000, 15000},
        {"Journal Credit", "0.50", -50, 14950},
        {"Journal Debit", " 20.5 ", 2050, 17000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post(kiosk, c.type, c.value, "inv 12"), c.balance) << c.type;

    // The expected rows come from the same table: ITEMS is the type followed by the signed amount,
    // and the three empty parts at the end are INVOICENO, ZNO and QTY, which a posting leaves
    // unset.
    QStringList expected;
    for (const auto& c : cases)
        expected.append(QStringLiteral("7|Pier Kiosk|MANAGER|%1|%2|%3 %4|T|inv 12|||")
                            .arg(kova::centsText(c.line), kova::centsText(c.balance), QString::fromLatin1(c.type),
                                 kova::currencyText(c.line)));
    // In SQL, joining a null makes the whole text null, so the columns that may be unset go
    // through coalesce.
    EXPECT_EQ(rows("select DEBTORNO || '|' || NAME || '|' || USERS || '|' || LINEVALUE || '|' || TOTAL || '|' || ITEMS"
                   " || '|' || ENDOFSALE || '|' || REF || '|' || coalesce(INVOICENO, '') || '|' || coalesce(ZNO, '')"
                   " || '|' || coalesce(QTY, '') from DEBTORJNL order by SEQNO"),
              expected);
    EXPECT_EQ(rows("select count(*) from DEBTORJNL where DATE_ = current_date and TIME_ is not null"),
              QStringList({"4"}));
}

TEST_F(Debtors, APostingThatCannotBeMadeWritesNothingAndSaysWhy)
{
    add(7, QStringLiteral("Pier Kiosk"));
    const kova::Debtor kiosk{7, QStringLiteral("Pier Kiosk")};
    // Each case has one thing wrong. "12.345" has more than two decimals, "-5" carries a sign that
    // belongs to the type, and debtor 99 is well formed but has no record, so the number must be
    // looked up and not taken on trust.
    const struct {
        std::optional<kova::Debtor> debtor;
        const char* type;
        const char* value;
        const char* message;
    } cases[] = {
        {std::nullopt, "Payment (credit)", "10", "Choose a debtor to post to"},
        {kiosk, "Payment (credit)", "Value", "The value \"Value\" is not an amount"},
        {kiosk, "Payment (credit)", "12.345", "The value \"12.345\" is not an amount"},
        {kiosk, "Payment (credit)", "-5", "The value \"-5\" is not an amount"},
        {kiosk, "Payment (credit)", "", "The value \"\" is not an amount"},
        {kiosk, "Transaction Type", "10", "Choose a transaction type"},
        {kova::Debtor{99, QStringLiteral("Gone")}, "Journal Debit", "10", "There is no debtor with the number 99"},
    };
    for (const auto& c : cases) {
        // EXPECT_THROW would not give access to the message, so the exception is caught by hand.
        // Another exception type would escape and fail the test.
        try {
            kova::postToDebtor(dm->db1, c.debtor, QString::fromLatin1(c.type), QString::fromLatin1(c.value),
                               QStringLiteral("Ref."), QStringLiteral("MANAGER"));
            ADD_FAILURE() << c.value << " was posted";
        } catch (const kova::Refusal& r) {
            EXPECT_THAT(r.message().toStdString(), HasSubstr(c.message));
            EXPECT_THAT(r.message().toStdString(), HasSubstr("nothing was posted"));
        }
    }
    // Checked once after all the cases, so a row written by any of them would show.
    EXPECT_EQ(rows("select count(*) from DEBTORJNL"), QStringList({"0"}));
}

TEST_F(Debtors, ANumberIsOneDebtorsAndEditingKeepsWhatWasNotChanged)
{
    add(7, QStringLiteral("Pier Kiosk"));
    add(8, QStringLiteral("Harbour Cafe"));
    try {
        // The number is taken although the name is new; the refusal names the present owner.
        add(7, QStringLiteral("Beach Bar"));
        FAIL() << "a new debtor replaced another's record";
    } catch (const kova::Refusal& r) {
        EXPECT_EQ(r.message(), "The debtor number 7 already belongs to Pier Kiosk. Choose another number.");
    }

    // Editing: saved under its own number, the stored credit limit kept as shown.
    fb::Query list(dm->db1, fb::Access::ReadOnly);
    kova::openDebtors(list);
    ASSERT_TRUE(kova::moveToDebtorName(list, QStringLiteral("Pier Kiosk")));
    runSql(dm->db1, "update DEBTORS set CREDITLIMIT = 1500.25 where DEBTORNO = 7");
    // Opened again so that the list shows the limit just updated; the debtor is then chosen anew,
    // because opening makes the last row current.
    kova::openDebtors(list);
    kova::moveToDebtorName(list, QStringLiteral("Pier Kiosk"));
    // Formats the stored limit with two decimals, giving "1500.25". Saving that text back must not
    // alter the amount.
    const QString shownLimit = QString::number(list.value("CREDITLIMIT").toDouble(), 'f', 2);
    // With editing set to 7, number 7 is the debtor's own and does not count as taken, while 8 in
    // the next save does.
    kova::saveDebtor(dm->db1, {.name1 = QStringLiteral("Pier Kiosk"), .name2 = QStringLiteral("North end"),
                               .creditLimit = shownLimit, .number = QStringLiteral("7"), .picture = {}, .editing = 7});
    // Moving a debtor onto another's number is refused as well.
    EXPECT_THROW(kova::saveDebtor(dm->db1, {.name1 = QStringLiteral("Pier Kiosk"), .name2 = {}, .creditLimit = "1",
                                            .number = QStringLiteral("8"), .picture = {}, .editing = 7}),
                 kova::Refusal);
    // "x7" is no number and "7.5" is not a whole one. 9 is free and valid, so there the limit
    // "lots" has to cause the refusal.
    for (const auto& [number, limit] : {std::pair{"x7", "10"}, std::pair{"7.5", "10"}, std::pair{"9", "lots"}})
        EXPECT_THROW(kova::saveDebtor(dm->db1, {.name1 = QStringLiteral("Nobody"), .name2 = {}, .creditLimit = limit,
                                                .number = number, .picture = {}, .editing = std::nullopt}),
                     kova::Refusal)
            << number << " " << limit;

    // Two rows in all prove that the refused saves added nothing, and that 7 kept its number after
    // the refused move to 8.
    EXPECT_EQ(rows("select DEBTORNO || '|' || NAME1 || '|' || coalesce(NAME2, '') || '|' || CREDITLIMIT from DEBTORS"
                   " order by DEBTORNO"),
              QStringList({"7|Pier Kiosk|North end|1500.25", "8|Harbour Cafe||999999.00"}));
}

TEST_F(Debtors, APictureIsStoredAsABitmapThroughTheWorkFileAndNoPictureStoresNone)
{
    add(7, QStringLiteral("Pier Kiosk"));
    // No picture is stored as null, not as an empty value.
    EXPECT_EQ(rows("select count(*) from DEBTORS where PIC is null"), QStringList({"1"}));
    EXPECT_FALSE(QFileInfo::exists(kova::debtorPictureFile())) << "no picture, no work file";

    QImage picture(40, 30, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    picture.fill(Qt::red);
    add(8, QStringLiteral("Harbour Cafe"), picture);
    EXPECT_EQ(QFileInfo(kova::debtorPictureFile()).absolutePath(), QFileInfo(kova::kovaDir()).absoluteFilePath());
    fb::Query q(dm->db1, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("select PIC from DEBTORS where DEBTORNO = 8"));
    q.open();
    const QByteArray bytes = q.value(0).toByteArray();
    EXPECT_TRUE(bytes.startsWith("BM")) << "a Windows bitmap file";
    // Decoding the stored bytes shows that the bitmap is whole, not just that its header is right.
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(40, 30));
}

// Lists start from the debtor records by NAME1: the last is current until a name is chosen, a
// name shared by two is the first of them, and a deleted debtor's journal stays behind.
TEST_F(Debtors, ListsFollowTheRecordsAndDeletingLeavesTheJournal)
{
    // Added out of name order. By NAME1 the list is Beach Bar, Beach Bar, Zephyr Hotel, so the
    // Zephyr Hotel is last and therefore current on opening.
    add(5, QStringLiteral("Beach Bar"));
    add(3, QStringLiteral("Zephyr Hotel"));
    add(9, QStringLiteral("Beach Bar"));
    fb::Query list(dm->db1, fb::Access::ReadOnly);
    kova::openDebtors(list);
    EXPECT_EQ(kova::currentDebtor(list), (kova::Debtor{3, QStringLiteral("Zephyr Hotel")}));
    ASSERT_TRUE(kova::moveToDebtorName(list, QStringLiteral("Beach Bar")));
    // Which of the two Beach Bars comes first is not fixed, so the check further down accepts 5 or
    // 9; what must hold is that the choice lands on row 0.
    const qint64 first = kova::currentDebtor(list)->number;
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_FALSE(kova::moveToDebtorName(list, QStringLiteral("Nobody")));

    // Posted before the delete so that there is a journal row to be left behind.
    post({3, QStringLiteral("Zephyr Hotel")}, "Journal Debit", "12");
    kova::deleteDebtor(dm->db1, 3);
    kova::openDebtors(list);
    EXPECT_EQ(kova::currentDebtor(list)->name, "Beach Bar");
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(rows("select count(*) from DEBTORJNL where DEBTORNO = 3"), QStringList({"1"}));
    EXPECT_TRUE(first == 5 || first == 9);

    fb::Query empty(dm->db1, fb::Access::ReadOnly);
    runSql(dm->db1, "delete from DEBTORS");
    kova::openDebtors(empty);
    // An empty list has no current row, which gives nullopt and not a debtor numbered 0.
    EXPECT_EQ(kova::currentDebtor(empty), std::nullopt);
}

// The enquiry: the account's closing rows, newest current, and the lines of a sale on account.
TEST_F(Debtors, TheEnquiryShowsClosingRowsAndTheLinesOfASale)
{
    add(7, QStringLiteral("Pier Kiosk"));
    post({7, QStringLiteral("Pier Kiosk")}, "Balance brought forward (debit)", "40");
    // The totals carry on from the 40.00 posted above: Lager makes 43.50 and Crisps 44.50. The
    // invoice row adds nothing and closes the sale with ENDOFSALE "T".
    for (const auto& [items, value, total, end] :
         {std::tuple{"Lager", 3.5, 43.5, ""}, std::tuple{"Crisps", 1.0, 44.5, ""},
          std::tuple{"   ## INVOICE  ##88 4.50", 0.0, 44.5, "T"}})
        runSql(dm->db1,
               "insert into DEBTORJNL (INVOICENO, DEBTORNO, NAME, ITEMS, QTY, LINEVALUE, TOTAL, ENDOFSALE, DATE_)"
               " values (88, 7, 'Pier Kiosk', :I, 1, :V, :T, :E, current_date)",
               {{"I", items}, {"V", value}, {"T", total}, {"E", end}});
    fb::Query closing(dm->db1, fb::Access::ReadOnly);
    kova::openClosingRows(closing, 7);
    // The posting and the invoice row are the two closing rows; Lager and Crisps have an empty
    // ENDOFSALE and are left out.
    EXPECT_EQ(closing.rowCount(), 2);
    EXPECT_EQ(closing.value("TOTAL").toDouble(), 44.5) << "the newest row is current: the balance";
    fb::Query sale(dm->db1, fb::Access::ReadOnly);
    kova::Report report;
    // The sale query has not been opened yet, so there are no rows to print.
    EXPECT_THROW(kova::prepareDebtorReprint(report, sale), kova::Refusal) << "no sale chosen";
    kova::openSaleRows(sale, closing.value("INVOICENO").toLongLong());
    // The invoice number picks up the closing row as well as the two items.
    EXPECT_EQ(sale.rowCount(), 3);
    kova::prepareDebtorReprint(report, sale);
    EXPECT_EQ(report.prepared().pages.front().size.width(), 80);
    const QStringList shown = texts(report);
    for (const char* text : {"ACCOUNT SALE", "Pier Kiosk", "Invoice 88", "Lager", "3.50", "Crisps", "44.50"})
        EXPECT_TRUE(shown.contains(QString::fromLatin1(text))) << text << " in " << shown.join('|').toStdString();
}

// The statement borrows the till's work table: the latest balance before the start date (from
// whatever day it was), then each movement from then on; the table is empty again afterwards.
TEST_F(Debtors, AStatementBringsForwardTheLatestEarlierBalance)
{
    add(7, QStringLiteral("Pier Kiosk"));
    // Lager has an empty ENDOFSALE, so it must not appear on a statement; its amount is already in
    // the total of the invoice row that follows.
    for (const auto& [date, items, total, end] :
         {std::tuple{"2024-01-10", "Balance brought forward (debit) 50.00", 50.0, "T"},
          std::tuple{"2024-01-20", "   ## INVOICE  ##61 30.00", 80.0, "T"},
          std::tuple{"2024-02-05", "Payment (credit) -50.00", 30.0, "T"},
          std::tuple{"2024-02-06", "Lager", 33.5, ""},
          std::tuple{"2024-02-06", "   ## INVOICE  ##62 3.50", 33.5, "T"}})
        runSql(dm->db1,
               "insert into DEBTORJNL (DEBTORNO, NAME, ITEMS, TOTAL, ENDOFSALE, DATE_) values (7, 'Pier Kiosk', :I, :T,"
               " :E, :D)",
               {{"I", items}, {"T", total}, {"E", end}, {"D", QDate::fromString(date, Qt::ISODate)}});
    const kova::Debtor kiosk{7, QStringLiteral("Pier Kiosk")};
    // From 1 February the latest earlier total is 80.00 of 20 January, so 8000 cents. From 1 March
    // it is 33.50 and no movement follows. From 1 January nothing is earlier, so the balance
    // starts at 0 and every closing row is listed.
    const struct {
        QDate start;
        qint64 broughtForward;
        const char* rows; // each row's NAME and TOTAL as printed, one after the other
    } cases[] = {
        {QDate(2024, 2, 1), 8000, "BALANCE BROUGHT FORWARD 80.00 Payment (credit) -50.00 30.00 ## INVOICE ##62 3.50 33.50"},
        {QDate(2024, 3, 1), 3350, "BALANCE BROUGHT FORWARD 33.50"},
        {QDate(2024, 1, 1), 0,
         "BALANCE BROUGHT FORWARD 0.00 Balance brought forward (debit) 50.00 50.00 ## INVOICE ##61 30.00 80.00"
         " Payment (credit) -50.00 30.00 ## INVOICE ##62 3.50 33.50"},
    };
    for (const auto& c : cases) {
        // Adds the start date to any failure in this round of the loop.
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(kova::broughtForward(dm->db1, 7, c.start), c.broughtForward);
        kova::Report report;
        kova::prepareStatement(*dm, report, kiosk, c.start, QStringLiteral("MANAGER"));
        const QStringList shown = texts(report);
        // The rows stand between the column heads and the summary.
        const qsizetype from = shown.indexOf(QStringLiteral("Balance")) + 1;
        const qsizetype to = shown.indexOf(QStringLiteral("Printed by MANAGER"));
        // indexOf gives -1 when a text is not found. With 1 added, from is then 0, and to falls
        // below it, so both markers are proved present before the rows are cut out.
        ASSERT_TRUE(from > 0 && to > from) << shown.join('|').toStdString();
        // simplified() turns each run of blanks into one, so the stored "   ## INVOICE  ##62 3.50"
        // matches the shorter spacing in the table.
        EXPECT_EQ(shown.mid(from, to - from).join(' ').simplified().toStdString(), c.rows);
        EXPECT_EQ(firstColumn(dm->db1, "select count(*) from DEBTORJNL"), QStringList({"5"})) << "nothing written";
        fb::Query left(dm->worktx);
        left.setSql(QStringLiteral("select count(*) from TEMPR3"));
        left.open();
        EXPECT_EQ(left.value(0).toInt(), 0) << "the work table is empty again";
    }

    // A sale on the till keeps its work table to itself.
    work("insert into TEMPR3 (NAME, PRICE) values ('Lager', 3.5)");
    kova::Report report;
    // With a sale's line in the work table the statement is refused; borrowing the table and
    // emptying it afterwards would lose that line.
    EXPECT_THROW(kova::prepareStatement(*dm, report, kiosk, QDate(2024, 2, 1), QStringLiteral("MANAGER")),
                 kova::Refusal);
    fb::Query left(dm->worktx);
    left.setSql(QStringLiteral("select NAME from TEMPR3"));
    left.open();
    EXPECT_EQ(left.value(0).toString(), "Lager") << "the sale's line stays";
}

} // namespace
