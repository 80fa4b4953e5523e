#pragma once
// A touch keypad: digits 7 8 9 / 4 5 6 / 1 2 3 / 0 followed by extra keys such as "00", "CL",
// "." or "OK", three to a row. Every key emits its caption; KeypadAmount turns digit keys into
// an amount.

#include "platform/widgets/thememanager.h"

#include <QStringList>
#include <QWidget>

namespace kova {

class TouchButton;

class Keypad : public QWidget {
    Q_OBJECT
public:
    explicit Keypad(const QStringList& extraKeys = {QStringLiteral("00"), QStringLiteral("CL")},
                    QWidget* parent = nullptr);

    // Captions in the order laid out.
    const QStringList& keys() const { return keys_; }
    // The button of a key, nullptr when the keypad has no such key.
    TouchButton* button(const QString& key) const;

signals:
    void keyPressed(const QString& key);

private:
    QStringList keys_;
};

} // namespace kova
