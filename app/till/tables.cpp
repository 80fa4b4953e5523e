#include "app/till/tables.h"
#include "app/data/dm.h"
#include "app/data/refusal.h"
#include "app/data/worktables.h"
#include "app/till/sale.h"
#include "app/till/tillprint.h"
#include "app/users/logon.h"
#include "platform/firebird/query.h"
#include "platform/firebird/retry.h"
#include "platform/firebird/row.h"

#include <QDateTime>
#include <algorithm>

namespace kova {

namespace {

// The sale columns a parked line keeps. PLACED is not among them: everything parked has been
// sent to the kitchen. RND is not either: a line picked up gets a new one.
constexpr const char* parkedColumns[] = {"BARCODE",  "PIC",       "NAME",    "QTY",   "USERS",
                                         "COST",     "PROFIT",    "PRICE",   "VATRATE", "VATAMOUNT",
                                         "POP",      "KP",        "AUTOMANUFACTURE", "PACKSIZE",
                                         "REPORTTO", "DATE_",     "TIME_",   "STOCKTAKECAT", "DEPARTMENT"};

// Locks the table's CURTABLE row in tx, which must not wait: a row another till holds is a
// lock conflict at once.
TableHold::Lock lockTableRow(fb::Transaction& tx, int tableNo)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("SELECT TABLENO FROM CURTABLE WHERE TABLENO=:TN WITH LOCK"));
    q.setParam(QStringLiteral("TN"), tableNo);
    try {
        q.open();
    } catch (const fb::Error& e) {
        if (e.isUpdateConflict())
            return TableHold::Lock::InUse;
        throw;
    }
    return q.eof() ? TableHold::Lock::Gone : TableHold::Lock::Held;
}

void execIn(fb::Transaction& tx, const QString& sql)
{
    fb::Query q(tx);
    q.setSql(sql);
    q.exec();
}

} // namespace

TableHold::TableHold(fb::Database& db) : tx_(db, fb::Access::ReadWrite, fb::LockWait::NoWait)
{
    // The table's sale is posted in this transaction, so it takes part in the day end's rule for
    // postings (see the completion): a day end waits while a table is held.
    tx_.reserve(QStringLiteral("JOURNAL"), fb::Reservation::SharedWrite);
}

TableHold::~TableHold() = default;

TableHold::Lock TableHold::lock(int tableNo)
{
    release();
    const Lock result = lockTableRow(tx_, tableNo);
    if (result == Lock::Held)
        tableNo_ = tableNo;
    else
        tx_.abandon();
    return result;
}

void TableHold::commit(const std::function<void(fb::Transaction&)>& work, int attempts, int* conflicts)
{
    if (!tx_.active() && lock(tableNo_) != Lock::Held)
        throw Refusal(QStringLiteral("Table %1 is no longer held by this till; nothing was written").arg(tableNo_));
    fb::retryOnConflict(
        [&] {
            execIn(tx_, QStringLiteral("SAVEPOINT TABLEWORK"));
            try {
                work(tx_);
            } catch (...) {
                try {
                    execIn(tx_, QStringLiteral("ROLLBACK TO SAVEPOINT TABLEWORK"));
                } catch (const std::exception&) {
                    tx_.abandon(); // the connection is gone, and the hold with it
                }
                throw;
            }
        },
        attempts, conflicts);
    try {
        tx_.commit();
    } catch (...) {
        tx_.abandon(); // nothing written; the hold is taken again before the next work
        throw;
    }
    tableNo_ = 0;
}

void TableHold::release()
{
    tx_.abandon();
    tableNo_ = 0;
}

void listOpenTables(Tdm& dm, const LoggedOnUser& user, bool all)
{
    fb::Query& q = dm.curtableqr;
    if (all && user.rights.contains(QStringLiteral("ALLTABLES"))) {
        q.setSql(QStringLiteral("select * from curtable order by tableno,username"));
    } else {
        q.setSql(QStringLiteral("select * from curtable WHERE USERNAME=:UN order by tableno,username"));
        q.setParam(QStringLiteral("UN"), user.name);
    }
    q.open();
    q.commit();
}

Tables::Tables(Sale& sale) : sale_(sale), dm_(sale.dm()), hold_(dm_.db1) {}

Tables::~Tables() = default;

QString Tables::label() const
{
    return openTable() != 0 ? QString::number(openTable()) : QStringLiteral("...");
}

void Tables::refuse(const QString& status, const QString& hint)
{
    sale_.setLook(SaleLook::Error);
    sale_.showStatus(status, StatusColour::Red);
    sale_.setHint(hint);
}

