#pragma once
// The stock take: a manager types the counted quantity (CLOSE) and corrects PURCHASE on the live
// item rows, then posts the period. Posting copies every item's figures of the period into
// STOCKTAKEHIST under a new stock-take number and starts the next period; from the history come
// the quantity, value and cost-of-sales reports. PRESENT (OPEN + PURCHASE - SOLD) and VARIENCE
// (CLOSE - PRESENT) are derived by the database wherever they are shown or copied, so they can
// never disagree with the figures they come from.

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace fb {
class Database;
class Query;
}

namespace kova {

class Report;
class Tdm;

// Reopens grid (a read-only query) with NAME, DEPARTMENT, BARCODE, OPEN, SOLD, PURCHASE,
// PRESENT, CLOSE and VARIENCE of the items of the category (every item for an empty one), by
// department and name; empty figures read as 0.
void openStockTakeItems(fb::Query& grid, const QString& category);

// What was typed on one row of the grid; a column left alone is nullopt and is not written, so
// a delivery booked meanwhile is not overwritten by a figure nobody typed.
struct StockCount {
    QString barcode;
    std::optional<double> purchase;
    std::optional<double> close;
};

// Saves one row's typed figures, committed.
void saveStockCount(Tdm& dm, const StockCount& count);

struct PostedStockTake {
    qint64 seqNo = 0;
    int items = 0; // history rows written
};

// Posts the stock take of the category (every item for an empty one) in one transaction: the
// pending counts are saved, each item's figures go to a STOCKTAKEHIST row (with the current Z
// number, date, time and category) and its next period starts (OPEN := CLOSE, the rest 0);
// ITEMCOUNT is left alone. The transaction holds ITEMS against every other writer, so a sale
// completed meanwhile is wholly in the history row's SOLD or wholly in the new period's. A
// failure writes nothing; the stock-take number it took is not given back.
PostedStockTake postStockTake(Tdm& dm, const QString& category, const std::vector<StockCount>& pending);

// One past stock take, as the print and cost-of-sale lists offer it.
struct StockTakeEntry {
    qint64 seqNo = 0;
    QDate date;
    // "MM/dd/yyyy  No. n"
    QString text() const;
};

// The distinct (number, date) pairs of the history, by number.
std::vector<StockTakeEntry> stockTakeEntries(fb::Database& db);

// The history rows of one stock take, by department and name.
void openStockTakeRows(fb::Query& rows, const StockTakeEntry& entry);

// Empties COS and fills it with one row per department of the stock take: OPENC, PURCHC, CLOSEC
// (the quantities at COST), TOVER (SOLD at PRICE) and PCOS, the cost of the stock used as a
// fraction of the turnover (0 without turnover). Empty figures count as 0. Committed.
void fillCostOfSales(Tdm& dm, const StockTakeEntry& entry);
// Reopens rows (a read-only query) with the COS rows by name.
void openCostOfSales(fb::Query& rows);

// The reports: each loads its template from the kova folder and prepares it over its data set,
// which must stay open until the report is shown.
enum class StockTakeReport { CountSheet, Quantity, Value, CostOfSales };
QString stockTakeTemplate(StockTakeReport which);
QString stockTakeDataSet(StockTakeReport which);
void prepareStockTakeReport(Report& report, StockTakeReport which, fb::Query& rows);

} // namespace kova
