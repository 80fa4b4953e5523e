/*
 * Checks text that slides into a strip from the right, both by the offset the title reports and by
 * the pixels it paints. The movement runs on the event loop, so the tests wait with
 * QTest::qWaitFor or qWait instead of stepping it. Exact positions depend on timing, which is why
 * they compare against bounds.
 */
#include "platform/widgets/hinttitle.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Columns of the strip that hold text (white pixels), as a range [first, last]; {-1, -1} when none.
std::pair<int, int> textColumns(kova::HintTitle& title)
{
    const QImage image = title.grab().toImage();
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // One bright pixel is enough to count a column, so the scan moves on to the next one;
            // last ends at the rightmost such column.
            if (qGray(image.pixel(x, y)) > 200) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

TEST(HintTitle, TextRunsInFromTheRightWhileShownAndStartsAgainWhenItChanges)
{
    kova::HintTitle title;
    title.resize(600, 30);
    title.setText(QStringLiteral("Sale complete...Ready for the next sale."));
    title.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return title.offset() >= 100; }));
    const auto [first, last] = textColumns(title);
    // At an offset of 100 in a strip of 600, the text may begin no further left than column 499.
    EXPECT_GE(first, 600 - title.offset() - 1) << "the text starts where it has got to";
    EXPECT_GT(last, first);

    const int running = title.offset();
    title.setText(title.text());
    EXPECT_GE(title.offset(), running) << "the same text was started again";
    title.setText(QStringLiteral("Clear key pressed . . . system ready"));
    EXPECT_LT(title.offset(), running);

    title.hide();
    const int stopped = title.offset();
    QTest::qWait(100);
    EXPECT_EQ(title.offset(), stopped) << "a hidden title kept moving";
}

TEST(HintTitle, TextThatHasRunOutComesInAgain)
{
    kova::HintTitle title;
    title.resize(60, 30);
    title.setText(QStringLiteral("Go"));
    title.show();
    int highest = 0;
    // True once the offset drops below its peak, which means the text has started again; gives up
    // after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        highest = std::max(highest, title.offset());
        return title.offset() < highest;
    }, 5000));
    EXPECT_LE(highest, 60 + title.fontMetrics().horizontalAdvance("Go") + 2);
}

} // namespace
