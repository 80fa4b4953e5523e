#pragma once
// The users screen (main-menu entry A): the users as picture panels; add, edit and delete them,
// with two dialogs for their main-menu and till rights. The rights dialogs live as long as the
// screen; their ticks are stored with the user on Update.

#include "app/users/userstore.h"
#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <span>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace kova {

class PanelGrid;
class Tdm;
class TouchButton;

// A dialog of rights boxes, one per column, closed by its "Update" button.
class RightsDialog : public QDialog {
    Q_OBJECT
public:
    RightsDialog(const QString& caption, const QString& heading, std::span<const Right> rights, QWidget* parent);

    // Ticks exactly the boxes whose columns are granted.
    void setRights(const QSet<QString>& granted);
    // The columns whose boxes are ticked.
    QSet<QString> rights() const;
    QCheckBox* box(const QString& column) const { return boxes_.value(column); }

private:
    QHash<QString, QCheckBox*> boxes_;
};

// The main-menu rights A..K.
class TSecurity : public RightsDialog {
    Q_OBJECT
public:
    explicit TSecurity(QWidget* parent = nullptr);
};

// The till rights.
class Tposset : public RightsDialog {
    Q_OBJECT
public:
    explicit Tposset(QWidget* parent = nullptr);
};

class Tusers : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tusers(Tdm& dm, QWidget* parent = nullptr);

    // Activation: the list read again, keeping the selected user when still there.
    void FormActivate() override;

    void AddClick();
    void EditClick();
    void DeleteClick();
    void UpdateClick();
    void CancelClick();
    void SecurityClick();
    void PosClick();
    void LoadPictureClick();

    fb::Query& list() { return usersqr_; }
    PanelGrid* listView() const { return list_; }
    QFrame* editPanel() const { return editPanel_; }
    QLineEdit* nameField() const { return EDITNAME; }
    QLineEdit* pinField() const { return EDITPIN; }
    TouchButton* pictureButton() const { return loadPicture_; }
    const QImage& picture() const { return picture_; }
    TSecurity& security() const { return *security_; }
    Tposset& posset() const { return *posset_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The name of the user selected in the list; empty, with a message, when there is none.
    QString selectedName();
    void showPicture(const QImage& picture);
    void refuse(QLineEdit* field, const QString& warning);
    void nameExit();
    void pinExit();
    void showRights(RightsDialog& dialog);

    Tdm& dm_;
    fb::Query usersqr_;
    PanelGrid* list_;
    QFrame* editPanel_;
    QLabel* pictureView_;
    TouchButton* loadPicture_;
    QLineEdit* EDITNAME;
    QLineEdit* EDITPIN;
    TSecurity* security_;
    Tposset* posset_;
    QImage picture_;
};

// Main-menu entry A: the users screen and its two rights dialogs, created, shown modally and
// destroyed together.
void openUsersScreen(Tdm& dm);

} // namespace kova
