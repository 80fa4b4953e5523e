// Key texts, and the till keys screen storing what is pressed on it.

#include "app/data/dm.h"
#include "app/users/tillkeys.h"
#include "app/users/tillkeysscreen.h"
#include "platform/widgets/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct KeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
};

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers pad = Qt::KeypadModifier;

const KeyCase keyCases[] = {
    // Function keys, alone and with modifiers in the fixed order whatever order they come in.
    {Qt::Key_F5, none, "F5"},
    {Qt::Key_F1, none, "F1"},
    {Qt::Key_F24, none, "F24"},
    {Qt::Key_F5, ctrl, "Ctrl+F5"},
    {Qt::Key_F12, alt, "Alt+F12"},
    {Qt::Key_A, shift | ctrl, "Shift+Ctrl+A"},
    {Qt::Key_Delete, alt | ctrl | shift, "Shift+Ctrl+Alt+Del"},
    {Qt::Key_X, alt | shift, "Shift+Alt+X"},
    // Letters are upper case with or without Shift.
    {Qt::Key_A, none, "A"},
    {Qt::Key_Z, shift, "Shift+Z"},
    // Digits of the main block and of the numeric pad are the same key.
    {Qt::Key_5, none, "5"},
    {Qt::Key_5, pad, "5"},
    {Qt::Key_0, pad, "0"},
    {Qt::Key_9, pad, "9"},
    {Qt::Key_7, pad | ctrl, "Ctrl+7"},
    {Qt::Key_Enter, pad, "Enter"},
    {Qt::Key_Home, pad, "Home"}, // the pad's 7 with Num Lock off
    // The fixed names.
    {Qt::Key_Backspace, none, "BkSp"},
    {Qt::Key_Tab, none, "Tab"},
    {Qt::Key_Backtab, shift, "Shift+Tab"},
    {Qt::Key_Return, none, "Enter"},
    {Qt::Key_Escape, none, "Esc"},
    {Qt::Key_Space, none, "Space"},
    {Qt::Key_PageUp, none, "PgUp"},
    {Qt::Key_PageDown, none, "PgDn"},
    {Qt::Key_End, none, "End"},
    {Qt::Key_Home, none, "Home"},
    {Qt::Key_Left, none, "Left"},
    {Qt::Key_Up, none, "Up"},
    {Qt::Key_Right, none, "Right"},
    {Qt::Key_Down, none, "Down"},
    {Qt::Key_Insert, none, "Ins"},
    {Qt::Key_Delete, none, "Del"},
    {Qt::Key_Escape, ctrl, "Ctrl+Esc"},
    // A modifier key alone is named once, whether or not its own flag is reported with it.
    {Qt::Key_Control, ctrl, "Ctrl"},
    {Qt::Key_Control, none, "Ctrl"},
    {Qt::Key_Shift, shift, "Shift"},
    {Qt::Key_Alt, alt, "Alt"},
    {Qt::Key_Control, shift | ctrl, "Shift+Ctrl"},
    {Qt::Key_Shift, shift | alt, "Alt+Shift"}, // Shift pressed while Alt is held
    // Modifiers the till does not know add nothing.
    {Qt::Key_B, Qt::MetaModifier, "B"},
    // Other keys by Qt's portable name.
    {Qt::Key_Plus, pad, "+"},
    {Qt::Key_Period, none, "."},
    {Qt::Key_Print, none, "Print"},
    {Qt::Key_Pause, ctrl, "Ctrl+Pause"},
    // Keys without a name give nothing at all, not even their modifiers.
    {Qt::Key_unknown, none, ""},
    {Qt::Key_unknown, ctrl, ""},
    {0, shift, ""},
    {Qt::Key_Super_L, none, ""},
};

TEST(KeyText, NamesKeysAsTheTillStoresThem)
{
    for (const KeyCase& c : keyCases)
        EXPECT_EQ(kova::keyText(c.key, c.modifiers).toStdString(), c.text)
            << "key 0x" << std::hex << c.key << " modifiers 0x" << c.modifiers.toInt();
}

class TillKeysScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = std::make_unique<kova::Tdm>(settingsFile());
        screen = std::make_unique<kova::Tfixedkeys>(*dm);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    }

    QString settingsFile() const { return dir.filePath("conf/kova.conf"); }
    kova::KeyPanel* panel(const char* settingKey) const
    {
        return screen->findChild<kova::KeyPanel*>(QString::fromLatin1(settingKey));
    }
    // The setting as a fresh read of the file finds it.
    QString stored(const char* settingKey) const
    {
        return kova::Settings(settingsFile()).readString(QString::fromLatin1(settingKey));
    }
    // A key press where the keyboard is now, as a user's would go.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(), Qt::Key(key),
                        modifiers);
    }

    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
    std::unique_ptr<kova::Tfixedkeys> screen;
};

