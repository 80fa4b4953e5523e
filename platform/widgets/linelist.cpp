/*
 * Shows a window of equal rows onto a list, with first_ as the index of the top row. New lines,
 * page buttons, resizing and font changes all end in scrollTo(), which limits first_, updates the
 * pager and repaints. Painting and touch both take their rows from lineRect(), so what is touched
 * matches what is drawn.
 */
#include "platform/widgets/linelist.h"
#include "platform/widgets/touchbutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace kova {

namespace {

// Wide enough for a thumb, as beside a panel grid.
constexpr int pagerWidth = 64;
constexpr int spacing = 6;
constexpr int padding = 4; // inside the plate's frame

// Dark on light, the same on every theme: the list is read from a step away.
const QColor plate(0xff, 0xff, 0xff);
const QColor stripe(0xf1, 0xf3, 0xf6);
const QColor frame(0x9a, 0xa3, 0xad);
const QColor ink(0x11, 0x14, 0x18);
const QColor alert(0xb0, 0x00, 0x20);
const QColor struck(0x7c, 0x83, 0x8c);

QColor markColour(LineList::Mark mark)
{
    switch (mark) {
    case LineList::Mark::Alert:
        return alert;
    case LineList::Mark::Struck:
        return struck;
    case LineList::Mark::None:
        break;
    }
    return ink;
}

} // namespace

LineList::LineList(QWidget* parent)
    : QWidget(parent), Themed(this), up_(new TouchButton(QStringLiteral("▲"), this)),
      down_(new TouchButton(QStringLiteral("▼"), this))
{
    // A page moves one row less than is shown, so one line stays visible for orientation: 10 rows
    // move by 9. The minimum of 1 keeps a single-row list moving.
    connect(up_, &TouchButton::clicked, this, [this] { scrollTo(first_ - std::max(1, rowsShown() - 1)); });
    connect(down_, &TouchButton::clicked, this, [this] { scrollTo(first_ + std::max(1, rowsShown() - 1)); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont f = font();
    f.setPixelSize(20); // about 60 cm away on a 1366 x 768 display; scaled with the screen
    // Setting the font can call changeEvent() at once, and through it placePager(), so both
    // buttons must exist by now.
    setFont(f);
}

void LineList::setLines(const QList<Line>& lines, int current)
{
    // Stored first, because rowsShown() below depends on the number of lines through paged().
    lines_ = lines;
    // An index outside the list means no selection.
    current_ = current >= 0 && current < lines.size() ? current : -1;
    int first = first_;
    if (current_ >= 0)
        first = std::clamp(first, current_ - rowsShown() + 1, current_);
    scrollTo(first);
}

int LineList::rowHeight() const
{
    return fontMetrics().height() * 8 / 5;
}

int LineList::rowsShown() const
{
    return std::max(1, rowsArea().height() / rowHeight());
}

bool LineList::paged() const
{
    // Measured from the widget's height, not from rowsArea(), which calls this method and would
    // recurse without end. The pager takes width only, so the row count agrees with rowsShown().
    return lines_.size() > std::max(1, (height() - 2 * padding) / rowHeight());
}

QRect LineList::rowsArea() const
{
    QRect area = rect().adjusted(padding, padding, -padding, -padding);
    if (paged())
        area.setRight(area.right() - pagerWidth - spacing);
    return area;
}

QRect LineList::lineRect(int index) const
{
    // The empty rectangle contains no point, so a line out of view cannot be hit.
    if (index < first_ || index >= std::min<int>(lines_.size(), first_ + rowsShown()))
        return {};
    const QRect area = rowsArea();
    return QRect(area.left(), area.top() + (index - first_) * rowHeight(), area.width(), rowHeight());
}

void LineList::scrollTo(int first)
{
    // The last page stays full: 23 lines in 10 rows stop at 13. A list shorter than the view stays
    // at 0.
    first_ = std::clamp(first, 0, std::max<int>(0, lines_.size() - rowsShown()));
    placePager();
    update();
}

void LineList::placePager()
{
    const bool shown = paged();
    up_->setVisible(shown);
    down_->setVisible(shown);
    up_->setEnabled(first_ > 0);
    down_->setEnabled(first_ + rowsShown() < lines_.size());
    const QRect r = rect().adjusted(padding, padding, -padding, -padding);
    const int half = (r.height() - spacing) / 2;
    // QRect's right() and bottom() are the last pixels inside, hence the + 1: a right edge of 99
    // gives a button from 36 to 99, 64 wide.
    up_->setGeometry(r.right() - pagerWidth + 1, r.top(), pagerWidth, half);
    down_->setGeometry(r.right() - pagerWidth + 1, r.bottom() - half + 1, pagerWidth, half);
}

QSize LineList::sizeHint() const
{
    return QSize(320, rowHeight() * 10 + 2 * padding);
}

void LineList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setLines(lines_, current_); // the current line stays in view at any height
}

void LineList::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The row height follows the font, so the rows that fit, the scroll position and the pager are
    // worked out again.
    if (event->type() == QEvent::FontChange)
        setLines(lines_, current_);
}

