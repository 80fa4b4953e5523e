/*
 * Shows a report's pages on screen at a chosen zoom and sends them to a printer or a PDF file.
 * PageStrip stacks one PageView per page and holds the zoom and the current page; Preview puts it
 * in a dialog between a toolbar and a bottom bar. Commands go from the controls through Preview to
 * the strip, and page changes come back through currentPageChanged to pageChanged(), which
 * refreshes the page box and the buttons. The widgets keep the Report by reference, so it must
 * outlive them, and PageStrip::reload() has to run once its pages have changed.
 */
#include "platform/report/preview.h"

#include "platform/printing/printing.h"
#include "platform/report/pages.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace kova::report {

namespace {

// The printer the program's own document printing uses: the till switches it per document.
QString programPrinter()
{
    // When defaultPrinter() throws, the system's default printer stands in; its name is empty if
    // there is none.
    try {
        return defaultPrinter();
    } catch (const PrinterError&) {
        return QPrinterInfo::defaultPrinterName();
    }
}

// The fit zooms subtract this twice, once for each side, and showPage() leaves this much desk
// above a page.
constexpr int deskMargin = 24;  // px of desk around the pages
constexpr int pageSpacing = 18; // px between pages
// Must stay ascending: zoomIn() and zoomOut() search it by halves, and PageStrip::setZoom() takes
// its ends as the limits, 25 % to 400 %.
constexpr std::array<double, 10> zoomSteps{0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4};
// A receipt fitted to a wide window would be huge; the first view stops at this zoom.
constexpr double largestFirstZoom = 1.5;

// One prepared page, painted through the report's own painting path.
class PageView : public QWidget {
public:
    // page counts from 1, unlike the index into the prepared pages.
    PageView(const Report& report, int page, QWidget* parent) : QWidget(parent), report_(report), page_(page)
    {
        // Qt then skips erasing the background before each paint, so the painting itself has to
        // cover the widget; resizePages() gives the widget the page's shape.
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 110));
        setGraphicsEffect(shadow);
    }

protected:
    // The zoom reaches the painting only as the size of this widget, which resizePages() sets.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        report_.paintPage(page_, painter);
    }

private:
    const Report& report_;
    int page_;
};

} // namespace

PageStrip::PageStrip(const Report& report, QWidget* parent) : QScrollArea(parent), report_(report)
{
    setObjectName(QStringLiteral("pages"));
    // The desk then grows to fill a larger viewport, which keeps the pages centred in it.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    desk_ = new QWidget;
    desk_->setObjectName(QStringLiteral("desk"));
    desk_->setAutoFillBackground(true);
    QPalette desk = desk_->palette();
    desk.setColor(QPalette::Window, QColor(0x52, 0x57, 0x5e));
    desk_->setPalette(desk);
    deskLayout_ = new QVBoxLayout(desk_);
    deskLayout_->setContentsMargins(deskMargin, deskMargin, deskMargin, deskMargin);
    deskLayout_->setSpacing(pageSpacing);
    setWidget(desk_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PageStrip::followScroll);
    // Emits currentPageChanged for the first page before a caller can have connected to it, so the
    // creator has to ask currentPage() once itself.
    reload();
}

void PageStrip::reload()
{
    // A deleted widget takes its layout item with it, so the loop below finds the stretch that the
    // previous call added last.
    for (QWidget* view : views_)
        delete view;
    views_.clear();
    while (QLayoutItem* item = deskLayout_->takeAt(0))
        delete item;
    for (int page = 1; page <= report_.pageCount(); ++page) {
        auto* view = new PageView(report_, page, desk_);
        deskLayout_->addWidget(view, 0, Qt::AlignHCenter);
        views_.push_back(view);
    }
    // Takes up the spare height of a desk taller than its pages, so they stay at the top.
    deskLayout_->addStretch(1);
    resizePages();
    // The lower limit is 0 for an empty report and 1 otherwise. With 5 pages, a current page of 7
    // becomes 5 and 0 becomes 1; with no pages it becomes 0.
    const int page = std::clamp(current_, std::min(1, report_.pageCount()), report_.pageCount());
    if (page != current_) {
        current_ = page;
        emit currentPageChanged(current_);
    }
}

double PageStrip::pixelsPerMm() const
{
    // At 96 DPI and zoom 1 this is 3.78 pixels per mm, so a sheet 210 mm wide is 794 pixels wide.
    return zoom_ * logicalDpiX() / 25.4;
}

// Pairs views and prepared pages by index, so the report must still have at least as many pages as
// reload() made views for. The fixed size keeps the layout from stretching a page.
void PageStrip::resizePages()
{
    const double scale = pixelsPerMm();
    for (std::size_t i = 0; i < views_.size(); ++i) {
        const QSizeF mm = report_.prepared().pages[i].size;
        views_[i]->setFixedSize(qRound(mm.width() * scale), qRound(mm.height() * scale));
    }
}

