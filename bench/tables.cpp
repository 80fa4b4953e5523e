// Restaurant tables, embedded: a parked table of 20 lines picked up onto the till and its order
// placed again, on a database with a large item file and journal. Placing rewrites the whole
// parked order and ends the table's hold in one durable commit; picking up only locks the table
// and copies its lines into the work table. An empty durable commit is measured in the same run.
// It uses terminal 8's work tables and table 9001, and removes the table when it ends.

#include "app/till/tables.h"
#include "bench/benchdata.h"
#include "tests/support/runsql.h"
#include "tests/support/testtill.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int parkedLines = 20;
constexpr int tableNo = 9001;

struct Till {
    Till() : till(bench::benchDatabase({}), settingsDir.filePath(QStringLiteral("kova.conf")), 8), tables(till.sale)
    {
        till.dm->reg1.writeString("VAT1", "15");
        till.dm->db1.setLockTimeout(10); // as at a real till
    }

    QTemporaryDir settingsDir;
    TestTill till;
    kova::Tables tables;
};

Till& till()
{
    static Till t;
    return t;
}

void BM_PickUpAndPlaceTableOf20Lines(benchmark::State& state)
{
    Till& t = till();
    runSql(t.till.dm->db1, "delete from TABLEDATA where TABLENO = :T", {{"T", tableNo}});
    runSql(t.till.dm->db1, "delete from CURTABLE where TABLENO = :T", {{"T", tableNo}});
    if (!t.tables.open(tableNo)) {
        state.SkipWithError("table not opened");
        return;
    }
    for (int line = 0; line < parkedLines; ++line) {
        const QString code = QStringLiteral("29%1").arg(line * 7919 % 100000, 11, 10, QChar('0'));
        if (t.till.sale.ringUpBarcode(code) != kova::RingUp::Rung)
            state.SkipWithError("item not rung up");
    }
    if (!t.tables.place())
        state.SkipWithError("order not placed");
    const bench::WriteCounters counters(t.till.dm->db1);
    for (auto _ : state) {
        if (!t.tables.pickUp(tableNo) || !t.tables.place())
            state.SkipWithError("table not picked up and placed");
    }
    counters.report(state);
    runSql(t.till.dm->db1, "delete from TABLEDATA where TABLENO = :T", {{"T", tableNo}});
    runSql(t.till.dm->db1, "delete from CURTABLE where TABLENO = :T", {{"T", tableNo}});
}
BENCHMARK(BM_PickUpAndPlaceTableOf20Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EmptyDurableCommit(benchmark::State& state)
{
    bench::measureEmptyDurableCommit(state, till().till.dm->db1);
}
BENCHMARK(BM_EmptyDurableCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
