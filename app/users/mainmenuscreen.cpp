/*
 * Builds the menu a user gets after logon and turns each button press into a call of the opener
 * registered for its letter. Tlogon::login creates a new menu for each attempt, lets prepareMenu
 * set it up, hides the entries the user has no right to, shows it modally and then asks
 * endProgramRequested whether to close the program or return to the PIN. The user's name comes
 * from the open dm.logonusers row, so that row has to stay in place while the menu is up.
 */
#include "app/users/mainmenuscreen.h"
#include "app/data/connection.h"
#include "app/data/dm.h"
#include "platform/settings/settings.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/touchbutton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>

namespace kova {

namespace {

struct Entry {
    char letter;
    const char* caption;
};

// Left column A C E G I K, right column B D F H J; the blanks align the captions' second halves.
const Entry entryTable[] = {
    {'A', "A. Users -                  Cashiers and Managers"},
    {'B', "B. Stock Take -       Calculate the stock used from last to now"},
    {'C', "C. Departments -    Grouping of sale items"},
    {'D', "D. Reports -            Day end, User, Sales and more reports"},
    {'E', "E. Items -                  Stock products for sale"},
    {'F', "F. Setup -                Network or single usage,  Database file"},
    {'G', "G. Till Keys -            Define the keyboard keys used for a till"},
    {'H', "H. Restore -            Restore the system to a previous state"},
    {'I', "I. Point of Sale -     Sell your items on the till"},
    {'J', "J. Debtors -            Simple customer accounts"},
    {'K', "K. Advanced Stock -    Stock linking "},
};

} // namespace

TBASIC::TBASIC(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("BASIC"),
                   .title = QStringLiteral("Kova"),
                   .caption = QStringLiteral("Main Menu"),
                   .bodyMargins = {}},
                  parent),
      dm_(dm)
{
    header()->setObjectName(QStringLiteral("JvNavPanelHeader1"));
    auto* headerRow = new QHBoxLayout(header());
    headerRow->setContentsMargins(24, 8, 24, 8);
    headerRow->addStretch();
    auto* userCaption = new QLabel(QStringLiteral("Logged on user"), header());
    userName_ = new QLabel(header());
    userName_->setObjectName(QStringLiteral("username"));
    QFont bold = userName_->font();
    bold.setBold(true);
    bold.setPixelSize(20);
    userCaption->setFont(bold);
    userName_->setFont(bold);
    headerRow->addWidget(userCaption);
    headerRow->addSpacing(12);
    headerRow->addWidget(userName_);

    // The entries sit on a scrollable background panel; a click on the panel logs off.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* panel = new QWidget(scroll);
    panel->setObjectName(QStringLiteral("background"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(40, 32, 40, 32);
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(20);
    for (int i = 0; i < int(std::size(entryTable)); ++i) {
        const Entry& e = entryTable[i];
        const QChar letter = QChar::fromLatin1(e.letter);
        // The letter is captured by value because the loop's variable is gone by the time of a
        // click. The opener is looked up only then, so setOpener can be called after construction.
        auto* button = makeTouchButton(QString::fromLatin1(e.caption), QStringLiteral("JvNavPanelButton_%1").arg(letter),
                                       64, panel, [this, letter] { entryClick(letter); });
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setRetainSizeWhenHidden(true); // a hidden entry leaves its place empty
        button->setSizePolicy(policy);
        entries_.insert(letter, button);
        // The place follows from the table order: E, at index 4, goes to row 2 on the left, and F,
        // at index 5, beside it.
        grid->addWidget(button, i / 2, i % 2);
    }
    // Eleven entries fill rows 0 to 5; the empty row 6 takes the spare height and keeps them
    // together at the top.
    grid->setRowStretch(6, 1);
    scroll->setWidget(panel);
    body()->addWidget(scroll);

    finishFrame(&dm_.sm1);
}

void TBASIC::showEntries(const QString& letters)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        it.value()->setVisible(letters.contains(it.key()));
}

void TBASIC::FormActivate()
{
    userName_->setText(dm_.logonusers.eof() ? QString() : dm_.logonusers.value(QStringLiteral("NAME")).toString());
    if (dm_.db1.connected())
        return;
    // Tries the path the connection already holds; the setup screen opens only when that fails and
    // a callback is set.
    if (!runGuarded([this] { connectDatabase(dm_.db1, dm_.reg1, dm_.db1.path()); }) && showSetupScreen)
        showSetupScreen();
}

void TBASIC::entryClick(QChar letter)
{
    const auto open = openers_.value(letter);
    if (!open)
        return;
    // An error that escapes the screen ends that screen, not the menu.
    runGuarded(open);
    // Also runs after an opener that failed, so a connection that dropped meanwhile is tried
    // again.
    FormActivate();
}

void TBASIC::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Set before the menu closes, because the logon screen reads it once the modal call
        // returns; reject alone would only log the user off.
        endProgram_ = true;
        reject();
        return;
    }
    ScreenFrame::keyPressEvent(event);
}

void TBASIC::mousePressEvent(QMouseEvent* event)
{
    // Below the header: the background logs off. The header itself does nothing.
    if (!header()->geometry().contains(event->position().toPoint()))
        reject();
    ScreenFrame::mousePressEvent(event);
}

} // namespace kova
