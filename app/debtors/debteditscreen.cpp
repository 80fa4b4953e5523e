/*
 * Lists the debtors in a picture grid beside a column of buttons and one edit panel that serves
 * both adding and editing. Grid and buttons share the read-only query debtors_, whose current row
 * is the one Edit and Delete act on. AddClick or EditClick fills the panel, and editing_ and
 * picture_ carry to UpdateClick what the text fields cannot hold. Writes go to dm_.db1 through
 * saveDebtor and deleteDebtor, outside the list's query, so FormActivate reloads the list
 * afterwards.
 */
#include "app/debtors/debteditscreen.h"
#include "app/data/dm.h"
#include "app/debtors/debtors.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kova {

namespace {

constexpr int nameLength = 50; // DEBTORS.NAME1, NAME2
const QSize pictureSize(200, 150);
constexpr int buttonHeight = 56;
// Pictures show on panels only; a camera's photo would make each row megabytes as a bitmap.
constexpr int largestPicture = 512;

} // namespace

// The grid receives the query while it is still closed; the FormActivate call near the end opens
// it. That call must stay below the creation of edit_ and delete_, because it enables or disables
// both.
Tdebtedit::Tdebtedit(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("debtedit"),
                   .title = QStringLiteral("Debtors"),
                   .caption = QStringLiteral("Debtors. Add edit or delete."),
                   .bodyMargins = {24, 20, 24, 24},
                   .bodySpacing = 24},
                  parent),
      dm_(dm),
      debtors_(dm.db1, fb::Access::ReadOnly)
{
    grid_ = new PanelGrid(3, 4, this);
    grid_->setObjectName(QStringLiteral("debtorgrid"));
    grid_->setQuery(&debtors_, {QStringLiteral("NAME1")}, QStringLiteral("PIC"));
    body()->addWidget(grid_, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(12);
    side->addWidget(makeTouchButton(QStringLiteral("Add a new debtor"), QStringLiteral("adddebtor"), buttonHeight,
                                    this, [this] { AddClick(); }));
    edit_ = makeTouchButton(QStringLiteral("Edit a debtor"), QStringLiteral("editdebtor"), buttonHeight, this,
                            [this] { EditClick(); });
    delete_ = makeTouchButton(QStringLiteral("Delete a debtor"), QStringLiteral("deletedebtor"), buttonHeight, this,
                              [this] { DeleteClick(); });
    side->addWidget(edit_);
    side->addWidget(delete_);
    side->addSpacing(8);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("editpanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    editPanel_ = panel;
    auto* fields = new QGridLayout;
    fields->setVerticalSpacing(6);
    // The object name set here is what field() searches for, so renaming a field breaks its
    // callers without a compile error.
    const auto addField = [&](const QString& caption, const QString& name, int row) {
        auto* label = new QLabel(caption, panel);
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(name);
        edit->setMinimumHeight(36);
        QFont font = edit->font();
        font.setPixelSize(16);
        edit->setFont(font);
        label->setBuddy(edit);
        fields->addWidget(label, row, 0);
        fields->addWidget(edit, row, 1);
        // Enter moves on to the next field.
        connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
        return edit;
    };
    NAME1 = addField(QStringLiteral("Name 1"), QStringLiteral("NAME1"), 0);
    NAME2 = addField(QStringLiteral("Name 2"), QStringLiteral("NAME2"), 1);
    CREDITLIMIT = addField(QStringLiteral("Credit Limit"), QStringLiteral("CREDITLIMIT"), 2);
    DEBTORNO = addField(QStringLiteral("Debtor Number"), QStringLiteral("DEBTORNO"), 3);
    NAME1->setMaxLength(nameLength);
    NAME2->setMaxLength(nameLength);
    CREDITLIMIT->setText(QStringLiteral("999999"));

    pictureView_ = new QLabel(panel);
    pictureView_->setObjectName(QStringLiteral("debtorpicture"));
    pictureView_->setFixedSize(pictureSize);
    pictureView_->setAlignment(Qt::AlignCenter);
    pictureView_->setFrameShape(QFrame::StyledPanel);
    // The caption stays empty here because AddClick and EditClick each set their own before the
    // panel is shown; PictureClick then reuses it as the title of the file dialog.
    pictureButton_ = makeTouchButton(QString(), QStringLiteral("picturebutton"), buttonHeight, panel,
                                     [this] { PictureClick(); });
    auto* updateRow = new QHBoxLayout;
    updateRow->addWidget(makeTouchButton(QStringLiteral("Update"), QStringLiteral("update"), buttonHeight, panel,
                                         [this] { UpdateClick(); }));
    updateRow->addWidget(makeTouchButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), buttonHeight, panel,
                                         [this] { CancelClick(); }));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->setSpacing(8);
    panelLayout->addLayout(fields);
    panelLayout->addWidget(pictureView_, 0, Qt::AlignHCenter);
    panelLayout->addWidget(pictureButton_);
    panelLayout->addLayout(updateRow);
    // Hidden until AddClick or EditClick has filled it; UpdateClick hides it again after a
    // successful save, CancelClick without saving.
    panel->hide();
    side->addWidget(panel);
    side->addStretch();

    // A layout cannot be given a fixed width, so the side column is wrapped in a widget; the grid,
    // added with stretch 1, takes the remaining width.
    auto* sideWidget = new QWidget(this);
    sideWidget->setLayout(side);
    side->setContentsMargins(0, 0, 0, 0);
    sideWidget->setFixedWidth(380);
    body()->addWidget(sideWidget);
    FormActivate();
    finishFrame(&dm_.sm1);
}

