/*
 * Reads and writes the debtor records and their journal for the office screens and the till. The
 * open functions load a caller's query and leave the cursor where the screens expect it, while the
 * writing functions check their input first and then run a whole transaction per attempt inside
 * retryOnConflict. Balances are handled as whole cents and converted where a column is read or
 * written. A statement takes a detour: journal rows are copied into the terminal's work table, the
 * report is prepared from there, and the table is emptied again.
 */
#include "app/debtors/debtors.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/refusal.h"
#include "app/data/worktables.h"
#include "app/users/userstore.h"
#include "platform/firebird/query.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/row.h"
#include "platform/firebird/transaction.h"
#include "platform/report/report.h"
#include "platform/settings/paths.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <cmath>

namespace kova {

namespace {

// Surrounding spaces are ignored. The text is read as a 32-bit int although the result is wider,
// so 2147483647 is accepted and 2147483648 is refused as not a whole number.
qint64 wholeNumber(const QString& text, const QString& what)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok)
        throw Refusal(QStringLiteral("The %1 \"%2\" is not a whole number.").arg(what, text));
    return number;
}

double number(const QString& text, const QString& what)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // The finite check also shuts out text that converts to infinity or NaN.
    if (!ok || !std::isfinite(value))
        throw Refusal(QStringLiteral("The %1 \"%2\" is not a number.").arg(what, text));
    return value;
}

// Who holds the number in tx, locked so that no one else saves under it meanwhile.
std::optional<QString> holderOf(fb::Transaction& tx, qint64 number)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("SELECT NAME1 FROM DEBTORS WHERE DEBTORNO = :D WITH LOCK"));
    q.setParam(QStringLiteral("D"), number);
    q.open();
    if (q.eof())
        return std::nullopt;
    // A holder whose NAME1 is null still comes back as an empty string, not as nullopt, so the
    // number counts as taken.
    return q.value(0).toString();
}

} // namespace

void openDebtors(fb::Query& q)
{
    q.setSql(QStringLiteral("select * from debtors order by name1"));
    q.open();
    q.fetchAll();
    // Rows count from 0, so with 5 debtors this is row 4. It relies on fetchAll having brought in
    // every row first.
    q.moveTo(q.rowCount() - 1);
}

std::optional<Debtor> currentDebtor(const fb::Query& q)
{
    if (!q.isOpen() || q.eof())
        return std::nullopt;
    return Debtor{q.value(QStringLiteral("DEBTORNO")).toLongLong(), q.value(QStringLiteral("NAME1")).toString()};
}

// Compares whole names, case included, from the top of the list. When nothing matches, the current
// row is not moved.
bool moveToDebtorName(fb::Query& q, const QString& name1)
{
    const int column = q.fieldIndex(QStringLiteral("NAME1"));
    for (int row = 0; row < q.rowCount(); ++row)
        if (q.valueAt(row, column).toString() == name1)
            return q.moveTo(row);
    return false;
}

QString debtorPictureFile()
{
    return QDir(kovaDir()).filePath(QStringLiteral("debtorpic.bmp"));
}

void saveDebtor(fb::Database& db, const DebtorEdit& edit)
{
    // Both conversions come before the picture is handled and before a transaction starts, so a
    // typing error touches neither the work file nor the database.
    const qint64 debtorNo = wholeNumber(edit.number, QStringLiteral("debtor number"));
    const double creditLimit = number(edit.creditLimit, QStringLiteral("credit limit"));
    // No picture: PIC stays null, and the work file is left alone.
    const QVariant pic = edit.picture.isNull() ? QVariant() : QVariant(bmpBytes(edit.picture, debtorPictureFile()));
    // Each attempt builds its own transaction and repeats the holder check, since another terminal
    // may have taken the number in between. The picture bytes were made once above and are reused.
    fb::retryOnConflict([&] {
        fb::Transaction tx(db);
        // An empty editing differs from every number, so an added debtor is refused whenever a
        // holder exists. Editing 12 and keeping 12 passes; editing 12 and typing 15 is refused if
        // 15 is held.
        if (const auto holder = holderOf(tx, debtorNo); holder && edit.editing != debtorNo)
            throw Refusal(QStringLiteral("The debtor number %1 already belongs to %2. Choose another number.")
                              .arg(debtorNo)
                              .arg(*holder));
        // The record is replaced, not updated: deleted if present, then inserted with the columns
        // listed below. A column added to DEBTORS must be added to this list too, or an edit will
        // drop its value. Both steps share one transaction, so the old record is lost only if the
        // new one is committed.
        fb::Query q(tx);
        q.setSql(QStringLiteral("DELETE FROM DEBTORS WHERE DEBTORNO = :D"));
        q.setParam(QStringLiteral("D"), debtorNo);
        q.exec();
        fb::insertRow(tx, QStringLiteral("DEBTORS"),
                      {{QStringLiteral("NAME1"), edit.name1},
                       {QStringLiteral("NAME2"), edit.name2},
                       {QStringLiteral("PIC"), pic},
                       {QStringLiteral("CREDITLIMIT"), creditLimit},
                       {QStringLiteral("DEBTORNO"), debtorNo}});
        tx.commit();
    });
}

