#include "app/till/completion.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/worktables.h"
#include "app/debtors/journal.h"
#include "app/till/barcode.h"
#include "app/till/sale.h"
#include "app/till/tables.h"
#include "app/till/tillprint.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/row.h"
#include "platform/firebird/transaction.h"

#include <QDateTime>
#include <cmath>
#include <stdexcept>

namespace kova {

namespace {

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
    qint64 tenderCents = 0;
    qint64 changeCents = 0;
    qint64 totalCents = 0;
    QString name;
};

class Posting {
public:
    Posting(Tdm& dm, const Tender& tender, const QString& user, qint64 invoiceNo)
        : dm_(dm), tender_(tender), user_(user), invoiceNo_(invoiceNo),
          table_(workTableName(WorkTable::Tempr, dm.terminal()))
    {
    }

    // One try: every write in tx, which the caller commits or not at all. The sale's lines,
    // closing row included, are read from the work table, which only this connection's worktx
    // sees; the posting leaves them there.
    void run(PostStep& step, fb::Transaction& tx)
    {
        const QDateTime now = QDateTime::currentDateTime();
        step = PostStep::SalesJournal;
        // Read once, so a day end at another till cannot split the sale across two Z numbers.
        fb::Query zno(tx);
        zno.setSql(QStringLiteral("select gen_id(zno,0) from rdb$database"));
        zno.open();
        const qint64 znoValue = zno.value(0).toLongLong();

        // The lines as rung, the closing row last whatever the clock did meanwhile; each journal
        // row a millisecond after the one before, so its date and time keep the sale's order.
        fb::Query rows(dm_.worktx);
        rows.setSql("SELECT * from " + table_ + " order by ENDOFSALE nulls first, date_,time_");
        rows.open();
        rows.fetchAll();
        for (int n = 0; !rows.eof(); rows.next(), ++n) {
            moveStock(tx, rows);
            writeJournal(tx, rows, znoValue, now.addMSecs(n));
        }

        if (accountBusiness(tender_)) {
            step = PostStep::DebtorJournal;
            DebtorPosting posting;
            posting.debtorNo = tender_.debtor->number;
            posting.name = tender_.debtor->name;
            posting.user = user_;
            posting.invoiceNo = invoiceNo_;
            posting.zno = znoValue;
            tender_.postToDebtor(tx, posting);
        }

        step = PostStep::SalesJournal;
        if (tender_.table) {
            fb::Query clear(tx);
            for (const char* sql : {"delete from tabledata where tableno=:tn", "DELETE FROM CURTABLE WHERE TABLENO=:TN"}) {
                clear.setSql(QLatin1String(sql));
                clear.setParam(QStringLiteral("TN"), tender_.table->tableNo());
                clear.exec();
            }
        }
    }

private:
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

    void writeJournal(fb::Transaction& tx, const fb::Query& line, qint64 zno, const QDateTime& now)
    {
        // NULL numbers go in as 0 and NULL texts as empty; amounts are taken to cents once, here.
        fb::Row row;
        for (const char* field : {"PRICE", "COST", "PROFIT", "VATAMOUNT", "TENDER", "CHANGE"})
            row.emplace_back(QLatin1String(field), roundCents(line.value(QLatin1String(field)).toDouble()));
        row.emplace_back(QStringLiteral("QTY"), line.value(QStringLiteral("QTY")).toDouble());
        for (const char* field : {"NAME", "USERS", "VATRATE", "BARCODE", "ENDOFSALE", "STOCKTAKECAT", "DEPARTMENT"})
            row.emplace_back(QLatin1String(field), line.value(QLatin1String(field)).toString());
        const double total = roundCents(line.value(QStringLiteral("TOTAL")).toDouble());
        const bool account = accountBusiness(tender_);
        row.insert(row.end(), {{QStringLiteral("TOTAL"), total != 0 ? QVariant(total) : QVariant()},
                               {QStringLiteral("DATE_"), now.date()},
                               {QStringLiteral("TIME_"), now.time()},
                               {QStringLiteral("ZNO"), zno},
                               {QStringLiteral("VOID"), QStringLiteral("F")},
                               {QStringLiteral("ALLVOID"), QStringLiteral("F")},
                               {QStringLiteral("REFUND"), QStringLiteral("F")},
                               {QStringLiteral("INVOICENO"), invoiceNo_},
                               {QStringLiteral("TTYPE"), tender_.type},
                               {QStringLiteral("ACCOUNTNO"), account ? tender_.debtor->number : 0},
                               {QStringLiteral("ACCOUNTNAME1"), account ? tender_.debtor->name : QString()}});
        fb::insertRow(tx, QStringLiteral("JOURNAL"), row);
    }

