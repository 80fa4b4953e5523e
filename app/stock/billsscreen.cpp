/*
 * Builds the screens for bills of items: a menu, the list of bills, the bill editor, manufacturing
 * and printing. Each is shown modally, and its handlers pass the contents of the boxes to the bill
 * functions inside runGuarded(), often going on only when that returns true. In the editor, lines
 * are committed as they are entered, while the bill's total and product item wait for Update.
 * There component_ holds the item found for the next line, and a read-only BILLCODE tells an
 * existing bill from a new one. Lists of bills are filled by FormActivate(), not by the
 * constructors.
 */
#include "app/stock/billsscreen.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/data/refusal.h"
#include "app/stock/departments.h"
#include "app/stock/itemlookscreen.h"
#include "app/stock/picturescreen.h"
#include "platform/firebird/querymodel.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/thememanager.h"
#include "platform/widgets/touchbutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

namespace kova {

namespace {

constexpr int buttonHeight = 56;
constexpr int fieldHeight = 36;
constexpr int pictureSide = 96;

QString fixed2(double value)
{
    return QLocale::c().toString(value, 'f', 2);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(ThemeManager::buttonFont());
    return l;
}

QLineEdit* field(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMinimumHeight(fieldHeight);
    e->setFont(ThemeManager::buttonFont());
    return e;
}

QTableView* listView(const QString& name, fb::Query& query, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    // The model reads its rows out of query, which must therefore outlive the view. As the view's
    // child the model is deleted with it, and the destructors below depend on that.
    view->setModel(new fb::QueryModel(query, view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->verticalHeader()->hide();
    return view;
}

// A row of touch buttons, each at least width wide.
QHBoxLayout* buttonRow(std::initializer_list<TouchButton*> buttons, int width)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (TouchButton* b : buttons) {
        b->setMinimumWidth(width);
        row->addWidget(b);
    }
    return row;
}

// The bill names, each keyed by its code, in code order.
void fillBillNames(fb::Database& db, QComboBox* box)
{
    fb::Query list(db, fb::Access::ReadOnly);
    // Opened before the box is cleared, so a failing read leaves the old names in place.
    openBillList(list);
    box->clear();
    for (; !list.eof(); list.next())
        box->addItem(list.value(QStringLiteral("BOQNAME")).toString(), list.value(QStringLiteral("BOQCODE")));
}

// Typing shows capitals.
void upperCaseAsTyped(QLineEdit* box)
{
    // textEdited fires for typing and not for setText(), so the handler does not call itself.
    // setText() moves the cursor to the end; without the saved position, a letter typed in the
    // middle would send it there.
    QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& text) {
        const int cursor = box->cursorPosition();
        box->setText(text.toUpper());
        box->setCursorPosition(cursor);
    });
}

bool isEnter(QEvent* event)
{
    // The type is tested first because the cast below is valid for key events alone. Return and
    // the keypad's Enter are separate keys.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

Tbillofitems::Tbillofitems(Tdm& dm, QWidget* parent)
    : ScreenFrame(dialogFrame(QStringLiteral("Tbillofitems"), QStringLiteral("Bill of items"), QStringLiteral("Bill of items - Link many items in the item file to create one new item.")), parent),
      dm_(dm)
{
    // make is called at each press, so every opening starts with a fresh screen, and the
    // unique_ptr destroys it once showModal() returns.
    const auto opener = [this](auto make) {
        return [this, make] {
            auto screen = make();
            Dialogs::current().showModal(*screen);
        };
    };
    const struct {
        QString caption;
        QString name;
        std::function<void()> open;
    } entries[] = {
        {QStringLiteral("Maintenance"), QStringLiteral("maintenance"),
         opener([this] { return std::make_unique<Tbillmaint>(dm_, this); })},
        {QStringLiteral("Print Bills"), QStringLiteral("printbills"),
         opener([this] { return std::make_unique<TPRINTBOQ>(dm_, this); })},
        {QStringLiteral("Manufacture Items"), QStringLiteral("manufacture"),
         opener([this] { return std::make_unique<Tbillman>(dm_, this); })},
    };
    for (const auto& e : entries) {
        auto* b = makeTouchButton(e.caption, e.name, buttonHeight, this, e.open);
        b->setMinimumWidth(360);
        body()->addWidget(b);
    }
    finishFrame(&dm_.sm1);
}

Tbillmaint::Tbillmaint(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("Tbillmaint"),
                   .title = QStringLiteral("Bill of items"),
                   .caption = QStringLiteral("Bill of items maintenance"),
                   .bodyDirection = QBoxLayout::TopToBottom,
                   .bodyMargins = {16, 12, 16, 16},
                   .bodySpacing = 12},
                  parent),
      bills(dm.db1, fb::Access::ReadOnly), dm_(dm)
{
    // bills is initialised above, before the view's model takes hold of it. Nothing is read until
    // FormActivate() opens the query.
    GRID = listView(QStringLiteral("GRID"), bills, this);
    body()->addWidget(GRID, 1);
    body()->addLayout(buttonRow({makeTouchButton(QStringLiteral("Add"), QStringLiteral("Add"), buttonHeight, this,
                                                 [this] { AddClick(); }),
                                 makeTouchButton(QStringLiteral("Edit"), QStringLiteral("Edit"), buttonHeight, this,
                                                 [this] { EditClick(); }),
                                 makeTouchButton(QStringLiteral("Delete"), QStringLiteral("Delete"), buttonHeight, this,
                                                 [this] { DeleteClick(); })},
                                180));
    finishFrame(&dm_.sm1);
}

Tbillmaint::~Tbillmaint()
{
    delete GRID; // it reads bills, a member destroyed before the child widgets
}

// Also runs after an add, edit or delete, and selects the first bill again. An empty list leaves
// nothing selected, which currentCode() turns into a refusal.
void Tbillmaint::FormActivate()
{
    runGuarded([this] { openBillList(bills); });
    GRID->selectRow(0);
}

QString Tbillmaint::currentCode() const
{
    const int row = GRID->currentIndex().row();
    if (row < 0)
        throw Refusal(QStringLiteral("Choose a bill from the list"));
    // Column 0 is BOQCODE, the first column openBillList() selects.
    return bills.valueAt(row, 0).toString();
}

// The list is read again however the editor was closed, since lines entered there are already
// committed and remain after Cancel.
void Tbillmaint::AddClick()
{
    Tbillitems editor(dm_, std::nullopt, this);
    Dialogs::current().showModal(editor);
    FormActivate();
}

void Tbillmaint::EditClick()
{
    QString code;
    // Without a chosen bill the refusal ends the edit here and no editor opens.
    if (!runGuarded([&] { code = currentCode(); }))
        return;
    Tbillitems editor(dm_, code, this);
    Dialogs::current().showModal(editor);
    FormActivate();
}

void Tbillmaint::DeleteClick()
{
    // currentCode() runs before deleteBill(), so with no bill chosen it refuses and nothing is
    // deleted.
    runGuarded([this] { deleteBill(dm_, currentCode()); });
    FormActivate();
}

// Without editCode the editor starts empty for a new bill; with it the product item is loaded at
// the end, once all the boxes exist. Lines and departments follow in FormActivate().
Tbillitems::Tbillitems(Tdm& dm, const std::optional<QString>& editCode, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("Tbillitems"),
                   .title = editCode ? QStringLiteral("Edit Bill") : QStringLiteral("Add a new bill"),
                   .caption = QStringLiteral("Add a new bill"),
                   .bodyDirection = QBoxLayout::LeftToRight,
                   .bodyMargins = {16, 12, 16, 16},
                   .bodySpacing = 24},
                  parent),
      lines(dm.db1, fb::Access::ReadOnly), dm_(dm)
{
    // Left: the bill and its lines.
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    auto* billGrid = new QGridLayout;
    billGrid->setHorizontalSpacing(12);
    BILLCODE = field(QStringLiteral("BILLCODE"), this);
    // Limits typing to digits. setText() is not bound by a validator, so show() can put in
    // whatever code is stored.
    BILLCODE->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), BILLCODE));
    // From here on a read-only BILLCODE means an existing bill: FormActivate(), eventFilter() and
    // UpdateClick() decide by it.
    BILLCODE->setReadOnly(editCode.has_value());
    BILLNAME = field(QStringLiteral("BILLNAME"), this);
    BILLNAME->setMaxLength(50);
    billGrid->addWidget(caption(QStringLiteral("Bill Code"), this), 0, 0);
    billGrid->addWidget(caption(QStringLiteral("Bill Name"), this), 0, 1);
    billGrid->addWidget(BILLCODE, 1, 0);
    billGrid->addWidget(BILLNAME, 1, 1);
    billGrid->setColumnStretch(1, 2);
    billGrid->setColumnStretch(0, 1);
    left->addLayout(billGrid);

    auto* entry = new QGridLayout;
    entry->setHorizontalSpacing(8);
    BARCODE = field(QStringLiteral("BARCODE"), this);
    FIND = makeTouchButton(QStringLiteral("FIND"), QStringLiteral("FIND"), fieldHeight + 8, this, [this] { FINDClick(); });
    FIND->setMinimumWidth(90);
    ITEMNAME = field(QStringLiteral("ITEMNAME"), this);
    ITEMNAME->setReadOnly(true);
    QTY = field(QStringLiteral("QTY"), this);
    entry->addWidget(caption(QStringLiteral("Barcode"), this), 0, 0);
    entry->addWidget(caption(QStringLiteral("Item"), this), 0, 2);
    entry->addWidget(caption(QStringLiteral("Qty"), this), 0, 3);
    entry->addWidget(BARCODE, 1, 0);
    entry->addWidget(FIND, 1, 1);
    entry->addWidget(ITEMNAME, 1, 2);
    entry->addWidget(QTY, 1, 3);
    entry->setColumnStretch(0, 2);
    entry->setColumnStretch(2, 4);
    entry->setColumnStretch(3, 1);
    left->addLayout(entry);
    LINES = listView(QStringLiteral("LINES"), lines, this);
    left->addWidget(LINES, 1);
    auto* deleteLine = makeTouchButton(QStringLiteral("Delete Line"), QStringLiteral("DeleteLine"), buttonHeight, this,
                                       [this] { DeleteLineClick(); });
    left->addLayout(buttonRow({deleteLine}, 200));
    body()->addLayout(left, 3);

    // Right: the product item's sale settings, its cost and its yield.
    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    int place = 0; // two fields a row
    const auto put = [&](const QString& text, QWidget* w) {
        w->setMinimumHeight(fieldHeight);
        // A field takes a caption row and a widget row. For the sixth field place is 5: integer
        // division puts the caption in row 4 and the widget in row 5, both in column 1.
        const int row = place / 2 * 2;
        grid->addWidget(caption(text, this), row, place % 2);
        grid->addWidget(w, row + 1, place % 2);
        ++place;
    };
    const auto combo = [&](const QString& name, const QStringList& entries) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        c->setFont(ThemeManager::buttonFont());
        c->addItems(entries);
        return c;
    };
    const auto check = [&](const QString& name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(name);
        c->setFont(ThemeManager::buttonFont());
        return c;
    };
    PRICE = field(QStringLiteral("PRICE"), this);
    DEPARTMENT = combo(QStringLiteral("DEPARTMENT"), {});
    VAT = combo(QStringLiteral("VAT"), {QStringLiteral("VAT RATE 1"), QStringLiteral("VAT RATE 2"), QStringLiteral("VAT RATE 3")});
    // The empty entry stands for kitchen printer 0, both in show() and in UpdateClick().
    KITCHENPRINTER = combo(QStringLiteral("KITCHENPRINTER"),
                           {QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                            QStringLiteral("5"), QStringLiteral("6")});
    CALLGROUP = field(QStringLiteral("CALLGROUP"), this);
    CALLGROUP->setMaxLength(40);
    STOCKTAKECAT = field(QStringLiteral("STOCKTAKECAT"), this);
    STOCKTAKECAT->setMaxLength(25);
    upperCaseAsTyped(STOCKTAKECAT);
    OPENPRICE = check(QStringLiteral("OPENPRICE"), QStringLiteral("Open Price Item"));
    POP = check(QStringLiteral("POP"), QStringLiteral("Pop up Item"));
    COST = field(QStringLiteral("COST"), this);
    PROFIT = field(QStringLiteral("PROFIT"), this);
    PROFIT->setReadOnly(true);
    YIELD = field(QStringLiteral("YIELD"), this);
    // The same starting yield as the default in Bill.
    YIELD->setText(fixed2(1));
    AUTOMANUFACTURE = check(QStringLiteral("AUTOMANUFACTURE"), QStringLiteral("Auto Manufacture"));
    put(QStringLiteral("Bill Selling Price"), PRICE);
    put(QStringLiteral("Department"), DEPARTMENT);
    put(QStringLiteral("Bill Cost"), COST);
    put(QStringLiteral("Profit"), PROFIT);
    put(QStringLiteral("Vat Rate"), VAT);
    put(QStringLiteral("Kitchen Printer"), KITCHENPRINTER);
    put(QStringLiteral("Call Group"), CALLGROUP);
    put(QStringLiteral("Stock Take Category"), STOCKTAKECAT);
    put(QStringLiteral("Yield"), YIELD);
    put(QString(), AUTOMANUFACTURE);
    put(QString(), OPENPRICE);
    put(QString(), POP);
    right->addLayout(grid);

    auto* lower = new QHBoxLayout;
    auto* callsColumn = new QVBoxLayout;
    callsColumn->addWidget(caption(QStringLiteral("Calls"), this));
    POPS = new QPlainTextEdit(this);
    POPS->setObjectName(QStringLiteral("POPS"));
    // Tab moves on to the next control; otherwise it would be typed into the text.
    POPS->setTabChangesFocus(true);
    callsColumn->addWidget(POPS, 1);
    lower->addLayout(callsColumn, 1);
    auto* pictureColumn = new QVBoxLayout;
    pictureView_ = new QLabel(this);
    pictureView_->setObjectName(QStringLiteral("billpicture"));
    pictureView_->setFixedSize(pictureSide, pictureSide);
    pictureView_->setAlignment(Qt::AlignCenter);
    pictureView_->setFrameShape(QFrame::StyledPanel);
    pictureColumn->addWidget(pictureView_, 0, Qt::AlignHCenter);
    pictureColumn->addWidget(makeTouchButton(QStringLiteral("Load Image"), QStringLiteral("LoadImage"), 44, this,
                                             [this] { LoadImageClick(); }));
    lower->addLayout(pictureColumn);
    right->addLayout(lower, 1);
    right->addLayout(buttonRow({makeTouchButton(QStringLiteral("Update"), QStringLiteral("Update"), buttonHeight, this,
                                                [this] { UpdateClick(); }),
                                makeTouchButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), buttonHeight, this,
                                                [this] { reject(); })},
                               140));
    body()->addLayout(right, 2);

    // eventFilter() turns Enter in these four boxes into a step through the entry.
    for (QLineEdit* box : {BILLCODE, BILLNAME, BARCODE, QTY})
        box->installEventFilter(this);
    // editingFinished comes when the box is left or Enter is pressed, not with each key. setText()
    // does not raise it, so reloadLines() calls recalculateProfit() itself.
    for (QLineEdit* money : {PRICE, COST})
        connect(money, &QLineEdit::editingFinished, this, [this] { recalculateProfit(); });
    for (QLineEdit* money : {PRICE, COST, PROFIT})
        money->setText(centsText(0));
    setPicture(QImage());

    // The return inside leaves only the lambda, so finishFrame() runs for a new bill too.
    runGuarded([&] {
        if (!editCode)
            return;
        // A product item deleted since leaves the editor empty: there is nothing to edit.
        if (const std::optional<Bill> bill = loadBill(dm_.db1, *editCode))
            show(*bill);
    });
    finishFrame(&dm_.sm1);
}

