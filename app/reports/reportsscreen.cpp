/*
 * Builds the report screen's ten pages and turns their buttons into calls on the journal figures
 * and the printed reports. FormActivate fills the grid of trading days and the cashier list, then
 * RefreshClick shows the current Z; clicking a grid row puts another Z's totals into the same
 * labels. The day end, the cash-up and both reprint pages share DAYENDREP, so each of them loads
 * or prepares it before showing or printing it. Range reports read their bounds from the page's
 * two edits and preview in a report object chosen by kind. Page numbers also serve as keys for the
 * reprint lists and folders, so the order in which pages are added matters.
 */
#include "app/reports/reportsscreen.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/reports/dayend.h"
#include "app/reports/reports.h"
#include "platform/printing/printing.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/navpane.h"
#include "platform/widgets/touchbutton.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kova {

namespace {

constexpr int buttonHeight = 64;
constexpr int buttonWidth = 360;
// Must equal the index the page gets from the order of addPage calls in the constructor: On Screen
// Report is 0, Day End 1, and so on up to this one at 8. Adding or moving a page before it means
// changing both constants, or the wrong page refills its list.
constexpr int cashUpPage = 8;    // "Reprint Cashier Reports"
constexpr int dayEndPage = 9;    // "Reprint day end reports"

// Paired by position with the money array in showTotals, and each text is also a key of figures_
// set in onScreenPage. Reordering one array alone would put, say, the VAT amount under Exc Sales.
const QString moneyFigures[] = {QStringLiteral("Total Sales"), QStringLiteral("Vat Amount"), QStringLiteral("Exc Sales"),
                                QStringLiteral("Item Avg"), QStringLiteral("Avg Sale")};

// Sized in pixels, like the button heights, so text and controls keep their proportions whatever
// the display's point scaling.
QFont figureFont(int pixels, bool bold)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// Creates the pages with their lists still empty: the grid, the cashiers and the totals arrive
// with FormActivate, and a reprint list when its page is opened.
Treportfrm::Treportfrm(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("reportfrm"),
                   .title = QStringLiteral("reportfrm"),
                   .caption = QStringLiteral("Point of sale reports."),
                   .bodyMargins = {}},
                  parent),
      dm_(dm)
{
    pages_ = new NavPane(this);
    pages_->setObjectName(QStringLiteral("JvNavigationPane1"));
    pages_->addPage(QStringLiteral("On Screen Report"), onScreenPage());

    QWidget* dayEnd = headedPage(QStringLiteral("This report will clear the trading figures and increment the trading day number"));
    dayEnd->layout()->addWidget(makeTouchButton(QStringLiteral("1. Day End (Z) click here"), QStringLiteral("dayendbutton"),
                                                buttonHeight, dayEnd, [this] { DayEndClick(); }));
    pages_->addPage(QStringLiteral("Day End (Z Reading)"), dayEnd);

    QWidget* cashier = headedPage(QStringLiteral("this report will print the selected cashiers sales for the current trading day"));
    cashiers_ = new QComboBox(cashier);
    cashiers_->setObjectName(QStringLiteral("cashierlist"));
    cashiers_->setPlaceholderText(QStringLiteral("1. Select a cashier"));
    cashiers_->setFont(figureFont(20, false));
    cashiers_->setMinimumHeight(48);
    cashier->layout()->addWidget(cashiers_);
    cashier->layout()->addWidget(makeTouchButton(QStringLiteral("2. Cashier Cashup "), QStringLiteral("cashupbutton"),
                                                 buttonHeight, cashier, [this] { CashUpClick(); }));
    pages_->addPage(QStringLiteral("Cashier Report"), cashier);

    pages_->addPage(QStringLiteral("Item Sales"),
                    rangePage(RangeReport::ItemSales,
                              QStringLiteral("This report prints item sales and quantity sold from two trading day numbers "),
                              QStringLiteral("1. Print Item Sales")));
    pages_->addPage(QStringLiteral("Category Sales "),
                    rangePage(RangeReport::CategorySales,
                              QStringLiteral("This report prints category sales as set up in the item file, quantity sold and "
                                             "value from two trading day numbers "),
                              QStringLiteral("1. Print Report")));
    pages_->addPage(QStringLiteral("Department Sales"),
                    rangePage(RangeReport::DepartmentSales,
                              QStringLiteral("This report prints department sales value and quantity sold from two trading day "
                                             "numbers "),
                              QStringLiteral("1. Print Report")));
    pages_->addPage(QStringLiteral("Turnover Report"),
                    rangePage(RangeReport::Turnover,
                              QStringLiteral("This report prints daily turnover between two trading day numbers "),
                              QStringLiteral("1. Print Report")));

    QWidget* reorder = headedPage(QStringLiteral("Prints the re-order quantity needed to order as set up in the item file"));
    reorder->layout()->addWidget(makeTouchButton(QStringLiteral("Print/Preview"), QStringLiteral("reorderbutton"), buttonHeight,
                                                 reorder, [this] { ReorderClick(); }));
    pages_->addPage(QStringLiteral("Re-order Report"), reorder);

    pages_->addPage(QStringLiteral("Reprint Cashier Reports"), reprintPage(cashUpPage));
    pages_->addPage(QStringLiteral("Reprint day end reports"), reprintPage(dayEndPage));
    // Reads the folder again on each change to a reprint page, so a day end or cash-up saved while
    // this screen is open is listed the next time its page is chosen.
    connect(pages_, &NavPane::currentChanged, this, [this](int page) {
        if (page == cashUpPage || page == dayEndPage)
            fillReprintList(page);
    });
    pages_->setCurrentIndex(0);
    body()->addWidget(pages_);

    finishFrame(&dm_.sm1);
}

