/*
 * Checks a grid of buttons that pages through the rows of a database query. The grid is bound to
 * the query once and then follows it: opening, closing or moving the query changes what is shown,
 * and a click on a panel moves the query's current row in turn. The fixture binds the query
 * without opening it, so a test can change the binding or the SQL first and then call open().
 */
#include "platform/widgets/panelgrid.h"
#include "tests/support/pictures.h"
#include "tests/support/tempdb.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using kova::PanelGrid;

// 25 items; every fifth has a picture.
class PanelGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.db.executeScript(QStringLiteral(
            "create table ITEMS (ID integer not null primary key, NAME varchar(50), PRICE numeric(18,4),"
            " PIC blob sub_type 0);"));
        fb::Query insert(t.db);
        insert.setSql(
            QStringLiteral("insert into ITEMS (ID, NAME, PRICE, PIC) values (:ID, :NAME, :PRICE, :PIC)"));
        for (int id = 1; id <= 25; ++id) {
            insert.setParam("ID", id);
            insert.setParam("NAME", QStringLiteral("Item %1").arg(id));
            insert.setParam("PRICE", id * 0.5);
            // An empty QVariant stores null, so 20 of the 25 rows have no picture to show.
            insert.setParam("PIC", id % 5 == 0 ? QVariant(productPicture(id)) : QVariant());
            insert.exec();
        }
        insert.commit();
        items.setSql(QStringLiteral("select * from ITEMS order by ID"));
        grid.setQuery(&items, {QStringLiteral("NAME")}, QStringLiteral("PIC"));
    }

    // Counts with isHidden() because most tests never show the grid: isVisible() would be false
    // for its panels whatever the grid had done with them.
    int shownPanels() const
    {
        int shown = 0;
        for (int i = 0; i < grid.panelsPerPage(); ++i)
            shown += grid.panel(i)->isHidden() ? 0 : 1;
        return shown;
    }

    // The order of these members matters: the grid points to the query and the query uses the
    // database, so they must be destroyed in the reverse order.
    TempDatabase t;
    fb::Query items{t.db};
    PanelGrid grid{3, 2};
};

TEST_F(PanelGridTest, ShowsTheResultAPageAtATime)
{
    items.open();
    EXPECT_EQ(grid.page(), 0);
    EXPECT_LT(items.rowCount(), 25) << "rows are fetched as pages are shown";
    EXPECT_TRUE(grid.nextPageButton()->isVisibleTo(&grid)) << "more rows than panels";

    // With six panels, 25 rows make four full pages and one of a single row. Page numbers outside
    // the range are clamped: 99 gives page 4 and -1 gives page 0. Going back to page 2 checks that
    // rows fetched earlier can be shown again.
    const struct {
        int page;
        int shown;
        const char* first;
    } pages[] = {{0, 6, "Item 1"}, {1, 6, "Item 7"}, {2, 6, "Item 13"}, {3, 6, "Item 19"}, {4, 1, "Item 25"},
                 {2, 6, "Item 13"}, {99, 1, "Item 25"}, {-1, 6, "Item 1"}};
    for (const auto& p : pages) {
        grid.setPage(p.page);
        EXPECT_EQ(shownPanels(), p.shown) << p.page;
        EXPECT_EQ(grid.panel(0)->text(), QString::fromLatin1(p.first)) << p.page;
    }
    // Asked after the last page has been shown, when the rows have been fetched to the end.
    EXPECT_EQ(grid.pageCount(), 5);
}

TEST_F(PanelGridTest, PageButtonsTurnPages)
{
    items.open();
    EXPECT_FALSE(grid.previousPageButton()->isEnabled());
    for (int expected = 1; expected <= 4; ++expected) {
        grid.nextPageButton()->click();
        EXPECT_EQ(grid.page(), expected);
    }
    EXPECT_FALSE(grid.nextPageButton()->isEnabled()) << "last page";
    grid.previousPageButton()->click();
    EXPECT_EQ(grid.page(), 3);
    EXPECT_EQ(grid.panel(0)->text(), "Item 19");
}

TEST_F(PanelGridTest, APanelShowsItsTextColumnsLineByLine)
{
    grid.setQuery(&items, {QStringLiteral("NAME"), QStringLiteral("PRICE")});
    items.open();
    EXPECT_EQ(grid.panel(2)->text(), "Item 3\n1.50");
}

TEST_F(PanelGridTest, ClickMakesTheRowCurrent)
{
    items.open();
    QList<int> clicked;
    QObject::connect(&grid, &PanelGrid::clicked, [&](int row) { clicked.append(row); });
    // Rows count from 0 across pages: panel 2 of page 1 is row 1 * 6 + 2 = 8, which holds ID 9.
    grid.setPage(1);
    grid.panel(2)->click();
    EXPECT_EQ(clicked, QList<int>{8});
    EXPECT_EQ(items.currentRow(), 8);
    EXPECT_EQ(items.value("NAME").toString(), "Item 9");
    for (int i = 0; i < grid.panelsPerPage(); ++i)
        EXPECT_EQ(grid.panel(i)->isSelected(), i == 2) << i;
}

