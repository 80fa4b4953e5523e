/*
 * Turns the entry line's text into an item code, or into the item code and price packed in a
 * weighed barcode, whose digits weighedDigits extracts for decodeWeighed.
 */
#include "app/till/barcode.h"
#include "app/data/money.h"

#include <algorithm>

namespace kova {

namespace {

// Plain 0 to 9 only; QChar::isDigit would also accept digits of other scripts.
bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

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
    // With "D" at 7, "2012345012345" gives item code "12345" (positions 2 to 6) and price 1234 (8
    // to 11). A "D" at 11 or later leaves no price.
    const qsizetype priceStart = p + 1;
    const QStringView price = priceStart < checkDigit ? QStringView(digits).mid(priceStart, checkDigit - priceStart)
                                                      : QStringView();
    return WeighedBarcode{digits.mid(2, p - 2), price.isEmpty() ? 0 : price.toLongLong()};
}

} // namespace kova
