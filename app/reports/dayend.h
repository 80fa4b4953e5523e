#pragma once
// The printed reports: the day end (Z reading), which prints and saves the day's totals and
// starts a new trading day; a cashier's cash-up; the range and re-order reports; and the saved
// readings, reprinted exactly as saved. Templates come from the kova folder, saved readings go
// to its ZREPS and USERREPS folders. Failures throw (ReportError, Refusal, fb::Error); a day end
// that throws has saved nothing and left the Z number alone.

#include "app/reports/reports.h"

#include <QString>
#include <QStringList>

namespace fb {
class Database;
}

namespace kova {

class Report;

// The folders of the saved day-end and cash-up readings in the kova folder.
QString zReportsFolder();
QString userReportsFolder();
// The cash-up's file name: "U" + cashier + Z + ".kpr", the name made safe for a file name (no
// folder separators, no leading dot, no control characters), so it cannot leave the folder.
QString cashUpFileName(const QString& cashier, qint64 zno);

// What a day end or cash-up did.
struct Reading {
    qint64 zno = 0;
    QString savedPath;
    ZTotals totals;
    std::vector<qint64> tenderCents; // in the order of tenderTypes
    QString printProblem;            // empty when the first page printed
};

// The day end: loads DAYEND.frf into report and makes ZREPS when missing, then in one
// transaction that holds off every sale's posting reads the current Z n and its figures,
// prepares the report, saves it as ZREPS/Z<n>.kpr and advances the Z number; a sale completed
// at another till belongs wholly to Z n or wholly to n + 1. After the commit the first page
// prints, one copy, on printer. The report stays prepared for the preview.
Reading runDayEnd(fb::Database& db, Report& report, const QString& printer);

// The cash-up of one cashier for the current Z: CASHIER.frf with MyVariable set to the name,
// saved as USERREPS/U<name><Z>.kpr and its first page printed; the Z number is left alone.
Reading runCashUp(fb::Database& db, Report& report, const QString& cashier, const QString& printer);

// The template of a range report.
QString rangeTemplate(RangeReport report);
// Loads the template and prepares the report over the range, for the preview.
void prepareRangeReport(fb::Database& db, Report& report, RangeReport which, const ZRange& range);
// Loads REORDER.frf and prepares it for the preview.
void prepareReorder(fb::Database& db, Report& report);

// The saved readings in a folder, by name; throws Refusal when the folder does not exist.
QStringList savedReadings(const QString& folder);
// Loads a saved reading into report; an empty name throws Refusal.
void loadSavedReading(Report& report, const QString& folder, const QString& fileName);

} // namespace kova
