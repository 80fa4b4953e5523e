#pragma once
// The logon screen: the program's main window for the whole run. A PIN typed on the keypad or
// the keyboard opens the main menu for exactly one matching user; closing the menu logs off and
// brings this screen back. While there is no database, or the start stopped before it was
// ready, it asks for no PIN: it says why and offers the setup screen and the restore screen of
// the data module.

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace kova {

class Keypad;
class TBASIC;
class TouchButton;
class Tdm;

class Tlogon : public QWidget {
    Q_OBJECT
public:
    explicit Tlogon(Tdm& dm, QWidget* parent = nullptr);

    // Runs the logon for the PIN field's text.
    void login();
    // Activation: the PIN entry or why the start stopped, logo, banner, an empty and focused
    // PIN field.
    void FormActivate();

    QLineEdit* pinField() const { return EDIT1; }
    QLabel* hint() const { return hint_; }
    QLabel* bannerView() const { return banner_; }
    QLabel* logoView() const { return logo_; }

    // Prepares each new main menu (the screens its entries open); set by the program entry.
    std::function<void(TBASIC&)> prepareMenu;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPinEntry();
    QWidget* buildNotReady();
    void showReadiness();
    void keypadKey(const QString& key);
    // No logo chosen: the area is emptied. One that cannot be loaded is reported; false then.
    bool loadLogo();
    void snapshotTimer();
    void updateHint();

    Tdm& dm_;
    QLabel* logo_;
    QLabel* banner_;
    QLineEdit* EDIT1;
    QLabel* hint_;
    Keypad* keypad_;
    QStackedWidget* pages_;
    QPlainTextEdit* problem_;
    TouchButton* restore_;
    QTimer snapshot_;
    bool shownOnce_ = false;
};

} // namespace kova
