/*
 * Keeps the running balance of debtor accounts in DEBTORJNL, calculating in whole cents.
 * postDebtorJournal locks the debtor, reads the latest TOTAL through debtorBalance, adds the line
 * and inserts the new row. postWorkTableToDebtor feeds it the rows of a till's work table one
 * after the other. The functions that take a transaction leave its commit to the caller; the
 * balance overload that takes a database opens and commits its own.
 */
#include "app/debtors/journal.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/refusal.h"
#include "app/data/worktables.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"

#include <QDateTime>

namespace kova {

qint64 debtorBalance(fb::Transaction& tx, qint64 debtorNo)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("select FIRST 1 * from DEBTORJNL where DEBTORNO=:acc ORDER by SEQNO DESC"));
    q.setParam(QStringLiteral("acc"), debtorNo);
    q.open();
    return q.eof() ? 0 : toCents(q.value(QStringLiteral("TOTAL")).toDouble());
}

qint64 debtorBalance(fb::Database& db, qint64 debtorNo)
{
    fb::Transaction tx(db, fb::Access::ReadOnly);
    const qint64 balance = debtorBalance(tx, debtorNo);
    tx.commit();
    return balance;
}

qint64 postDebtorJournal(fb::Transaction& tx, const DebtorPosting& p)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("SELECT DEBTORNO FROM DEBTORS WHERE DEBTORNO = :D WITH LOCK"));
    q.setParam(QStringLiteral("D"), p.debtorNo);
    q.open();
    if (q.eof())
        throw Refusal(QStringLiteral("There is no debtor with the number %1; nothing was posted.").arg(p.debtorNo));
    q.close();

    // A balance of 150.00 and a payment of 50.00 give 15000 - 5000 = 10000 cents, so the row
    // stores LINEVALUE -50.00 and TOTAL 100.00.
    const qint64 total = debtorBalance(tx, p.debtorNo) + p.lineCents;
    const QDateTime now = QDateTime::currentDateTime();
    q.setSql(QStringLiteral(
        "insert into DEBTORJNL (INVOICENO,DEBTORNO,NAME,USERS,DATE_,TIME_,ZNO,QTY,LINEVALUE,ITEMS,TOTAL,ENDOFSALE,REF)"
        " values (:INVOICENO,:DEBTORNO,:NAME,:USERS,:DATE_,:TIME_,:ZNO,:QTY,:LINEVALUE,:ITEMS,:TOTAL,:ENDOFSALE,:REF)"));
    q.setParam(QStringLiteral("INVOICENO"), p.invoiceNo);
    q.setParam(QStringLiteral("DEBTORNO"), p.debtorNo);
    q.setParam(QStringLiteral("NAME"), p.name);
    q.setParam(QStringLiteral("USERS"), p.user);
    q.setParam(QStringLiteral("DATE_"), now.date());
    q.setParam(QStringLiteral("TIME_"), now.time());
    q.setParam(QStringLiteral("ZNO"), p.zno);
    q.setParam(QStringLiteral("QTY"), p.qty);
    q.setParam(QStringLiteral("LINEVALUE"), fromCents(p.lineCents));
    // Only the first 60 characters are kept; longer text is cut, not refused.
    q.setParam(QStringLiteral("ITEMS"), p.items.left(60));
    q.setParam(QStringLiteral("TOTAL"), fromCents(total));
    q.setParam(QStringLiteral("ENDOFSALE"), p.endOfSale);
    q.setParam(QStringLiteral("REF"), p.ref);
    q.exec();
    return total;
}

void postWorkTableToDebtor(Tdm& dm, fb::Transaction& tx, const DebtorPosting& sale, bool payment)
{
    fb::Query rows(dm.worktx);
    rows.setSql("SELECT * from " + workTableName(WorkTable::Tempr, dm.terminal())
                + " order by ENDOFSALE nulls first, date_,time_");
    rows.open();
    rows.fetchAll();
    for (; !rows.eof(); rows.next()) {
        // Debtor, name, invoice, Z number and REF stay as given in sale; the fields set below, the
        // user among them, come from the row.
        DebtorPosting line = sale;
        line.qty = rows.value(QStringLiteral("QTY"));
        line.lineCents = payment ? -toCents(rows.value(QStringLiteral("TENDER")).toDouble())
                                 : toCents(rows.value(QStringLiteral("PRICE")).toDouble());
        line.items = rows.value(QStringLiteral("NAME")).toString();
        line.user = rows.value(QStringLiteral("USERS")).toString();
        line.endOfSale = rows.value(QStringLiteral("ENDOFSALE")).toString();
        // Each call sees the row the previous one inserted in tx: from a balance of 100.00, rows
        // priced 20.00 and 5.00 get TOTAL 120.00 and 125.00.
        postDebtorJournal(tx, line);
    }
}

} // namespace kova
