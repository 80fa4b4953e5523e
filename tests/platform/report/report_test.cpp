/*
 * Checks the report engine from template text to prepared pages, PDF, saved files and print
 * arguments, mostly against a small sale held in a temporary database. A typical test gives a
 * Report its variables, template and open queries, calls prepare, and then reads the laid-out
 * items back from the prepared pages through the helpers in report_support.h. Loading comes before
 * preparing, and preparing before anything that saves, paints, exports or prints; several tests
 * break that order on purpose and expect a ReportError. Positions and sizes are in millimetres
 * from the top left corner of the page, margins included. Error tests match part of the message,
 * usually with the template name and a line number counted from 1.
 */
#include "platform/firebird/query.h"
#include "platform/report/pages.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "tests/platform/report/report_support.h"
#include "tests/support/tempdb.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kova;
using namespace kova::report;

namespace {

// A small sale in a fresh database: three lines, one with no quantity, and a picture table.
class ReportTest : public ::testing::Test {
protected:
    // The expected texts below depend on these rows. The three sale lines have prices 5, 1234.5
    // and 2.5, which add up to 1242, and quantities 2, 1 and null, which add up to 3. The fourth
    // row is marked 'T' in ENDOFSALE and left out by the query here; tests that want it open lines
    // again with other SQL.
    void SetUp() override
    {
        t.db.executeScript(QStringLiteral(
            "create table LINES (ID integer, NAME varchar(50), QTY decimal(12,2), PRICE decimal(12,2),"
            " SOLD date, AT_ time, ENDOFSALE varchar(1));"
            "create table PICS (PIC blob sub_type 0);"
            "insert into LINES values (1, 'Chips', 2, 5, '2026-03-07', '12:30:00', null);"
            "insert into LINES values (2, 'Big Burger', 1, 1234.5, '2026-03-07', '12:31:00', null);"
            "insert into LINES values (3, 'Cola', null, 2.5, '2026-03-07', '12:32:00', null);"
            "insert into LINES values (4, '## INVOICE ##1520 1,242.00', 0, 0, '2026-03-07', '12:33:00', 'T');"));
        lines.setSql(QStringLiteral("select * from LINES where ENDOFSALE is null order by ID"));
        lines.open();
    }

    // Call it once in a test: each call adds a row and the select has no order, so after a second
    // call the first row would not be certain. An invalid QVariant stores NULL. The commit comes
    // before pics is opened, so the select runs against the stored row.
    void setPicture(const QVariant& bytes)
    {
        fb::Query insert(t.db);
        insert.setSql(QStringLiteral("insert into PICS (PIC) values (:PIC)"));
        insert.setParam(QStringLiteral("PIC"), bytes);
        insert.exec();
        insert.commit();
        pics.setSql(QStringLiteral("select PIC from PICS"));
        pics.open();
    }

    // Loads text as t.frf with the lines as LINES and prepares it.
    void prepare(Report& r, const QString& text)
    {
        // Variables set before this call still count, because loading a template keeps them; the
        // tests rely on that when they call setVariable first. The data set must be attached
        // before prepare, which reads its rows.
        r.loadFromText(text, QStringLiteral("t.frf"));
        r.setDataSet(QStringLiteral("LINES"), &lines);
        r.prepare();
    }

