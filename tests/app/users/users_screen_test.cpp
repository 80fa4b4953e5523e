// The users screen and its rights dialogs as a manager meets them, offscreen, against a real
// delivered database.

#include "app/users/logon.h"
#include "app/users/logonscreen.h"
#include "app/users/mainmenuscreen.h"
#include "app/data/pin.h"
#include "app/users/usersscreen.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"
#include "tests/support/runsql.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Answers as ScriptedDialogs does, and lets a test act inside each modal screen by its name.
struct ScreenDialogs : kova::ScriptedDialogs {
    // The base class records the screen and decides the result first, so an act cannot change what
    // the caller gets. Recording first also lists an outer screen before the ones its act opens.
    // An act may open further screens, which come through here again.
    int showModal(QDialog& screen) override
    {
        const int result = ScriptedDialogs::showModal(screen);
        // A screen without an act yields an empty function, which tests as false and is skipped.
        const auto act = onModal.value(screen.objectName());
        if (act)
            act(screen);
        return result;
    }
    QHash<QString, std::function<void(QDialog&)>> onModal;
};

// Encodes a one-colour picture in memory as the bytes of a BMP file, for storing in PIC or writing
// to disk. Colour and size let a test recognise its own picture later.
QByteArray bmp(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Holds only the database and the Tdm, without extra users or an open screen, so that the test
// coming from the main menu can start from the delivered state.
class UsersFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        QDir().mkpath(kova::kovaDir());
        const QString logo = kova::kovaDir() + "/logo.png";
        QImage(40, 20, QImage::Format_RGB32).save(logo);
        dm->reg1.writeString("LOGIMAGE", logo);
        dm->DataModuleCreate();
        ASSERT_TRUE(dm->db1.connected());
    }

    // A user as a site's database may hold it; rights are the columns that hold "T".
    void addUser(const QString& name, const QString& pin, const QStringList& rights, const QByteArray& picture = {})
    {
        fb::Query q(dm->db1);
        // Only the columns named here are set; the rights follow one by one. A column that is in
        // neither place keeps what the table gives it.
        q.setSql("insert into USERS (NAME, PIN, MANAGER, PIC) values (:NAME, :PIN, 'F', :PIC)");
        q.setParam("NAME", name);
        q.setParam("PIN", kova::PinHasher(dm->db1).hash(pin));
        // Without a picture the column is null rather than an empty value.
        q.setParam("PIC", picture.isEmpty() ? QVariant() : QVariant(picture));
        q.exec();
        // A column name cannot be a query parameter, so it is put into the text; the user's name
        // still goes in as one.
        for (const QString& column : rights) {
            // Column names come from the test's own literals.
            q.setSql(QStringLiteral("update USERS set \"%1\"='T' where NAME=:NAME").arg(column));
            q.setParam("NAME", name);
            q.exec();
        }
        // A single commit covers the insert and all the updates, so nobody else sees the user with
        // half the rights.
        q.commit();
    }

    QString column(const QString& name, const QString& field)
    {
        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("select \"%1\" from USERS where NAME=:NAME").arg(field));
        q.setParam("NAME", name);
        q.open();
        // A missing user gives "<no row>", while a null column gives an empty string. A test that
        // expects "" therefore cannot pass because the user is gone.
        const QString value = q.eof() ? QStringLiteral("<no row>") : q.value(0).toString();
        q.commit();
        return value;
    }

    QStringList names() { return firstColumn(dm->db1, "select NAME from USERS order by NAME"); }

    // Who a PIN logs on, through the real logon; empty when nobody does.
    QString logsOn(const QString& pin)
    {
        // logonusers is read only after a successful logon; after a failed one it says nothing
        // about this PIN. Each call may change which user the Tdm holds as logged on.
        return kova::runLogon(*dm, pin) ? dm->logonusers.value("NAME").toString() : QString();
    }

    DeliveredDatabase d;
    QTemporaryDir dir;
    ScreenDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
};

