#pragma once
// A fresh delivered database (schema, salt, first user) in a folder of its own.

#include "platform/firebird/database.h"

#include <QTemporaryDir>

struct DeliveredDatabase {
    static inline const QString firstPin = QStringLiteral("2468");

    DeliveredDatabase();
    QString path() const { return dir.filePath(QStringLiteral("kova.fdb")); }

    QTemporaryDir dir;
    fb::Database db;
};