    // Declared before the two queries because they are built on t.db; members are destroyed in
    // reverse order, so the queries go before their database.
    TempDatabase t;
    fb::Query lines{t.db};
    fb::Query pics{t.db};
};

// With margins of 4 on an 80 mm roll the content runs from 4 to 76, and x is counted from the left
// margin. The template mixes quoted and plain field names and puts formats after a space inside
// the brackets. The title reads LINES outside its data band, where the first row supplies the
// values.
const QString saleTemplate = QStringLiteral(
    "page roll 80\n"
    "margins 4\n"
    "band title\n"
    "  text : Invoice [INVNO] for [WHO]\n"
    "  text : Sold [LINES.\"SOLD\" dd/MM/yyyy] at [LINES.\"AT_\" HH:mm]\n"
    "band data LINES\n"
    "  row\n"
    "    text w=10 align=right : [LINES.\"QTY\" 0.##]\n"
    "    text x=12 w=40 : [LINES.\"NAME\"]\n"
    "    text x=52 align=right : [LINES.\"PRICE\" #,##0.00]\n"
    "  end\n"
    "band summary\n"
    "  line dashed\n"
    "  text : Total [SUM(LINES.\"PRICE\") #,##0.00] ([SUM(LINES.QTY)] items)\n");

TEST_F(ReportTest, FieldsVariablesAndFormatsFillTheTextRuns)
{
    // WHO is set as "who" to show that variable names match whatever their case. Cola has a null
    // quantity, which gives no text run at all, so its row adds two runs where the others add
    // three.
    Report r;
    r.setVariable(QStringLiteral("INVNO"), QStringLiteral("1520"));
    r.setVariable(QStringLiteral("who"), QStringLiteral("Anna"));
    prepare(r, saleTemplate);

    ASSERT_EQ(r.pageCount(), 1);
    EXPECT_EQ(pageTexts(r, 1), (QStringList{"Invoice 1520 for Anna", "Sold 07/03/2026 at 12:30", "2", "Chips", "5.00",
                                           "1", "Big Burger", "1,234.50", "Cola", "2.50", "Total 1,242.00 (3 items)"}));

    // Right-aligned amounts end at the right margin; each row sits below the one before.
    const std::vector<TextItem> runs = textItems(r, 1);
    // Runs 0 and 1 are the title, 2 to 4 the Chips row and 5 to 7 the Big Burger row, so the
    // prices are at 4 and 7. A price cell starts at 4 + 52 = 56 and, having no width of its own,
    // reaches the right margin at 80 - 4 = 76.
    const TextItem& chipsPrice = runs[4];
    const TextItem& burgerPrice = runs[7];
    EXPECT_EQ(chipsPrice.align, Qt::AlignRight);
    EXPECT_DOUBLE_EQ(chipsPrice.rect.right(), 76);
    EXPECT_DOUBLE_EQ(chipsPrice.rect.left(), 56);
    EXPECT_GT(burgerPrice.rect.top(), chipsPrice.rect.top());
    EXPECT_EQ(runs[3].rect.left(), 16); // x=12 from the left margin
}

TEST_F(ReportTest, RollPageGrowsWithItsContent)
{
    // The first report is prepared from three rows and measured only after the query has been
    // reopened with four, so its pages must not depend on the live query.
    Report few;
    prepare(few, saleTemplate);
    lines.setSql(QStringLiteral("select * from LINES order by ID"));
    lines.open();
    Report more;
    prepare(more, saleTemplate);

    const QSizeF fewSize = few.prepared().pages.front().size;
    const QSizeF moreSize = more.prepared().pages.front().size;
    EXPECT_EQ(fewSize.width(), 80);
    EXPECT_GT(moreSize.height(), fewSize.height());
    // The page ends a bottom margin below its last item.
    double bottom = 0;
    // The summary text is the last item of the template, so the lowest text run marks the end of
    // the content; the dashed line lies above it.
    for (const TextItem& run : textItems(few, 1))
        bottom = std::max(bottom, run.rect.bottom());
    EXPECT_NEAR(fewSize.height(), bottom + 4, 1e-9);
}

TEST_F(ReportTest, SumAddsCentsExactly)
{
    // Three times 0.1 in binary floating point is 0.30000000000000004, not 0.3, which makes these
    // values a test of decimal adding. The null row must be skipped, not end the sum or turn it
    // into null.
    t.db.executeScript(QStringLiteral("create table TENTHS (PRICE decimal(12,2), LABEL varchar(10));"
                                      "insert into TENTHS values (0.1, 'a');"
                                      "insert into TENTHS values (0.1, 'b');"
                                      "insert into TENTHS values (null, 'c');"
                                      "insert into TENTHS values (0.1, 'd');"));
    fb::Query tenths(t.db);
    tenths.setSql(QStringLiteral("select * from TENTHS"));
    tenths.open();
    fb::Query none(t.db);
    // A condition that is never true gives an open query with fields but no rows; its sum has to
    // print as 0.00, not as empty text.
    none.setSql(QStringLiteral("select * from TENTHS where 1 = 0"));
    none.open();

    Report r;
    r.loadFromText(QStringLiteral("band summary\n"
                                  "  text : [SUM(TENTHS.PRICE)] [SUM(TENTHS.PRICE) 0.00] [SUM(NONE.PRICE) 0.00]\n"),
                   QStringLiteral("t.frf"));
    r.setDataSet(QStringLiteral("TENTHS"), &tenths);
    // The name is given in lower case while the template says NONE, so data set names also match
    // whatever their case.
    r.setDataSet(QStringLiteral("none"), &none);
    r.prepare();
    EXPECT_EQ(pageTexts(r, 1), QStringList{"0.3 0.30 0.00"});

    // Loading a second template keeps the data sets, so TENTHS need not be attached again. The row
    // in the message is counted from 1: 'a' is in the first row.
    r.loadFromText(QStringLiteral("band summary\n  text : [SUM(TENTHS.LABEL)]\n"), QStringLiteral("t.frf"));
    expectReportError([&] { r.prepare(); }, "t.frf line 2: [SUM(TENTHS.LABEL)]: 'a' in row 1 is not a number");
}

// An invalid tabno means that the variable is never set, which differs from setting it to an empty
// string.
struct ConditionCase {
    const char* condition;
    QVariant tabno;
    bool shown;
};

class ConditionTest : public ReportTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, HiddenObjectsPrintNothingAndTakeNoRoom)
{
    // The condition takes the place of %1 in the template. When it is false, "after" must move up
    // to the top margin at 10, which shows that the hidden text left no gap.
    const ConditionCase& c = GetParam();
    Report r;
    if (c.tabno.isValid())
        r.setVariable(QStringLiteral("TABNO"), c.tabno);
    r.setVariable(QStringLiteral("FIVE"), 5);
    prepare(r, QStringLiteral("margins 10\n"
                              "band title\n"
                              "  text visible-if %1 : shown\n"
                              "  text : after\n")
                   .arg(QString::fromUtf8(c.condition)));
    const std::vector<TextItem> runs = textItems(r, 1);
    EXPECT_EQ(pageTexts(r, 1), c.shown ? QStringList({"shown", "after"}) : QStringList({"after"}));
    if (c.shown)
        EXPECT_GT(runs.back().rect.top(), 10);
    else
        EXPECT_DOUBLE_EQ(runs.back().rect.top(), 10);
}

