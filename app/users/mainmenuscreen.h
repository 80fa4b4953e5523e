#pragma once
// The main menu: the hub a logged-on user works from. Eleven entries in two columns, each
// shown only when the user's rights column of the same letter holds "T"; closing the menu logs
// the user off.

#include "platform/widgets/screenframe.h"

#include <QHash>
#include <functional>

class QLabel;

namespace kova {

class TouchButton;
class Tdm;

class TBASIC : public ScreenFrame {
    Q_OBJECT
public:
    explicit TBASIC(Tdm& dm, QWidget* parent = nullptr);

    // The entry of a right letter "A".."K".
    TouchButton* entry(QChar letter) const { return entries_.value(letter); }
    // Shows exactly the entries whose letters are given.
    void showEntries(const QString& letters);

    // What an entry opens, for the screens built so far; an entry without one opens nothing.
    // The opener creates the screen, shows it modally and destroys it.
    void setOpener(QChar letter, std::function<void()> open) { openers_[letter] = std::move(open); }

    // Activation: the user's name, and the connection made again when it dropped.
    void FormActivate() override;

    // Set when the user asked to end the program (Esc).
    bool endProgramRequested() const { return endProgram_; }

    // Shows the setup screen modally; used when the database cannot be reached.
    std::function<void()> showSetupScreen;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void entryClick(QChar letter);

    Tdm& dm_;
    QLabel* userName_;
    QHash<QChar, TouchButton*> entries_;
    QHash<QChar, std::function<void()>> openers_;
    bool endProgram_ = false;
};

} // namespace kova
