/*
 * Covers where templates come from and what the default ones print. The first fixture points the
 * site and installed folders at temporary paths and checks the order of lookup: the site's own
 * copy, then the installed default, then the source tree. The second fills a delivered database
 * with one finished sale, binds open queries to a report as its data sets, and compares the text
 * and pictures of the prepared pages. The last test takes every default template on to a PDF file.
 */
#include "app/data/worktables.h"
#include "platform/firebird/query.h"
#include "platform/report/report.h"
#include "tests/platform/report/report_support.h"
#include "tests/platform/settings/test_support.h"
#include "tests/support/delivereddb.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kova;

namespace {

// Uses EXPECT because googletest's fatal assertions need a function returning void. If the file
// cannot be opened, the failure is recorded and the caller gets an empty array.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A fatal assertion leaves only this helper, not the test that called it. Truncating matters
    // because tests overwrite a file with different content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A kova folder that does not exist yet and a folder of installed defaults.
class TemplatePathTest : public ::testing::Test {
protected:
    // Members are initialised in the order declared, so the folder must come before the paths
    // built from it, and the paths before the environment variables that carry them.
    QTemporaryDir root;
    QString kova = root.filePath(QStringLiteral("site/kova"));
    QString installed = root.filePath(QStringLiteral("installed"));
    ScopedEnv kovaDir{"KOVA_DIR", kova.toUtf8()};
    ScopedEnv templates{"KOVA_TEMPLATES", installed.toUtf8()};

