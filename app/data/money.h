#pragma once
// Money, one way everywhere: amounts are cents in a qint64 wherever they are typed, compared or
// shown, and doubles only where the database's floating-point columns hold them. A double read
// from the database is rounded to cents once, where it is read. Typed amounts and codes are
// converted from their digits, never through binary floating point.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kova {

// Rounds to cents, half away from zero. The value is first taken to micro-units so that amounts
// such as 1.005, which binary floating point holds as 1.00499999..., round the way the keyed
// digits say.
double roundCents(double amount);
// The amount rounded to cents, as a whole number of cents.
qint64 toCents(double amount);
double fromCents(qint64 cents);

// Cents with two decimals and a point, a minus sign in front of a negative amount:
// 1250 -> "12.50", -750 -> "-7.50", -50 -> "-0.50".
QString centsText(qint64 cents);
// In the user's currency format, as the tender screen shows amounts.
QString currencyText(qint64 cents);

// The entry line as an exact amount in cents: digits with an optional point followed by at most
// two digits ("12.5" -> 1250, "7" -> 700, "3." -> 300). Anything else (empty, a sign, letters,
// a second point, more than 18 digits) is nullopt.
std::optional<qint64> entryCents(const QString& entry);

// The amount a keypad builds, kept exactly in cents: a digit d turns a into a × 10 + d / 100,
// "00" multiplies by 100. Codes, PINs and table numbers typed this way are read back as the
// cents as an integer (the amount × 100).
class KeypadAmount {
public:
    // Fifteen digits: every amount up to here converts to a double and back to the same cents.
    static constexpr qint64 maxCents = 999'999'999'999'999;

    // Each returns false and leaves the amount as it was when the result would pass maxCents.
    bool addDigit(int digit);
    bool addDoubleZero();
    void clear() { cents_ = 0; }
    // "0" to "9", "00" and "CL"; false for any other key or a refused digit.
    bool press(const QString& key);

    qint64 toCents() const { return cents_; }
    // With two decimals and a point: 12.50.
    QString toString() const { return centsText(cents_); }

private:
    qint64 cents_ = 0;
};

} // namespace kova
