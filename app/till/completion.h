#pragma once
// Completion of a sale at a tender key: amount check, drawer, invoice number, kitchen orders,
// the posting (closing row, stock, sales journal, debtor side, emptying of TEMPR<n> and of the
// open table) as one transaction retried on update conflicts, then the change, the receipt and
// the reset. Plain code: the till screen shows what the returned Completion says.

#include "app/debtors/journal.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace fb {
class Transaction;
}

namespace kova {

class Sale;
class TableHold;

struct Tender {
    QString type;              // "CASH", "CARD", "CHEQUE", "VOUCHER" or "ACCOUNT"
    qint64 amountCents = 0;    // the amount tendered (EDIT1), or paid on account
    bool payOnAccount = false; // a payment received on account instead of a sale
    std::optional<Debtor> debtor{}; // required for "ACCOUNT" and payments on account
    // The open table, nullptr for none: the posting closes it in the hold's transaction, so the
    // table stays open and held when the posting fails.
    TableHold* table = nullptr;
    // Posts TEMPR<n> (read through dm.worktx, the closing row included) to DEBTORJNL, rows in
    // date and time order, for account business, in the completion's transaction; the posting it is given has the debtor, user, invoice and Z
    // number filled, the line fields are the hook's to fill per row. Throws to roll the whole
    // completion back. Required with a debtor.
    std::function<void(fb::Transaction&, const DebtorPosting&)> postToDebtor{};
};

struct Completion {
    enum class Outcome {
        Short,      // the amount tendered is below the total; nothing happened
        NotPosted,  // the posting failed and was rolled back; the sale is still on the till
        Completed,  // posted and committed (printing messages may still be in errors)
    };
    Outcome outcome = Outcome::Short;
    // Error boxes in the order they showed ("drawer opening error", "POST ERROR", ...).
    QStringList errors;
    QString hint;        // the hint title; names the cause of a document that did not print
    qint64 invoiceNo = 0; // 0 when none was taken
    qint64 tenderedCents = 0; // TENDERED
    qint64 changeCents = 0;   // CHANGE, and TOTAL once completed
    bool logOff = false; // the user has STAYDOWN "F": back to the logon screen
    int conflictsRetried = 0; // postings run again because another till held the same rows
};

// Runs the completion for the sale on this till, for the sale's user. A completed sale's invoice
// number becomes dm.lastInvoiceNo. Throws std::invalid_argument for account business without a
// debtor or debtor posting.
Completion completeSale(Sale& sale, const Tender& tender);

} // namespace kova