    // Only the installed folder is made. The site folder and its parent are left out so that
    // templatePath has to create them.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(installed)); }
};

TEST_F(TemplatePathTest, CopiesTheDefaultOnFirstUseAndKeepsACustomisedCopy)
{
    write(installed + QStringLiteral("/probe.frf"), "band title\n  text : installed\n");

    const QString path = templatePath(QStringLiteral("probe.frf"));
    EXPECT_EQ(path, kova + QStringLiteral("/probe.frf"));
    EXPECT_EQ(readAll(path), QByteArray("band title\n  text : installed\n"));
    EXPECT_TRUE(QFileInfo(path).isWritable());

    // Both files change, each in its own way, so the next call shows which one wins. The site's
    // copy must come back untouched, even though the default is now newer.
    write(path, "band title\n  text : our own\n");
    write(installed + QStringLiteral("/probe.frf"), "band title\n  text : a newer default\n");
    EXPECT_EQ(templatePath(QStringLiteral("probe.frf")), path);
    EXPECT_EQ(readAll(path), QByteArray("band title\n  text : our own\n"));
}

TEST_F(TemplatePathTest, InstalledFolderComesBeforeTheSourceTree)
{
    // The source tree has a receipt.frf of its own, so this text can only appear if the installed
    // folder is searched first.
    write(installed + QStringLiteral("/receipt.frf"), "band title\n  text : site default\n");
    EXPECT_EQ(readAll(templatePath(QStringLiteral("receipt.frf"))), QByteArray("band title\n  text : site default\n"));
}

TEST_F(TemplatePathTest, SourceTreeDefaultsAreTheLastResort)
{
    const QString path = templatePath(QStringLiteral("KITCHEN.frf"));
    // KOVA_SOURCE_TEMPLATES is a string literal macro, joined to the file name at compile time.
    // The installed folder exists here but is empty.
    EXPECT_EQ(readAll(path), readAll(QStringLiteral(KOVA_SOURCE_TEMPLATES "/KITCHEN.frf")));
}

TEST_F(TemplatePathTest, UnknownOrUnsafeNamesAreErrors)
{
    expectReportError([] { templatePath(QStringLiteral("nowhere.frf")); }, "Template nowhere.frf not found in");
    // A name has to be a bare file name. Both kinds of slash are refused, and so are the empty
    // name and "..", which contains no slash at all.
    for (const char* name : {"", "../receipt.frf", "sub/receipt.frf", "..\\receipt.frf", ".."})
        expectReportError([name] { templatePath(QString::fromUtf8(name)); }, "is not a template file name");
    // A failed lookup must leave nothing behind, or the next call would find that file and take it
    // for the site's copy.
    EXPECT_FALSE(QFileInfo::exists(kova + QStringLiteral("/nowhere.frf")));
}

// A delivered database with a finished sale: its consolidated lines, its kitchen lines, its
// journal rows and a top picture.
class DefaultTemplatesTest : public ::testing::Test {
protected:
    // Builds the sale in three steps: the work tables and their rows, the top picture, then the
    // open queries. The queries come last so that they read finished data.
    void SetUp() override
    {
        QString script;
        // Work table number 0 gives the names CONSOLEPR0 and KITPR0 used by the inserts below.
        // JOURNAL is not created here because the delivered database already has it.
        for (const WorkTable table : {WorkTable::Consolepr, WorkTable::Kitpr})
            script += QStringLiteral("create table %1 (%2);\n").arg(workTableName(table, 0), workTableColumns(table));
        d.db.executeScript(script);
        // The kitchen row with an empty name and no quantity is the separator between two blocks.
        // The journal row with ENDOFSALE 'T' is the invoice caption, and the row for invoice 1521
        // belongs to another sale and must stay out of the reprint.
        d.db.executeScript(QStringLiteral(
            "insert into CONSOLEPR0 (NAME, PRICE, QTY) values ('Fish and chips', 30, 3);"
            "insert into CONSOLEPR0 (NAME, PRICE, QTY) values ('***Mushy peas***', 4.5, 3);"
            "insert into CONSOLEPR0 (NAME, PRICE, QTY) values ('Lemonade', 11, 2);"
            "insert into KITPR0 (QTY, NAME) values (2, 'Fish and chips');"
            "insert into KITPR0 (QTY, NAME) values (1, '***Mushy peas***');"
            "insert into KITPR0 (NAME) values ('');"
            "insert into KITPR0 (QTY, NAME) values (1, 'Fish and chips');"
            "insert into JOURNAL (NAME, PRICE, QTY, DATE_, TIME_, INVOICENO, ENDOFSALE) values"
            " ('Fish and chips', 30, 3, '2026-03-07', '19:02:00', 1520, '');"
            "insert into JOURNAL (NAME, PRICE, QTY, DATE_, TIME_, INVOICENO, ENDOFSALE) values"
            " ('Lemonade', 11, 2, '2026-03-07', '19:03:00', 1520, '');"
            "insert into JOURNAL (NAME, PRICE, QTY, DATE_, TIME_, INVOICENO, TOTAL, ENDOFSALE) values"
            " ('   ## INVOICE  ##1520 41.00', 0, 0, '2026-03-07', '19:04:00', 1520, 41, 'T');"
            "insert into JOURNAL (NAME, PRICE, QTY, DATE_, TIME_, INVOICENO, ENDOFSALE) values"
            " ('Other sale', 9, 1, '2026-03-08', '10:00:00', 1521, '');"));

        QImage logo(120, 40, QImage::Format_RGB32);
        logo.fill(Qt::black);
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "BMP");
        fb::Query update(d.db);
        // An update, not an insert, so it relies on the row that the delivered database holds in
        // PICS. BILLBOTTOM is left alone, and its picture stays NULL.
        update.setSql(QStringLiteral("update PICS set PIC = :PIC"));
        update.setParam(QStringLiteral("PIC"), bmp);
        update.exec();
        // Committed before the queries below open, so that they see the picture whatever
        // transaction they read in.
        update.commit();

        open(console, "SELECT * FROM CONSOLEPR0");
        open(kpqr, "select * from KITPR0");
        open(pics, "select PIC from PICS");
        open(picBottom, "select PIC from BILLBOTTOM");
        // Does not go through the open helper because the parameter has to be set between the SQL
        // text and the opening.
        reprintinv.setSql(QStringLiteral("select * from journal where invoiceno =:in"));
        reprintinv.setParam(QStringLiteral("in"), 1520);
        reprintinv.open();
    }