class UsersScreen : public UsersFixture {
protected:
    void SetUp() override
    {
        UsersFixture::SetUp();
        // Together with the delivered MANAGER these make three users. Tests rely on the PINs, on
        // ANNA having one right from each dialog, and on her being the only one with a picture.
        addUser("ANNA", "1357", {"I", "NOSALE"}, bmp(8, 8, Qt::red));
        addUser("ZED", "8642", {"D"});
        // Comes last, because the list is read when the screen opens and would otherwise miss the
        // two users.
        open();
    }

    void open()
    {
        users = std::make_unique<kova::Tusers>(*dm);
        // A generous fixed size keeps the layout the same from run to run.
        users->resize(1280, 800);
        users->show();
        users->activateWindow();
        // A widget reports focus only in the active window, and many tests depend on a field
        // gaining or losing it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(users.get()));
    }

    kova::TouchButton* button(const QString& name) { return users->findChild<kova::TouchButton*>(name); }
    void click(const QString& name)
    {
        kova::TouchButton* b = button(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        // click() presses the button without moving the keyboard focus, so a field being edited
        // does not notice that it is being left.
        b->click();
    }

    // The list's panel of a user, as it shows on the page.
    kova::TouchButton* panelOf(const QString& name)
    {
        kova::PanelGrid* list = users->listView();
        // Only the page on show is searched, and unused panels are hidden and skipped. The name is
        // the first line of the text: "ANNA\nManager F" gives "ANNA". Null means the user has no
        // panel on this page.
        for (int i = 0; i < list->panelsPerPage(); ++i)
            if (list->panel(i)->isVisible() && list->panel(i)->text().section('\n', 0, 0) == name)
                return list->panel(i);
        return nullptr;
    }
    void select(const QString& name)
    {
        kova::TouchButton* panel = panelOf(name);
        ASSERT_NE(panel, nullptr) << name.toStdString();
        // Choosing a user in the list also hides the edit panel, so select comes before edituser
        // or adduser.
        panel->click();
    }

    // Types into a field and moves the focus on, as leaving it by hand does.
    void typeAndLeave(QLineEdit* field, const QString& text, QWidget* next)
    {
        // Moving the focus to next is what triggers the field's check. The check may take the
        // focus back, so next does not necessarily have it afterwards.
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
        next->setFocus();
    }

    std::unique_ptr<kova::Tusers> users;
};

TEST_F(UsersScreen, ListShowsEveryUserWithPictureAndManagerFlag)
{
    EXPECT_EQ(users->windowTitle(), "Users");
    EXPECT_EQ(users->findChild<kova::GradientHeader*>()->caption(), "System users, add, edit or delete");
    ASSERT_NE(panelOf("ANNA"), nullptr);
    // The second line shows the MANAGER column as stored, "F" for ANNA and "T" for the delivered
    // user.
    EXPECT_EQ(panelOf("ANNA")->text(), "ANNA\nManager F");
    EXPECT_FALSE(panelOf("ANNA")->picture().isNull());
    EXPECT_EQ(panelOf("MANAGER")->text(), "MANAGER\nManager T");
    EXPECT_TRUE(panelOf("MANAGER")->picture().isNull());
    EXPECT_NE(panelOf("ZED"), nullptr);
    EXPECT_FALSE(users->editPanel()->isVisible());
    EXPECT_EQ(users->security().windowTitle(), "Security");
    EXPECT_EQ(users->posset().windowTitle(), "POSsecure");
    EXPECT_TRUE(users->security().rights().isEmpty()) << "the boxes start unticked";
    EXPECT_TRUE(users->posset().rights().isEmpty());
}

TEST_F(UsersScreen, EditShowsTheUserAndItsRightsButNeverThePin)
{
    select("ANNA");
    click("edituser");
    ASSERT_TRUE(users->editPanel()->isVisible());
    EXPECT_EQ(users->nameField()->text(), "ANNA");
    EXPECT_FALSE(users->nameField()->isEnabled());
    // Only a hash is stored, so there is no PIN to show. An empty field on update means that the
    // old one stays.
    EXPECT_EQ(users->pinField()->text(), "");
    EXPECT_EQ(users->pictureButton()->text(), "Change picture");
    EXPECT_EQ(users->picture().size(), QSize(8, 8));
    // ANNA's two rights are divided: the menu letter belongs to one dialog and NOSALE to the
    // other. Each has to pick out only its own columns.
    EXPECT_EQ(users->security().rights(), QSet<QString>{"I"});
    EXPECT_EQ(users->posset().rights(), QSet<QString>{"NOSALE"});
}

TEST_F(UsersScreen, UpdateOfAnEditedUserKeepsNameAndPinAndClearsTheManagerFlag)
{
    select("MANAGER");
    click("edituser");
    // Nothing was changed between edit and update, so whatever differs afterwards is the work of
    // update itself.
    click("update");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    EXPECT_FALSE(users->editPanel()->isVisible());
    EXPECT_EQ(names(), QStringList({"ANNA", "MANAGER", "ZED"}));
    // The flag was "T" before, as the list shows on opening. The menu rights are carried over, as
    // K shows, but the flag is not.
    EXPECT_EQ(column("MANAGER", "MANAGER"), "F");
    EXPECT_EQ(column("MANAGER", "K"), "T");
    EXPECT_EQ(logsOn(DeliveredDatabase::firstPin), "MANAGER");
    EXPECT_EQ(panelOf("MANAGER")->text(), "MANAGER\nManager F");
}

TEST_F(UsersScreen, EditWithANewPinReplacesTheOldOne)
{
    select("ZED");
    click("edituser");
    // The field is empty after edituser, so the keys make up the whole PIN.
    QTest::keyClicks(users->pinField(), "9753");
    click("update");
    EXPECT_EQ(logsOn("9753"), "ZED");
    // The old PIN has to stop working, or the user could log on with either.
    EXPECT_EQ(logsOn("8642"), "");
    EXPECT_EQ(users->pinField()->text(), "") << "the typed PIN does not linger";
}

TEST_F(UsersScreen, AddingUnderAnExistingNameReplacesThatUser)
{
    click("adduser");
    EXPECT_EQ(users->pictureButton()->text(), "Add a picture");
    EXPECT_TRUE(users->nameField()->isEnabled());
    // ANNA exists already. The name check accepts that and leaves it to update to replace her row.
    typeAndLeave(users->nameField(), "ANNA", users->pinField());
    EXPECT_EQ(users->nameField()->text(), "ANNA") << "one user of the name: accepted";
    typeAndLeave(users->pinField(), "2222", users->nameField());
    EXPECT_EQ(users->pinField()->text(), "2222");
    click("update");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    // Still three names: the new entry took the place of the old row instead of standing beside
    // it.
    EXPECT_EQ(names(), QStringList({"ANNA", "MANAGER", "ZED"}));
    EXPECT_EQ(logsOn("2222"), "ANNA");
    EXPECT_EQ(logsOn("1357"), "");
    // Add leaves the dialogs' boxes as they were: unticked, so nothing is granted.
    EXPECT_EQ(column("ANNA", "I"), "F");
    EXPECT_EQ(column("ANNA", "NOSALE"), "F");
    // column gives an empty string for null, so this also shows that the old picture was not
    // carried over.
    EXPECT_EQ(column("ANNA", "PIC"), "") << "Add starts without a picture";
}

TEST_F(UsersScreen, LeavingThePinFieldChecksThePin)
{
    // The name decides whether a PIN in use is acceptable: "1357" passes for ANNA, who has it, and
    // is refused for ZED. The last column is what the field shows after the check.
    const struct {
        const char* name;
        const char* pin;
        const char* shown;
    } cases[] = {
        {"BOB", "9999", "9999"},                          // nobody's
        {"BOB", "2468", "Invalid PIN choose another"},    // the manager's
        {"ANNA", "1357", "1357"},                         // her own
        {"ZED", "1357", "Invalid PIN choose another"},    // Anna's
        {"BOB", "Invalid PIN choose another", "Invalid PIN choose another"},
        {"BOB", "", ""},                                  // keeps a stored one
    };
    click("adduser");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.pin);
        // The name is set directly, so the PIN check sees it without any typing in that field.
        users->nameField()->setText(c.name);
        typeAndLeave(users->pinField(), c.pin, users->nameField());
        EXPECT_EQ(users->pinField()->text(), c.shown);
        // Follows the text on show, so typing the warning itself as a PIN counts as refused too,
        // although no user has it.
        const bool refused = QString(c.shown) == kova::pinWarning;
        EXPECT_EQ(users->pinField()->hasFocus(), refused) << "a refused PIN takes the focus back";
    }
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(UsersScreen, LeavingTheNameFieldWithTheWarningKeepsTheFocusThere)
{
    click("adduser");
    // Typing the warning text as a name stands for leaving the field while the warning is still in
    // it.
    typeAndLeave(users->nameField(), "Name exists choose another", users->pinField());
    EXPECT_EQ(users->nameField()->text(), "Name exists choose another");
    EXPECT_TRUE(users->nameField()->hasFocus());
    // A second attempt to leave must fail in the same way; the field gives way only once the text
    // is something else.
    users->pinField()->setFocus();
    EXPECT_TRUE(users->nameField()->hasFocus());
    typeAndLeave(users->nameField(), "NEWCOMER", users->pinField());
    EXPECT_EQ(users->nameField()->text(), "NEWCOMER");
    EXPECT_TRUE(users->pinField()->hasFocus());
}

