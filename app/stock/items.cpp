/*
 * Reads, searches and writes the item file for the back office, and parses the amounts typed
 * there. currentItem turns a list row into an Item, and itemRow turns an Item back into columns;
 * addItem and updateItem both write through that one row. Each of the two first normalises the
 * item, then builds the row, then checks for clashes and writes inside one transaction. Searches
 * take their column name from a fixed list, because it becomes part of the SQL text.
 */
#include "app/stock/items.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/refusal.h"
#include "app/stock/picturefile.h"
#include "app/stock/writetx.h"
#include "platform/firebird/row.h"
#include "platform/settings/convert.h"
#include "platform/settings/paths.h"

#include <QDir>
#include <stdexcept>

namespace kova {

namespace {

// currentItem reads these back by comparing with "T", so a null or other text counts as not set.
QString flag(bool set)
{
    return set ? QStringLiteral("T") : QStringLiteral("F");
}

// Every column the pages write, named once.
fb::Row itemRow(const Item& item)
{
    // A null image is stored as a null column, which currentItem turns into a null image again.
    const QVariant pic = item.picture.isNull() ? QVariant() : QVariant(bitmapBytes(item.picture, itemPictureFile()));
    return {
        {QStringLiteral("NAME"), item.name},
        {QStringLiteral("DEPARTMENT"), item.department},
        {QStringLiteral("PRICE"), fromCents(item.priceCents)},
        {QStringLiteral("COST"), fromCents(item.costCents)},
        {QStringLiteral("PROFFIT"), fromCents(item.profitCents())},
        {QStringLiteral("ITEMCOUNT"), item.itemCount},
        {QStringLiteral("OPENPRICE"), flag(item.openPrice)},
        {QStringLiteral("VAT"), item.vat},
        {QStringLiteral("CALLGROUP"), item.callGroup},
        {QStringLiteral("POPS"), item.pops},
        {QStringLiteral("POP"), flag(item.pop)},
        {QStringLiteral("KITCHENPRINTER"), item.kitchenPrinter},
        {QStringLiteral("BARCODE"), item.barcode},
        {QStringLiteral("PIC"), pic},
        {QStringLiteral("PACKSIZE"), item.packSize},
        {QStringLiteral("REPORTTO"), item.reportTo},
        {QStringLiteral("STOCKTAKECAT"), item.stockTakeCat},
        {QStringLiteral("IDEAL"), item.ideal},
        {QStringLiteral("MINLEVEL"), item.minLevel},
    };
}

// True when an item other than the one called exceptName has the value in column (NAME or
// BARCODE); an empty exceptName excludes none.
bool heldByAnother(fb::Query& q, const QString& column, const QVariant& value, const QString& exceptName)
{
    // IS DISTINCT FROM treats null as a plain value. For an add EXCEPTNAME is null and every item
    // with a name still counts; with <> the comparison would be unknown and no clash would be
    // found. The column name is spliced in because SQL cannot bind an identifier.
    q.setSql(QStringLiteral("SELECT FIRST 1 NAME FROM ITEMS WHERE %1=:VALUE AND NAME IS DISTINCT FROM :EXCEPTNAME")
                 .arg(column));
    q.setParam(QStringLiteral("VALUE"), value);
    q.setParam(QStringLiteral("EXCEPTNAME"), exceptName.isEmpty() ? QVariant() : QVariant(exceptName));
    q.open();
    const bool held = !q.eof();
    // The same query object runs the next check or the write, so the cursor is released here.
    q.close();
    return held;
}

// The add's and the update's checks, in the order the user meets them.
void refuseClashes(fb::Query& q, const Item& item, const QString& exceptName)
{
    if (item.name.isEmpty())
        throw Refusal(QStringLiteral("Please enter an Item Description"));
    if (heldByAnother(q, QStringLiteral("NAME"), item.name, exceptName))
        throw Refusal(QStringLiteral("This name exists please change it"));
    // When COLA is renamed COLA LARGE and keeps its barcode, the barcode is found on COLA itself,
    // which exceptName leaves out, so the update passes.
    if (heldByAnother(q, QStringLiteral("BARCODE"), item.barcode, exceptName))
        throw Refusal(QStringLiteral("This barcode exists please change it"));
}

void normalise(Item& item)
{
    // Done before the clash check, so "cola" typed for an existing COLA is refused as a duplicate.
    item.name = item.name.toUpper();
    item.stockTakeCat = item.stockTakeCat.toUpper();
}

} // namespace

const QStringList& itemSearchColumns()
{
    static const QStringList columns{QStringLiteral("NAME"),  QStringLiteral("DEPARTMENT"), QStringLiteral("BARCODE"),
                                     QStringLiteral("PRICE"), QStringLiteral("COST"),       QStringLiteral("PROFFIT")};
    return columns;
}

namespace {

// " WHERE <column> STARTING WITH :TEXT" for a search text, nothing for none; the column is one
// of the fixed names and the text travels as a value.
QString searchCondition(const QString& column, const QString& text)
{
    // Tested even when there is no search text, since searchItems also puts the column into ORDER
    // BY.
    if (!itemSearchColumns().contains(column))
        throw std::invalid_argument("not a search column of the item list");
    return text.isEmpty() ? QString() : QStringLiteral(" WHERE %1 STARTING WITH :TEXT").arg(column);
}

void bindSearch(fb::Query& q, const QString& text)
{
    // Without a search text the statement has no :TEXT, so there is nothing to bind.
    if (!text.isEmpty())
        q.setParam(QStringLiteral("TEXT"), text);
}

} // namespace

// Joining a null to a text gives null in SQL, so COALESCE keeps one missing price, cost or profit
// from blanking the whole MONEYTEXT.
void searchItems(fb::Query& list, const QString& column, const QString& text)
{
    // The first rows of a name, department or barcode search come straight off that column's
    // index, so a page shows without reading the whole file.
    list.setSql(QStringLiteral("SELECT ITEMS.*, 'DEPT ' || COALESCE(DEPARTMENT, '') AS DEPTTEXT,"
                               " 'B/CODE ' || BARCODE AS BARCODETEXT,"
                               " 'PRICE ' || CAST(COALESCE(PRICE, 0) AS NUMERIC(18,2))"
                               " || '   COST ' || CAST(COALESCE(COST, 0) AS NUMERIC(18,2))"
                               " || '   PROFIT ' || CAST(COALESCE(PROFFIT, 0) AS NUMERIC(18,2)) AS MONEYTEXT"
                               " FROM ITEMS%1 ORDER BY %2")
                    .arg(searchCondition(column, text), column));
    bindSearch(list, text);
    list.open();
}

void openStockSheet(fb::Query& sheet, const QString& column, const QString& text)
{
    // The column narrows the rows but does not order them: the sheet stays grouped by department
    // whatever was searched.
    sheet.setSql(QStringLiteral("SELECT DEPARTMENT, NAME, BARCODE, ITEMCOUNT FROM ITEMS%1 ORDER BY DEPARTMENT, NAME")
                     .arg(searchCondition(column, text)));
    bindSearch(sheet, text);
    sheet.open();
}

QString stockSheetTemplate()
{
    return QStringLiteral("stocksheet.frf");
}

QString stockSheetDataSet()
{
    return QStringLiteral("stocksheet");
}

// Null columns become empty texts and zeros here, replacing the defaults of Item: a null PACKSIZE
// reads as 0, not 1, and a null VAT as an empty text.
Item currentItem(const fb::Query& list)
{
    const auto text = [&](const char* field) { return list.value(QLatin1String(field)).toString(); };
    const auto number = [&](const char* field) { return list.value(QLatin1String(field)).toDouble(); };
    Item item;
    item.name = text("NAME");
    item.department = text("DEPARTMENT");
    item.priceCents = toCents(number("PRICE"));
    item.costCents = toCents(number("COST"));
    item.itemCount = number("ITEMCOUNT");
    item.openPrice = text("OPENPRICE") == QLatin1String("T");
    item.vat = text("VAT");
    item.callGroup = text("CALLGROUP");
    item.pops = text("POPS");
    item.pop = text("POP") == QLatin1String("T");
    item.kitchenPrinter = list.value(QStringLiteral("KITCHENPRINTER")).toInt();
    item.barcode = text("BARCODE");
    // Missing or unreadable picture bytes give a null image, which stands for no picture.
    item.picture = QImage::fromData(list.value(QStringLiteral("PIC")).toByteArray());
    item.packSize = number("PACKSIZE");
    item.reportTo = text("REPORTTO");
    item.stockTakeCat = text("STOCKTAKECAT");
    item.ideal = number("IDEAL");
    item.minLevel = number("MINLEVEL");
    return item;
}

QString itemPictureFile()
{
    return QDir(kovaDir()).filePath(QStringLiteral("itempic.bmp"));
}

void addItem(Tdm& dm, Item item)
{
    // The row copies the values, so this has to come before itemRow. The item was passed by value,
    // and the caller's own keeps its spelling.
    normalise(item);
    const fb::Row row = itemRow(item); // the picture's work file before the database
    writeInTransaction(dm.db1, [&](fb::Transaction& tx, fb::Query& q) {
        // Checked inside the transaction, so a retry checks again against the file as it is then.
        refuseClashes(q, item, QString());
        fb::insertRow(tx, QStringLiteral("ITEMS"), row);
    });
}

void updateItem(Tdm& dm, const QString& currentName, Item item)
{
    normalise(item);
    const fb::Row row = itemRow(item);
    QStringList assignments;
    // Gives "NAME=:NAME", "DEPARTMENT=:DEPARTMENT" and so on. A column added to itemRow reaches
    // both insert and update, and one left out keeps its stored value.
    for (const auto& [column, value] : row)
        assignments.append(column + QStringLiteral("=:") + column);
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
        refuseClashes(q, item, currentName);
        // An UPDATE that matches no row raises no error, so the item's presence is tested first to
        // give the user a message.
        q.setSql(QStringLiteral("SELECT FIRST 1 NAME FROM ITEMS WHERE NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), currentName);
        q.open();
        if (q.eof())
            throw Refusal(QStringLiteral("This item is no longer in the item file"));
        // :NAME already carries the new name, so the row is found through a separate :CURRENTNAME.
        // That is the name as stored, before any change.
        q.setSql(QStringLiteral("UPDATE ITEMS SET %1 WHERE NAME=:CURRENTNAME").arg(assignments.join(QLatin1Char(','))));
        for (const auto& [column, value] : row)
            q.setParam(column, value);
        q.setParam(QStringLiteral("CURRENTNAME"), currentName);
        q.exec();
    });
}

void deleteItem(Tdm& dm, const QString& name)
{
    // A name that is no longer in the file deletes no row and is not refused.
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM ITEMS WHERE NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), name);
        q.exec();
    });
}

double typedNumber(const QString& text, const QString& field)
{
    if (text.trimmed().isEmpty())
        return 0;
    try {
        return strToFloat(text.trimmed());
    } catch (const ConversionError&) {
        // The parser's error becomes a Refusal that names the box, so the user knows which entry
        // to correct.
        throw Refusal(QStringLiteral("%1 must be a number").arg(field));
    }
}

qint64 typedCents(const QString& text, const QString& field)
{
    QString digits = text.trimmed();
    if (digits.isEmpty())
        return 0;
    // The sign is taken off before parsing and put back at the end: "-12.50" is parsed as "12.50",
    // gives 1250 and returns -1250. Trimming comes first, so spaces before the minus do not hide
    // it.
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    const std::optional<qint64> cents = entryCents(digits);
    if (!cents)
        throw Refusal(QStringLiteral("%1 must be an amount such as 12.50").arg(field));
    return negative ? -*cents : *cents;
}

} // namespace kova
