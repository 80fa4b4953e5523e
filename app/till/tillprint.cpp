#include "app/till/tillprint.h"
#include "app/data/dm.h"
#include "app/data/refusal.h"
#include "app/data/worktables.h"
#include "platform/firebird/row.h"
#include "platform/printing/printing.h"
#include "platform/report/report.h"

#include <algorithm>
#include <exception>

namespace kova {

namespace {

constexpr int kitchenPrinterCount = 4;

bool saleHasLines(Tdm& dm)
{
    fb::Query q(dm.worktx);
    q.setSql("select count(*) from " + workTableName(WorkTable::Tempr, dm.terminal()));
    q.open();
    return q.value(0).toLongLong() > 0;
}

void clearKitchenLines(Tdm& dm)
{
    fb::Query q(dm.worktx);
    q.setSql("DELETE FROM " + workTableName(WorkTable::Kitpr, dm.terminal()));
    q.exec();
}

// The settings KP1 to KP4; an empty name: that kitchen printer is not used.
QStringList kitchenPrinters(Tdm& dm)
{
    QStringList printers;
    for (int i = 1; i <= kitchenPrinterCount; ++i)
        printers.append(dm.reg1.readString("KP" + QString::number(i)));
    return printers;
}

// Prints the kitchen order that KITPR<n> holds, if any, on the given kitchen printer. The switch
// announces the printer; the job itself names it, so a printer that is not installed fails here
// instead of printing wherever the default last pointed.
void printKitchenOrder(Tdm& dm, Report& report, const QString& printer)
{
    dm.kpqr.setSql("select * from " + workTableName(WorkTable::Kitpr, dm.terminal()));
    dm.kpqr.open();
    if (dm.kpqr.eof())
        return;
    report.prepare();
    setDefaultPrinter(printer);
    report.print(printer, 1, 1, 1);
}

// The consolidated lines with the top and bottom pictures, as the receipt and the bill show them.
void setSaleDataSets(Report& report, Tdm& dm)
{
    report.setDataSet(QStringLiteral("CONSOLE"), &dm.CONSOLE);
    report.setDataSet(QStringLiteral("PICS"), &dm.PICS);
    report.setDataSet(QStringLiteral("PICBOTTOM"), &dm.PICBOTTOM);
}

} // namespace

void openPictures(Tdm& dm)
{
    dm.PICS.setSql(QStringLiteral("SELECT * FROM PICS"));
    dm.PICS.open();
    dm.PICBOTTOM.setSql(QStringLiteral("SELECT * FROM BILLBOTTOM"));
    dm.PICBOTTOM.open();
}

void openDrawer(Tdm& dm)
{
    // ESC p m t1 t2: pin 2, on for 25 x 2 ms, off for 250 x 2 ms.
    static constexpr char command[] = {'\x1b', 'p', '\x00', '\x19', '\xfa'};
    const QString printer = dm.reg1.readString(QStringLiteral("RECEIPT_PRINTER"));
    for (char byte : command)
        rawPrintJob(printer, QByteArray(1, byte));
}

QString toggleReceipt(Settings& settings)
{
    const QString name = QStringLiteral("RECEIPTSTATUS");
    if (settings.readString(name) != QLatin1StringView("ON")) {
        settings.writeString(name, QStringLiteral("ON"));
        return QStringLiteral("On");
    }
    settings.writeString(name, QStringLiteral("OFF"));
    return QStringLiteral("Off");
}

void consolidate(Tdm& dm)
{
    const int n = dm.terminal();
    const QString consolepr = workTableName(WorkTable::Consolepr, n);
    fb::Query q(dm.worktx);
    q.setSql("DELETE FROM " + consolepr);
    q.exec();
    // One statement: the lines are all written or none are.
    q.setSql("INSERT INTO " + consolepr + "(NAME,PRICE,QTY) SELECT NAME,SUM(PRICE),SUM(QTY) FROM "
             + workTableName(WorkTable::Tempr, n) + " WHERE PRICE <> 0 GROUP BY NAME");
    q.exec();
    dm.CONSOLE.setSql("SELECT * FROM " + consolepr);
    dm.CONSOLE.open();
}

void writeKitchenLines(Tdm& dm, int kitchenPrinter)
{
    const int n = dm.terminal();
    const QString kitpr = workTableName(WorkTable::Kitpr, n);
    fb::Query lines(dm.worktx);
    lines.setSql("select * from " + workTableName(WorkTable::Tempr, n) + " where PLACED=:f AND KP=:KP"
                 + " order by date_,time_ ");
    lines.setParam(QStringLiteral("f"), QStringLiteral("F"));
    lines.setParam(QStringLiteral("KP"), kitchenPrinter);
    lines.open();
    lines.fetchAll();

    const int count = lines.rowCount();
    for (int row = 0; row < count; ++row) {
        lines.moveTo(row);
        fb::insertRow(dm.worktx, kitpr,
                      {{QStringLiteral("QTY"), lines.value(QStringLiteral("QTY"))},
                       {QStringLiteral("NAME"), lines.value(QStringLiteral("NAME"))}});
        // An item (POP "F") next, or as the last line, closes the block before it with a blank line;
        // its options (POP "T") stay directly under it.
        lines.moveTo(std::min(row + 1, count - 1));
        if (lines.value(QStringLiteral("POP")).toString() == QLatin1StringView("F"))
            fb::insertRow(dm.worktx, kitpr, {{QStringLiteral("NAME"), QStringLiteral("")}});
    }
}

void printKitchenOrders(Tdm& dm, int tableNo, qint64 invoiceNo)
{
    const QStringList printers = kitchenPrinters(dm);
    // Without kitchen printers there is no order to lay out.
    if (std::all_of(printers.begin(), printers.end(), [](const QString& p) { return p.isEmpty(); }))
        return;
    Report report;
    report.loadFromFile(templatePath(QStringLiteral("KITCHEN.frf")));
    report.setDataSet(QStringLiteral("kpqr"), &dm.kpqr);
    report.setVariable(QStringLiteral("INVNO"), QString::number(invoiceNo));
    if (tableNo != 0)
        report.setVariable(QStringLiteral("TABNO"), tableNo);

    for (int i = 1; i <= kitchenPrinterCount; ++i) {
        const QString& printer = printers[i - 1];
        if (printer.isEmpty())
            continue;
        writeKitchenLines(dm, i);
        // KITPR<n> is emptied even when printing fails, or these lines would join the next order.
        std::exception_ptr failure;
        try {
            printKitchenOrder(dm, report, printer);
        } catch (...) {
            failure = std::current_exception();
        }
        clearKitchenLines(dm);
        if (failure)
            std::rethrow_exception(failure);
    }
}

void markKitchenLinesSent(Tdm& dm)
{
    const QStringList printers = kitchenPrinters(dm);
    fb::Query q(dm.worktx);
    q.setSql("UPDATE " + workTableName(WorkTable::Tempr, dm.terminal()) + " SET PLACED='T' WHERE PLACED='F' AND KP=:KP");
    for (int i = 1; i <= kitchenPrinterCount; ++i) {
        if (printers[i - 1].isEmpty())
            continue;
        q.setParam(QStringLiteral("KP"), i);
        q.exec();
    }
}

void printReceipt(Tdm& dm, int tableNo, qint64 invoiceNo)
{
    const QString printer = dm.reg1.readString(QStringLiteral("RECEIPT_PRINTER"));
    setDefaultPrinter(printer);
    // A receipt that is not printed is not laid out either.
    if (dm.reg1.readString(QStringLiteral("RECEIPTSTATUS")) != QLatin1StringView("ON"))
        return;
    Report report;
    report.loadFromFile(templatePath(QStringLiteral("receipt.frf")));
    setSaleDataSets(report, dm);
    report.setVariable(QStringLiteral("INVNO"), QString::number(invoiceNo));
    report.setVariable(QStringLiteral("TABNO"), tableNo);
    report.prepare();
    report.print(printer, 1, 0, 1);
}

void showBill(Tdm& dm, int tableNo)
{
    if (tableNo == 0 || !saleHasLines(dm))
        return;
    consolidate(dm);
    Report report;
    report.loadFromFile(templatePath(QStringLiteral("bill.frf")));
    setSaleDataSets(report, dm);
    report.setVariable(QStringLiteral("TABNO"), tableNo);
    report.prepare();
    report.showPreview();
}

void reprintInvoice(Tdm& dm, int invoiceNo)
{
    if (saleHasLines(dm))
        return;
    // The till's own statement: the preview is modal, so the rows live exactly as long as it.
    fb::Query reprintinv(dm.db1);
    reprintinv.setSql(QStringLiteral("select * from journal where invoiceno =:in"));
    reprintinv.setParam(QStringLiteral("in"), invoiceNo);
    reprintinv.open();
    if (reprintinv.eof())
        throw Refusal(QStringLiteral("No data for this invoice number"));
    Report report;
    report.loadFromFile(templatePath(QStringLiteral("reprint.frf")));
    report.setDataSet(QStringLiteral("reprintinv"), &reprintinv);
    report.prepare();
    report.showPreview();
}

} // namespace kova