void PageStrip::setZoom(double zoom)
{
    // Taken now because the scroll bar can move while the pages are laid out again, and
    // followScroll() may then change current_ before the queued call runs. The call is dropped if
    // the strip is destroyed first.
    const int page = current_;
    // Out of range requests are brought to the nearest end, but values between the steps are kept,
    // as the fit zooms need.
    zoom_ = std::clamp(zoom, zoomSteps.front(), zoomSteps.back());
    resizePages();
    // The layout places the resized pages on the next pass of the event loop.
    if (page > 0)
        QMetaObject::invokeMethod(this, [this, page] { showPage(page); }, Qt::QueuedConnection);
}

// Turning this off leaves the zoom where the last fit put it.
void PageStrip::setFollowWidth(bool follow)
{
    followWidth_ = follow;
    if (follow)
        setZoom(fitWidthZoom());
}

void PageStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The event is about the viewport, so a scroll bar that comes or goes refits the pages too.
    if (followWidth_)
        setZoom(fitWidthZoom());
}

// Fits the widest page, so that no page needs sideways scrolling. A viewport 842 pixels wide has
// 794 left between the margins, which gives a 210 mm page at 96 DPI a zoom of about 1. The result
// is not limited here; setZoom() does that.
double PageStrip::fitWidthZoom() const
{
    double widest = 0;
    for (const Page& page : report_.prepared().pages)
        widest = std::max(widest, page.size.width());
    // Without pages there is nothing to fit and the division below would be by zero, so the zoom
    // stays.
    if (widest <= 0)
        return zoom_;
    const double room = viewport()->width() - 2 * deskMargin;
    return room / (widest * logicalDpiX() / 25.4);
}

// Takes the height from the current page but the width from the widest one, and the smaller zoom
// wins.
double PageStrip::fitPageZoom() const
{
    // Page 0 means no pages, and the index below would be -1.
    if (current_ == 0)
        return zoom_;
    const double tallest = report_.prepared().pages[current_ - 1].size.height();
    const double room = viewport()->height() - 2 * deskMargin;
    return std::min(fitWidthZoom(), room / (tallest * logicalDpiY() / 25.4));
}

void PageStrip::showPage(int page)
{
    // Callers rely on this: the page shortcuts ask for page 0 on the first page, or for one past
    // the last, without checking.
    if (page < 1 || page > int(views_.size()))
        return;
    if (page != current_) {
        current_ = page;
        emit currentPageChanged(page);
    }
    const QSignalBlocker quiet(verticalScrollBar());
    verticalScrollBar()->setValue(views_[page - 1]->y() - deskMargin);
}

void PageStrip::followScroll()
{
    // The current page is the last one whose top has come into the upper third of the view.
    const int mark = verticalScrollBar()->value() + viewport()->height() / 3;
    // Tops ascend, so the last match wins, and page 1 stands even if no top has reached the mark.
    // With page tops at 24 and 1165 and a viewport 600 high, a scroll value of 900 puts the mark
    // at 1100, page 1; a value of 1000 puts it at 1200, page 2.
    int page = views_.empty() ? 0 : 1;
    for (std::size_t i = 0; i < views_.size(); ++i)
        if (views_[i]->y() <= mark)
            page = int(i) + 1;
    if (page != current_) {
        current_ = page;
        emit currentPageChanged(page);
    }
}

Preview::Preview(const Report& report, QWidget* parent) : QDialog(parent), report_(report)
{
    setObjectName(QStringLiteral("preview"));
    setWindowTitle(report.documentName().isEmpty() ? tr("Preview") : tr("Preview - %1").arg(report.documentName()));
    setSizeGripEnabled(true);

    // The bars are built before strip_ exists; their handlers use it only when triggered, so
    // nothing in the two build methods may call into the strip.
    QToolBar* toolbar = buildToolbar();
    QLayout* bottom = buildBottomBar();
    strip_ = new PageStrip(report, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(strip_, 1);
    layout->addLayout(bottom);

    // Comes before the connection below, so that a value moved by the new range does not call
    // showPage(). An empty report gets the range 0 to 0.
    pageBox_->setRange(std::min(1, report.pageCount()), report.pageCount());
    pageCountLabel_->setText(tr("of %1").arg(report.pageCount()));
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) { showPage(page); });
    connect(strip_, &PageStrip::currentPageChanged, this, &Preview::pageChanged);
    // The strip announced its first page inside its own constructor, before the connection above,
    // so the box and buttons are brought up to date by hand.
    pageChanged(strip_->currentPage());
    setZoom(1);
    addShortcuts();

    // Narrow rolls get a narrow window; sheets get room for a page.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // An 80 mm roll asks for 760 pixels and a 210 mm sheet for 1000, each held to nine tenths of
    // the screen: on one 1024 wide the sheet gets 921.
    const bool roll = report.pageCount() > 0 && report.prepared().pages.front().size.width() < 120;
    resize(std::min(roll ? 760 : 1000, screen.width() * 9 / 10), screen.height() * 9 / 10);
}

