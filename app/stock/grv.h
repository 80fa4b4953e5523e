#pragma once
// Goods received: a delivery of one item raises its stock on hand and its purchases for the
// stock-take period, sets its cost (VAT inclusive) and is recorded in GRVJOURNAL. Costs are
// shown both with and without VAT at the terminal's VAT1 rate, converted in exact cents.

#include <QString>
#include <QtGlobal>

namespace fb {
class Query;
}

namespace kova {

class Settings;
class Tdm;

// Reopens list (a read-only query) with NAME, BARCODE and COST of every item by department,
// then name. Rows are fetched as the list is scrolled.
void openReceiptItems(fb::Query& list);

// The VAT1 setting as a percentage in hundredths (15 -> 1500, 12.5 -> 1250). Refused (Refusal)
// when it is empty or not a number with at most two decimals.
qint64 vat1Hundredths(const Settings& settings);

// Cost without VAT from cost with it, and back, rounded to cents half away from zero.
qint64 excludingVat(qint64 includingCents, qint64 vatHundredths);
qint64 includingVat(qint64 excludingCents, qint64 vatHundredths);

struct Receipt {
    QString barcode;         // the item received
    double quantity = 0;     // may be 0 or negative (a return to the supplier)
    qint64 unitCostCents = 0; // VAT inclusive; becomes the item's COST
};

// Posts the receipt in one transaction, retried on an update conflict: ITEMCOUNT and PURCHASE
// rise by the quantity (an empty figure counts as 0), COST is set, and a GRVJOURNAL row records
// it. Refused when no item is chosen or the item is no longer there; nothing is written then.
void receiveGoods(Tdm& dm, const Receipt& receipt);

} // namespace kova
