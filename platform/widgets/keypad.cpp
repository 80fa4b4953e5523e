/*
 * Lays out one button for each key in a three-column grid and turns its click into keyPressed with
 * the caption. The object name set here is what button() later searches for, so the two prefixes
 * must stay the same.
 */
#include "platform/widgets/keypad.h"
#include "platform/widgets/touchbutton.h"

#include <QGridLayout>

namespace kova {

namespace {
constexpr int columns = 3;
// Digits are what a cashier looks for, so they are larger than the button captions.
constexpr int keyPixelSize = 24;
} // namespace

Keypad::Keypad(const QStringList& extraKeys, QWidget* parent)
    : QWidget(parent),
      keys_(QStringList{"7", "8", "9", "4", "5", "6", "1", "2", "3", "0"} + extraKeys)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    QFont keyFont = ThemeManager::buttonFont();
    keyFont.setPixelSize(keyPixelSize);
    for (int i = 0; i < keys_.size(); ++i) {
        const QString key = keys_[i];
        auto* b = new TouchButton(key, this);
        b->setObjectName(QStringLiteral("key_") + key);
        b->setFont(keyFont);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Key 9, the "0", lands in row 3, column 0, and the first extra key goes beside it.
        grid->addWidget(b, i / columns, i % columns);
        // The key is captured by value because the loop's variable is gone when a click arrives.
        connect(b, &TouchButton::clicked, this, [this, key] { emit keyPressed(key); });
    }
}

TouchButton* Keypad::button(const QString& key) const
{
    return findChild<TouchButton*>(QStringLiteral("key_") + key, Qt::FindDirectChildrenOnly);
}

} // namespace kova
