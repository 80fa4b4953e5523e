/*
 * Lets the operator pick a user from a grid of panels and add, edit or delete one. Edit copies the
 * selected row into the edit panel and the two rights dialogs, and Add empties the panel's name,
 * PIN and picture. Update gathers the fields, the picture held in memory and the ticks of both
 * dialogs into one record, which storeUser writes as a whole row, so whatever was not loaded
 * beforehand would be lost. The open list query is shared state: its current row is the selection
 * that Edit, Delete and the rights dialogs work on, and FormActivate reads it again after changes.
 */
#include "app/users/usersscreen.h"
#include "app/data/dm.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/thememanager.h"
#include "platform/widgets/touchbutton.h"

#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace kova {

namespace {

// Pictures are shown on panels only; a photo straight from a camera would make every user's
// row tens of megabytes as a BMP.
constexpr int largestPicture = 512;
constexpr int pictureViewSize = 180;
constexpr int sideWidth = 400;
constexpr int buttonHeight = 56;

// Joined to kovaDir() in UpdateClick. It is one fixed name, so each Update that has a picture
// overwrites the file of the one before.
const QString scratchPicture = QStringLiteral("userpic.bmp");

// Builds one input line of the edit panel. The name becomes the object name and is not shown; the
// visible caption is a separate label from fieldLabel.
QLineEdit* field(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMinimumHeight(40);
    QFont f = e->font();
    f.setPixelSize(18);
    e->setFont(f);
    return e;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(ThemeManager::buttonFont());
    return l;
}

} // namespace

// Builds one box for each entry of rights, in the order of the table. The dialog knows nothing of
// the database: it turns a set of column names into ticks and ticks back into a set, so the same
// class serves both groups of rights.
RightsDialog::RightsDialog(const QString& caption, const QString& heading, std::span<const Right> rights,
                           QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setMinimumWidth(420);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 16);
    outer->setSpacing(6);
    auto* header = new GradientHeader(heading, this);
    header->setMinimumHeight(48);
    outer->addWidget(header);

    auto* boxes = new QVBoxLayout;
    boxes->setContentsMargins(32, 12, 32, 12);
    boxes->setSpacing(6);
    for (const Right& r : rights) {
        const QString column = QString::fromLatin1(r.column);
        auto* box = new QCheckBox(QString::fromLatin1(r.caption), this);
        box->setObjectName(column);
        box->setFont(ThemeManager::buttonFont());
        // Boxes big enough for a finger.
        box->setStyleSheet(QStringLiteral("QCheckBox { min-height: 36px; } "
                                          "QCheckBox::indicator { width: 28px; height: 28px; }"));
        boxes->addWidget(box);
        // The key is the column name, the same text that grantedRights returns and storeUser
        // expects, so no translation is needed between dialog and table. The hash has no order of
        // its own; the order on screen comes from the layout.
        boxes_.insert(column, box);
    }
    outer->addLayout(boxes, 1);

    // Closes the dialog and writes nothing. The ticks stay in the boxes until UpdateClick of the
    // users screen collects them.
    auto* update = makeTouchButton(QStringLiteral("Update"), QStringLiteral("update"), buttonHeight, this,
                                   [this] { accept(); });
    update->setMinimumWidth(200);
    outer->addWidget(update, 0, Qt::AlignHCenter);
}

void RightsDialog::setRights(const QSet<QString>& granted)
{
    // Goes over the boxes and not over the granted set, so a box whose column is missing from the
    // set is cleared. Ticks of the user shown before cannot carry over, and a column without a box
    // here is ignored, which lets both dialogs take the same full set.
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
        it.value()->setChecked(granted.contains(it.key()));
}

QSet<QString> RightsDialog::rights() const
{
    QSet<QString> ticked;
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
        if (it.value()->isChecked())
            ticked.insert(it.key());
    return ticked;
}

// Differs from Tposset in its texts and its table of rights; the behaviour is all in RightsDialog.
TSecurity::TSecurity(QWidget* parent)
    : RightsDialog(QStringLiteral("Security"), QStringLiteral("Main menu rights"), menuRights, parent)
{
    setObjectName(QStringLiteral("Security"));
}

Tposset::Tposset(QWidget* parent)
    : RightsDialog(QStringLiteral("POSsecure"), QStringLiteral("POS settings"), tillRights, parent)
{
    setObjectName(QStringLiteral("POSsecure"));
}

