/*
 * Shows the departments in a grid fed by the shared deptqr and changes them through one side
 * panel. The current row of deptqr decides which department is edited or deleted. Add and Edit
 * fill the panel, Picture replaces the image held in picture_, and nothing reaches the database
 * until Update saves the name and that image. After an update or a delete the list is loaded again
 * through FormActivate, which also decides whether Edit and Delete can be used.
 */
#include "app/stock/departmentsscreen.h"
#include "app/data/dm.h"
#include "app/stock/departments.h"
#include "app/stock/picturescreen.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kova {

namespace {

constexpr int nameLength = 50; // DEPARTMENTS.NAME
const QSize pictureSize(240, 180);
constexpr int buttonHeight = 56;

} // namespace

TDepartments::TDepartments(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("Departments"),
                   .title = QStringLiteral("Departments"),
                   .caption = QStringLiteral("System departments, add, edit or delete"),
                   .bodyMargins = {24, 20, 24, 24},
                   .bodySpacing = 24},
                  parent),
      dm_(dm)
{
    grid_ = new PanelGrid(3, 4, this);
    grid_->setObjectName(QStringLiteral("deptgrid"));
    // The grid gets the same query object that EditClick and DeleteClick read, so the screen keeps
    // no selection of its own.
    grid_->setQuery(&dm_.deptqr, {QStringLiteral("NAME")}, QStringLiteral("PIC"));
    body()->addWidget(grid_, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(12);
    auto* add = makeTouchButton(QStringLiteral("Add a new dept"), QStringLiteral("adddept"), buttonHeight, this,
                                [this] { AddClick(); });
    edit_ = makeTouchButton(QStringLiteral("Edit a dept"), QStringLiteral("editdept"), buttonHeight, this,
                            [this] { EditClick(); });
    delete_ = makeTouchButton(QStringLiteral("Delete a dept"), QStringLiteral("deletedept"), buttonHeight, this,
                              [this] { DeleteClick(); });
    side->addWidget(add);
    side->addWidget(edit_);
    side->addWidget(delete_);
    side->addSpacing(12);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("editpanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    editPanel_ = panel;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    panelLayout->setSpacing(10);
    auto* nameLabel = new QLabel(QStringLiteral("Department Name"), panel);
    nameLabel->setFont(ThemeManager::buttonFont());
    DEPTNAME = new QLineEdit(panel);
    DEPTNAME->setObjectName(QStringLiteral("DEPTNAME"));
    DEPTNAME->setMaxLength(nameLength);
    QFont nameFont = DEPTNAME->font();
    nameFont.setPixelSize(18);
    DEPTNAME->setFont(nameFont);
    nameLabel->setBuddy(DEPTNAME);
    pictureView_ = new QLabel(panel);
    pictureView_->setObjectName(QStringLiteral("deptpicture"));
    pictureView_->setFixedSize(pictureSize);
    pictureView_->setAlignment(Qt::AlignCenter);
    pictureView_->setFrameShape(QFrame::StyledPanel);
    pictureButton_ = makeTouchButton(QString(), QStringLiteral("picturebutton"), buttonHeight, panel,
                                     [this] { PictureClick(); });
    auto* update = makeTouchButton(QStringLiteral("Update"), QStringLiteral("update"), buttonHeight, panel,
                                   [this] { UpdateClick(); });
    auto* cancel = makeTouchButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), buttonHeight, panel,
                                   [this] { CancelClick(); });
    auto* updateRow = new QHBoxLayout;
    updateRow->setSpacing(10);
    updateRow->addWidget(update);
    updateRow->addWidget(cancel);
    panelLayout->addWidget(nameLabel);
    panelLayout->addWidget(DEPTNAME);
    panelLayout->addWidget(pictureView_, 0, Qt::AlignHCenter);
    panelLayout->addWidget(pictureButton_);
    panelLayout->addLayout(updateRow);
    panel->hide();
    side->addWidget(panel);
    side->addStretch();

    auto* sideWidget = new QWidget(this);
    sideWidget->setLayout(side);
    side->setContentsMargins(0, 0, 0, 0);
    // Picture width, the panel's 16 pixel margin on both sides and 40 to spare: 240 + 32 + 40 =
    // 312.
    sideWidget->setFixedWidth(pictureSize.width() + 2 * 16 + 40);
    body()->addWidget(sideWidget);

    finishFrame(&dm_.sm1);
}

