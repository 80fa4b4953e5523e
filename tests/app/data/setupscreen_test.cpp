// The setup screen as a manager uses it, offscreen.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/data/setup.h"
#include "app/data/setupscreen.h"
#include "app/users/logon.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/delivereddb.h"
#include "tests/support/files.h"
#include "tests/support/readtexts.h"
#include "tests/support/testtdm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Drives the setup screen and checks what it leaves in the settings file, the data module and the
// recorded dialogs. The SetupScreen tests start from a delivered database already connected as
// terminal 2; they call FormActivate to load the stored settings, edit a copy taken with fields(),
// put it back with setFields() and then press Save. The FirstStart tests begin with no settings or
// kova folder and act inside the new-database dialog through a callback run in place of the modal
// loop.
class SetupScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"), 2);
        dm->reg1.writeString("THEME", "Silver");
        dm->DataModuleCreate();
        // A fatal failure in SetUp makes googletest skip the test body, so the SetupScreen tests
        // can rely on an open connection.
        ASSERT_TRUE(dm->db1.connected());
        QDir().mkpath(kova::kovaDir());
        // SaveWithAnUnreadablePicture puts a folder in place of one of these, so the names must
        // match there.
        for (const char* name : {"RECEIPT.bmp", "BILLBOTTOM.bmp"}) {
            QFile f(kova::kovaDir() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("BM picture");
        }
    }

    DeliveredDatabase d;
    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    // Declared last so that it is destroyed first, while the database files and the dialogs it may
    // use still exist.
    std::unique_ptr<kova::Tdm> dm;
};

TEST_F(SetupScreen, ActivationShowsTheStoredSettings)
{
    kova::Tsetup setup(*dm);
    setup.FormActivate();
    const kova::SetupFields f = setup.fields();
    EXPECT_EQ(f.database, d.path());
    EXPECT_EQ(f.terminal, "2");
    EXPECT_EQ(f.theme, "Silver");
    EXPECT_EQ(f.backupTime, "0");
    EXPECT_TRUE(f.integerQty);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(setup.windowTitle(), "setup");
}

TEST_F(SetupScreen, UnreachableDatabaseIsNamedAndKeptToBePutRight)
{
    // The module is still connected to the good database from SetUp, so the error shows that
    // activation tries the stored path and does not rely on the open connection.
    dm->reg1.writeString("DATABASE", d.dir.filePath("missing.fdb"));
    kova::Tsetup setup(*dm);
    setup.FormActivate();
    EXPECT_EQ(dialogs.errors, QStringList(QStringLiteral("Error connecting database.\nThe database file \"%1\" does not exist.")
                                              .arg(d.dir.filePath("missing.fdb"))));
    EXPECT_EQ(setup.databaseField()->text(), d.dir.filePath("missing.fdb"));
    // The whole path is selected, so typing replaces it.
    EXPECT_EQ(setup.databaseField()->selectedText(), d.dir.filePath("missing.fdb"));
}

TEST_F(SetupScreen, FirstStartHasNoPathToTryYet)
{
    dm->reg1.deleteValue("DATABASE");
    kova::Tsetup setup(*dm);
    setup.FormActivate();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(setup.databaseField()->text(), "");
}

TEST_F(SetupScreen, BrowsingToADatabaseConnectsIt)
{
    kova::Tsetup setup(*dm);
    setup.FormActivate();
    dialogs.files = {d.path()};
    setup.BrowseDatabaseClick();
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    EXPECT_EQ(dialogs.openRequests[0].folder, kova::kovaDir());
    EXPECT_EQ(dialogs.openRequests[0].fileName, "kova.gdb");
    EXPECT_EQ(dialogs.informations, QStringList("Database connected ok"));
    EXPECT_TRUE(dm->db1.connected());

    // This file exists and can be read, so the refusal must come from its content and not from its
    // absence as in the test above.
    const QString notes = d.dir.filePath("not-a-database.txt");
    writeFile(notes, "Till 2 opens at nine\n");
    dialogs.files = {notes};
    setup.BrowseDatabaseClick();
    ASSERT_EQ(dialogs.errors.size(), 1);
    // Only the start is compared, because the text after "Details: " is not fixed by this test.
    EXPECT_TRUE(dialogs.errors[0].startsWith(
        QStringLiteral("Error connecting database.\n\"%1\" is not a KOVA database: it is not a database file at all.\n\nDetails: ")
            .arg(notes)))
        << dialogs.errors[0].toStdString();
    EXPECT_EQ(setup.databaseField()->text(), notes);
    // A failed browse does not fall back to the database connected a moment ago: the bad path
    // stays in the field and the module is left without a connection.
    EXPECT_FALSE(dm->db1.connected());
}

