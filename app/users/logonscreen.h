#pragma once
// The logon screen: the program's main window for the whole run. A PIN typed on the keypad or
// the keyboard opens the main menu for exactly one matching user; closing the menu logs off and
// brings this screen back.

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace kova {

class Keypad;
class TBASIC;
class Tdm;

class Tlogon : public QWidget {
    Q_OBJECT
public:
    explicit Tlogon(Tdm& dm, QWidget* parent = nullptr);

    // Runs the logon for the PIN field's text.
    void login();
    // Activation: logo, banner, an empty and focused PIN field.
    void FormActivate();

    QLineEdit* pinField() const { return EDIT1; }
    QLabel* hint() const { return hint_; }
    QLabel* bannerView() const { return banner_; }

    // Prepares each new main menu (the screens its entries open); set by the program entry.
    std::function<void(TBASIC&)> prepareMenu;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keypadKey(const QString& key);
    bool loadPicture(QLabel* view, const QString& file);
    void snapshotTimer();
    void updateHint();

    Tdm& dm_;
    QLabel* logo_;
    QLabel* banner_;
    QLineEdit* EDIT1;
    QLabel* hint_;
    Keypad* keypad_;
    QTimer snapshot_;
    bool shownOnce_ = false;
};

} // namespace kova