// The page's layout is a QVBoxLayout, and callers append their controls below the heading through
// it; rangePage casts to that type, so another layout here would break the cast.
QWidget* Treportfrm::headedPage(const QString& heading)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* label = new QLabel(heading, page);
    label->setWordWrap(true);
    label->setFont(figureFont(20, true));
    label->setMaximumWidth(720);
    layout->addWidget(label);
    return page;
}

// Sets zLabel_, figures_ and zGrid_, which the refresh and grid handlers use without a null check,
// so the page has to exist before either of them runs.
QWidget* Treportfrm::onScreenPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(32);

    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    auto* zRow = new QHBoxLayout;
    auto* zCaption = new QLabel(QStringLiteral("Sales for Z: "), page);
    zCaption->setFont(figureFont(24, true));
    zLabel_ = new QLabel(page);
    zLabel_->setObjectName(QStringLiteral("ZLABEL"));
    zLabel_->setFont(figureFont(24, true));
    zRow->addWidget(zCaption);
    zRow->addWidget(zLabel_);
    zRow->addStretch();
    left->addLayout(zRow);

    auto* form = new QFormLayout;
    form->setHorizontalSpacing(32);
    form->setVerticalSpacing(10);
    // The caption is at once the visible text, the object name and the key in figures_. showTotals
    // looks labels up by the same spelling and uses the result directly, so a caption changed here
    // has to change there and in moneyFigures too.
    for (const QString& caption : {QStringLiteral("Total Sales"), QStringLiteral("Vat Amount"), QStringLiteral("Exc Sales"),
                                   QStringLiteral("Items"), QStringLiteral("Item Avg"), QStringLiteral("Sale Count"),
                                   QStringLiteral("Avg Sale")}) {
        auto* name = new QLabel(caption, page);
        name->setFont(figureFont(20, false));
        auto* value = new QLabel(page);
        value->setObjectName(caption);
        value->setFont(figureFont(20, true));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(160);
        figures_.insert(caption, value);
        form->addRow(name, value);
    }
    left->addLayout(form);
    auto* refresh = makeTouchButton(QStringLiteral("1. Refresh "), QStringLiteral("refreshbutton"), buttonHeight, page,
                                    [this] { RefreshClick(); });
    refresh->setMaximumWidth(buttonWidth);
    left->addSpacing(12);
    left->addWidget(refresh);
    left->addStretch();
    layout->addLayout(left);

    zGrid_ = new QTableWidget(0, 2, page);
    zGrid_->setObjectName(QStringLiteral("zgrid"));
    zGrid_->setHorizontalHeaderLabels({QStringLiteral("Z Number"), QStringLiteral("Date")});
    // The first column's text is parsed back into a Z number on a click, so the cells must not be
    // editable.
    zGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    zGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    zGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    zGrid_->verticalHeader()->hide();
    zGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    zGrid_->setFont(figureFont(16, false));
    zGrid_->setMinimumWidth(260);
    zGrid_->setMaximumWidth(420);
    connect(zGrid_, &QTableWidget::cellClicked, this, [this](int row, int) { zGridRowChosen(row); });
    layout->addWidget(zGrid_, 1);
    return page;
}

