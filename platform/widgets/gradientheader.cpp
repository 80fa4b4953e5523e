/*
 * Draws a caption with a shadow on a themed gradient panel. Painting reads the theme's colours
 * afresh each time, but child labels get theirs through the palette, which themeChanged()
 * refreshes; the constructor calls it once so the palette is right before any theme change.
 */
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/painting.h"

#include <QPainter>

namespace kova {

namespace {
constexpr int frameWidth = 2;
constexpr int captionMargin = 14;
} // namespace

GradientHeader::GradientHeader(const QString& caption, QWidget* parent)
    : QWidget(parent), Themed(this), caption_(caption)
{
    setFont(ThemeManager::headerFont());
    setContentsMargins(captionMargin, frameWidth + 4, captionMargin, frameWidth + 4);
    themeChanged();
}

void GradientHeader::setCaption(const QString& caption)
{
    caption_ = caption;
    // The caption's width feeds sizeHint(), so the layout has to ask again; a repaint alone would
    // keep the old size.
    updateGeometry();
    update();
}

void GradientHeader::setCaptionAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QSize GradientHeader::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(caption_) + 2 * captionMargin, fm.height() + 20);
}

void GradientHeader::themeChanged()
{
    // Labels placed on the header inherit this palette and so stay readable on the gradient.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, fromBgr(theme().colours().headerText));
    setPalette(pal);
    update();
}

void GradientHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ThemeColours c = theme().colours();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The last argument is a quarter of the height, capped at 8: a widget 21 pixels high gives 20
    // / 4 = 5.
    paintGradientPanel(p, r, fromBgr(c.headerFrom), fromBgr(c.headerTo), fromBgr(c.headerFrame), frameWidth,
                       std::min<qreal>(8, r.height() / 4));
    if (caption_.isEmpty())
        return;
    const QRect textArea = rect().adjusted(captionMargin, frameWidth, -captionMargin, -frameWidth);
    // A soft shadow keeps the caption legible on light ends of a gradient.
    p.setPen(QColor(0, 0, 0, 90));
    // Drawn first, so that the caption itself covers all but the offset edge.
    p.drawText(textArea.translated(1, 1), int(alignment_), caption_);
    p.setPen(fromBgr(c.headerText));
    p.drawText(textArea, int(alignment_), caption_);
}

} // namespace kova
