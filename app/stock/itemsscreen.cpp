/*
 * Builds the stock item screen and moves data between the item list, the entry pages and the
 * functions that write items. The query itemsqr is the shared state: when it opens or changes row,
 * currentItemChanged copies the row to the view, delete and edit pages and keeps its name in
 * currentName_. An ItemPage writes nothing to the database; it emits signals, and TITEMS reads it
 * through item() and calls addItem or updateItem inside runGuarded. After a successful write,
 * search() reopens the query, which refreshes those pages.
 */
#include "app/stock/itemsscreen.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/stock/departments.h"
#include "app/stock/itemlookscreen.h"
#include "app/stock/picturescreen.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/navpane.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kova {

namespace {

constexpr int buttonHeight = 52;
constexpr int fieldHeight = 34;
constexpr int pictureSide = 120;
constexpr int paneWidth = 620;
constexpr int panelColumns = 3;

// The C locale gives a decimal point and no grouping whatever the regional settings are, so
// fixed(1, 5) is "1.00000".
QString fixed(double value, int decimals)
{
    return QLocale::c().toString(value, 'f', decimals);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(ThemeManager::buttonFont());
    return l;
}

// Typing shows capitals, as the item file keeps them.
void upperCaseAsTyped(QLineEdit* box)
{
    // setText does not emit textEdited, so this handler does not call itself. It does move the
    // cursor to the end, so without the saved position a letter typed in mid-name would send the
    // cursor behind the last one.
    QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& text) {
        const int cursor = box->cursorPosition();
        box->setText(text.toUpper());
        box->setCursorPosition(cursor);
    });
}

// A page of text, an optional detail below it and the page's one button.
QWidget* actionPage(const QString& text, QWidget* detail, TouchButton* button)
{
    // Adding a widget to the layout makes page its parent, so detail and button may be created
    // without one.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (detail)
        layout->addWidget(detail);
    layout->addWidget(button);
    layout->addStretch();
    return page;
}

// These texts are both the choices of the VAT box and the values item() puts into Item::vat, so
// changing one changes what is handed on.
const QStringList vatClasses{QStringLiteral("VAT RATE 1"), QStringLiteral("VAT RATE 2"), QStringLiteral("VAT RATE 3")};

} // namespace

