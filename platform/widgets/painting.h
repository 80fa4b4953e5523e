#pragma once
// Painting shared by the themed widgets.

#include <QColor>
#include <QRectF>

class QPainter;

namespace kova {

// A rounded panel with a vertical gradient, a frame drawn inside r and a soft highlight along
// the top edge that lifts it off the screen.
void paintGradientPanel(QPainter& painter, const QRectF& r, const QColor& top, const QColor& bottom,
                        const QColor& frame, qreal frameWidth, qreal radius);

} // namespace kova