// Builds the list at the left and a column at the right with the three actions above the edit
// panel. The query is created here but opened in FormActivate.
Tusers::Tusers(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("users"),
                   .title = QStringLiteral("Users"),
                   .caption = QStringLiteral("System users, add, edit or delete"),
                   .bodyMargins = {20, 16, 20, 16},
                   .bodySpacing = 20},
                  parent),
      dm_(dm), usersqr_(dm.db1)
{
    list_ = new PanelGrid(3, 4, this);
    list_->setObjectName(QStringLiteral("userlist"));
    list_->setQuery(&usersqr_, {QStringLiteral("NAME"), QStringLiteral("MANAGERTEXT")}, QStringLiteral("PIC"));
    // An open edit panel holds the values of the user selected before. Hiding it on a click in the
    // list keeps the panel from showing one user while the selection, which the rights dialogs
    // read, is another.
    connect(list_, &PanelGrid::clicked, this, [this] { editPanel_->hide(); });
    body()->addWidget(list_, 1);

    // The side column keeps its width, so the list does not jump when the edit panel shows.
    auto* sideColumn = new QWidget(this);
    sideColumn->setFixedWidth(sideWidth);
    auto* side = new QVBoxLayout(sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(16);
    body()->addWidget(sideColumn);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The inner lambda copies the slot pointer, because it runs on a later click, when this helper
    // and its parameters are gone.
    const auto action = [this, actions](const QString& caption, const QString& name, void (Tusers::*slot)()) {
        auto* b = makeTouchButton(caption, name, buttonHeight, this, [this, slot] { (this->*slot)(); });
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // three equal widths
        actions->addWidget(b);
    };
    action(QStringLiteral("Add a new user"), QStringLiteral("adduser"), &Tusers::AddClick);
    action(QStringLiteral("Edit a user"), QStringLiteral("edituser"), &Tusers::EditClick);
    action(QStringLiteral("Delete a user"), QStringLiteral("deleteuser"), &Tusers::DeleteClick);
    side->addLayout(actions);

    editPanel_ = new QFrame(this);
    editPanel_->setObjectName(QStringLiteral("editpanel"));
    editPanel_->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QVBoxLayout(editPanel_);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(8);

    auto* pictureRow = new QHBoxLayout;
    pictureView_ = new QLabel(editPanel_);
    pictureView_->setObjectName(QStringLiteral("Image1"));
    pictureView_->setFixedSize(pictureViewSize, pictureViewSize);
    pictureView_->setFrameShape(QFrame::Box);
    pictureView_->setAlignment(Qt::AlignCenter);
    pictureRow->addWidget(pictureView_);
    loadPicture_ = makeTouchButton(QStringLiteral("Load picture"), QStringLiteral("loadpicture"), buttonHeight,
                                   editPanel_, [this] { LoadPictureClick(); });
    pictureRow->addWidget(loadPicture_, 1, Qt::AlignBottom);
    panel->addLayout(pictureRow);

    EDITNAME = field(QStringLiteral("EDITNAME"), editPanel_);
    EDITNAME->setMaxLength(50); // the NAME column's length
    EDITPIN = field(QStringLiteral("EDITPIN"), editPanel_);
    // Both fields report to eventFilter, which runs the name or PIN check when the focus leaves
    // them.
    for (QLineEdit* e : {EDITNAME, EDITPIN})
        e->installEventFilter(this);
    panel->addSpacing(8);
    panel->addWidget(fieldLabel(QStringLiteral("Name"), editPanel_));
    panel->addWidget(EDITNAME);
    panel->addWidget(fieldLabel(QStringLiteral("Personal identification code (PIN)"), editPanel_));
    panel->addWidget(EDITPIN);
    panel->addSpacing(12);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(8);
    // The same pattern as the action helper above, but the buttons are children of the edit panel,
    // so they show and hide with it.
    const auto panelButton = [this, buttons](const QString& caption, const QString& name, int row, int column,
                                             void (Tusers::*slot)()) {
        buttons->addWidget(makeTouchButton(caption, name, buttonHeight, editPanel_, [this, slot] { (this->*slot)(); }),
                           row, column);
    };
    panelButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), 0, 0, &Tusers::CancelClick);
    panelButton(QStringLiteral("Update"), QStringLiteral("update"), 0, 1, &Tusers::UpdateClick);
    panelButton(QStringLiteral("Security"), QStringLiteral("security"), 1, 0, &Tusers::SecurityClick);
    panelButton(QStringLiteral("Point Of Sale "), QStringLiteral("pointofsale"), 1, 1, &Tusers::PosClick);
    panel->addLayout(buttons);
    side->addWidget(editPanel_);
    // The stretch takes the spare height, so the action buttons stay at the top of the column
    // whether the edit panel is shown or hidden.
    side->addStretch(1);
    editPanel_->hide();

    // The rights dialogs are children: created, themed, scaled and destroyed with the screen.
    security_ = new TSecurity(this);
    posset_ = new Tposset(this);
    finishFrame(&dm_.sm1);
}

