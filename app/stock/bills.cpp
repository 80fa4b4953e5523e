/*
 * Keeps bills of items in two tables: the component lines in BOQ and the product as a row of
 * ITEMS. Lines are stored one by one as they are entered, each in its own transaction; saveBill()
 * later stamps name and total on them and writes the product row. manufacture() reads the lines
 * and books the quantities on SOLD. Writers run their statements through writeInTransaction() and
 * refuse bad input by throwing, while plain lookups use read-only queries.
 */
#include "app/stock/bills.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/refusal.h"
#include "app/stock/picturefile.h"
#include "app/stock/writetx.h"
#include "platform/firebird/row.h"
#include "platform/report/report.h"

namespace kova {

namespace {

QString flag(bool set)
{
    return set ? QStringLiteral("T") : QStringLiteral("F");
}

// The product item's columns the bill editor owns, named once.
fb::Row productRow(const Bill& bill)
{
    const Item& item = bill.product;
    const QVariant pic = item.picture.isNull() ? QVariant() : QVariant(bitmapBytes(item.picture, itemPictureFile()));
    // saveBill() uses these names both as columns and as parameter names, so each must be a column
    // of ITEMS. Columns left out, such as SOLD and ITEMCOUNT, keep their values when an existing
    // item is updated.
    return {
        {QStringLiteral("NAME"), item.name},
        {QStringLiteral("PRICE"), fromCents(item.priceCents)},
        {QStringLiteral("DEPARTMENT"), item.department},
        {QStringLiteral("OPENPRICE"), flag(item.openPrice)},
        {QStringLiteral("COST"), fromCents(item.costCents)},
        {QStringLiteral("PROFFIT"), fromCents(item.profitCents())},
        {QStringLiteral("BARCODE"), item.barcode},
        {QStringLiteral("PIC"), pic},
        {QStringLiteral("VAT"), item.vat},
        {QStringLiteral("POPS"), item.pops},
        {QStringLiteral("CALLGROUP"), item.callGroup},
        {QStringLiteral("POP"), flag(item.pop)},
        {QStringLiteral("KITCHENPRINTER"), item.kitchenPrinter},
        {QStringLiteral("YIELD"), bill.yield},
        {QStringLiteral("AUTOMANUFACTURE"), flag(bill.autoManufacture)},
        {QStringLiteral("STOCKTAKECAT"), item.stockTakeCat},
    };
}

// sql must call its one parameter :VALUE. The query is closed again so that the caller can use it
// for the next check.
bool exists(fb::Query& q, const QString& sql, const QString& value)
{
    q.setSql(sql);
    q.setParam(QStringLiteral("VALUE"), value);
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
}

// A code without lines gives 0: SUM over no rows is NULL, which COALESCE turns into 0.
qint64 linesCostCents(fb::Query& q, const QString& code)
{
    q.setSql(QStringLiteral("SELECT COALESCE(SUM(LINETOT),0) FROM BOQ WHERE BOQCODE=:CODE"));
    q.setParam(QStringLiteral("CODE"), code);
    q.open();
    const qint64 cents = toCents(q.value(0).toDouble());
    q.close();
    return cents;
}

// Whether an UPDATE or INSERT ... RETURNING touched a row: Firebird answers a statement that
// touched none with one row of NULLs.
bool touchedRow(const fb::Query& q)
{
    // The first column returned must be one that is filled in a real row; the callers return
    // BARCODE.
    return !q.eof() && !q.value(0).isNull();
}

} // namespace

void openBillList(fb::Query& list)
{
    list.close();
    // DISTINCT compares all four columns together, so a bill is one row as long as its lines agree
    // in all of them.
    list.setSql(QStringLiteral("SELECT DISTINCT BOQCODE, BOQNAME, LASTDATE, AMOUNT FROM BOQ ORDER BY BOQCODE"));
    list.open();
}

// The product item takes the bill code as its BARCODE, so a new code must be free in both tables.
// BOQ is searched first: a saved bill is in both and is reported as a bill.
void checkNewBillCode(fb::Database& db, const QString& code)
{
    if (code.isEmpty())
        throw Refusal(QStringLiteral("ERROR, ENTER A BILL CODE"));
    fb::Query q(db, fb::Access::ReadOnly);
    if (exists(q, QStringLiteral("SELECT FIRST 1 1 FROM BOQ WHERE BOQCODE=:VALUE"), code))
        throw Refusal(QStringLiteral("ERROR, BILL CODE EXISTS"));
    if (exists(q, QStringLiteral("SELECT FIRST 1 1 FROM ITEMS WHERE BARCODE=:VALUE"), code))
        throw Refusal(QStringLiteral("ERROR, BARCODE CODE EXISTS"));
}

void openBillLines(fb::Query& lines, const QString& code)
{
    lines.close();
    lines.setSql(QStringLiteral("SELECT BARCODE, NAME, QTY, UNITCOST, LINETOT FROM BOQ WHERE BOQCODE=:CODE"
                                " ORDER BY NAME"));
    lines.setParam(QStringLiteral("CODE"), code);
    lines.open();
}

void addBillLine(Tdm& dm, const QString& code, const QString& name, const QString& component, double qty)
{
    const Refusal invalid(QStringLiteral("The information you entered is not valid"));
    if (component.isEmpty())
        throw invalid;
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
        // The database copies name and cost out of ITEMS: 2.5 of an item costing 4.00 stores
        // UNITCOST 4.00 and LINETOT 10.00, and a later change of the item's cost leaves the line
        // alone. The casts give the parameters a type, which Firebird cannot work out for a bare
        // parameter in a select list.
        q.setSql(QStringLiteral(
            "INSERT INTO BOQ (BOQCODE, BOQNAME, BARCODE, NAME, QTY, UNITCOST, LINETOT)"
            " SELECT CAST(:CODE AS VARCHAR(100)), CAST(:BOQNAME AS VARCHAR(50)), BARCODE, NAME,"
            " CAST(:QTY AS NUMERIC(18,4)), COALESCE(COST,0), CAST(:QTY AS NUMERIC(18,4))*COALESCE(COST,0)"
            " FROM ITEMS WHERE BARCODE=:BARCODE RETURNING BARCODE"));
        q.setParam(QStringLiteral("CODE"), code);
        q.setParam(QStringLiteral("BOQNAME"), name);
        q.setParam(QStringLiteral("QTY"), qty);
        q.setParam(QStringLiteral("BARCODE"), component);
        q.exec();
        // No item with this barcode means that nothing was selected and so nothing inserted.
        if (!touchedRow(q))
            throw invalid;
    });
}

