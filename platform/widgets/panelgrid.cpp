/*
 * Shows a query's rows on a fixed set of buttons, one page at a time. Changes of the page or the
 * rows end in fill(), which writes the panels, the pager and the selection from page_ and the rows
 * fetched so far; fetchPage() comes before it where more rows may be needed. The query's signals
 * drive the grid, and a touch moves the query rather than the selection, which follows from
 * currentRowChanged.
 */
#include "platform/widgets/panelgrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace kova {

namespace {

// Wide enough for a thumb; the same as a large scroll bar.
constexpr int pagerWidth = 64;

// A double gets two decimals, so 3.5 shows as 3.50. An invalid variant gives an empty string,
// which still takes up a line on the panel.
QString fieldText(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 2);
    return v.toString().trimmed();
}

} // namespace

PanelGrid::PanelGrid(int columns, int rows, QWidget* parent)
    : QWidget(parent), Themed(this), columns_(columns), rows_(rows)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    grid_ = new QGridLayout;
    grid_->setSpacing(6);
    outer->addLayout(grid_, 1);

    pager_ = new QWidget(this);
    pager_->setFixedWidth(pagerWidth);
    auto* pagerLayout = new QVBoxLayout(pager_);
    pagerLayout->setContentsMargins(0, 0, 0, 0);
    pagerLayout->setSpacing(6);
    up_ = new TouchButton(QStringLiteral("▲"), pager_);
    down_ = new TouchButton(QStringLiteral("▼"), pager_);
    for (TouchButton* b : {up_, down_})
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pageLabel_ = new QLabel(pager_);
    pageLabel_->setAlignment(Qt::AlignCenter);
    pageLabel_->setFont(ThemeManager::buttonFont());
    pagerLayout->addWidget(up_, 2);
    pagerLayout->addWidget(pageLabel_);
    pagerLayout->addWidget(down_, 2);
    outer->addWidget(pager_);
    connect(up_, &TouchButton::clicked, this, &PanelGrid::previousPage);
    connect(down_, &TouchButton::clicked, this, &PanelGrid::nextPage);

    // Comes last because it ends in fill(), which writes to the pager's buttons and label.
    rebuildPanels();
}

void PanelGrid::setGridSize(int columns, int rows)
{
    // Neither may be 0, since panelsPerPage() is a divisor in pageCount() and followCurrentRow().
    columns_ = std::max(1, columns);
    rows_ = std::max(1, rows);
    rebuildPanels();
}

void PanelGrid::setPicturePosition(TouchButton::PicturePosition position)
{
    position_ = position;
    for (TouchButton* p : panels_)
        p->setPicturePosition(position);
}

void PanelGrid::setFitRows(bool fit)
{
    fitRows_ = fit;
    fill();
}

void PanelGrid::rebuildPanels()
{
    // Deleting a panel also takes it out of grid_ and ends its connection, so the new ones can use
    // the same cells.
    for (TouchButton* p : panels_)
        delete p;
    panels_.clear();
    for (int i = 0; i < panelsPerPage(); ++i) {
        auto* p = new TouchButton(QString(), this);
        p->setPicturePosition(position_);
        p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        applyTheme(p, boundTheme());
        // Row by row: with 4 columns, panel 6 lands in row 6 / 4 = 1, column 6 % 4 = 2.
        grid_->addWidget(p, i / columns_, i % columns_);
        connect(p, &TouchButton::clicked, this, [this, i] { panelClicked(i); });
        panels_.push_back(p);
    }
    for (int c = 0; c < columns_; ++c)
        grid_->setColumnStretch(c, 1);
    page_ = 0;
    fetchPage();
    fill();
}

void PanelGrid::setQuery(fb::Query* query, const QStringList& textFields, const QString& pictureField)
{
    // The old query may live on, and its signals would otherwise keep refilling the grid; binding
    // the same query twice would double every connection.
    if (query_)
        disconnect(query_, nullptr, this, nullptr);
    query_ = query;
    textFields_ = textFields;
    pictureField_ = pictureField;
    if (query) {
        // Opening starts again on the first page; the rows come with the fetches that follow.
        connect(query, &fb::Query::opened, this, [this] {
            page_ = 0;
            fill();
        });
        connect(query, &fb::Query::closed, this, [this] {
            page_ = 0;
            fill();
        });
        connect(query, &fb::Query::rowsFetched, this, [this] {
            if (fetching_)
                return; // our own fetch, filled by its caller
            fetchPage();
            fill();
        });
        connect(query, &fb::Query::currentRowChanged, this, &PanelGrid::followCurrentRow);
    }
    page_ = 0;
    fetchPage();
    fill();
}

int PanelGrid::rowCount() const
{
    // QPointer turns null when the query is destroyed, so that too counts as no rows.
    return query_ && query_->isOpen() ? query_->rowCount() : 0;
}

int PanelGrid::pageCount() const
{
    // Rounded up, and one page even without rows: 13 rows on 6 panels give (13 + 5) / 6 = 3.
    return std::max(1, (rowCount() + panelsPerPage() - 1) / panelsPerPage());
}

