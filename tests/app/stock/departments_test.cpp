// Departments: the database work against a delivered database, and the screen a manager uses,
// offscreen.

#include "app/stock/departments.h"
#include "app/stock/departmentsscreen.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using ::testing::HasSubstr;
using ::testing::Property;
using ::testing::Throws;
using ::testing::ThrowsMessage;

// Format_RGB32 has no alpha channel, so an image can be compared with its copy read back from a
// bitmap. The small default size also tells these pictures from the 40 by 30 ones chosen as files.
QImage filled(const QColor& colour, QSize size = QSize(6, 4))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The picture stays a QVariant so that a test can tell a NULL column from stored bytes.
struct DeptRow {
    QString name;
    QVariant pic;
};

// Every test works on its own delivered database and settings file, and looks at results through
// committed(), not through the objects it has just used.
class Departments : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        dm->DataModuleCreate();
        ASSERT_TRUE(dm->db1.connected());
        // A work file left by an earlier test would otherwise still be there and could pass for
        // one written by this test.
        QDir(kova::kovaDir()).removeRecursively(); // the kova folder is shared by the tests
        ASSERT_TRUE(QDir().mkpath(kova::kovaDir()));
    }

    // Each call commits its statement on its own, so other connections can see the row, and a
    // later statement can build on an object created by an earlier one.
    void run(const QString& sql, const QVariantMap& params = {})
    {
        fb::Query q(dm->db1);
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.exec();
        q.commit();
    }

    // Without a picture the parameter is an invalid QVariant, which stores NULL. The name is not
    // checked for duplicates, so a test can create several rows with the same one.
    void insertDept(const QString& name, const QVariant& pic = {})
    {
        run("INSERT INTO DEPARTMENTS (NAME, PIC) VALUES (:NAME, :PIC)", {{"NAME", name}, {"PIC", pic}});
    }

    // The committed rows, by name.
    QList<DeptRow> committed()
    {
        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("SELECT NAME, PIC FROM DEPARTMENTS ORDER BY NAME"));
        q.open();
        QList<DeptRow> rows;
        for (; !q.eof(); q.next())
            rows.append({q.value("NAME").toString(), q.value("PIC")});
        return rows;
    }

    QStringList committedNames()
    {
        QStringList names;
        for (const DeptRow& r : committed())
            names.append(r.name);
        return names;
    }

    // Takes the first row with that name. If there is none the image is null, and a pixel or size
    // comparison on it fails instead of passing by chance.
    QImage committedPicture(const QString& name)
    {
        for (const DeptRow& r : committed())
            if (r.name == name)
                return QImage::fromData(r.pic.toByteArray());
        return {};
    }

    // Members are destroyed in reverse order, so the data module goes first, while the dialogs,
    // the settings folder and the database still exist.
    DeliveredDatabase d;
    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
};

// Saving goes through a bitmap file in the kova folder, and the column must hold exactly the bytes
// of that file.
TEST_F(Departments, SavedPictureIsTheWorkFilesBitmap)
{
    ASSERT_NO_THROW(kova::saveDepartment(*dm, "BAKERY", filled(Qt::red)));
    const QList<DeptRow> rows = committed();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, "BAKERY");
    const QByteArray pic = rows[0].pic.toByteArray();
    EXPECT_TRUE(pic.startsWith("BM"));
    QFile work(kova::departmentPictureFile());
    ASSERT_TRUE(work.open(QIODevice::ReadOnly));
    EXPECT_EQ(work.readAll(), pic);
    // Reading a bitmap may give another pixel format, so the image is converted before it is
    // compared with the original.
    EXPECT_EQ(QImage::fromData(pic).convertToFormat(QImage::Format_RGB32), filled(Qt::red));
    EXPECT_TRUE(kova::departmentPictureFile().startsWith(kova::kovaDir()));
}