void Tusers::FormActivate()
{
    // The name is taken before the query is opened again, because it is what finds the same user
    // in the new result; a row number would point to somebody else once a user has been added or
    // deleted above it. The first activation finds the query closed and has no name to look for.
    const QString selected = usersqr_.isOpen() && !usersqr_.eof() ? usersqr_.value(QStringLiteral("NAME")).toString()
                                                                 : QString();
    runGuarded([&] {
        openUserList(usersqr_);
        // All rows are fetched before the search, which goes by row number and must be able to
        // reach the end of the list.
        usersqr_.fetchAll();
        const int nameColumn = usersqr_.fieldIndex(QStringLiteral("NAME"));
        for (int row = 0; row < usersqr_.rowCount(); ++row)
            if (usersqr_.valueAt(row, nameColumn).toString() == selected) {
                // Names are unique, so the first match is the user and the search can stop. When
                // the user is gone, for instance just deleted, no row matches and the position is
                // not changed here.
                usersqr_.moveTo(row);
                break;
            }
    });
}

// Callers treat an empty result as the end of their work and show no message of their own, since
// the operator has already been told here.
QString Tusers::selectedName()
{
    if (usersqr_.isOpen() && !usersqr_.eof())
        return usersqr_.value(QStringLiteral("NAME")).toString();
    Dialogs::current().information(QStringLiteral("Choose a user in the list first"));
    return {};
}

// Keeps the picture at its full size in picture_, which is what UpdateClick stores, and shows a
// copy scaled to the box. A picture of 512 x 384 is thus shown as 180 x 135 but stored as 512 x
// 384. A null picture clears both.
void Tusers::showPicture(const QImage& picture)
{
    picture_ = picture;
    pictureView_->setPixmap(picture.isNull() ? QPixmap()
                                             : QPixmap::fromImage(picture.scaled(pictureView_->size(), Qt::KeepAspectRatio,
                                                                                 Qt::SmoothTransformation)));
}

void Tusers::AddClick()
{
    EDITNAME->clear();
    // EditClick disables this field, so it has to be enabled again for a new name.
    EDITNAME->setEnabled(true);
    EDITPIN->clear();
    // The hint about keeping the PIN belongs to editing; a new user has no stored PIN to keep, and
    // storeUser answers NoPin when the field is left empty.
    EDITPIN->setPlaceholderText(QString());
    // Also empties picture_; otherwise the picture of the user edited last would be stored with
    // the new one.
    showPicture(QImage());
    loadPicture_->setText(QStringLiteral("Add a picture"));
    editPanel_->show();
    EDITNAME->setFocus();
}

// Loads everything that Update will write back. Storing replaces the whole row, so the picture and
// the rights must be read here even when the operator only wants to change the PIN.
void Tusers::EditClick()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    EDITNAME->setText(name);
    // A changed name would leave the old row where it is and store a second user beside it,
    // because storeUser deletes by the name it is given.
    EDITNAME->setEnabled(false); // the name identifies the row
    // The stored PIN is a hash and never shown; an empty field keeps it.
    EDITPIN->clear();
    EDITPIN->setPlaceholderText(QStringLiteral("Leave empty to keep the PIN"));
    // A row without a picture gives no bytes, which decode to a null image and so leave the box
    // empty.
    showPicture(QImage::fromData(usersqr_.value(QStringLiteral("PIC")).toByteArray()));
    loadPicture_->setText(QStringLiteral("Change picture"));
    // One set holds the rights of both groups, and each dialog picks out its own columns. They are
    // filled even if they are never opened, since UpdateClick reads their boxes in any case.
    const QSet<QString> granted = grantedRights(usersqr_);
    security_->setRights(granted);
    posset_->setRights(granted);
    editPanel_->show();
    EDITPIN->setFocus();
}

void Tusers::DeleteClick()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    if (Dialogs::current().question(QStringLiteral("Are you sure you want to delete ") + name))
        runGuarded([&] { deleteUser(dm_.db1, name); });
    // Reads the list again whatever the answer was. After a deletion the old name is no longer
    // found, so the selection is not restored.
    FormActivate();
}

void Tusers::CancelClick()
{
    editPanel_->hide();
}

// Puts the warning in place of the refused text and returns the focus to the field. nameAccepted
// and pinAccepted recognise these warning texts, so a warning left standing is refused again and
// cannot be stored as a name or a PIN.
void Tusers::refuse(QLineEdit* field, const QString& warning)
{
    field->setText(warning);
    field->setFocus();
}

