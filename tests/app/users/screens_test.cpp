// The logon screen and the main menu as a user meets them, offscreen.

#include "app/users/logonscreen.h"
#include "app/users/mainmenuscreen.h"
#include "app/data/pin.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"

#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records the menu each logon shows: which entries it offered, in which grid places.
struct MenuDialogs : kova::ScriptedDialogs {
    // The entries are read and onMenu runs before the base class handles the screen, so a test
    // acts while login() is still waiting for the menu's result. Screens other than the menu go
    // straight to the base class.
    int showModal(QDialog& screen) override
    {
        auto* menu = qobject_cast<kova::TBASIC*>(&screen);
        if (menu) {
            visible.clear();
            // isVisibleTo asks whether the entry would show if the menu did, so the answer is
            // right even when the menu itself is not on screen. isVisible would be false for every
            // entry then.
            for (char c = 'A'; c <= 'K'; ++c)
                if (menu->entry(QChar(c))->isVisibleTo(menu))
                    visible += QChar(c);
            if (onMenu)
                onMenu(*menu);
        }
        return ScriptedDialogs::showModal(screen);
    }
    QString visible;
    // Optional: when it is empty, the menu is only recorded.
    std::function<void(kova::TBASIC&)> onMenu;
};

class LogonScreen : public ::testing::Test {
protected:
    // The logo file and its setting have to exist before the logon screen is shown, or its
    // activation would report a missing picture and every test that expects no errors would fail.
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        QDir().mkpath(kova::kovaDir());
        const QString logo = kova::kovaDir() + "/logo.png";
        QImage(40, 20, QImage::Format_RGB32).save(logo);
        dm->reg1.writeString("LOGIMAGE", logo);
        dm->DataModuleCreate();
        ASSERT_TRUE(dm->db1.connected());

        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("insert into USERS (NAME, PIN, I) values ('ANNA', :PIN, 'T')"));
        q.setParam("PIN", kova::PinHasher(dm->db1).hash("1111"));
        q.exec();
        q.commit();

        logon = std::make_unique<kova::Tlogon>(*dm);
        logon->show();
    }

    // Clicks the keypad button labelled with each character, so it suits only characters the
    // keypad has. PINs with letters go to the PIN field as key presses instead.
    void type(const QString& keys)
    {
        for (QChar c : keys)
            logon->findChild<kova::Keypad*>()->button(QString(c))->click();
    }

    // Members are destroyed in reverse order, so the logon screen goes before the Tdm it was built
    // on, and the Tdm before the temporary folder and the database.
    DeliveredDatabase d;
    QTemporaryDir dir;
    MenuDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
    std::unique_ptr<kova::Tlogon> logon;
};

TEST_F(LogonScreen, RightPinOpensTheMenuWithTheUsersEntries)
{
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    type("1111");
    EXPECT_EQ(logon->pinField()->text(), "1111");
    logon->findChild<kova::Keypad*>()->button("OK")->click();
    EXPECT_EQ(dialogs.screens, QStringList("BASIC"));
    EXPECT_EQ(dialogs.visible, "I");
    // A successful logon empties the field, so the PIN is not left standing for whoever uses the
    // screen next.
    EXPECT_EQ(logon->pinField()->text(), "");
    EXPECT_EQ(dm->logonusers.value("NAME").toString(), "ANNA");
}

TEST_F(LogonScreen, WrongPinKeepsTheFieldAndShowsNothing)
{
    // One digit away from ANNA's "1111" and held by nobody, so this is the plain no-match case.
    type("1112");
    QTest::keyClick(logon->pinField(), Qt::Key_Return);
    EXPECT_TRUE(dialogs.screens.isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // The refused PIN stays in the field, and no message appears, until CL or the user removes it.
    EXPECT_EQ(logon->pinField()->text(), "1112");
    logon->findChild<kova::Keypad*>()->button("CL")->click();
    EXPECT_EQ(logon->pinField()->text(), "");
}

TEST_F(LogonScreen, KeyboardPinWithLettersIsComparedAsText)
{
    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("insert into USERS (NAME, PIN, D) values ('KEYS', :PIN, 'T')"));
    q.setParam("PIN", kova::PinHasher(dm->db1).hash("ab12"));
    q.exec();
    q.commit();
    QTest::keyClicks(logon->pinField(), "ab12");
    // Key_Enter is the numeric pad's key and differs from the Key_Return used for the wrong PIN.
    // Both have to start the logon.
    QTest::keyClick(logon->pinField(), Qt::Key_Enter);
    EXPECT_EQ(dialogs.visible, "D");
}

TEST_F(LogonScreen, EscEndsTheProgram)
{
    ASSERT_TRUE(logon->isVisible());
    QTest::keyClick(logon->pinField(), Qt::Key_Escape);
    EXPECT_FALSE(logon->isVisible());
}