TEST_F(SetupScreen, SaveRestartsTheDataModuleAndClosesTheMenu)
{
    kova::Tsetup setup(*dm);
    int menuClosed = 0;
    // Counting the calls, rather than setting a flag, also catches a menu that is closed twice.
    setup.closeMainMenu = [&] { ++menuClosed; };
    setup.FormActivate();
    kova::SetupFields f = setup.fields();
    f.terminal = "5";
    f.theme = "Blue";
    // f is a copy, so the edits reach the screen only through this call; SaveClick then works from
    // what the screen holds.
    setup.setFields(f);
    setup.SaveClick();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(setup.result(), QDialog::Accepted);
    EXPECT_EQ(menuClosed, 1);
    EXPECT_EQ(dm->terminal(), 5);
    EXPECT_EQ(dm->sm1.style(), kova::ThemeManager::Style::Blue);
    fb::Query q(dm->db1);
    // The work table's name ends in the terminal number, so TEMPR5 goes with the change from
    // terminal 2 to 5.
    q.setSql(QStringLiteral("select count(*) from TEMPR5"));
    EXPECT_NO_THROW(q.open()) << "the new terminal's work tables exist";
}

TEST_F(SetupScreen, SaveWithABadTerminalKeepsTheScreenOpen)
{
    kova::Tsetup setup(*dm);
    int menuClosed = 0;
    setup.closeMainMenu = [&] { ++menuClosed; };
    setup.FormActivate();
    kova::SetupFields f = setup.fields();
    f.terminal = "x";
    setup.setFields(f);
    setup.SaveClick();
    EXPECT_EQ(dialogs.errors, QStringList("'x' is not a valid integer value"));
    EXPECT_NE(setup.result(), QDialog::Accepted);
    EXPECT_EQ(menuClosed, 0);
}

TEST_F(SetupScreen, SaveWithAnInvalidFieldWritesNothingAndSaysWhy)
{
    // The raw text of the settings file is kept, so a change to any key shows up, not just to the
    // fields edited below.
    const std::string before = readTexts({dm->reg1.filePath()}).toStdString();
    // Without this, an unreadable or empty file would compare equal before and after and prove
    // nothing.
    ASSERT_FALSE(before.empty());
    // The cases fail at different checks: "abc" is no integer, "-1" is one but lies outside 0 to
    // 999, and "3" is a good terminal, which leaves the empty database path as the reason.
    const struct {
        const char* terminal;
        const char* database; // nullptr: as stored
        const char* message;
    } cases[] = {
        {"abc", nullptr, "'abc' is not a valid integer value"},
        {"-1", nullptr, "The terminal number must be from 0 to 999"},
        {"3", "", "Please enter a system interbase database filename..."},
    };
    for (const auto& c : cases) {
        dialogs.errors.clear();
        // A new screen for each case loads the stored values again, so one case's bad input cannot
        // leak into the next.
        kova::Tsetup setup(*dm);
        int menuClosed = 0;
        setup.closeMainMenu = [&] { ++menuClosed; };
        setup.FormActivate();
        kova::SetupFields f = setup.fields();
        f.theme = "Blue"; // a change that must not be written either
        f.terminal = c.terminal;
        if (c.database)
            f.database = c.database;
        setup.setFields(f);
        setup.SaveClick();
        EXPECT_EQ(dialogs.errors, QStringList(c.message)) << c.terminal;
        EXPECT_EQ(readTexts({dm->reg1.filePath()}).toStdString(), before) << c.message;
        EXPECT_NE(setup.result(), QDialog::Accepted) << c.message;
        EXPECT_EQ(menuClosed, 0) << c.message;
        EXPECT_EQ(dm->terminal(), 2) << c.message;
    }
}

