/*
 * Turns field values into the text a report prints. displayText() picks the form by the value's
 * type and hands numbers with a pattern to formatNumber(), which has parsePattern() split the
 * pattern and then counts in whole steps of the last decimal shown. asNumber() decides what counts
 * as a number, here and for the sums and conditions of the layout. Bad patterns, binary data and
 * numbers too large for a pattern are reported by throwing std::invalid_argument.
 */
#include "platform/report/format.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <stdexcept>

namespace kova::report {

namespace {

// The parts of a number pattern.
struct NumberPattern {
    QString prefix;
    QString suffix;
    bool grouping = false;
    int minIntegerDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
};

// Amounts are rounded through micro-units (as money is), so patterns may show up to six decimals.
constexpr int maxPatternDecimals = 6;

[[noreturn]] void badPattern(const QString& pattern, const char* why)
{
    throw std::invalid_argument(QStringLiteral("'%1' is not a number format (%2)").arg(pattern, QLatin1StringView(why)).toStdString());
}

// The core runs from the first '#' or '0' to the last; what stands outside is literal. "$#,##0.00"
// gives the prefix "$", grouping, at least one integer digit and exactly two decimals.
NumberPattern parsePattern(const QString& pattern)
{
    static const QString digits = QStringLiteral("#0");
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (digits.contains(pattern[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        badPattern(pattern, "no digit");

    NumberPattern p;
    p.prefix = pattern.left(first);
    p.suffix = pattern.mid(last + 1);
    const QString core = pattern.mid(first, last - first + 1);
    const qsizetype point = core.indexOf(u'.');
    const QString integer = point < 0 ? core : core.left(point);
    const QString decimals = point < 0 ? QString() : core.mid(point + 1);
    for (QChar c : integer)
        if (!QStringLiteral("#0,").contains(c))
            badPattern(pattern, "unexpected character in the digits");
    for (QChar c : decimals)
        if (!digits.contains(c))
            badPattern(pattern, "unexpected character in the decimals");
    if (decimals.size() > maxPatternDecimals)
        badPattern(pattern, "more than six decimals");
    p.grouping = integer.contains(u',');
    p.minIntegerDigits = int(integer.count(u'0'));
    p.minDecimals = int(decimals.count(u'0'));
    p.maxDecimals = int(decimals.size());
    return p;
}

// A comma goes before a digit when a multiple of three digits remains from it on: in 1234567,
// before the 2 and the 5.
QString groupThousands(const QString& digits)
{
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return out;
}

} // namespace

bool asNumber(const QVariant& value, double* number)
{
    bool ok = false;
    double n = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        n = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        // Text is read with a point as the decimal sign whatever the system's locale; spaces
        // around it do not matter.
        n = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    if (ok && number)
        *number = n;
    return ok;
}

QString formatNumber(double value, const QString& pattern)
{
    const NumberPattern p = parsePattern(pattern);
    const double magnitude = std::abs(value);
    // Written so that NaN fails as well. Below 9e12 the micro-units stay under 9e18, which a long
    // long holds.
    if (!(magnitude < 9e12))
        throw std::invalid_argument(QStringLiteral("%1 is too large to print").arg(value).toStdString());

    long long unit = 1; // one step of the last decimal shown, in micro-units
    for (int i = p.maxDecimals; i < maxPatternDecimals; ++i)
        unit *= 10;
    long long scale = 1; // steps per whole unit
    for (int i = 0; i < p.maxDecimals; ++i)
        scale *= 10;
    // For 1234.565 and two decimals, unit is 10000 and scale 100: 1234565000 micro-units plus
    // 5000, divided by 10000, give 123457 steps, printed as 1234.57. The sign is left out, so
    // halves round away from zero.
    const long long steps = (std::llround(magnitude * 1e6) + unit / 2) / unit;

    QString integer = QString::number(steps / scale);
    if (p.minIntegerDigits == 0 && integer == u"0")
        integer.clear();
    while (integer.size() < p.minIntegerDigits)
        integer.prepend(u'0');
    // Done after the padding, so that 5 in "0,000" prints as 0,005.
    if (p.grouping)
        integer = groupThousands(integer);

    // Padded on the left, or the 5 hundredths of 1.05 would print as 1.5.
    QString decimals = p.maxDecimals > 0 ? QString::number(steps % scale).rightJustified(p.maxDecimals, u'0') : QString();
    while (decimals.size() > p.minDecimals && decimals.endsWith(u'0'))
        decimals.chop(1);

    QString digits = decimals.isEmpty() ? integer : integer + u'.' + decimals;
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    // A value that rounds to zero loses its sign: -0.001 in "0.00" prints as 0.00. The sign goes
    // before the prefix, as in -$5.00.
    const bool negative = value < 0 && steps != 0;
    return (negative ? QStringLiteral("-") : QString()) + p.prefix + digits + p.suffix;
}

QString displayText(const QVariant& value, const QString& pattern)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        throw std::invalid_argument("binary data has no text (show it with a picture)");
    case QMetaType::QDate:
        return pattern.isEmpty() ? value.toDate().toString(Qt::ISODate) : value.toDate().toString(pattern);
    case QMetaType::QTime:
        return pattern.isEmpty() ? value.toTime().toString(Qt::ISODate) : value.toTime().toString(pattern);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(pattern.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : pattern);
    default:
        break;
    }
    double number = 0;
    // Text is kept out here, so that a code such as 007 without a pattern keeps its zeros.
    if (value.typeId() != QMetaType::QString && asNumber(value, &number))
        return pattern.isEmpty() ? QString::number(number, 'f', QLocale::FloatingPointShortest) : formatNumber(number, pattern);
    if (!pattern.isEmpty() && asNumber(value, &number))
        return formatNumber(number, pattern);
    return value.toString();
}

} // namespace kova::report
