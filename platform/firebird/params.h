#pragma once
// Named parameters: ":NAME" in SQL text becomes a positional "?" for Firebird. A name may occur
// several times; text inside string literals, double-quoted identifiers and comments is left
// alone, and so is "::".

#include <QString>
#include <QStringList>

namespace fb {

struct RewrittenSql {
    QString sql;          // the text with every parameter replaced by "?"
    QStringList positions; // the parameter name (upper case) of each "?", in order
};

RewrittenSql rewriteParameters(const QString& sql);

} // namespace fb
