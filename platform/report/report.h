#pragma once
// The report engine: templates in our own readable text format, filled from named data sets
// (open queries) and named variables, prepared into pages that paint through one QPainter path
// for printer, PDF and preview, and that save to and load from prepared-report files exactly.

#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>

class QPainter;

namespace fb {
class Query;
}

namespace kova {

// A template that cannot be read: the message names the file and, for a malformed one, the line.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PreparedPages; // the pages of a prepared report

class Report {
public:
    Report();
    ~Report();

    // Loads a template file; throws ReportError.
    void loadFromFile(const QString& path);
    // Loads template text; fileName names it in messages. Throws ReportError.
    void loadFromText(const QString& text, const QString& fileName);
    // Names a data set of the template after an open query; rows are read from it at prepare.
    void setDataSet(const QString& name, fb::Query* query);
    // Sets a variable shown by [NAME] fields.
    void setVariable(const QString& name, const QVariant& value);
    // Lays out the pages from the current data and variables.
    void prepare();
    // Lays out the pages for a designer: a data set that was not given prints one row in which
    // each field shows its [NAME], as does each unset variable.
    void prepareSample();
    int pageCount() const;
    // The prepared pages, read-only: what paints, prints and saves.
    const PreparedPages& prepared() const;
    // The template's or prepared report's file name, for titles.
    QString documentName() const;

    // Prints prepared pages fromPage..toPage (1-based; toPage 0 = to the end) to the named
    // printer, copies times; throws ReportError when the printer is unknown or printing fails.
    // A receipt-type printer (escposDots()) gets one ESC/POS job and is waited for until it has
    // printed it; any other printer gets PDF through its driver.
    void print(const QString& printerName, int fromPage = 1, int toPage = 0, int copies = 1) const;
    // The ESC/POS job print() sends to a receipt printer `dots` wide: each page rendered at that
    // width, reduced to dots and cut off the roll.
    QByteArray escposJob(int dots, int fromPage = 1, int toPage = 0, int copies = 1) const;
    void exportPdf(const QString& path) const;
    void savePrepared(const QString& path) const;  // .kpr
    void loadPrepared(const QString& path);        // shown and printed exactly as saved
    // Paints one prepared page (1-based) scaled to the painter's device.
    void paintPage(int page, QPainter& painter) const;
    // Modal preview with zoom, print and save as PDF, through the Dialogs seam.
    void showPreview() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Opens the template designer modally (empty, or on the given template).
void showReportDesigner(const QString& path = {});

// The path of a template in the kova folder; a template missing there is first copied from the
// installed defaults.
QString templatePath(const QString& fileName);
// The installed default of a template, the file templatePath() copies; throws ReportError when
// there is none.
QString defaultTemplatePath(const QString& fileName);

} // namespace kova
