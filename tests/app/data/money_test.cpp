// Money: rounding, cents and their texts, the entry line's amounts and the keypad's amounts.

#include "app/data/money.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/touchbutton.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using kova::entryCents;
using kova::KeypadAmount;

// Half a cent rounds away from zero on both sides, so 0.005 gives 0.01 and -0.005 gives -0.01. The
// double nearest 1.005 lies just below it and times 100 gives 100.49999999999999, so plain
// rounding would yield 100 where 101 is wanted. 12.344999 guards the other way: a correction
// generous enough to lift it to 12.35 would fail.
TEST(Money, RoundsToCentsHalfAwayFromZero)
{
    const struct {
        double in, out;
        qint64 cents;
    } cases[] = {{1.005, 1.01, 101}, {-1.005, -1.01, -101}, {2.675, 2.68, 268}, {0.004, 0.0, 0},
                 {0.005, 0.01, 1}, {-0.005, -0.01, -1}, {12.344999, 12.34, 1234},
                 {99999999.995, 100000000.0, 10000000000}, {0.1 + 0.2, 0.3, 30}, {-7.5, -7.5, -750}};
    for (const auto& c : cases) {
        // The rounded double is compared within a few units in the last place, while the cents
        // below must match exactly.
        EXPECT_DOUBLE_EQ(kova::roundCents(c.in), c.out) << c.in;
        EXPECT_EQ(kova::toCents(c.in), c.cents) << c.in;
    }
}

// The sign has to be handled apart from the whole part: -50 / 100 is 0 in integer division, so
// text built from quotient and remainder alone would lose the minus or put it after the point. The
// smallest qint64 has no positive counterpart, so simply negating it would overflow.
TEST(Money, CentsTextCarriesTheSignInFront)
{
    const struct {
        qint64 cents;
        const char* text;
    } cases[] = {{0, "0.00"},       {5, "0.05"},        {1250, "12.50"},     {-750, "-7.50"},
                 {-50, "-0.50"},    {-5, "-0.05"},      {-100, "-1.00"},     {-123456, "-1234.56"},
                 {KeypadAmount::maxCents, "9999999999999.99"},
                 {std::numeric_limits<qint64>::min(), "-92233720368547758.08"}};
    for (const auto& c : cases)
        EXPECT_EQ(kova::centsText(c.cents), QString::fromLatin1(c.text)) << c.cents;
}

