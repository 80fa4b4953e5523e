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

// The main of a benchmark program: an offscreen GUI application (the data module applies the
// scroll-bar size and theme), then every registered benchmark.
int runBenchmarks(int argc, char** argv);

} // namespace bench
