/*
 * Turns keyed, scanned and touched products into lines of the terminal's sale table, and keeps the
 * texts, look and panel the till shows between key presses. A ring-up starts in beginRingUp(),
 * looks its code up in ITEMS, writes a line only when exactly one item matches, and ends in
 * finish(), which reads the sale again and picks the next panel. Errors are set before finish(),
 * which leaves status and look alone. The multiplier and the queue of option groups carry over
 * from one ring-up to the next. Presses name a row by its position, so the list concerned must be
 * loaded first.
 */
#include "app/till/sale.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/worktables.h"
#include "app/till/barcode.h"
#include "platform/firebird/row.h"
#include "platform/settings/convert.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace kova {

namespace {

const QString valueIncorrect = QStringLiteral("Error, value incorrect");
const QString codeNotFound = QStringLiteral("Error, code not found");
const QString refundModeText = QStringLiteral("REFUND MODE");

// The lines of ITEMS.POPS; blank lines (a trailing newline, CR of CRLF text) name no group.
QStringList popupGroups(const QVariant& pops)
{
    // The order of the lines is kept, because finish() offers the groups from the front of the
    // queue.
    QStringList groups;
    for (const QString& line : pops.toString().split(u'\n')) {
        const QString group = line.trimmed();
        if (!group.isEmpty())
            groups.append(group);
    }
    return groups;
}

} // namespace

// A copy of the ITEMS row, so that findItem() can close its query before the price dialog opens
// and the line is inserted. The QVariant fields pass to the sale line unconverted.
struct Sale::Item {
    QString barcode;
    QString name;
    QVariant pic;
    QString vat;
    double price = 0;
    double cost = 0;
    double profit = 0;
    QVariant kitchenPrinter;
    QVariant pop;
    QVariant autoManufacture;
    QVariant packSize;
    QVariant reportTo;
    QVariant stockTakeCat;
    QVariant department;
    bool openPrice = false;
    QStringList pops;
};

// The table name is fixed here from the terminal number. It is joined into the SQL text because a
// statement parameter can stand for a value but not for a table.
Sale::Sale(Tdm& dm, LoggedOnUser user, std::function<qint64()> openPrice)
    : dm_(dm), user_(std::move(user)), openPrice_(std::move(openPrice)), table_(workTableName(WorkTable::Tempr, dm.terminal()))
{
}

void Sale::activate()
{
    hint_ = QStringLiteral("The till is now ready for a sale, select a product to sell or scan a barcode");
    multiplier_ = 1;
    panel_ = SalePanel::Products;
    dm_.deptqr.setSql(QStringLiteral("SELECT  * FROM DEPARTMENTS order by name"));
    dm_.deptqr.open();
    // All rows are read before the commit, since pressDepartment() moves among them long
    // afterwards.
    dm_.deptqr.fetchAll();
    dm_.deptqr.commit();
}

// Normal also resets the status line, so a caller with a message must set the look first and the
// text second, as errorStatus() does. Error leaves the status text to the caller.
void Sale::setLook(SaleLook look)
{
    if (look == SaleLook::Normal && refundMode_) {
        look_ = SaleLook::Refund;
        showStatus(refundModeText, StatusColour::Red);
        return;
    }
    look_ = look;
    if (look == SaleLook::Normal)
        showStatus({}, StatusColour::Plain);
}

void Sale::setRefundMode(bool on)
{
    // The flag must change before setLook(), which reads it to choose between the refund and the
    // normal look. The multiplier is not touched here, though its sign decides whether an
    // ordinarily priced line is a return.
    refundMode_ = on;
    setLook(SaleLook::Normal);
}

void Sale::startNextSale(qint64 changeCents)
{
    refundMode_ = false;
    multiplier_ = 1;
    if (look_ == SaleLook::Refund)
        look_ = SaleLook::Normal; // the status line keeps what the completion said
    refresh();
    // Must follow refresh(), whose subTotal() overwrites TOTAL with the total of the sale just
    // read.
    totalText_ = centsText(changeCents);
}