void LineList::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    for (int i = first_; i < std::min<int>(lines_.size(), first_ + rowsShown()); ++i)
        if (lineRect(i).contains(at)) {
            emit clicked(i);
            // Leaves at once, since a slot may have called setLines() and changed the range being
            // walked.
            return;
        }
}

void LineList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // When paged, the plate ends before the buttons; the padding taken off by rowsArea() is put
    // back around the rows.
    const QRect plateArea = paged() ? rowsArea().adjusted(-padding, -padding, padding, padding)
                                    : rect().adjusted(0, 0, -1, -1);
    p.setPen(QPen(frame, 1));
    p.setBrush(plate);
    p.drawRoundedRect(QRectF(plateArea).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setClipRect(rowsArea());
    for (int i = first_; i < std::min<int>(lines_.size(), first_ + rowsShown()); ++i)
        paintLine(p, i);
}

void LineList::paintLine(QPainter& p, int index) const
{
    const Line& line = lines_.at(index);
    const QRect row = lineRect(index);
    QColor colour = markColour(line.mark);
    if (index == current_) {
        const QColor selected = fromBgr(theme().colours().buttonSelected);
        p.fillRect(row, selected);
        // On a dark selection only unmarked text turns white; a marked line keeps its own colour.
        if (selected.lightness() < 128 && line.mark == Mark::None)
            colour = Qt::white;
    } else if (index % 2 == 1) {
        // Striping goes by index, not by screen position, so a line keeps its shade while
        // scrolling.
        p.fillRect(row, stripe);
    }

    QFont f = font();
    f.setStrikeOut(line.mark == Mark::Struck);
    QFont bold = f;
    bold.setBold(true);
    const QFontMetrics fm(f);
    const int m = fm.height() / 3;
    // Sample strings fix the outer column widths, so the columns align on every row whatever it
    // holds.
    const int quantityWidth = fm.horizontalAdvance(QStringLiteral("-00.00"));
    const int amountWidth = QFontMetrics(bold).horizontalAdvance(QStringLiteral("-0,000.00"));
    const QRect quantity(row.left() + m, row.top(), quantityWidth, row.height());
    const QRect amount(row.right() - m - amountWidth + 1, row.top(), amountWidth, row.height());
    QRect text(quantity.right() + 1 + m, row.top(), amount.left() - quantity.right() - 2 * m, row.height());

    p.setPen(colour);
    p.setFont(f);
    p.drawText(quantity, Qt::AlignRight | Qt::AlignVCenter, line.quantity);
    if (!line.tag.isEmpty()) {
        QFont tagFont = bold;
        tagFont.setStrikeOut(false);
        // QFontInfo gives a real pixel size even for a font set in points, where
        // QFont::pixelSize() is -1. A 20-pixel text gets a 12-pixel tag.
        tagFont.setPixelSize(std::max(8, QFontInfo(f).pixelSize() * 3 / 5));
        const QFontMetrics tm(tagFont);
        const QRect badge(text.left(), row.center().y() - tm.height() / 2 - 2, tm.horizontalAdvance(line.tag) + 10,
                          tm.height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(markColour(line.mark));
        p.drawRoundedRect(badge, 4, 4);
        p.setPen(Qt::white);
        p.setFont(tagFont);
        p.drawText(badge, Qt::AlignCenter, line.tag);
        // Moving only the left edge narrows the rectangle, so the text is elided to the room left
        // after the badge.
        text.setLeft(badge.right() + 1 + m / 2);
        p.setPen(colour);
        p.setFont(f);
    }
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(line.text, Qt::ElideRight, text.width()));
    p.setFont(bold);
    p.drawText(amount, Qt::AlignRight | Qt::AlignVCenter, line.amount);
}

} // namespace kova
