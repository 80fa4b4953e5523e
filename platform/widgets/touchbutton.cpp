#include "platform/widgets/touchbutton.h"
#include "platform/widgets/painting.h"

#include <QPainter>

namespace kova {

namespace {

// Smallest comfortable target for a fingertip.
constexpr int fingerSize = 48;

// Spacing inside the button grows with its size, within limits that keep captions readable.
int marginFor(const QRect& r)
{
    return std::clamp(std::min(r.width(), r.height()) / 10, 4, 10);
}

struct FittedText {
    QFont font;
    int flags;
};

QSize neededSize(const FittedText& t, const QString& text, int width)
{
    return QFontMetrics(t.font).boundingRect(QRect(0, 0, width, 100000), t.flags, text).size();
}

// The caption's font made smaller, down to three quarters, until the caption fits the room; a
// word still too long is then broken rather than cut off at both ends.
FittedText fitText(const QFont& font, const QString& text, QSize room, int flags)
{
    FittedText t{font, flags};
    int size = QFontInfo(font).pixelSize();
    const int smallest = std::max(8, size * 3 / 4);
    const auto fits = [&] {
        const QSize needed = neededSize(t, text, room.width());
        return needed.width() <= room.width() && needed.height() <= room.height();
    };
    while (!fits() && size > smallest)
        t.font.setPixelSize(--size);
    if (!fits())
        t.flags |= Qt::TextWrapAnywhere;
    return t;
}

} // namespace

TouchButton::TouchButton(const QString& caption, QWidget* parent) : QAbstractButton(parent), Themed(this)
{
    setText(caption);
    setFont(ThemeManager::buttonFont());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover); // repaint on enter and leave, for the hot colour
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

TouchButton* makeTouchButton(const QString& caption, const QString& name, int minimumHeight, QWidget* parent,
                             std::function<void()> onClick)
{
    auto* b = new TouchButton(caption, parent);
    b->setObjectName(name);
    b->setMinimumHeight(minimumHeight);
    QObject::connect(b, &QAbstractButton::clicked, b, std::move(onClick));
    return b;
}

void TouchButton::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    updateGeometry();
    update();
}

void TouchButton::setPicturePosition(PicturePosition position)
{
    position_ = position;
    updateGeometry();
    update();
}

void TouchButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QSize TouchButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const QSize textSize = fm.size(0, text());
    QSize hint(textSize.width() + 24, textSize.height() + 20);
    if (!picture_.isNull()) {
        if (position_ == PicturePosition::Above)
            hint.rheight() += fingerSize;
        else
            hint.rwidth() += fingerSize;
    }
    return hint.expandedTo(QSize(fingerSize, fingerSize));
}

QSize TouchButton::minimumSizeHint() const
{
    // Not the finger size: screens scaled for a small display must still fit.
    const int side = QFontMetrics(font()).height() + 8;
    return QSize(side, side);
}

void TouchButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ThemeColours c = theme().colours();

    // One pixel below is kept for the shadow, which goes away while pressed.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
    const qreal radius = std::min<qreal>(10, r.height() / 4);
    if (!isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(r.translated(0, 1.5), radius, radius);
    }

    QColor top = fromBgr(c.buttonFrom);
    QColor bottom = fromBgr(c.buttonTo);
    QColor frame = fromBgr(c.buttonFrame);
    qreal frameWidth = 1;
    if (selected_) {
        const QColor selected = fromBgr(c.buttonSelected);
        top = selected.lighter(118);
        bottom = selected;
        frame = selected.darker(150);
        frameWidth = 2;
    } else if (isHot()) {
        const QColor hot = fromBgr(c.buttonHot);
        top = hot.lighter(112);
        bottom = hot;
    }
    if (isDown()) {
        // Pressed: the light goes to the bottom, as if pushed in.
        std::swap(top, bottom);
        top = top.darker(108);
    }
    if (!isEnabled()) {
        top.setAlpha(120);
        bottom.setAlpha(120);
        frame.setAlpha(120);
    }
    paintGradientPanel(p, r, top, bottom, frame, frameWidth, radius);

    const int m = marginFor(rect());
    QRect content = rect().adjusted(m, m, -m, -m - 1);
    if (isDown())
        content.translate(0, 1);

    int textFlags = Qt::AlignCenter | Qt::TextWordWrap;
    if (!picture_.isNull()) {
        QRect pictureArea;
        if (position_ == PicturePosition::Above) {
            // The caption takes what it needs, up to half the height; the picture the rest.
            const QSize textRoom(content.width(), content.height() / 2);
            const int textHeight = text().isEmpty()
                ? 0
                : neededSize(fitText(font(), text(), textRoom, textFlags), text(), textRoom.width()).height();
            pictureArea = content.adjusted(0, 0, 0, -(textHeight ? textHeight + m / 2 : 0));
            content.setTop(pictureArea.bottom() + m / 2);
        } else {
            const int side = std::min(content.height(), content.width() * 2 / 5);
            pictureArea = QRect(content.left(), content.top(), side, content.height());
            content.setLeft(pictureArea.right() + m);
            textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
        }
        // Shrunk to fit but never enlarged: a blown-up small picture only looks blurred.
        QSize shown = picture_.deviceIndependentSize().toSize();
        if (shown.width() > pictureArea.width() || shown.height() > pictureArea.height())
            shown.scale(pictureArea.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), shown);
        target.moveCenter(pictureArea.center());
        if (!isEnabled())
            p.setOpacity(0.5);
        p.drawPixmap(target, picture_);
        p.setOpacity(1);
    }

    QColor ink = fromBgr(c.buttonText);
    if (!isEnabled())
        ink.setAlpha(110);
    p.setPen(ink);
    const FittedText fitted = fitText(font(), text(), content.size(), textFlags);
    p.setFont(fitted.font);
    p.setClipRect(content);
    p.drawText(content, fitted.flags, text());
}

} // namespace kova
