#pragma once
// A till as tests and benchmarks drive it: a data module (makeTestTdm) started on a database,
// the first user logged on, the sale engine of that user activated and the print pictures open,
// as the till screen leaves them. Settings are read when they are used, so a test may still
// write them afterwards (all but TERMINAL).

#include "app/data/dm.h"
#include "app/till/sale.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/runsql.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Makes the first user (MANAGER) the logged-on user: dm.logonusers holds its row.
void logOnFirstUser(kova::Tdm& dm);

struct TestTill {
    // openPrice answers the open-price dialog (0: the item's own price).
    TestTill(const QString& databasePath, const QString& settingsFile, int terminal,
             std::function<qint64()> openPrice = [] { return qint64(0); });

    std::unique_ptr<kova::Tdm> dm;
    kova::Sale sale;
};

// A test of the till on a fresh delivered database, with scripted dialogs; startTill() opens it.
class TillTest : public ::testing::Test {
protected:
    void startTill(int terminal, std::function<qint64()> openPrice = [] { return qint64(0); })
    {
        till = std::make_unique<TestTill>(d.path(), settingsDir.filePath(QStringLiteral("kova.conf")), terminal,
                                          std::move(openPrice));
        dm = till->dm.get();
        sale = &till->sale;
    }

    void run(const char* sql, const SqlParams& params = {}) { runSql(dm->db1, sql, params); }
    // A statement on the till's own work tables, which only its worktx sees.
    void work(const char* sql, const SqlParams& params = {}) { runSql(dm->worktx, sql, params); }

    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<TestTill> till;
    kova::Tdm* dm = nullptr;
    kova::Sale* sale = nullptr;
};