void Sale::showStatus(const QString& text, StatusColour colour)
{
    status_ = text;
    statusColour_ = colour;
}

void Sale::clearEntry()
{
    entry_.clear();
    entryAmount_.clear();
}

void Sale::errorStatus(const QString& text)
{
    setLook(SaleLook::Error);
    showStatus(text, StatusColour::Red);
}

void Sale::showEntryAsTotal()
{
    const auto cents = entryCents(entry_);
    if (cents) {
        totalText_ = centsText(*cents);
        return;
    }
    // The rejected entry is not kept for correction: refresh() empties the line and puts the sale
    // total back in TOTAL.
    setLook(SaleLook::Error);
    refresh();
    showStatus(valueIncorrect, StatusColour::Red);
}

void Sale::keyDigit(int digit)
{
    entryAmount_.addDigit(digit); // a sixteenth digit is refused and the amount stays
    entry_ = entryAmount_.toString();
    showEntryAsTotal();
}

void Sale::keyText(const QString& text)
{
    entry_ += text;
    showEntryAsTotal();
}

void Sale::doubleZero()
{
    entryAmount_.addDoubleZero();
    entry_ = entryAmount_.toString();
    // Taken straight from the keypad amount, so the number check of showEntryAsTotal() is not
    // needed.
    totalText_ = entry_;
}

void Sale::decimalPoint()
{
    entry_ += u'.';
    totalText_ += u'.';
}

void Sale::setEntry(const QString& text)
{
    entry_ = text;
}

// subTotal() brings back the sale total where an entry or multiply() had replaced it. The
// multiplier and any waiting option groups stay as they are.
void Sale::clear()
{
    clearEntry();
    setLook(SaleLook::Normal);
    subTotal();
    hint_ = QStringLiteral("Clear key pressed . . . system ready");
}

// Empties the entry line as a side effect, so a caller that needs the entry must read it before.
// The keypad amount behind it is cleared separately, by refresh() or clearEntry().
void Sale::subTotal()
{
    fb::Query& q = dm_.temp;
    // The item count is the lines' own: a removed line takes its quantity with it.
    q.setSql("select SUM(PRICE), SUM(QTY) as ITEMS from " + table_);
    q.open();
    q.fetchAll();
    totalCents_ = toCents(q.value(QStringLiteral("SUM")).toDouble()); // NULL (no lines) reads as 0
    itemCount_ = q.value(QStringLiteral("ITEMS")).toDouble();
    totalText_ = centsText(totalCents_);
    entry_.clear();
}

void Sale::multiply()
{
    // The entry is parsed as cents either way. With 2.50 keyed, 250 cents give a multiplier of 2.5
    // when the setting is on, which is also the default, and 250 when it is off.
    const bool decimalQuantities = dm_.reg1.readBool(QStringLiteral("INTEGERQTY"), true);
    const auto cents = entryCents(entry_);
    if (!cents) {
        errorStatus(QStringLiteral("Error, Incorrect Value"));
        clearEntry();
        return;
    }
    // Refund mode carries the sign, so a quantity keyed in it is a returned quantity too.
    const double sign = refundMode_ ? -1 : 1;
    if (decimalQuantities) {
        multiplier_ = sign * double(*cents) / 100;
        showStatus(entry_ + QStringLiteral(" TIMES (X)"), StatusColour::Yellow);
    } else {
        multiplier_ = sign * double(*cents);
        showStatus(QString::number(*cents) + QStringLiteral(" TIMES (X)"), StatusColour::Yellow);
    }
    // Only now, because the status text above still quotes the entry. The emptied line is then
    // ready for the product code.
    clearEntry();
    totalText_.clear();
}

RingUp Sale::ringUp(const QString& entry)
{
    setEntry(entry);
    return ringUp();
}

