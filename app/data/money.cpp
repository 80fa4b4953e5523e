/*
 * Converts money between doubles, whole cents, typed text and display text. Doubles are rounded in
 * toCents, while typed entries are built digit by digit in integers. KeypadAmount applies the same
 * integer arithmetic one key at a time and refuses a key that would pass its limit.
 */
#include "app/data/money.h"

#include <QLocale>
#include <cmath>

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

double roundCents(double amount)
{
    return fromCents(toCents(amount));
}

qint64 toCents(double amount)
{
    const long long micro = std::llround(amount * 1e6);
    // Integer division drops the remainder towards zero, so the half must carry the amount's sign.
    // 1.005 becomes 1005000, plus 5000 is 1010000, which gives 101 cents; -1.005 gives -101.
    const long long half = micro >= 0 ? 5000 : -5000;
    return (micro + half) / 10000;
}

double fromCents(qint64 cents)
{
    return double(cents) / 100;
}

QString centsText(qint64 cents)
{
    // The sign goes in front once; both parts are then taken of the magnitude.
    const quint64 magnitude = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    // Cents are padded to two digits: -5 has magnitude 5, parts 0 and 5, and reads "-0.05".
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString currencyText(qint64 cents)
{
    return QLocale().toCurrencyString(fromCents(cents), QLocale().currencySymbol(), 2);
}

std::optional<qint64> entryCents(const QString& entry)
{
    const qsizetype point = entry.indexOf(u'.');
    const QStringView whole = QStringView(entry).left(point < 0 ? entry.size() : point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(entry).mid(point + 1);
    // Two places are reserved for cents even when none are typed, so at most 16 whole digits pass.
    // A lone "." is refused, but ".5" is 50 cents.
    if (whole.size() + fraction.size() == 0 || fraction.size() > 2 || whole.size() + 2 > maxDigits
        || !allDigits(whole) || !allDigits(fraction))
        return std::nullopt;
    // A single decimal means tens of cents: "12.5" adds 50, "12.05" adds 5.
    const qint64 fractionCents = fraction.size() == 1 ? digitsValue(fraction) * 10 : digitsValue(fraction);
    return digitsValue(whole) * 100 + fractionCents;
}

bool KeypadAmount::addDigit(int digit)
{
    Q_ASSERT(digit >= 0 && digit <= 9);
    // Tested before multiplying, so a refused digit leaves the amount unchanged.
    if (cents_ > (maxCents - digit) / 10)
        return false;
    cents_ = cents_ * 10 + digit;
    return true;
}

bool KeypadAmount::addDoubleZero()
{
    if (cents_ > maxCents / 100)
        return false;
    cents_ *= 100;
    return true;
}

bool KeypadAmount::press(const QString& key)
{
    if (key == QLatin1String("00"))
        return addDoubleZero();
    if (key == QLatin1String("CL")) {
        clear();
        return true;
    }
    if (key.size() == 1 && key[0] >= u'0' && key[0] <= u'9')
        return addDigit(key[0].unicode() - u'0');
    return false;
}

} // namespace kova
