/*
 * Checks how a widget tree laid out for a 1360 × 768 display shrinks to fit smaller ones. A table
 * gives the factor and the resulting sizes for several displays. Each row builds new Screen
 * objects, scales them once or twice, and compares windows, placed children, fixed widths, fonts
 * and layout spacing. The second call must change nothing, so the scaled state has to be
 * remembered with the window.
 */
#include "platform/widgets/screenscale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A screen laid out for 1360 × 768: a placed panel with a fixed-width button and a label that
// inherits the screen's font, and a laid-out row.
struct Screen {
    // The button and label are placed by hand. The row layout on their panel holds no items, so it
    // does not move them, and its margins and spacing are there to be scaled. The label gets no
    // font of its own, while the button and the pointed label do, one in pixels and one in points.
    Screen()
    {
        window.resize(1360, 768);
        QFont f = window.font();
        f.setPixelSize(20);
        window.setFont(f);
        panel = new QWidget(&window);
        panel->setGeometry(100, 50, 200, 100);
        button = new QPushButton("OK", panel);
        button->setGeometry(10, 20, 80, 40);
        button->setFixedWidth(80);
        QFont bf = button->font();
        bf.setPixelSize(30);
        bf.setBold(true);
        button->setFont(bf);
        label = new QLabel("Total", panel);
        label->setGeometry(0, 70, 120, 24);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(12);
        pointed = new QLabel("Points", &window);
        QFont pf = pointed->font();
        pf.setPointSizeF(10);
        pointed->setFont(pf);
    }
    QWidget window;
    QWidget* panel;
    QPushButton* button;
    QLabel* label;
    QLabel* pointed;
};

TEST(ScreenScale, DisplaySizesScaleScreensOnce)
{
    // The factors are steps and not plain ratios: 800 / 1360 is about 0.59 but 0.6 is expected,
    // and 1280 wide gives 0.8. Larger displays stay at 1.0. Sizes round to the nearest pixel, so
    // at 0.75 the panel's top of 50 becomes 37.5 and then 38.
    const struct {
        QSize screen;
        double factor;
        QSize window;
        QRect panel;
        int buttonWidth;
        int windowFont, buttonFont;
        int margin, spacing;
    } cases[] = {
        {{800, 600}, 0.6, {816, 461}, {60, 30, 120, 60}, 48, 12, 18, 5, 7},
        {{1024, 768}, 0.75, {1020, 576}, {75, 38, 150, 75}, 60, 15, 23, 6, 9},
        {{1280, 768}, 0.8, {1088, 614}, {80, 40, 160, 80}, 64, 16, 24, 6, 10},
        {{1360, 768}, 1.0, {1360, 768}, {100, 50, 200, 100}, 80, 20, 30, 8, 12},
        {{1920, 1080}, 1.0, {1360, 768}, {100, 50, 200, 100}, 80, 20, 30, 8, 12},
        {{1366, 768}, 1.0, {1360, 768}, {100, 50, 200, 100}, 80, 20, 30, 8, 12},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height());
        EXPECT_DOUBLE_EQ(kova::screenScale(c.screen), c.factor) << what;
        // The tree is built anew for one call and for two, with the same expectations. At 0.6 a
        // second scaling would take the window font from 12 to 7.
        for (int times = 1; times <= 2; ++times) {
            Screen s;
            for (int i = 0; i < times; ++i)
                kova::scaleForScreen(&s.window, c.screen);
            EXPECT_EQ(s.window.size(), c.window) << what;
            EXPECT_EQ(s.panel->geometry(), c.panel) << what;
            EXPECT_EQ(s.button->width(), c.buttonWidth) << what;
            EXPECT_EQ(s.button->minimumWidth(), c.buttonWidth) << what;
            EXPECT_EQ(s.window.font().pixelSize(), c.windowFont) << what;
            // The label follows the window's font. Scaling it again in its own right at 0.6 would
            // give 7 instead of 12.
            EXPECT_EQ(s.label->font().pixelSize(), c.windowFont) << what << " inherited, scaled once";
            EXPECT_EQ(s.button->font().pixelSize(), c.buttonFont) << what;
            EXPECT_TRUE(s.button->font().bold()) << what;
            EXPECT_DOUBLE_EQ(s.pointed->font().pointSizeF(), 10 * c.factor) << what;
            EXPECT_EQ(s.panel->layout()->contentsMargins().left(), c.margin) << what;
            EXPECT_EQ(s.panel->layout()->spacing(), c.spacing) << what;
        }
    }
}

} // namespace
