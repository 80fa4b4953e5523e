#include "app/debtors/journal.h"
#include "app/data/money.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"

#include <QDateTime>

namespace kova {

double debtorBalance(fb::Transaction& tx, int debtorNo)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("select FIRST 1 * from DEBTORJNL where DEBTORNO=:acc ORDER by SEQNO DESC"));
    q.setParam(QStringLiteral("acc"), debtorNo);
    q.open();
    return q.eof() ? 0.0 : q.value(QStringLiteral("TOTAL")).toDouble();
}

double postDebtorJournal(fb::Transaction& tx, const DebtorPosting& p)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("select DEBTORNO from DEBTORS where DEBTORNO=:acc with lock"));
    q.setParam(QStringLiteral("acc"), p.debtorNo);
    q.open();
    q.close();

    const double total = roundCents(debtorBalance(tx, p.debtorNo) + p.lineValue);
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
    q.setParam(QStringLiteral("LINEVALUE"), roundCents(p.lineValue));
    q.setParam(QStringLiteral("ITEMS"), p.items);
    q.setParam(QStringLiteral("TOTAL"), total);
    q.setParam(QStringLiteral("ENDOFSALE"), p.endOfSale);
    q.setParam(QStringLiteral("REF"), p.ref.isEmpty() ? QVariant() : QVariant(p.ref));
    q.exec();
    return total;
}

} // namespace kova
