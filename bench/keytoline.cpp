// Key to line on the till, embedded: from the product key (or an item button) to the sale line
// written and committed, the total read back and the sale grid reopened on its last line, on a
// database with a large item file and journal; and the look-up dialog's list on that item file. An empty durable commit is measured in the same
// run, so the share of the commit in a key press can be read off.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/stock/itemlook.h"
#include "app/till/sale.h"
#include "bench/benchdata.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "tests/support/testtill.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A weighed label for a deli item that the benchmark adds to the item file for its run.
const QString deliCode = QStringLiteral("5101");
const QString deliLabel = QStringLiteral("20510100074.57");

struct Till {
    Till() : till(bench::benchDatabase({}), settingsDir.filePath(QStringLiteral("kova.conf")), 0)
    {
        till.dm->reg1.writeString("VAT1", "15");
        run("delete from ITEMS where BARCODE=:B");
        run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT) values (:B, 'Mature Cheddar',"
            " 'Deli', 14.90, 8.00, 6.90, 'VAT RATE 1')");
    }
    ~Till() { run("delete from ITEMS where BARCODE=:B"); }

    void run(const char* sql)
    {
        fb::Query q(till.dm->db1);
        q.setSql(QString::fromLatin1(sql));
        q.setParam(QStringLiteral("B"), deliCode);
        q.exec();
        q.commit();
    }

    QTemporaryDir settingsDir;
    TestTill till;
};

Till& till()
{
    static Till t;
    return t;
}

// A sale of 40 lines ends and the work table is emptied, as the till does at tender.
void endSaleEvery40(benchmark::State& state, int lines)
{
    if (lines % 40 != 0)
        return;
    state.PauseTiming();
    fb::Query clear(till().till.dm->worktx);
    clear.setSql(QStringLiteral("delete from TEMPR0"));
    clear.exec();
    state.ResumeTiming();
}

// An item button: the item's own barcode looked up among 100,000 items.
void BM_ItemButtonToLine(benchmark::State& state)
{
    kova::Sale& sale = till().till.sale;
    const bench::WriteCounters counters(till().till.dm->db1);
    int lines = 0;
    for (auto _ : state) {
        const QString code = QStringLiteral("29%1").arg(lines * 7919 % 100000, 11, 10, QChar('0'));
        if (sale.ringUpBarcode(code) != kova::RingUp::Rung)
            state.SkipWithError("item not rung up");
        endSaleEvery40(state, ++lines);
    }
    counters.report(state);
}
BENCHMARK(BM_ItemButtonToLine)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The product key with a scanned weighed label: the layouts read, the label decoded, the item
// looked up and the line priced by weight.
void BM_WeighedLabelToLine(benchmark::State& state)
{
    kova::Sale& sale = till().till.sale;
    const bench::WriteCounters counters(till().till.dm->db1);
    int lines = 0;
    for (auto _ : state) {
        if (sale.ringUp(deliLabel) != kova::RingUp::Rung)
            state.SkipWithError("label not rung up");
        endSaleEvery40(state, ++lines);
    }
    counters.report(state);
}
BENCHMARK(BM_WeighedLabelToLine)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The look-up dialog: it opens on every item by name, and each letter typed requeries the list;
// a screenful of 20 items is fetched for the grid. Every item of the benchmark data starts with
// "It", so the two-letter prefix matches all 100,000 of them (by name; the barcodes start "29").
constexpr int lookupScreenful = 20;

void BM_LookupOpen(benchmark::State& state)
{
    for (auto _ : state) {
        kova::ItemLookup lookup(till().till.dm->db1);
        if (lookup.itemlookqr.fetchMore(lookupScreenful - 1) != lookupScreenful - 1)
            state.SkipWithError("too few items");
    }
}
BENCHMARK(BM_LookupOpen)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LookupRequeryTwoLetterPrefix(benchmark::State& state)
{
    kova::ItemLookup lookup(till().till.dm->db1);
    for (auto _ : state) {
        lookup.search(QStringLiteral("It"));
        if (lookup.itemlookqr.fetchMore(lookupScreenful - 1) != lookupScreenful - 1)
            state.SkipWithError("too few items");
    }
}
BENCHMARK(BM_LookupRequeryTwoLetterPrefix)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EmptyDurableCommit(benchmark::State& state)
{
    bench::measureEmptyDurableCommit(state, till().till.dm->db1);
}
BENCHMARK(BM_EmptyDurableCommit)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