QIcon Preview::icon(QStyle::StandardPixmap pixmap) const
{
    return style()->standardIcon(pixmap);
}

// Page moves, the page box and the zoom.
QToolBar* Preview::buildToolbar()
{
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setIconSize(QSize(22, 22));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    first_ = toolbar->addAction(icon(QStyle::SP_MediaSkipBackward), QString(), this, [this] { showPage(1); });
    first_->setToolTip(tr("First page"));
    previous_ = toolbar->addAction(icon(QStyle::SP_ArrowLeft), QString(), this, [this] { showPage(currentPage() - 1); });
    previous_->setToolTip(tr("Previous page (Page Up)"));
    // Its range is set by the constructor, once both bars are built.
    pageBox_ = new QSpinBox(toolbar);
    pageBox_->setObjectName(QStringLiteral("page"));
    pageBox_->setAlignment(Qt::AlignRight);
    pageBox_->setMinimumWidth(56);
    toolbar->addWidget(pageBox_);
    pageCountLabel_ = new QLabel(toolbar);
    pageCountLabel_->setContentsMargins(6, 0, 6, 0);
    toolbar->addWidget(pageCountLabel_);
    next_ = toolbar->addAction(icon(QStyle::SP_ArrowRight), QString(), this, [this] { showPage(currentPage() + 1); });
    next_->setToolTip(tr("Next page (Page Down)"));
    last_ = toolbar->addAction(icon(QStyle::SP_MediaSkipForward), QString(), this,
                               [this] { showPage(report_.pageCount()); });
    last_->setToolTip(tr("Last page"));
    toolbar->addSeparator();

    QAction* zoomOutAction = toolbar->addAction(QStringLiteral("\u2212"), this, &Preview::zoomOut);
    zoomOutAction->setToolTip(tr("Zoom out (Ctrl+-)"));
    zoomLabel_ = new QLabel(toolbar);
    zoomLabel_->setObjectName(QStringLiteral("zoom"));
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zoomLabel_->setMinimumWidth(52);
    toolbar->addWidget(zoomLabel_);
    QAction* zoomInAction = toolbar->addAction(QStringLiteral("+"), this, &Preview::zoomIn);
    zoomInAction->setToolTip(tr("Zoom in (Ctrl++)"));
    toolbar->addAction(tr("Fit width"), this, &Preview::fitWidth);
    toolbar->addAction(tr("Whole page"), this, &Preview::fitPage);

    return toolbar;
}

// The bottom bar: what happened last, and where the pages go.
QLayout* Preview::buildBottomBar()
{
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("printer"));
    printers_->setMinimumContentsLength(12);
    printers_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    printers_->addItems(QPrinterInfo::availablePrinterNames());
    // The box is not editable, so a name missing from the list leaves the first printer selected.
    printers_->setCurrentText(programPrinter());
    print_ = new QPushButton(icon(QStyle::SP_DialogApplyButton), tr("Print"), this);
    print_->setObjectName(QStringLiteral("print"));
    print_->setToolTip(tr("Print every page on the chosen printer (Ctrl+P)"));
    connect(print_, &QPushButton::clicked, this, &Preview::print);
    // The text added here is no printer: printerName() tells it apart by the box being disabled,
    // so the two must stay in step.
    if (printers_->count() == 0) {
        printers_->addItem(tr("No printer installed"));
        printers_->setEnabled(false);
        print_->setEnabled(false);
    }
    auto* pdf = new QPushButton(icon(QStyle::SP_DialogSaveButton), tr("Save as PDF"), this);
    pdf->setObjectName(QStringLiteral("savePdf"));
    connect(pdf, &QPushButton::clicked, this, &Preview::saveAsPdf);
    auto* close = new QPushButton(icon(QStyle::SP_DialogCloseButton), tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 8, 10, 8);
    bottom->addWidget(status_, 1);
    bottom->addWidget(printers_);
    bottom->addWidget(print_);
    bottom->addSpacing(12);
    bottom->addWidget(pdf);
    bottom->addWidget(close);
    for (QPushButton* button : {print_, pdf, close}) {
        button->setMinimumHeight(36); // touch screens
        button->setAutoDefault(false); // Enter in the page box must not print
    }

    return bottom;
}

