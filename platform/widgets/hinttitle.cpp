/*
 * Runs a line of text across a gradient strip. The timer calls step(), which only advances offset_
 * and asks for a repaint; paintEvent() turns the offset into a position. Showing and hiding the
 * widget start and stop the timer, while offset_ survives, so the text resumes where it was.
 */
#include "platform/widgets/hinttitle.h"

#include <QLinearGradient>
#include <QPainter>

namespace kova {

namespace {

constexpr int frameMs = 30;
constexpr int pixelsPerFrame = 2; // about 65 pixels a second: readable while it moves

} // namespace

HintTitle::HintTitle(QWidget* parent) : QWidget(parent)
{
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(16);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timer_.setInterval(frameMs);
    connect(&timer_, &QTimer::timeout, this, &HintTitle::step);
}

void HintTitle::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    offset_ = 0;
    update();
}

QSize HintTitle::sizeHint() const
{
    return {400, fontMetrics().height() + 8};
}

void HintTitle::step()
{
    if (text_.isEmpty())
        return;
    // In a strip 400 wide, a text of 300 restarts once the offset passes 700, which is at step
    // 351, after about 10.5 seconds.
    offset_ += pixelsPerFrame;
    // Once the text has left on the left, it comes in again on the right.
    if (offset_ > width() + fontMetrics().horizontalAdvance(text_))
        offset_ = 0;
    update();
}

void HintTitle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient title(rect().topLeft(), rect().topRight());
    title.setColorAt(0, QColor(0, 0, 128));
    title.setColorAt(1, QColor(16, 132, 208));
    p.fillRect(rect(), title);
    p.setPen(Qt::white);
    // Offset 0 puts the text just beyond the right edge.
    p.drawText(QRect(width() - offset_, 0, fontMetrics().horizontalAdvance(text_) + 1, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text_);
}

void HintTitle::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void HintTitle::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace kova
