#pragma once
// The screens of the report engine: a scrolling strip of prepared pages, the preview window
// built on it, and (designer.h) the template designer.

#include <QDialog>
#include <QIcon>
#include <QScrollArea>
#include <QStyle>
#include <vector>

class QComboBox;
class QLabel;
class QSpinBox;
class QPushButton;
class QVBoxLayout;
class QAction;
class QLayout;
class QToolBar;

namespace kova {

class Report;

namespace report {

// The pages of a report one below the other on a grey desk, at a zoom (1 = real size).
class PageStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit PageStrip(const Report& report, QWidget* parent = nullptr);

    // Rebuilds the page views after the report's pages changed.
    void reload();
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    double fitWidthZoom() const;
    double fitPageZoom() const;
    // Keeps the zoom at the fit width as the strip is resized (the designer's preview).
    void setFollowWidth(bool follow);
    // 1-based; 0 when there are no pages.
    int currentPage() const { return current_; }
    void showPage(int page);

signals:
    void currentPageChanged(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double pixelsPerMm() const;
    void resizePages();
    void followScroll();

    const Report& report_;
    QWidget* desk_;
    QVBoxLayout* deskLayout_;
    std::vector<QWidget*> views_;
    double zoom_ = 1;
    int current_ = 0;
    bool followWidth_ = false;
};

class Preview : public QDialog {
    Q_OBJECT
public:
    explicit Preview(const Report& report, QWidget* parent = nullptr);

    const Report& report() const { return report_; }
    int currentPage() const { return strip_->currentPage(); }
    void showPage(int page) { strip_->showPage(page); }
    double zoom() const { return strip_->zoom(); }
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void fitPage();
    // The printer Print sends to: the default printer unless another was chosen.
    QString printerName() const;
    // Prints every page once; failures are shown through the Dialogs seam.
    void print();
    // Asks for a file name and writes a PDF there; failures are shown through the Dialogs seam.
    void saveAsPdf();
    QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolBar* buildToolbar();
    QLayout* buildBottomBar();
    void addShortcuts();
    QIcon icon(QStyle::StandardPixmap pixmap) const;
    void setZoom(double zoom);
    void pageChanged(int page);

    const Report& report_;
    PageStrip* strip_;
    QSpinBox* pageBox_;
    QLabel* pageCountLabel_;
    QLabel* zoomLabel_;
    QComboBox* printers_;
    QAction* first_;
    QAction* previous_;
    QAction* next_;
    QAction* last_;
    QPushButton* print_;
    QLabel* status_;
    bool fitted_ = false;
};

} // namespace report
} // namespace kova
