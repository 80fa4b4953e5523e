#pragma once
// A navigation pane: a column of page buttons beside a header with the current page's caption
// and a stack of pages; a button shows its page and stays selected while it is shown.

#include "platform/widgets/thememanager.h"

#include <QPixmap>
#include <QWidget>
#include <vector>

class QStackedWidget;

namespace kova {

class GradientHeader;
class TouchButton;

class NavPane : public QWidget {
    Q_OBJECT
public:
    explicit NavPane(QWidget* parent = nullptr);

    // Adds a page (taking ownership) with its button; returns its index.
    int addPage(const QString& caption, QWidget* page, const QPixmap& picture = {});
    int count() const { return int(buttons_.size()); }
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* page(int index) const;
    TouchButton* button(int index) const { return buttons_.at(size_t(index)); }
    GradientHeader* header() const { return header_; }

signals:
    void currentChanged(int index);

private:
    QWidget* buttonColumn_;
    GradientHeader* header_;
    QStackedWidget* stack_;
    std::vector<TouchButton*> buttons_;
};

} // namespace kova