// Against a number, an unset or empty variable counts as 0 and the text "12" as 12. Values are not
// rounded first: 9.99 >= 10 stays false. Against quoted text the comparison is by text, so an
// unset variable differs from "T".
INSTANTIATE_TEST_SUITE_P(
    Comparisons, ConditionTest,
    ::testing::Values(ConditionCase{"[TABNO] != 0", 0, false},
                      ConditionCase{"[TABNO] != 0", 7, true},
                      ConditionCase{"[TABNO] != 0", QVariant(), false}, // unset counts as 0
                      ConditionCase{"[TABNO] != 0", QStringLiteral(""), false},
                      ConditionCase{"[TABNO] != 0", QStringLiteral("12"), true},
                      ConditionCase{"[TABNO] = 12", 12.0, true},
                      ConditionCase{"[TABNO] < [FIVE]", 4, true},
                      ConditionCase{"[TABNO] <= [FIVE]", 5, true},
                      ConditionCase{"[TABNO] > [FIVE]", 5, false},
                      ConditionCase{"[TABNO] >= 10", 9.99, false},
                      ConditionCase{"[TABNO] = \"T\"", QStringLiteral("T"), true},
                      ConditionCase{"[TABNO] != \"T\"", QStringLiteral("T"), false},
                      ConditionCase{"[TABNO] != \"T\"", QVariant(), true},
                      ConditionCase{"[LINES.\"NAME\"] = \"Chips\"", QVariant(), true})); // first row outside its band