TEST_F(LogonScreen, EscInTheMenuEndsTheProgramToo)
{
    // Esc arrives while login() is inside showModal, so the logon screen has to learn from the
    // menu's result that it should close as well.
    dialogs.onMenu = [](kova::TBASIC& menu) { QTest::keyClick(&menu, Qt::Key_Escape); };
    type("1111");
    logon->login();
    EXPECT_FALSE(logon->isVisible());
}

TEST_F(LogonScreen, MissingLogoIsReportedAndTheActivationStops)
{
    // SetUp has already activated the screen once with a good logo. The setting changes
    // afterwards, so the one error counted below comes from the explicit activation.
    dm->reg1.writeString("LOGIMAGE", kova::kovaDir() + "/nothing.bmp");
    type("12");
    logon->FormActivate();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("nothing.bmp"));
    EXPECT_EQ(logon->pinField()->text(), "12") << "the PIN field is not emptied by a failed activation";
}

TEST_F(LogonScreen, SnapshotOfTheBannerIsWrittenAndShown)
{
    // The test does nothing beyond SetUp: bringing up the logon screen has to be enough for the
    // file to be there.
    const QImage snapshot(kova::kovaDir() + "/web1.jpg");
    ASSERT_FALSE(snapshot.isNull());
    EXPECT_FALSE(logon->bannerView()->pixmap().isNull());
}

TEST_F(LogonScreen, HintShowsTheInitialPinOnlyWhileItWorks)
{
    // No INITIALPIN setting exists yet. The delivered PIN already works at this point, but the
    // hint must not give it away without the setting.
    EXPECT_FALSE(logon->hint()->text().contains("2468"));
    dm->reg1.writeString("INITIALPIN", DeliveredDatabase::firstPin);
    logon->FormActivate();
    EXPECT_TRUE(logon->hint()->text().contains("2468"));
}

