#include "app/till/completion.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/worktables.h"
#include "app/till/barcode.h"
#include "app/till/sale.h"
#include "app/till/tillprint.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/transaction.h"

#include <QDateTime>
#include <cmath>
#include <stdexcept>

namespace kova {

namespace {

// Several tills selling the same item conflict on its ITEMS row; each try waits a little longer.
constexpr int postingAttempts = 10;

qint64 toCents(double amount)
{
    return std::llround(roundCents(amount) * 100);
}

double fromCents(qint64 cents)
{
    return double(cents) / 100;
}

bool accountBusiness(const Tender& tender)
{
    return tender.payOnAccount || tender.type == u"ACCOUNT";
}

// The step of the posting that is running, for the message when it fails.
enum class PostStep { ClosingRow, SalesJournal, DebtorJournal };

QString failureMessage(PostStep step)
{
    switch (step) {
    case PostStep::ClosingRow:
        return QStringLiteral("input line total error");
    case PostStep::SalesJournal:
        return QStringLiteral("POST ERROR");
    case PostStep::DebtorJournal:
        return QStringLiteral("DEBTOR POST ERROR");
    }
    return {};
}

struct ClosingRow {
    double tender = 0;
    double change = 0;
    double total = 0;
    QString name;
};

class Posting {
public:
    Posting(Tdm& dm, const Tender& tender, qint64 invoiceNo, const std::optional<ClosingRow>& closing)
        : dm_(dm), tender_(tender), invoiceNo_(invoiceNo), closing_(closing),
          table_(workTableName(WorkTable::Tempr, dm.terminal()))
    {
    }

    // One try: every write in one transaction, committed at the end or not at all.
    void run(PostStep& step)
    {
        fb::Transaction tx(dm_.db1);
        const QDateTime now = QDateTime::currentDateTime();
        step = PostStep::ClosingRow;
        if (closing_)
            writeClosingRow(tx, now);

        step = PostStep::SalesJournal;
        // Read once, so a day end at another till cannot split the sale across two Z numbers.
        fb::Query zno(tx);
        zno.setSql(QStringLiteral("select gen_id(zno,0) from rdb$database"));
        zno.open();
        const qint64 znoValue = zno.value(0).toLongLong();

        fb::Query rows(tx);
        rows.setSql("SELECT * from " + table_ + " order by date_,time_");
        rows.open();
        rows.fetchAll();
        for (; !rows.eof(); rows.next()) {
            moveStock(tx, rows);
            writeJournal(tx, rows, znoValue, now);
        }

        if (accountBusiness(tender_)) {
            step = PostStep::DebtorJournal;
            tender_.postToDebtor({tx, *tender_.debtor, invoiceNo_, znoValue});
        }

        step = PostStep::SalesJournal;
        fb::Query clear(tx);
        clear.setSql("DELETE FROM " + table_);
        clear.exec();
        if (tender_.tableNo != 0) {
            for (const char* table : {"TABLEDATA", "CURTABLE"}) {
                clear.setSql(QStringLiteral("DELETE FROM %1 WHERE TABLENO=:TABLENO").arg(QLatin1String(table)));
                clear.setParam(QStringLiteral("TABLENO"), tender_.tableNo);
                clear.exec();
            }
        }
        tx.commit();
    }

private:
    void writeClosingRow(fb::Transaction& tx, const QDateTime& now)
    {
        fb::Query q(tx);
        if (tender_.payOnAccount) {
            q.setSql("INSERT INTO " + table_
                     + "(TENDER,CHANGE,USERS,TOTAL,NAME,PRICE,ACCOUNTNO,ACCOUNTNAME1,ENDOFSALE,DATE_,TIME_) "
                       "VALUES(:TENDER,:CHANGE,:USERS,:TOTAL,:NAME,:PRICE,:ACCOUNTNO,:ACCOUNTNAME1,:ENDOFSALE,"
                       ":DATE_,:TIME_)");
            q.setParam(QStringLiteral("PRICE"), 0);
            q.setParam(QStringLiteral("ACCOUNTNO"), tender_.debtor->number);
            q.setParam(QStringLiteral("ACCOUNTNAME1"), tender_.debtor->name);
        } else {
            q.setSql("INSERT INTO " + table_
                     + "(TENDER,CHANGE,USERS,TOTAL,NAME,ENDOFSALE,DATE_,TIME_) VALUES(:TENDER,:CHANGE,:USERS,:TOTAL,"
                       ":NAME,:ENDOFSALE,:DATE_,:TIME_)");
        }
        q.setParam(QStringLiteral("TENDER"), closing_->tender);
        q.setParam(QStringLiteral("CHANGE"), closing_->change);
        q.setParam(QStringLiteral("USERS"), userName());
        q.setParam(QStringLiteral("TOTAL"), closing_->total);
        q.setParam(QStringLiteral("NAME"), closing_->name);
        q.setParam(QStringLiteral("ENDOFSALE"), QStringLiteral("T"));
        q.setParam(QStringLiteral("DATE_"), now.date());
        q.setParam(QStringLiteral("TIME_"), now.time());
        q.exec();
    }