Tbillitems::~Tbillitems()
{
    delete LINES; // it reads lines, a member destroyed before the child widgets
}

void Tbillitems::FormActivate()
{
    runGuarded([this] {
        // Refilling loses the selection, so its text is kept and chosen again. When nothing was
        // chosen before, setCurrentText() finds no match and the first department stays selected.
        const QString current = DEPARTMENT->currentText();
        DEPARTMENT->clear();
        DEPARTMENT->addItems(departmentNames(dm_));
        if (DEPARTMENT->findText(current) < 0 && !current.isEmpty())
            DEPARTMENT->addItem(current); // a department deleted since still shows
        DEPARTMENT->setCurrentText(current);
    });
    reloadLines();
    (BILLCODE->isReadOnly() ? BILLNAME : BILLCODE)->setFocus();
}

void Tbillitems::show(const Bill& bill)
{
    const Item& item = bill.product;
    BILLCODE->setText(item.barcode);
    BILLNAME->setText(item.name);
    PRICE->setText(centsText(item.priceCents));
    // DEPARTMENT is still empty when the constructor calls this, and setCurrentText() can pick
    // only an entry that is there. FormActivate() keeps the choice when it fills in the rest.
    DEPARTMENT->addItem(item.department);
    DEPARTMENT->setCurrentText(item.department);
    VAT->setCurrentText(item.vat);
    KITCHENPRINTER->setCurrentText(item.kitchenPrinter == 0 ? QString() : QString::number(item.kitchenPrinter));
    COST->setText(centsText(item.costCents));
    PROFIT->setText(centsText(item.profitCents()));
    CALLGROUP->setText(item.callGroup);
    setPicture(item.picture);
    POPS->setPlainText(item.pops);
    OPENPRICE->setChecked(item.openPrice);
    POP->setChecked(item.pop);
    YIELD->setText(fixed2(bill.yield));
    AUTOMANUFACTURE->setChecked(bill.autoManufacture);
    STOCKTAKECAT->setText(item.stockTakeCat);
}

