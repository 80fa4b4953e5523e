// The back office on a full item file (100,000 items): opening the item screen with its first
// panels, one keystroke of a search that makes a two-letter prefix, a goods-received ADD, the
// post of a full stock take and the cost of sales over it.
// An empty durable commit is measured in the same run as the floor of the ADD. The screen is
// built offscreen; the list fetches only the rows its page shows.

#include "app/data/dm.h"
#include "app/stock/grv.h"
#include "app/stock/itemsscreen.h"
#include "app/stock/stocktake.h"
#include "bench/benchdata.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/panelgrid.h"
#include "tests/support/testtdm.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Office {
    Office() : dm(makeTestTdm(bench::benchDatabase({}), settingsDir.filePath(QStringLiteral("kova.conf")), 10))
    {
        dm->reg1.writeString("VAT1", "15");
        dm->DataModuleCreate();
    }

    QTemporaryDir settingsDir;
    kova::ScriptedDialogs dialogs; // an error is recorded, not shown
    std::unique_ptr<kova::Tdm> dm;
};

Office& office()
{
    static Office o;
    return o;
}

void BM_EmptyDurableCommit(benchmark::State& state)
{
    bench::measureEmptyDurableCommit(state, office().dm->db1);
}
BENCHMARK(BM_EmptyDurableCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_OpenItemScreen(benchmark::State& state)
{
    kova::Tdm& dm = *office().dm;
    const bench::WriteCounters counters(dm.db1);
    for (auto _ : state) {
        kova::TITEMS screen(dm);
        screen.FormActivate();
        if (!screen.grid1->panel(0)->isVisibleTo(&screen) || screen.itemsqr.rowCount() > 1000)
            state.SkipWithError("the first page is not shown, or more than it was read");
    }
    counters.report(state);
}
BENCHMARK(BM_OpenItemScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// "I" is in the box; the measured keystroke makes it "It", which every item name starts with.
void BM_SearchKeystroke(benchmark::State& state)
{
    kova::Tdm& dm = *office().dm;
    kova::TITEMS screen(dm);
    screen.FormActivate();
    const bench::WriteCounters counters(dm.db1);
    for (auto _ : state) {
        state.PauseTiming();
        screen.STARTINGWITH->setText(QStringLiteral("I"));
        state.ResumeTiming();
        screen.STARTINGWITH->setText(QStringLiteral("It"));
        if (screen.itemsqr.eof() || !screen.grid1->panel(0)->text().startsWith(QLatin1String("Item")))
            state.SkipWithError("the found items are not shown");
    }
    counters.report(state);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_GoodsReceivedAdd(benchmark::State& state)
{
    kova::Tdm& dm = *office().dm;
    const bench::WriteCounters counters(dm.db1);
    int item = 0;
    for (auto _ : state) {
        const QString code = QStringLiteral("29%1").arg(item++ * 7919 % 100000, 11, 10, QChar('0'));
        kova::receiveGoods(dm, {code, 6, 1150});
    }
    counters.report(state);
}
BENCHMARK(BM_GoodsReceivedAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// Every item of the file, with a count pending on the grid.
void BM_StockTakePost(benchmark::State& state)
{
    kova::Tdm& dm = *office().dm;
    const bench::WriteCounters counters(dm.db1);
    for (auto _ : state) {
        const kova::PostedStockTake posted = kova::postStockTake(dm, QString(), {{QStringLiteral("2900000000007"), std::nullopt, 3.0}});
        state.counters["items"] = posted.items;
    }
    counters.report(state);
}
BENCHMARK(BM_StockTakePost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_CostOfSales(benchmark::State& state)
{
    kova::Tdm& dm = *office().dm;
    const std::vector<kova::StockTakeEntry> entries = kova::stockTakeEntries(dm.db1);
    if (entries.empty()) {
        state.SkipWithError("no stock take posted");
        return;
    }
    const bench::WriteCounters counters(dm.db1);
    for (auto _ : state)
        kova::fillCostOfSales(dm, entries.back());
    counters.report(state);
}
BENCHMARK(BM_CostOfSales)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