    static void open(fb::Query& q, const char* sql)
    {
        q.setSql(QString::fromUtf8(sql));
        q.open();
    }

    // The template as the till finds it: from the kova folder, copied from the defaults.
    void load(Report& r, const char* name)
    {
        r.loadFromFile(templatePath(QString::fromUtf8(name)));
        // All five data sets are bound whichever template is loaded. The report is given pointers
        // to the fixture's queries and reads them in prepare(), so the queries must still exist
        // then.
        r.setDataSet(QStringLiteral("CONSOLE"), &console);
        r.setDataSet(QStringLiteral("kpqr"), &kpqr);
        r.setDataSet(QStringLiteral("reprintinv"), &reprintinv);
        r.setDataSet(QStringLiteral("PICS"), &pics);
        r.setDataSet(QStringLiteral("PICBOTTOM"), &picBottom);
    }

    QTemporaryDir kova;
    ScopedEnv kovaDir{"KOVA_DIR", kova.path().toUtf8()};
    // With no installed folder set, the templates loaded are the source tree's own defaults.
    ScopedEnv noInstalled{"KOVA_TEMPLATES", std::nullopt};
    DeliveredDatabase d;
    // The queries are declared after the database they use, so they are constructed after it and
    // destroyed before it.
    fb::Query console{d.db};
    fb::Query kpqr{d.db};
    fb::Query reprintinv{d.db};
    fb::Query pics{d.db};
    fb::Query picBottom{d.db};
};

// Every expected text appears, in this order, among the page's text runs.
void expectInOrder(const QStringList& texts, const QStringList& expected)
{
    qsizetype at = 0;
    for (const QString& want : expected) {
        // Matches whole runs, not parts of them, and allows other runs in between. Each search
        // starts after the last match, so a repeated "3" must be found twice. After a miss the
        // position stays put, and the remaining texts are still checked.
        const qsizetype found = texts.indexOf(want, at);
        EXPECT_GE(found, 0) << "'" << want.toStdString() << "' missing (or out of order) in: "
                            << texts.join(QStringLiteral(" | ")).toStdString();
        if (found >= 0)
            at = found + 1;
    }
}

TEST_F(DefaultTemplatesTest, ReceiptOnARoll)
{
    Report r;
    load(r, "receipt.frf");
    r.setVariable(QStringLiteral("INVNO"), QStringLiteral("1520"));
    r.setVariable(QStringLiteral("TABNO"), QStringLiteral("7"));
    r.prepare();
    ASSERT_EQ(r.pageCount(), 1);
    EXPECT_EQ(r.prepared().pages[0].size.width(), 80);
    const QStringList texts = pageTexts(r, 1);
    // The total is 30 + 4.5 + 11 = 45.50: PRICE is already the price of the whole line and is not
    // multiplied by QTY.
    expectInOrder(texts, {"Invoice 1520", "Table 7", "3", "Fish and chips", "30.00", "3", "***Mushy peas***", "4.50",
                          "2", "Lemonade", "11.00", "TOTAL", "45.50"});
    ASSERT_EQ(imageItems(r, 1).size(), 1u); // the top picture; the bottom one is NULL
    EXPECT_EQ(imageItems(r, 1)[0].image.size(), QSize(120, 40));

    // The same report is prepared again with one variable changed, without reloading the template.
    // A table number of 0 must drop the table line.
    r.setVariable(QStringLiteral("TABNO"), 0);
    r.prepare();
    // Joined into one string so that "Table" is found inside a longer run; contains() on the list
    // would only match a run that equals it.
    EXPECT_FALSE(pageTexts(r, 1).join(u' ').contains(QStringLiteral("Table")));
}

TEST_F(DefaultTemplatesTest, BillNamesTheTable)
{
    Report r;
    load(r, "bill.frf");
    r.setVariable(QStringLiteral("TABNO"), 12);
    r.prepare();
    ASSERT_EQ(r.pageCount(), 1);
    expectInOrder(pageTexts(r, 1), {"BILL — Table 12", "Fish and chips", "30.00", "Lemonade", "11.00", "TOTAL DUE", "45.50"});
}