TEST_F(TillKeysScreen, EighteenFunctionsInTwoColumnsInScreenOrder)
{
    const char* const order[] = {"LOOKUPKEY",   "MULTIPLY",        "RETURNKEY",  "MGRKEY",       "PRODUCTKEY",
                                 "CASHKEY",     "CHQKEY",          "CARDKEY",    "VOUCHERKEY",   "EXITKEY",
                                 "CLEARKEY",    "DOUBLEZEROKEY",   "RECEIPTONOFFKEY", "NEWTABKEY", "PICKUPTABKEY",
                                 "PLACEORDERKEY", "DECIMALKEY",    "NOSALEKEY"};
    ASSERT_EQ(std::size(order), size_t(kova::Tfixedkeys::panelCount));
    for (int i = 0; i < kova::Tfixedkeys::panelCount; ++i) {
        EXPECT_EQ(screen->panel(i)->settingKey(), order[i]);
        const QRect r = screen->panel(i)->geometry();
        if (i % 9 > 0) { // below the one before it in its column
            EXPECT_GT(r.top(), screen->panel(i - 1)->geometry().bottom()) << order[i];
        }
        if (i >= 9) { // beside its partner in the left column
            EXPECT_EQ(r.top(), screen->panel(i - 9)->geometry().top()) << order[i];
            EXPECT_GT(r.left(), screen->panel(i - 9)->geometry().right()) << order[i];
        }
    }
    EXPECT_EQ(screen->panel(0)->caption(), "Lookup ");
    EXPECT_EQ(screen->panel(17)->caption(), "No Sale (Open Drawer)");
    EXPECT_EQ(screen->windowTitle(), "fixedkeys");
}

TEST_F(TillKeysScreen, FreshTerminalShowsNoKeysAndActivationShowsStoredOnes)
{
    for (int i = 0; i < kova::Tfixedkeys::panelCount; ++i)
        EXPECT_EQ(screen->panel(i)->keyText(), "") << i;
    dm->reg1.writeString("cashkey", "F9"); // setting names are matched without regard to case
    dm->reg1.writeString("NOSALEKEY", "Ctrl+D");
    screen->FormActivate();
    EXPECT_EQ(panel("CASHKEY")->keyText(), "F9");
    EXPECT_EQ(panel("NOSALEKEY")->keyText(), "Ctrl+D");
    EXPECT_EQ(panel("CARDKEY")->keyText(), "");
}

TEST_F(TillKeysScreen, ClickMarksOnlyThePanelBeingAssigned)
{
    const QColor normal = screen->panel(0)->startColour();
    QTest::mouseClick(panel("MGRKEY"), Qt::LeftButton);
    QTest::mouseClick(panel("CARDKEY"), Qt::LeftButton);
    for (int i = 0; i < kova::Tfixedkeys::panelCount; ++i) {
        kova::KeyPanel* p = screen->panel(i);
        EXPECT_EQ(p->startColour(), p == panel("CARDKEY") ? QColor(Qt::black) : normal) << i;
    }
    EXPECT_EQ(QApplication::focusWidget(), panel("CARDKEY"));
}

TEST_F(TillKeysScreen, KeyDownIsStoredAtOnceAndTheLastOneWins)
{
    QTest::mouseClick(panel("CASHKEY"), Qt::LeftButton);
    // Ctrl goes down first, then F5 with it held.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(stored("CASHKEY"), "Ctrl");
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_F5, Qt::ControlModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_F5, Qt::ControlModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(stored("CASHKEY"), "Ctrl+F5");
    EXPECT_EQ(panel("CASHKEY")->keyText(), "Ctrl+F5");

    QTest::mouseClick(panel("DOUBLEZEROKEY"), Qt::LeftButton);
    press(Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(stored("DOUBLEZEROKEY"), "5");
    EXPECT_EQ(stored("CASHKEY"), "Ctrl+F5") << "the earlier binding is untouched";
}

TEST_F(TillKeysScreen, EscAndTabAreCapturedWhileAPanelHasTheKeyboard)
{
    QTest::mouseClick(panel("EXITKEY"), Qt::LeftButton);
    press(Qt::Key_Escape);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(stored("EXITKEY"), "Esc");
    press(Qt::Key_Tab);
    EXPECT_EQ(stored("EXITKEY"), "Tab");
    EXPECT_EQ(QApplication::focusWidget(), panel("EXITKEY")) << "Tab does not move on";
    press(Qt::Key_Return);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(stored("EXITKEY"), "Enter");
}

TEST_F(TillKeysScreen, EscClosesOnlyWhileNoPanelHasTheKeyboard)
{
    QTest::mouseClick(panel("CLEARKEY"), Qt::LeftButton);
    // A touch beside the panels takes the keyboard and the mark away again.
    QTest::mouseClick(screen.get(), Qt::LeftButton, {}, QPoint(5, screen->height() - 5));
    EXPECT_EQ(panel("CLEARKEY")->startColour(), screen->panel(0)->startColour());
    EXPECT_FALSE(panel("CLEARKEY")->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(stored("CLEARKEY"), "");
}

TEST_F(TillKeysScreen, KeyThatCannotBeStoredIsReportedAndNotShown)
{
    QTest::mouseClick(panel("LOOKUPKEY"), Qt::LeftButton);
    press(Qt::Key_F2);
    // The settings folder turns into a file: the next save has nowhere to go.
    const QString folder = QFileInfo(settingsFile()).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    press(Qt::Key_F3);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(panel("LOOKUPKEY")->keyText(), "F2");
    EXPECT_EQ(dm->reg1.readString("LOOKUPKEY"), "F2");
}

TEST(TillKeysOpener, ShowsTheScreenModally)
{
    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    kova::Tdm dm(dir.filePath("kova.conf"));
    kova::openTillKeysScreen(dm);
    EXPECT_EQ(dialogs.screens, QStringList("fixedkeys"));
}

} // namespace
