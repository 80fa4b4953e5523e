/*
 * Drives the print preview and the template designer without a user, through their public methods
 * and child widgets found by object name. The scripted dialogs object is not passed to either
 * screen, yet it receives their file dialogs, questions and errors, so a test only has to keep it
 * alive while the screen acts. The preview tests begin with a prepared three-page report. The
 * designer tests put template text in the editor and follow it to the report, the status line and
 * the file on disk.
 */
#include "platform/report/designer.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "tests/platform/report/report_support.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kova;
using namespace kova::report;

namespace {

// Scripted dialogs that answer a file dialog by choosing a file, as a user would.
class FileChoosingDialogs : public ScriptedDialogs {
public:
    // The base class sees every screen first, but its answer is dropped: the result here depends
    // only on whether the screen is a file dialog and a file has been chosen. With chosen empty
    // the dialog is rejected, which is how a test plays a user who cancels.
    int showModal(QDialog& screen) override
    {
        ScriptedDialogs::showModal(screen);
        auto* files = qobject_cast<QFileDialog*>(&screen);
        if (!files || chosen.isEmpty())
            return QDialog::Rejected;
        files->selectFile(chosen);
        return QDialog::Accepted;
    }
    QString chosen;
};

TEST(PreviewTest, NavigatesPagesAndZooms)
{
    Report r;
    prepareThreePages(r);
    Preview preview(r);
    EXPECT_EQ(preview.objectName(), QStringLiteral("preview"));
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Preview - three.frf"));
    auto* page = preview.findChild<QSpinBox*>(QStringLiteral("page"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->maximum(), 3);
    EXPECT_EQ(preview.currentPage(), 1);

    page->setValue(3);
    EXPECT_EQ(preview.currentPage(), 3);
    preview.showPage(4); // past the end: stays
    EXPECT_EQ(preview.currentPage(), 3);
    // Moving by showPage must also update the spin box, the reverse of the setValue call above.
    preview.showPage(2);
    EXPECT_EQ(page->value(), 2);

    EXPECT_DOUBLE_EQ(preview.zoom(), 1);
    preview.zoomIn();
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.25);
    preview.zoomOut();
    preview.zoomOut();
    EXPECT_DOUBLE_EQ(preview.zoom(), 0.75);
    // Starting at 0.75, ten even steps of 0.25 would end at 3.25, so reaching 4 needs wider steps
    // further up. Ten steps back must then end at 0.25.
    for (int i = 0; i < 10; ++i)
        preview.zoomIn();
    EXPECT_DOUBLE_EQ(preview.zoom(), 4);
    for (int i = 0; i < 10; ++i)
        preview.zoomOut();
    EXPECT_DOUBLE_EQ(preview.zoom(), 0.25);
    EXPECT_EQ(preview.findChild<QLabel*>(QStringLiteral("zoom"))->text(), QStringLiteral("25 %"));
}

TEST(PreviewTest, SavesAsPdfWhereTheUserChooses)
{
    Report r;
    prepareThreePages(r);
    Preview preview(r);
    QTemporaryDir dir;
    FileChoosingDialogs dialogs;

    preview.saveAsPdf(); // cancelled
    EXPECT_EQ(dialogs.screens, QStringList{"savePdfFile"});
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    dialogs.chosen = dir.filePath(QStringLiteral("three.pdf"));
    preview.saveAsPdf();
    const QString text = pdfText(dialogs.chosen);
    EXPECT_TRUE(text.contains(QStringLiteral("First")) && text.contains(QStringLiteral("Third"))) << text.toStdString();
    EXPECT_TRUE(preview.statusText().contains(QStringLiteral("three.pdf")));
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // Nothing has created these folders, so the write fails. One error in total also shows that
    // the earlier successful save reported none.
    dialogs.chosen = dir.filePath(QStringLiteral("no/such/folder/three.pdf"));
    preview.saveAsPdf();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Cannot write the PDF file"))) << dialogs.errors[0].toStdString();
}

TEST(DesignerTest, PreviewFollowsTheTextAndErrorsGoToTheStatusLine)
{
    ScriptedDialogs dialogs;
    Designer designer;
    EXPECT_EQ(designer.objectName(), QStringLiteral("designer"));

    designer.editor().setPlainText(QStringLiteral("page roll 80\nband title\n  text : Invoice [INVNO]\n"));
    designer.refresh();
    EXPECT_EQ(designer.report().pageCount(), 1);
    EXPECT_EQ(pageTexts(designer.report(), 1), QStringList{"Invoice [INVNO]"});
    EXPECT_TRUE(designer.statusText().startsWith(QStringLiteral("1 page."))) << designer.statusText().toStdString();

    // The bad band is on the fourth line. The message counts lines from 1, while blockNumber
    // counts from 0, hence 4 in the status text and 3 for the highlighted block.
    designer.editor().setPlainText(QStringLiteral("page roll 80\nband title\n  text : Invoice [INVNO]\nband foo\n"));
    designer.refresh();
    EXPECT_EQ(designer.statusText(), QStringLiteral("untitled.frf line 4: unknown band 'foo'"));
    EXPECT_EQ(designer.editor().extraSelections().size(), 1);
    EXPECT_EQ(designer.editor().extraSelections()[0].cursor.blockNumber(), 3);
    EXPECT_TRUE(dialogs.errors.isEmpty()); // shown, not thrown or boxed

    // Typing re-prepares after a pause.
    designer.editor().setPlainText(QStringLiteral("band title\n  text : typed\n"));
    // No refresh() here: the editor change alone must lead to a new report. qWait keeps the event
    // loop running so that timers can fire, and the loop ends as soon as the text appears or after
    // 50 waits of 20 ms, about a second.
    for (int i = 0; i < 50 && pageTexts(designer.report(), 1) != QStringList{"typed"}; ++i)
        QTest::qWait(20);
    EXPECT_EQ(pageTexts(designer.report(), 1), QStringList{"typed"});
}

TEST(DesignerTest, OpensAndSavesTemplates)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("receipt.frf"));
    {
        // The inner block closes the file, which flushes its bytes before the designer opens it.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("band title\n  text : from the file\n");
    }
    FileChoosingDialogs dialogs;
    Designer designer;

    ASSERT_TRUE(designer.openFile(existing));
    EXPECT_EQ(designer.editor().toPlainText(), QStringLiteral("band title\n  text : from the file\n"));
    EXPECT_EQ(pageTexts(designer.report(), 1), QStringList{"from the file"});

    designer.editor().setPlainText(QStringLiteral("band title\n  text : edited\n"));
    ASSERT_TRUE(designer.save());
    QFile saved(existing);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("band title\n  text : edited\n"));

    dialogs.chosen = dir.filePath(QStringLiteral("copy.frf"));
    ASSERT_TRUE(designer.saveAs());
    EXPECT_EQ(designer.path(), dialogs.chosen);
    EXPECT_TRUE(QFile::exists(dialogs.chosen));

    // A new file name starts an empty template to be saved there.
    const QString fresh = dir.filePath(QStringLiteral("new.frf"));
    ASSERT_TRUE(designer.openFile(fresh));
    EXPECT_TRUE(designer.editor().toPlainText().isEmpty());
    EXPECT_EQ(designer.path(), fresh);

    // A folder is no template: the error is shown and the designer keeps what it had.
    EXPECT_FALSE(designer.openFile(dir.path()));
    EXPECT_EQ(designer.path(), fresh);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Cannot open"))) << dialogs.errors[0].toStdString();
}

TEST(DesignerTest, ClosingOffersToSaveChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bill.frf"));
    // Both passes use the same path, so the order matters: declining first must leave no file, and
    // accepting then creates it. The other way round, the file from the first pass would still be
    // there when the declining pass checks for it.
    for (const bool answer : {false, true}) {
        ScriptedDialogs dialogs;
        dialogs.answers = {answer};
        Designer designer;
        designer.openFile(path);
        designer.editor().insertPlainText(QStringLiteral("band title\n  text : typed\n"));
        designer.reject();
        EXPECT_EQ(dialogs.questions.size(), 1);
        EXPECT_EQ(QFile::exists(path), answer);
    }
}

} // namespace
