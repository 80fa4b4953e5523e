#pragma once
// A till as tests and benchmarks drive it: a data module (makeTestTdm) started on a database,
// the first user logged on, the sale engine activated and the print pictures open, as the till
// screen leaves them.

#include "app/data/dm.h"
#include "app/till/sale.h"

#include <memory>

// Makes the first user (MANAGER) the logged-on user: dm.logonusers holds its row.
void logOnFirstUser(kova::Tdm& dm);

struct TestTill {
    TestTill(const QString& databasePath, const QString& settingsFile, int terminal);

    std::unique_ptr<kova::Tdm> dm;
    kova::Sale sale;
};