void deleteBillLine(Tdm& dm, const QString& code, const QString& component)
{
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
        q.setSql(QStringLiteral("DELETE FROM BOQ WHERE BOQCODE=:CODE AND BARCODE=:BARCODE"));
        q.setParam(QStringLiteral("CODE"), code);
        q.setParam(QStringLiteral("BARCODE"), component);
        q.exec();
    });
}

qint64 billCostCents(fb::Database& db, const QString& code)
{
    fb::Query q(db, fb::Access::ReadOnly);
    return linesCostCents(q, code);
}

std::optional<Bill> loadBill(fb::Database& db, const QString& code)
{
    fb::Query q(db, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("SELECT * FROM ITEMS WHERE BARCODE=:CODE"));
    q.setParam(QStringLiteral("CODE"), code);
    q.open();
    if (q.eof())
        return std::nullopt;
    Bill bill;
    bill.product = currentItem(q);
    bill.yield = q.value(QStringLiteral("YIELD")).toDouble();
    bill.autoManufacture = q.value(QStringLiteral("AUTOMANUFACTURE")).toString() == u"T";
    return bill;
}

// Checks, lines and product item share one transaction, so a refusal leaves both tables as they
// were. bill is a copy, so putting the category in capitals does not touch the caller's.
void saveBill(Tdm& dm, Bill bill, BillSave how)
{
    Item& product = bill.product;
    if (product.barcode.isEmpty() || product.name.isEmpty())
        throw Refusal(QStringLiteral("ERROR - ENTER A BILL CODE AND NAME"));
    product.stockTakeCat = product.stockTakeCat.toUpper();
    writeInTransaction(dm.db1, [&](fb::Transaction& tx, fb::Query& q) {
        // An item may have appeared since checkNewBillCode() ran, so ITEMS is searched again. BOQ
        // is not, because lines entered for a new bill are already stored there under its code.
        if (how == BillSave::New) {
            q.setSql(QStringLiteral("SELECT FIRST 1 1 FROM ITEMS WHERE BARCODE=:CODE"));
            q.setParam(QStringLiteral("CODE"), product.barcode);
            q.open();
            if (!q.eof())
                throw Refusal(QStringLiteral("ERROR, BARCODE CODE EXISTS"));
            q.close();
        }
        // The item screen keys items by name: a second item of this name would make it ambiguous.
        q.setSql(QStringLiteral("SELECT FIRST 1 1 FROM ITEMS WHERE NAME=:NAME AND BARCODE<>:CODE"));
        q.setParam(QStringLiteral("NAME"), product.name);
        // The bill's own item is left out, so saving under an unchanged name passes.
        q.setParam(QStringLiteral("CODE"), product.barcode);
        q.open();
        if (!q.eof())
            throw Refusal(QStringLiteral("This name exists please change it"));
        q.close();

        // The total of the whole bill goes on its lines: lines of 2.00, 3.50 and 1.00 all take
        // AMOUNT 6.50.
        const qint64 amountCents = linesCostCents(q, product.barcode);
        q.setSql(QStringLiteral("UPDATE BOQ SET BOQCODE=:CODE, BOQNAME=:NAME, AMOUNT=:AMOUNT"
                                " WHERE BOQCODE=:CODE OR BOQCODE IS NULL"));
        q.setParam(QStringLiteral("CODE"), product.barcode);
        q.setParam(QStringLiteral("NAME"), product.name);
        q.setParam(QStringLiteral("AMOUNT"), fromCents(amountCents));
        q.exec();

        fb::Row row = productRow(bill);
        QStringList assignments;
        // Builds NAME=:NAME,PRICE=:PRICE and so on, so the SET list and the parameters bound below
        // come from the same row and cannot fall out of step.
        for (const auto& [column, value] : row)
            assignments.append(column + QStringLiteral("=:") + column);
        q.setSql(QStringLiteral("UPDATE ITEMS SET %1 WHERE BARCODE=:BARCODE RETURNING BARCODE")
                     .arg(assignments.join(QLatin1Char(','))));
        for (const auto& [column, value] : row)
            q.setParam(column, value);
        q.exec();
        // This return leaves the lambda with the update standing. Going on means that no item has
        // this barcode, and the same row is inserted with its stock figures at 0.
        if (touchedRow(q))
            return;
        row.insert(row.end(), {{QStringLiteral("ITEMCOUNT"), 0}, {QStringLiteral("IDEAL"), 0}, {QStringLiteral("MINLEVEL"), 0}});
        fb::insertRow(tx, QStringLiteral("ITEMS"), row);
    });
}