// Stores the panel and the dialogs as one user. Any refusal or failure leaves the panel open so
// that the operator can correct the entry and press Update again; success closes it and reloads
// the list.
void Tusers::UpdateClick()
{
    // The two dialogs have no column in common, so the union simply joins them: A ticked in one
    // and NOSALE in the other give {A, NOSALE}. A column missing from the set is stored as "F".
    UserRecord user{EDITNAME->text(), EDITPIN->text(), {}, security_->rights() | posset_->rights()};
    StoreRefusal refusal = StoreRefusal::None;
    const bool done = runGuarded([&] {
        // The conversion stands inside the guarded step because bmpBytes throws when the scratch
        // file cannot be written or read. It comes before storeUser, so such a failure leaves the
        // stored user untouched.
        user.picture = bmpBytes(picture_, QDir(kovaDir()).filePath(scratchPicture));
        refusal = storeUser(dm_.db1, user);
    });
    // The refusal has a meaning only when the guarded step ran to its end. After a failure it
    // could still be None, which would be taken below for a stored user.
    if (!done)
        return;
    switch (refusal) {
    case StoreRefusal::NoName:
        Dialogs::current().error(QStringLiteral("Enter the user's name"));
        EDITNAME->setFocus();
        return;
    case StoreRefusal::NameExists:
        refuse(EDITNAME, nameWarning);
        return;
    case StoreRefusal::PinTaken:
        refuse(EDITPIN, pinWarning);
        return;
    case StoreRefusal::NoPin:
        Dialogs::current().error(QStringLiteral("Enter a PIN for the new user"));
        EDITPIN->setFocus();
        return;
    case StoreRefusal::None:
        break;
    }
    editPanel_->hide();
    EDITPIN->clear(); // the PIN as typed does not linger
    FormActivate();
}

// Runs when the focus leaves the name field. It catches a warning text that was left standing;
// other names pass, an empty one included, which storeUser refuses later.
void Tusers::nameExit()
{
    if (!nameAccepted(EDITNAME->text()))
        refuse(EDITNAME, nameWarning);
}

void Tusers::pinExit()
{
    bool accepted = true;
    // The answer counts only when the check itself succeeded, so a database failure does not mark
    // the PIN as taken. The name goes along so that a user's own row does not count against the
    // PIN.
    if (runGuarded([&] { accepted = pinAccepted(dm_.db1, EDITPIN->text(), EDITNAME->text()); }) && !accepted)
        refuse(EDITPIN, pinWarning);
}

bool Tusers::eventFilter(QObject* watched, QEvent* event)
{
    // A field is left when the focus moves to another control of this screen; switching to
    // another window or hiding the panel is not leaving it.
    if (event->type() == QEvent::FocusOut && editPanel_->isVisible()) {
        // A focus that goes to another window or to a popup, such as the field's context menu,
        // comes back to the same field. Checking then would overwrite a half-typed entry with a
        // warning.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == EDITNAME)
                nameExit();
            else if (watched == EDITPIN)
                pinExit();
        }
    }
    // The checks do not consume the event; it goes on to the base class, whose answer decides
    // whether the field itself still receives it.
    return ScreenFrame::eventFilter(watched, event);
}

void Tusers::showRights(RightsDialog& dialog)
{
    // Always from the stored row: ticks not yet stored are discarded.
    dialog.setRights(grantedRights(usersqr_));
    Dialogs::current().showModal(dialog);
    FormActivate();
}

void Tusers::SecurityClick()
{
    showRights(*security_);
}

void Tusers::PosClick()
{
    showRights(*posset_);
}

// Puts a picture file into the edit panel. Nothing reaches the database before Update, and a
// cancelled or failed choice keeps the picture that was there.
void Tusers::LoadPictureClick()
{
    FileRequest request;
    request.caption = QStringLiteral("Load picture");
    request.folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    request.filter = QStringLiteral("Bitmap Image (*.bmp)");
    const QString path = Dialogs::current().openFile(request);
    if (path.isEmpty())
        return;
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        Dialogs::current().error(QStringLiteral("Cannot load picture \"%1\": %2").arg(path, reader.errorString()));
        return;
    }
    // Shrinks to fit a square of 512 and keeps the proportions: 4000 x 3000 becomes 512 x 384,
    // which at three bytes a pixel is about 590 KB in place of 36 MB. A picture already within the
    // limit is not enlarged.
    if (image.width() > largestPicture || image.height() > largestPicture)
        image = image.scaled(largestPicture, largestPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    showPicture(image);
}

void openUsersScreen(Tdm& dm)
{
    // The screen lives on the stack, so leaving this function destroys it together with its query
    // and dialogs; an edit that was not stored by Update is lost.
    Tusers users(dm);
    Dialogs::current().showModal(users);
}

} // namespace kova
