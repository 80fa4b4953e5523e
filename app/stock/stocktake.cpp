/*
 * Runs the stock take on the period columns of ITEMS and keeps its history. Counts are saved by
 * saveStockCount or handed to postStockTake, which copies the figures to STOCKTAKEHIST under a new
 * number and starts the next period from the closing count. A posted take is found again by number
 * and date. fillCostOfSales sums one into COS and has to run before openCostOfSales reads that
 * table.
 */
#include "app/stock/stocktake.h"
#include "app/data/dm.h"
#include "app/stock/writetx.h"
#include "platform/report/report.h"

#include <QDateTime>

namespace kova {

namespace {

// The period's figures of ITEMS as the grid and the history show them.
const QString periodFigures = QStringLiteral(
    "COALESCE(\"OPEN\",0) AS \"OPEN\", COALESCE(SOLD,0) AS SOLD, COALESCE(PURCHASE,0) AS PURCHASE,"
    " COALESCE(\"OPEN\",0)+COALESCE(PURCHASE,0)-COALESCE(SOLD,0) AS PRESENT, COALESCE(\"CLOSE\",0) AS \"CLOSE\","
    " COALESCE(\"CLOSE\",0)-(COALESCE(\"OPEN\",0)+COALESCE(PURCHASE,0)-COALESCE(SOLD,0)) AS VARIENCE");

// The items of a stock take: one category, or all of them for an empty one. The condition is one
// of two fixed texts; the category itself is always the parameter CAT.
QString categoryCondition(const QString& category)
{
    return category.isEmpty() ? QString() : QStringLiteral(" WHERE STOCKTAKECAT=:CAT");
}

// Needs the same category as categoryCondition and runs after setSql: the statement contains CAT
// just when the category is not empty.
void bindCategory(fb::Query& q, const QString& category)
{
    if (!category.isEmpty())
        q.setParam(QStringLiteral("CAT"), category);
}

void writeCount(fb::Query& q, const StockCount& count)
{
    // With neither figure entered, the SET list would be empty and the statement invalid. A close
    // of 7 alone gives UPDATE ITEMS SET "CLOSE"=:CLOSE WHERE BARCODE=:BARCODE and leaves PURCHASE
    // as it is.
    if (!count.purchase && !count.close)
        return;
    QStringList sets;
    if (count.purchase)
        sets.append(QStringLiteral("PURCHASE=:PURCHASE"));
    if (count.close)
        sets.append(QStringLiteral("\"CLOSE\"=:CLOSE"));
    q.setSql(QStringLiteral("UPDATE ITEMS SET ") + sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE BARCODE=:BARCODE"));
    if (count.purchase)
        q.setParam(QStringLiteral("PURCHASE"), *count.purchase);
    if (count.close)
        q.setParam(QStringLiteral("CLOSE"), *count.close);
    q.setParam(QStringLiteral("BARCODE"), count.barcode);
    q.exec();
}

} // namespace

void openStockTakeItems(fb::Query& grid, const QString& category)
{
    grid.close();
    // The computed columns, with numbers: OPEN 10, PURCHASE 5 and SOLD 3 give PRESENT 12, and a
    // CLOSE of 11 then gives VARIENCE -1. A null figure counts as 0.
    grid.setSql(QStringLiteral("SELECT NAME, DEPARTMENT, BARCODE, ") + periodFigures + QStringLiteral(" FROM ITEMS")
                + categoryCondition(category) + QStringLiteral(" ORDER BY DEPARTMENT, NAME"));
    bindCategory(grid, category);
    grid.open();
}

void saveStockCount(Tdm& dm, const StockCount& count)
{
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) { writeCount(q, count); });
}

PostedStockTake postStockTake(Tdm& dm, const QString& category, const std::vector<StockCount>& pending)
{
    PostedStockTake posted;
    // The block may run again after a conflict, so it makes its own transaction and simply
    // overwrites posted.
    fb::retryOnConflict([&] {
        fb::Transaction tx(dm.db1);
        // No other writer of ITEMS runs beside the post: what the history copies is exactly what
        // the new period starts from. A till waits for the commit and then adds to the new period.
        tx.reserve(QStringLiteral("ITEMS"), fb::Reservation::ProtectedWrite);
        fb::Query q(tx);
        // GEN_ID with 0 reads ZNO without advancing it, while 1 takes the next number. Firebird
        // does not roll generators back, so a repeated or failed post leaves a gap.
        q.setSql(QStringLiteral("SELECT GEN_ID(ZNO,0), GEN_ID(STOCKTAKEGEN,1) FROM RDB$DATABASE"));
        q.open();
        const qint64 zend = q.value(0).toLongLong();
        posted.seqNo = q.value(1).toLongLong();
        q.close();

        // Pending counts go in first, in the same transaction, so that the history below copies
        // them.
        for (const StockCount& count : pending)
            writeCount(q, count);

        const QDateTime now = QDateTime::currentDateTime();
        // The casts give the parameters a type, which Firebird cannot infer in a select list.
        q.setSql(QStringLiteral("INSERT INTO STOCKTAKEHIST (NAME, DEPARTMENT, COST, PROFFIT, BARCODE, VAT, PRICE,"
                                " \"OPEN\", SOLD, PURCHASE, PRESENT, \"CLOSE\", VARIENCE,"
                                " DATE_, TIME_, SEQNO, ZEND, STOCKTAKECAT)"
                                " SELECT NAME, DEPARTMENT, COST, PROFFIT, BARCODE, VAT, PRICE, ")
                 + periodFigures
                 + QStringLiteral(", CAST(:DATE_ AS DATE), CAST(:TIME_ AS TIME), CAST(:SEQNO AS INTEGER),"
                                  " CAST(:ZEND AS INTEGER), CAST(:STCAT AS VARCHAR(25)) FROM ITEMS")
                 + categoryCondition(category));
        q.setParam(QStringLiteral("DATE_"), now.date());
        q.setParam(QStringLiteral("TIME_"), now.time());
        q.setParam(QStringLiteral("SEQNO"), posted.seqNo);
        q.setParam(QStringLiteral("ZEND"), zend);
        // STCAT records the category posted, empty for all items, and is always bound; CAT is the
        // filter and exists only with a category.
        q.setParam(QStringLiteral("STCAT"), category);
        bindCategory(q, category);
        q.exec();

        // Must follow the copy and use the same condition, or figures would be zeroed without a
        // history row. A CLOSE of 11 becomes the new OPEN; a null one opens at 0.
        q.setSql(QStringLiteral("UPDATE ITEMS SET \"OPEN\"=COALESCE(\"CLOSE\",0), \"CLOSE\"=0, PURCHASE=0, SOLD=0")
                 + categoryCondition(category));
        bindCategory(q, category);
        q.exec();

        // The transaction sees its own rows before the commit, so this counts the items just
        // posted.
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM STOCKTAKEHIST WHERE SEQNO=:SEQNO"));
        q.setParam(QStringLiteral("SEQNO"), posted.seqNo);
        q.open();
        posted.items = q.value(0).toInt();
        q.close();
        tx.commit();
    });
    return posted;
}

