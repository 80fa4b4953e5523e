#pragma once
// The departments screen: all departments as a grid of pictures and names, with add, edit and
// delete. Add and edit share one edit panel; a department keeps its name for good, so editing
// changes only its picture.

#include "platform/widgets/screenframe.h"

#include <QImage>

class QLabel;
class QLineEdit;

namespace kova {

class PanelGrid;
class Tdm;
class TouchButton;

class TDepartments : public ScreenFrame {
    Q_OBJECT
public:
    explicit TDepartments(Tdm& dm, QWidget* parent = nullptr);

    // Opening and every refresh: the list reloaded, ordered by name.
    void FormActivate() override;
    void AddClick();
    void EditClick();
    void DeleteClick();
    void PictureClick();
    void UpdateClick();
    void CancelClick();

    PanelGrid* grid() const { return grid_; }
    QWidget* editPanel() const { return editPanel_; }
    QLineEdit* nameField() const { return DEPTNAME; }
    TouchButton* pictureButton() const { return pictureButton_; }
    const QImage& picture() const { return picture_; }

private:
    void openEditPanel(const QString& name, bool existing, const QImage& picture);
    void setPicture(const QImage& picture);

    Tdm& dm_;
    PanelGrid* grid_;
    TouchButton* edit_;
    TouchButton* delete_;
    QWidget* editPanel_;
    QLineEdit* DEPTNAME;
    QLabel* pictureView_;
    TouchButton* pictureButton_;
    QImage picture_;
};

// Creates the screen, shows it modally and destroys it.
void openDepartmentsScreen(Tdm& dm);

} // namespace kova
