#include "platform/widgets/keypad.h"
#include "platform/widgets/keypadamount.h"
#include "platform/widgets/touchbutton.h"

#include <gtest/gtest.h>

namespace {

using kova::KeypadAmount;

// Keys separated by spaces.
QStringList keys(const QString& sequence)
{
    return sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The keys of a number typed digit by digit.
QString typed(const QString& digits)
{
    return QStringList(digits.split(QString(), Qt::SkipEmptyParts)).join(QLatin1Char(' '));
}

TEST(KeypadAmount, KeySequencesBuildCents)
{
    const QString nines13 = typed(QString(13, QLatin1Char('9')));
    const QString nines15 = typed(QString(15, QLatin1Char('9')));
    const struct {
        QString sequence;
        qint64 cents;
        const char* text;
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
    EXPECT_FALSE(a.addDigit(0));
    EXPECT_FALSE(a.addDoubleZero());
    a.clear();
    EXPECT_TRUE(a.addDigit(4));
    EXPECT_EQ(a.toString(), "0.04");
}

TEST(Keypad, EveryKeyEmitsItsCaption)
{
    const struct {
        QString extras;
        QString layout;
    } cases[] = {
        {"00 CL", "7 8 9 4 5 6 1 2 3 0 00 CL"},
        {"00 . CL OK", "7 8 9 4 5 6 1 2 3 0 00 . CL OK"},
        {"", "7 8 9 4 5 6 1 2 3 0"},
    };
    for (const auto& c : cases) {
        kova::Keypad pad(keys(c.extras));
        const QStringList layout = keys(c.layout);
        EXPECT_EQ(pad.keys(), layout);
        QStringList pressed;
        QObject::connect(&pad, &kova::Keypad::keyPressed, [&](const QString& key) { pressed.append(key); });
        for (const QString& key : layout) {
            kova::TouchButton* b = pad.button(key);
            ASSERT_NE(b, nullptr) << key.toStdString();
            EXPECT_EQ(b->text(), key);
            b->click();
        }
        EXPECT_EQ(pressed, layout);
        EXPECT_EQ(pad.button("X"), nullptr);
    }
}

TEST(Keypad, DrivesAnAmount)
{
    kova::Keypad pad;
    KeypadAmount amount;
    QObject::connect(&pad, &kova::Keypad::keyPressed, [&](const QString& key) { amount.press(key); });
    for (const char* key : {"1", "2", "5", "0"})
        pad.button(key)->click();
    EXPECT_EQ(amount.toString(), "12.50");
    pad.button("CL")->click();
    pad.button("5")->click();
    pad.button("00")->click();
    EXPECT_EQ(amount.toString(), "5.00");
}

} // namespace
