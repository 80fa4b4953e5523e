// Documents printed on receipt printers: a raw queue or a listed receipt-type printer gets one
// ESC/POS raster job that reads back as exactly the preview's picture reduced to dots, cut off
// the roll; a queue with a driver still gets PDF.

#include "platform/printing/escpos.h"
#include "platform/printing/printing.h"
#include "platform/report/report.h"
#include "tests/platform/report/report_support.h"
#include "tests/support/escposdecoder.h"
#include "tests/support/privatecups.h"

#include <gtest/gtest.h>

using namespace kova;

namespace {

// A receipt on a roll: a heading, an invoice number, twenty lines, a total and a rule.
void prepareReceipt(Report& r, int lines = 20)
{
    QString text = QStringLiteral("page roll 80\nmargins 4 3 4 8\nfont \"DejaVu Sans\" 9\nband title\n"
                                  "  text size=15 bold align=centre : Corner Shop\n"
                                  "  text size=11 bold : Invoice 4711\n  line dashed\n");
    for (int i = 1; i <= lines; ++i)
        text += QStringLiteral("  row\n    text w=40 : Item %1\n    text x=52 align=right : %2.50\n  end\n").arg(i).arg(i);
    text += QStringLiteral("  line weight=0.4\n  row\n    text size=13 bold : TOTAL\n"
                           "    text size=13 bold align=right : 220.00\n  end\n");
    r.loadFromText(text, QStringLiteral("receipt.frf"));
    r.prepare();
}

class EscposPrinting : public ::testing::Test {
protected:
    void TearDown() override { setReceiptTypePrinters({}); }

    // The one job the queue received, decoded.
    EscposPrint printedOn(const QString& queue)
    {
        if (!cups.waitForJobs(queue, 1)) {
            ADD_FAILURE() << "no job arrived on " << queue.toStdString();
            return {};
        }
        EXPECT_EQ(cups.jobs(queue).size(), 1);
        return decodeEscpos(cups.jobs(queue).value(0));
    }

    PrivateCups cups;
};

TEST_F(EscposPrinting, RawQueueAndListedPrintersPrintThePreviewsPictureAtTheirWidth)
{
    Report r;
    prepareReceipt(r);
    // kitchen_1 is a raw queue (80 mm); kitchen_2 is listed as a 58 mm printer.
    setReceiptTypePrinters({{PrivateCups::kitchen2, escpos::dots58mm}});
    const struct {
        QString queue;
        int dots;
    } printers[] = {{PrivateCups::kitchen1, 576}, {PrivateCups::kitchen2, 384}};
    for (const auto& printer : printers) {
        SCOPED_TRACE(printer.queue.toStdString());
        r.print(printer.queue);
        const EscposPrint print = printedOn(printer.queue);
        ASSERT_EQ(print.pieces.size(), 1);
        EXPECT_TRUE(print.endsWithCut);
        EXPECT_EQ(print.widthBytes * 8, printer.dots) << "the roll's width, no wider";
        const QImage preview = previewRendering(r, 1, printer.dots);
        EXPECT_EQ(print.bands, (preview.height() + escpos::bandRows - 1) / escpos::bandRows);
        EXPECT_EQ(dotDifference(print.pieces[0], dotsOf(preview)), QString());

        // The invoice number and the total are printed where the document put them.
        const double dotsPerMm = printer.dots / r.prepared().pages[0].size.width();
        int found = 0;
        for (const report::TextItem& text : textItems(r, 1)) {
            if (text.text == u"Invoice 4711" || text.text == u"220.00") {
                ++found;
                EXPECT_TRUE(hasDotsIn(print.pieces[0], text.rect, dotsPerMm)) << text.text.toStdString();
            }
        }
        EXPECT_EQ(found, 2);
    }
    EXPECT_TRUE(cups.jobs(PrivateCups::receiptPrinter).isEmpty());
}

TEST_F(EscposPrinting, EachPageAndCopyIsCutOffOnItsOwnInOneJob)
{
    Report r;
    prepareThreePages(r);
    r.print(PrivateCups::kitchen1, 2, 3, 2);
    const EscposPrint print = printedOn(PrivateCups::kitchen1);
    ASSERT_EQ(print.pieces.size(), 4);
    EXPECT_TRUE(print.endsWithCut);
    const int pages[] = {2, 3, 2, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dotDifference(print.pieces[i], dotsOf(previewRendering(r, pages[i], 576))), QString()) << "piece " << i;
}

TEST_F(EscposPrinting, QueueWithADriverStillGetsPdfUnlessListed)
{
    const QString office = QStringLiteral("office");
    cups.addPdfQueue(office);
    EXPECT_EQ(escposDots(office), std::nullopt);
    EXPECT_EQ(escposDots(PrivateCups::kitchen1), escpos::dots80mm);

    Report r;
    prepareReceipt(r);
    r.print(office);
    ASSERT_TRUE(cups.waitForJobs(office, 1));
    EXPECT_TRUE(cups.jobs(office)[0].startsWith("%PDF"));

    // A receipt printer behind a driver, named in the settings, gets ESC/POS all the same.
    setReceiptTypePrinters({{office, escpos::dots80mm}});
    r.print(office);
    ASSERT_TRUE(cups.waitForJobs(office, 2));
    EXPECT_TRUE(decodeEscpos(cups.jobs(office)[1]).endsWithCut);
}

TEST_F(EscposPrinting, PrinterThatDropsTheConnectionMidJobIsReported)
{
    const QString dropping = QStringLiteral("switched_off");
    cups.addDroppingQueue(dropping, 100);
    Report r;
    // A long roll, more than the connection's buffers hold, so the printer drops it while the
    // spooler is still sending.
    prepareReceipt(r, 600);
    expectReportError([&] { r.print(dropping); }, "Printing to switched_off failed: switched_off did not print the job");
    ASSERT_TRUE(cups.waitForJobs(dropping, 1));
    EXPECT_EQ(cups.jobs(dropping)[0].size(), 100) << "the printer took the start of the job only";
}

TEST_F(EscposPrinting, ListedPrinterThatIsNotInstalledIsNotFound)
{
    setReceiptTypePrinters({{QStringLiteral("gone"), escpos::dots80mm}});
    Report r;
    prepareReceipt(r);
    expectReportError([&] { r.print(QStringLiteral("gone")); }, "Printer not found: gone");
    expectReportError([&] { r.print(QStringLiteral("never_there")); }, "Printer not found: never_there");
}

} // namespace
