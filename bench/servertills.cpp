// Four tills on one database served by a private Firebird server, all selling one hot item at
// the same time, each sale with one item of the till's own beside it: completed sales per second
// and postings retried because another till held the hot item's row. The stock figures are
// checked afterwards, so a fast but wrong run is reported as an error.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/till/completion.h"
#include "app/till/sale.h"
#include "app/till/tillprint.h"
#include "bench/benchdata.h"
#include "platform/firebird/query.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/runsql.h"
#include "tests/support/testtill.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <latch>
#include <thread>

namespace {

constexpr int tillCount = 4;
constexpr int salesPerTill = 100;
const QString hotItem = QStringLiteral("10");

QString ownItem(int terminal)
{
    return QStringLiteral("2%1").arg(terminal);
}

struct Till : TestTill {
    Till(const QString& path, const QString& settingsFile, int terminal)
        : TestTill(path, settingsFile, terminal), terminal(terminal)
    {
        dm->db1.setLockTimeout(10); // as at a real till
    }

    void sell()
    {
        for (int i = 0; i < salesPerTill; ++i) {
            if (sale.ringUpBarcode(hotItem) != kova::RingUp::Rung
                || sale.ringUpBarcode(ownItem(terminal)) != kova::RingUp::Rung) {
                ++failures;
                return;
            }
            const kova::Completion c = kova::completeSale(sale, {.type = "CASH", .amountCents = 500});
            conflicts += c.conflictsRetried;
            if (c.outcome == kova::Completion::Outcome::Completed)
                ++completed;
            else
                ++failures;
        }
    }

    int terminal;
    int completed = 0;
    int failures = 0;
    int conflicts = 0;
};

void BM_FourTillsSellOneHotItem(benchmark::State& state)
{
    PrivateFirebird server;
    fb::Database db;
    kova::createDeliveredDatabase(db, server.filePath(QStringLiteral("kova.fdb")), QStringLiteral("2468"));
    const auto addItem = [&](const QString& barcode, double price) {
        runSql(db,
               "insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD, ITEMCOUNT)"
               " values (:B, :B, 'Bar', :P, 1, 0, 'VAT RATE 1', 1, 0, 100000)",
               {{"B", barcode}, {"P", price}});
    };
    addItem(hotItem, 3.00);
    for (int t = 1; t <= tillCount; ++t)
        addItem(ownItem(t), 2.00);
    db.disconnect();
    const QString path = server.databasePath(QStringLiteral("kova.fdb"));

    QTemporaryDir settings;
    std::vector<std::unique_ptr<Till>> tills;
    for (int t = 1; t <= tillCount; ++t)
        tills.push_back(std::make_unique<Till>(path, settings.filePath(QStringLiteral("till%1.conf").arg(t)), t));
    // Templates are copied into place on first use; these tills share one process, so once, before.
    kova::printReceipt(*tills.front()->dm, 0, 0);

    int completed = 0, failures = 0, conflicts = 0;
    for (auto _ : state) {
        std::latch start(tillCount);
        std::vector<std::thread> threads;
        for (auto& till : tills)
            threads.emplace_back([&start, t = till.get()] {
                start.arrive_and_wait();
                t->sell();
            });
        for (std::thread& t : threads)
            t.join();
    }
    for (const auto& till : tills) {
        completed += till->completed;
        failures += till->failures;
        conflicts += till->conflicts;
    }

    server.setCredentials(db);
    db.setPath(path);
    db.connect();
    fb::Query q(db);
    q.setSql(QStringLiteral("select SOLD from ITEMS where BARCODE = :B"));
    q.setParam(QStringLiteral("B"), hotItem);
    q.open();
    if (failures != 0)
        state.SkipWithError("a sale was not completed");
    else if (q.value(0).toInt() != completed)
        state.SkipWithError("the hot item's stock does not add up");
    q.commit();
    state.counters["sales"] = completed;
    state.counters["sales_per_s"] = benchmark::Counter(completed, benchmark::Counter::kIsRate);
    state.counters["conflicts_retried"] = conflicts;
}
BENCHMARK(BM_FourTillsSellOneHotItem)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
