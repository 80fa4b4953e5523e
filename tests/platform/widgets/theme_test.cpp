/*
 * Checks the colours, the choice of style and the repainting that themed widgets share. A
 * ThemeManager holds a style, a set of custom colours and a temporary look, and works out from
 * them the colours to show. Its changed signal is expected when the colours on show change, and
 * applyTheme binds a widget tree to one manager so that the widgets follow that signal. The first
 * tests question the manager alone, and the last ones count paint events and read painted pixels.
 */
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/thememanager.h"
#include "platform/widgets/touchbutton.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <gtest/gtest.h>
#include <set>

namespace {

using kova::fromBgr;
using kova::ThemeColours;
using kova::ThemeManager;
using kova::toBgr;
using Style = ThemeManager::Style;
using Look = ThemeManager::Look;

const Style allStyles[] = {Style::Standard, Style::Blue, Style::Olive, Style::Silver, Style::Custom};

TEST(ThemeColours, BgrIntegersConvertBothWays)
{
    // Red sits in the low byte and blue in the high one, so 189 × 65536 + 190 × 256 + 189 =
    // 12435133. Swapping the two ends would turn 255 into blue.
    const struct {
        int bgr;
        QColor colour;
    } cases[] = {
        {255, QColor(255, 0, 0)},          // red
        {32768, QColor(0, 128, 0)},        // green
        {65535, QColor(255, 255, 0)},      // yellow
        {128, QColor(128, 0, 0)},          // maroon
        {16711680, QColor(0, 0, 255)},     // blue
        {16777215, QColor(255, 255, 255)}, // white
        {0, QColor(0, 0, 0)},
        {12435133, QColor(189, 190, 189)}, // the custom button gradient's end
        {13009540, QColor(132, 130, 198)}, // hot
        {14602190, QColor(206, 207, 222)}, // selected
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromBgr(c.bgr), c.colour) << c.bgr;
        EXPECT_EQ(toBgr(c.colour), c.bgr) << c.bgr;
    }
}

TEST(ThemeManager, NamesSelectStyles)
{
    const struct {
        const char* name;
        Style style;
    } cases[] = {
        {"Blue", Style::Blue},     {"Olive", Style::Olive}, {"Silver", Style::Silver}, {"Standard", Style::Standard},
        {"Custom", Style::Custom}, {"", Style::Custom},     {"blue", Style::Custom},   {"Green", Style::Custom},
    };
    for (const auto& c : cases) {
        ThemeManager theme;
        // Olive is set first because a new manager already has the Custom style. Without this, a
        // name that was ignored would look the same as one that fell back to Custom.
        theme.setStyle(Style::Olive);
        theme.selectTheme(c.name);
        EXPECT_EQ(theme.style(), c.style) << c.name;
    }
    for (Style s : allStyles) {
        ThemeManager theme;
        // styleName and selectTheme must agree, so that a style saved by its name comes back as
        // the same style.
        theme.selectTheme(ThemeManager::styleName(s));
        EXPECT_EQ(theme.style(), s);
    }
}

TEST(ThemeManager, CustomDefaultsAreTheDeliveredColours)
{
    ThemeManager theme;
    const ThemeColours c = theme.colours();
    EXPECT_EQ(theme.style(), Style::Custom);
    EXPECT_EQ(fromBgr(c.headerFrom), QColor(Qt::red));
    EXPECT_EQ(fromBgr(c.headerTo), QColor(128, 0, 0));
    EXPECT_EQ(fromBgr(c.headerFrame), QColor(Qt::red));
    EXPECT_EQ(fromBgr(c.buttonFrom), QColor(Qt::white));
    EXPECT_EQ(c.buttonTo, 12435133);
    EXPECT_EQ(c.buttonHot, 13009540);
    EXPECT_EQ(c.buttonSelected, 14602190);
}

TEST(ThemeManager, EveryStyleHasItsOwnReadablePalette)
{
    std::set<int> headers;
    for (Style s : allStyles) {
        ThemeManager theme;
        theme.setStyle(s);
        const ThemeColours c = theme.colours();
        const std::string name = ThemeManager::styleName(s).toStdString();
        EXPECT_EQ(c, ThemeManager::palette(s));
        // Collects the header end colours. The set drops duplicates, so its final size equals the
        // number of styles when no two share that colour.
        headers.insert(c.headerTo);
        // Captions must stand out from both ends of their gradients.
        const auto lightness = [](int bgr) { return fromBgr(bgr).lightness(); };
        for (int background : {c.headerFrom, c.headerTo})
            EXPECT_GT(std::abs(lightness(c.headerText) - lightness(background)), 60) << name;
        for (int background : {c.buttonFrom, c.buttonTo, c.buttonHot, c.buttonSelected})
            EXPECT_GT(std::abs(lightness(c.buttonText) - lightness(background)), 100) << name;
        // A pressed button must differ from a resting one, and a selected button from a pressed
        // one, or the user could not tell the states apart.
        EXPECT_NE(c.buttonHot, c.buttonFrom);
        EXPECT_NE(c.buttonSelected, c.buttonHot);
    }
    EXPECT_EQ(headers.size(), std::size(allStyles));
}

