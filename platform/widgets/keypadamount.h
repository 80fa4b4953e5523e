#pragma once
// The amount a keypad builds, kept exactly in cents: a digit d turns a into a × 10 + d / 100,
// "00" multiplies by 100. Codes, PINs and table numbers typed this way are read back as the
// cents as an integer (the amount × 100).

#include <QString>
#include <QtGlobal>

namespace kova {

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
    QString toString() const;

private:
    qint64 cents_ = 0;
};

} // namespace kova
