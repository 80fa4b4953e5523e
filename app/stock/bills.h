#pragma once
// Bills of items: a bill links component items (a quantity of each per batch) to one product
// item, the ITEMS row whose BARCODE is the bill code. A bill exists while it has lines in BOQ.
// Manufacturing batches moves only the stock-take figures: the components' SOLD rises by what
// the batches use, the product's SOLD falls by what they yield; ITEMCOUNT is left alone.

#include "app/stock/items.h"

namespace fb {
class Database;
class Query;
}

namespace kova {

class Report;
class Tdm;

// The product item of a bill as the bill editor shows it: product.barcode is the bill code,
// product.name the bill name, product.costCents the bill's cost.
struct Bill {
    Item product;
    double yield = 1;
    bool autoManufacture = false;
};

// Reopens list (a read-only query) with the distinct BOQCODE, BOQNAME, LASTDATE, AMOUNT by code.
void openBillList(fb::Query& list);

// A new bill's code: refused with "ERROR, ENTER A BILL CODE" when empty, "ERROR, BILL CODE
// EXISTS" when a bill has it and "ERROR, BARCODE CODE EXISTS" when an item has it as barcode.
void checkNewBillCode(fb::Database& db, const QString& code);

// Reopens lines (a read-only query) with BARCODE, NAME, QTY, UNITCOST, LINETOT of the bill.
void openBillLines(fb::Query& lines, const QString& code);

// Adds a line of qty of the component item (its NAME and COST as they are now; LINETOT is
// QTY × UNITCOST), committed. Refused with "The information you entered is not valid" when no
// component is given or it is no longer in the item file.
void addBillLine(Tdm& dm, const QString& code, const QString& name, const QString& component, double qty);

// Deletes every line of the bill for that component, committed.
void deleteBillLine(Tdm& dm, const QString& code, const QString& component);

// The bill's cost: the sum of LINETOT over its lines, in cents.
qint64 billCostCents(fb::Database& db, const QString& code);

// The product item of the bill code; nullopt when there is none.
std::optional<Bill> loadBill(fb::Database& db, const QString& code);

// Saves the bill in one transaction: its lines (and lines without a code) take the code, name and
// the bill's cost as AMOUNT; the product item takes the editor's values, inserted with ITEMCOUNT,
// IDEAL and MINLEVEL 0 when it is new, keeping its other columns when it exists. Refused with
// "ERROR - ENTER A BILL CODE AND NAME" when either is empty, and like the item screen when
// another item holds the name. A new bill is refused with "ERROR, BARCODE CODE EXISTS" when an
// item has its code as barcode: saving it would write the bill over that item.
enum class BillSave { New, Existing };
void saveBill(Tdm& dm, Bill bill, BillSave how);

// Deletes the bill's lines and its product item, committed.
void deleteBill(Tdm& dm, const QString& code);

// The product's YIELD (an empty one counts as 0).
double billYield(fb::Database& db, const QString& code);

// Manufactures batches of the bill in one transaction and returns the quantity made (batches ×
// the product's yield). Refused, with nothing changed, when batches is 0 ("Error enter a valid
// batch quantity"), when no bill is chosen, when the bill has no lines or its product item is
// gone. A negative number of batches undoes an earlier manufacture.
double manufacture(Tdm& dm, const QString& code, double batches);

// The bills' report: every line by code, or the lines of one bill. boq.frf, data set "boq".
void openBillReportLines(fb::Query& lines, const std::optional<QString>& code);
void prepareBillReport(Report& report, fb::Query& lines);

} // namespace kova