// One builder serves all four range reports; which selects both the edits stored in ranges_ and
// the report the button runs. The default bounds, 1 to 99999, are ordinary text and go through the
// same parsing as typed input.
QWidget* Treportfrm::rangePage(RangeReport which, const QString& heading, const QString& button)
{
    QWidget* page = headedPage(heading);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(24);
    auto* from = new QLineEdit(QStringLiteral("1"), page);
    auto* to = new QLineEdit(QStringLiteral("99999"), page);
    for (QLineEdit* edit : {from, to}) {
        edit->setFont(figureFont(20, false));
        edit->setMaximumWidth(200);
    }
    from->setObjectName(QStringLiteral("zfrom"));
    to->setObjectName(QStringLiteral("zto"));
    auto* fromLabel = new QLabel(QStringLiteral("Z from"), page);
    auto* toLabel = new QLabel(QStringLiteral("Z to"), page);
    fromLabel->setFont(figureFont(20, false));
    toLabel->setFont(figureFont(20, false));
    form->addRow(fromLabel, from);
    form->addRow(toLabel, to);
    // QPage layouts come back as plain QLayout, which has no addLayout; the cast relies on
    // headedPage having made a QVBoxLayout.
    static_cast<QVBoxLayout*>(page->layout())->addLayout(form);
    auto* print = makeTouchButton(button, QStringLiteral("printbutton"), buttonHeight, page,
                                  [this, which] { RangeReportClick(which); });
    print->setMaximumWidth(buttonWidth);
    page->layout()->addWidget(print);
    ranges_.insert(int(which), {from, to});
    return page;
}

// The page index is the key of the list and is captured by both buttons, so the two reprint pages
// share their handlers and differ only in the folder that reprintFolder returns.
QWidget* Treportfrm::reprintPage(int page)
{
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(24);
    auto* list = new QListWidget(widget);
    list->setObjectName(QStringLiteral("reprintlist"));
    list->setFont(figureFont(18, false));
    list->setMaximumWidth(520);
    reprintLists_.insert(page, list);
    layout->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(16);
    buttons->addWidget(makeTouchButton(QStringLiteral("1. Print Selected"), QStringLiteral("printselected"), buttonHeight,
                                       widget, [this, page] { PrintSelectedClick(page); }));
    buttons->addWidget(makeTouchButton(QStringLiteral("2. Show Selected"), QStringLiteral("showselected"), buttonHeight,
                                       widget, [this, page] { ShowSelectedClick(page); }));
    buttons->addStretch();
    // A layout cannot be given a fixed width itself, so the buttons sit in a widget that can.
    auto* column = new QWidget(widget);
    column->setLayout(buttons);
    column->setFixedWidth(buttonWidth);
    layout->addWidget(column);
    layout->addStretch();
    return widget;
}

QLineEdit* Treportfrm::zFrom(RangeReport which) const
{
    return ranges_.value(int(which)).first;
}