// Both statements take the same :CODE and share one transaction, so lines and product item go
// together.
void deleteBill(Tdm& dm, const QString& code)
{
    writeInTransaction(dm.db1, [&](fb::Transaction&, fb::Query& q) {
        for (const char* sql : {"DELETE FROM BOQ WHERE BOQCODE=:CODE", "DELETE FROM ITEMS WHERE BARCODE=:CODE"}) {
            q.setSql(QLatin1String(sql));
            q.setParam(QStringLiteral("CODE"), code);
            q.exec();
        }
    });
}

double billYield(fb::Database& db, const QString& code)
{
    fb::Query q(db, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("SELECT COALESCE(YIELD,0) FROM ITEMS WHERE BARCODE=:CODE"));
    q.setParam(QStringLiteral("CODE"), code);
    q.open();
    return q.eof() ? 0 : q.value(0).toDouble();
}

// With 3 batches, 2 of a component per batch and a yield of 10, the component's SOLD rises by 6,
// the product's falls by 30 and 30 is returned. With -3 batches the same sums run the other way.
double manufacture(Tdm& dm, const QString& code, double batches)
{
    if (batches == 0)
        throw Refusal(QStringLiteral("Error enter a valid batch quantity"));
    if (code.isEmpty())
        throw Refusal(QStringLiteral("Choose the bill to manufacture"));
    double made = 0;
    writeInTransaction(dm.db1, [&](fb::Transaction& tx, fb::Query& q) {
        q.setSql(QStringLiteral("SELECT BARCODE, COALESCE(QTY,0) FROM BOQ WHERE BOQCODE=:CODE"));
        q.setParam(QStringLiteral("CODE"), code);
        q.open();
        // The lines are read in full before the first UPDATE; the loop below then starts at the
        // first of them.
        q.fetchAll();
        if (q.eof())
            throw Refusal(QStringLiteral("The bill %1 has no items to manufacture from").arg(code));
        fb::Query update(tx);
        update.setSql(QStringLiteral("UPDATE ITEMS SET SOLD=COALESCE(SOLD,0)+:SOLD WHERE BARCODE=:BARCODE"));
        for (; !q.eof(); q.next()) {
            update.setParam(QStringLiteral("SOLD"), batches * q.value(1).toDouble());
            update.setParam(QStringLiteral("BARCODE"), q.value(0));
            update.exec();
        }
        q.close();
        // The yield comes back from the statement that used it, so the quantity returned matches
        // what was booked.
        q.setSql(QStringLiteral("UPDATE ITEMS SET SOLD=COALESCE(SOLD,0)-:BATCHES*COALESCE(YIELD,0)"
                                " WHERE BARCODE=:CODE RETURNING BARCODE, COALESCE(YIELD,0)"));
        q.setParam(QStringLiteral("BATCHES"), batches);
        q.setParam(QStringLiteral("CODE"), code);
        q.exec();
        // The components are already updated here, so the refusal relies on the transaction being
        // rolled back.
        if (!touchedRow(q))
            throw Refusal(QStringLiteral("The product item %1 of the bill is no longer in the item file").arg(code));
        made = batches * q.value(1).toDouble();
    });
    return made;
}

// nullopt selects the lines of all bills. Sorting by BOQCODE first keeps the lines of one bill
// together.
void openBillReportLines(fb::Query& lines, const std::optional<QString>& code)
{
    lines.close();
    if (code) {
        lines.setSql(QStringLiteral("SELECT * FROM BOQ WHERE BOQCODE=:CODE ORDER BY BOQCODE, NAME"));
        lines.setParam(QStringLiteral("CODE"), *code);
    } else {
        lines.setSql(QStringLiteral("SELECT * FROM BOQ ORDER BY BOQCODE, NAME"));
    }
    lines.open();
}

// lines must be open already, and must outlive the report's use of it, since the report is given a
// pointer.
void prepareBillReport(Report& report, fb::Query& lines)
{
    report.loadFromFile(templatePath(QStringLiteral("boq.frf")));
    report.setDataSet(QStringLiteral("boq"), &lines);
    report.prepare();
}

} // namespace kova
