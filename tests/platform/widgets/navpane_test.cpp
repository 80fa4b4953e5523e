/*
 * Checks how a navigation pane keeps its current page, header caption and selected button in step,
 * and how a theme reaches its parts. Clicks go through the real buttons, and the state is then
 * read back from the pane. The touch button's focus policy and size hints are checked on their
 * own.
 */
#include "platform/widgets/gradientheader.h"
#include "platform/widgets/navpane.h"
#include "platform/widgets/touchbutton.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

using kova::NavPane;

TEST(NavPane, PageButtonsSwitchPages)
{
    NavPane nav;
    const QStringList captions{"Items", "Departments", "Reports"};
    for (const QString& caption : captions)
        EXPECT_EQ(nav.addPage(caption, new QLabel(caption)), captions.indexOf(caption));
    EXPECT_EQ(nav.count(), 3);
    QList<int> changes;
    // Connected after the pages are added, so the list holds only changes made by the clicks
    // below.
    QObject::connect(&nav, &NavPane::currentChanged, [&](int index) { changes.append(index); });

    // A click of -1 means none, which checks that the first page added is current from the start.
    // The second click on 1 leaves the state alone and sends no signal.
    const struct {
        int click;
        int current;
    } steps[] = {{-1, 0}, {2, 2}, {1, 1}, {1, 1}, {0, 0}};
    for (const auto& s : steps) {
        if (s.click >= 0)
            nav.button(s.click)->click();
        EXPECT_EQ(nav.currentIndex(), s.current);
        EXPECT_EQ(static_cast<QLabel*>(nav.page(s.current))->text(), captions[s.current]);
        EXPECT_EQ(nav.header()->caption(), captions[s.current]);
        for (int i = 0; i < nav.count(); ++i)
            EXPECT_EQ(nav.button(i)->isSelected(), i == s.current) << s.click << " " << i;
    }
    EXPECT_EQ(changes, (QList<int>{2, 1, 0})) << "a click on the shown page changes nothing";
}

TEST(NavPane, PagesAddedLaterTakeTheAppliedTheme)
{
    // Declared before the pane so that it outlives the pointers bound to it.
    kova::ThemeManager theme;
    NavPane nav;
    nav.addPage("Items", new QWidget);
    kova::applyTheme(&nav, &theme);
    nav.addPage("Users", new QWidget);
    EXPECT_EQ(nav.button(0)->boundTheme(), &theme);
    EXPECT_EQ(nav.button(1)->boundTheme(), &theme);
    EXPECT_EQ(nav.header()->boundTheme(), &theme);
}

TEST(TouchButton, NeverTakesTheKeyboardFocusAndFitsAFinger)
{
    kova::TouchButton b("OK");
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_GE(b.sizeHint().width(), 48);
    EXPECT_GE(b.sizeHint().height(), 48);
    const QSize plain = b.sizeHint();
    b.setPicture(QPixmap(32, 32));
    EXPECT_GT(b.sizeHint().height(), plain.height()) << "a picture above needs room";
    b.setPicturePosition(kova::TouchButton::PicturePosition::Beside);
    EXPECT_GT(b.sizeHint().width(), plain.width()) << "a picture beside needs room";
}

} // namespace