RingUp Sale::ringUp()
{
    // Comes before the entry is examined, because it resets the look and status and would
    // otherwise wipe an error set by this ring-up.
    beginRingUp();
    if (!entry_.isEmpty())
        return finish(ringUpEntry());
    if (lastBarcode_.isEmpty()) {
        errorStatus(valueIncorrect);
        return finish(RingUp::InvalidEntry);
    }
    return finish(ringUpItem(lastBarcode_, 0));
}

void Sale::pressDepartment(int row)
{
    if (!dm_.deptqr.moveTo(row))
        throw std::out_of_range("no such department row");
    const QVariant department = dm_.deptqr.value(QStringLiteral("NAME"));
    fb::Query& q = dm_.itemspos;
    // The name is bound as a parameter, so quotes in it do no harm. Rows with a NULL POP fail the
    // comparison too and are not listed.
    q.setSql(QStringLiteral("select * from items where department=:dept and pop<>'T' order by name"));
    q.setParam(QStringLiteral("dept"), department);
    q.open();
    q.fetchAll();
    q.commit();
}

RingUp Sale::pressItem(int row)
{
    if (!dm_.itemspos.moveTo(row))
        throw std::out_of_range("no such item row");
    // Only the barcode comes from the listed row; findItem() reads price and all other fields from
    // ITEMS again.
    return ringUpBarcode(dm_.itemspos.value(QStringLiteral("BARCODE")).toString());
}

RingUp Sale::pressOption(int row)
{
    if (!dm_.popqr1.moveTo(row))
        throw std::out_of_range("no such option row");
    const QString barcode = dm_.popqr1.value(QStringLiteral("BARCODE")).toString();
    // The group leaves the queue before the ring-up, since the option may bring groups of its own
    // that replace the queue, and finish() offers whatever is then in front.
    if (!popupQueue_.isEmpty())
        popupQueue_.removeFirst();
    return ringUpBarcode(barcode);
}

RingUp Sale::ringUpBarcode(const QString& barcode)
{
    beginRingUp();
    return finish(ringUpItem(barcode, 0));
}

void Sale::beginRingUp()
{
    if (multiplier_ == 0) // every key press on the till turns a multiplier of 0 back into 1
        multiplier_ = 1;
    setLook(SaleLook::Normal);
}

RingUp Sale::ringUpEntry()
{
    // Weighed codes are tested first; otherwise the whole number, price included, would be looked
    // up as an ordinary barcode.
    if (const auto digits = weighedDigits(entry_))
        return ringUpWeighed(*digits);
    const auto code = codeFromEntry(entry_);
    if (!code) {
        errorStatus(valueIncorrect);
        return RingUp::InvalidEntry;
    }
    return ringUpItem(*code, 0);
}

RingUp Sale::ringUpWeighed(const QString& digits)
{
    fb::Query q(dm_.worktx);
    q.setSql(QStringLiteral("select * from vcodes"));
    q.open();
    // The columns of vcodes are named by the first two digits: a code starting with 21 takes its
    // layout from column 21 of the first row.
    const QString layout = q.eof() ? QString() : q.value(digits.left(2)).toString();
    q.close();
    const auto decoded = decodeWeighed(digits, layout);
    if (!decoded) {
        errorStatus(codeNotFound);
        return RingUp::NotFound;
    }
    return ringUpItem(decoded->itemCode, decoded->priceCents);
}