TEST_F(UsersScreen, UpdateRefusesAnotherUsersPinWithoutLeavingTheField)
{
    // The buttons never take the focus, so Update runs the check itself.
    click("adduser");
    // The keys go straight to each field and no focus is moved, so neither field's check has run
    // when update is clicked.
    QTest::keyClicks(users->nameField(), "BOB");
    QTest::keyClicks(users->pinField(), "1357");
    click("update");
    EXPECT_EQ(users->pinField()->text(), "Invalid PIN choose another");
    EXPECT_TRUE(users->editPanel()->isVisible());
    // BOB is absent: the refusal came before anything was written.
    EXPECT_EQ(names(), QStringList({"ANNA", "MANAGER", "ZED"}));
    EXPECT_EQ(logsOn("1357"), "ANNA");
}

TEST_F(UsersScreen, UpdateWithoutNameOrPinSaysWhatIsMissing)
{
    const struct {
        const char* name;
        const char* pin;
        const char* error;
    } cases[] = {
        {"", "4444", "Enter the user's name"},
        {"  ", "4444", "Enter the user's name"},
        {"BOB", "", "Enter a PIN for the new user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "' '" + c.pin + "'");
        // Cleared for each case, so that the comparison below sees only the message of this
        // update.
        dialogs.errors.clear();
        click("adduser");
        users->nameField()->setText(c.name);
        users->pinField()->setText(c.pin);
        click("update");
        EXPECT_EQ(dialogs.errors, QStringList(c.error));
        EXPECT_TRUE(users->editPanel()->isVisible());
    }
    EXPECT_EQ(names(), QStringList({"ANNA", "MANAGER", "ZED"}));
}

TEST_F(UsersScreen, FailedUpdateKeepsThePanelAndLosesNobody)
{
    // The trigger makes every insert into USERS fail. Its body contains semicolons, so the script
    // switches the statement end to ^ for the trigger and back again afterwards.
    dm->db1.executeScript("create exception NO_NEW_USERS 'inserts into USERS are switched off';\n"
                          "set term ^ ;\n"
                          "create trigger USERS_NO_INSERT for USERS before insert as\n"
                          "begin\n"
                          "  exception NO_NEW_USERS;\n"
                          "end^\n"
                          "set term ; ^\n");
    select("ANNA");
    click("edituser");
    QTest::keyClicks(users->pinField(), "2222");
    click("update");
    // The edited user exists already, yet the insert trigger fires: update writes the row anew.
    // The old row must therefore come back when the insert fails.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("switched off")) << dialogs.errors[0].toStdString();
    EXPECT_TRUE(users->editPanel()->isVisible());
    // After a failure the typed PIN stays, so the manager can try again; after a successful update
    // the field is emptied.
    EXPECT_EQ(users->pinField()->text(), "2222");
    EXPECT_EQ(logsOn("1357"), "ANNA");
}

TEST_F(UsersScreen, RightsDialogsLoadFromTheSelectedUserEachTimeTheyOpen)
{
    QStringList seen;
    dialogs.onModal["Security"] = [&](QDialog& dialog) {
        auto& security = static_cast<kova::TSecurity&>(dialog);
        // A QSet has no fixed order, so the rights are sorted before they are joined for
        // comparison.
        QStringList ticked = security.rights().values();
        ticked.sort();
        seen.append(ticked.join(','));
        security.box("B")->click(); // a tick that is never stored
        // This is the dialog's own update button. It leaves the tick in the box but writes nothing
        // to the database; that happens on the users screen's update.
        security.findChild<kova::TouchButton*>("update")->click();
    };
    select("ANNA");
    click("edituser");
    click("security");
    click("security"); // the second opening discards the unstored tick
    // The first opening shows "I" and then ticks B. The second shows "I" again, not "B,I", because
    // the boxes are loaded afresh from the stored row.
    EXPECT_EQ(seen, QStringList({"I", "I"}));
    EXPECT_TRUE(users->security().box("B")->isChecked()) << "the last tick stays in the dialog";

    // After "Add a new user" the boxes come from the user selected in the list.
    select("ZED");
    click("adduser");
    click("security");
    EXPECT_EQ(seen.last(), "D");
    EXPECT_TRUE(users->editPanel()->isVisible()) << "the list was read again, the panel stays";
    EXPECT_EQ(dialogs.screens, QStringList({"Security", "Security", "Security"}));
}

TEST_F(UsersScreen, UpdateStoresTheTicksOfBothDialogs)
{
    dialogs.onModal["Security"] = [](QDialog& dialog) {
        static_cast<kova::TSecurity&>(dialog).box("E")->click();
    };
    dialogs.onModal["POSsecure"] = [](QDialog& dialog) {
        auto& posset = static_cast<kova::Tposset&>(dialog);
        posset.box("TABLES")->click();
        posset.box("NOSALE")->click(); // ticked from the row: now withheld
    };
    select("ANNA");
    click("edituser");
    click("security");
    click("pointofsale");
    click("update");
    const QStringList granted{"E", "I", "TABLES"};
    // All 21 rights columns are checked, so a right that was dropped, or one granted by mistake,
    // shows up whichever dialog it belongs to.
    for (const char* c : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "STAYDOWN", "ERRORCORRECT", "RETURN",
                          "DEBTSALE", "DEBTROC", "DEBTSTATE", "TABLES", "NOSALE", "REPRINTINV", "ALLTABLES"})
        EXPECT_EQ(column("ANNA", c), granted.contains(c) ? "T" : "F") << c;
    EXPECT_EQ(logsOn("1357"), "ANNA");
}

