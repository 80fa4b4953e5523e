#pragma once
// The debtor details: all debtors as a grid of pictures and names, with add, edit and delete.
// Add and edit share one edit panel; the debtor number is the account's identity.

#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"

#include <QImage>
#include <optional>

class QLabel;
class QLineEdit;

namespace kova {

class PanelGrid;
class Tdm;
class TouchButton;

class Tdebtedit : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tdebtedit(Tdm& dm, QWidget* parent = nullptr);

    // Opening and every refresh: the list reloaded, ordered by NAME1.
    void FormActivate() override;
    void AddClick();
    void EditClick();
    void DeleteClick();
    void PictureClick();
    void UpdateClick();
    void CancelClick();

    fb::Query& debtors() { return debtors_; }
    PanelGrid* grid() const { return grid_; }
    QWidget* editPanel() const { return editPanel_; }
    QLineEdit* field(const char* name) const;
    TouchButton* pictureButton() const { return pictureButton_; }
    const QImage& picture() const { return picture_; }

private:
    void setPicture(const QImage& picture);

    Tdm& dm_;
    fb::Query debtors_;
    PanelGrid* grid_;
    TouchButton* edit_;
    TouchButton* delete_;
    QWidget* editPanel_;
    QLineEdit* NAME1;
    QLineEdit* NAME2;
    QLineEdit* CREDITLIMIT;
    QLineEdit* DEBTORNO;
    QLabel* pictureView_;
    TouchButton* pictureButton_;
    QImage picture_;
    std::optional<qint64> editing_; // the number of the debtor in the panel; none when adding
};

} // namespace kova
