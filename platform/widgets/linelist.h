#pragma once
// A list of lines to be read at arm's length: each line on one row in a large font, its
// quantity at the left, its text, and its amount at the right, dark on a light plate whatever
// the theme. A line may be marked: an alert (a return) in red behind a red tag, or struck
// through in grey behind a grey tag (a line taken back). The current line is drawn in the
// theme's selected colour and is always in view; page buttons appear when the lines do not all
// fit. A touch on a line emits clicked(index).

#include "platform/widgets/thememanager.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace kova {

class TouchButton;

class LineList : public QWidget, public Themed {
    Q_OBJECT
public:
    enum class Mark { None, Alert, Struck };
    struct Line {
        QString quantity;
        QString text;
        QString amount;
        Mark mark = Mark::None;
        QString tag; // shown before the text, in the mark's colour

        bool operator==(const Line&) const = default;
    };

    explicit LineList(QWidget* parent = nullptr);

    // Shows the lines with the current one selected (-1: none) and in view.
    void setLines(const QList<Line>& lines, int current);
    const QList<Line>& lines() const { return lines_; }
    int current() const { return current_; }

    // The lines in view: the first one, and how many rows the height holds.
    int firstShown() const { return first_; }
    int rowsShown() const;
    // Where a line in view is drawn; empty for a line out of view.
    QRect lineRect(int index) const;
    TouchButton* previousPageButton() const { return up_; }
    TouchButton* nextPageButton() const { return down_; }

    QSize sizeHint() const override;

signals:
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int rowHeight() const;
    QRect rowsArea() const;
    bool paged() const;
    void scrollTo(int first);
    void placePager();
    void paintLine(QPainter& p, int index) const;

    QList<Line> lines_;
    int current_ = -1;
    int first_ = 0;
    TouchButton* up_;
    TouchButton* down_;
};

} // namespace kova
