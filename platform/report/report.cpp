/*
 * Turns a template and its data into stored pages, and sends those pages to a printer, a PDF file,
 * a preview or a prepared-report file. Output reads only the stored pages, so a prepare or a
 * loaded prepared report must come first; loading a new template empties them again. Page ranges
 * come in 1-based and become one list of 0-based indexes with the copies already repeated in it.
 * The receipt path renders that list into a single raw job, while drivers and PDF share one
 * painting loop.
 */
#include "platform/report/report.h"

#include "platform/printing/escpos.h"
#include "platform/printing/printing.h"
#include "platform/report/layout.h"
#include "platform/report/pages.h"
#include "platform/report/preview.h"
#include "platform/report/template.h"
#include "platform/widgets/dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <optional>

namespace kova {

namespace {

// How long a receipt printer may take to print a document before the till hears that it has not:
// a long receipt takes a few seconds on a slow printer.
constexpr int escposTimeoutMs = 10000;

} // namespace

struct Report::Impl {
    QString name;
    std::optional<report::Template> tmpl;
    report::Data data;
    PreparedPages prepared;

    void prepare(bool sample)
    {
        if (!tmpl)
            throw ReportError("No report template is loaded");
        // The sample flag goes on a copy, so a designer's sample run does not mark the stored data
        // and a later prepare() lays out real rows.
        report::Data use = data;
        use.sample = sample;
        // If layOut throws, the assignment never happens and the earlier pages stay as they were.
        prepared.pages = report::layOut(*tmpl, use);
    }

    // The 0-based pages to paint, in order, copies times.
    std::vector<int> selection(int fromPage, int toPage, int copies) const
    {
        const int count = int(prepared.pages.size());
        if (count == 0)
            throw ReportError("The report has no prepared pages");
        // With 5 pages, 2 to 0 becomes 2 to 5, and 6 to 0 becomes 6 to 5, which the next check
        // refuses.
        const int last = toPage == 0 ? count : toPage;
        if (fromPage < 1 || last < fromPage || last > count)
            throw ReportError(QStringLiteral("Pages %1 to %2 are not in the report (%3 pages)")
                                  .arg(fromPage)
                                  .arg(last)
                                  .arg(count)
                                  .toStdString());
        if (copies < 1)
            throw ReportError(QStringLiteral("%1 copies cannot be printed").arg(copies).toStdString());
        std::vector<int> pages;
        // Copies come out collated: pages 1 to 2 in two copies give 0, 1, 0, 1. The checks above
        // mean the list has at least one entry, which paintOn relies on when it takes the front.
        for (int copy = 0; copy < copies; ++copy)
            for (int page = fromPage; page <= last; ++page)
                pages.push_back(page - 1);
        return pages;
    }

    QByteArray escposJob(const std::vector<int>& pages, int dots) const
    {
        escpos::Job job;
        for (int page : pages)
            job.addPage(prepared.render(page, dots));
        return job.bytes();
    }

    // The one painting loop for printers and PDF: each page on paper of its own size.
    void paintOn(QPagedPaintDevice& device, const std::vector<int>& pages, const QString& failure) const
    {
        // ExactMatch keeps the page's own millimetres; a looser match could snap a receipt's
        // length to a nearby standard size.
        const auto layoutOf = [this](int page) {
            return QPageLayout(QPageSize(prepared.pages[page].size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                               QPageLayout::Portrait, QMarginsF());
        };
        // The first page's size must be set before the painter begins, because begin() opens that
        // page.
        device.setPageLayout(layoutOf(pages.front()));
        QPainter painter;
        if (!painter.begin(&device))
            throw ReportError(failure.toStdString());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) {
                // A new layout takes effect at the next newPage(), so it has to be set before that
                // call or the page would get the previous page's size.
                device.setPageLayout(layoutOf(pages[i]));
                if (!device.newPage())
                    throw ReportError(failure.toStdString());
            }
            prepared.paint(pages[i], painter);
        }
        // Ended by hand because the destructor would also end the painting but could not report
        // that it failed.
        if (!painter.end())
            throw ReportError(failure.toStdString());
    }
};

Report::Report() : d(std::make_unique<Impl>()) {}

Report::~Report() = default;

void Report::loadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Cannot open the template %1: %2").arg(path, file.errorString()).toStdString());
    // Only the last part of the path is passed on; it becomes the document name and the name in
    // parse errors.
    loadFromText(QString::fromUtf8(file.readAll()), QFileInfo(path).fileName());
}

