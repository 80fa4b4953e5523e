/*
 * Supplies the benchmark programs with a filled Firebird database and with figures for what their
 * work costs it. The database is built once per size under a temporary name, filled by two
 * set-based inserts and renamed when complete; later runs find it by its file name. Write costs
 * are differences between two readings, one taken when a WriteCounters is constructed and one in
 * report, divided by the iterations run in between.
 */
#include "bench/benchdata.h"
#include "app/data/delivered.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Rows are made inside the database from a cross join of number series, which is far quicker
// than a million round trips.
void fill(fb::Database& db, const DataSize& size)
{
    fb::Query q(db);
    // The series n runs from 0 to 999 and is crossed with itself, so at most 1,000,000 rows can be
    // asked for. With a = 7 and b = 42 the row is 'Item 7042' in 'Dept 2', bar code 2900000007042,
    // price 43, cost 2.5.
    q.setSql(QStringLiteral(
        "insert into ITEMS (NAME, DEPARTMENT, BARCODE, PRICE, COST, PROFFIT, VAT, ITEMCOUNT, PACKSIZE, POP, OPENPRICE)"
        " with recursive n as (select 0 i from rdb$database union all select i + 1 from n where i < 999)"
        " select first :ITEMS 'Item ' || (a.i * 1000 + b.i), 'Dept ' || mod(b.i, 20),"
        " '29' || lpad(a.i * 1000 + b.i, 11, '0'), 1 + mod(b.i, 50), 0.5 + mod(b.i, 40), 0.5, 'VAT RATE 1', 100, 1, 'F', 'F'"
        " from n a cross join n b"));
    q.setParam(QStringLiteral("ITEMS"), size.items);
    q.exec();
    q.commit();

    // Here a sets the day, Z number and invoice range, and b the item, one of the numbers 0 to
    // 999. With a = 400 and b = 237 the row is 'Item 237', dated 35 days back, Z 134 (integer
    // division), invoice 40023; ten rows share an invoice.
    q.setSql(QStringLiteral(
        "insert into JOURNAL (NAME, PRICE, QTY, USERS, DATE_, TIME_, ZNO, VOID, ALLVOID, REFUND, COST, PROFIT,"
        " VATRATE, VATAMOUNT, BARCODE, INVOICENO, TENDER, CHANGE, TTYPE, ACCOUNTNO, ACCOUNTNAME1)"
        " with recursive n as (select 0 i from rdb$database union all select i + 1 from n where i < 999)"
        " select first :ROWS 'Item ' || b.i, 1 + mod(b.i, 50), 1, 'CASHIER', current_date - mod(a.i, 365),"
        " current_time, 1 + a.i / 3, 'F', 'F', 'F', 0.5, 0.5, 'VAT RATE 1', 0.13, '29' || lpad(b.i, 11, '0'),"
        " a.i * 100 + b.i / 10, 0, 0, 'CASH', 0, ''"
        " from n a cross join n b"));
    q.setParam(QStringLiteral("ROWS"), size.journalRows);
    q.exec();
    q.commit();
}

} // namespace

QString benchDatabase(const DataSize& size)
{
    QString folder = qEnvironmentVariable("KOVA_BENCH_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/kova-bench";
    QDir().mkpath(folder);
    const QString path = QStringLiteral("%1/items%2-journal%3.fdb").arg(folder).arg(size.items).arg(size.journalRows);
    // Found by name alone: a change to fill reaches an existing file only after that file is
    // deleted.
    if (QFile::exists(path))
        return path;

    std::fprintf(stderr, "making %s (once)...\n", qPrintable(path));
    // The final name appears only after a complete fill, so an interrupted run cannot pass for a
    // finished database. What it left behind is removed before starting again.
    const QString partial = path + ".part";
    QFile::remove(partial);
    fb::Database db;
    kova::createDeliveredDatabase(db, partial, QStringLiteral("1234"));
    try {
        fill(db, size);
    } catch (...) {
        db.disconnect();
        QFile::remove(partial);
        throw;
    }
    // Closed before the rename, so the file is not moved under an open connection.
    db.disconnect();
    QFile::rename(partial, path);
    return path;
}

void measureEmptyDurableCommit(benchmark::State& state, fb::Database& db)
{
    const WriteCounters counters(db);
    for (auto _ : state) {
        fb::Transaction tx(db);
        tx.handle();
        tx.commit();
    }
    counters.report(state);
}

qint64 pageWrites(fb::Database& db)
{
    // Firebird freezes the monitoring tables at their first read in a transaction, so each reading
    // takes a new query. Read-only access keeps the reading itself out of the durable commit
    // count.
    fb::Query q(db, fb::Access::ReadOnly);
    q.setSql(QStringLiteral("select i.MON$PAGE_WRITES from MON$IO_STATS i join MON$DATABASE d"
                            " on d.MON$STAT_ID = i.MON$STAT_ID"));
    q.open();
    const qint64 writes = q.value(0).toLongLong();
    q.close();
    return writes;
}

WriteCounters::WriteCounters(fb::Database& db)
    : db_(db), commits_(db.durableCommits()), pageWrites_(pageWrites(db))
{
}

void WriteCounters::report(benchmark::State& state) const
{
    // At least 1, so a benchmark that stopped before its first iteration does not divide by zero.
    // Page writes rising from 1000 to 1600 over 50 iterations are reported as 12.
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["durable_commits"] = double(db_.durableCommits() - commits_) / n;
    state.counters["page_writes"] = double(pageWrites(db_) - pageWrites_) / n;
}

int runBenchmarks(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed; a platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
