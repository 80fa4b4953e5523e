#pragma once
// The till keys screen: eighteen till functions, each shown with the key bound to it. Touching
// a function marks it and gives it the keyboard; every key pressed then is stored at once as
// that function's key in this terminal's settings. Esc closes the screen only while no
// function has the keyboard.

#include "platform/widgets/screenframe.h"
#include "platform/widgets/thememanager.h"

#include <QColor>
#include <array>

namespace kova {

class Tdm;

// One function of the key table: its caption at the left and its key text at the right,
// painted as a gradient from its start colour.
class KeyPanel : public QWidget, public Themed {
    Q_OBJECT
public:
    KeyPanel(const QString& caption, const QString& settingKey, QWidget* parent = nullptr);

    const QString& settingKey() const { return settingKey_; }
    const QString& caption() const { return caption_; }
    const QString& keyText() const { return keyText_; }
    void setKeyText(const QString& text);
    QColor startColour() const { return startColour_; }
    void setStartColour(const QColor& colour);

signals:
    void clicked();
    // A key went down while this panel had the keyboard; text is its key text.
    void keyCaptured(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void themeChanged() override;

private:
    QString settingKey_;
    QString caption_;
    QString keyText_;
    QColor startColour_;
};

class Tfixedkeys : public ScreenFrame {
    Q_OBJECT
public:
    static constexpr int panelCount = 18; // one for each of tillKeySettings

    explicit Tfixedkeys(Tdm& dm, QWidget* parent = nullptr);

    // Activation: every panel shows the key stored under its setting.
    void FormActivate() override;
    // Every panel back to its normal colour.
    void RESETCOLOUR();

    // In screen order: the left column from top to bottom, then the right column.
    KeyPanel* panel(int index) const { return panels_.at(size_t(index)); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void panelClick(KeyPanel* panel);
    void capture(KeyPanel* panel, const QString& text);

    Tdm& dm_;
    std::array<KeyPanel*, panelCount> panels_{};
};

// Creates the screen, shows it modally and destroys it.
void openTillKeysScreen(Tdm& dm);

} // namespace kova