TEST_F(SetupScreen, SaveWithAnUnreadablePictureSavesSettingsButRestartsNothing)
{
    // A folder under the picture's name exists but cannot be read as a file, which makes the read
    // fail whatever rights the user running the tests has.
    QFile::remove(kova::kovaDir() + "/BILLBOTTOM.bmp");
    ASSERT_TRUE(QDir(kova::kovaDir()).mkdir("BILLBOTTOM.bmp"));
    kova::Tsetup setup(*dm);
    int menuClosed = 0;
    setup.closeMainMenu = [&] { ++menuClosed; };
    setup.FormActivate();
    kova::SetupFields f = setup.fields();
    f.terminal = "6";
    setup.setFields(f);
    setup.SaveClick();
    EXPECT_EQ(dialogs.errors.size(), 1);
    // The settings are written before the picture fails and are not rolled back: terminal 6 is
    // stored although TEMPR6 does not exist yet.
    EXPECT_EQ(dm->reg1.readInteger("TERMINAL"), 6);
    EXPECT_EQ(menuClosed, 0);
    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("select count(*) from TEMPR6"));
    EXPECT_THROW(q.open(), fb::Error) << "the data module was not restarted";
    QDir(kova::kovaDir()).rmdir("BILLBOTTOM.bmp");
}

TEST_F(SetupScreen, StoredPrinterThatIsNotInstalledIsKept)
{
    dm->reg1.writeString("KP3", "old kitchen printer");
    kova::Tsetup setup(*dm);
    setup.FormActivate();
    // The list counts from 0, so the setting KP3 is entry 2.
    EXPECT_EQ(setup.fields().kitchenPrinters[2], "old kitchen printer");
}

} // namespace

namespace {

// Lets a test act inside the modal dialogs the screen opens; the dialog's own buttons decide.
struct ActingDialogs : kova::ScriptedDialogs {
    int showModal(QDialog& screen) override
    {
        // The base class is called for its record of the opened screen, which FirstStart reads
        // from dialogs.screens; its return value is dropped in favour of the one below.
        ScriptedDialogs::showModal(screen);
        return onModal ? onModal(screen) : modalResult;
    }
    // While this is empty, showModal answers with modalResult.
    std::function<int(QDialog&)> onModal;
};

void pressEnter(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent handles the key before it returns, so the event can live on the stack and the
    // result can be checked straight away.
    QCoreApplication::sendEvent(w, &press);
}

// Types the PIN and its repeat into the new-database dialog and presses Create, or Enter after
// each as a keyboard user does.
std::function<int(QDialog&)> typePins(const QString& pin, const QString& again, bool byEnter = false)
{
    // Captured by value because the function runs later, when the arguments of typePins are gone.
    return [pin, again, byEnter](QDialog& ask) {
        auto* first = ask.findChild<QLineEdit*>("EDITPIN");
        auto* second = ask.findChild<QLineEdit*>("EDITPIN2");
        first->setText(pin);
        second->setText(again);
        if (byEnter) {
            pressEnter(first);
            EXPECT_EQ(ask.result(), 0) << "Enter in the first field only moves on";
            pressEnter(second);
        } else {
            ask.findChild<kova::TouchButton*>("create")->click();
        }
        // A dialog that refuses the PINs and stays open still has the result 0, which equals
        // QDialog::Rejected, so the caller sees a cancel.
        return ask.result();
    };
}

// A machine the program has never run on: no settings file, no kova folder.
class FirstStart : public ::testing::Test {
protected:
    void SetUp() override { qputenv("KOVA_DIR", kova.toUtf8()); }
    void TearDown() override { qputenv("KOVA_DIR", previousKovaDir); }

