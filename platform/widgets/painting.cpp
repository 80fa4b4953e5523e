/*
 * Paints a panel in two passes, first the filled and framed rounded rectangle, then a thin
 * translucent line inside its top edge. The painter's state is saved before and restored after, so
 * the caller's pen and brush survive.
 */
#include "platform/widgets/painting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kova {

void paintGradientPanel(QPainter& painter, const QRectF& r, const QColor& top, const QColor& bottom,
                        const QColor& frame, qreal frameWidth, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    // A pen is centred on its path, so the body shrinks by half the frame on each side: a 2 px
    // frame in a width of 100 leaves a path 98 wide.
    const qreal half = frameWidth / 2;
    const QRectF body = r.adjusted(half, half, -half, -half);
    painter.setPen(QPen(frame, frameWidth));
    painter.setBrush(fill);
    painter.drawRoundedRect(body, radius, radius);

    // The highlight follows the upper rounded edge just inside the frame.
    const QRectF inner = body.adjusted(half + 0.5, half + 0.5, -half - 0.5, -half - 0.5);
    QPainterPath topEdge;
    const qreal rr = std::max<qreal>(0, radius - half - 0.5);
    topEdge.moveTo(inner.left(), inner.top() + rr + 1);
    // Qt counts angles anticlockwise from three o'clock, so 180 with a sweep of -90 runs from the
    // left side up to the top.
    topEdge.arcTo(QRectF(inner.left(), inner.top(), 2 * rr, 2 * rr), 180, -90);
    topEdge.lineTo(inner.right() - rr, inner.top());
    topEdge.arcTo(QRectF(inner.right() - 2 * rr, inner.top(), 2 * rr, 2 * rr), 90, -90);
    painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(topEdge);
    painter.restore();
}

} // namespace kova
