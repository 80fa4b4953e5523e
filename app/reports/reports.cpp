#include "app/reports/reports.h"
#include "app/data/money.h"
#include "app/data/refusal.h"
#include "platform/firebird/query.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kova {

namespace {

// An empty sum is NULL; it counts as 0.
qint64 centsOf(const fb::Query& q, const QString& field)
{
    return toCents(q.value(field).toDouble());
}

} // namespace

QStringList cashierNames(fb::Database& db)
{
    fb::Query q(db, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("select name from users order by name"));
    q.open();
    q.fetchAll();
    QStringList names;
    for (; !q.eof(); q.next())
        names.append(q.value(0).toString());
    return names;
}

qint64 currentZ(fb::Database& db)
{
    fb::Query q(db, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("select gen_id(zno,0) from rdb$database"));
    q.open();
    return q.value(0).toLongLong();
}

std::vector<ZDay> zDays(fb::Database& db)
{
    // The index on (ZNO, DATE_) takes each statement straight to the next day: one look-up per
    // day listed, however many rows a day has. The bounds are inclusive ("ZNO>=:ZNO+1", not
    // "ZNO>:ZNO"): the engine starts an exclusive bound at the key itself and walks every row of
    // the day before reaching the next. All run in one read-only transaction, so the list is one
    // consistent picture.
    fb::Transaction tx(db, fb::Access::ReadOnly);
    fb::Query firstZ(tx);
    firstZ.setSql(QStringLiteral("SELECT FIRST 1 ZNO,DATE_ FROM JOURNAL WHERE ZNO IS NOT NULL ORDER BY ZNO,DATE_"));
    fb::Query nextZ(tx);
    nextZ.setSql(QStringLiteral("SELECT FIRST 1 ZNO,DATE_ FROM JOURNAL WHERE ZNO>=:ZNO+1 ORDER BY ZNO,DATE_"));
    fb::Query nextDate(tx);
    nextDate.setSql(QStringLiteral("SELECT FIRST 1 DATE_ FROM JOURNAL WHERE ZNO=:ZNO AND DATE_>=:DATE_+1 ORDER BY ZNO,DATE_"));
    // A Z's rows without a date come first in the index; its dated rows follow.
    fb::Query firstDate(tx);
    firstDate.setSql(QStringLiteral("SELECT FIRST 1 DATE_ FROM JOURNAL WHERE ZNO=:ZNO AND DATE_ IS NOT NULL ORDER BY ZNO,DATE_"));

    std::vector<ZDay> days;
    firstZ.open();
    for (fb::Query* z = &firstZ; !z->eof(); z = &nextZ) {
        ZDay day{z->value(0).toLongLong(), z->value(1).toDate()};
        for (;;) {
            days.push_back(day);
            fb::Query& step = day.date.isValid() ? nextDate : firstDate;
            step.setParam(QStringLiteral("ZNO"), day.zno);
            if (day.date.isValid())
                step.setParam(QStringLiteral("DATE_"), day.date);
            step.open();
            if (step.eof())
                break;
            day.date = step.value(0).toDate();
        }
        nextZ.setParam(QStringLiteral("ZNO"), day.zno);
        nextZ.open();
    }
    std::reverse(days.begin(), days.end());
    return days;
}

void openZTotals(fb::Query& q, qint64 zno, const QString& cashier)
{
    // Empty sums are 0, on screen and printed alike. A Z whose quantities cancel out (refunds
    // against sales) has no average per item: 0 instead of a division by zero.
    QString sql = QStringLiteral(
        "SELECT MAX(ZNO) AS ZNO,COALESCE(SUM(PRICE),0) AS TOTALSALES,COALESCE(SUM(VATAMOUNT),0) AS VATAMOUNT,"
        "COALESCE(SUM(PRICE)-SUM(VATAMOUNT),0) AS EXCSALES,COALESCE(SUM(QTY),0) AS ITEMS,"
        "CASE WHEN COALESCE(SUM(QTY),0)=0 THEN 0 ELSE SUM(PRICE)/SUM(QTY) END AS ITEMAVG,"
        "COUNT(TOTAL) AS SALECOUNT,COALESCE(AVG(TOTAL),0) AS AVGSALE from journal where zno=:zno");
    if (!cashier.isEmpty())
        sql += QStringLiteral(" AND USERS=:USERS");
    q.setSql(sql);
    q.setParam(QStringLiteral("zno"), zno);
    if (!cashier.isEmpty())
        q.setParam(QStringLiteral("USERS"), cashier);
    q.open();
}

