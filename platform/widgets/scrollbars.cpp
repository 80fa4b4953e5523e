/*
 * Overrides the scroll-bar extent of the application's style through a proxy that passes other
 * metrics on. setScrollBarExtent() installs the proxy when it is not in force and afterwards only
 * changes its number.
 */
#include "platform/widgets/scrollbars.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

namespace kova {

namespace {

class ScrollBarStyle : public QProxyStyle {
public:
    int extent = 0;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ScrollBarExtent && extent > 0)
            return extent;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The application owns the style and deletes it when another replaces it; the pointer then reads
// null and a new proxy is made.
QPointer<ScrollBarStyle> installedStyle;

} // namespace

int scrollBarExtent()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void setScrollBarExtent(int pixels)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return; // no screens in this process
    if (!installedStyle || QApplication::style() != installedStyle) {
        installedStyle = new ScrollBarStyle; // the application takes ownership
        QApplication::setStyle(installedStyle);
    }
    installedStyle->extent = pixels;
    // A changed number alone tells no widget anything, so each is made to have its layout ask for
    // its size again.
    for (QWidget* w : QApplication::allWidgets())
        w->updateGeometry();
}

} // namespace kova