bool Tables::refuseIfTableOpen()
{
    if (openTable() == 0)
        return false;
    refuse(QStringLiteral(" Error -table open"), QStringLiteral("A table is already opened, you can not open it again"));
    return true;
}

void Tables::refuseNotFound()
{
    refuse(QStringLiteral(" TABLE NOT FOUND"),
           "The table selected is not found could be a finger error, press " + dm_.reg1.readString(QStringLiteral("CLEARKEY")));
}

void Tables::refuseInUse(int tableNo)
{
    refuse(QStringLiteral(" TABLE %1 IN USE").arg(tableNo),
           QStringLiteral("Table %1 is in use at another till; it can be picked up once its order has been placed or "
                          "tendered there")
               .arg(tableNo));
}

// The table's CURTABLE row as this user may see it: open, and theirs unless they have ALLTABLES.
bool Tables::visible(int tableNo)
{
    fb::Query q(dm_.db1, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("SELECT * FROM CURTABLE WHERE TABLENO=:TN"));
    q.setParam(QStringLiteral("TN"), tableNo);
    q.open();
    return !q.eof()
           && (q.value(QStringLiteral("USERNAME")).toString() == sale_.user().name
               || sale_.user().rights.contains(QStringLiteral("ALLTABLES")));
}

// True when the table is held; otherwise the refusal that says why.
bool Tables::held(TableHold::Lock lock, int tableNo)
{
    switch (lock) {
    case TableHold::Lock::Held:
        return true;
    case TableHold::Lock::Gone:
        refuseNotFound();
        return false;
    case TableHold::Lock::InUse:
        refuseInUse(tableNo);
        return false;
    }
    return false;
}

bool Tables::lock(int tableNo)
{
    return held(hold_.lock(tableNo), tableNo);
}

bool Tables::open(int tableNo)
{
    if (refuseIfTableOpen())
        return false;
    // 0 stands for no table everywhere (the receipt, the kitchen orders), so it is no number to open.
    if (tableNo <= 0) {
        refuse(QStringLiteral(" Error -no table number"),
               QStringLiteral("Type the table number first, then open the table"));
        return false;
    }
    {
        fb::Query q(dm_.db1, fb::Access::ReadOnly);
        q.setSql(QStringLiteral("SELECT * FROM CURTABLE WHERE TABLENO=:TN"));
        q.setParam(QStringLiteral("TN"), tableNo);
        q.open();
        if (!q.eof()) {
            refuse(QStringLiteral("ERROR %1 TABLE EXISTS,").arg(tableNo),
                   QStringLiteral("This table number is already in use on the system possibly by another waiter."));
            return false;
        }
    }
    // The row is committed before it is held, so every till sees the number taken at once; a till
    // that opened the same number meanwhile makes the insert fail on the unique number.
    fb::Transaction tx(dm_.db1);
    const QDateTime now = QDateTime::currentDateTime();
    fb::insertRow(tx, QStringLiteral("CURTABLE"),
                  {{QStringLiteral("TABLENO"), tableNo},
                   {QStringLiteral("USERNAME"), sale_.user().name},
                   {QStringLiteral("DATECREATE"), QDateTime(now.date(), QTime(0, 0))},
                   {QStringLiteral("TIMECREATE"), now}});
    tx.commit();
    if (!lock(tableNo))
        return false;
    sale_.setHint(QStringLiteral("This table is now open and ready to use, ring up products on the tab then press place "
                                 "order when done"));
    return true;
}

bool Tables::pickUp(int tableNo)
{
    if (refuseIfTableOpen())
        return false;
    if (!visible(tableNo)) {
        refuseNotFound();
        return false;
    }
    if (!lock(tableNo))
        return false;
    // One statement, so the parked lines join the sale all together or not at all. The work
    // transaction reads what was committed last, and no other till can change it while this one
    // holds the table.
    QString columns;
    QString values;
    for (const char* column : parkedColumns) {
        const QString name = QLatin1String(column);
        columns += name + u',';
        values += (name == u"KP" ? QStringLiteral("coalesce(KP,0)") : name) + u',';
    }
    try {
        fb::Query copy(dm_.worktx);
        copy.setSql("INSERT INTO " + workTableName(WorkTable::Tempr, dm_.terminal()) + " (" + columns
                    + "PLACED,RND) SELECT " + values + "'T',rand() FROM TABLEDATA WHERE TABLENO=:TN");
        copy.setParam(QStringLiteral("TN"), tableNo);
        copy.exec();
    } catch (...) {
        hold_.release();
        throw;
    }
    sale_.refresh();
    sale_.showStatus({}, StatusColour::Plain);
    sale_.setHint(QStringLiteral("The table selected has been re-opened add more items, once complete tender the bill or "
                                 "place the order"));
    return true;
}

