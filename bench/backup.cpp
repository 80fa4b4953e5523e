// Backup and restore of the benchmark database (100,000 items, 1,000,000 journal rows) through
// the services, beside gbak run on the same file in the same run: the services do the same work
// in the engine, so they should take about as long. Restore includes putting the restored file
// in place of the live one.

#include "app/reports/backup.h"
#include "bench/benchdata.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Files {
    QTemporaryDir dir;
    QString live = dir.filePath(QStringLiteral("kova.fdb"));
    QString backup = dir.filePath(QStringLiteral("kova.gbk"));
    Files() { QFile::copy(bench::benchDatabase({}), live); }
};

Files& files()
{
    static Files f;
    return f;
}

const fb::ServiceLogin login{QStringLiteral("SYSDBA"), {}};

void BM_ServiceBackup(benchmark::State& state)
{
    for (auto _ : state)
        fb::backupDatabase(files().live, files().backup, login, {});
}

void BM_ServiceRestore(benchmark::State& state)
{
    if (!QFile::exists(files().backup))
        fb::backupDatabase(files().live, files().backup, login, {});
    for (auto _ : state)
        kova::restoreBackup(login, files().backup, files().live, {});
}

void gbak(benchmark::State& state, const QStringList& args)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gbak")).isEmpty()) {
        state.SkipWithError("gbak is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("gbak"), args + QStringList{"-user", "SYSDBA"});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
    }
}

void BM_GbakBackup(benchmark::State& state)
{
    gbak(state, {"-b", files().live, files().dir.filePath("gbak.gbk")});
}

void BM_GbakRestore(benchmark::State& state)
{
    gbak(state, {"-rep", files().backup, files().dir.filePath("gbak.fdb")});
}

BENCHMARK(BM_ServiceBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GbakBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ServiceRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GbakRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
