#pragma once
// The debtors' journal carries a running balance: every posting writes TOTAL = the account's
// balance before it + its own LINEVALUE, and the balance is TOTAL of the row with the highest
// SEQNO (0 for an account without rows). postDebtorJournal is the one writer of that journal:
// the back office's postings and the till's account sales and payments all go through it.

#include <QString>
#include <QVariant>

namespace fb {
class Database;
class Transaction;
}

namespace kova {

class Tdm;

// A customer account as the till and the postings name it.
struct Debtor {
    qint64 number = 0; // DEBTORNO
    QString name;      // NAME1
    bool operator==(const Debtor&) const = default;
};

struct DebtorPosting {
    qint64 debtorNo = 0;
    QString name;        // the account name at posting time
    QString user;        // who posts
    QVariant invoiceNo;  // empty for back-office postings
    QVariant zno;
    QVariant qty;
    qint64 lineCents = 0; // positive charges, negative payments and credits
    QString items;        // the line's text
    QString endOfSale;    // "T" on a closing or stand-alone row
    QVariant ref;         // empty on till rows
};

// The account's current balance as seen by tx, in cents.
qint64 debtorBalance(fb::Transaction& tx, qint64 debtorNo);
// The same in a read-only transaction of its own.
qint64 debtorBalance(fb::Database& db, qint64 debtorNo);

// Writes one journal row in tx and returns the new balance in cents. The account's DEBTORS row
// is locked first, in tx, and the latest row read after the lock: two writers on one account
// (tills, the office) take turns, and the second waits and then fails with an update conflict
// that its caller retries with a fresh transaction. Throws Refusal when the account has no
// DEBTORS row, fb::Error when the database refuses.
qint64 postDebtorJournal(fb::Transaction& tx, const DebtorPosting& posting);

// The till's account business, in the completion's transaction: each row of this terminal's
// TEMPR<n> (read through dm.worktx, item lines first, the closing or payment row last) becomes
// one journal row of the posting's debtor, user, invoice and Z number. A sale line is worth its
// PRICE; a payment (payment true) is worth minus the amount paid (TENDER of its row).
void postWorkTableToDebtor(Tdm& dm, fb::Transaction& tx, const DebtorPosting& sale, bool payment);

} // namespace kova
