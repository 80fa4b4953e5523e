#pragma once
// Restaurant tables: opening a table by number, picking a parked one up, placing the order
// (kitchen orders, then the lines parked in TABLEDATA), the open-table list, joining tables and,
// through the completion, closing the tendered table. Plain code: the till screen shows the
// status, hint and look these leave on the sale, and database failures are thrown as fb::Error.
//
// A table at a till is held there: the till keeps a transaction open that has locked the table's
// CURTABLE row. Another till that asks for the same table meets the lock at once (no wait) and is
// refused, so two tills never work on copies of one order. The hold ends with the transaction
// that places or tenders the order, which also writes it; a till that dies or loses its
// connection takes its transaction, and so the hold, with it.

#include "platform/firebird/transaction.h"

#include <QList>
#include <QString>
#include <functional>

namespace kova {

class Sale;
class Tdm;
struct LoggedOnUser;

// This till's hold on one table.
class TableHold {
public:
    explicit TableHold(fb::Database& db);
    ~TableHold();

    enum class Lock { Held, Gone, InUse };
    // Locks the table's CURTABLE row in a transaction of its own, kept open. Gone: the table is
    // not open; InUse: another till holds it. Only one table is held at a time.
    Lock lock(int tableNo);
    // The table held, 0 for none.
    int tableNo() const { return tableNo_; }
    // Runs work in the hold's transaction and commits it: what work writes and the end of the
    // hold are one commit. An update conflict undoes work to a savepoint and runs it again, up to
    // attempts times (counting in conflicts); any other failure undoes work, keeps the hold and
    // propagates. A hold lost with a failed commit is taken again before the next work.
    void commit(const std::function<void(fb::Transaction&)>& work, int attempts = 3, int* conflicts = nullptr);
    // Gives the table up without writing anything.
    void release();

private:
    fb::Transaction tx_;
    int tableNo_ = 0;
};

// The open-table list in dm.curtableqr: every open table for a user with ALLTABLES and all
// set, otherwise the user's own tables only.
void listOpenTables(Tdm& dm, const LoggedOnUser& user, bool all = true);

class Tables {
public:
    explicit Tables(Sale& sale);
    ~Tables();

    // The table open on this till (tablelable), 0 for none ("...").
    int openTable() const { return hold_.tableNo(); }
    // The hold a completion closes the table in; nullptr with no table open.
    TableHold* hold() { return openTable() != 0 ? &hold_ : nullptr; }
    QString label() const;

    // Each returns false when refused; the status, hint and look then say why and nothing changed.
    // A new table: its CURTABLE row is written and held, the sale becomes its order.
    bool open(int tableNo);
    // A parked table: held, and its parked lines join the sale as sent to the kitchen.
    bool pickUp(int tableNo);
    // Kitchen orders of the lines not yet sent, then with a table open its whole order is parked
    // (the old parked lines replaced) and the hold ends in one commit, and only then does the sale
    // leave the till. Refused while a sale without a table has lines.
    bool place();
    // The tables' parked lines go under the lowest of tableNos, whose row and waiter stay; the
    // others' rows go. All or nothing, refused when another till holds any of them. A table open
    // on this till must be placed first.
    bool join(QList<int> tableNos);

    // The list the table screen shows, by the user's rights; "All / Mine" switches between all
    // and the user's own, starting with the user's own.
    void showOpenTables();
    void switchList();

private:
    void refuse(const QString& status, const QString& hint);
    bool refuseIfTableOpen();
    void refuseNotFound();
    void refuseInUse(int tableNo);
    bool visible(int tableNo);
    bool held(TableHold::Lock lock, int tableNo);
    bool lock(int tableNo);

    Sale& sale_;
    Tdm& dm_;
    TableHold hold_;
    bool listAll_ = true;
};

} // namespace kova