TEST_F(ReportTest, ConditionsOnRowsAndBandsFollowEachDataRow)
{
    // Chips costs 5, so its whole band is hidden. Big Burger and Cola pass the band's condition,
    // and their null ENDOFSALE differs from "T", so the row prints and the closing text does not.
    // The last row has price 0 and 'T', so the reverse happens.
    lines.setSql(QStringLiteral("select * from LINES order by ID"));
    lines.open();
    Report r;
    prepare(r, QStringLiteral("band data LINES visible-if [LINES.PRICE] != 5\n"
                              "  row visible-if [LINES.ENDOFSALE] != \"T\"\n"
                              "    text : [LINES.NAME]\n"
                              "  end\n"
                              "  text visible-if [LINES.ENDOFSALE] = \"T\" : Closing: [LINES.NAME]\n"));
    EXPECT_EQ(pageTexts(r, 1), (QStringList{"Big Burger", "Cola", "Closing: ## INVOICE ##1520 1,242.00"}));
}

TEST_F(ReportTest, LongTextWrapsWithinItsWidth)
{
    Report r;
    // The note is too long for 30 mm, so it must give at least two runs, with "next" as the last
    // one; hence the minimum of three.
    r.setVariable(QStringLiteral("NOTE"), QStringLiteral("Extra large pepperoni pizza with garlic bread and dips"));
    prepare(r, QStringLiteral("page roll 58\nmargins 2\nband title\n  text w=30 : [NOTE]\n  text : next\n"));
    const std::vector<TextItem> runs = textItems(r, 1);
    ASSERT_GE(runs.size(), 3u);
    QStringList wrapped;
    // The loop stops one short of the end because the last run is "next", which belongs to the
    // following text object.
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        wrapped << runs[i].text;
        EXPECT_DOUBLE_EQ(runs[i].rect.width(), 30);
        if (i > 0) {
            EXPECT_GT(runs[i].rect.top(), runs[i - 1].rect.top());
        }
    }
    // Joining the lines with single spaces must give back the note, so wrapping may neither lose
    // nor repeat a word, nor keep the space at a break.
    EXPECT_EQ(wrapped.join(u' '), QStringLiteral("Extra large pepperoni pizza with garlic bread and dips"));
    // The tolerance of 1e-9 only absorbs rounding in the sums of line heights; any visible overlap
    // still fails.
    EXPECT_GE(runs.back().rect.top(), runs[runs.size() - 2].rect.bottom() - 1e-9); // "next" comes below
}

TEST_F(ReportTest, SheetsBreakIntoPagesWithTheHeaderOnEach)
{
    t.db.executeScript(QStringLiteral("create table MANY (N integer);"));
    fb::Query insert(t.db);
    insert.setSql(QStringLiteral("insert into MANY values (:N)"));
    // One query is executed again with a new value for each row, and a single commit after the
    // loop stores all 120.
    for (int n = 1; n <= 120; ++n) {
        insert.setParam(QStringLiteral("N"), n);
        insert.exec();
    }
    insert.commit();
    fb::Query many(t.db);
    many.setSql(QStringLiteral("select N from MANY order by N"));
    many.open();

    Report r;
    r.loadFromText(QStringLiteral("page A5\nmargins 10\nfont \"DejaVu Sans\" 10\n"
                                  "band header\n  text : Stock list\n"
                                  "band title\n  text : Title\n"
                                  "band data MANY\n  text : Row [MANY.N]\n"
                                  "band summary\n  text : The end\n"),
                   QStringLiteral("t.frf"));
    r.setDataSet(QStringLiteral("MANY"), &many);
    r.prepare();

    // More than two pages means there is a middle page with neither the title nor the summary,
    // where the header must still appear.
    ASSERT_GT(r.pageCount(), 2);
    QStringList all;
    for (int page = 1; page <= r.pageCount(); ++page) {
        const QStringList texts = pageTexts(r, page);
        EXPECT_EQ(texts.front(), QStringLiteral("Stock list")) << "page " << page;
        EXPECT_EQ(r.prepared().pages[page - 1].size, QSizeF(148, 210));
        // An A5 sheet is 210 mm high, so with a margin of 10 no text may reach below 200. A row
        // that would cross that line has to move to the next page.
        for (const TextItem& run : textItems(r, page))
            EXPECT_LE(run.rect.bottom(), 200 + 1e-9) << run.text.toStdString() << " on page " << page;
        // Dropping the header of each page leaves one continuous list: the title at 0, rows 1 to
        // 120 at the same index and the summary at 121, which makes 122. A row lost or printed
        // twice at a page break would shift these.
        all << texts.mid(1);
    }
    ASSERT_EQ(all.size(), 122);
    EXPECT_EQ(all.front(), QStringLiteral("Title"));
    EXPECT_EQ(all[1], QStringLiteral("Row 1"));
    EXPECT_EQ(all[120], QStringLiteral("Row 120"));
    EXPECT_EQ(all.back(), QStringLiteral("The end"));
}