QString StockTakeEntry::text() const
{
    return date.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("  No. ") + QString::number(seqNo);
}

std::vector<StockTakeEntry> stockTakeEntries(fb::Database& db)
{
    fb::Query q(db, fb::Access::ReadOnly);
    // One post has many rows but one SEQNO and DATE_, so DISTINCT gives one entry for each.
    q.setSql(QStringLiteral("SELECT DISTINCT SEQNO, DATE_ FROM STOCKTAKEHIST ORDER BY SEQNO, DATE_"));
    q.open();
    std::vector<StockTakeEntry> entries;
    for (; !q.eof(); q.next())
        entries.push_back({q.value(0).toLongLong(), q.value(1).toDate()});
    return entries;
}

void openStockTakeRows(fb::Query& rows, const StockTakeEntry& entry)
{
    rows.close();
    rows.setSql(QStringLiteral("SELECT * FROM STOCKTAKEHIST WHERE SEQNO=:SEQNO AND DATE_=:DATE_"
                               " ORDER BY DEPARTMENT, NAME"));
    rows.setParam(QStringLiteral("SEQNO"), entry.seqNo);
    rows.setParam(QStringLiteral("DATE_"), entry.date);
    rows.open();
}

// COS holds one stock take at a time, and delete and insert share a transaction so that both
// happen or neither. With OPENC 100, PURCHC 50, CLOSEC 30 and TOVER 400, PCOS is 120 / 400 = 0.3;
// a TOVER of 0 gives 0 instead of a division by zero.
void fillCostOfSales(Tdm& dm, const StockTakeEntry& entry)
{
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM COS"));
        q.exec();
        // One statement over the history: the sums per department, then the fraction from them.
        q.setSql(QStringLiteral(
            "INSERT INTO COS (NAME, OPENC, PURCHC, CLOSEC, TOVER, PCOS)"
            " SELECT DEPARTMENT, OPENC, PURCHC, CLOSEC, TOVER,"
            " CASE WHEN TOVER<>0 THEN (OPENC+PURCHC-CLOSEC)/TOVER ELSE 0 END FROM ("
            "  SELECT DEPARTMENT,"
            "  SUM(COALESCE(\"OPEN\",0)*COALESCE(COST,0)) AS OPENC,"
            "  SUM(COALESCE(PURCHASE,0)*COALESCE(COST,0)) AS PURCHC,"
            "  SUM(COALESCE(\"CLOSE\",0)*COALESCE(COST,0)) AS CLOSEC,"
            "  SUM(COALESCE(SOLD,0)*COALESCE(PRICE,0)) AS TOVER"
            "  FROM STOCKTAKEHIST WHERE SEQNO=:SEQNO AND DATE_=:DATE_ GROUP BY DEPARTMENT)"));
        q.setParam(QStringLiteral("SEQNO"), entry.seqNo);
        q.setParam(QStringLiteral("DATE_"), entry.date);
        q.exec();
    });
}

void openCostOfSales(fb::Query& rows)
{
    rows.close();
    rows.setSql(QStringLiteral("SELECT * FROM COS ORDER BY NAME"));
    rows.open();
}

QString stockTakeTemplate(StockTakeReport which)
{
    switch (which) {
    case StockTakeReport::CountSheet:
        return QStringLiteral("COUNTSHEET.frf");
    case StockTakeReport::Quantity:
        return QStringLiteral("STOCKTAKE.FRF");
    case StockTakeReport::Value:
        return QStringLiteral("STOCKTAKEVAL.FRF");
    case StockTakeReport::CostOfSales:
        return QStringLiteral("cosrep.FRF");
    }
    return {};
}

QString stockTakeDataSet(StockTakeReport which)
{
    switch (which) {
    case StockTakeReport::CountSheet:
        return QStringLiteral("countsheet");
    case StockTakeReport::Quantity:
    case StockTakeReport::Value:
        return QStringLiteral("stocktake");
    case StockTakeReport::CostOfSales:
        return QStringLiteral("cos");
    }
    return {};
}

void prepareStockTakeReport(Report& report, StockTakeReport which, fb::Query& rows)
{
    // The report is given the address of rows, so the query has to live as long as the report uses
    // it.
    report.loadFromFile(templatePath(stockTakeTemplate(which)));
    report.setDataSet(stockTakeDataSet(which), &rows);
    report.prepare();
}

} // namespace kova