void Preview::addShortcuts()
{
    // These do not go through the toolbar actions, so they still fire while Previous or Next is
    // disabled.
    new QShortcut(QKeySequence::MoveToPreviousPage, this, [this] { showPage(currentPage() - 1); });
    new QShortcut(QKeySequence::MoveToNextPage, this, [this] { showPage(currentPage() + 1); });
    new QShortcut(QKeySequence::ZoomIn, this, [this] { zoomIn(); });
    new QShortcut(QKeySequence::ZoomOut, this, [this] { zoomOut(); });
    new QShortcut(QKeySequence::Print, this, [this] {
        // The shortcut does not pass through the button, so with no printer installed this check
        // is what stops it.
        if (print_->isEnabled())
            print();
    });
}

void Preview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fits on the first show only, when the layout has given the viewport its size; showing the
    // window again keeps the zoom the user chose. An 80 mm roll in a window 760 wide would fit at
    // about 2.3 and opens at 1.5.
    if (!fitted_) {
        fitted_ = true;
        setZoom(std::min(strip_->fitWidthZoom(), largestFirstZoom));
    }
}

void Preview::setZoom(double zoom)
{
    strip_->setZoom(zoom);
    // Reads the zoom back because the strip may have limited it: asking for 5 shows 400 %.
    zoomLabel_->setText(QStringLiteral("%1 %").arg(qRound(strip_->zoom() * 100)));
}

void Preview::zoomIn()
{
    // Finds the first step above the zoom: 1 goes to 1.25, a fitted 1.1 also to 1.25, and 4 stays.
    // The small margin counts a zoom a hair below a step as being on it, so 1.2499999 goes to 1.5
    // and not to 1.25.
    const auto step = std::upper_bound(zoomSteps.begin(), zoomSteps.end(), zoom() + 1e-6);
    setZoom(step == zoomSteps.end() ? zoomSteps.back() : *step);
}

void Preview::zoomOut()
{
    // Finds the first step not below the zoom and takes the one before it: 1 goes to 0.75, a
    // fitted 1.1 finds 1.25 and goes to 1, and 0.25 stays. The margin works the other way here,
    // for a zoom a hair above a step.
    const auto step = std::lower_bound(zoomSteps.begin(), zoomSteps.end(), zoom() - 1e-6);
    setZoom(step == zoomSteps.begin() ? zoomSteps.front() : *(step - 1));
}

void Preview::fitWidth()
{
    setZoom(strip_->fitWidthZoom());
}

void Preview::fitPage()
{
    setZoom(strip_->fitPageZoom());
}

void Preview::pageChanged(int page)
{
    // Without this the box would report the new value and call showPage() in the middle of the
    // user's scrolling.
    const QSignalBlocker quiet(pageBox_);
    pageBox_->setValue(page);
    const int count = report_.pageCount();
    // With no pages both page and count are 0, which disables all four buttons.
    first_->setEnabled(page > 1);
    previous_->setEnabled(page > 1);
    next_->setEnabled(page < count);
    last_->setEnabled(page < count);
}

QString Preview::printerName() const
{
    // A disabled box holds the notice that no printer is installed, which must not be passed on as
    // a name.
    return printers_->isEnabled() ? printers_->currentText() : QString();
}

void Preview::print()
{
    const QString printer = printerName();
    try {
        report_.print(printer);
        // Reached only if print() did not throw; after a failure the status keeps its earlier
        // text.
        status_->setText(tr("Sent to %1").arg(printer));
    } catch (const ReportError& e) {
        Dialogs::current().error(QString::fromStdString(e.what()));
    }
}

void Preview::saveAsPdf()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // Drops the folder and the last suffix, so orders/march.v2.kpr suggests march.v2.pdf. A report
    // without a name suggests report.pdf.
    const QString suggested = QFileInfo(report_.documentName()).completeBaseName();
    QFileDialog ask(this, tr("Save as PDF"), folder, tr("PDF documents (*.pdf)"));
    ask.setObjectName(QStringLiteral("savePdfFile"));
    ask.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without a suffix.
    ask.setDefaultSuffix(QStringLiteral("pdf"));
    ask.selectFile((suggested.isEmpty() ? QStringLiteral("report") : suggested) + QStringLiteral(".pdf"));
    // Cancelling leaves the status text as it was.
    if (Dialogs::current().showModal(ask) != QDialog::Accepted || ask.selectedFiles().isEmpty())
        return;
    const QString path = ask.selectedFiles().constFirst();
    try {
        report_.exportPdf(path);
        status_->setText(tr("Saved %1").arg(QDir::toNativeSeparators(path)));
    } catch (const ReportError& e) {
        Dialogs::current().error(QString::fromStdString(e.what()));
    }
}

QString Preview::statusText() const
{
    return status_->text();
}

} // namespace kova::report