// The name becomes part of the test's name, so it must be unique and hold only characters that
// GoogleTest accepts there.
struct PictureCase {
    const char* name;
    QByteArray bytes; // null: a NULL blob
    bool printed;
};

class PictureTest : public ReportTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, PictureFromABlobField)
{
    const PictureCase& c = GetParam();
    // A null QByteArray and an empty one both have size 0; only isNull tells them apart. The null
    // one is stored as NULL and the empty one as a blob without bytes, and both must print
    // nothing.
    setPicture(c.bytes.isNull() ? QVariant() : QVariant(c.bytes));
    Report r;
    r.loadFromText(QStringLiteral("page roll 80\nmargins 4\n"
                                  "band title\n  picture h=20 align=centre : [PICS.\"PIC\"]\n  text : below\n"),
                   QStringLiteral("t.frf"));
    r.setDataSet(QStringLiteral("PICS"), &pics);
    r.prepare();

    const std::vector<ImageItem> images = imageItems(r, 1);
    const std::vector<TextItem> texts = textItems(r, 1);
    ASSERT_EQ(texts.size(), 1u);
    // Without a picture the text below starts at the top margin of 4, instead of at 4 + 20 = 24.
    if (!c.printed) {
        EXPECT_TRUE(images.empty());
        EXPECT_DOUBLE_EQ(texts[0].rect.top(), 4); // no room kept for it
        return;
    }
    ASSERT_EQ(images.size(), 1u);
    const ImageItem& image = images[0];
    EXPECT_EQ(image.image.size(), QSize(40, 20));
    // BMP and PNG keep colours exactly, so the pixel can be compared with pure red. The left edge
    // checked below is 4 + (72 - 40) / 2 = 20.
    EXPECT_EQ(image.image.pixelColor(0, 0), QColor(Qt::red));
    // 40 x 20 pixels fill the 20 mm height: 40 x 20 mm, centred on the 72 mm between the margins.
    EXPECT_EQ(image.rect, QRectF(20, 4, 40, 20));
    EXPECT_DOUBLE_EQ(texts[0].rect.top(), 24);
}

