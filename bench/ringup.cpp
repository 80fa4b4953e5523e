// The ring-up primitive of the till, embedded: one sale line written to the terminal's work
// table and committed, then the sale total read back, on a database with a large item file and
// journal. An empty durable commit is measured in the same run, so the share of the commit in a
// ring-up can be read off.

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
        const QString table = kova::workTableName(kova::WorkTable::Tempr, 0);
        fb::Query ddl(db);
        try {
            ddl.setSql("drop table " + table);
            ddl.exec();
            ddl.commit();
        } catch (const fb::Error&) {
            ddl.rollback();
        }
        ddl.setSql("create table " + table + "(" + kova::workTableColumns(kova::WorkTable::Tempr) + ")");
        ddl.exec();
        ddl.commit();
    }
    fb::Database db;
};

Till& till()
{
    static Till t;
    return t;
}

void BM_RingUpLine(benchmark::State& state)
{
    fb::Database& db = till().db;
    fb::Query item(db), line(db), total(db), clear(db);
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
        item.commit();
        line.exec();
        line.commit();
        total.open();
        sum = total.value(0).toDouble();
        total.commit();
        benchmark::DoNotOptimize(sum);

        // A sale of 40 lines ends and the work table is emptied, as the till does at tender.
        if (++lines % 40 == 0) {
            state.PauseTiming();
            clear.exec();
            clear.commit();
            state.ResumeTiming();
        }
    }
    clear.exec();
    clear.commit();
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
