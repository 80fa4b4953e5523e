// Printing prepared pages to an office printer (a queue with a driver) of a private cupsd: the
// job is PDF and carries the chosen pages, copies times, on paper of the pages' own size.

#include "platform/report/pages.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "tests/platform/report/report_support.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/privatecups.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kova;

namespace {

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override { cups.addPdfQueue(office); }

    // Prints and returns the one job the device received, kept as a file: the office queue's
    // driver hands the device the PDF exactly as the program sent it.
    QString printedJob(const Report& r, int from, int to, int copies)
    {
        r.print(office, from, to, copies);
        if (!cups.waitForJobs(office, 1)) {
            ADD_FAILURE() << "no job arrived";
            return {};
        }
        const QList<QByteArray> jobs = cups.jobs(office);
        EXPECT_EQ(jobs.size(), 1);
        EXPECT_TRUE(cups.jobs(PrivateCups::receiptPrinter).isEmpty());
        const QString path = dir.filePath(QStringLiteral("job.pdf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jobs.value(0));
        return path;
    }

    const QString office = QStringLiteral("office");
    PrivateCups cups;
    QTemporaryDir dir;
};

struct RangeCase {
    int from;
    int to;
    int copies;
    QStringList pages; // the text of each printed page
};

class PrintRangeTest : public PrintTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(PrintRangeTest, JobHoldsTheChosenPagesCopiesTimes)
{
    const RangeCase& c = GetParam();
    Report r;
    prepareThreePages(r);
    const QString pdf = printedJob(r, c.from, c.to, c.copies);

    QStringList printed;
    for (const QString& page : pdfText(pdf).split(u'\f'))
        if (!page.trimmed().isEmpty())
            printed << page.trimmed();
    EXPECT_EQ(printed, c.pages);
    EXPECT_NEAR(pdfPageSize(pdf).width(), 148 / 25.4 * 72, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Ranges, PrintRangeTest,
                         ::testing::Values(RangeCase{1, 0, 1, {"First", "Second", "Third"}},
                                           RangeCase{2, 3, 1, {"Second", "Third"}},
                                           RangeCase{3, 0, 2, {"Third", "Third"}},
                                           RangeCase{1, 2, 2, {"First", "Second", "First", "Second"}}));

TEST_F(PrintTest, RollPrintsOnPaperAsLongAsItsContent)
{
    Report r;
    r.loadFromText(QStringLiteral("page roll 80\nmargins 4\nband title\n  text size=14 : Invoice 1520\n  space 40\n"),
                   QStringLiteral("roll.frf"));
    r.prepare();
    const QSizeF mm = r.prepared().pages.front().size;
    const QString pdf = printedJob(r, 1, 0, 1);

    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Invoice 1520")));
    const QSizeF points = pdfPageSize(pdf);
    EXPECT_NEAR(points.width(), 80 / 25.4 * 72, 0.5);
    EXPECT_NEAR(points.height(), mm.height() / 25.4 * 72, 0.5);
}

TEST_F(PrintTest, PreviewPrintsOnThePrinterChosenInIt)
{
    ScriptedDialogs dialogs;
    Report r;
    prepareThreePages(r);
    report::Preview preview(r);
    auto* printers = preview.findChild<QComboBox*>(QStringLiteral("printer"));
    ASSERT_NE(printers, nullptr);
    EXPECT_GE(printers->findText(PrivateCups::kitchen1), 0);
    EXPECT_GE(printers->findText(PrivateCups::receiptPrinter), 0);
    printers->setCurrentText(PrivateCups::kitchen1);

    preview.print();
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen1, 1));
    EXPECT_EQ(preview.statusText(), QStringLiteral("Sent to kitchen_1"));
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // A printer removed since the preview opened: the error is shown, nothing is sent.
    cups.removeQueue(PrivateCups::kitchen2);
    printers->setCurrentText(PrivateCups::kitchen2);
    preview.print();
    EXPECT_EQ(dialogs.errors, QStringList{"Printer not found: kitchen_2"});
}

} // namespace
