/*
 * Creates the database file as soon as the fixture is constructed.
 */
#include "tests/support/tempdb.h"

TempDatabase::TempDatabase()
{
    db.setPath(path());
    db.create();
}
