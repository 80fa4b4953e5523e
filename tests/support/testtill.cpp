/*
 * Brings a till up in a fixed order: settings, data module, logged-on user, sale engine, pictures.
 */
#include "tests/support/testtill.h"
#include "app/data/delivered.h"
#include "app/till/tillprint.h"
#include "tests/support/testtdm.h"

void logOnFirstUser(kova::Tdm& dm)
{
    dm.logonusers.setSql(QStringLiteral("select * from USERS where NAME=:N"));
    dm.logonusers.setParam(QStringLiteral("N"), kova::firstUserName);
    dm.logonusers.open();
    dm.logonusers.commit();
}

namespace {

std::unique_ptr<kova::Tdm> startedTdm(const QString& databasePath, const QString& settingsFile, int terminal)
{
    auto dm = makeTestTdm(databasePath, settingsFile, terminal);
    dm->DataModuleCreate();
    logOnFirstUser(*dm);
    return dm;
}

} // namespace

// The order matters: startedTdm has logged the user on before loggedOnUser reads it, and dm is
// declared before sale, so the module exists before the sale refers to it and outlives it.
TestTill::TestTill(const QString& databasePath, const QString& settingsFile, int terminal,
                   std::function<qint64()> openPrice)
    : dm(startedTdm(databasePath, settingsFile, terminal)), sale(*dm, kova::loggedOnUser(*dm), std::move(openPrice))
{
    sale.activate();
    kova::openPictures(*dm);
}
