#include "platform/widgets/thememanager.h"

namespace kova {

QColor fromBgr(int bgr)
{
    return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

void ThemeManager::setStyle(Style s)
{
    if (s == style_)
        return;
    style_ = s;
    emit changed();
}

void ThemeManager::selectTheme(const QString& name)
{
    if (name == QLatin1String("Blue"))
        setStyle(Style::Blue);
    else if (name == QLatin1String("Olive"))
        setStyle(Style::Olive);
    else if (name == QLatin1String("Silver"))
        setStyle(Style::Silver);
    else if (name == QLatin1String("Standard"))
        setStyle(Style::Standard);
    else
        setStyle(Style::Custom);
}

} // namespace kova
