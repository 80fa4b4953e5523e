#pragma once
// Splits an SQL script into statements the way isql reads it: ';' ends a statement unless
// "SET TERM" chose another terminator (needed around trigger bodies); terminators inside string
// literals, quoted identifiers and comments do not count.

#include <QString>
#include <QStringList>

namespace fb {

QStringList splitScript(const QString& script);

} // namespace fb