TEST_F(UsersScreen, DeleteAsksFirstAndReadsTheListAgain)
{
    select("ZED");
    // The scripted answer to the next question. It says no first, so the test can see that the row
    // and the panel both survive a refusal.
    dialogs.answers = {false};
    click("deleteuser");
    EXPECT_EQ(dialogs.questions, QStringList("Are you sure you want to delete ZED"));
    EXPECT_NE(panelOf("ZED"), nullptr);

    dialogs.answers = {true};
    click("deleteuser");
    EXPECT_EQ(names(), QStringList({"ANNA", "MANAGER"}));
    EXPECT_EQ(panelOf("ZED"), nullptr);
    EXPECT_NE(panelOf("ANNA"), nullptr);
}

TEST_F(UsersScreen, WithoutAUserThereIsNothingToEditOrDelete)
{
    // The users are deleted behind the screen's back, the delivered one included, so the
    // activation that follows finds an empty list.
    for (const char* name : {"ANNA", "MANAGER", "ZED"})
        kova::deleteUser(dm->db1, name);
    users->FormActivate();
    click("edituser");
    click("deleteuser");
    EXPECT_EQ(dialogs.informations,
              QStringList({"Choose a user in the list first", "Choose a user in the list first"}));
    // The check for a chosen user comes before the question, so nobody is asked to confirm
    // deleting nothing.
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_FALSE(users->editPanel()->isVisible());
}