ZTotals zTotalsOf(const fb::Query& q)
{
    ZTotals t;
    t.zno = q.value(QStringLiteral("ZNO")).toLongLong();
    t.salesCents = centsOf(q, QStringLiteral("TOTALSALES"));
    t.vatCents = centsOf(q, QStringLiteral("VATAMOUNT"));
    t.exVatCents = centsOf(q, QStringLiteral("EXCSALES"));
    t.items = q.value(QStringLiteral("ITEMS")).toDouble();
    t.itemAvgCents = centsOf(q, QStringLiteral("ITEMAVG"));
    t.saleCount = q.value(QStringLiteral("SALECOUNT")).toLongLong();
    t.avgSaleCents = centsOf(q, QStringLiteral("AVGSALE"));
    return t;
}

ZTotals zTotals(fb::Database& db, qint64 zno, const QString& cashier)
{
    fb::Query q(db, fb::Access::ReadOnly);
    openZTotals(q, zno, cashier);
    return zTotalsOf(q);
}

void openTenderTotal(fb::Query& q, qint64 zno, const QString& tenderType, const QString& cashier)
{
    q.setSql(cashier.isEmpty()
                 ? QStringLiteral("SELECT COALESCE(sum(TOTAL),0) AS TOTAL from journal where zno=:zno and TTYPE=:TTYPE")
                 : QStringLiteral("SELECT COALESCE(sum(TOTAL),0) AS TOTAL from journal where zno=:zno AND USERS=:USERS and TTYPE=:TTYPE"));
    q.setParam(QStringLiteral("zno"), zno);
    q.setParam(QStringLiteral("TTYPE"), tenderType);
    if (!cashier.isEmpty())
        q.setParam(QStringLiteral("USERS"), cashier);
    q.open();
}

qint64 tenderTotalOf(const fb::Query& q)
{
    return centsOf(q, QStringLiteral("TOTAL"));
}

ZRange parseZRange(RangeReport report, const QString& from, const QString& to)
{
    const auto parse = [report](const QString& text) {
        bool ok = false;
        if (report == RangeReport::ItemSales) {
            const qint64 value = text.trimmed().toLongLong(&ok);
            if (!ok)
                throw Refusal(QStringLiteral("'%1' is not a valid integer value").arg(text));
            return double(value);
        }
        const double value = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            throw Refusal(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return value;
    };
    return {parse(from), parse(to)};
}

void openRangeReport(fb::Query& q, RangeReport report, const ZRange& range)
{
    switch (report) {
    case RangeReport::ItemSales:
        // Tender and other rows without a barcode are no item's sales.
        q.setSql(QStringLiteral("select name AS NAME,sum(qty) AS QTY,sum(price) AS \"VALUE\" from journal "
                                "where barcode <>:bc and zno>=:znol and zno <=:znoh group by name"));
        q.setParam(QStringLiteral("bc"), QString());
        break;
    case RangeReport::CategorySales:
        q.setSql(QStringLiteral("SELECT STOCKTAKECAT,SUM(QTY) AS QTY,SUM(PRICE) AS \"VALUE\" FROM JOURNAL "
                                "WHERE ZNO>=:ZNOL AND ZNO <=:ZNOH GROUP BY STOCKTAKECAT"));
        break;
    case RangeReport::DepartmentSales:
        q.setSql(QStringLiteral("SELECT department AS DEPARTMENT,SUM(QTY) AS QTY,SUM(PRICE) AS \"VALUE\" FROM JOURNAL "
                                "WHERE ZNO>=:ZNOL AND ZNO <=:ZNOH GROUP BY department"));
        break;
    case RangeReport::Turnover:
        q.setSql(QStringLiteral("SELECT ZNO,SUM(PRICE) AS \"VALUE\" FROM JOURNAL WHERE ZNO>=:ZNOL AND ZNO <=:ZNOH GROUP BY ZNO"));
        break;
    }
    // Z numbers are whole: a decimal bound includes the whole numbers on its side of it.
    const auto bound = [](double value) {
        return qint64(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    };
    q.setParam(QStringLiteral("ZNOL"), bound(std::ceil(range.low)));
    q.setParam(QStringLiteral("ZNOH"), bound(std::floor(range.high)));
    q.open();
}

std::vector<RangeRow> rangeRowsOf(fb::Query& q)
{
    q.fetchAll();
    const bool hasQty = q.fieldIndex(QStringLiteral("QTY")) >= 0;
    std::vector<RangeRow> rows;
    for (q.first(); !q.eof(); q.next())
        rows.push_back({q.value(0), hasQty ? q.value(QStringLiteral("QTY")).toDouble() : 0,
                        centsOf(q, QStringLiteral("VALUE"))});
    return rows;
}

void openReorder(fb::Query& q)
{
    // With the quantity to order up to the ideal level, which the template cannot work out.
    q.setSql(QStringLiteral("SELECT ITEMS.*,IDEAL-ITEMCOUNT AS ORDERQTY FROM ITEMS WHERE ITEMCOUNT <= MINLEVEL AND IDEAL>0 AND MINLEVEL >0 "
                            "ORDER BY DEPARTMENT,NAME"));
    q.open();
}

} // namespace kova
