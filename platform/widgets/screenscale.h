#pragma once
// Screens are laid out for 1360 × 768. On the smaller displays a till is sold with they shrink
// once, when created: 800 × 600 by 3/5, 1024 × 768 by 3/4, 1280 × 768 by 4/5; any other size
// is left as laid out.

#include <QSize>

class QWidget;

namespace kova {

// The factor for a display size (1 when the size is not one of those above).
double screenScale(QSize screen);

// Scales the widget's size, its children's geometry, size limits, layout spacing and every
// font set on the way. A widget is scaled only once; later calls leave it alone.
void scaleForScreen(QWidget* widget, QSize screen);

// Maximises a screen window, also where no window manager does it: it is given the primary
// screen's available area first.
void maximise(QWidget* window);

} // namespace kova