TEST_F(UsersScreen, SelectionSurvivesReadingTheListAgain)
{
    select("ZED");
    // A new row can shift the others, so a selection kept by position could end up on the wrong
    // user.
    addUser("BOB", "1212", {});
    users->FormActivate();
    // Both sides are checked: the row the list stands on, which edit and delete work with, and the
    // panel marked on screen.
    EXPECT_EQ(users->list().value("NAME").toString(), "ZED");
    EXPECT_TRUE(panelOf("ZED")->isSelected());
    EXPECT_NE(panelOf("BOB"), nullptr);
}

TEST_F(UsersScreen, ListClickAndCancelHideTheEditPanel)
{
    click("adduser");
    ASSERT_TRUE(users->editPanel()->isVisible());
    // Clicking a user while the panel is open drops the entry without a question or an error.
    select("ANNA");
    EXPECT_FALSE(users->editPanel()->isVisible());
    click("edituser");
    click("cancel");
    EXPECT_FALSE(users->editPanel()->isVisible());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(UsersScreen, EscClosesTheScreenFromAField)
{
    click("adduser");
    // The key goes to the field and has to reach the screen from there. An empty name must not
    // hold the screen open.
    QTest::keyClick(users->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(users->isVisible());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(UsersScreen, EscClosesTheScreenItself)
{
    QTest::keyClick(users.get(), Qt::Key_Escape);
    EXPECT_FALSE(users->isVisible());
}

class UserPicture : public UsersScreen {
protected:
    // A small picture file as a manager would pick it.
    QString pictureFile(const QString& name, int width, int height)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // Not an ASSERT, because those return without a value and this method has to return the
        // path. The file is closed, and so written out, when f goes out of scope.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bmp(width, height, Qt::blue));
        return path;
    }
};

TEST_F(UserPicture, LoadedPictureIsStoredAsBmpThroughTheScratchFile)
{
    select("ZED");
    click("edituser");
    // The next file dialog answers with this file.
    dialogs.files = {pictureFile("zed.bmp", 30, 20)};
    click("loadpicture");
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    EXPECT_EQ(dialogs.openRequests[0].filter, "Bitmap Image (*.bmp)");
    EXPECT_EQ(users->picture().size(), QSize(30, 20));
    click("update");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();

    // The picture passes through this file in the kova folder on its way into the database. Its
    // bytes must equal the stored ones exactly, not merely decode to the same picture.
    QFile scratch(QDir(kova::kovaDir()).filePath("userpic.bmp"));
    ASSERT_TRUE(scratch.open(QIODevice::ReadOnly));
    fb::Query q(dm->db1);
    q.setSql("select PIC from USERS where NAME='ZED'");
    q.open();
    const QByteArray stored = q.value(0).toByteArray();
    EXPECT_EQ(stored, scratch.readAll());
    // Every BMP file starts with these two letters, so the column holds a whole file and not bare
    // pixels.
    EXPECT_TRUE(stored.startsWith("BM"));
    const QImage back = QImage::fromData(stored);
    EXPECT_EQ(back.size(), QSize(30, 20));
    EXPECT_EQ(back.pixel(5, 5), QColor(Qt::blue).rgb());
    EXPECT_FALSE(panelOf("ZED")->picture().isNull());
}

TEST_F(UserPicture, LargePictureIsMadeSmallKeepingItsShape)
{
    click("adduser");
    dialogs.files = {pictureFile("wide.bmp", 1200, 600)};
    click("loadpicture");
    // The longer side is cut to 512 and the other follows: 600 * 512 / 1200 = 256.
    EXPECT_EQ(users->picture().size(), QSize(512, 256));
}

TEST_F(UserPicture, UnreadableOrCancelledPictureChangesNothing)
{
    select("ANNA");
    click("edituser");
    // The name passes the *.bmp filter, so it is the content that fails when the picture is
    // loaded.
    const QString broken = dir.filePath("broken.bmp");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    dialogs.files = {broken};
    click("loadpicture");
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith("Cannot load picture \"" + broken + "\"")) << dialogs.errors[0].toStdString();
    // The size is still that of ANNA's own 8 by 8 picture: a failed load does not clear what was
    // there.
    EXPECT_EQ(users->picture().size(), QSize(8, 8));
    click("loadpicture"); // cancelled: no file
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(users->picture().size(), QSize(8, 8));
}

// Main-menu entry A as a manager uses it, and the cashier it creates logging on.
class UsersFromTheMenu : public UsersFixture {};

TEST_F(UsersFromTheMenu, ManagerCreatesACashierWhoSeesExactlyTheGrantedEntries)
{
    kova::Tlogon logon(*dm);
    // The logon screen calls this for the menus it opens, which gives the test a place to connect
    // entry A with the users screen.
    logon.prepareMenu = [this](kova::TBASIC& menu) {
        menu.setOpener(QLatin1Char('A'), [this] { kova::openUsersScreen(*dm); });
    };
    logon.show();

    QString menuEntries;
    // Captured by reference, so one act serves both logons: the manager's menu goes on to open
    // entry A, the cashier's is only read.
    bool manager = true;
    dialogs.onModal["BASIC"] = [&](QDialog& screen) {
        auto& menu = static_cast<kova::TBASIC&>(screen);
        menuEntries.clear();
        for (char c = 'A'; c <= 'K'; ++c)
            if (menu.entry(QChar(c))->isVisibleTo(&menu))
                menuEntries += QChar(c);
        if (manager)
            menu.entry('A')->click();
    };
    dialogs.onModal["users"] = [](QDialog& screen) {
        auto& users = static_cast<kova::Tusers&>(screen);
        users.show();
        // The delivered manager is the only user and so the selected one. Adding a user does not
        // change that, which is why the rights dialogs load his rights.
        users.findChild<kova::TouchButton*>("adduser")->click();
        QTest::keyClicks(users.nameField(), "CASHIER");
        QTest::keyClicks(users.pinField(), "1590");
        users.findChild<kova::TouchButton*>("security")->click();
        users.findChild<kova::TouchButton*>("pointofsale")->click();
        // Comes after both dialogs, because their ticks are stored only with the user.
        users.findChild<kova::TouchButton*>("update")->click();
        users.close();
    };
    // The dialogs open with the manager's rights (every box); the manager keeps only these.
    const auto keepOnly = [](const QSet<QString>& keep) {
        // keep is copied into the returned function, which runs long after keepOnly has returned
        // and its parameter is gone.
        return [keep](QDialog& dialog) {
            auto& rights = static_cast<kova::RightsDialog&>(dialog);
            for (const QString& column : rights.rights())
                if (!keep.contains(column))
                    rights.box(column)->click();
            rights.findChild<kova::TouchButton*>("update")->click();
        };
    };
    dialogs.onModal["Security"] = keepOnly({"D", "I"});
    dialogs.onModal["POSsecure"] = keepOnly({"NOSALE", "STAYDOWN"});

    const auto logOnWith = [&](const QString& pin) {
        logon.pinField()->setText(pin);
        logon.login();
    };
    logOnWith(DeliveredDatabase::firstPin);
    EXPECT_EQ(menuEntries, "ABCDEFGHIJK");
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    // Each screen is recorded before its act runs, so the order follows the nesting: the menu, the
    // users screen it opens, then the two dialogs opened from there.
    EXPECT_EQ(dialogs.screens, QStringList({"BASIC", "users", "Security", "POSsecure"}));

    // Without this the cashier's menu would go on to click entry A and open the users screen a
    // second time.
    manager = false;
    logOnWith("1590");
    EXPECT_EQ(dm->logonusers.value("NAME").toString(), "CASHIER");
    EXPECT_EQ(menuEntries, "DI");
    // The logged-on row carries the rights from both dialogs together, the till's as well as the
    // menu letters, and nothing else of the manager's.
    EXPECT_EQ(kova::grantedRights(dm->logonusers), (QSet<QString>{"D", "I", "NOSALE", "STAYDOWN"}));
    EXPECT_EQ(dm->logonusers.value("MANAGER").toString(), "F");
}

} // namespace
