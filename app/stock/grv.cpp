/*
 * Posts deliveries to the item file and converts unit costs between their forms with and without
 * VAT. Amounts are whole cents and rates whole hundredths of a percent; fromCents turns the cost
 * into a database value just before it is written. receiveGoods updates the item and adds the
 * journal row in one transaction, so neither is kept without the other.
 */
#include "app/stock/grv.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/refusal.h"
#include "app/stock/writetx.h"
#include "platform/firebird/row.h"
#include "platform/settings/settings.h"

#include <QDateTime>

namespace kova {

namespace {

// a × b / c rounded half away from zero, for positive c; the products of cents and rates stay
// far inside 64 bits.
qint64 mulDivRounded(qint64 a, qint64 b, qint64 c)
{
    // Half the divisor is added before the truncating division. A negative product is negated
    // first, so -15 / 10 gives -((15 + 5) / 10) = -2, the mirror of 15 / 10.
    const qint64 product = a * b;
    const qint64 half = c / 2;
    return product >= 0 ? (product + half) / c : -((-product + half) / c);
}

constexpr qint64 wholeRate = 10000; // 100 % in hundredths

} // namespace

void openReceiptItems(fb::Query& list)
{
    list.setSql(QStringLiteral("SELECT NAME, BARCODE, COST FROM ITEMS ORDER BY DEPARTMENT, NAME"));
    list.open();
}

qint64 vat1Hundredths(const Settings& settings)
{
    const QString text = settings.readString(QStringLiteral("VAT1")).trimmed();
    const std::optional<qint64> rate = entryCents(text);
    if (!rate)
        throw Refusal(QStringLiteral("The VAT rate 1 setting \"%1\" is not a percentage; correct it in the setup").arg(text));
    return *rate;
}

qint64 excludingVat(qint64 includingCents, qint64 vatHundredths)
{
    // At 15 % (1500), 1000 cents give 1000 × 10000 / 11500 = 869.57, so 870.
    return mulDivRounded(includingCents, wholeRate, wholeRate + vatHundredths);
}

qint64 includingVat(qint64 excludingCents, qint64 vatHundredths)
{
    return mulDivRounded(excludingCents, wholeRate + vatHundredths, wholeRate);
}

void receiveGoods(Tdm& dm, const Receipt& receipt)
{
    if (receipt.barcode.isEmpty())
        throw Refusal(QStringLiteral("Please choose the item received"));
    // Taken outside the callback, which can run again after a conflict, so a retry journals the
    // same time.
    const QDateTime now = QDateTime::currentDateTime();
    writeInTransaction(dm.db1, [&](fb::Transaction& tx, fb::Query& q) {
        // A relative update, so a sale of the same item on another till adds up with it.
        q.setSql(QStringLiteral("UPDATE ITEMS SET ITEMCOUNT=COALESCE(ITEMCOUNT,0)+:QTY,"
                                " PURCHASE=COALESCE(PURCHASE,0)+:QTY, COST=:COST WHERE BARCODE=:BARCODE"
                                " RETURNING NAME"));
        q.setParam(QStringLiteral("QTY"), receipt.quantity);
        q.setParam(QStringLiteral("COST"), fromCents(receipt.unitCostCents));
        q.setParam(QStringLiteral("BARCODE"), receipt.barcode);
        q.exec();
        // Firebird can answer an UPDATE ... RETURNING that matched nothing with a row of nulls, so
        // NAME is tested as well as eof.
        if (q.eof() || q.value(QStringLiteral("NAME")).isNull())
            throw Refusal(QStringLiteral("The item %1 is no longer in the item file").arg(receipt.barcode));
        fb::insertRow(tx, QStringLiteral("GRVJOURNAL"),
                      {{QStringLiteral("BARCODE"), receipt.barcode},
                       {QStringLiteral("NAME"), q.value(QStringLiteral("NAME"))},
                       {QStringLiteral("GRVQTY"), receipt.quantity},
                       {QStringLiteral("COST"), fromCents(receipt.unitCostCents)},
                       {QStringLiteral("DATE_"), now.date()},
                       {QStringLiteral("TIME_"), now.time()}});
    });
}

} // namespace kova
