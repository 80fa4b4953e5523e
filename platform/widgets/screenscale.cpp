/*
 * Shrinks a finished screen in place by a factor picked from the display size. scaleForScreen()
 * marks the widget, then works through the fonts, the size limits and geometry, and last the
 * layouts. Widgets added afterwards are not reached and keep the size they were given.
 */
#include "platform/widgets/screenscale.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <vector>

namespace kova {

namespace {

constexpr char scaledProperty[] = "kovaScaledForScreen";

QMargins scaled(const QMargins& m, double f)
{
    return QMargins(qRound(m.left() * f), qRound(m.top() * f), qRound(m.right() * f), qRound(m.bottom() * f));
}

// A size limit, leaving "no limit" as it is.
int scaledLimit(int v, double f)
{
    return v == QWIDGETSIZE_MAX ? v : qRound(v * f);
}

QSize scaledLimit(QSize s, double f)
{
    return QSize(scaledLimit(s.width(), f), scaledLimit(s.height(), f));
}

// pixelSize() is -1 for a font set in points, which is then scaled in points. Pixel sizes are
// whole and stay at least 1: 14 px at 3/5 is 8.4, so 8.
QFont scaled(QFont font, double f)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * f)));
    else
        font.setPointSizeF(font.pointSizeF() * f);
    return font;
}

void scaleLayout(QLayout* layout, double f)
{
    layout->setContentsMargins(scaled(layout->contentsMargins(), f));
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        // A grid has two spacings and its spacing() gives -1 when they differ, so each is scaled
        // by itself.
        if (grid->horizontalSpacing() > 0)
            grid->setHorizontalSpacing(qRound(grid->horizontalSpacing() * f));
        if (grid->verticalSpacing() > 0)
            grid->setVerticalSpacing(qRound(grid->verticalSpacing() * f));
    } else if (layout->spacing() > 0) {
        layout->setSpacing(qRound(layout->spacing() * f));
    }
}

} // namespace

double screenScale(QSize screen)
{
    static const struct {
        QSize size;
        double factor;
    } sizes[] = {{{800, 600}, 3.0 / 5}, {{1024, 768}, 3.0 / 4}, {{1280, 768}, 4.0 / 5}, {{1360, 768}, 1.0}};
    for (const auto& s : sizes)
        if (s.size == screen)
            return s.factor;
    return 1.0;
}

void scaleForScreen(QWidget* widget, QSize screen)
{
    if (widget->property(scaledProperty).toBool())
        return;
    // Without the mark a second call would multiply the factors, 3/4 twice making 9/16. It is set
    // on this widget alone, not on its children.
    widget->setProperty(scaledProperty, true);
    const double f = screenScale(screen);
    if (f == 1.0)
        return;

    QList<QWidget*> all = widget->findChildren<QWidget*>();
    all.prepend(widget);

    // Fonts are worked out before any is set: a child that inherits its font would otherwise
    // be scaled twice, once through its parent and once itself.
    std::vector<std::pair<QWidget*, QFont>> fonts;
    for (QWidget* w : all)
        if (w == widget || w->testAttribute(Qt::WA_SetFont))
            fonts.emplace_back(w, scaled(w->font(), f));
    for (const auto& [w, font] : fonts)
        w->setFont(font);

    // The limits go before the geometry because Qt holds a size within them: a fixed width of 220
    // at 3/4 becomes 165, which the old minimum would refuse.
    for (QWidget* w : all) {
        w->setMinimumSize(scaledLimit(w->minimumSize(), f));
        w->setMaximumSize(scaledLimit(w->maximumSize(), f));
        w->setContentsMargins(scaled(w->contentsMargins(), f));
        const QRect g = w->geometry();
        // The top widget keeps its position; a child's position is relative to its parent and
        // shrinks with it.
        if (w == widget) {
            w->resize(qRound(g.width() * f), qRound(g.height() * f));
        } else {
            w->setGeometry(qRound(g.x() * f), qRound(g.y() * f), qRound(g.width() * f), qRound(g.height() * f));
        }
    }
    for (QLayout* layout : widget->findChildren<QLayout*>())
        scaleLayout(layout, f);
}

void maximise(QWidget* window)
{
    window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window->setWindowState(Qt::WindowMaximized);
}

} // namespace kova
