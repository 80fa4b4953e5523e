/*
 * Builds an amount from key captions in whole cents, checking the limit before each change so that
 * a refused key alters nothing.
 */
#include "platform/widgets/keypadamount.h"

namespace kova {

bool KeypadAmount::addDigit(int digit)
{
    Q_ASSERT(digit >= 0 && digit <= 9);
    // Testing before multiplying avoids overflow: 99'999'999'999'999 still accepts a 9 and lands
    // exactly on maxCents.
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

QString KeypadAmount::toString() const
{
    // 1205 cents gives 12 and a padded 05: "12.05".
    return QStringLiteral("%1.%2").arg(cents_ / 100).arg(cents_ % 100, 2, 10, QLatin1Char('0'));
}

} // namespace kova