TEST_F(PanelGridTest, ShowsThePageOfTheCurrentRow)
{
    items.open();
    EXPECT_TRUE(grid.panel(0)->isSelected()) << "opening makes the first row current";
    // Row 20 is page 3, panel 2, since 20 = 3 * 6 + 2. The grid turns the page without being told
    // to.
    ASSERT_TRUE(items.moveTo(20));
    EXPECT_EQ(grid.page(), 3);
    EXPECT_TRUE(grid.panel(2)->isSelected());
    items.first();
    EXPECT_EQ(grid.page(), 0);
}

TEST_F(PanelGridTest, FollowsTheQueryWhenReopenedOrClosed)
{
    items.open();
    grid.setPage(2);

    // The change is made through a second query and committed, so reopening the first one has to
    // fetch the row again to see the new name.
    fb::Query change(t.db);
    change.setSql(QStringLiteral("update ITEMS set NAME = 'Soup of the day' where ID = 1"));
    change.exec();
    change.commit();
    // Opened while already open: the grid must drop page 2 and start at the top.
    items.open();
    EXPECT_EQ(grid.page(), 0);
    EXPECT_EQ(grid.panel(0)->text(), "Soup of the day");

    items.setSql(QStringLiteral("select * from ITEMS where ID > 20 order by ID desc"));
    items.open();
    EXPECT_EQ(shownPanels(), 5);
    EXPECT_EQ(grid.panel(0)->text(), "Item 25");
    EXPECT_FALSE(grid.nextPageButton()->isVisibleTo(&grid)) << "one page needs no page buttons";

    // A closed query and an open one without rows both leave the grid empty.
    items.close();
    EXPECT_EQ(shownPanels(), 0);
    items.setSql(QStringLiteral("select * from ITEMS where ID < 0"));
    items.open();
    EXPECT_EQ(shownPanels(), 0);
}

// A short page keeps the cells of its empty places, so panels do not grow; a grid fitted to its
// rows gives the rows it fills all its height.
TEST_F(PanelGridTest, AFittedGridGivesItsRoomToTheRowsItFills)
{
    grid.resize(300, 200);
    grid.show();
    // In a height of 200, two rows of panels get somewhat under 100 each. Two items fill one row,
    // which takes nearly the whole height only when fitted; five items need both rows, so fitting
    // changes nothing there.
    const struct {
        bool fit;
        const char* where;
        int panelHeight; // at least
    } cases[] = {{false, "ID <= 2", 80}, {true, "ID <= 2", 180}, {true, "ID <= 5", 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fit ? "fitted, " : "") << c.where);
        grid.setFitRows(c.fit);
        items.setSql(QStringLiteral("select * from ITEMS where %1 order by ID").arg(QLatin1String(c.where)));
        items.open();
        // Lets the pending layout work run, as the heights are not up to date before it.
        QApplication::processEvents();
        EXPECT_GE(grid.panel(0)->height(), c.panelHeight);
        EXPECT_LE(grid.panel(0)->height(), c.panelHeight + 20);
    }
}

TEST_F(PanelGridTest, RowsWithAPictureShowIt)
{
    items.open();
    for (int i = 0; i < grid.panelsPerPage(); ++i) {
        // Panel i shows ID i + 1, so on the first page only panel 4, with ID 5, has a picture.
        const bool hasPicture = (i + 1) % 5 == 0;
        EXPECT_EQ(!grid.panel(i)->picture().isNull(), hasPicture) << i;
    }
    EXPECT_EQ(grid.panel(4)->picture().size(), QSize(64, 64));
    const QImage stored = QImage::fromData(productPicture(5));
    // Comparing one pixel with the decoded original shows that it is the row's own picture and not
    // just one of the right size.
    EXPECT_EQ(grid.panel(4)->picture().toImage().pixelColor(32, 6), stored.pixelColor(32, 6));
}

TEST_F(PanelGridTest, GridSizeSetsThePanelsPerPage)
{
    items.open();
    // Resized while the query is open: 7 by 3 gives 21 panels, leaving 4 of the 25 rows for the
    // next page, which starts at Item 22.
    grid.setGridSize(7, 3);
    EXPECT_EQ(grid.panelsPerPage(), 21);
    EXPECT_EQ(shownPanels(), 21);
    grid.nextPage();
    EXPECT_EQ(shownPanels(), 4);
    EXPECT_EQ(grid.panel(0)->text(), "Item 22");
}

TEST_F(PanelGridTest, BindingAnOpenQueryShowsItsRows)
{
    // Opened before the second grid is bound, so that grid gets no later opening to react to and
    // must read the rows already there. The fixture's grid stays bound to the same query.
    items.open();
    PanelGrid second(5, 1);
    second.setQuery(&items, {QStringLiteral("NAME")});
    EXPECT_EQ(second.panel(4)->text(), "Item 5");
    // A null query unbinds the grid and hides its panels, while the query itself stays open.
    second.setQuery(nullptr, {});
    for (int i = 0; i < second.panelsPerPage(); ++i)
        EXPECT_TRUE(second.panel(i)->isHidden());
}

} // namespace
