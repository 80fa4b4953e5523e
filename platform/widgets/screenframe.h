#pragma once
// The frame of the back-office screens: a dialog with the screen's object name and title, the
// gradient header with the screen's caption across the top and the body below it. A screen
// fills the body and then calls finishFrame(): every widget takes the theme, the screen is
// scaled for the display, and a screen that fills the display is maximised. Every time the
// screen shows, its activation runs.

#include <QBoxLayout>
#include <QDialog>
#include <QMargins>
#include <QString>

namespace kova {

class GradientHeader;
class ThemeManager;

struct FrameLayout {
    QString name;    // object name
    QString title;   // window title
    QString caption; // header caption
    QBoxLayout::Direction bodyDirection = QBoxLayout::LeftToRight;
    QMargins bodyMargins;
    int bodySpacing = 0;
    // A window of its own with a title and a close button, maximised; otherwise a dialog the
    // size of its content.
    bool fillsDisplay = true;
};

// A small dialog over a back-office screen (a menu, a posting form): its body top to bottom with
// the dialogs' margins, the size of its content.
FrameLayout dialogFrame(const QString& name, const QString& title, const QString& caption);

class ScreenFrame : public QDialog {
    Q_OBJECT
public:
    // Activation: what the screen shows is read again.
    virtual void FormActivate() = 0;

    GradientHeader* header() const { return header_; }

protected:
    ScreenFrame(const FrameLayout& layout, QWidget* parent);
    QBoxLayout* body() const { return body_; }
    void showEvent(QShowEvent* event) override;
    // Once the body is filled: the theme to the screen and every widget on it, the scale for
    // the primary display, then maximised if the screen fills the display.
    void finishFrame(ThemeManager* theme);

private:
    GradientHeader* header_;
    QBoxLayout* body_;
    bool fillsDisplay_;
};

// A dialog opened over a screen that fills the display (the till, the item screen) takes the
// theme and the scale and covers that screen exactly.
void coverParentWindow(QDialog& dialog, ThemeManager& theme);

} // namespace kova