// Each field's object name is its key: box(), list() and check() find it by that name, so a rename
// here has to be followed in item(), show() and clearForNext().
ItemPage::ItemPage(Kind kind, QWidget* parent) : QWidget(parent), countDecimals_(kind == Kind::Add ? 5 : 4)
{
    const bool adding = kind == Kind::Add;
    setObjectName(adding ? QStringLiteral("addpage") : QStringLiteral("editpage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    outer->addLayout(grid);

    int place = 0; // two fields a row, in the order Enter walks them
    // Each field takes two grid rows, caption above field. A place of 5, for example, gives row 4
    // and column 1: caption in row 4, field in row 5.
    const auto put = [&](const QString& text, QWidget* field) {
        field->setMinimumHeight(fieldHeight);
        const int row = place / 2 * 2;
        const int column = place % 2;
        grid->addWidget(caption(text, this), row, column);
        grid->addWidget(field, row + 1, column);
        ++place;
    };
    const auto line = [&](const QString& name, const QString& text, int length) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        if (length > 0)
            e->setMaxLength(length);
        e->installEventFilter(this);
        put(text, e);
        return e;
    };
    const auto combo = [&](const QString& name, const QString& text, const QStringList& entries) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        c->addItems(entries);
        c->installEventFilter(this);
        put(text, c);
        return c;
    };
    const auto checkBox = [&](const QString& name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(name);
        c->setFont(ThemeManager::buttonFont());
        c->installEventFilter(this);
        put(QString(), c);
        return c;
    };
    auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);

    upperCaseAsTyped(line(QStringLiteral("ITEMNAME"), QStringLiteral("Item Description"), 50));
    combo(QStringLiteral("DEPARTMENT"), QStringLiteral("Department"), {});
    QLineEdit* price = line(QStringLiteral("PRICE"), QStringLiteral("Selling Price"), 18);
    QLineEdit* cost = line(QStringLiteral("COST"), QStringLiteral("Cost Price"), 18);
    line(QStringLiteral("PROFFIT"), QStringLiteral("Proffit"), 0)->setReadOnly(true);
    line(QStringLiteral("ITEMCOUNT"), QStringLiteral("Stock Count"), 24);
    checkBox(QStringLiteral("OPENPRICE"), QStringLiteral("Open Price Item"));
    combo(QStringLiteral("VAT"), QStringLiteral("VAT Rate"), vatClasses);
    line(QStringLiteral("CALLGROUP"), QStringLiteral("Call Group"), 40);
    checkBox(QStringLiteral("POP"), adding ? QStringLiteral("Pop up item (Hide)") : QStringLiteral("Pop up Item"));
    combo(QStringLiteral("KITCHENPRINTER"), QStringLiteral("Kitchen Printer"),
          {QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
           QStringLiteral("5"), QStringLiteral("6")});
    line(QStringLiteral("BARCODE"), QStringLiteral("Barcode"), 100)->setValidator(digitsOnly);
    line(QStringLiteral("PACKSIZE"), QStringLiteral("Pack Size"), 24);
    // The report-to box with its "..." beside it, in one cell.
    auto* reportCell = new QWidget(this);
    auto* reportRow = new QHBoxLayout(reportCell);
    reportRow->setContentsMargins(0, 0, 0, 0);
    reportRow->setSpacing(4);
    // line() would put the box straight into the grid, so its length, validator, event filter and
    // height are set here by hand.
    auto* reportTo = new QLineEdit(reportCell);
    reportTo->setObjectName(QStringLiteral("REPORTTO"));
    reportTo->setMaxLength(50);
    reportTo->setValidator(digitsOnly);
    reportTo->installEventFilter(this);
    reportTo->setMinimumHeight(fieldHeight);
    reportRow->addWidget(reportTo, 1);
    reportToButton = makeTouchButton(QStringLiteral("..."), QStringLiteral("reporttofind"), 40, reportCell,
                                     [this] { emit reportToRequested(); });
    reportToButton->setFixedWidth(48);
    reportRow->addWidget(reportToButton);
    put(QStringLiteral("Report to Item"), reportCell);
    upperCaseAsTyped(line(QStringLiteral("STOCKTAKECAT"), QStringLiteral("Stock Take Category"), 25));
    line(QStringLiteral("MINLEVEL"), QStringLiteral("Min Level"), 24);
    line(QStringLiteral("IDEAL"), QStringLiteral("Ideal level"), 24);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(8);
    auto* popsColumn = new QVBoxLayout;
    popsColumn->addWidget(caption(QStringLiteral("Pop up list (one group a line)"), this));
    // No event filter here: Enter has to start a new line, as each line is one group. Tab leaves
    // the box instead of entering a tab.
    POPS = new QPlainTextEdit(this);
    POPS->setObjectName(QStringLiteral("POPS"));
    POPS->setTabChangesFocus(true);
    popsColumn->addWidget(POPS, 1);
    lower->addLayout(popsColumn, 1);
    auto* pictureColumn = new QVBoxLayout;
    pictureView_ = new QLabel(this);
    pictureView_->setObjectName(QStringLiteral("itempicture"));
    pictureView_->setFixedSize(pictureSide, pictureSide);
    pictureView_->setAlignment(Qt::AlignCenter);
    pictureView_->setFrameShape(QFrame::StyledPanel);
    pictureColumn->addWidget(pictureView_, 0, Qt::AlignHCenter);
    pictureButton = makeTouchButton(adding ? QStringLiteral("Add a picture") : QStringLiteral("Edit the picture"),
                                    QStringLiteral("picturebutton"), 44, this, [this] { emit pictureRequested(); });
    pictureColumn->addWidget(pictureButton);
    lower->addLayout(pictureColumn);
    outer->addLayout(lower, 1);
    saveButton = makeTouchButton(adding ? QStringLiteral("Add the item") : QStringLiteral("Update the item"),
                                 adding ? QStringLiteral("additem") : QStringLiteral("updateitem"), buttonHeight, this,
                                 [this] { emit saveRequested(); });
    outer->addWidget(saveButton);

    // editingFinished comes when a box loses the focus, and eventFilter turns Enter into a focus
    // move, so leaving by Tab or by Enter updates the profit.
    for (QLineEdit* money : {price, cost})
        connect(money, &QLineEdit::editingFinished, this, [this] { recalculateProfit(); });
    // clearForNext leaves the pack size alone, so its starting value of 1 is set once here and
    // later adds keep what was typed.
    clearForNext();
    box(QStringLiteral("PACKSIZE"))->setText(fixed(1, 5));
}