TEST(ThemeManager, CustomColoursAreSettable)
{
    ThemeManager theme;
    int changes = 0;
    QObject::connect(&theme, &ThemeManager::changed, [&] { ++changes; });
    ThemeColours mine;
    // The other members keep their defaults, so this differs from the manager's colours in one
    // value, which is enough to count as a change.
    mine.buttonHot = 65535;
    theme.setCustom(mine);
    EXPECT_EQ(theme.colours().buttonHot, 65535);
    EXPECT_EQ(changes, 1);
    theme.setCustom(mine);
    EXPECT_EQ(changes, 1) << "no change, no repaint";

    theme.setStyle(Style::Blue);
    // Cleared after the style change, which may signal as well, so that the next check counts what
    // setCustom does.
    changes = 0;
    mine.buttonHot = 255;
    theme.setCustom(mine);
    EXPECT_EQ(changes, 0) << "custom colours are not showing";
    EXPECT_EQ(theme.colours(), ThemeManager::palette(Style::Blue));
    theme.selectTheme("Custom");
    // The value set while Blue was showing was stored, and it appears once Custom is selected.
    EXPECT_EQ(theme.colours().buttonHot, 255);
}

TEST(ThemeManager, TillLooksPaintTheHeaderOverTheCustomStyle)
{
    // By the colour values named above, the error header runs from maroon to red in a yellow
    // frame, and the refund header from maroon to yellow in a red frame. The status colour belongs
    // to the look and is not part of ThemeColours.
    const struct {
        Look look;
        int headerFrom, headerTo, headerFrame, status;
    } cases[] = {
        {Look::Error, 128, 255, 65535, 255},
        {Look::Refund, 128, 65535, 255, 255},
    };
    for (const auto& c : cases) {
        ThemeManager theme;
        // Starts from a style other than Custom, so that both the switch to Custom and the later
        // return can be seen.
        theme.selectTheme("Olive");
        int changes = 0;
        QObject::connect(&theme, &ThemeManager::changed, [&] { ++changes; });
        theme.setLook(c.look);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(theme.style(), Style::Custom);
        const ThemeColours shown = theme.colours();
        EXPECT_EQ(shown.headerFrom, c.headerFrom);
        EXPECT_EQ(shown.headerTo, c.headerTo);
        EXPECT_EQ(shown.headerFrame, c.headerFrame);
        EXPECT_EQ(shown.buttonTo, theme.custom().buttonTo) << "buttons in the custom colours";
        const kova::TillLook& look = c.look == Look::Error ? theme.errorLook() : theme.refundLook();
        EXPECT_EQ(look.status, c.status);
        // The look is laid over a copy of the colours. Writing it into the custom set would leave
        // the header in till colours after the look ended.
        EXPECT_EQ(theme.custom(), ThemeColours{}) << "the custom colours themselves are kept";

        // Going back to Normal brings back the style selected before the look, so the manager must
        // remember it while style() reports Custom.
        theme.setLook(Look::Normal);
        EXPECT_EQ(theme.style(), Style::Olive);
        EXPECT_EQ(theme.colours(), ThemeManager::palette(Style::Olive));

        theme.setLook(c.look);
        theme.selectTheme("Olive");
        EXPECT_EQ(theme.look(), Look::Normal) << "selecting a theme ends the look";
        EXPECT_EQ(theme.style(), Style::Olive);
    }
}

TEST(ThemeManager, TillLooksAreSettable)
{
    ThemeManager theme;
    // With the refund look showing, a change to the error look is stored without a signal, while a
    // change to the refund look signals once. The values are given in the order from, to, frame,
    // status.
    theme.setLook(Look::Refund);
    int changes = 0;
    QObject::connect(&theme, &ThemeManager::changed, [&] { ++changes; });
    theme.setErrorLook({0, 0, 0, 32768});
    EXPECT_EQ(changes, 0) << "the error look is not showing";
    theme.setRefundLook({16711680, 8388608, 0, 65535});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(theme.colours().headerFrom, 16711680);
    EXPECT_EQ(theme.refundLook().status, 65535);
    theme.setLook(Look::Error);
    EXPECT_EQ(theme.colours().headerFrame, 0);
    EXPECT_EQ(theme.errorLook().status, 32768);
}