    // Read when the fixture is constructed, before SetUp overwrites the variable.
    QByteArray previousKovaDir = qgetenv("KOVA_DIR");
    QTemporaryDir home;
    // These paths are only named here, not created; home must be declared first because both are
    // built from it.
    QString kova = home.filePath("kova");
    QString settingsFile = home.filePath("config/kova.conf");
    ActingDialogs dialogs;
};

TEST_F(FirstStart, TheSetupScreenMakesTheSiteDatabaseAndItsManagerLogsOn)
{
    kova::Tdm dm(settingsFile);
    int setups = 0;
    // Must be set before DataModuleCreate, which calls it when there is no database to open; the
    // rest of the start-up then uses what the screen saved.
    dm.showSetupScreen = [&] {
        ++setups;
        kova::Tsetup setup(dm);
        setup.FormActivate();
        // isHidden tells whether the button itself was hidden; isVisible would be false for any
        // child of a screen that is not shown. A failed ASSERT leaves only this lambda, not the
        // test.
        ASSERT_FALSE(setup.findChild<QWidget*>("newdatabase")->isHidden());
        dialogs.onModal = typePins("4321", "4321", true);
        setup.NewDatabaseClick();
        EXPECT_TRUE(setup.findChild<QWidget*>("newdatabase")->isHidden());
        kova::SetupFields f = setup.fields();
        f.terminal = "1";
        f.scrollSize = "0";
        f.backupTime = "0";
        setup.setFields(f);
        setup.SaveClick();
    };
    dm.DataModuleCreate();

    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(dialogs.screens, QStringList("newdatabase"));
    EXPECT_EQ(dm.reg1.readString("DATABASE"), kova + "/kova.fdb");
    ASSERT_TRUE(dm.db1.connected());
    EXPECT_TRUE(kova::runLogon(dm, "4321"));
    EXPECT_EQ(kova::loggedOnUser(dm).name, kova::firstUserName);
    EXPECT_FALSE(kova::runLogon(dm, "1000"));

    // The file is read as raw bytes so that the PIN would be found under any key.
    QFile settings(settingsFile);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("4321")) << "the PIN is never kept in the settings";
    EXPECT_FALSE((dialogs.informations + dialogs.errors).join("\n").contains("4321")) << "nor shown";
}

TEST_F(FirstStart, PinsThatDifferOrACancelMakeNoDatabase)
{
    kova::Tdm dm(settingsFile);
    kova::Tsetup setup(dm);
    setup.FormActivate();
    // "4321" and "4312" have the same length and digits, so only a true comparison tells them
    // apart. One screen serves all the cases, so each refusal must leave it fit for the next try.
    const struct {
        std::function<int(QDialog&)> act;
        const char* says; // nullptr: nothing
    } cases[] = {
        {typePins("4321", "4312"), "The two PINs are not the same"},
        {typePins("", ""), "1 to 12 digits"},
        {[](QDialog& ask) {
             ask.findChild<QLineEdit*>("EDITPIN")->setText("4321");
             ask.findChild<QLineEdit*>("EDITPIN2")->setText("4321");
             ask.findChild<kova::TouchButton*>("cancel")->click();
             return ask.result();
         },
         nullptr},
    };
    for (const auto& c : cases) {
        dialogs.errors.clear();
        dialogs.onModal = c.act;
        setup.NewDatabaseClick();
        if (c.says) {
            ASSERT_EQ(dialogs.errors.size(), 1);
            EXPECT_TRUE(dialogs.errors.first().contains(c.says)) << dialogs.errors.first().toStdString();
        } else {
            EXPECT_TRUE(dialogs.errors.isEmpty());
        }
        // A refused or cancelled attempt must leave no trace: no file, no stored path, an empty
        // field and the button still on offer.
        EXPECT_FALSE(QFileInfo::exists(kova + "/kova.fdb"));
        EXPECT_EQ(dm.reg1.readString("DATABASE"), "");
        EXPECT_EQ(setup.databaseField()->text(), "");
        EXPECT_FALSE(setup.findChild<QWidget*>("newdatabase")->isHidden());
    }
}

} // namespace
