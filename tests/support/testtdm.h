#pragma once
// A data module for tests: its settings file in a folder of its own, pointing at a test
// database, with the settings start-up needs to get all the way through.

#include "app/data/dm.h"

#include <memory>

std::unique_ptr<kova::Tdm> makeTestTdm(const QString& databasePath, const QString& settingsFile, int terminal = 0);
