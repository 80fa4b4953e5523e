#pragma once
// A delivered database with a large item file and a long sales journal, made once and kept for
// later benchmark runs.

#include <QString>

namespace bench {

struct DataSize {
    int items = 100000;
    int journalRows = 1000000;
};

// The path of a database of that size, creating it first when it is not there yet.
QString benchDatabase(const DataSize& size);

} // namespace bench