QLineEdit* Treportfrm::zTo(RangeReport which) const
{
    return ranges_.value(int(which)).second;
}

QListWidget* Treportfrm::reprintList(int page) const
{
    return reprintLists_.value(page);
}

// Runs on activation and again after a day end. The days are read before the grid is touched, so a
// failed read leaves the previous rows in place.
void Treportfrm::FormActivate()
{
    runGuarded([this] {
        const std::vector<ZDay> days = zDays(dm_.db1);
        zGrid_->setRowCount(int(days.size()));
        for (int row = 0; row < int(days.size()); ++row) {
            // Written as plain digits because zGridRowChosen converts this text back with
            // toLongLong; digits grouped for the locale might not convert. setItem takes ownership
            // and deletes the item it replaces, so refilling does not leak.
            zGrid_->setItem(row, 0, new QTableWidgetItem(QString::number(days[size_t(row)].zno)));
            // Journal rows without a date give an invalid QDate, which prints as an empty cell.
            zGrid_->setItem(row, 1, new QTableWidgetItem(QLocale().toString(days[size_t(row)].date, QLocale::ShortFormat)));
        }
        cashiers_->clear();
        cashiers_->addItems(cashierNames(dm_.db1));
        // Adding names to an empty combo box selects the first one. Clearing the selection brings
        // back the placeholder and makes CashUpClick do nothing until a cashier is chosen
        // deliberately.
        cashiers_->setCurrentIndex(-1);
    });
    RefreshClick();
}

// Money arrives in cents and goes through currencyText. Items and Sale Count are quantities and
// get two decimals, so 7 sales read 7.00.
void Treportfrm::showTotals(const ZTotals& totals)
{
    const qint64 money[] = {totals.salesCents, totals.vatCents, totals.exVatCents, totals.itemAvgCents, totals.avgSaleCents};
    for (int i = 0; i < int(std::size(money)); ++i)
        figures_.value(moneyFigures[i])->setText(currencyText(money[i]));
    figures_.value(QStringLiteral("Items"))->setText(QString::number(totals.items, 'f', 2));
    figures_.value(QStringLiteral("Sale Count"))->setText(QString::number(double(totals.saleCount), 'f', 2));
}

// currentZ reads the generator with a step of 0, so refreshing never advances the Z number,
// however often it is pressed.
void Treportfrm::RefreshClick()
{
    runGuarded([this] {
        const qint64 z = currentZ(dm_.db1);
        zLabel_->setText(QString::number(z));
        showTotals(zTotals(dm_.db1, z));
    });
}

// Totals cover the whole Z, not the clicked date: if Z 41 spans midnight it has two rows, and both
// show the same figures. The label changes after the totals, so a failed read leaves number and
// figures matching.
void Treportfrm::zGridRowChosen(int row)
{
    const QTableWidgetItem* item = zGrid_->item(row, 0);
    if (!item)
        return;
    const qint64 z = item->text().toLongLong();
    try {
        showTotals(zTotals(dm_.db1, z));
        zLabel_->setText(QString::number(z));
    } catch (const std::exception&) {
        // Browsing the list: a Z that cannot be read leaves the figures as they were.
    }
}

// Asks first because the day end cannot be repeated for the same Z. If runDayEnd throws, the steps
// after it are skipped, and nothing was saved or advanced.
void Treportfrm::DayEndClick()
{
    if (!Dialogs::current().question(
            QStringLiteral("This will increment the Z number and clear the days totals. Do you want to continue?")))
        return;
    runGuarded([this] {
        const Reading reading = runDayEnd(dm_.db1, DAYENDREP, defaultPrinter());
        // The Z number has moved on: after closing Z 41 the label shows 42 with the new day's
        // totals, while reading.zno still holds 41 for the message below.
        FormActivate();
        // A printing failure comes after the commit, so the message says the day is already
        // closed; running the day end again would close the new day as well. Path and problem are
        // passed in one arg call, so a percent sign in the path is not taken for a place marker.
        if (!reading.printProblem.isEmpty())
            Dialogs::current().error(QStringLiteral("Z%1 is saved in %2 and a new trading day has started, but the "
                                                    "reading did not print: %3")
                                         .arg(reading.zno)
                                         .arg(reading.savedPath, reading.printProblem));
        DAYENDREP.showPreview();
    });
}

