#pragma once
// Till printing: the cash drawer on the receipt printer, the receipt switch, the consolidated
// receipt lines and the till's documents (receipt, bill, kitchen orders, invoice reprint).
// Failures are thrown to the caller, which shows its own message: kova::PrinterError from the
// printers, kova::ReportError from the report engine, fb::Error from the database. The work
// tables are written in the data module's worktx, which commits nothing; a receipt prints only
// after its sale has been committed.

#include <QString>
#include <QtGlobal>

namespace kova {

class Settings;
class Tdm;

// Opens PICS and PICBOTTOM, the top and bottom pictures that the receipt and bill print; the
// till does this each time it is activated, so a picture changed in the setup shows at once.
void openPictures(Tdm& dm);

// The drawer-opening command ESC p 0 25 250 (a 50 ms pulse on drawer pin 2, then 500 ms off),
// each byte its own raw job, in order, to the printer RECEIPT_PRINTER. An empty or unknown
// receipt printer throws PrinterError("Printer not found"). Writes nothing to the database.
void openDrawer(Tdm& dm);

// The receipt switch: RECEIPTSTATUS becomes "ON" unless it is exactly "ON", when it becomes "OFF".
// Returns the till's receipt state text, "On" or "Off".
QString toggleReceipt(Settings& settings);

// Rebuilds CONSOLEPR<n> from the sale, one line per line text with summed quantity and amount;
// zero-priced lines (free options) are left out. Then reopens dm.CONSOLE on the result.
void consolidate(Tdm& dm);

// Writes the lines of the sale that kitchen printer `kitchenPrinter` has not had yet into
// KITPR<n> (QTY and NAME), oldest first, each item directly followed by its pop-up options and a
// blank line before the next item.
void writeKitchenLines(Tdm& dm, int kitchenPrinter);

// Kitchen orders of the lines not yet sent, one for each kitchen printer 1 to 4 whose setting
// KP<i> is filled and that has lines: the KITCHEN template, page 1, one copy, to that printer
// announced as the default; a KP<i> that names no installed printer throws. KITPR<n> is empty
// afterwards, also when printing failed. tableNo 0: no table; invoiceNo: the sale's own number.
// The lines are not marked as sent here.
void printKitchenOrders(Tdm& dm, int tableNo, qint64 invoiceNo);
// Marks the lines that printKitchenOrders() handed to a kitchen printer (PLACED "F" with a
// kitchen printer whose KP<i> is filled) as sent, PLACED "T".
void markKitchenLinesSent(Tdm& dm);

// RECEIPT_PRINTER becomes the default printer; when RECEIPTSTATUS is "ON" the receipt of the
// consolidated lines (call consolidate() and openPictures() first) prints there, and throws when
// no installed printer has that name. tableNo 0: no table; invoiceNo: the sale's own number.
void printReceipt(Tdm& dm, int tableNo, qint64 invoiceNo);

// With sale lines and a table open: consolidates and shows the bill (pictures from
// openPictures()) in the preview, which prints to the current default printer. Otherwise
// nothing happens.
void showBill(Tdm& dm, int tableNo);

// With no sale in progress: previews the reprint of an invoice from its journal rows; an invoice
// without rows is refused with "No data for this invoice number". With a sale in progress
// nothing happens.
void reprintInvoice(Tdm& dm, int invoiceNo);

} // namespace kova
