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

TestTill::TestTill(const QString& databasePath, const QString& settingsFile, int terminal)
    : dm(makeTestTdm(databasePath, settingsFile, terminal)), sale(*dm, [] { return qint64(0); })
{
    dm->DataModuleCreate();
    logOnFirstUser(*dm);
    sale.activate();
    kova::openPictures(*dm);
}