// Looks the field up by the object name given in addField, through all levels of children; a name
// that matches no line edit gives a null pointer.
QLineEdit* Tdebtedit::field(const char* name) const
{
    return findChild<QLineEdit*>(QLatin1String(name));
}

void Tdebtedit::FormActivate()
{
    const bool opened = runGuarded([this] { openDebtors(debtors_); });
    // A failed open ends the test before eof() is asked. After a successful one openDebtors has
    // made the last row current, so eof() here means an empty list, and Edit and Delete are
    // switched off.
    const bool hasCurrent = opened && !debtors_.eof();
    edit_->setEnabled(hasCurrent);
    delete_->setEnabled(hasCurrent);
}

// Keeps the full picture in picture_ for saving and shows only a scaled copy. A null image is the
// normal way to say the debtor has no picture, and saveDebtor then stores null.
void Tdebtedit::setPicture(const QImage& picture)
{
    picture_ = picture;
    if (picture.isNull()) {
        pictureView_->setPixmap(QPixmap());
        pictureView_->setText(QStringLiteral("No picture"));
        return;
    }
    // Bounding the target by the picture's own size means it is shrunk but not enlarged: a 100 x
    // 80 picture stays 100 x 80, while a 512 x 384 one is reduced to fit inside the label's frame.
    pictureView_->setPixmap(QPixmap::fromImage(
        picture.scaled(picture.size().boundedTo(pictureView_->contentsRect().size()), Qt::KeepAspectRatio,
                       Qt::SmoothTransformation)));
}

void Tdebtedit::AddClick()
{
    // An empty editing_ marks the panel as adding, which makes saveDebtor refuse a number that is
    // already in use.
    editing_.reset();
    NAME1->clear();
    NAME2->clear();
    DEBTORNO->clear();
    setPicture(QImage());
    pictureButton_->setText(QStringLiteral("Add a picture"));
    editPanel_->show();
    NAME1->setFocus();
}

void Tdebtedit::EditClick()
{
    if (debtors_.eof())
        return; // an empty list has nothing to edit
    // Remembers the number the record had when the panel was opened. DEBTORNO can be retyped, and
    // saveDebtor compares the two to tell a plain edit from a move onto another debtor's number.
    editing_ = debtors_.value(QStringLiteral("DEBTORNO")).toLongLong();
    NAME1->setText(debtors_.value(QStringLiteral("NAME1")).toString());
    NAME2->setText(debtors_.value(QStringLiteral("NAME2")).toString());
    const QVariant limit = debtors_.value(QStringLiteral("CREDITLIMIT"));
    // Written with a decimal point and two decimals, so 1500 shows as 1500.00, a form that
    // saveDebtor can read back. A null limit shows as an empty field, which saveDebtor refuses
    // until a number is typed.
    CREDITLIMIT->setText(limit.isNull() ? QString() : QString::number(limit.toDouble(), 'f', 2));
    DEBTORNO->setText(QString::number(*editing_));
    // A null PIC gives an empty byte array and so a null image, which setPicture shows as "No
    // picture".
    setPicture(QImage::fromData(debtors_.value(QStringLiteral("PIC")).toByteArray()));
    pictureButton_->setText(QStringLiteral("Change picture"));
    editPanel_->show();
    NAME1->setFocus();
}

void Tdebtedit::DeleteClick()
{
    // The number and name are copied before the question is asked, so the debtor named in the
    // dialog is the one deleted.
    const std::optional<Debtor> debtor = currentDebtor(debtors_);
    if (!debtor)
        return;
    if (Dialogs::current().question(QStringLiteral("Are you sure you want to delete ") + debtor->name))
        runGuarded([&] { deleteDebtor(dm_.db1, debtor->number); });
    // Runs after a "no" or a failed delete as well; the reload also makes the last debtor in the
    // list current again.
    FormActivate();
}

void Tdebtedit::PictureClick()
{
    FileRequest request;
    request.caption = pictureButton_->text();
    request.folder = kovaDir();
    request.filter = QStringLiteral("Bitmap Image (*.bmp)");
    const QString path = Dialogs::current().openFile(request);
    if (path.isEmpty())
        return;
    // A reader is used instead of loading straight into a QImage because it can say why a file
    // failed. On failure or cancel the picture already in the panel stays.
    QImageReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull()) {
        Dialogs::current().error(QStringLiteral("Cannot load picture \"%1\". %2").arg(path, reader.errorString()));
        return;
    }
    // The size test is needed because scaled() would also enlarge a small picture to 512. With it,
    // 1024 x 768 becomes 512 x 384 and 300 x 200 is left alone. The result reaches the database
    // only through UpdateClick.
    if (picture.width() > largestPicture || picture.height() > largestPicture)
        picture = picture.scaled(largestPicture, largestPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPicture(picture);
}

void Tdebtedit::UpdateClick()
{
    const DebtorEdit edit{NAME1->text(), NAME2->text(), CREDITLIMIT->text(), DEBTORNO->text(), picture_, editing_};
    // When the save is refused or fails the panel stays open with everything typed, so the user
    // can correct it and press Update again.
    if (!runGuarded([&] { saveDebtor(dm_.db1, edit); }))
        return;
    editPanel_->hide();
    FormActivate();
}

// Cancel leaves everything as it was and puts the panel away.
void Tdebtedit::CancelClick()
{
    editPanel_->hide();
}

} // namespace kova