// The table accepts several rows with one name. Saving leaves a single new row in place of both
// and does not touch the other department.
TEST_F(Departments, SavingUnderAnExistingNameReplacesEveryRowOfIt)
{
    insertDept("BAKERY", QByteArray("old one"));
    insertDept("BAKERY", QByteArray("old two"));
    insertDept("DAIRY", QByteArray("dairy"));
    ASSERT_NO_THROW(kova::saveDepartment(*dm, "BAKERY", filled(Qt::blue)));
    EXPECT_EQ(committedNames(), (QStringList{"BAKERY", "DAIRY"}));
    EXPECT_EQ(committedPicture("BAKERY").pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(committed()[1].pic.toByteArray(), "dairy");
    // Names are matched exactly.
    ASSERT_NO_THROW(kova::saveDepartment(*dm, "bakery", filled(Qt::green)));
    // Capital letters sort before small ones here, so "bakery" comes after DAIRY as a third
    // department and does not replace BAKERY.
    EXPECT_EQ(committedNames(), (QStringList{"BAKERY", "DAIRY", "bakery"}));
}

TEST_F(Departments, WithoutAPictureNoneIsStoredAndTheWorkFileIsLeftAlone)
{
    // This first save puts a red picture into the work file. If the second save read that file
    // without having a picture, DELI would be stored with BAKERY's.
    ASSERT_NO_THROW(kova::saveDepartment(*dm, "BAKERY", filled(Qt::red)));
    QFile work(kova::departmentPictureFile());
    ASSERT_TRUE(work.open(QIODevice::ReadOnly));
    const QByteArray before = work.readAll();
    // The same QFile object is opened again further down, which needs it closed first.
    work.close();

    ASSERT_NO_THROW(kova::saveDepartment(*dm, "DELI", QImage()));
    // Rows come back by name, so index 1 is DELI, after BAKERY.
    EXPECT_TRUE(committed()[1].pic.isNull()) << "not the picture left in the work file";
    ASSERT_TRUE(work.open(QIODevice::ReadOnly));
    EXPECT_EQ(work.readAll(), before);
    // An empty name is stored as typed.
    ASSERT_NO_THROW(kova::saveDepartment(*dm, "", QImage()));
    EXPECT_EQ(committedNames(), (QStringList{"", "BAKERY", "DELI"}));
}

// The old row can survive only if its removal is undone together with the refused insert, so both
// have to belong to one transaction.
TEST_F(Departments, FailedInsertKeepsTheOldDepartment)
{
    insertDept("BAKERY", QByteArray("old picture"));
    // The exception must exist before the trigger that names it, and run() commits it first. The
    // old row is inserted before the trigger, which would refuse it too.
    run("CREATE EXCEPTION NO_NEW_DEPTS 'no new departments'");
    run("CREATE TRIGGER REFUSE_DEPTS FOR DEPARTMENTS BEFORE INSERT AS BEGIN EXCEPTION NO_NEW_DEPTS; END");
    EXPECT_THAT([&] { kova::saveDepartment(*dm, "BAKERY", filled(Qt::red)); },
                ThrowsMessage<fb::Error>(HasSubstr("no new departments")));
    ASSERT_EQ(committed().size(), 1);
    EXPECT_EQ(committed()[0].pic.toByteArray(), "old picture");
}

// The work file is written before the database is changed, so a failure there costs nothing. The
// message has to name the file's path.
TEST_F(Departments, WorkFileThatCannotBeWrittenStopsBeforeTheDatabase)
{
    insertDept("BAKERY", QByteArray("old picture"));
    // A folder where the work file should be: it can be neither written nor read.
    ASSERT_TRUE(QDir().mkpath(kova::departmentPictureFile()));
    EXPECT_THAT([&] { kova::saveDepartment(*dm, "BAKERY", filled(Qt::red)); },
                ThrowsMessage<std::runtime_error>(HasSubstr(kova::departmentPictureFile().toStdString())));
    ASSERT_EQ(committed().size(), 1);
    EXPECT_EQ(committed()[0].pic.toByteArray(), "old picture");
}

// A second connection plays the other till. Its update is neither committed nor rolled back while
// the two calls run, so both meet the same locked row.
TEST_F(Departments, DepartmentLockedByAnotherTillIsReportedAndKept)
{
    insertDept("BAKERY", QByteArray("old picture"));
    fb::Query other(d.db);
    other.setSql(QStringLiteral("UPDATE DEPARTMENTS SET COLOUR=1 WHERE NAME='BAKERY'"));
    other.exec();
    // The last conflict, after the retries, is what comes out.
    const auto conflict = Throws<fb::Error>(Property(&fb::Error::isUpdateConflict, true));
    EXPECT_THAT([&] { kova::saveDepartment(*dm, "BAKERY", filled(Qt::red)); }, conflict);
    EXPECT_THAT([&] { kova::deleteDepartment(*dm, "BAKERY"); }, conflict);
    // Ends the other till's update, so the row read below has neither its colour change nor
    // anything from the failed save and delete.
    other.rollback();
    ASSERT_EQ(committed().size(), 1);
    EXPECT_EQ(committed()[0].pic.toByteArray(), "old picture");
}

// Items refer to a department by its name alone, so deleting removes both BAKERY rows but leaves
// the text in the item as it was.
TEST_F(Departments, DeletingLeavesTheItemsThatNameIt)
{
    insertDept("BAKERY");
    insertDept("BAKERY");
    insertDept("DAIRY");
    run("INSERT INTO ITEMS (NAME, DEPARTMENT, BARCODE) VALUES ('ROLL', 'BAKERY', '1001')");
    ASSERT_NO_THROW(kova::deleteDepartment(*dm, "BAKERY"));
    EXPECT_EQ(committedNames(), QStringList("DAIRY"));
    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("SELECT DEPARTMENT FROM ITEMS WHERE BARCODE='1001'"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value("DEPARTMENT").toString(), "BAKERY");
}

TEST_F(Departments, ListIsOrderedByName)
{
    for (const char* name : {"WINE", "BAKERY", "DELI"})
        insertDept(name);
    // The list stays open in deptqr, and the test then walks through that query itself.
    ASSERT_NO_THROW(kova::openDepartments(*dm));
    QStringList names;
    for (dm->deptqr.first(); !dm->deptqr.eof(); dm->deptqr.next())
        names.append(dm->deptqr.value("NAME").toString());
    EXPECT_EQ(names, (QStringList{"BAKERY", "DELI", "WINE"}));
}

// Adds the screen to the database fixture, with two departments whose colours differ so that a
// picture can be traced to its row.
class DepartmentsScreen : public Departments {
protected:
    void SetUp() override
    {
        Departments::SetUp();
        // The rows go in before the screen is created and shown, so they are in the list it opens
        // with.
        insertDept("BAKERY", bitmap(Qt::red));
        insertDept("DAIRY", bitmap(Qt::white));
        screen = std::make_unique<kova::TDepartments>(*dm);
        screen->show();
    }

    static QByteArray bitmap(const QColor& colour)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A buffer has no file name from which Qt could tell the format, so it is given as "BMP".
        filled(colour).save(&buffer, "BMP");
        return bytes;
    }

    // A picture file chosen in the file dialog.
    QString pictureFile(const QColor& colour)
    {
        // The colour's name without its leading # becomes the file name, for example ffff00.bmp
        // for yellow, so different colours never overwrite each other's file.
        const QString path = dir.filePath(colour.name().mid(1) + ".bmp");
        filled(colour, QSize(40, 30)).save(path, "BMP");
        return path;
    }

    // Finds a button by its object name. A wrong name gives a null pointer, so the names in the
    // tests must match those set by the screen.
    kova::TouchButton* button(const char* name) { return screen->findChild<kova::TouchButton*>(name); }
    kova::TouchButton* panel(int index) { return screen->grid()->panel(index); }

    // Declared in the derived fixture, so it is destroyed before the data module it was built on.
    std::unique_ptr<kova::TDepartments> screen;
};