TEST_F(LogonScreen, NoLogoChosenShowsNothingAndSaysNothing)
{
    dm->reg1.writeString("LOGIMAGE", "");
    kova::Tlogon fresh(*dm);
    fresh.show();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_TRUE(fresh.logoView()->pixmap().isNull());
    // The text serves as a marker. Activation empties the field only after the logo step, as the
    // missing logo test shows, so an empty field proves that step did not stop it.
    fresh.pinField()->setText("12");
    fresh.FormActivate();
    EXPECT_EQ(fresh.pinField()->text(), "") << "the activation went all the way";
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

TEST_F(LogonScreen, NoSnapshotYetKeepsTheBuiltInBanner)
{
    // A kova folder that cannot be made: no snapshot can be written.
    const QByteArray kovaDir = qgetenv("KOVA_DIR");
    QTemporaryDir blocked;
    // A plain file stands where a parent folder would be needed, so creating anything below it
    // fails on any platform and for any user rights.
    QFile plainFile(blocked.filePath("file"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    qputenv("KOVA_DIR", (blocked.filePath("file") + "/kova").toUtf8());
    kova::Tlogon fresh(*dm);
    fresh.show();
    // Put back straight after the screen has been shown, so that later tests use the usual folder.
    // The only early return, the ASSERT above, comes before the variable is changed.
    qputenv("KOVA_DIR", kovaDir);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_FALSE(fresh.bannerView()->pixmap().isNull());
}

// Without a database no PIN can be checked: the logon says why and offers the ways out.
TEST(LogonWithoutDatabase, AsksNoPinAndOffersTheWayOut)
{
    DeliveredDatabase d;
    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    // The path points into the delivered database's folder but at a file that is not there, so the
    // start fails for a reason the screen can name.
    auto dm = makeTestTdm(d.dir.filePath("moved-away.fdb"), dir.filePath("kova.conf"));
    dm->DataModuleCreate();
    ASSERT_FALSE(dm->db1.connected());
    int setupShown = 0;
    // Stands in for the real setup screen: it stores the right path and runs the start again,
    // which is what makes the keypad come back further down.
    dm->showSetupScreen = [&] {
        ++setupShown;
        dm->reg1.writeString("DATABASE", d.path()); // as the setup screen's Save does
        dm->DataModuleCreate();
    };

    kova::Tlogon logon(*dm);
    logon.show();
    auto* keypad = logon.findChild<kova::Keypad*>();
    auto* problem = logon.findChild<QPlainTextEdit*>("startproblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(keypad->isVisible());
    EXPECT_FALSE(logon.pinField()->isVisible());
    EXPECT_EQ(problem->toPlainText(), dm->startProblem());
    EXPECT_TRUE(problem->toPlainText().contains("moved-away.fdb\" does not exist"));
    // showRestoreScreen is not set yet, and the button depends on it. It is set further down, and
    // the screen is activated again before the button is used.
    EXPECT_FALSE(logon.findChild<kova::TouchButton*>("restore")->isVisible()) << "no restore screen to offer";

    // The setup screen tests a path on the shared connection; closed without Save, the start
    // is still not done.
    dm->db1.setPath(d.path());
    dm->db1.connect();
    // The connection is open now, yet the keypad stays hidden: the screen goes by whether the
    // start was completed, not by the connection alone.
    logon.FormActivate();
    EXPECT_FALSE(keypad->isVisible());

    int restoreShown = 0;
    dm->showRestoreScreen = [&] {
        ++restoreShown;
        return false;
    };
    logon.FormActivate();
    logon.findChild<kova::TouchButton*>("restore")->click();
    EXPECT_EQ(restoreShown, 1);

    // No FormActivate follows, so the click itself has to look at the database again once the
    // setup screen returns and swap the problem text for the keypad.
    logon.findChild<kova::TouchButton*>("setup")->click();
    EXPECT_EQ(setupShown, 1);
    EXPECT_TRUE(keypad->isVisible()) << "the database is there now: the PIN is asked";
    EXPECT_TRUE(logon.pinField()->isVisible());

    // A connection lost later brings the ways out back; Exit ends the program.
    dm->db1.disconnect();
    // The start did succeed this time, so the text differs from the one for a missing file. A lost
    // connection is noticed when the screen is activated.
    logon.FormActivate();
    EXPECT_FALSE(keypad->isVisible());
    EXPECT_EQ(problem->toPlainText(), "The connection to the database was lost.");
    logon.findChild<kova::TouchButton*>("exit")->click();
    EXPECT_FALSE(logon.isVisible());
}

// Borrows the database, the Tdm and the recording dialogs of LogonScreen. The tests build their
// own TBASIC and leave the logon screen alone.
class MainMenu : public LogonScreen {};

TEST_F(MainMenu, HiddenEntriesKeepTheirPlaces)
{
    kova::TBASIC menu(*dm);
    menu.showEntries("I");
    menu.show();
    auto* grid = menu.entry('I')->parentWidget()->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    int row = -1, column = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(menu.entry('I')), &row, &column, &rs, &cs);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(column, 0);
    EXPECT_FALSE(menu.entry('A')->isVisible());
    // The place of a hidden entry is kept: I sits where it does in a full menu.
    kova::TBASIC full(*dm);
    full.showEntries("ABCDEFGHIJK");
    // Geometry can be compared only between menus of equal size, because the layout spreads the
    // entries over the room it has.
    full.resize(menu.size());
    full.show();
    EXPECT_EQ(menu.entry('I')->geometry(), full.entry('I')->geometry());
    EXPECT_EQ(menu.entry('A')->text(), "A. Users -                  Cashiers and Managers");
    EXPECT_EQ(menu.windowTitle(), "Kova");
}

TEST_F(MainMenu, BackgroundClickLogsOffHeaderClickDoesNot)
{
    kova::TBASIC menu(*dm);
    // A fixed size leaves free background below the entries, so the click in the bottom left
    // corner further down lands on no entry.
    menu.resize(1000, 700);
    menu.show();
    QWidget* header = menu.findChild<QWidget*>("JvNavPanelHeader1");
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(menu.isVisible());
    QWidget* background = menu.findChild<QWidget*>("background");
    QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(5, background->height() - 5));
    EXPECT_FALSE(menu.isVisible());
    // The caller sees Rejected when the user logs off this way.
    EXPECT_EQ(menu.result(), QDialog::Rejected);
}

TEST_F(MainMenu, ActivationReconnectsOrOffersTheSetupScreen)
{
    kova::TBASIC menu(*dm);
    int setupShown = 0;
    menu.showSetupScreen = [&] { ++setupShown; };
    // The path is still good, so activation can reconnect by itself and the setup screen is not
    // needed.
    dm->db1.disconnect();
    menu.FormActivate();
    EXPECT_TRUE(dm->db1.connected());
    EXPECT_EQ(setupShown, 0);

    dm->db1.disconnect();
    // Now the path leads nowhere and reconnecting must fail. The error is reported and the setup
    // screen offered once.
    dm->db1.setPath(d.dir.filePath("gone.fdb"));
    menu.FormActivate();
    EXPECT_EQ(dialogs.errors, QStringList(QStringLiteral("Error connecting database.\nThe database file \"%1\" does not exist.")
                                              .arg(d.dir.filePath("gone.fdb"))));
    EXPECT_EQ(setupShown, 1);
}

TEST_F(MainMenu, EntriesWithoutAScreenOpenNothingAndErrorsStayInside)
{
    kova::TBASIC menu(*dm);
    menu.showEntries("ABCDEFGHIJK");
    menu.entry('B')->click(); // not built yet: nothing happens
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // The opener runs inside a button's click, and Qt does not support exceptions leaving a signal
    // handler. The menu therefore has to catch it and show its text.
    menu.setOpener('C', [] { throw std::runtime_error("departments failed"); });
    menu.entry('C')->click();
    EXPECT_EQ(dialogs.errors, QStringList("departments failed"));
}

} // namespace
