#pragma once
// A grid of columns × rows touch panels showing the rows of a query, a page at a time: each
// panel shows the row's picture (image bytes in a blob column; none: caption only) and its
// text columns, one per line. Page buttons appear when the result has more rows than panels.
// A touch on a panel makes its row the query's current row and emits clicked(row). The grid
// follows the query as it is opened, closed and fetched, and shows the page of the current row
// with that row's panel selected.

#include "platform/firebird/query.h"
#include "platform/widgets/thememanager.h"
#include "platform/widgets/touchbutton.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QGridLayout;
class QLabel;

namespace kova {

class PanelGrid : public QWidget, public Themed {
    Q_OBJECT
public:
    explicit PanelGrid(int columns = 1, int rows = 1, QWidget* parent = nullptr);

    void setGridSize(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int panelsPerPage() const { return columns_ * rows_; }
    void setPicturePosition(TouchButton::PicturePosition position);
    // A grid fitted to its rows takes no room for rows the page leaves empty, as a strip of
    // departments above their items does; otherwise empty places keep their cells.
    void setFitRows(bool fit);

    // Binds the grid to query (not owned; nullptr unbinds).
    void setQuery(fb::Query* query, const QStringList& textFields, const QString& pictureField = {});
    fb::Query* query() const { return query_; }

    int page() const { return page_; }
    // Pages of the rows fetched so far; the query fetches lazily, so more may follow.
    int pageCount() const;
    bool hasNextPage() const;
    // Shows a page (fetching its rows); beyond the last one shows the last one.
    void setPage(int page);
    void nextPage() { setPage(page_ + 1); }
    void previousPage() { setPage(page_ - 1); }

    // The panel at a place on the page (row-major); hidden when no row falls on it.
    TouchButton* panel(int index) const { return panels_.at(size_t(index)); }
    TouchButton* previousPageButton() const { return up_; }
    TouchButton* nextPageButton() const { return down_; }

signals:
    void clicked(int row);

private:
    void rebuildPanels();
    void fetchPage();
    void fill();
    void markCurrent();
    void fitRows(int shown);
    void followCurrentRow(int row);
    void panelClicked(int index);
    int rowCount() const;

    int columns_;
    int rows_;
    int page_ = 0;
    bool fetching_ = false;
    bool fitRows_ = false;
    TouchButton::PicturePosition position_ = TouchButton::PicturePosition::Above;
    QPointer<fb::Query> query_;
    QStringList textFields_;
    QString pictureField_;
    std::vector<TouchButton*> panels_;
    QGridLayout* grid_;
    QWidget* pager_;
    TouchButton* up_;
    TouchButton* down_;
    QLabel* pageLabel_;
};

} // namespace kova
