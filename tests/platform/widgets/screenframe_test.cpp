// The back-office screen frame and the touch-button factory the screens build with.

#include "platform/widgets/gradientheader.h"
#include "platform/widgets/screenframe.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/touchbutton.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using kova::FrameLayout;

// A screen with one button in its body, counting its activations.
class FramedScreen : public kova::ScreenFrame {
public:
    // The frame has a null parent, so the test that declares it owns it. The button goes into the
    // body before finishFrame runs, because the tests expect it to be already scaled and bound to
    // the theme once the constructor returns.
    FramedScreen(const FrameLayout& layout, kova::ThemeManager* theme) : ScreenFrame(layout, nullptr)
    {
        // The 40 is a layout size before scaling, which is why the tests look for scaled(40, f) on
        // the finished screen. The empty action is enough here because this button is not clicked.
        button = kova::makeTouchButton(QStringLiteral("OK"), QStringLiteral("ok"), 40, this, [] {});
        body()->addWidget(button);
        finishFrame(theme);
    }
    using ScreenFrame::body;

    // Counts calls without doing any work, so a test can tell one activation from two for a single
    // show.
    void FormActivate() override { ++activations; }

    kova::TouchButton* button;
    int activations = 0;
};

int scaled(int v, double f)
{
    // Rounds to the nearest pixel as the expected results do: a spacing of 15 at a factor of 0.75
    // is 11.25 and gives 11.
    return qRound(v * f);
}

TEST(ScreenFrame, FramesTheScreenAsItsLayoutSays)
{
    const FrameLayout layouts[] = {
        {"Departments", "Departments", "System departments, add, edit or delete", QBoxLayout::LeftToRight,
         QMargins(20, 10, 30, 40), 15, true},
        {"setup", "setup", "Terminal setup", QBoxLayout::TopToBottom, QMargins(25, 5, 25, 20), 10, false},
    };
    // The factor comes from the display the test runs on, so the expected sizes are worked out
    // instead of written as fixed numbers.
    const double f = kova::screenScale(QGuiApplication::primaryScreen()->size());
    for (const FrameLayout& layout : layouts) {
        const std::string name = layout.name.toStdString();
        // Declared before the screen, so it is destroyed after it and the bound widgets do not
        // outlive their theme.
        kova::ThemeManager theme;
        FramedScreen screen(layout, &theme);
        EXPECT_EQ(screen.objectName(), layout.name) << name;
        EXPECT_EQ(screen.windowTitle(), layout.title) << name;
        EXPECT_EQ(screen.windowType(), layout.fillsDisplay ? Qt::Window : Qt::Dialog) << name;
        EXPECT_EQ(screen.windowState().testFlag(Qt::WindowMaximized), layout.fillsDisplay) << name;

        EXPECT_EQ(screen.layout()->itemAt(0)->widget(), screen.header()) << "the header on top: " << name;
        EXPECT_EQ(screen.header()->caption(), layout.caption) << name;
        EXPECT_EQ(screen.header()->minimumHeight(), scaled(56, f)) << name;
        // The outer layout has no margins, so the header reaches the window's edges. The layout's
        // own margins belong to the body below it.
        EXPECT_EQ(screen.layout()->contentsMargins(), QMargins()) << name;

        EXPECT_EQ(screen.body()->direction(), layout.bodyDirection) << name;
        const QMargins m = layout.bodyMargins;
        EXPECT_EQ(screen.body()->contentsMargins(),
                  QMargins(scaled(m.left(), f), scaled(m.top(), f), scaled(m.right(), f), scaled(m.bottom(), f)))
            << name;
        EXPECT_EQ(screen.body()->spacing(), scaled(layout.bodySpacing, f)) << name;
        EXPECT_EQ(screen.button->minimumHeight(), scaled(40, f)) << name;

        EXPECT_EQ(screen.header()->boundTheme(), &theme) << name;
        EXPECT_EQ(screen.button->boundTheme(), &theme) << name;

        // Scaled already for the display it is on: a smaller one later does not shrink it again.
        kova::scaleForScreen(&screen, QSize(800, 600));
        EXPECT_EQ(screen.body()->spacing(), scaled(layout.bodySpacing, f)) << name;
        EXPECT_EQ(screen.button->minimumHeight(), scaled(40, f)) << name;
    }
}

TEST(ScreenFrame, EveryShowActivatesTheScreen)
{
    // A null theme is accepted, since activation does not depend on colours.
    FramedScreen screen({"users", "Users", "System users, add, edit or delete", QBoxLayout::LeftToRight,
                         QMargins(20, 16, 20, 16), 20, true},
                        nullptr);
    EXPECT_EQ(screen.activations, 0) << "not before it shows";
    screen.show();
    EXPECT_EQ(screen.activations, 1);
    screen.hide();
    screen.show();
    EXPECT_EQ(screen.activations, 2);
}

TEST(TouchButtonFactory, ButtonHasItsCaptionNameAndHeightAndRunsItsAction)
{
    QWidget parent;
    int clicks = 0;
    kova::TouchButton* b =
        kova::makeTouchButton(QStringLiteral("Cash Tender"), QStringLiteral("CASH"), 44, &parent, [&] { ++clicks; });
    EXPECT_EQ(b->parent(), &parent);
    EXPECT_EQ(b->text(), "Cash Tender");
    EXPECT_EQ(b->objectName(), "CASH");
    // The height is still 44: the factory does no scaling, which is left to the screen that
    // receives the button.
    EXPECT_EQ(b->minimumHeight(), 44);
    EXPECT_EQ(clicks, 0);
    b->click();
    b->click();
    EXPECT_EQ(clicks, 2);
}

} // namespace