void Tbillitems::setPicture(const QImage& picture)
{
    // picture_ keeps the image at full size for UpdateClick() to save; the label gets a scaled
    // copy.
    picture_ = picture;
    if (picture.isNull()) {
        pictureView_->setPixmap(QPixmap());
        pictureView_->setText(QStringLiteral("No picture"));
        return;
    }
    pictureView_->setPixmap(QPixmap::fromImage(
        picture.scaled(pictureView_->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Text that is not an amount in either box leaves the last profit standing. 25.00 against a cost
// of 18.50 shows 6.50, and a cost above the price shows a negative figure. The box is for display:
// saving works the profit out from price and cost.
void Tbillitems::recalculateProfit()
{
    const std::optional<qint64> price = entryCents(PRICE->text());
    const std::optional<qint64> cost = entryCents(COST->text());
    if (price && cost)
        PROFIT->setText(centsText(*price - *cost));
}

// Shows what the database holds for the code in BILLCODE: its lines and their summed cost. COST is
// overwritten, so a cost typed by hand lasts until the lines are next read.
void Tbillitems::reloadLines()
{
    runGuarded([this] {
        openBillLines(lines, BILLCODE->text());
        COST->setText(centsText(billCostCents(dm_.db1, BILLCODE->text())));
    });
    recalculateProfit();
}

// Focus moves on to the name only when the code is free; after a refusal it stays in the code box
// for correction.
void Tbillitems::CodeEnter()
{
    if (runGuarded([this] { checkNewBillCode(dm_.db1, BILLCODE->text()); }))
        BILLNAME->setFocus();
}

void Tbillitems::FINDClick()
{
    Titemlook look(dm_.db1, dm_.sm1, backOfficeLook(), this);
    Dialogs::current().showModal(look);
    // found refers to a query inside look, so its values are copied into component_ before that
    // screen is destroyed. At the end of the query there is no item to take, and an earlier
    // component_ stays.
    const fb::Query& found = look.lookup().LOOKUPQR;
    if (found.eof())
        return;
    component_ = Component{found.value(QStringLiteral("BARCODE")).toString(), found.value(QStringLiteral("NAME")).toString()};
    BARCODE->setText(component_->barcode);
    // Enter in this box then runs BarcodeEnter(), which shows the name and moves on to the
    // quantity.
    BARCODE->setFocus();
}

void Tbillitems::BarcodeEnter()
{
    if (component_)
        ITEMNAME->setText(component_->name);
    QTY->setFocus();
}

// Adds the line for component_, the item picked with FIND, not for the text in the BARCODE box.
// The line is committed at once under the code and name now in their boxes, so Cancel does not
// take it back. After a refusal the boxes keep their contents.
void Tbillitems::QtyEnter()
{
    const bool added = runGuarded([this] {
        bool number = false;
        const double qty = QLocale::c().toDouble(QTY->text().trimmed(), &number);
        if (!number || !component_)
            throw Refusal(QStringLiteral("The information you entered is not valid"));
        addBillLine(dm_, BILLCODE->text(), BILLNAME->text().trimmed(), component_->barcode, qty);
    });
    if (!added)
        return;
    component_.reset(); // the boxes are emptied: the next line starts with a new look-up
    for (QLineEdit* box : {BARCODE, ITEMNAME, QTY})
        box->clear();
    FIND->setFocus();
    reloadLines();
}

void Tbillitems::DeleteLineClick()
{
    // With no line chosen no question is asked. Column 0 of the line query is the component's
    // barcode, and deleteBillLine() removes all lines of the bill that have it.
    const int row = LINES->currentIndex().row();
    if (row >= 0 && Dialogs::current().question(QStringLiteral("delete ")))
        runGuarded([&] { deleteBillLine(dm_, BILLCODE->text(), lines.valueAt(row, 0).toString()); });
    reloadLines();
}

void Tbillitems::LoadImageClick()
{
    const QImage picture = chooseBitmap(QStringLiteral("Load Image"));
    // A null image leaves the present picture in place.
    if (!picture.isNull())
        setPicture(picture);
}

// The boxes are read inside the guard too, so an error thrown over an amount or the yield keeps
// the editor open with its entries, just like a refusal from saveBill().
void Tbillitems::UpdateClick()
{
    const bool saved = runGuarded([this] {
        Bill bill;
        Item& item = bill.product;
        item.barcode = BILLCODE->text();
        item.name = BILLNAME->text().trimmed();
        item.priceCents = typedCents(PRICE->text(), QStringLiteral("Bill Selling Price"));
        item.costCents = typedCents(COST->text(), QStringLiteral("Bill Cost"));
        item.department = DEPARTMENT->currentText();
        item.openPrice = OPENPRICE->isChecked();
        item.vat = VAT->currentText();
        item.pops = POPS->toPlainText();
        item.callGroup = CALLGROUP->text();
        item.pop = POP->isChecked();
        item.kitchenPrinter = KITCHENPRINTER->currentText().toInt(); // empty: 0
        item.picture = picture_;
        item.stockTakeCat = STOCKTAKECAT->text();
        bill.yield = typedNumber(YIELD->text(), QStringLiteral("Yield"));
        bill.autoManufacture = AUTOMANUFACTURE->isChecked();
        saveBill(dm_, bill, BILLCODE->isReadOnly() ? BillSave::Existing : BillSave::New);
    });
    if (saved)
        accept();
}

// Enter walks from code to name, FIND, barcode and quantity, and QtyEnter() leads back to FIND. A
// new code is checked on the way, while an existing one is passed over. Returning true swallows
// the key, so neither the box nor the dialog acts on it.
bool Tbillitems::eventFilter(QObject* watched, QEvent* event)
{
    if (!isEnter(event))
        return ScreenFrame::eventFilter(watched, event);
    if (watched == BILLCODE && !BILLCODE->isReadOnly())
        CodeEnter();
    else if (watched == BILLCODE)
        BILLNAME->setFocus();
    else if (watched == BILLNAME)
        FIND->setFocus();
    else if (watched == BARCODE)
        BarcodeEnter();
    else if (watched == QTY)
        QtyEnter();
    return true;
}

Tbillman::Tbillman(Tdm& dm, QWidget* parent)
    : ScreenFrame(dialogFrame(QStringLiteral("Tbillman"), QStringLiteral("Manufacture"), QStringLiteral("Manufacture Bill")), parent),
      dm_(dm)
{
    auto* form = new QFormLayout;
    form->setVerticalSpacing(12);
    BILL = new QComboBox(this);
    BILL->setObjectName(QStringLiteral("BILL"));
    BILL->setFont(ThemeManager::buttonFont());
    BILL->setMinimumSize(320, fieldHeight);
    BATCH = field(QStringLiteral("BATCH"), this);
    BATCH->setText(fixed2(1));
    YIELD = field(QStringLiteral("YIELD"), this);
    YIELD->setReadOnly(true);
    YIELD->setText(fixed2(1));
    AMOUNT = caption(fixed2(0), this);
    AMOUNT->setObjectName(QStringLiteral("AMOUNT"));
    form->addRow(caption(QStringLiteral("Bill to manufacture"), this), BILL);
    form->addRow(caption(QStringLiteral("Batch QTY"), this), BATCH);
    form->addRow(caption(QStringLiteral("Yield"), this), YIELD);
    form->addRow(caption(QStringLiteral("Manufactured amount"), this), AMOUNT);
    body()->addLayout(form);
    body()->addLayout(buttonRow({makeTouchButton(QStringLiteral("Manufacture"), QStringLiteral("Manufacture"),
                                                 buttonHeight, this, [this] { ManufactureClick(); }),
                                 makeTouchButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), buttonHeight, this,
                                                 [this] { reject(); })},
                                180));
    // Choosing a bill sets YIELD, and a change of that text refreshes AMOUNT: textChanged, unlike
    // textEdited, also fires for text set by the program.
    connect(BILL, &QComboBox::currentIndexChanged, this, [this] { billChosen(); });
    for (QLineEdit* box : {BATCH, YIELD})
        connect(box, &QLineEdit::textChanged, this, [this] { showAmount(); });
    finishFrame(&dm_.sm1);
}

void Tbillman::FormActivate()
{
    runGuarded([this] { fillBillNames(dm_.db1, BILL); });
    // Chooses the last bill by code; with no bills the index is -1, which selects nothing.
    // billChosen() has already run during the filling, as the first entry added to an empty box
    // becomes the current one.
    BILL->setCurrentIndex(BILL->count() - 1);
}

void Tbillman::billChosen()
{
    // With no current entry, as when the box has just been cleared, the code is empty and YIELD
    // keeps its text.
    const QString code = BILL->currentData().toString();
    if (!code.isEmpty())
        runGuarded([&] { YIELD->setText(fixed2(billYield(dm_.db1, code))); });
}

void Tbillman::showAmount()
{
    bool batchNumber = false;
    bool yieldNumber = false;
    const double batch = QLocale::c().toDouble(BATCH->text().trimmed(), &batchNumber);
    const double yield = QLocale::c().toDouble(YIELD->text().trimmed(), &yieldNumber);
    // 3 batches at a yield of 12 show 36.00; text that is not a number in either box shows 0.00.
    // This is display only, as manufacture() reads the yield from the database.
    AMOUNT->setText(fixed2(batchNumber && yieldNumber ? batch * yield : 0));
}

// The message comes only after manufacture() has returned without an error. The screen stays open,
// so pressing the button again books another manufacture.
void Tbillman::ManufactureClick()
{
    const bool made = runGuarded([this] {
        // A batch that is not a number reads as 0, which manufacture refuses.
        manufacture(dm_, BILL->currentData().toString(), QLocale::c().toDouble(BATCH->text().trimmed()));
    });
    if (made)
        Dialogs::current().information(QStringLiteral("Successful transfer"));
}

TPRINTBOQ::TPRINTBOQ(Tdm& dm, QWidget* parent)
    : ScreenFrame(dialogFrame(QStringLiteral("TPRINTBOQ"), QStringLiteral("Print Bills"), QStringLiteral("Print options")), parent),
      dm_(dm)
{
    auto* specific = new QGroupBox(QStringLiteral("Specific Bill "), this);
    specific->setFont(ThemeManager::buttonFont());
    auto* specificLayout = new QVBoxLayout(specific);
    BILL = new QComboBox(specific);
    BILL->setObjectName(QStringLiteral("BILL"));
    BILL->setMinimumSize(320, fieldHeight);
    specificLayout->addWidget(BILL);
    body()->addWidget(specific);
    ALLBILLS = new QCheckBox(QStringLiteral("All Bills"), this);
    ALLBILLS->setObjectName(QStringLiteral("ALLBILLS"));
    ALLBILLS->setFont(ThemeManager::buttonFont());
    body()->addWidget(ALLBILLS);
    body()->addLayout(buttonRow({makeTouchButton(QStringLiteral("Preview/ Print"), QStringLiteral("Preview"),
                                                 buttonHeight, this, [this] { PreviewClick(); })},
                                240));
    // The ticked state is passed straight on as disabled, so the bill box is greyed while All
    // Bills is on.
    connect(ALLBILLS, &QCheckBox::toggled, BILL, &QWidget::setDisabled);
    finishFrame(&dm_.sm1);
}

// Filling the empty box makes the first bill by code current, so one is ready to print unless
// there are none.
void TPRINTBOQ::FormActivate()
{
    runGuarded([this] { fillBillNames(dm_.db1, BILL); });
}

void TPRINTBOQ::PreviewClick()
{
    runGuarded([this] {
        // Left at nullopt when All Bills is ticked, which makes openBillReportLines() read the
        // lines of all bills.
        std::optional<QString> code;
        if (!ALLBILLS->isChecked()) {
            code = BILL->currentData().toString();
            if (code->isEmpty())
                throw Refusal(QStringLiteral("Choose a bill to print, or tick All Bills"));
        }
        // Declared before report and so destroyed after it, because the report is given a pointer
        // to this query.
        fb::Query rows(dm_.db1, fb::Access::ReadOnly);
        openBillReportLines(rows, code);
        Report report;
        prepareBillReport(report, rows);
        report.showPreview();
    });
}

} // namespace kova