QByteArray redPicture(const char* format)
{
    // The picture is twice as wide as it is high, so a width that ignored the proportions would
    // show in the rectangle the test expects.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PictureTest,
                         ::testing::Values(PictureCase{"bmp", redPicture("BMP"), true},
                                           PictureCase{"png", redPicture("PNG"), true},
                                           PictureCase{"null", QByteArray(), false},
                                           PictureCase{"empty", QByteArray(""), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportTest, UnreadablePictureNamesTheLine)
{
    setPicture(QByteArray("not a picture at all"));
    Report r;
    r.loadFromText(QStringLiteral("band title\n\n  picture h=20 : [PICS.PIC]\n"), QStringLiteral("t.frf"));
    r.setDataSet(QStringLiteral("PICS"), &pics);
    expectReportError([&] { r.prepare(); }, "t.frf line 3: [PICS.PIC] holds no picture this program can read");
}

// Here text is the whole template and message the part of the error that must appear.
struct DataErrorCase {
    const char* text;
    const char* message;
};

class DataErrorTest : public ReportTest, public ::testing::WithParamInterface<DataErrorCase> {};

TEST_P(DataErrorTest, DataThatDoesNotFitTheTemplateNamesTheLine)
{
    // A readable picture is stored so that the PICS case fails for being used as text, not for its
    // content.
    setPicture(redPicture("PNG"));
    // Given its SQL but never opened, so the data set is known to the report and yet has no
    // fields.
    fb::Query unopened(t.db);
    unopened.setSql(QStringLiteral("select * from LINES"));
    Report r;
    r.loadFromText(QString::fromUtf8(GetParam().text), QStringLiteral("t.frf"));
    r.setDataSet(QStringLiteral("LINES"), &lines);
    r.setDataSet(QStringLiteral("PICS"), &pics);
    r.setDataSet(QStringLiteral("UNOPENED"), &unopened);
    expectReportError([&] { r.prepare(); }, GetParam().message);
    // A failed prepare must not leave behind the pages it had begun.
    EXPECT_EQ(r.pageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mismatches, DataErrorTest,
    ::testing::Values(
        DataErrorCase{"band title\n  text : [CONSOLE.NAME]", "t.frf line 2: data set 'CONSOLE' was not given"},
        DataErrorCase{"band data CONSOLE\n  text : x", "t.frf line 1: data set 'CONSOLE' was not given"},
        DataErrorCase{"band data LINES\n  text : [LINES.\"NOPE\"]", "t.frf line 2: data set 'LINES' has no field 'NOPE'"},
        DataErrorCase{"band summary\n  text : [SUM(LINES.NOPE)]", "t.frf line 2: data set 'LINES' has no field 'NOPE'"},
        DataErrorCase{"band title\n  text : [UNOPENED.NAME]",
                      "t.frf line 2: data set 'UNOPENED' has no fields: its query is not open"},
        DataErrorCase{"band title\n  text : [PICS.PIC]", "t.frf line 2: [PICS.PIC]: binary data has no text"},
        DataErrorCase{"band data LINES\n  text : [LINES.PRICE dd/MM]",
                      "t.frf line 2: [LINES.PRICE]: 'dd/MM' is not a number format"},
        DataErrorCase{"band title\n  picture h=5 : [LINES.NAME]", "t.frf line 2: [LINES.NAME] is not picture data"}));

TEST_F(ReportTest, SampleLayoutShowsReferencesWhereDataIsMissing)
{
    // TABNO is unset, so in a normal prepare the condition would hide the first text; the sample
    // shows it all the same. The missing CONSOLE still gets one pass of its band, and its
    // references print without data set name, quotes or format. LINES is attached, so its real
    // first row gives "Chips". The picture without data is left out and raises no error.
    Report r;
    r.loadFromText(QStringLiteral("band title\n"
                                  "  text visible-if [TABNO] != 0 : Table [TABNO]\n"
                                  "  picture h=10 : [PICS.PIC]\n"
                                  "band data CONSOLE\n"
                                  "  text : [CONSOLE.\"QTY\" 0.##] x [CONSOLE.\"NAME\"]\n"
                                  "band summary\n"
                                  "  text : [SUM(CONSOLE.\"PRICE\") #,##0.00] [LINES.NAME]\n"),
                   QStringLiteral("t.frf"));
    r.setDataSet(QStringLiteral("LINES"), &lines);
    r.prepareSample();
    EXPECT_EQ(pageTexts(r, 1), (QStringList{"Table [TABNO]", "[QTY] x [NAME]", "[SUM(PRICE)] Chips"}));
    EXPECT_TRUE(imageItems(r, 1).empty());
}

TEST_F(ReportTest, LoadingATemplateFailsWithTheFileNamed)
{
    Report r;
    expectReportError([&] { r.loadFromFile(QStringLiteral("/nonexistent/receipt.frf")); },
                      "Cannot open the template /nonexistent/receipt.frf");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipt.frf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("page roll 80\n\nband foo\n");
    // Closing flushes the buffered text to disk; without it the load below could read an empty
    // file.
    file.close();
    expectReportError([&] { r.loadFromFile(path); }, "receipt.frf line 3: unknown band 'foo'");
    // Neither load succeeded, so there must be no half-read template for prepare to work on.
    expectReportError([&] { r.prepare(); }, "No report template is loaded");
}

// Paints every page of a report at the same width.
std::vector<QImage> render(const Report& r)
{
    std::vector<QImage> images;
    for (int page = 1; page <= r.pageCount(); ++page) {
        const QSizeF mm = r.prepared().pages[page - 1].size;
        // The height follows from the page's proportions: an 80 mm page gets 600 / 80 = 7.5 pixels
        // per millimetre both ways. Pages are numbered from 1 for paintPage but indexed from 0 in
        // the vector.
        QImage image(600, qRound(600 * mm.height() / mm.width()), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        r.paintPage(page, painter);
        // Ended first so that no painter is active on the image when it is copied into the list.
        painter.end();
        images.push_back(image);
    }
    return images;
}

TEST_F(ReportTest, PreparedReportSavesAndLoadsToIdenticalPages)
{
    setPicture(redPicture("BMP"));
    Report r;
    // Set as an integer, unlike the string in other tests, so the number has to be turned into
    // text as well.
    r.setVariable(QStringLiteral("INVNO"), 77);
    r.loadFromText(QStringLiteral("page roll 80\nmargins 4\n"
                                  "band title\n  picture h=10 align=right : [PICS.PIC]\n"
                                  "  text size=14 bold align=centre : Invoice [INVNO]\n  line dashed\n"
                                  "band data LINES\n  row\n    text w=30 : [LINES.NAME]\n"
                                  "    text x=30 align=right : [LINES.PRICE 0.00]\n  end\n"
                                  "band summary\n  line weight=0.8\n  text align=right : [SUM(LINES.PRICE) 0.00]\n"),
                   QStringLiteral("t.frf"));
    r.setDataSet(QStringLiteral("LINES"), &lines);
    r.setDataSet(QStringLiteral("PICS"), &pics);
    r.prepare();

    QTemporaryDir dir;
    const QString kpr = dir.filePath(QStringLiteral("sale.kpr"));
    r.savePrepared(kpr);
    // This report gets no template, variables or data sets, so everything it paints has to come
    // from the saved file.
    Report loaded;
    loaded.loadPrepared(kpr);

    ASSERT_EQ(loaded.pageCount(), r.pageCount());
    EXPECT_EQ(loaded.documentName(), QStringLiteral("sale.kpr"));
    EXPECT_EQ(pageTexts(loaded, 1), pageTexts(r, 1));
    const std::vector<QImage> before = render(r);
    const std::vector<QImage> after = render(loaded);
    // Stops the test when the counts differ, since the next check indexes both lists.
    ASSERT_EQ(after.size(), before.size());
    // Comparing pixels covers what the texts alone do not: positions, font size and weight, line
    // styles and the picture.
    EXPECT_TRUE(after[0] == before[0]);
    // The page is not blank: there is ink from text, lines and the picture to compare.
    EXPECT_GT(inkPixels(before[0]), 1000);
}

// The damage function changes the bytes of a valid saved report in place, so each case differs
// from a good file in one respect only.
struct DamageCase {
    const char* name;
    std::function<void(QByteArray&)> damage;
    const char* message;
};

class DamagedKprTest : public ReportTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedKprTest, IsRefusedAndLeavesThePagesAsTheyWere)
{
    Report r;
    prepare(r, saleTemplate);
    QTemporaryDir dir;
    const QString kpr = dir.filePath(QStringLiteral("sale.kpr"));
    r.savePrepared(kpr);
    QFile file(kpr);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The same QFile is opened again for writing below, and opening a file that is already open
    // fails.
    file.close();
    GetParam().damage(bytes);
    // Truncate empties the file first, so a shortened copy leaves none of the old tail behind.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    // Prepared with pages of its own, so that a refused load which had already cleared or replaced
    // them would be noticed.
    Report other;
    other.loadFromText(QStringLiteral("band title\n  text : kept\n"), QStringLiteral("k.frf"));
    other.prepare();
    expectReportError([&] { other.loadPrepared(kpr); }, GetParam().message);
    EXPECT_EQ(pageTexts(other, 1), QStringList{"kept"});
}

// Too few and too many bytes are both refused as damage. An empty file fails the check of the
// opening mark instead, just as one with a wrong first byte does. Setting byte 5 to 9 leaves that
// mark intact and is reported as version 9.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedKprTest,
    ::testing::Values(
        DamageCase{"truncated", [](QByteArray& b) { b.truncate(b.size() / 2); },
                   "sale.kpr: the prepared report is damaged or incomplete"},
        DamageCase{"trailing", [](QByteArray& b) { b.append("junk"); },
                   "sale.kpr: the prepared report is damaged or incomplete"},
        DamageCase{"magic", [](QByteArray& b) { b[0] = 'X'; }, "sale.kpr: not a prepared report"},
        DamageCase{"empty", [](QByteArray& b) { b.clear(); }, "sale.kpr: not a prepared report"},
        DamageCase{"version", [](QByteArray& b) { b[5] = 9; }, "sale.kpr: prepared report of version 9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportTest, PdfHoldsTheTextAndTheRollSize)
{
    Report r;
    r.setVariable(QStringLiteral("INVNO"), QStringLiteral("1520"));
    prepare(r, saleTemplate);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sale.pdf"));
    r.exportPdf(pdf);

    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Invoice 1520"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Big Burger"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1,242.00"))) << text.toStdString();

    // One page, 80 mm wide and as long as the prepared roll.
    const QSizeF mm = r.prepared().pages.front().size;
    // PDF sizes are in points, 72 to an inch of 25.4 mm, so 80 mm is about 226.8 points. The
    // tolerance of half a point is under 0.2 mm.
    const QSizeF points = pdfPageSize(pdf);
    EXPECT_NEAR(points.width(), 80 / 25.4 * 72, 0.5);
    EXPECT_NEAR(points.height(), mm.height() / 25.4 * 72, 0.5);
}

TEST_F(ReportTest, PdfThatCannotBeWrittenLeavesNoFile)
{
    Report r;
    prepare(r, saleTemplate);
    QTemporaryDir dir;
    // The directory "missing" is never created, so the file cannot be opened for writing.
    const QString pdf = dir.filePath(QStringLiteral("missing/sale.pdf"));
    expectReportError([&] { r.exportPdf(pdf); }, "Cannot write the PDF file");
    EXPECT_FALSE(QFile::exists(pdf));

    // The target directory exists this time, so the missing pages are the only reason to fail, and
    // no empty PDF may be left.
    Report empty;
    expectReportError([&] { empty.exportPdf(dir.filePath(QStringLiteral("e.pdf"))); }, "The report has no prepared pages");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("e.pdf"))));
}

// A to of 0 stands for the last page.
struct PrintCase {
    int from;
    int to;
    int copies;
    const char* message;
};

class PrintArgumentsTest : public ReportTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintArgumentsTest, AreCheckedBeforeAnythingPrints)
{
    // No printer has this name, so even accepted arguments end in an error and nothing is printed.
    // Which message arrives tells how far print got: one naming the printer means that the range
    // and copies passed.
    const PrintCase& c = GetParam();
    Report r;
    prepare(r, saleTemplate);
    expectReportError([&] { r.print(QStringLiteral("No Such Printer"), c.from, c.to, c.copies); }, c.message);
}

// The sale fills one page, and a to of 0 is replaced by 1 before the range is checked; that is why
// from 0 is reported as "0 to 1" and from 2 as "2 to 1".
INSTANTIATE_TEST_SUITE_P(Ranges, PrintArgumentsTest,
                         ::testing::Values(PrintCase{1, 0, 1, "No Such Printer"},
                                           PrintCase{1, 1, 2, "No Such Printer"},
                                           PrintCase{0, 0, 1, "Pages 0 to 1 are not in the report (1 pages)"},
                                           PrintCase{2, 0, 1, "Pages 2 to 1 are not in the report (1 pages)"},
                                           PrintCase{1, 3, 1, "Pages 1 to 3 are not in the report (1 pages)"},
                                           PrintCase{1, 0, 0, "0 copies cannot be printed"}));

TEST_F(ReportTest, PaintingOrPrintingWithoutPagesIsAnError)
{
    Report r;
    // The printer does not exist either, yet the message is about the pages, so that check comes
    // first.
    expectReportError([&] { r.print(QStringLiteral("No Such Printer")); }, "The report has no prepared pages");
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    expectReportError([&] { r.paintPage(1, painter); }, "Page 1 is not in the report (0 pages)");
    expectReportError([&] { r.savePrepared(QStringLiteral("/tmp/never.kpr")); }, "The report has no prepared pages");
    expectReportError([&] { r.showPreview(); }, "The report has no prepared pages");
}

TEST_F(ReportTest, PreviewAndDesignerAreShownThroughTheDialogsSeam)
{
    // Created before the calls whose screens it has to record; they are listed in the order they
    // were shown.
    ScriptedDialogs dialogs;
    Report r;
    prepare(r, saleTemplate);
    r.showPreview();
    showReportDesigner();
    EXPECT_EQ(dialogs.screens, (QStringList{"preview", "designer"}));
}

} // namespace
