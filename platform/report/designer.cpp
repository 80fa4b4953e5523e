/*
 * Lets the user edit a report template as text and see it laid out with sample data alongside.
 * Edits restart a short timer whose timeout calls refresh(), which loads the editor's text into
 * report_, prepares the sample and reloads the page strip; opening and saving a file call
 * refresh() directly. path_ holds the file being edited and is empty while there is none. The
 * document's modified flag decides whether open() and done() offer to save first, and both stop
 * when save() returns false, so a cancelled or failed save loses no edits.
 */
#include "platform/report/designer.h"

#include "platform/report/preview.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

namespace kova {

namespace {

// Typing pauses this long before the preview is laid out again.
constexpr int retypeDelayMs = 400;
const QString templateFilter = QStringLiteral("Report templates (*.frf);;All files (*)");

} // namespace

namespace report {

Designer::Designer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("designer"));
    setSizeGripEnabled(true);

    auto* toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(22, 22));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), tr("Open"), this, &Designer::open);
    toolbar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("Save"), this, &Designer::save)
        ->setShortcut(QKeySequence::Save);
    toolbar->addAction(tr("Save As"), this, &Designer::saveAs);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), tr("Close"), this, &QDialog::reject);

    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("editor"));
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setTabStopDistance(editor_->fontMetrics().horizontalAdvance(QStringLiteral("    ")));

    strip_ = new PageStrip(report_, this);
    strip_->setFollowWidth(true);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(editor_);
    splitter->addWidget(strip_);
    splitter->setSizes({650, 550});

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setContentsMargins(8, 4, 8, 4);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(splitter, 1);
    layout->addWidget(status_);

    // Single shot: start() on a running timer begins the wait anew, so a burst of typing leads to
    // one refresh after the last key.
    retype_.setSingleShot(true);
    retype_.setInterval(retypeDelayMs);
    connect(&retype_, &QTimer::timeout, this, &Designer::refresh);
    connect(editor_, &QPlainTextEdit::textChanged, &retype_, qOverload<>(&QTimer::start));
    connect(editor_->document(), &QTextDocument::modificationChanged, this, &QWidget::setWindowModified);

    resize(1200, 800);
    updateTitle();
    // Fills the strip and the status line for the empty text; it uses the editor, the strip and
    // the label, so they must exist by now.
    refresh();
}

QString Designer::statusText() const
{
    return status_->text();
}

void Designer::refresh()
{
    // Setting the editor's text starts the timer as typing does; stopping it here saves a second
    // layout of the same text.
    retype_.stop();
    editor_->setExtraSelections({});
    const QString name = path_.isEmpty() ? tr("untitled.frf") : QFileInfo(path_).fileName();
    try {
        report_.loadFromText(editor_->toPlainText(), name);
        report_.prepareSample();
        status_->setStyleSheet(QString());
        const int pages = report_.pageCount();
        status_->setText((pages == 1 ? tr("1 page.") : tr("%1 pages.").arg(pages))
                         + tr(" Sample data: each field shows its [name]."));
    } catch (const ReportError& e) {
        const QString message = QString::fromStdString(e.what());
        status_->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
        status_->setText(message);
        static const QRegularExpression lineOf(QStringLiteral(" line (\\d+): "));
        if (const auto m = lineOf.match(message); m.hasMatch())
            markErrorLine(m.captured(1).toInt());
    }
    strip_->reload();
    strip_->setFollowWidth(true); // a new template may have a new page width
}

void Designer::markErrorLine(int line)
{
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(QColor(0xff, 0xdd, 0xdd));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = QTextCursor(editor_->document()->findBlockByNumber(line - 1));
    editor_->setExtraSelections({mark});
}

// Replaces the editor's content without asking about unsaved changes; open() asks before it comes
// here. A file that cannot be read returns early, with the text and path_ as they were.
bool Designer::openFile(const QString& path)
{
    QString text;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Dialogs::current().error(tr("Cannot open %1: %2").arg(path, file.errorString()));
            return false;
        }
        text = QString::fromUtf8(file.readAll());
    }
    path_ = path;
    editor_->setPlainText(text);
    editor_->document()->setModified(false);
    updateTitle();
    refresh();
    return true;
}

void Designer::open()
{
    // Answering no goes on to the file dialog, and the edits are dropped once a file is opened;
    // answering yes and then not saving stops here.
    if (editor_->document()->isModified()
        && Dialogs::current().question(tr("Save the changes to %1 first?").arg(windowFilePath())) && !save())
        return;
    QFileDialog ask(this, tr("Open template"), path_.isEmpty() ? kovaDir() : QFileInfo(path_).path(), templateFilter);
    ask.setObjectName(QStringLiteral("openTemplate"));
    ask.setAcceptMode(QFileDialog::AcceptOpen);
    ask.setFileMode(QFileDialog::ExistingFile);
    if (Dialogs::current().showModal(ask) == QDialog::Accepted && !ask.selectedFiles().isEmpty())
        openFile(ask.selectedFiles().constFirst());
}

bool Designer::save()
{
    return path_.isEmpty() ? saveAs() : writeTo(path_);
}

bool Designer::saveAs()
{
    const QString suggested = path_.isEmpty() ? QDir(kovaDir()).filePath(QStringLiteral("untitled.frf")) : path_;
    QFileDialog ask(this, tr("Save template as"), QFileInfo(suggested).path(), templateFilter);
    ask.setObjectName(QStringLiteral("saveTemplate"));
    ask.setAcceptMode(QFileDialog::AcceptSave);
    ask.setDefaultSuffix(QStringLiteral("frf"));
    ask.selectFile(QFileInfo(suggested).fileName());
    if (Dialogs::current().showModal(ask) != QDialog::Accepted || ask.selectedFiles().isEmpty())
        return false;
    return writeTo(ask.selectedFiles().constFirst());
}

bool Designer::writeTo(const QString& path)
{
    // QSaveFile writes beside the target and replaces it in commit(), so a failed write leaves the
    // earlier file whole. path_ changes only after that, so a failed Save As keeps the old name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(editor_->toPlainText().toUtf8()) < 0 || !file.commit()) {
        Dialogs::current().error(tr("Cannot save %1: %2").arg(path, file.errorString()));
        return false;
    }
    path_ = path;
    editor_->document()->setModified(false);
    updateTitle();
    refresh(); // messages name the new file
    return true;
}

void Designer::updateTitle()
{
    // The file path also supplies the name in the save questions of open() and done().
    setWindowFilePath(path_.isEmpty() ? tr("untitled.frf") : path_);
    setWindowTitle(tr("Report designer - %1[*]").arg(path_.isEmpty() ? tr("untitled.frf") : QFileInfo(path_).fileName()));
}

// Accepting, rejecting and closing the window all end here. Returning without calling
// QDialog::done() keeps the dialog open, which happens when the user wants to save but the save
// fails or is cancelled.
void Designer::done(int result)
{
    if (editor_->document()->isModified()
        && Dialogs::current().question(tr("Save the changes to %1?").arg(windowFilePath())) && !save())
        return;
    QDialog::done(result);
}

} // namespace report

void showReportDesigner(const QString& path)
{
    report::Designer designer;
    // When the file cannot be read, openFile() has reported it and the designer still opens, empty
    // and untitled.
    if (!path.isEmpty())
        designer.openFile(path);
    Dialogs::current().showModal(designer);
}

} // namespace kova