void TDepartments::FormActivate()
{
    const bool opened = runGuarded([this] { openDepartments(dm_); });
    // When opening failed, eof() is not asked at all and both buttons go off, just as for an empty
    // list.
    const bool hasCurrent = opened && !dm_.deptqr.eof();
    edit_->setEnabled(hasCurrent);
    delete_->setEnabled(hasCurrent);
}

void TDepartments::setPicture(const QImage& picture)
{
    // The full-size image is kept for saving; the label gets only a scaled copy.
    picture_ = picture;
    if (picture.isNull()) {
        pictureView_->setText(QStringLiteral("No picture"));
        return;
    }
    // Bounding each side by the picture's own size keeps small pictures from being enlarged. With
    // an area of 240×180, a 100×50 picture stays as it is, while one of 100×400 is bounded to
    // 100×180 and then shown at 45×180 to keep its proportions.
    const QSize shown = picture.size().boundedTo(pictureView_->contentsRect().size());
    pictureView_->setPixmap(
        QPixmap::fromImage(picture.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TDepartments::openEditPanel(const QString& name, bool existing, const QImage& picture)
{
    DEPTNAME->setText(name);
    // Saving finds the old row by name, so a changed name would add a second department and leave
    // the first in place.
    DEPTNAME->setEnabled(!existing);
    pictureButton_->setText(existing ? QStringLiteral("Change picture") : QStringLiteral("Add a picture"));
    setPicture(picture);
    editPanel_->show();
    if (!existing)
        DEPTNAME->setFocus();
}

void TDepartments::AddClick()
{
    openEditPanel(QString(), false, QImage());
}

void TDepartments::EditClick()
{
    fb::Query& q = dm_.deptqr;
    if (q.eof())
        return; // an empty list has nothing to edit
    // A null PIC gives an empty byte array and so a null image, which the panel shows as "No
    // picture".
    openEditPanel(q.value(QStringLiteral("NAME")).toString(), true,
                  QImage::fromData(q.value(QStringLiteral("PIC")).toByteArray()));
}

void TDepartments::DeleteClick()
{
    fb::Query& q = dm_.deptqr;
    if (q.eof())
        return;
    // Copied before the dialog opens, so the question and the delete are sure to mean the same
    // department.
    const QString name = q.value(QStringLiteral("NAME")).toString();
    if (Dialogs::current().question(QStringLiteral("Are you sure you want to delete ") + name))
        runGuarded([&] { deleteDepartment(dm_, name); });
    // Runs even after a "no" or a failed delete, so the grid and the buttons follow what the
    // database holds now.
    FormActivate();
}

void TDepartments::PictureClick()
{
    const QImage picture = chooseBitmap(pictureButton_->text());
    // A null result leaves the panel's picture as it was, so this button can replace a picture but
    // not remove one.
    if (!picture.isNull())
        setPicture(picture);
}

void TDepartments::UpdateClick()
{
    // On failure the panel stays open with its name and picture, ready for another try. A name
    // typed under Add that already exists replaces that department's row, because saving deletes
    // by name first.
    if (!runGuarded([this] { saveDepartment(dm_, DEPTNAME->text(), picture_); }))
        return;
    editPanel_->hide();
    FormActivate();
}

void TDepartments::CancelClick()
{
    // The name and picture_ keep their values, which does no harm: openEditPanel sets both before
    // the panel is shown again.
    editPanel_->hide();
}

void openDepartmentsScreen(Tdm& dm)
{
    TDepartments screen(dm);
    Dialogs::current().showModal(screen);
}

} // namespace kova