void Report::loadFromText(const QString& text, const QString& fileName)
{
    // Parsed into a local first: a malformed template throws here and leaves the old template,
    // name and pages in place.
    report::Template parsed = report::parseTemplate(text, fileName);
    d->tmpl = std::move(parsed);
    d->name = fileName;
    // The old pages came from the previous template, so pageCount() is 0 until the next prepare.
    d->prepared.pages.clear();
}

void Report::setDataSet(const QString& name, fb::Query* query)
{
    // Null takes the data set away again. The key is upper-cased because the template parser
    // upper-cases the names it looks for. The query has to stay open until prepare has read it.
    if (query)
        d->data.dataSets[name.toUpper()] = query;
    else
        d->data.dataSets.erase(name.toUpper());
}

void Report::setVariable(const QString& name, const QVariant& value)
{
    d->data.variables[name.toUpper()] = value;
}

void Report::prepare()
{
    d->prepare(false);
}

void Report::prepareSample()
{
    d->prepare(true);
}

int Report::pageCount() const
{
    return int(d->prepared.pages.size());
}

const PreparedPages& Report::prepared() const
{
    return d->prepared;
}

QString Report::documentName() const
{
    return d->name;
}

void Report::print(const QString& printerName, int fromPage, int toPage, int copies) const
{
    // The range is checked before any printer is looked up, so a bad range gives its own message
    // whatever the printer.
    const std::vector<int> pages = d->selection(fromPage, toPage, copies);
    try {
        // A dot width means a receipt printer, which gets raw bytes and skips the driver; no value
        // falls through to QPrinter below.
        if (const std::optional<int> dots = escposDots(printerName)) {
            printRawDocument(printerName, d->escposJob(pages, *dots), d->name, escposTimeoutMs);
            return;
        }
    } catch (const PrinterError& e) {
        // The choice of wording rests on the exact message text, so a change to that text where it
        // is thrown must be repeated here.
        throw ReportError((e.message() == QLatin1StringView("Printer not found")
                               ? QStringLiteral("Printer not found: %1").arg(printerName)
                               : QStringLiteral("Printing to %1 failed: %2").arg(printerName, e.message()))
                              .toStdString());
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        throw ReportError(QStringLiteral("Printer not found: %1").arg(printerName).toStdString());
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(d->name);
    // Puts the painter's origin at the corner of the paper instead of the corner of the printable
    // area.
    printer.setFullPage(true);
    d->paintOn(printer, pages, QStringLiteral("Printing to %1 failed").arg(printerName));
    // A driver can fail without the painter noticing, so the printer's state is read once painting
    // has ended.
    if (printer.printerState() == QPrinter::Error)
        throw ReportError(QStringLiteral("Printing to %1 failed").arg(printerName).toStdString());
}

QByteArray Report::escposJob(int dots, int fromPage, int toPage, int copies) const
{
    return d->escposJob(d->selection(fromPage, toPage, copies), dots);
}

void Report::exportPdf(const QString& path) const
{
    const std::vector<int> pages = d->selection(1, 0, 1);
    const QString failure = QStringLiteral("Cannot write the PDF file %1").arg(path);
    // QSaveFile writes to a temporary file and replaces the target only at commit(), so a throw on
    // the way leaves an existing PDF untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("%1: %2").arg(failure, file.errorString()).toStdString());
    {
        // The inner block destroys the writer before commit(), so it no longer holds the file when
        // that is put in place.
        QPdfWriter writer(&file);
        writer.setTitle(d->name);
        writer.setCreator(QStringLiteral("KOVA"));
        d->paintOn(writer, pages, failure);
    }
    if (!file.commit())
        throw ReportError(QStringLiteral("%1: %2").arg(failure, file.errorString()).toStdString());
}

void Report::savePrepared(const QString& path) const
{
    if (d->prepared.pages.empty())
        throw ReportError("The report has no prepared pages");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    d->prepared.write(file, QFileInfo(path).fileName());
    if (!file.commit())
        throw ReportError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

void Report::loadPrepared(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Cannot open the prepared report %1: %2").arg(path, file.errorString()).toStdString());
    d->prepared.read(file, QFileInfo(path).fileName());
    // Set after the read, so a file that cannot be read does not change the document name.
    d->name = QFileInfo(path).fileName();
}

void Report::paintPage(int page, QPainter& painter) const
{
    // With no pages prepared, every page number fails here, so paint() gets an index that exists.
    if (page < 1 || page > pageCount())
        throw ReportError(QStringLiteral("Page %1 is not in the report (%2 pages)").arg(page).arg(pageCount()).toStdString());
    d->prepared.paint(page - 1, painter);
}

void Report::showPreview() const
{
    if (pageCount() == 0)
        throw ReportError("The report has no prepared pages");
    report::Preview preview(*this);
    Dialogs::current().showModal(preview);
}

} // namespace kova