TEST_F(DefaultTemplatesTest, KitchenOrderLeavesTheSeparatorBlank)
{
    Report r;
    load(r, "KITCHEN.frf");
    r.setVariable(QStringLiteral("INVNO"), QStringLiteral("1520"));
    r.setVariable(QStringLiteral("TABNO"), 7);
    r.prepare();
    ASSERT_EQ(r.pageCount(), 1);
    const QStringList texts = pageTexts(r, 1);
    expectInOrder(texts, {"KITCHEN ORDER", "Invoice 1520", "Table 7", "2", "Fish and chips", "1", "***Mushy peas***", "1",
                          "Fish and chips"});
    // The blank separator prints no quantity but keeps its line: the second block starts lower
    // than one line below the first block's last line.
    const std::vector<report::TextItem> runs = textItems(r, 1);
    const auto peas = std::find_if(runs.begin(), runs.end(), [](const auto& t) { return t.text == u"***Mushy peas***"; });
    ASSERT_NE(peas, runs.end());
    // The separator adds no run to the list, so the run right after the peas is already the
    // quantity of the next block.
    const report::TextItem& next = *(peas + 1);
    EXPECT_EQ(next.text, QStringLiteral("1"));
    // Without the blank line, the next run would start about where the peas end. With the peas
    // from 40 to 44, for example, it must start below 44 + 0.9 * 4 = 47.6.
    EXPECT_GT(next.rect.top(), peas->rect.bottom() + peas->rect.height() * 0.9);

    // No table open: no table line.
    Report counter;
    // TABNO is never set on this report, which must have the same effect as no table. It also
    // reads the queries a second time, after the first report has gone through them.
    load(counter, "KITCHEN.frf");
    counter.setVariable(QStringLiteral("INVNO"), QStringLiteral("1521"));
    counter.prepare();
    EXPECT_FALSE(pageTexts(counter, 1).join(u' ').contains(QStringLiteral("Table")));
}

TEST_F(DefaultTemplatesTest, ReprintShowsTheJournalRowsAndTheInvoiceCaption)
{
    Report r;
    load(r, "reprint.frf");
    r.prepare();
    ASSERT_EQ(r.pageCount(), 1);
    const QStringList texts = pageTexts(r, 1);
    // No variables are set, so the invoice number and date come from the journal rows. The date is
    // printed day first, and the caption keeps its leading spaces.
    expectInOrder(texts, {"INVOICE REPRINT", "Invoice 1520", "07/03/2026", "3", "Fish and chips", "30.00", "2",
                          "Lemonade", "11.00", "   ## INVOICE  ##1520 41.00"});
    EXPECT_FALSE(texts.contains(QStringLiteral("0.00"))) << "the caption row prints no quantity or price";
    EXPECT_FALSE(texts.contains(QStringLiteral("Other sale")));
}

TEST_F(DefaultTemplatesTest, EveryDefaultExportsToPdf)
{
    const std::pair<const char*, const char*> headings[] = {
        {"receipt.frf", "Invoice 1520"}, {"bill.frf", "Table 7"}, {"KITCHEN.frf", "KITCHEN ORDER"},
        {"reprint.frf", "INVOICE REPRINT"}};
    for (const auto& [name, heading] : headings) {
        Report r;
        load(r, name);
        r.setVariable(QStringLiteral("INVNO"), QStringLiteral("1520"));
        r.setVariable(QStringLiteral("TABNO"), 7);
        r.prepare();
        // The PDF goes beside the copied template under a name such as receipt.frf.pdf, so it
        // cannot overwrite the template.
        const QString pdf = kova.filePath(QStringLiteral("%1.pdf").arg(QString::fromUtf8(name)));
        r.exportPdf(pdf);
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QString::fromUtf8(heading))) << name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Fish and chips"))) << name << ": " << text.toStdString();
    }
}

} // namespace