// Fills item only when exactly one row matches; in the other cases it stays as the caller passed
// it.
Sale::Lookup Sale::findItem(const QString& code, Item& item)
{
    fb::Query q(dm_.worktx);
    q.setSql(QStringLiteral("SELECT * FROM ITEMS WHERE (BARCODE = :BARCODE)"));
    q.setParam(QStringLiteral("BARCODE"), code);
    q.open();
    if (!q.eof())
        q.fetchMore(1); // a second row is enough to know the code is shared
    const int rows = q.rowCount();
    if (rows == 1) {
        auto text = [&](const char* field) { return q.value(QLatin1String(field)).toString(); };
        auto value = [&](const char* field) { return q.value(QLatin1String(field)); };
        item.barcode = text("BARCODE");
        item.name = text("POP") == u"T" ? "***" + text("NAME") + "***" : text("NAME");
        item.pic = value("PIC");
        item.vat = text("VAT");
        item.price = roundCents(value("PRICE").toDouble());
        item.cost = roundCents(value("COST").toDouble());
        item.profit = roundCents(value("PROFFIT").toDouble());
        item.kitchenPrinter = value("KITCHENPRINTER");
        item.pop = value("POP");
        item.autoManufacture = value("AUTOMANUFACTURE");
        item.packSize = value("PACKSIZE");
        item.reportTo = value("REPORTTO");
        item.stockTakeCat = value("STOCKTAKECAT");
        item.department = value("DEPARTMENT");
        item.openPrice = text("OPENPRICE") == u"T";
        item.pops = popupGroups(value("POPS"));
    }
    q.close();
    return rows == 0 ? Lookup::NotFound : rows == 1 ? Lookup::Found : Lookup::Ambiguous;
}

RingUp Sale::ringUpItem(const QString& code, qint64 variableCents)
{
    Item item;
    switch (findItem(code, item)) {
    case Lookup::NotFound:
        errorStatus(codeNotFound);
        hint_ = QStringLiteral("A product has been selected and not located in the item file, perhaps its a finger "
                               "error press ")
            + dm_.reg1.readString(QStringLiteral("CLEARKEY"));
        return RingUp::NotFound;
    // Sets no status or hint, so the caller learns of the shared code from the result alone.
    case Lookup::Ambiguous:
        return RingUp::Ambiguous;
    case Lookup::Found:
        break;
    }
    if (item.openPrice) {
        // Called without a check, so a Sale that meets open-price items needs a callable here. A
        // keyed price also replaces one decoded from a weighed code.
        const qint64 keyed = openPrice_();
        if (keyed != 0) // 0 leaves the item's own price in force
            variableCents = keyed;
    }
    hint_ = QStringLiteral("A product has been selected and wrung up, continue until the end of the order. Once "
                           "complete tender the sale using the tender button or EXAMPLE: KEY IN THE BILL TOTAL THEN "
                           "PRESS THE CASH KEY (")
        + dm_.reg1.readString(QStringLiteral("CASHKEY")) + u')';
    // An item without groups leaves the queue alone, so ringing up a plain option keeps the groups
    // still waiting from the main item.
    if (!item.pops.isEmpty())
        popupQueue_ = item.pops;
    lastBarcode_ = item.barcode;
    writeLine(item, variableCents);
    return RingUp::Rung;
}

// nullopt means the class is none of the three and the line's VAT stays NULL, whereas a rate of 0
// gives a VAT amount of 0.
std::optional<double> Sale::vatRate(const QString& vatClass) const
{
    static const QString classes[] = {QStringLiteral("VAT RATE 1"), QStringLiteral("VAT RATE 2"),
                                      QStringLiteral("VAT RATE 3")};
    for (int i = 0; i < 3; ++i) {
        if (vatClass != classes[i])
            continue;
        try {
            return strToFloat(dm_.reg1.readString(QStringLiteral("VAT%1").arg(i + 1)));
        } catch (const ConversionError&) {
            return 0.0; // a missing or mistyped rate counts no VAT
        }
    }
    return std::nullopt;
}

Sale::LineValues Sale::lineValues(const Item& item, qint64 variableCents) const
{
    LineValues v;
    if (variableCents != 0) {
        // Priced by weight or keyed: the multiplier does not apply, refund mode still returns it.
        const double sign = refundMode_ ? -1 : 1;
        v.price = sign * fromCents(variableCents);
        // The quantity is worked back from the price. An item at 80.00 with cost 50.00, rung at
        // 20.00, gives quantity 0.25 and cost 12.50.
        if (item.price != 0) {
            v.qty = roundCents(v.price / item.price);
            v.cost = roundCents(item.cost / item.price * v.price);
            v.profit = roundCents(item.profit / item.price * v.price);
        } else { // no unit price to divide by: one unit at the keyed price
            // Cost and profit stay 0, as there is no unit price to scale them by.
            v.qty = sign;
        }
    } else {
        v.qty = multiplier_;
        v.cost = roundCents(item.cost * multiplier_);
        v.profit = roundCents(item.profit * multiplier_);
        v.price = roundCents(item.price * multiplier_);
    }
    // Prices include VAT, so the tax is taken out of them: 115.00 at 15 percent is 115 - 115 /
    // 1.15 = 15.00. The test is for a known class, so a rate of 0 passes it.
    if (const auto rate = vatRate(item.vat))
        v.vatAmount = roundCents(v.price - v.price / (*rate * 0.01 + 1));
    return v;
}

