// The ring-up primitive of the till, embedded: an item looked up, one sale line written to the
// terminal's work table and the sale total read back, all in the connection-long transaction
// that holds the work tables, on a database with a large item file and journal. An empty durable
// commit is measured in the same run; the primitive itself should commit nothing.

#include "app/data/worktables.h"
#include "bench/benchdata.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"

#include <QDateTime>
#include <benchmark/benchmark.h>

namespace {

struct Till {
    Till()
    {
        db.setPath(bench::benchDatabase({}));
        db.connect();
        kova::ensureWorkTables(db, 0);
    }
    fb::Database db;
    fb::Transaction work{db, fb::Access::TemporaryTables};
};

Till& till()
{
    static Till t;
    return t;
}

void BM_RingUpLine(benchmark::State& state)
{
    fb::Database& db = till().db;
    fb::Transaction& work = till().work;
    fb::Query item(work), line(work), total(work), clear(work);
    const bench::WriteCounters counters(db);
    item.setSql(QStringLiteral("select * from ITEMS where BARCODE=:CODE"));
    line.setSql(QStringLiteral(
        "insert into TEMPR0 (BARCODE, NAME, QTY, USERS, COST, PROFIT, PRICE, VATRATE, VATAMOUNT, PLACED, POP, KP,"
        " DATE_, TIME_, RND, DEPARTMENT) values (:BARCODE, :NAME, :QTY, :USERS, :COST, :PROFIT, :PRICE, :VATRATE,"
        " :VATAMOUNT, 'F', 'F', 0, :DATE_, :TIME_, :RND, :DEPARTMENT)"));
    total.setSql(QStringLiteral("select SUM(PRICE) from TEMPR0"));
    clear.setSql(QStringLiteral("delete from TEMPR0"));

    int lines = 0;
    double sum = 0;
    for (auto _ : state) {
        item.setParam(QStringLiteral("CODE"), QStringLiteral("29%1").arg(lines * 7919 % 100000, 11, 10, QChar('0')));
        item.open();
        line.setParam(QStringLiteral("BARCODE"), item.value(QStringLiteral("BARCODE")));
        line.setParam(QStringLiteral("NAME"), item.value(QStringLiteral("NAME")));
        line.setParam(QStringLiteral("QTY"), 1.0);
        line.setParam(QStringLiteral("USERS"), QStringLiteral("CASHIER"));
        line.setParam(QStringLiteral("COST"), item.value(QStringLiteral("COST")));
        line.setParam(QStringLiteral("PROFIT"), item.value(QStringLiteral("PROFFIT")));
        line.setParam(QStringLiteral("PRICE"), item.value(QStringLiteral("PRICE")));
        line.setParam(QStringLiteral("VATRATE"), item.value(QStringLiteral("VAT")));
        line.setParam(QStringLiteral("VATAMOUNT"), 0.0);
        const QDateTime now = QDateTime::currentDateTime();
        line.setParam(QStringLiteral("DATE_"), now.date());
        line.setParam(QStringLiteral("TIME_"), now.time());
        line.setParam(QStringLiteral("RND"), lines);
        line.setParam(QStringLiteral("DEPARTMENT"), item.value(QStringLiteral("DEPARTMENT")));
        line.exec();
        total.open();
        sum = total.value(0).toDouble();
        benchmark::DoNotOptimize(sum);

        // A sale of 40 lines ends and the work table is emptied, as the till does at tender.
        if (++lines % 40 == 0) {
            state.PauseTiming();
            clear.exec();
            state.ResumeTiming();
        }
    }
    clear.exec();
    counters.report(state);
}
BENCHMARK(BM_RingUpLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EmptyDurableCommit(benchmark::State& state)
{
    bench::measureEmptyDurableCommit(state, till().db);
}
BENCHMARK(BM_EmptyDurableCommit)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
