// Start-up of the data module on a terminal that has run before: settings, connection, theme
// and the work tables, as the program does before its logon window shows and again after a setup
// Save. The work tables are there already, so a start should write next to nothing; the counters
// show what it costs the database beside the time.

#include "app/data/dm.h"
#include "bench/benchdata.h"
#include "tests/support/testtdm.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_DataModuleStart(benchmark::State& state)
{
    QTemporaryDir settingsDir;
    const QString database = bench::benchDatabase({});
    auto dm = makeTestTdm(database, settingsDir.filePath(QStringLiteral("kova.conf")), 8);
    dm->DataModuleCreate(); // the terminal's first start makes its work tables
    // Held open, so the database and its statistics stay while the data module reconnects.
    fb::Database observer;
    observer.setPath(database);
    observer.connect();
    const bench::WriteCounters counters(dm->db1);
    for (auto _ : state) {
        dm->DataModuleCreate();
        if (!dm->db1.connected())
            state.SkipWithError("not connected");
    }
    counters.report(state);
}
BENCHMARK(BM_DataModuleStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