    Tdm& dm_;
    const Tender& tender_;
    const QString& user_;
    qint64 invoiceNo_;
    QString table_;
};

// The steps of one completion, in their order; each leaves what it did in the result.
class CompletionRun {
public:
    CompletionRun(Sale& sale, const Tender& tender)
        : sale_(sale), dm_(sale.dm()), tender_(tender), totalCents_(sale.totalCents()),
          tableNo_(tender.table ? tender.table->tableNo() : 0)
    {
    }

    Completion run()
    {
        // 1. Amount check.
        if (isShort())
            return shortTender();
        openDrawerStep();
        if (!takeInvoiceNo())
            return notPosted();
        printKitchenStep();
        prepareClosingRow();
        consolidateStep();
        if (!post())
            return notPosted();
        completed();
        return result_;
    }

private:
    bool isShort() const
    {
        const bool checked = tender_.type == u"CASH" || tender_.type == u"CHEQUE" || tender_.type == u"VOUCHER"
                             || tender_.type == u"CARD";
        return checked && !tender_.payOnAccount && totalCents_ != 0 && tender_.amountCents < totalCents_;
    }

    Completion shortTender()
    {
        sale_.setLook(SaleLook::Error);
        sale_.showStatus(QStringLiteral("Short. please try again!"), StatusColour::Red);
        result_.hint = "The amount of money tendered is too little, the bill total is" + centsText(totalCents_)
                       + " and the amount tendered is" + centsText(tender_.amountCents) + " Press"
                       + dm_.reg1.readString(QStringLiteral("CLEARKEY"));
        return result_;
    }

    // 2. Drawer.
    void openDrawerStep()
    {
        if (dm_.reg1.readString(QStringLiteral("RECEIPT_PRINTER")).isEmpty())
            return;
        try {
            openDrawer(dm_);
        } catch (const std::exception&) {
            result_.errors.append(QStringLiteral("drawer opening error"));
        }
    }

    // 3. The sale's own invoice number: every document and row of this sale carries it. Without
    // one nothing is posted.
    bool takeInvoiceNo()
    {
        try {
            result_.invoiceNo = dm_.db1.genId(QStringLiteral("INVNOGEN"), 1);
            return true;
        } catch (const std::exception& e) {
            result_.errors.append(QStringLiteral("INVOICE NUMBER ERROR"));
            failure_ = QStringLiteral("No invoice number could be taken: ") + QString::fromUtf8(e.what());
            return false;
        }
    }

    void printKitchenStep()
    {
        try {
            printKitchenOrders(dm_, tableNo_, result_.invoiceNo);
        } catch (const std::exception& e) {
            printingFailed(QStringLiteral("kitchen printer error"), e);
        }
    }

    // The tender and change of the closing or payment row.
    void prepareClosingRow()
    {
        const bool account = tender_.type == u"ACCOUNT";
        result_.tenderedCents = account && !tender_.payOnAccount ? totalCents_ : tender_.amountCents;
        result_.changeCents = account || tender_.payOnAccount ? 0 : tender_.amountCents - totalCents_;
        if (tender_.payOnAccount)
            closing_ = ClosingRow{result_.tenderedCents, 0, result_.tenderedCents,
                                  " ## PAYMENT ##" + tender_.debtor->name + " " + centsText(tender_.amountCents)};
        else if (totalCents_ != 0)
            closing_ = ClosingRow{result_.tenderedCents, result_.changeCents, totalCents_,
                                  "   ## INVOICE  ##" + QString::number(result_.invoiceNo) + " "
                                      + centsText(totalCents_)};
    }

    // The receipt lines do not depend on the closing row (it has no price), so they are taken
    // while the sale is still in TEMPR<n>; the posting empties it.
    void consolidateStep()
    {
        try {
            consolidate(dm_);
        } catch (const std::exception&) {
            result_.errors.append(QStringLiteral("CONSOLODATE ERROR"));
        }
    }

    // 4 to 6 and 10: the closing row joins the sale's lines, then one transaction posts them,
    // committed or not at all; only then do the lines leave the till.
    bool post()
    {
        PostStep step = PostStep::ClosingRow;
        try {
            if (closing_)
                writeClosingRow();
            Posting posting(dm_, tender_, sale_.user().name, result_.invoiceNo);
            if (tender_.table) {
                // The table's hold ends with the posting's commit: no other till can take the
                // table between the two.
                tender_.table->commit([&](fb::Transaction& tx) { posting.run(step, tx); }, fb::postingAttempts,
                                      &result_.conflictsRetried);
            } else {
                fb::retryOnConflict(
                    [&] {
                        fb::Transaction tx(dm_.db1);
                        // The day end reserves the journal for protected write while it reads a Z
                        // and advances the number: this posting either ends before that reading
                        // starts (and is in it) or starts after the advance (and reads the new Z).
                        tx.reserve(QStringLiteral("JOURNAL"), fb::Reservation::SharedWrite);
                        posting.run(step, tx);
                        tx.commit();
                    },
                    fb::postingAttempts, &result_.conflictsRetried);
            }
        } catch (const std::exception&) {
            result_.errors.append(failureMessage(step));
            undoClosingRow();
            // The kitchen has had these lines; tendering the sale again must not order them twice.
            try {
                markKitchenLinesSent(dm_);
            } catch (const std::exception&) {
                // Left unmarked they are ordered again at the next tender: a duplicate, nothing lost.
            }
            return false;
        }
        // Posted: from here on the sale counts as completed whatever happens. The lines belong to
        // this connection, so only a lost connection can keep them, and it takes them with it;
        // should it happen, the cashier is told the sale is posted and must not be tendered again.
        try {
            fb::Query clear(dm_.worktx);
            clear.setSql("DELETE FROM " + saleTable());
            clear.exec();
        } catch (const std::exception& e) {
            result_.errors.append(QStringLiteral("The sale is posted; do not tender it again. Its lines stay on the "
                                                 "till until it is started again: ")
                                  + QString::fromUtf8(e.what()));
        }
        return true;
    }

