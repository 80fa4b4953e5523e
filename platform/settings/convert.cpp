#include "platform/settings/convert.h"

#include <QRegularExpression>
#include <cmath>

namespace kova {

namespace {

[[noreturn]] void fail(const QString& text, const char* kind)
{
    throw ConversionError(QStringLiteral("'%1' is not a valid %2 value").arg(elided(text), QLatin1String(kind)).toStdString());
}

} // namespace

QString elided(const QString& text)
{
    constexpr qsizetype shown = 40;
    return text.size() <= shown ? text : text.left(shown) + QStringLiteral("...");
}

int strToInt(const QString& text)
{
    // QString::toInt alone would accept surrounding spaces; the pattern rules them out.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const int value = pattern.match(text).hasMatch() ? text.toInt(&ok) : 0;
    if (!ok)
        fail(text, "integer");
    return value;
}

double strToFloat(const QString& text)
{
    // QString::toDouble alone would accept spaces, "inf" and "nan".
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    bool ok = false;
    const double value = pattern.match(text).hasMatch() ? text.toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(value))
        fail(text, "floating point");
    return value;
}

} // namespace kova
