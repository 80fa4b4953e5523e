// Sale completion, embedded: a 20-line cash sale tendered exactly, from the tender key to the
// posting committed (closing row, stock of every line, journal, emptied work table), the receipt
// prepared and the till reset, on a database with a large item file and journal. An empty durable
// commit is measured in the same run, so the share of the commit in a completion can be read off.
// Each run adds 21 journal rows per sale to the benchmark database; it uses terminal 9's work
// tables, so it leaves the other benchmarks' sales alone.

#include "app/till/completion.h"
#include "bench/benchdata.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "tests/support/testtill.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr int saleLines = 20;

struct Till {
    Till() : till(bench::benchDatabase({}), settingsDir.filePath(QStringLiteral("kova.conf")), 9) // an empty TEMPR9
    {
        till.dm->reg1.writeString("VAT1", "15");
        till.dm->db1.setLockTimeout(10); // as at a real till
    }

    QTemporaryDir settingsDir;
    TestTill till;
};

Till& till()
{
    static Till t;
    return t;
}

void BM_CashSaleOf20Lines(benchmark::State& state)
{
    kova::Sale& sale = till().till.sale;
    const bench::WriteCounters counters(till().till.dm->db1);
    int item = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int line = 0; line < saleLines; ++line, ++item) {
            const QString code = QStringLiteral("29%1").arg(item * 7919 % 100000, 11, 10, QChar('0'));
            if (sale.ringUpBarcode(code) != kova::RingUp::Rung)
                state.SkipWithError("item not rung up");
        }
        const qint64 cents = sale.totalCents();
        state.ResumeTiming();
        const kova::Completion c = kova::completeSale(sale, {.type = "CASH", .amountCents = cents});
        if (c.outcome != kova::Completion::Outcome::Completed || !c.errors.isEmpty())
            state.SkipWithError("sale not completed");
    }
    counters.report(state);
}
BENCHMARK(BM_CashSaleOf20Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The writes a 20-line sale cannot do without, in one transaction with prepared statements: the
// stock of 20 items spread over the item file and 21 journal rows, committed. With forced writes
// every page they touch is written at the commit, so this, not an empty commit, is the floor of
// a completion.
void BM_SaleWritesAlone(benchmark::State& state)
{
    fb::Database& db = till().till.dm->db1;
    const bench::WriteCounters counters(db);
    fb::Transaction tx(db);
    fb::Query stock(tx);
    stock.setSql(QStringLiteral("UPDATE ITEMS SET SOLD=coalesce(SOLD,0)+1 WHERE BARCODE=:BARCODE"));
    fb::Query journal(tx);
    journal.setSql(QStringLiteral("INSERT INTO JOURNAL(NAME,PRICE,QTY,BARCODE,INVOICENO,ZNO) VALUES(:NAME,1,1,:BARCODE,0,0)"));
    int item = 50000;
    for (auto _ : state) {
        for (int line = 0; line <= saleLines; ++line, ++item) {
            const QString code = QStringLiteral("29%1").arg(item * 7919 % 100000, 11, 10, QChar('0'));
            if (line < saleLines) {
                stock.setParam(QStringLiteral("BARCODE"), code);
                stock.exec();
            }
            journal.setParam(QStringLiteral("NAME"), code);
            journal.setParam(QStringLiteral("BARCODE"), code);
            journal.exec();
        }
        tx.commit();
    }
    counters.report(state);
}
BENCHMARK(BM_SaleWritesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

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
