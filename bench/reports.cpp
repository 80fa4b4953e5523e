// Reports on the benchmark database (a million journal rows over 334 Z numbers, 1000 trading
// days): the on-screen Refresh of the current Z, the trading-day list, the day end without its
// preview (figures, prepare, save, print to a loopback printer, the Z advanced) and an item
// sales report over 30 Z numbers, beside an empty durable commit. Each day end advances the Z
// number of the benchmark database.

#include "app/reports/dayend.h"
#include "app/reports/reports.h"
#include "bench/benchdata.h"
#include "platform/firebird/database.h"
#include "platform/report/report.h"
#include "tests/support/privatecups.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Site {
    Site()
    {
        qputenv("KOVA_DIR", kovaDir.path().toUtf8());
        db.setPath(bench::benchDatabase({}));
        db.connect();
    }
    QTemporaryDir kovaDir;
    fb::Database db;
};

Site& site()
{
    static Site s;
    return s;
}

void BM_RefreshCurrentZ(benchmark::State& state)
{
    fb::Database& db = site().db;
    const bench::WriteCounters counters(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(kova::zTotals(db, kova::currentZ(db)));
    counters.report(state);
}
BENCHMARK(BM_RefreshCurrentZ)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TradingDayList(benchmark::State& state)
{
    fb::Database& db = site().db;
    const bench::WriteCounters counters(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(kova::zDays(db));
    counters.report(state);
}
BENCHMARK(BM_TradingDayList)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_DayEndWithoutPreview(benchmark::State& state)
{
    static PrivateCups cups;
    fb::Database& db = site().db;
    const bench::WriteCounters counters(db);
    for (auto _ : state) {
        kova::Report report;
        const kova::Reading r = kova::runDayEnd(db, report, PrivateCups::receiptPrinter);
        if (!r.printProblem.isEmpty())
            state.SkipWithError(qPrintable(r.printProblem));
    }
    counters.report(state);
}
BENCHMARK(BM_DayEndWithoutPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ItemSalesOver30Z(benchmark::State& state)
{
    fb::Database& db = site().db;
    const bench::WriteCounters counters(db);
    for (auto _ : state) {
        kova::Report report;
        kova::prepareRangeReport(db, report, kova::RangeReport::ItemSales, {100, 129});
    }
    counters.report(state);
}
BENCHMARK(BM_ItemSalesOver30Z)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_EmptyDurableCommit(benchmark::State& state)
{
    bench::measureEmptyDurableCommit(state, site().db);
}
BENCHMARK(BM_EmptyDurableCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