// Needs no confirmation or refresh, since the Z number stays as it is. A repeat for the same
// cashier and Z uses the same file name, for example UANNA41.kpr for ANNA in Z 41.
void Treportfrm::CashUpClick()
{
    if (cashiers_->currentIndex() < 0)
        return;
    const QString cashier = cashiers_->currentText();
    runGuarded([this, &cashier] {
        const Reading reading = runCashUp(dm_.db1, DAYENDREP, cashier, defaultPrinter());
        if (!reading.printProblem.isEmpty())
            Dialogs::current().error(QStringLiteral("The cash-up is saved in %1 but did not print: %2")
                                         .arg(reading.savedPath, reading.printProblem));
        DAYENDREP.showPreview();
    });
}

// Category sales use deprep and department sales DREP, which are easy to swap. Turnover leaves the
// switch for the final return, so a new enum value without a case would also end up with toverrep.
Report& Treportfrm::rangeReport(RangeReport which)
{
    switch (which) {
    case RangeReport::ItemSales:
        return itemsalesrep;
    case RangeReport::CategorySales:
        return deprep;
    case RangeReport::DepartmentSales:
        return DREP;
    case RangeReport::Turnover:
        break;
    }
    return toverrep;
}

// The bounds are parsed before the report is touched, so refused text leaves it as it was. Typing
// 12.5 is refused for item sales; the other reports accept it, and as a lower bound
// openRangeReport rounds it up to 13.
void Treportfrm::RangeReportClick(RangeReport which)
{
    runGuarded([this, which] {
        const ZRange range = parseZRange(which, zFrom(which)->text(), zTo(which)->text());
        Report& report = rangeReport(which);
        prepareRangeReport(dm_.db1, report, which, range);
        report.showPreview();
    });
}

void Treportfrm::ReorderClick()
{
    runGuarded([this] {
        prepareReorder(dm_.db1, reorderrep);
        reorderrep.showPreview();
    });
}

QString Treportfrm::reprintFolder(int page) const
{
    return page == cashUpPage ? userReportsFolder() : zReportsFolder();
}

// The list is emptied before the folder is read. If the folder does not exist yet, savedReadings
// throws and the list stays empty rather than offering old names.
void Treportfrm::fillReprintList(int page)
{
    QListWidget* list = reprintList(page);
    list->clear();
    runGuarded([this, list, page] { list->addItems(savedReadings(reprintFolder(page))); });
}

// Without a selection the name is empty, which loadSavedReading refuses, so nothing is printed.
// The saved reading replaces whatever DAYENDREP held, and no figures are worked out again from the
// journal.
void Treportfrm::PrintSelectedClick(int page)
{
    const QListWidgetItem* item = reprintList(page)->currentItem();
    const QString name = item ? item->text() : QString();
    runGuarded([this, page, &name] {
        loadSavedReading(DAYENDREP, reprintFolder(page), name);
        DAYENDREP.print(defaultPrinter(), 1, 1, 1);
    });
}

void Treportfrm::ShowSelectedClick(int page)
{
    const QListWidgetItem* item = reprintList(page)->currentItem();
    const QString name = item ? item->text() : QString();
    runGuarded([this, page, &name] {
        loadSavedReading(DAYENDREP, reprintFolder(page), name);
        DAYENDREP.showPreview();
    });
}

// The screen lives on the stack, so it is destroyed, with its pages, as soon as showModal returns.
void openReportsScreen(Tdm& dm)
{
    Treportfrm screen(dm);
    Dialogs::current().showModal(screen);
}

} // namespace kova