// An empty optional means the text is no amount, which differs from "0.00", a valid zero. Digits
// may be absent on one side of the point but not on both, so "3." and ".25" pass and "." does not.
// The last entry would be 9999999999999999999 cents, beyond the qint64 limit of
// 9223372036854775807, and must be refused instead of wrapping.
TEST(EntryLine, ReadsCentsExactlyFromTheDigits)
{
    const struct {
        const char* entry;
        std::optional<qint64> cents;
    } cases[] = {
        {"12.50", 1250},
        {"0.01", 1},
        {"1.5", 150},
        {"7", 700},
        {"3.", 300},
        {".25", 25},
        {"0.00", 0},
        // A scanned 13-digit barcode: a double would hold 2012345012.34 as ...012.3399999.
        {"20123450123.49", 2012345012349},
        {"9999999999999.99", 999999999999999},
        {"9999999999999999.99", 999999999999999999},
        {"", std::nullopt},
        {".", std::nullopt},
        {"12.345", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0.01.", std::nullopt},
        {"-1.00", std::nullopt},
        {"+1.00", std::nullopt},
        {"1,00", std::nullopt},
        {" 1.00", std::nullopt},
        {"0.01A", std::nullopt},
        {"99999999999999999.99", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entryCents(QString::fromLatin1(c.entry)), c.cents) << c.entry;
}

// Keys separated by spaces.
QStringList keys(const QString& sequence)
{
    // Skipping empty parts makes an empty sequence mean no key at all, not one press of an empty
    // key.
    return sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The keys of a number typed digit by digit.
QString typed(const QString& digits)
{
    // Splitting on an empty separator yields each character with an empty string at both ends,
    // which are skipped: "501" becomes "5 0 1".
    return QStringList(digits.split(QString(), Qt::SkipEmptyParts)).join(QLatin1Char(' '));
}

// Digits enter from the right as cents, so 1 2 5 0 passes through 1, 12 and 125 to 1250, shown as
// 12.50. CL starts again from zero.
TEST(KeypadAmount, KeySequencesBuildCents)
{
    const QString nines13 = typed(QString(13, QLatin1Char('9')));
    // Fifteen nines are exactly maxCents, so one more digit of any kind must be refused.
    const QString nines15 = typed(QString(15, QLatin1Char('9')));
    const struct {
        QString sequence;
        qint64 cents;
        const char* text;
        // Tells whether the last key of the sequence was taken; results of earlier keys are
        // overwritten in the loop below.
        bool lastAccepted;
    } cases[] = {
        {"", 0, "0.00", true},
        {"1 2 5 0", 1250, "12.50", true},
        {"5 00", 500, "5.00", true},
        {"5 0", 50, "0.50", true},
        {"00", 0, "0.00", true},
        {"0 0 5", 5, "0.05", true},
        {"0 0 1 0 0", 100, "1.00", true},
        {"1 2 CL", 0, "0.00", true},
        {"1 2 CL 7", 7, "0.07", true},
        {"2 4 6 8", 2468, "24.68", true}, // a PIN, read back as 2468
        {"1 2", 12, "0.12", true},        // table 12
        // A scanned 13-digit barcode: eleven digits, a point and two digits.
        {typed("5012345678900"), 5012345678900, "50123456789.00", true},
        {nines15, KeypadAmount::maxCents, "9999999999999.99", true},
        {nines15 + " 9", KeypadAmount::maxCents, "9999999999999.99", false},
        {"1 00 00 00 00 00 00 00", 100000000000000, "1000000000000.00", true},
        {"1 00 00 00 00 00 00 00 00", 100000000000000, "1000000000000.00", false},
        {nines13 + " 00", 999999999999900, "9999999999999.00", true},
        {nines13 + " 9 00", 99999999999999, "999999999999.99", false},
        {"3 OK", 3, "0.03", false},
        {"3 .", 3, "0.03", false},
        {"3 12", 3, "0.03", false},
    };
    // A double zero is taken whole or not at all. After fourteen nines there is room for one
    // digit, yet 00 is refused and the amount stays at 99999999999999 instead of gaining a single
    // zero.
    for (const auto& c : cases) {
        KeypadAmount a;
        bool accepted = true;
        for (const QString& key : keys(c.sequence))
            accepted = a.press(key);
        EXPECT_EQ(a.toCents(), c.cents) << c.sequence.toStdString();
        EXPECT_EQ(a.toString(), QString::fromLatin1(c.text)) << c.sequence.toStdString();
        EXPECT_EQ(accepted, c.lastAccepted) << c.sequence.toStdString();
    }
}

TEST(KeypadAmount, RefusedKeyLeavesTheAmountUsable)
{
    KeypadAmount a;
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(a.addDigit(9));
    // Even a zero is refused here, because appending it multiplies the amount by ten and passes
    // the limit.
    EXPECT_FALSE(a.addDigit(0));
    EXPECT_FALSE(a.addDoubleZero());
    // Clearing after a refusal must leave no trace of the full state, so the next digit counts as
    // the first.
    a.clear();
    EXPECT_TRUE(a.addDigit(4));
    EXPECT_EQ(a.toString(), "0.04");
}

TEST(KeypadAmount, KeypadDrivesAnAmount)
{
    kova::Keypad pad;
    KeypadAmount amount;
    // The amount is captured by reference, so it has to be alive for each click. The string the
    // pad emits is passed to press() unchanged, so the pad's key names and those press() accepts
    // must agree.
    QObject::connect(&pad, &kova::Keypad::keyPressed, [&](const QString& key) { amount.press(key); });
    for (const char* key : {"1", "2", "5", "0"})
        pad.button(key)->click();
    EXPECT_EQ(amount.toString(), "12.50");
    // Without CL the next keys would extend 1250 to 1250500, shown as 12505.00.
    pad.button("CL")->click();
    pad.button("5")->click();
    pad.button("00")->click();
    EXPECT_EQ(amount.toString(), "5.00");
}

} // namespace
