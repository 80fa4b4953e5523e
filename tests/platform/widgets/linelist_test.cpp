// The list of lines: the current line is in view however many lines come before it, a touch on
// a row names its line, and the page buttons show only when the lines do not all fit.

#include "platform/widgets/linelist.h"
#include "platform/widgets/touchbutton.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using kova::LineList;

QList<LineList::Line> numbered(int count)
{
    QList<LineList::Line> lines;
    for (int i = 0; i < count; ++i)
        lines.append({QStringLiteral("1"), QStringLiteral("Line %1").arg(i), QStringLiteral("1.00"), LineList::Mark::None, {}});
    return lines;
}

class LineListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.resize(320, list.sizeHint().height() / 2);
        rows = list.rowsShown();
        ASSERT_GE(rows, 3);
    }

    LineList list;
    int rows = 0;
};

TEST_F(LineListTest, TheCurrentLineIsInView)
{
    const struct {
        int lines;
        int current;
        int first; // the first line in view
    } cases[] = {
        {3, 2, 0}, {30, 29, 30 - rows}, {30, 0, 0}, {30, 14, 14 - rows + 1}, {30, -1, 14 - rows + 1}, // no current line: the view stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, current " << c.current);
        list.setLines(numbered(c.lines), c.current);
        EXPECT_EQ(list.current(), c.current);
        EXPECT_EQ(list.firstShown(), c.first);
        if (c.current >= 0) {
            EXPECT_FALSE(list.lineRect(c.current).isEmpty());
        }
        EXPECT_EQ(list.nextPageButton()->isVisibleTo(&list), c.lines > rows);
        EXPECT_EQ(list.previousPageButton()->isVisibleTo(&list), c.lines > rows);
    }
}

TEST_F(LineListTest, ATouchNamesTheLineUnderIt)
{
    list.setLines(numbered(30), 29);
    QSignalSpy clicked(&list, &LineList::clicked);
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.lineRect(28).center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.takeFirst().at(0).toInt(), 28);

    // A page up, and the top row is the line a page before.
    const int first = list.firstShown();
    list.previousPageButton()->click();
    EXPECT_EQ(list.firstShown(), first - (rows - 1));
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.lineRect(list.firstShown()).center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.takeFirst().at(0).toInt(), first - (rows - 1));

    // Below the last of a few lines nothing is touched.
    list.setLines(numbered(2), -1);
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(list.width() / 2, list.height() - 3));
    EXPECT_EQ(clicked.count(), 0);
}

} // namespace
