#pragma once
// A fresh, empty embedded database in a folder of its own, removed with the fixture.

#include "platform/firebird/database.h"

#include <QTemporaryDir>

struct TempDatabase {
    TempDatabase();
    QString path() const { return dir.filePath(QStringLiteral("test.fdb")); }

    QTemporaryDir dir;
    fb::Database db;
};