// A number with no record deletes nothing and still commits without an error.
void deleteDebtor(fb::Database& db, qint64 number)
{
    fb::retryOnConflict([&] {
        fb::Transaction tx(db);
        fb::Query q(tx);
        q.setSql(QStringLiteral("DELETE FROM DEBTORS WHERE DEBTORNO = :D"));
        q.setParam(QStringLiteral("D"), number);
        q.exec();
        tx.commit();
    });
}

// The order is part of the logic, not just the display: postToDebtor tells credits from debits by
// position, so inserting or moving an entry means changing the test there.
const QStringList& postingTypes()
{
    static const QStringList types{QStringLiteral("Balance brought forward (debit)"), QStringLiteral("Payment (credit)"),
                                   QStringLiteral("Journal Credit"), QStringLiteral("Journal Debit")};
    return types;
}

qint64 postToDebtor(fb::Database& db, const std::optional<Debtor>& debtor, const QString& type, const QString& value,
                    const QString& ref, const QString& user)
{
    if (!debtor)
        throw Refusal(QStringLiteral("Choose a debtor to post to; nothing was posted."));
    // The type must match an entry exactly; the prompt text of the postings screen is not in the
    // list and gives -1.
    const qsizetype kind = postingTypes().indexOf(type);
    if (kind < 0)
        throw Refusal(QStringLiteral("Choose a transaction type from the list; nothing was posted."));
    const std::optional<qint64> cents = entryCents(value.trimmed());
    if (!cents)
        throw Refusal(QStringLiteral("The value \"%1\" is not an amount (digits with up to two decimals); nothing was "
                                     "posted.")
                          .arg(value));
    // Positions 1 and 2 are the payment and the journal credit. An amount of 2500 cents is
    // therefore posted as -2500 for a payment and as 2500 for a balance brought forward.
    const bool credit = kind == 1 || kind == 2;
    DebtorPosting p;
    p.debtorNo = debtor->number;
    p.name = debtor->name;
    p.user = user;
    p.lineCents = credit ? -*cents : *cents;
    p.items = type + QLatin1Char(' ') + currencyText(p.lineCents);
    // Marks the row as closing, which is what openClosingRows and prepareStatement select on;
    // without it the posting would appear in neither.
    p.endOfSale = QStringLiteral("T");
    p.ref = ref;
    // The posting is filled in once outside the retry, while the total comes from
    // postDebtorJournal anew in each attempt, so the balance returned belongs to the attempt that
    // committed.
    return fb::retryOnConflict(
        [&] {
            fb::Transaction tx(db);
            const qint64 total = postDebtorJournal(tx, p);
            tx.commit();
            return total;
        },
        fb::postingAttempts);
}

void openClosingRows(fb::Query& q, qint64 debtorNo)
{
    q.setSql(QStringLiteral("select DATE_, TIME_, ITEMS, LINEVALUE, TOTAL, INVOICENO, USERS, REF, SEQNO from DEBTORJNL"
                            " where DEBTORNO=:D and ENDOFSALE='T' order by SEQNO"));
    q.setParam(QStringLiteral("D"), debtorNo);
    q.open();
    q.fetchAll();
    q.moveTo(q.rowCount() - 1);
}

// Takes all rows of the invoice, not just the closing one, so the single items of the sale are
// listed too.
void openSaleRows(fb::Query& q, qint64 invoiceNo)
{
    q.setSql(QStringLiteral("select DATE_, TIME_, QTY, ITEMS, LINEVALUE, TOTAL, INVOICENO, NAME, DEBTORNO, USERS,"
                            " ENDOFSALE, SEQNO from DEBTORJNL where INVOICENO=:I order by SEQNO"));
    q.setParam(QStringLiteral("I"), invoiceNo);
    q.open();
    q.fetchAll();
}