bool Tables::place()
{
    const QString saleTable = workTableName(WorkTable::Tempr, dm_.terminal());
    fb::Query lines(dm_.worktx);
    lines.setSql("select * from " + saleTable + " order by date_,time_");
    lines.open();
    lines.fetchAll();
    if (openTable() == 0 && lines.rowCount() > 0) {
        refuse(QStringLiteral(" Error -no table open"),
               QStringLiteral("The place order button or table switching function can only be used when a table is "
                              "currently open."));
        return false;
    }
    // A kitchen printer that fails stops the placing with the lines unmarked, so the next try
    // sends them again instead of parking an order the kitchen never had.
    printKitchenOrders(dm_, openTable(), dm_.db1.genId(QStringLiteral("INVNOGEN"), 0));
    markKitchenLinesSent(dm_);
    if (openTable() != 0) {
        const int tableNo = openTable();
        std::vector<fb::Row> parked;
        for (lines.first(); !lines.eof(); lines.next()) {
            fb::Row row{{QStringLiteral("TABLENO"), tableNo}};
            for (const char* column : parkedColumns)
                row.emplace_back(QLatin1String(column), lines.value(QLatin1String(column)));
            parked.push_back(std::move(row));
        }
        hold_.commit([&](fb::Transaction& tx) {
            fb::Query q(tx);
            q.setSql(QStringLiteral("delete from tabledata where tableno=:tn"));
            q.setParam(QStringLiteral("tn"), tableNo);
            q.exec();
            for (const fb::Row& row : parked)
                fb::insertRow(tx, QStringLiteral("TABLEDATA"), row);
        });
        // Parked: only a lost connection can keep the lines on the till, and it takes them with it.
        try {
            execIn(dm_.worktx, "DELETE FROM " + saleTable);
        } catch (const std::exception& e) {
            throw Refusal(QStringLiteral("The order of table %1 is placed; its lines stay on this till until it is started "
                                         "again and must not be placed again: %2")
                              .arg(tableNo)
                              .arg(QString::fromUtf8(e.what())));
        }
        sale_.refresh();
        sale_.showStatus({}, StatusColour::Plain);
    }
    sale_.setHint(QStringLiteral("The order has been saved ready for the next transaction, use the table button to "
                                 "re-open the table"));
    return true;
}

bool Tables::join(QList<int> tableNos)
{
    if (refuseIfTableOpen())
        return false;
    std::ranges::sort(tableNos);
    tableNos.erase(std::unique(tableNos.begin(), tableNos.end()), tableNos.end());
    if (tableNos.size() < 2) {
        refuse(QStringLiteral(" Error -join"), QStringLiteral("Tick two or more tables to join them together"));
        return false;
    }
    for (int tableNo : tableNos) {
        if (!visible(tableNo)) {
            refuseNotFound();
            return false;
        }
    }
    // All in one transaction that waits for nothing: a table another till holds refuses the join
    // and nothing changes.
    fb::Transaction tx(dm_.db1, fb::Access::ReadWrite, fb::LockWait::NoWait);
    for (int tableNo : tableNos)
        if (!held(lockTableRow(tx, tableNo), tableNo))
            return false;
    const int lowest = tableNos.front();
    fb::Query q(tx);
    for (int tableNo : tableNos.mid(1)) {
        q.setSql(QStringLiteral("UPDATE TABLEDATA SET TABLENO=:LOWEST WHERE TABLENO=:TN"));
        q.setParam(QStringLiteral("LOWEST"), lowest);
        q.setParam(QStringLiteral("TN"), tableNo);
        q.exec();
        q.setSql(QStringLiteral("DELETE FROM CURTABLE WHERE TABLENO=:TN"));
        q.setParam(QStringLiteral("TN"), tableNo);
        q.exec();
    }
    tx.commit();
    listOpenTables(dm_, sale_.user(), listAll_);
    sale_.setLook(SaleLook::Normal);
    sale_.setHint(QStringLiteral("The tables have been joined together as table %1").arg(lowest));
    return true;
}

void Tables::showOpenTables()
{
    listAll_ = true;
    listOpenTables(dm_, sale_.user(), listAll_);
}

void Tables::switchList()
{
    listAll_ = !listAll_;
    listOpenTables(dm_, sale_.user(), listAll_);
}

} // namespace kova
