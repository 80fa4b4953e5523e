/*
 * Keeps two queries, the browsed list and the chosen item's full row, so that a caller can tell a
 * finished choice from mere browsing.
 */
#include "app/stock/itemlook.h"

namespace kova {

ItemLookup::ItemLookup(fb::Database& db) : itemlookqr(db, fb::Access::ReadOnly), LOOKUPQR(db, fb::Access::ReadOnly)
{
    search(QString());
}

void ItemLookup::search(const QString& text)
{
    if (text.isEmpty()) {
        itemlookqr.setSql(QStringLiteral("select * from items order by name"));
    } else {
        itemlookqr.setSql(QStringLiteral(
            "select * from items WHERE NAME starting with :TEXT or BARCODE starting with :TEXT order by name"));
        itemlookqr.setParam(QStringLiteral("TEXT"), text);
    }
    itemlookqr.open();
}

QString ItemLookup::currentBarcode() const
{
    return itemlookqr.eof() ? QString() : itemlookqr.value(QStringLiteral("BARCODE")).toString();
}

bool ItemLookup::choose()
{
    // Closed first, so no earlier result survives when the list is empty. The row is then read
    // afresh, and false also means that the item has gone since the list was opened.
    LOOKUPQR.close();
    if (itemlookqr.eof())
        return false;
    LOOKUPQR.setSql(QStringLiteral("SELECT * FROM ITEMS WHERE BARCODE=:BARCODE"));
    LOOKUPQR.setParam(QStringLiteral("BARCODE"), currentBarcode());
    LOOKUPQR.open();
    return !LOOKUPQR.eof();
}

} // namespace kova