    // An empty SOLD or ITEMCOUNT counts as 0, so the first sale of a new item still counts.
    void addSold(fb::Transaction& tx, const QString& barcode, double quantity)
    {
        fb::Query q(tx);
        q.setSql(QStringLiteral("update items set sold=coalesce(sold,0)+:less where barcode=:barcode"));
        q.setParam(QStringLiteral("less"), quantity);
        q.setParam(QStringLiteral("barcode"), barcode);
        q.exec();
    }

    void moveStock(fb::Transaction& tx, const fb::Query& row)
    {
        const double qty = row.value(QStringLiteral("QTY")).toDouble();
        const QVariant barcode = row.value(QStringLiteral("BARCODE"));
        fb::Query q(tx);
        q.setSql(QStringLiteral("UPDATE ITEMS SET SOLD=coalesce(SOLD,0)+:SOLD, ITEMCOUNT=coalesce(ITEMCOUNT,0)-:SOLD "
                                "WHERE BARCODE=:BARCODE"));
        q.setParam(QStringLiteral("SOLD"), qty);
        q.setParam(QStringLiteral("BARCODE"), barcode);
        q.exec();

        const QString reportTo = row.value(QStringLiteral("REPORTTO")).toString();
        if (!reportTo.isEmpty()) {
            q.setSql(QStringLiteral("SELECT * FROM ITEMS WHERE BARCODE=:BARCODE"));
            q.setParam(QStringLiteral("BARCODE"), reportTo);
            q.open();
            // A bulk item without a pack size cannot take the conversion; it is left alone.
            const double bulkPack = q.eof() ? 0 : q.value(QStringLiteral("PACKSIZE")).toDouble();
            q.close();
            if (bulkPack != 0)
                addSold(tx, reportTo, qty * row.value(QStringLiteral("PACKSIZE")).toDouble() / bulkPack);
        }

        if (row.value(QStringLiteral("AUTOMANUFACTURE")).toString() == u"T") {
            q.setSql(QStringLiteral("select * from boq where boqcode=:boqcode"));
            q.setParam(QStringLiteral("boqcode"), barcode);
            q.open();
            q.fetchAll();
            for (; !q.eof(); q.next())
                addSold(tx, q.value(QStringLiteral("BARCODE")).toString(), q.value(QStringLiteral("QTY")).toDouble() * qty);
        }
    }

    void writeJournal(fb::Transaction& tx, const fb::Query& row, qint64 zno, const QDateTime& now)
    {
        fb::Query q(tx);
        q.setSql(QStringLiteral(
            "INSERT INTO JOURNAL(NAME,PRICE,QTY,USERS,DATE_,TIME_,ZNO,VOID,ALLVOID,REFUND,COST,PROFIT,VATRATE,"
            "VATAMOUNT,BARCODE,INVOICENO,TENDER,CHANGE,TOTAL,TTYPE,ACCOUNTNO,ACCOUNTNAME1,ENDOFSALE,STOCKTAKECAT,"
            "DEPARTMENT)VALUES(:NAME,:PRICE,:QTY,:USERS,:DATE_,:TIME_,:ZNO,:VOID,:ALLVOID,:REFUND,:COST,:PROFIT,"
            ":VATRATE,:VATAMOUNT,:BARCODE,:INVOICENO,:TENDER,:CHANGE,:TOTAL,:TTYPE,:ACCOUNTNO,:ACCOUNTNAME1,"
            ":ENDOFSALE,:STOCKTAKECAT,:DEPARTMENT)"));
        // NULL numbers go in as 0 and NULL texts as empty.
        for (const char* field : {"PRICE", "QTY", "COST", "PROFIT", "VATAMOUNT", "TENDER", "CHANGE"})
            q.setParam(QLatin1String(field), row.value(QLatin1String(field)).toDouble());
        for (const char* field :
             {"NAME", "USERS", "VATRATE", "BARCODE", "ENDOFSALE", "STOCKTAKECAT", "DEPARTMENT"})
            q.setParam(QLatin1String(field), row.value(QLatin1String(field)).toString());
        const double total = row.value(QStringLiteral("TOTAL")).toDouble();
        q.setParam(QStringLiteral("TOTAL"), total != 0 ? QVariant(total) : QVariant());
        q.setParam(QStringLiteral("DATE_"), now.date());
        q.setParam(QStringLiteral("TIME_"), now.time());
        q.setParam(QStringLiteral("ZNO"), zno);
        for (const char* flag : {"VOID", "ALLVOID", "REFUND"})
            q.setParam(QLatin1String(flag), QStringLiteral("F"));
        q.setParam(QStringLiteral("INVOICENO"), invoiceNo_);
        q.setParam(QStringLiteral("TTYPE"), tender_.type);
        const bool account = accountBusiness(tender_);
        q.setParam(QStringLiteral("ACCOUNTNO"), account ? tender_.debtor->number : 0);
        q.setParam(QStringLiteral("ACCOUNTNAME1"), account ? tender_.debtor->name : QString());
        q.exec();
    }

