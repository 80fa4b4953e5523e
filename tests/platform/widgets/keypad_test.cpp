/*
 * Checks that a keypad puts its ten digits before the extra keys it is given, and that clicking a
 * key reports the key's caption.
 */
#include "platform/widgets/keypad.h"
#include "platform/widgets/touchbutton.h"

#include <gtest/gtest.h>

namespace {

// Keys separated by spaces.
QStringList keys(const QString& sequence)
{
    // Skipping empty parts makes "" an empty list rather than one key without a caption.
    return sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
        // Comparing whole lists also catches a key that reports twice or out of turn.
        EXPECT_EQ(pressed, layout);
        EXPECT_EQ(pad.button("X"), nullptr);
    }
}

} // namespace
