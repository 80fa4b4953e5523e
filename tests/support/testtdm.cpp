/*
 * Writes the settings before handing the module over, so they are in place when the caller runs
 * DataModuleCreate().
 */
#include "tests/support/testtdm.h"

std::unique_ptr<kova::Tdm> makeTestTdm(const QString& databasePath, const QString& settingsFile, int terminal)
{
    auto dm = std::make_unique<kova::Tdm>(settingsFile);
    dm->reg1.writeString("DATABASE", databasePath);
    dm->reg1.writeString("BACKUPTIME", "0");
    dm->reg1.writeString("SCROLLSIZE", "18");
    // Terminal 0 leaves TERMINAL unwritten.
    if (terminal)
        dm->reg1.writeInteger("TERMINAL", terminal);
    dm->db1.setLockTimeout(1);
    return dm;
}
