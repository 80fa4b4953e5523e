#pragma once
// A delivered database with a large item file and a long sales journal, made once and kept for
// later benchmark runs.

#include <QString>

namespace benchmark {
class State;
}
namespace fb {
class Database;
}

namespace bench {

struct DataSize {
    int items = 100000;
    int journalRows = 1000000;
};

// The path of a database of that size, creating it first when it is not there yet.
QString benchDatabase(const DataSize& size);

// One empty transaction started and committed durably per iteration: the floor that every
// benchmark here is read against.
void measureEmptyDurableCommit(benchmark::State& state, fb::Database& db);

// What a benchmark's operations cost the database: durable commits (read-write transactions
// committed on the connection) and pages written to the database (Firebird's own statistics,
// MON$IO_STATS, of every connection the benchmark makes while db stays open). Start it before
// the loop and report after it; both figures are given per iteration, so they hold on any machine.
class WriteCounters {
public:
    explicit WriteCounters(fb::Database& db);
    void report(benchmark::State& state) const;

private:
    fb::Database& db_;
    qint64 commits_;
    qint64 pageWrites_;
};

// Pages written to the database since it was opened.
qint64 pageWrites(fb::Database& db);

// The main of a benchmark program: an offscreen GUI application (the data module applies the
// scroll-bar size and theme), then every registered benchmark.
int runBenchmarks(int argc, char** argv);

} // namespace bench