    QString userName() const { return dm_.logonusers.value(QStringLiteral("NAME")).toString(); }

    Tdm& dm_;
    const Tender& tender_;
    qint64 invoiceNo_;
    const std::optional<ClosingRow>& closing_;
    QString table_;
};

} // namespace

Completion completeSale(Sale& sale, const Tender& tender)
{
    if (accountBusiness(tender) && (!tender.debtor || !tender.postToDebtor))
        throw std::invalid_argument("account business needs a debtor and its posting");
    Tdm& dm = sale.dm();
    Completion result;
    const qint64 totalCents = toCents(sale.total());

    // 1. Amount check.
    const bool checked = tender.type == u"CASH" || tender.type == u"CHEQUE" || tender.type == u"VOUCHER"
                         || tender.type == u"CARD";
    if (checked && !tender.payOnAccount && totalCents != 0 && tender.amountCents < totalCents) {
        sale.setLook(ThemeManager::Look::Error);
        sale.showStatus(QStringLiteral("Short. please try again!"), StatusColour::Red);
        result.hint = "The amount of money tendered is too little, the bill total is" + centsText(totalCents)
                      + " and the amount tendered is" + centsText(tender.amountCents) + " Press"
                      + dm.reg1.readString(QStringLiteral("CLEARKEY"));
        return result;
    }

    // 2. Drawer.
    if (!dm.reg1.readString(QStringLiteral("RECEIPT_PRINTER")).isEmpty()) {
        try {
            openDrawer(dm);
        } catch (const std::exception&) {
            result.errors.append(QStringLiteral("drawer opening error"));
        }
    }

    // 3. Invoice number and kitchen.
    try {
        result.invoiceNo = dm.db1.genId(QStringLiteral("INVNOGEN"), 1);
        printKitchenOrders(dm, tender.tableNo);
    } catch (const std::exception&) {
        result.errors.append(QStringLiteral("kitchen printer error"));
    }

    // The tender and change of the closing or payment row.
    const bool account = tender.type == u"ACCOUNT";
    result.tendered = fromCents(account && !tender.payOnAccount ? totalCents : tender.amountCents);
    result.change = account || tender.payOnAccount ? 0 : fromCents(tender.amountCents - totalCents);
    std::optional<ClosingRow> closing;
    if (tender.payOnAccount)
        closing = ClosingRow{result.tendered, 0, result.tendered,
                             " ## PAYMENT ##" + tender.debtor->name + " " + centsText(tender.amountCents)};
    else if (totalCents != 0)
        closing = ClosingRow{result.tendered, result.change, fromCents(totalCents),
                             "   ## INVOICE  ##" + QString::number(result.invoiceNo) + " " + centsText(totalCents)};

    // The receipt lines do not depend on the closing row (it has no price), so they are taken
    // while the sale is still in TEMPR<n>; the posting empties it.
    try {
        consolidate(dm);
    } catch (const std::exception&) {
        result.errors.append(QStringLiteral("CONSOLODATE ERROR"));
    }

    // 4 to 6 and 10: all or nothing.
    Posting posting(dm, tender, result.invoiceNo, closing);
    PostStep step = PostStep::ClosingRow;
    try {
        fb::retryOnConflict([&] { posting.run(step); }, postingAttempts, &result.conflictsRetried);
    } catch (const std::exception&) {
        result.outcome = Completion::Outcome::NotPosted;
        result.errors.append(failureMessage(step));
        // The kitchen has had these lines; tendering the sale again must not order them twice.
        try {
            markKitchenLinesSent(dm);
        } catch (const std::exception&) {
            // Left unmarked they are ordered again at the next tender: a duplicate, nothing lost.
        }
        sale.setLook(ThemeManager::Look::Error);
        sale.refresh();
        return result;
    }
    result.outcome = Completion::Outcome::Completed;

    // 7. Change display.
    sale.setLook(ThemeManager::Look::Normal);
    sale.showStatus(QStringLiteral("Change"), StatusColour::Green);

    // 8 and 9. Receipt, after the commit: a printing failure loses nothing.
    try {
        printReceipt(dm, tender.tableNo);
    } catch (const std::exception&) {
        result.errors.append(QStringLiteral("RECEIPT PRINT ERROR"));
    }

    // 11. Reset.
    sale.clearEntry();
    sale.clearItemCount();
    sale.refresh();
    fb::Query& tables = dm.curtableqr;
    tables.setSql(QStringLiteral("select * from curtable order by tableno,username"));
    tables.open();
    tables.commit();
    result.hint = QStringLiteral("Sale complete...Ready for the next sale.");

    // 12. Stay down.
    result.logOff = dm.logonusers.value(QStringLiteral("STAYDOWN")).toString() == u"F";
    return result;
}

} // namespace kova
