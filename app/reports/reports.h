#pragma once
// The figures of the reports and day end, read from the sales journal: the current Z number,
// the trading days, a Z's totals (all of it or one cashier's), its tender totals, the range
// reports over Z numbers and the items to re-order. Each statement is opened in a query the
// caller gives, so the same rows feed a report template; the readers turn them into figures.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace fb {
class Database;
class Query;
}

namespace kova {

// The users' names, in order, for the cashier list.
QStringList cashierNames(fb::Database& db);

// The Z number the till writes into new journal rows now.
qint64 currentZ(fb::Database& db);

// A trading day: a Z number with one date its journal rows carry.
struct ZDay {
    qint64 zno = 0;
    QDate date;
    bool operator==(const ZDay&) const = default;
};
// Every Z number with each of its dates, newest first; a day that spans midnight is there
// twice. Steps through the journal's index from one day to the next.
std::vector<ZDay> zDays(fb::Database& db);

// A Z's totals; empty sums are 0.
struct ZTotals {
    qint64 zno = 0;
    qint64 salesCents = 0;     // Total Sales
    qint64 vatCents = 0;       // Vat Amount
    qint64 exVatCents = 0;     // Exc Sales
    double items = 0;          // Items: the summed quantity
    qint64 itemAvgCents = 0;   // Item Avg: sales per item; 0 when the quantities add up to 0
    qint64 saleCount = 0;      // Sale Count: the rows that close a sale
    qint64 avgSaleCents = 0;   // Avg Sale
};
// The Z totals statement for a Z, for one cashier when cashier is not empty. Columns ZNO,
// TOTALSALES, VATAMOUNT, EXCSALES, ITEMS, ITEMAVG, SALECOUNT, AVGSALE.
void openZTotals(fb::Query& q, qint64 zno, const QString& cashier = {});
ZTotals zTotalsOf(const fb::Query& q);
// Opens and reads the statement in a read-only transaction of its own.
ZTotals zTotals(fb::Database& db, qint64 zno, const QString& cashier = {});

// The tender types in the order of the data sets tendtype1 to TENDTYPE5.
inline const QStringList tenderTypes{QStringLiteral("CASH"), QStringLiteral("CHEQUE"), QStringLiteral("CARD"),
                                     QStringLiteral("VOUCHER"), QStringLiteral("ACCOUNT")};
// The sum of the sale totals of one tender type in a Z (column TOTAL, 0 without sales),
// for one cashier when cashier is not empty.
void openTenderTotal(fb::Query& q, qint64 zno, const QString& tenderType, const QString& cashier = {});
qint64 tenderTotalOf(const fb::Query& q);

// The reports over a range of Z numbers.
enum class RangeReport { ItemSales, CategorySales, DepartmentSales, Turnover };
struct ZRange {
    double low = 0;
    double high = 0;
};
// The bounds as typed: whole numbers for the item sales, decimal numbers for the others.
// Throws Refusal with the conversion error for text that is not such a number.
ZRange parseZRange(RangeReport report, const QString& from, const QString& to);
// The report's statement over the range. Columns: the row's key first (NAME, STOCKTAKECAT,
// DEPARTMENT or ZNO), then QTY (not for the turnover) and VALUE.
void openRangeReport(fb::Query& q, RangeReport report, const ZRange& range);
struct RangeRow {
    QVariant key;
    double qty = 0;
    qint64 valueCents = 0;
};
std::vector<RangeRow> rangeRowsOf(fb::Query& q);

// Items at or below their minimum level that have a minimum and an ideal level: every column,
// and ORDERQTY, the quantity that brings the item up to its ideal level.
void openReorder(fb::Query& q);

} // namespace kova
