#pragma once
// Customer accounts in the back office and at the till: the debtor records (DEBTORS), the
// office's postings to an account, the enquiry's journal rows, the reprint of a sale on account
// and the till's statement. Failures throw: Refusal for what the user typed or chose, fb::Error
// from the database, ReportError from a template; a write that throws has changed nothing.

#include "app/debtors/journal.h"

#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace fb {
class Database;
class Query;
}

namespace kova {

class Report;
class Tdm;

// All debtors ordered by NAME1 into q, every row fetched, the last one current (the one a
// posting or a selection uses until another is chosen).
void openDebtors(fb::Query& q);
// The current row of a debtor list; nullopt when the list is empty.
std::optional<Debtor> currentDebtor(const fb::Query& q);
// Makes the first debtor with this NAME1 current; false when there is none.
bool moveToDebtorName(fb::Query& q, const QString& name1);

// The picture work file in the kova folder: a debtor's picture is saved there as a bitmap and
// the file's bytes are what PIC stores.
QString debtorPictureFile();

// The edit panel of the debtor details as typed.
struct DebtorEdit {
    QString name1;
    QString name2;
    QString creditLimit; // a number
    QString number;      // a whole number, the account's identity
    QImage picture;      // null: no picture is stored
    // The number of the debtor being edited; nullopt when a new debtor is added.
    std::optional<qint64> editing;
};

// Saves the debtor under its number in one transaction (the old record under that number goes
// only when the new one is written), retried on an update conflict. Refused before anything is
// written: a number that is not a whole number, a credit limit that is not a number, and a
// number that another debtor holds (a new debtor, or one whose number was changed). The journal
// is not touched. Throws std::runtime_error naming the work file when the picture cannot pass
// through it.
void saveDebtor(fb::Database& db, const DebtorEdit& edit);

// Deletes the debtor's record; its journal rows stay.
void deleteDebtor(fb::Database& db, qint64 number);

// The transaction types of the postings screen, in the order the list shows them; debits raise
// the balance, credits lower it.
const QStringList& postingTypes();

// The office's posting: one journal row for the debtor, closing ("T"), with the value typed
// (digits with up to two decimals) as a debit or a credit by its type, ITEMS the type, a space
// and the signed value in the currency format, REF the reference. Refused with nothing written
// when no debtor is chosen, the type is none of postingTypes() or the value is not an amount.
// Retried with a fresh transaction while another terminal is posting to the same account.
// Returns the new balance in cents.
qint64 postToDebtor(fb::Database& db, const std::optional<Debtor>& debtor, const QString& type,
                    const QString& value, const QString& ref, const QString& user);

// The enquiry: the debtor's closing rows by SEQNO, the newest current (its TOTAL is the balance).
void openClosingRows(fb::Query& q, qint64 debtorNo);
// The rows of one till sale on account by SEQNO.
void openSaleRows(fb::Query& q, qint64 invoiceNo);
// DEBTREPRINT.frf over the sale's rows (an open query from openSaleRows), prepared for the preview.
void prepareDebtorReprint(Report& report, fb::Query& saleRows);

// The balance brought forward to a statement: TOTAL of the account's latest row dated before
// start, 0 when there is none.
qint64 broughtForward(fb::Database& db, qint64 debtorNo, const QDate& start);
// The till's statement: this terminal's TEMPR<n>, which must hold no sale, gets the balance
// brought forward and then each closing row from start on, ministate.frf is prepared over those
// rows, and the work table is emptied again whatever happened.
void prepareStatement(Tdm& dm, Report& report, const Debtor& debtor, const QDate& start, const QString& user);

} // namespace kova