    QString saleTable() const { return workTableName(WorkTable::Tempr, dm_.terminal()); }

    void writeClosingRow()
    {
        const QDateTime now = QDateTime::currentDateTime();
        fb::Row row{{QStringLiteral("TENDER"), fromCents(closing_->tenderCents)},
                    {QStringLiteral("CHANGE"), fromCents(closing_->changeCents)},
                    {QStringLiteral("USERS"), sale_.user().name},
                    {QStringLiteral("TOTAL"), fromCents(closing_->totalCents)},
                    {QStringLiteral("NAME"), closing_->name}};
        if (tender_.payOnAccount)
            row.insert(row.end(), {{QStringLiteral("PRICE"), 0},
                                   {QStringLiteral("ACCOUNTNO"), tender_.debtor->number},
                                   {QStringLiteral("ACCOUNTNAME1"), tender_.debtor->name}});
        row.insert(row.end(), {{QStringLiteral("ENDOFSALE"), QStringLiteral("T")},
                               {QStringLiteral("DATE_"), now.date()},
                               {QStringLiteral("TIME_"), now.time()}});
        fb::insertRow(dm_.worktx, saleTable(), row);
    }

    // A sale that was not posted stays on the till as it was: without its closing row, which
    // the next tender writes anew. Item lines never carry ENDOFSALE "T".
    void undoClosingRow()
    {
        if (!closing_)
            return;
        try {
            fb::Query q(dm_.worktx);
            q.setSql("DELETE FROM " + saleTable() + " WHERE ENDOFSALE='T'");
            q.exec();
        } catch (const std::exception&) {
            // The connection is gone, and the sale with it.
        }
    }

    Completion notPosted()
    {
        result_.outcome = Completion::Outcome::NotPosted;
        sale_.setLook(SaleLook::Error);
        sale_.refresh();
        if (!failure_.isEmpty())
            result_.hint = failure_;
        return result_;
    }

    void completed()
    {
        result_.outcome = Completion::Outcome::Completed;
        dm_.lastInvoiceNo = result_.invoiceNo;

        // 7. Change display.
        sale_.setLook(SaleLook::Normal);
        sale_.showStatus(QStringLiteral("Change"), StatusColour::Green);

        // 8 and 9. Receipt, after the commit: a printing failure loses nothing.
        try {
            printReceipt(dm_, tableNo_, result_.invoiceNo);
        } catch (const std::exception& e) {
            printingFailed(QStringLiteral("RECEIPT PRINT ERROR"), e);
        }

        // 11. Reset; TOTAL shows the change (7) until the next sale begins.
        sale_.startNextSale(result_.changeCents);
        listOpenTables(dm_, sale_.user());
        result_.hint = failure_.isEmpty() ? QStringLiteral("Sale complete...Ready for the next sale.")
                                          : QStringLiteral("Sale complete. ") + failure_;
        if (!failure_.isEmpty())
            sale_.showStatus(result_.errors.last(), StatusColour::Red);

        // 12. Stay down.
        result_.logOff = !sale_.user().staysDown;
    }

    // A document that did not print: its error box, and its cause for the status line and hint.
    void printingFailed(const QString& error, const std::exception& cause)
    {
        result_.errors.append(error);
        const QString text = error + QStringLiteral(": ") + QString::fromUtf8(cause.what());
        failure_ = failure_.isEmpty() ? text : failure_ + QStringLiteral("; ") + text;
    }

    Sale& sale_;
    Tdm& dm_;
    const Tender& tender_;
    const qint64 totalCents_;
    const int tableNo_; // the open table, 0 for none; read before the posting closes it
    Completion result_;
    std::optional<ClosingRow> closing_;
    QString failure_; // what went wrong, for the hint title
};

} // namespace

Completion completeSale(Sale& sale, const Tender& tender)
{
    if (accountBusiness(tender) && (!tender.debtor || !tender.postToDebtor))
        throw std::invalid_argument("account business needs a debtor and its posting");
    return CompletionRun(sale, tender).run();
}

} // namespace kova
