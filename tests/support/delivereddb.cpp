/*
 * Fills the fixture's database on construction, inside its own temporary folder.
 */
#include "tests/support/delivereddb.h"
#include "app/data/delivered.h"

DeliveredDatabase::DeliveredDatabase()
{
    kova::createDeliveredDatabase(db, path(), firstPin);
}
