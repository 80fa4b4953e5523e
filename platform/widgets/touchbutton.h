#pragma once
// A large button for fingers, painted in the theme's button gradient: hot while touched or
// hovered, in the selected colour while selected, with an optional picture above or beside
// its caption. It never takes the keyboard focus, so key presses keep reaching the screen.

#include "platform/widgets/thememanager.h"

#include <QAbstractButton>
#include <QPixmap>
#include <functional>

namespace kova {

class TouchButton : public QAbstractButton, public Themed {
    Q_OBJECT
public:
    enum class PicturePosition { Above, Beside };

    explicit TouchButton(const QString& caption = {}, QWidget* parent = nullptr);

    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    void setPicturePosition(PicturePosition position);
    PicturePosition picturePosition() const { return position_; }

    // Drawn in the selected colour, for example the current department or page.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isHot() const { return isDown() || underMouse(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    PicturePosition position_ = PicturePosition::Above;
    bool selected_ = false;
};

// A touch button as screens place them: its caption, its object name, at least minimumHeight
// pixels high, running onClick on every click.
TouchButton* makeTouchButton(const QString& caption, const QString& name, int minimumHeight, QWidget* parent,
                             std::function<void()> onClick);

} // namespace kova
