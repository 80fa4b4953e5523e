#pragma once
// The item file as the back office keeps it: the items a manager adds, finds, edits and deletes.
// This screen's key is NAME, which stays unique (add and update refuse a name another item
// holds), so an update or a delete by name touches one item; BARCODE is unique too and is the
// key of every stock movement. The stock-take figures (OPEN, PURCHASE, CLOSE, SOLD, PRESENT,
// VARIENCE) and the bill-of-items settings (YIELD, AUTOMANUFACTURE) are never written here.

#include <QImage>
#include <QString>
#include <QStringList>

namespace fb {
class Query;
}

namespace kova {

class Tdm;

// What the Add and Edit pages hold.
struct Item {
    QString name;
    QString department;
    qint64 priceCents = 0;
    qint64 costCents = 0; // VAT inclusive
    double itemCount = 0;
    bool openPrice = false;
    QString vat = QStringLiteral("VAT RATE 1");
    QString callGroup;
    QString pops; // pop-up group names, one a line
    bool pop = false;
    int kitchenPrinter = 0; // 0: none
    QString barcode;
    QImage picture; // null: no picture
    double packSize = 1;
    QString reportTo; // barcode of the item its sales are also reported to
    QString stockTakeCat;
    double ideal = 0;
    double minLevel = 0;

    qint64 profitCents() const { return priceCents - costCents; }
};

// The columns the item list can be searched and ordered by.
const QStringList& itemSearchColumns();

// Reopens list (a read-only query) with the items whose column starts with text, ordered by
// that column; an empty text lists every item. The rows are fetched as they are shown. Beside
// the ITEMS columns each row has the panel texts DEPTTEXT, BARCODETEXT and MONEYTEXT. Throws
// std::invalid_argument for a column not in itemSearchColumns(), fb::Error when the read fails.
void searchItems(fb::Query& list, const QString& column, const QString& text);

// Reopens sheet (a read-only query) with DEPARTMENT, NAME, BARCODE and ITEMCOUNT of the items
// the same search finds, by department and then name: the stock sheet's rows.
void openStockSheet(fb::Query& sheet, const QString& column, const QString& text);
// The template of the stock sheet and the name of its data set.
QString stockSheetTemplate();
QString stockSheetDataSet();

// The item on the current row of a list opened by searchItems.
Item currentItem(const fb::Query& list);

// The work file pictures pass through (in the kova folder).
QString itemPictureFile();

// Adds the item (name and stock-take category in upper case), committed. Refused (Refusal)
// with the user's words when the name is empty or another item holds the name or barcode;
// throws std::runtime_error when the picture's work file fails and fb::Error when the write
// fails. Nothing is written unless all of it is.
void addItem(Tdm& dm, Item item);

// Replaces the item called currentName by item, keeping the columns the pages do not show.
// Refused like addItem when the new name or barcode belongs to another item, and when no item
// of currentName is left (another terminal deleted it).
void updateItem(Tdm& dm, const QString& currentName, Item item);

// Deletes the item of that name, committed.
void deleteItem(Tdm& dm, const QString& name);

// Parses a number typed on the item pages ("12", "-3.5"); an empty box is 0. Refused with a
// message naming the field when the text is not a number.
double typedNumber(const QString& text, const QString& field);
// Parses an amount typed on the item pages exactly into cents; an empty box is 0. Refused with
// a message naming the field when it is not an amount with at most two decimals.
qint64 typedCents(const QString& text, const QString& field);

} // namespace kova
