#include "app/till/barcode.h"

namespace kova {

namespace {

constexpr int maxDigits = 18; // every 18-digit number fits in qint64

bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Digits only, at most maxDigits of them; empty reads as 0.
qint64 digitsValue(QStringView digits)
{
    qint64 value = 0;
    for (QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

} // namespace

std::optional<qint64> entryCents(const QString& entry)
{
    const qsizetype point = entry.indexOf(u'.');
    const QStringView whole = QStringView(entry).left(point < 0 ? entry.size() : point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(entry).mid(point + 1);
    if (whole.size() + fraction.size() == 0 || fraction.size() > 2 || whole.size() + 2 > maxDigits
        || !allDigits(whole) || !allDigits(fraction))
        return std::nullopt;
    const qint64 fractionCents = fraction.size() == 1 ? digitsValue(fraction) * 10 : digitsValue(fraction);
    return digitsValue(whole) * 100 + fractionCents;
}

QString centsText(qint64 cents)
{
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QString> codeFromEntry(const QString& entry)
{
    const auto cents = entryCents(entry);
    if (!cents)
        return std::nullopt;
    return QString::number(*cents);
}

std::optional<QString> weighedDigits(const QString& entry)
{
    if (entry.size() != 14 || entry[11] != u'.' || !entry.startsWith(u'2'))
        return std::nullopt;
    QString digits = entry.left(11) + entry.right(2);
    if (!allDigits(digits))
        return std::nullopt;
    return digits;
}

std::optional<WeighedBarcode> decodeWeighed(const QString& digits, const QString& layout)
{
    Q_ASSERT(digits.size() == 13);
    const qsizetype p = layout.indexOf(u'D', 1);
    if (p < 0 || p > 13 || p - 2 < 1)
        return std::nullopt;
    constexpr qsizetype checkDigit = 12;
    const qsizetype priceStart = p + 1;
    const QStringView price = priceStart < checkDigit ? QStringView(digits).mid(priceStart, checkDigit - priceStart)
                                                      : QStringView();
    return WeighedBarcode{digits.mid(2, p - 2), digitsValue(price)};
}

} // namespace kova