bool PanelGrid::hasNextPage() const
{
    // fetchPage() reads one row past the page, so a following page shows in the row count.
    return rowCount() > (page_ + 1) * panelsPerPage();
}

// The page is fetched before it is limited, because pageCount() sees only fetched rows. With 6
// panels and 10 rows in all, setPage(5) wants 37 rows, finds 10 and ends on page 1, the last.
void PanelGrid::setPage(int page)
{
    page_ = std::max(0, page);
    fetchPage();
    page_ = std::min(page_, pageCount() - 1);
    fill();
}

void PanelGrid::fetchPage()
{
    if (!query_ || !query_->isOpen() || query_->allFetched())
        return;
    // Counted from the first row of the result: page 2 of 6 panels wants 3 * 6 + 1 = 19 rows, so
    // with 7 there it asks for 12 more.
    const int wanted = (page_ + 1) * panelsPerPage() + 1;
    if (query_->rowCount() >= wanted)
        return;
    // A rowsFetched signal sent from within fetchMore() would otherwise start another fetch and
    // fill inside this one.
    fetching_ = true;
    query_->fetchMore(wanted - query_->rowCount());
    fetching_ = false;
}

void PanelGrid::fill()
{
    const int first = page_ * panelsPerPage();
    const int rows = rowCount();
    QList<int> textColumns;
    int pictureColumn = -1;
    // query_ may be null here; rows above 0 prove that it is bound and open.
    if (rows > 0) {
        for (const QString& f : textFields_)
            textColumns.append(query_->fieldIndex(f));
        if (!pictureField_.isEmpty())
            pictureColumn = query_->fieldIndex(pictureField_);
    }
    for (int i = 0; i < panelsPerPage(); ++i) {
        TouchButton* p = panels_[size_t(i)];
        const int row = first + i;
        if (row >= rows) {
            p->hide();
            continue;
        }
        QStringList lines;
        for (int column : textColumns)
            if (column >= 0)
                lines.append(fieldText(query_->valueAt(row, column)));
        p->setText(lines.join(QLatin1Char('\n')));
        // Made anew for each panel, so a row without image data passes a null pixmap instead of
        // leaving the picture of the row shown there before.
        QPixmap picture;
        if (pictureColumn >= 0)
            picture = QPixmap::fromImage(QImage::fromData(query_->valueAt(row, pictureColumn).toByteArray()));
        p->setPicture(picture);
        p->show();
    }
    // The difference can exceed a page or fall below 0: on page 1 of 6 panels, 14 rows leave 14 -
    // 6 = 8, limited to 6.
    fitRows(std::clamp(rows - first, 0, panelsPerPage()));
    pager_->setVisible(page_ > 0 || hasNextPage());
    up_->setEnabled(page_ > 0);
    down_->setEnabled(hasNextPage());
    // Until the last row has been fetched the number of pages is not known.
    const bool known = !query_ || !query_->isOpen() || query_->allFetched();
    const QString pages = known ? QString::number(pageCount()) : QStringLiteral("…");
    pageLabel_->setText(QStringLiteral("%1 / %2").arg(page_ + 1).arg(pages));
    markCurrent();
}

// Empty places keep their cell, so panels do not grow on a short last page; in a grid fitted
// to its rows only the rows the page's panels fill keep theirs.
void PanelGrid::fitRows(int shown)
{
    // Fitted, 5 panels in 4 columns use (5 + 3) / 4 = 2 rows; an empty page still counts as one.
    const int used = fitRows_ ? std::max(1, (shown + columns_ - 1) / columns_) : rows_;
    for (int i = 0; i < panelsPerPage(); ++i) {
        TouchButton* p = panels_[size_t(i)];
        QSizePolicy sp = p->sizePolicy();
        sp.setRetainSizeWhenHidden(i / columns_ < used);
        p->setSizePolicy(sp);
    }
    // An unused row must lose its stretch as well, or it would still take a share of the height
    // although its hidden panels give up their cells.
    for (int r = 0; r < rows_; ++r)
        grid_->setRowStretch(r, r < used ? 1 : 0);
}

void PanelGrid::markCurrent()
{
    const int current = query_ && query_->isOpen() ? query_->currentRow() : -1;
    // Places are numbered from 0 over the whole result, so a current row of -1 selects no panel.
    for (int i = 0; i < panelsPerPage(); ++i)
        panels_[size_t(i)]->setSelected(page_ * panelsPerPage() + i == current);
}

void PanelGrid::followCurrentRow(int row)
{
    // Past the last row (a loop that ran to the end) there is nothing to show.
    if (row >= 0 && row < rowCount() && row / panelsPerPage() != page_)
        setPage(row / panelsPerPage());
    else
        markCurrent();
}

void PanelGrid::panelClicked(int index)
{
    // Worked out before moveTo(), whose signal may change page_. Place 2 on page 1 of 6 panels is
    // row 8; clicked goes out only if the query accepts the move.
    const int row = page_ * panelsPerPage() + index;
    if (query_ && query_->moveTo(row))
        emit clicked(row);
}

} // namespace kova