void Sale::writeLine(const Item& item, qint64 variableCents)
{
    const LineValues v = lineValues(item, variableCents);
    // Lines rung within one millisecond still follow each other in date and time.
    const QDateTime now = std::max(QDateTime::currentDateTime(), lastLineTime_.addMSecs(1));
    // One timestamp serves both DATE_ and TIME_, so a line cannot straddle midnight. If the clock
    // is set back, new lines continue a millisecond after the last, and refresh() still finds the
    // newest at the end.
    lastLineTime_ = now;
    fb::insertRow(dm_.worktx, table_,
                  {{QStringLiteral("BARCODE"), item.barcode},
                   {QStringLiteral("NAME"), item.name},
                   {QStringLiteral("QTY"), v.qty},
                   {QStringLiteral("USERS"), user_.name},
                   {QStringLiteral("COST"), v.cost},
                   {QStringLiteral("PROFIT"), v.profit},
                   {QStringLiteral("PRICE"), v.price},
                   {QStringLiteral("PIC"), item.pic},
                   {QStringLiteral("VATRATE"), item.vat},
                   {QStringLiteral("VATAMOUNT"), v.vatAmount},
                   {QStringLiteral("PLACED"), QStringLiteral("F")},
                   {QStringLiteral("KP"), item.kitchenPrinter},
                   {QStringLiteral("POP"), item.pop},
                   {QStringLiteral("AUTOMANUFACTURE"), item.autoManufacture},
                   {QStringLiteral("PACKSIZE"), item.packSize},
                   {QStringLiteral("REPORTTO"), item.reportTo},
                   {QStringLiteral("DATE_"), now.date()},
                   {QStringLiteral("TIME_"), now.time()},
                   {QStringLiteral("RND"), QRandomGenerator::global()->bounded(99'999'999)},
                   {QStringLiteral("STOCKTAKECAT"), item.stockTakeCat},
                   {QStringLiteral("DEPARTMENT"), item.department}});
}

RingUp Sale::finish(RingUp result)
{
    refresh();
    // Also reached after a failed ring-up, in which case the same group is offered again. The
    // multiplier is kept while groups wait, so 3 of an item brings 3 of each option chosen.
    if (!popupQueue_.isEmpty()) {
        panel_ = SalePanel::Options;
        fb::Query& q = dm_.popqr1;
        q.setSql(QStringLiteral("SELECT * FROM ITEMS WHERE CALLGROUP=:CG ORDER BY NAME"));
        q.setParam(QStringLiteral("CG"), popupQueue_.first());
        q.open();
        q.fetchAll();
        q.commit();
    } else {
        panel_ = SalePanel::Products;
        // In refund mode the multiplier stays, so after a return of -2 the next item is rung up at
        // -2 as well until another quantity is set.
        if (!refundMode_)
            multiplier_ = 1;
    }
    ++ringUps_; // last: the panel is settled now
    return result;
}

void Sale::refresh()
{
    subTotal();
    entryAmount_.clear();
    fb::Query& q = dm_.tempr;
    q.setSql("SELECT * from " + table_ + " order by date_,time_");
    q.open();
    q.fetchAll();
    // The rows are in the order rung, so the last is the newest line; an empty sale has no row to
    // move to.
    if (q.rowCount() > 0)
        q.moveTo(q.rowCount() - 1);
}

} // namespace kova