TEST(ThemeManager, FontsAreBoldAtTheirSizesInAnInstalledFamily)
{
    // The family must be one that is installed, since Qt would otherwise substitute another font,
    // whose widths may differ.
    const struct {
        QFont font;
        int pixelSize;
    } cases[] = {{ThemeManager::headerFont(), 20}, {ThemeManager::buttonFont(), 14}};
    for (const auto& c : cases) {
        EXPECT_TRUE(QFontDatabase::hasFamily(c.font.family())) << c.font.family().toStdString();
        EXPECT_TRUE(c.font.bold());
        EXPECT_EQ(c.font.pixelSize(), c.pixelSize);
    }
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on, so the widget still paints while it is being counted.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(Themed, BoundWidgetsRepaintWhenTheirThemeChanges)
{
    ThemeManager theme;
    ThemeManager other;
    QWidget screen;
    auto* header = new kova::GradientHeader("Header", &screen);
    auto* button = new kova::TouchButton("Button", &screen);
    header->setGeometry(0, 0, 200, 40);
    button->setGeometry(0, 50, 200, 60);
    kova::applyTheme(&screen, &theme);
    EXPECT_EQ(header->boundTheme(), &theme);
    EXPECT_EQ(button->boundTheme(), &theme);
    screen.show();
    // Lets the paints caused by showing the window happen before the counter is installed.
    QApplication::processEvents();

    PaintCounter counter;
    button->installEventFilter(&counter);
    header->installEventFilter(&counter);
    theme.setStyle(Style::Silver);
    QApplication::processEvents();
    // One paint for the header and one for the button, as both share the counter. Qt merges
    // repeated update requests that wait in the same pass.
    EXPECT_EQ(counter.paints, 2);

    // Binding to another theme must also drop the connection to the first. The events are
    // processed before the count is cleared, so that repaints caused by the rebinding are not
    // blamed on the old theme.
    kova::applyTheme(&screen, &other);
    QApplication::processEvents();
    counter.paints = 0;
    theme.setStyle(Style::Blue);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "a theme no longer applied does not repaint";
    EXPECT_EQ(&button->theme(), &other);
}

// The colour at a point of a widget as painted.
QColor pixel(QWidget& w, QPoint at)
{
    // grab renders the widget into a pixmap, so the widget need not be shown first.
    return w.grab().toImage().pixelColor(at);
}

// Compares channel by channel, because a point a few pixels inside a gradient is close to its end
// colour and not equal to it.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(Themed, WidgetsPaintInTheirThemeColours)
{
    for (Style s : allStyles) {
        ThemeManager theme;
        theme.setStyle(s);
        const ThemeColours c = theme.colours();
        // The widgets have no parent and are passed to applyTheme themselves, so it must bind the
        // root it is given as well as the children below it.
        kova::GradientHeader header;
        header.resize(300, 100);
        kova::TouchButton button;
        button.resize(200, 100);
        kova::applyTheme(&header, &theme);
        kova::applyTheme(&button, &theme);
        const std::string style = ThemeManager::styleName(s).toStdString();

        // Inside the frame, away from the highlight, the gradient is near its end colours.
        EXPECT_TRUE(near(pixel(header, {150, 8}), fromBgr(c.headerFrom), 12)) << style;
        EXPECT_TRUE(near(pixel(header, {150, 94}), fromBgr(c.headerTo), 12)) << style;
        EXPECT_TRUE(near(pixel(header, {1, 50}), fromBgr(c.headerFrame), 12)) << style;
        EXPECT_TRUE(near(pixel(button, {100, 92}), fromBgr(c.buttonTo), 12)) << style;
        button.setSelected(true);
        EXPECT_TRUE(near(pixel(button, {100, 92}), fromBgr(c.buttonSelected), 12)) << style;
        // Selection is cleared before the button is pressed, so that the hot colour is checked
        // without the selected state.
        button.setSelected(false);
        button.setDown(true);
        EXPECT_TRUE(near(pixel(button, {100, 50}), fromBgr(c.buttonHot), 16)) << style << " pressed is hot";
        EXPECT_EQ(header.palette().color(QPalette::WindowText), fromBgr(c.headerText)) << style;
    }
}

} // namespace