TEST_F(DepartmentsScreen, OpensWithTheDepartmentsInAGridOfThreeByFour)
{
    EXPECT_EQ(screen->windowTitle(), "Departments");
    EXPECT_EQ(screen->grid()->columns(), 3);
    EXPECT_EQ(screen->grid()->rows(), 4);
    EXPECT_EQ(panel(0)->text(), "BAKERY");
    EXPECT_EQ(panel(0)->picture().toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(panel(1)->text(), "DAIRY");
    // Two departments fill two of the twelve places, and a place without a department is hidden,
    // not shown blank.
    EXPECT_FALSE(panel(2)->isVisible());
    EXPECT_FALSE(screen->editPanel()->isVisible());
}

TEST_F(DepartmentsScreen, AddingADepartmentWithAPicture)
{
    button("adddept")->click();
    ASSERT_TRUE(screen->editPanel()->isVisible());
    EXPECT_TRUE(screen->nameField()->isEnabled());
    EXPECT_EQ(screen->nameField()->text(), "");
    EXPECT_EQ(screen->pictureButton()->text(), "Add a picture");
    QTest::keyClicks(screen->nameField(), "CHEESE");
    // The scripted dialog hands out this path when the screen asks for a file, so it must be set
    // before the click.
    dialogs.files = {pictureFile(Qt::yellow)};
    screen->pictureButton()->click();
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    EXPECT_EQ(dialogs.openRequests[0].filter, "Bitmap Image (*.bmp)");
    button("update")->click();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_FALSE(screen->editPanel()->isVisible());
    EXPECT_EQ(committedNames(), (QStringList{"BAKERY", "CHEESE", "DAIRY"}));
    EXPECT_EQ(committedPicture("CHEESE").pixelColor(0, 0), QColor(Qt::yellow));
    // CHEESE sorts between BAKERY and DAIRY, so it takes the second panel and moves DAIRY along.
    EXPECT_EQ(panel(1)->text(), "CHEESE") << "the list is refreshed";
}

// The name is locked during an edit because saving replaces rows by name: a changed name would add
// a department and leave the old one.
TEST_F(DepartmentsScreen, EditingKeepsTheNameAndReplacesThePicture)
{
    QTest::mouseClick(panel(1), Qt::LeftButton);
    button("editdept")->click();
    ASSERT_TRUE(screen->editPanel()->isVisible());
    EXPECT_EQ(screen->nameField()->text(), "DAIRY");
    EXPECT_FALSE(screen->nameField()->isEnabled());
    EXPECT_EQ(screen->pictureButton()->text(), "Change picture");
    EXPECT_EQ(screen->picture().pixelColor(0, 0), QColor(Qt::white));
    dialogs.files = {pictureFile(Qt::cyan)};
    screen->pictureButton()->click();
    screen->UpdateClick();
    EXPECT_EQ(committedNames(), (QStringList{"BAKERY", "DAIRY"}));
    EXPECT_EQ(committedPicture("DAIRY").pixelColor(0, 0), QColor(Qt::cyan));
    // The stored picture keeps the full size of the chosen file and is not scaled to the button.
    // The old one was 6 by 4.
    EXPECT_EQ(committedPicture("DAIRY").size(), QSize(40, 30));
    EXPECT_EQ(committedPicture("BAKERY").pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(DepartmentsScreen, CancelWritesNothing)
{
    button("adddept")->click();
    QTest::keyClicks(screen->nameField(), "WINE");
    button("cancel")->click();
    EXPECT_FALSE(screen->editPanel()->isVisible());
    EXPECT_EQ(committedNames(), (QStringList{"BAKERY", "DAIRY"}));
}

// The file has the right ending but no bitmap inside, so it passes the dialog's filter and fails
// only when it is loaded.
TEST_F(DepartmentsScreen, PictureThatCannotBeReadLeavesThePanelsPicture)
{
    QTest::mouseClick(panel(0), Qt::LeftButton);
    screen->EditClick();
    const QString notAPicture = dir.filePath("notes.bmp");
    QFile f(notAPicture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a bitmap");
    f.close();
    dialogs.files = {notAPicture};
    screen->PictureClick();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(notAPicture));
    EXPECT_EQ(screen->picture().pixelColor(0, 0), QColor(Qt::red));
    // A cancelled dialog changes nothing either.
    screen->PictureClick();
    // The only scripted file was used up by the first click, so this second request comes back
    // without one, like a cancelled dialog.
    EXPECT_EQ(screen->picture().pixelColor(0, 0), QColor(Qt::red));
}

// The second delete is clicked without choosing a panel again, so after a No the screen must still
// have BAKERY selected. After the Yes, DAIRY moves up to the first panel.
TEST_F(DepartmentsScreen, DeleteAsksAndRefreshesEitherWay)
{
    QTest::mouseClick(panel(0), Qt::LeftButton);
    dialogs.answers = {false};
    button("deletedept")->click();
    EXPECT_EQ(dialogs.questions, QStringList("Are you sure you want to delete BAKERY"));
    EXPECT_EQ(committedNames(), (QStringList{"BAKERY", "DAIRY"}));

    dialogs.answers = {true};
    button("deletedept")->click();
    EXPECT_EQ(committedNames(), QStringList("DAIRY"));
    EXPECT_EQ(panel(0)->text(), "DAIRY");
    EXPECT_FALSE(panel(1)->isVisible());
}

TEST_F(DepartmentsScreen, DepartmentLockedByAnotherTillIsReportedOnceAndTheEditGoesOn)
{
    fb::Query other(d.db);
    other.setSql(QStringLiteral("UPDATE DEPARTMENTS SET COLOUR=1 WHERE NAME='BAKERY'"));
    // The update stays open until the rollback below, so both the save and the delete run into the
    // lock.
    other.exec();
    QTest::mouseClick(panel(0), Qt::LeftButton);
    button("editdept")->click();
    dialogs.files = {pictureFile(Qt::cyan)};
    screen->pictureButton()->click();
    button("update")->click();
    ASSERT_EQ(dialogs.errors.size(), 1) << "one message after the last attempt";
    EXPECT_TRUE(dialogs.errors[0].contains("lock")) << dialogs.errors[0].toStdString();
    EXPECT_TRUE(screen->editPanel()->isVisible()) << "the edit is still there to try again";

    dialogs.answers = {true};
    button("deletedept")->click();
    // The refused delete adds one message of its own to the one from the save.
    EXPECT_EQ(dialogs.errors.size(), 2);
    other.rollback();
    EXPECT_EQ(committedNames(), (QStringList{"BAKERY", "DAIRY"}));
    EXPECT_EQ(committedPicture("BAKERY").pixelColor(0, 0), QColor(Qt::red));
}

// The screen is already open with two departments. Activating it again after the connection is
// gone must turn off the buttons that need a selected department.
TEST_F(DepartmentsScreen, ListThatCannotBeReadIsReportedAndOffersOnlyAdding)
{
    dm->db1.disconnect();
    screen->FormActivate();
    EXPECT_EQ(dialogs.errors, QStringList("The database is not connected"));
    EXPECT_FALSE(button("editdept")->isEnabled());
    EXPECT_FALSE(button("deletedept")->isEnabled());
}

TEST_F(DepartmentsScreen, EmptyListOffersOnlyAdding)
{
    run("DELETE FROM DEPARTMENTS");
    screen->FormActivate();
    EXPECT_FALSE(button("editdept")->isEnabled());
    EXPECT_FALSE(button("deletedept")->isEnabled());
    EXPECT_TRUE(button("adddept")->isEnabled());
    // A disabled button ignores click(), so the handler is called directly. With no department to
    // delete it has to return before asking.
    screen->DeleteClick();
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

// The key is sent to the text box, not to the screen, so it has to be passed on from there. It
// closes the whole screen and not just the edit panel.
TEST_F(DepartmentsScreen, EscInTheNameBoxClosesTheScreen)
{
    button("adddept")->click();
    QTest::keyClick(screen->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(screen->isVisible());
}

// The scripted dialogs record the title of a screen opened modally, so the call returns without
// waiting for a user to close it.
TEST_F(DepartmentsScreen, OpenerShowsTheScreenModally)
{
    kova::openDepartmentsScreen(*dm);
    EXPECT_EQ(dialogs.screens, QStringList("Departments"));
}

} // namespace