// findChild searches all levels, which REPORTTO needs because it sits inside reportCell. Both
// pages can use the same names, as the search starts at this page. An unknown name gives a null
// pointer.
QLineEdit* ItemPage::box(const QString& name) const
{
    return findChild<QLineEdit*>(name);
}

QComboBox* ItemPage::list(const QString& name) const
{
    return findChild<QComboBox*>(name);
}

QCheckBox* ItemPage::check(const QString& name) const
{
    return findChild<QCheckBox*>(name);
}

bool ItemPage::eventFilter(QObject* watched, QEvent* event)
{
    // Enter moves to the next field, as a keyboard user fills the page top to bottom.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild(); // from the field that has the focus
            // Returning true ends the key here, so neither the field nor a default button reacts
            // to it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// picture_ keeps the picture at full size and is what item() returns; the label shows a scaled
// copy.
void ItemPage::setPicture(const QImage& picture)
{
    picture_ = picture;
    if (picture.isNull()) {
        pictureView_->setPixmap(QPixmap());
        pictureView_->setText(QStringLiteral("No picture"));
        return;
    }
    // contentsRect is the area inside the frame. A picture of 400 by 200 keeps its ratio and comes
    // out twice as wide as high.
    pictureView_->setPixmap(QPixmap::fromImage(
        picture.scaled(pictureView_->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// typedCents and typedNumber throw at a box they cannot read, so callers run this inside
// runGuarded. The page itself is not changed, which leaves the typing in place for correction.
Item ItemPage::item() const
{
    const auto text = [this](const char* name) { return box(QLatin1String(name))->text(); };
    Item item;
    item.name = text("ITEMNAME").trimmed();
    item.department = list(QStringLiteral("DEPARTMENT"))->currentText();
    item.priceCents = typedCents(text("PRICE"), QStringLiteral("Selling Price"));
    item.costCents = typedCents(text("COST"), QStringLiteral("Cost Price"));
    item.itemCount = typedNumber(text("ITEMCOUNT"), QStringLiteral("Stock Count"));
    item.openPrice = check(QStringLiteral("OPENPRICE"))->isChecked();
    item.vat = list(QStringLiteral("VAT"))->currentText();
    item.callGroup = text("CALLGROUP");
    item.pops = POPS->toPlainText();
    item.pop = check(QStringLiteral("POP"))->isChecked();
    item.kitchenPrinter = list(QStringLiteral("KITCHENPRINTER"))->currentText().toInt(); // empty: 0
    item.barcode = text("BARCODE");
    item.picture = picture_;
    item.packSize = typedNumber(text("PACKSIZE"), QStringLiteral("Pack Size"));
    item.reportTo = text("REPORTTO");
    item.stockTakeCat = text("STOCKTAKECAT");
    item.minLevel = typedNumber(text("MINLEVEL"), QStringLiteral("Min Level"));
    item.ideal = typedNumber(text("IDEAL"), QStringLiteral("Ideal level"));
    return item;
}

// This overload hides QWidget::show(): it fills the page and does not make it visible. Setting
// text emits no editingFinished, so PROFFIT is set here too and not left to recalculateProfit.
void ItemPage::show(const Item& item)
{
    const auto set = [this](const char* name, const QString& value) { box(QLatin1String(name))->setText(value); };
    set("ITEMNAME", item.name);
    QComboBox* department = list(QStringLiteral("DEPARTMENT"));
    // On a box that is not editable, setCurrentText can select only an existing entry. Without the
    // added one, the previous item's department would stay selected and be saved with this item.
    if (department->findText(item.department) < 0)
        department->addItem(item.department); // a department deleted since still shows
    department->setCurrentText(item.department);
    set("PRICE", centsText(item.priceCents));
    set("COST", centsText(item.costCents));
    set("PROFFIT", centsText(item.profitCents()));
    set("ITEMCOUNT", fixed(item.itemCount, countDecimals_));
    check(QStringLiteral("OPENPRICE"))->setChecked(item.openPrice);
    list(QStringLiteral("VAT"))->setCurrentText(item.vat);
    set("CALLGROUP", item.callGroup);
    POPS->setPlainText(item.pops);
    check(QStringLiteral("POP"))->setChecked(item.pop);
    // 0 is shown as the empty first entry and 3 as "3"; item() turns the empty text back into 0.
    list(QStringLiteral("KITCHENPRINTER"))
        ->setCurrentText(item.kitchenPrinter == 0 ? QString() : QString::number(item.kitchenPrinter));
    set("BARCODE", item.barcode);
    setPicture(item.picture);
    set("PACKSIZE", fixed(item.packSize, 5));
    set("REPORTTO", item.reportTo);
    set("STOCKTAKECAT", item.stockTakeCat);
    set("MINLEVEL", QLocale::c().toString(item.minLevel, 'g', 15));
    set("IDEAL", QLocale::c().toString(item.ideal, 'g', 15));
}

void ItemPage::setDepartments(const QStringList& names)
{
    QComboBox* department = list(QStringLiteral("DEPARTMENT"));
    // clear() drops the selection, so it is noted first and restored afterwards. If that
    // department is no longer among names, the box stays on the first entry.
    const QString current = department->currentText();
    department->clear();
    department->addItems(names);
    if (!current.isEmpty())
        department->setCurrentText(current);
}

void ItemPage::recalculateProfit()
{
    // Amounts are subtracted in whole cents: a price of 1000 and a cost of 750 give 250, and a
    // cost above the price gives a negative profit. If either box cannot be read, PROFFIT keeps
    // its last text.
    try {
        const qint64 price = typedCents(box(QStringLiteral("PRICE"))->text(), QString());
        const qint64 cost = typedCents(box(QStringLiteral("COST"))->text(), QString());
        box(QStringLiteral("PROFFIT"))->setText(centsText(price - cost));
    } catch (const std::exception&) {
        // A box that is not an amount yet: the add or update names it when it is saved.
    }
}

// Runs in the constructor for the starting values and in AddItemClick after a successful add. A
// field not named here keeps its content from one add to the next.
void ItemPage::clearForNext()
{
    for (const char* name : {"ITEMNAME", "BARCODE"})
        box(QLatin1String(name))->clear();
    for (const char* name : {"PRICE", "COST", "PROFFIT"})
        box(QLatin1String(name))->setText(centsText(0));
    check(QStringLiteral("OPENPRICE"))->setChecked(false);
    POPS->clear();
    box(QStringLiteral("IDEAL"))->setText(QStringLiteral("0"));
    box(QStringLiteral("MINLEVEL"))->setText(QStringLiteral("0"));
    setPicture(QImage());
}

void ItemPage::zeroEmptyLevels()
{
    for (const char* name : {"IDEAL", "MINLEVEL"})
        if (box(QLatin1String(name))->text().isEmpty())
            box(QLatin1String(name))->setText(QStringLiteral("0"));
}

TITEMS::TITEMS(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("TITEMS"),
                   .title = QStringLiteral("ITEMS"),
                   .caption = QStringLiteral("Add, edit or delete a stock item"),
                   .bodyMargins = {12, 12, 12, 12},
                   .bodySpacing = 12},
                  parent),
      itemsqr(dm.db1, fb::Access::ReadOnly), dm_(dm)
{
    pages = new NavPane(this);
    pages->setObjectName(QStringLiteral("Items"));
    pages->setFixedWidth(paneWidth);
    body()->addWidget(pages);

    // The current item, read-only, and the size of the list.
    auto* viewPage = new QWidget;
    auto* viewGrid = new QGridLayout(viewPage);
    viewGrid->setContentsMargins(16, 16, 16, 16);
    viewGrid->setVerticalSpacing(10);
    int row = 0;
    // The first string of each pair is the key in view_ and also the column currentItemChanged
    // reads, so it has to be a column of itemsqr.
    for (const auto& [field, text] : {std::pair{"NAME", "Item Description"}, {"DEPARTMENT", "Department"},
                                      {"BARCODE", "Barcode"}, {"ITEMCOUNT", "Item Count"},
                                      {"PRICE", "Selling Price"}, {"COST", "Cost"}, {"PROFFIT", "Proffit"}}) {
        viewGrid->addWidget(caption(QLatin1String(text), viewPage), row, 0);
        auto* value = new QLabel(viewPage);
        value->setObjectName(QStringLiteral("view") + QLatin1String(field));
        value->setFont(ThemeManager::buttonFont());
        value->setFrameShape(QFrame::StyledPanel);
        value->setMinimumHeight(fieldHeight);
        viewGrid->addWidget(value, row++, 1);
        view_.insert(QLatin1String(field), value);
    }
    viewGrid->addWidget(caption(QStringLiteral("Number of rows"), viewPage), row, 0);
    rowsSpinner = new QSpinBox(viewPage);
    rowsSpinner->setObjectName(QStringLiteral("rowsspinner"));
    rowsSpinner->setRange(5, 30);
    // Set before valueChanged is connected, so the grid gets this first count from the explicit
    // setPanelCount call at the end.
    rowsSpinner->setValue(12);
    rowsSpinner->setMinimumHeight(fieldHeight);
    viewGrid->addWidget(rowsSpinner, row++, 1);
    viewGrid->setRowStretch(row, 1);
    viewGrid->setColumnStretch(1, 1);
    // This has to stay the first page: FormActivate opens index 0 and the page change handler
    // tests for it.
    pages->addPage(QStringLiteral("Stock Item...   "), viewPage);

    addPage = new ItemPage(ItemPage::Kind::Add, nullptr);
    editPage = new ItemPage(ItemPage::Kind::Edit, nullptr);
    pages->addPage(QStringLiteral("Add"), addPage);
    pages->addPage(QStringLiteral("Edit"), editPage);

    deleteName = new QLabel;
    deleteName->setObjectName(QStringLiteral("deletename"));
    QFont nameFont = ThemeManager::buttonFont();
    nameFont.setPixelSize(22);
    deleteName->setFont(nameFont);
    pages->addPage(QStringLiteral("Delete"),
                   actionPage(QStringLiteral("Please select the item to delete in the grid on the right \n"
                                             "then click the delete key. The curren selected item is"),
                              deleteName,
                              makeTouchButton(QStringLiteral("Delete this item"), QStringLiteral("deleteitem"),
                                              buttonHeight, nullptr, [this] { DeleteItemClick(); })));
    pages->addPage(QStringLiteral("Print Stock sheet"),
                   actionPage(QStringLiteral("A stock sheet of the items the list finds, by department, with an "
                                             "empty column for the counted figure."),
                              nullptr,
                              makeTouchButton(QStringLiteral("Print"), QStringLiteral("printsheet"), buttonHeight,
                                              nullptr, [this] { PrintStockSheetClick(); })));

    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    INDEX = new QComboBox(this);
    INDEX->setObjectName(QStringLiteral("INDEX"));
    INDEX->addItems(itemSearchColumns());
    INDEX->setMinimumHeight(fieldHeight);
    STARTINGWITH = new QLineEdit(this);
    STARTINGWITH->setObjectName(QStringLiteral("STARTINGWITH"));
    STARTINGWITH->setPlaceholderText(QStringLiteral("Search"));
    STARTINGWITH->setMinimumHeight(fieldHeight);
    searchRow->addWidget(caption(QStringLiteral("Search by"), this));
    searchRow->addWidget(INDEX);
    searchRow->addWidget(STARTINGWITH, 1);
    listColumn->addLayout(searchRow);
    grid1 = new PanelGrid(panelColumns, 4, this);
    grid1->setObjectName(QStringLiteral("grid1"));
    grid1->setPicturePosition(TouchButton::PicturePosition::Beside);
    grid1->setQuery(&itemsqr,
                    {QStringLiteral("NAME"), QStringLiteral("DEPTTEXT"), QStringLiteral("BARCODETEXT"),
                     QStringLiteral("MONEYTEXT")},
                    QStringLiteral("PIC"));
    listColumn->addWidget(grid1, 1);
    body()->addLayout(listColumn, 1);

    connect(STARTINGWITH, &QLineEdit::textChanged, this, [this] { search(); });
    connect(INDEX, &QComboBox::currentTextChanged, this, [this] { search(); });
    connect(&itemsqr, &fb::Query::currentRowChanged, this, [this] { currentItemChanged(); });
    connect(&itemsqr, &fb::Query::opened, this, [this] { currentItemChanged(); });
    connect(rowsSpinner, &QSpinBox::valueChanged, this, [this](int panels) { setPanelCount(panels); });
    // Index 0 refreshes the edit page's department list ahead of its use. Opening the edit page
    // then reloads its fields from the current row, which discards edits that were not saved.
    connect(pages, &NavPane::currentChanged, this, [this](int index) {
        QWidget* page = pages->page(index);
        if (page == addPage || index == 0)
            runGuarded([&] { (page == addPage ? addPage : editPage)->setDepartments(departmentNames(dm_)); });
        if (page == editPage)
            currentItemChanged();
    });
    // page is captured by value because the loop variable is gone when a signal arrives; the
    // handler then works on the page that sent it.
    for (ItemPage* page : {addPage, editPage}) {
        connect(page, &ItemPage::pictureRequested, this, [this, page] { pictureClick(*page); });
        connect(page, &ItemPage::reportToRequested, this, [this, page] { reportToClick(*page); });
    }
    connect(addPage, &ItemPage::saveRequested, this, [this] { AddItemClick(); });
    connect(editPage, &ItemPage::saveRequested, this, [this] { UpdateItemClick(); });

    setPanelCount(rowsSpinner->value());
    finishFrame(&dm_.sm1);
}

// Rounds up to whole rows of three: 12 panels give 14 / 3 = 4 rows, 13 give 15 / 3 = 5 rows and so
// 15 panels.
void TITEMS::setPanelCount(int panels)
{
    grid1->setGridSize(panelColumns, (panels + panelColumns - 1) / panelColumns);
}

void TITEMS::FormActivate()
{
    // The departments come first because opening the query makes currentItemChanged select one of
    // them. One guard holds both, so a failed department read leaves the list unopened.
    runGuarded([this] {
        editPage->setDepartments(departmentNames(dm_));
        searchItems(itemsqr, INDEX->currentText(), QString());
    });
    pages->setCurrentIndex(0);
    grid1->setFocus();
}

void TITEMS::search()
{
    // The row is noted before the query is reopened. After a delete the same number normally holds
    // the item that followed; with row 7 and a result of three rows, moveTo(7) fails and row 0 is
    // taken.
    const int row = qMax(0, itemsqr.currentRow());
    runGuarded([&] { searchItems(itemsqr, INDEX->currentText(), STARTINGWITH->text()); });
    if (!itemsqr.moveTo(row)) // a shorter result: its first row
        itemsqr.moveTo(0);
}

// Without a row, the key of update and delete becomes empty, the labels are blanked and the edit
// page cannot be saved; its fields keep their last content.
void TITEMS::currentItemChanged()
{
    const bool has = !itemsqr.eof();
    currentName_ = has ? itemsqr.value(QStringLiteral("NAME")).toString() : QString();
    for (auto it = view_.begin(); it != view_.end(); ++it) {
        QString text;
        if (has) {
            const QVariant value = itemsqr.value(it.key());
            // ITEMCOUNT is tested before the rule that a Double is money: a count of 12 shows as
            // "12", while a price of 2.5 goes through 250 cents. Another Double column that is not
            // money needs its own test here.
            text = it.key() == QLatin1String("ITEMCOUNT") ? QLocale::c().toString(value.toDouble(), 'g', 12)
                   : value.typeId() == QMetaType::Double ? centsText(toCents(value.toDouble()))
                                                        : value.toString();
        }
        it.value()->setText(text);
    }
    deleteName->setText(currentName_);
    editPage->saveButton->setEnabled(has);
    if (has)
        editPage->show(currentItem(itemsqr));
}

void TITEMS::AddItemClick()
{
    addPage->zeroEmptyLevels();
    // item() is called inside the guard because a box that cannot be read throws. On failure the
    // page stays as typed and the list is not reloaded.
    if (!runGuarded([this] { addItem(dm_, addPage->item()); }))
        return;
    search();
    addPage->clearForNext();
}

void TITEMS::UpdateItemClick()
{
    if (currentName_.isEmpty())
        return;
    // The key is the name as loaded and not the one in the box, so an item can be renamed: the old
    // name finds it and item() brings the new one.
    if (runGuarded([this] { updateItem(dm_, currentName_, editPage->item()); }))
        search();
}

void TITEMS::DeleteItemClick()
{
    if (currentName_.isEmpty())
        return;
    if (!Dialogs::current().question(QStringLiteral("Are you sure you want to delete ") + currentName_))
        return;
    if (runGuarded([this] { deleteItem(dm_, currentName_); }))
        search();
}

void TITEMS::PrintStockSheetClick()
{
    runGuarded([this] {
        // A query of its own leaves the list's row alone. It is declared before report and so
        // destroyed after it, as report is given its address.
        fb::Query sheet(dm_.db1, fb::Access::ReadOnly);
        openStockSheet(sheet, INDEX->currentText(), STARTINGWITH->text());
        Report report;
        report.loadFromFile(templatePath(stockSheetTemplate()));
        report.setDataSet(stockSheetDataSet(), &sheet);
        report.prepare();
        report.showPreview();
    });
}

void TITEMS::pictureClick(ItemPage& page)
{
    // The picture goes to the page only and reaches the item with the next save. A cancelled or
    // failed choice keeps the present one.
    const QImage picture = chooseBitmap(page.pictureButton->text());
    if (!picture.isNull())
        page.setPicture(picture);
}

void TITEMS::reportToClick(ItemPage& page)
{
    Titemlook look(dm_.db1, dm_.sm1, backOfficeLook(), this);
    Dialogs::current().showModal(look);
    // However it was closed, the item in view is the one reported to.
    const QString barcode = look.lookup().currentBarcode();
    if (!barcode.isEmpty())
        page.box(QStringLiteral("REPORTTO"))->setText(barcode);
}

// The screen is local, so its query and widgets are gone when this returns; dm has to outlive it,
// as TITEMS keeps a reference.
void openItemsScreen(Tdm& dm)
{
    TITEMS screen(dm);
    Dialogs::current().showModal(screen);
}

} // namespace kova
