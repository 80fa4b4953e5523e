/*
 * Decides which colours are in force and tells themed widgets when they change. ThemeManager
 * chooses between a style's palette, the custom colours and two alarm looks and emits changed(),
 * on which each bound Themed widget has its themeChanged() called. applyTheme() binds the widgets
 * it finds under a root at that moment, so one added later needs a call of its own.
 */
#include "platform/widgets/thememanager.h"

#include <QFontDatabase>
#include <QWidget>

namespace kova {

namespace {

// Palettes are designed in the usual RGB notation and stored as BGR.
constexpr int rgb(int hex)
{
    // Swaps the outer bytes and leaves green in place: 0x1b4a8f becomes 0x8f4a1b.
    return ((hex & 0xff) << 16) | (hex & 0xff00) | ((hex >> 16) & 0xff);
}

// The first installed family of the list, else the default sans-serif of the system.
QString installedFamily(const QStringList& candidates)
{
    for (const QString& family : candidates)
        if (QFontDatabase::hasFamily(family))
            return family;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont boldFont(const QStringList& candidates, int pixelSize)
{
    QFont font(installedFamily(candidates));
    font.setBold(true);
    // Set in pixels, so the size does not vary with the display's dots per inch.
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QColor fromBgr(int bgr)
{
    // Red is the lowest byte: 128 gives red 128 with no green or blue. Bits above the third byte
    // are ignored.
    return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

int toBgr(const QColor& colour)
{
    // Alpha has no place in the integer and is dropped.
    return (colour.blue() << 16) | (colour.green() << 8) | colour.red();
}

QString ThemeManager::styleName(Style s)
{
    switch (s) {
    case Style::Standard:
        return QStringLiteral("Standard");
    case Style::Blue:
        return QStringLiteral("Blue");
    case Style::Olive:
        return QStringLiteral("Olive");
    case Style::Silver:
        return QStringLiteral("Silver");
    case Style::Custom:
        break;
    }
    return QStringLiteral("Custom");
}

void ThemeManager::setStyle(Style s)
{
    // Compares style_ and not style(), which reports Custom during an alarm look. Choosing the
    // same style again during such a look must still pass, since it ends the look.
    if (s == style_ && look_ == Look::Normal)
        return;
    style_ = s;
    look_ = Look::Normal;
    emit changed();
}

void ThemeManager::selectTheme(const QString& name)
{
    // Custom is not in the list because every unmatched name ends there. The comparison is
    // case-sensitive, so "blue" selects the custom colours.
    for (Style s : {Style::Standard, Style::Blue, Style::Olive, Style::Silver}) {
        if (name == styleName(s)) {
            setStyle(s);
            return;
        }
    }
    setStyle(Style::Custom);
}

ThemeColours ThemeManager::palette(Style s)
{
    switch (s) {
    case Style::Standard:
        return {rgb(0x4b5563), rgb(0x262c35), rgb(0x1a1f26), rgb(0xffffff),
                rgb(0xffffff), rgb(0xdfe3e8), rgb(0xa0a8b3), rgb(0x1f2630), rgb(0xd6e9ff), rgb(0x8cc1f5)};
    case Style::Blue:
        return {rgb(0x3b7dd8), rgb(0x1b4a8f), rgb(0x123468), rgb(0xffffff),
                rgb(0xffffff), rgb(0xd3e3f8), rgb(0x86a6cf), rgb(0x0f2a4a), rgb(0xffe6a6), rgb(0xffc15e)};
    case Style::Olive:
        return {rgb(0x8c9a56), rgb(0x55612c), rgb(0x3e4720), rgb(0xffffff),
                rgb(0xfcfdf5), rgb(0xe1e6c8), rgb(0x9ea77a), rgb(0x2a3015), rgb(0xf6e7a6), rgb(0xe4c35a)};
    case Style::Silver:
        return {rgb(0x9aa1ae), rgb(0x5d6470), rgb(0x4a505b), rgb(0xffffff),
                rgb(0xffffff), rgb(0xe4e7ec), rgb(0xa9afba), rgb(0x23272e), rgb(0xdde6f4), rgb(0xa9bde0)};
    case Style::Custom:
        break;
    }
    // Custom yields the defaults of ThemeColours, not the colours given to setCustom(); those come
    // from colours().
    return ThemeColours{};
}

ThemeColours ThemeManager::colours() const
{
    if (look_ == Look::Normal)
        return style_ == Style::Custom ? custom_ : palette(style_);
    const TillLook& over = look_ == Look::Error ? errorLook_ : refundLook_;
    // An alarm look starts from the custom colours even if a named style is selected, so the
    // buttons and the header text change with it too.
    ThemeColours c = custom_;
    c.headerFrom = over.headerFrom;
    c.headerTo = over.headerTo;
    c.headerFrame = over.headerFrame;
    return c;
}

void ThemeManager::setCustom(const ThemeColours& colours)
{
    if (colours == custom_)
        return;
    custom_ = colours;
    // style() is Custom during an alarm look as well, and those looks build on custom_, so they
    // are repainted too. Under a named style the colours are only stored.
    if (style() == Style::Custom)
        emit changed();
}

void ThemeManager::setLook(Look look)
{
    if (look == look_)
        return;
    // style_ is left alone, which is how Normal finds the earlier style again.
    look_ = look;
    emit changed();
}

void ThemeManager::setErrorLook(const TillLook& look)
{
    errorLook_ = look;
    changeIfShowing(Look::Error);
}

void ThemeManager::setRefundLook(const TillLook& look)
{
    refundLook_ = look;
    changeIfShowing(Look::Refund);
}

void ThemeManager::changeIfShowing(Look look)
{
    // A look that is not on screen is stored without a repaint; setLook() announces it when it is
    // shown.
    if (look_ == look)
        emit changed();
}

QFont ThemeManager::headerFont()
{
    return boldFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                     QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")},
                    20);
}

QFont ThemeManager::buttonFont()
{
    return boldFont({QStringLiteral("Tahoma"), QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"),
                     QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")},
                    14);
}

const ThemeManager& Themed::theme() const
{
    // Shared by all unbound widgets. It also serves a widget whose theme has been destroyed, as
    // theme_ then reads null.
    static const ThemeManager defaults;
    return theme_ ? *theme_ : defaults;
}

void Themed::bind(ThemeManager* theme)
{
    // Otherwise a widget bound again would still answer its former theme, or answer the same one
    // twice.
    QObject::disconnect(connection_);
    theme_ = theme;
    // With self_ as the context, the connection ends when the widget is destroyed.
    if (theme)
        connection_ = QObject::connect(theme, &ThemeManager::changed, self_, [this] { themeChanged(); });
    // Also runs for nullptr, so that an unbound widget repaints in the default colours.
    themeChanged();
}

void Themed::themeChanged()
{
    self_->update();
}

void applyTheme(QWidget* root, ThemeManager* theme)
{
    // Themed is not a QObject, so findChildren() cannot search for it and each widget is cast
    // instead. The root is handled separately because findChildren() leaves it out.
    if (auto* themed = dynamic_cast<Themed*>(root))
        themed->bind(theme);
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* themed = dynamic_cast<Themed*>(child))
            themed->bind(theme);
}

} // namespace kova