// The report is given the address of saleRows, not a copy, so the query has to stay alive and open
// while the report uses it.
void prepareDebtorReprint(Report& report, fb::Query& saleRows)
{
    if (!saleRows.isOpen())
        throw Refusal(QStringLiteral("Choose a sale on account in the upper list first."));
    report.loadFromFile(templatePath(QStringLiteral("DEBTREPRINT.frf")));
    report.setDataSet(QStringLiteral("DEBTREPRINT"), &saleRows);
    report.prepare();
}

// The date test is strict, because rows dated on start belong to the statement itself. With totals
// of 100, 150 and 90 on the 1st, 3rd and 7th and a start on the 5th, the result is 150, in cents.
qint64 broughtForward(fb::Database& db, qint64 debtorNo, const QDate& start)
{
    fb::Query q(db, fb::Access::ReadOnly);
    q.setSql(QStringLiteral(
        "select FIRST 1 TOTAL from DEBTORJNL where DEBTORNO=:D and DATE_ < :S ORDER by SEQNO DESC"));
    q.setParam(QStringLiteral("D"), debtorNo);
    q.setParam(QStringLiteral("S"), start);
    q.open();
    const qint64 total = q.eof() ? 0 : toCents(q.value(0).toDouble());
    q.commit();
    return total;
}

void prepareStatement(Tdm& dm, Report& report, const Debtor& debtor, const QDate& start, const QString& user)
{
    // Loaded first, so a template that fails to load throws before the work table is touched.
    report.loadFromFile(templatePath(QStringLiteral("ministate.frf")));
    const QString table = workTableName(WorkTable::Tempr, dm.terminal());
    fb::Query lines(dm.worktx);
    lines.setSql("select count(*) from " + table);
    // This check must stay outside the try block below: its handler empties the work table, which
    // would wipe out the sale that the refusal is meant to protect.
    lines.open();
    if (lines.value(0).toInt() != 0)
        throw Refusal(QStringLiteral("A statement cannot be printed while a sale is on the till."));

    // The rows keep the order they are added in by their time, a millisecond apart.
    const QDateTime now = QDateTime::currentDateTime();
    int added = 0;
    // Each row carries a balance, not the amount of the movement, in both TOTAL and PRICE. The
    // counter gives the first row the time now, the second now plus 1 ms and so on; the date is
    // taken from the same moment, so the order also holds across midnight.
    const auto add = [&](const QString& name, qint64 totalCents) {
        const QDateTime at = now.addMSecs(added++);
        fb::insertRow(dm.worktx, table,
                      {{QStringLiteral("USERS"), user},
                       {QStringLiteral("NAME"), name.left(50)},
                       {QStringLiteral("TOTAL"), fromCents(totalCents)},
                       {QStringLiteral("PRICE"), fromCents(totalCents)},
                       {QStringLiteral("ACCOUNTNO"), debtor.number},
                       {QStringLiteral("ACCOUNTNAME1"), debtor.name},
                       {QStringLiteral("DATE_"), at.date()},
                       {QStringLiteral("TIME_"), at.time()}});
    };
    const auto empty = [&] {
        fb::Query clear(dm.worktx);
        clear.setSql("DELETE FROM " + table);
        clear.exec();
    };
    try {
        // The opening balance goes in first and so gets the earliest time, which puts it at the
        // head of the statement.
        add(QStringLiteral("BALANCE BROUGHT FORWARD "), broughtForward(dm.db1, debtor.number, start));
        fb::Query rows(dm.db1, fb::Access::ReadOnly);
        rows.setSql(QStringLiteral("select ITEMS, TOTAL from DEBTORJNL where DEBTORNO=:D and DATE_ >= :S"
                                   " and ENDOFSALE='T' order by SEQNO"));
        rows.setParam(QStringLiteral("D"), debtor.number);
        rows.setParam(QStringLiteral("S"), start);
        rows.open();
        rows.fetchAll();
        for (; !rows.eof(); rows.next())
            add(rows.value(0).toString(), toCents(rows.value(1).toDouble()));
        rows.commit();

        // The query that counted the rows is used again to read them back, sorted by the times
        // that add() gave them.
        lines.setSql("select * from " + table + " order by DATE_, TIME_");
        lines.open();
        lines.fetchAll();
        report.setDataSet(QStringLiteral("statement"), &lines);
        report.prepare();
    } catch (...) {
        // Clears the rows added so far before passing the error on; left behind, they would make
        // the next statement refuse as if a sale were on the till.
        empty();
        throw;
    }
    empty();
}

} // namespace kova
