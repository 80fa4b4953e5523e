#pragma once
// The debtors' journal carries a running balance: every posting writes TOTAL = the account's
// balance before it + its own LINEVALUE, and the balance is TOTAL of the row with the highest
// SEQNO (0 for an account without rows).

#include <QString>
#include <QVariant>

namespace fb {
class Transaction;
}

namespace kova {

struct DebtorPosting {
    int debtorNo = 0;
    QString name;        // the account name at posting time
    QString user;        // who posts
    QVariant invoiceNo;  // empty for manual postings and payments taken in the back office
    QVariant zno;
    QVariant qty;
    double lineValue = 0; // positive charges, negative payments
    QString items;        // the line's text
    QString endOfSale;    // "T" on a closing or stand-alone row
    QString ref;
};

// The account's current balance as seen by tx.
double debtorBalance(fb::Transaction& tx, int debtorNo);

// Writes one journal row in tx and returns the new balance. The account's DEBTORS row is locked
// first, so two tills posting to the same account at once cannot both build on the same
// balance: the second waits and then fails with an update conflict, to be retried.
double postDebtorJournal(fb::Transaction& tx, const DebtorPosting& posting);

} // namespace kova
