/*
 * Runs the goods receiving screen and the stock menu that opens it. An item comes from the combo
 * box or the finder; both end in choose(), which keeps its barcode in barcode_ and its cost in
 * costCents_ and fills the boxes. The event filter turns Enter into the step that belongs to the
 * focused widget, and each step converts or checks its value before moving the focus on. ADDClick
 * then builds a Receipt from barcode_ and the typed texts and hands it to receiveGoods. Work that
 * can be refused runs inside runGuarded, whose result decides whether the screen goes on.
 */
#include "app/stock/grvscreen.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/stock/billsscreen.h"
#include "app/stock/grv.h"
#include "app/stock/itemlookscreen.h"
#include "app/stock/items.h"
#include "platform/firebird/querymodel.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/touchbutton.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kova {

namespace {

constexpr int fieldHeight = 40;
constexpr int buttonHeight = 56;

QLineEdit* amountBox(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(QStringLiteral("0.00"), parent);
    e->setObjectName(name);
    e->setMinimumHeight(fieldHeight);
    e->setAlignment(Qt::AlignRight);
    return e;
}

} // namespace

TGRV::TGRV(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("TGRV"),
                   .title = QStringLiteral("GRV"),
                   .caption = QStringLiteral("Goods Receiving"),
                   .bodyDirection = QBoxLayout::TopToBottom,
                   .bodyMargins = {48, 32, 48, 32},
                   .bodySpacing = 16},
                  parent),
      grvitems(dm.db1, fb::Access::ReadOnly), dm_(dm)
{
    auto* form = new QFormLayout;
    form->setVerticalSpacing(14);
    form->setHorizontalSpacing(16);
    QFont big = ThemeManager::buttonFont();
    big.setPixelSize(20);

    ITEMLIST = new QComboBox(this);
    ITEMLIST->setObjectName(QStringLiteral("ITEMLIST"));
    ITEMLIST->setModel(new fb::QueryModel(grvitems, ITEMLIST));
    ITEMLIST->setMaxVisibleItems(20);
    ITEMLIST->setMinimumHeight(fieldHeight);
    ITEMLIST->setPlaceholderText(QStringLiteral("Choose the item received"));
    // The filter sees Enter before the combo box does, so the key can choose the current row.
    ITEMLIST->installEventFilter(this);
    auto* find = makeTouchButton(QStringLiteral("Find..."), QStringLiteral("finditem"), fieldHeight, this,
                                 [this] { FindClick(); });
    find->setMinimumWidth(120);
    auto* itemRow = new QHBoxLayout;
    itemRow->addWidget(ITEMLIST, 1);
    itemRow->addWidget(find);
    QTY = amountBox(QStringLiteral("QTY"), this);
    UNITEXC = amountBox(QStringLiteral("UNITEXC"), this);
    UNITINC = amountBox(QStringLiteral("UNITINC"), this);
    for (QLineEdit* box : {QTY, UNITEXC, UNITINC})
        box->installEventFilter(this);
    const auto label = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setFont(big);
        return l;
    };
    form->addRow(label(QStringLiteral("Item")), itemRow);
    form->addRow(label(QStringLiteral("Qty")), QTY);
    form->addRow(label(QStringLiteral("Unit Exc")), UNITEXC);
    form->addRow(label(QStringLiteral("Unit inc")), UNITINC);
    for (QWidget* w : {static_cast<QWidget*>(ITEMLIST), static_cast<QWidget*>(QTY), static_cast<QWidget*>(UNITEXC),
                       static_cast<QWidget*>(UNITINC)})
        w->setFont(big);
    body()->addLayout(form);
    ADD = makeTouchButton(QStringLiteral("ADD"), QStringLiteral("ADD"), buttonHeight, this, [this] { ADDClick(); });
    ADD->setFocusPolicy(Qt::StrongFocus); // the last stop of the Enter walk
    ADD->installEventFilter(this);
    body()->addWidget(ADD);
    body()->addStretch();

    // activated is emitted for a choice by the user, not for setCurrentIndex, so clearing the
    // index in code does not choose an item.
    connect(ITEMLIST, &QComboBox::activated, this, [this](int row) { chooseListed(row); });
    finishFrame(&dm_.sm1);
}

void TGRV::FormActivate()
{
    runGuarded([this] { openReceiptItems(grvitems); });
    // Index -1 leaves no row selected, so the combo box shows its placeholder text.
    ITEMLIST->setCurrentIndex(-1);
    ITEMLIST->setFocus();
}

void TGRV::choose(const QString& name, const QString& barcode, double cost)
{
    barcode_ = barcode;
    // An item from the finder has no selected row in the list, so its name is shown through the
    // placeholder. For an item picked from the list the selected row itself is displayed.
    ITEMLIST->setPlaceholderText(name);
    // An empty quantity reads as 0 when posted, because typedNumber takes a blank box as 0.
    QTY->clear();
    showCost(toCents(cost));
    QTY->setFocus();
}

void TGRV::chooseListed(int row)
{
    // Enter with nothing selected arrives here as row -1, and the focus then stays on the list.
    // moveTo also places the query on the row that the values below are read from.
    if (row < 0 || !grvitems.moveTo(row))
        return;
    choose(grvitems.value(QStringLiteral("NAME")).toString(), grvitems.value(QStringLiteral("BARCODE")).toString(),
           grvitems.value(QStringLiteral("COST")).toDouble());
}

void TGRV::FindClick()
{
    Titemlook look(dm_.db1, dm_.sm1, backOfficeLook(), this);
    Dialogs::current().showModal(look);
    // The result belongs to the dialog's look-up, so it is read while look still exists. It is at
    // eof when the finder was closed without choosing, and the item chosen before then stays.
    fb::Query& found = look.lookup().LOOKUPQR;
    if (found.eof())
        return;
    // Without this the list would go on displaying an earlier row instead of the found item's
    // name.
    ITEMLIST->setCurrentIndex(-1);
    choose(found.value(QStringLiteral("NAME")).toString(), found.value(QStringLiteral("BARCODE")).toString(),
           found.value(QStringLiteral("COST")).toDouble());
}

void TGRV::showCost(qint64 includingCents)
{
    costCents_ = includingCents;
    // The inclusive cost is set outside the guard because it needs no VAT rate; a refused VAT1
    // setting affects just the exclusive box.
    UNITINC->setText(centsText(includingCents));
    runGuarded([&] { UNITEXC->setText(centsText(excludingVat(includingCents, vat1Hundredths(dm_.reg1)))); });
}

void TGRV::QtyEnter()
{
    // Puts back the cost of the item last chosen or posted, so a cost typed before Enter on the
    // quantity is replaced. The quantity itself is not parsed until ADD.
    showCost(costCents_);
    UNITEXC->setFocus();
}

void TGRV::UnitExcEnter()
{
    // At 15 % a typed 10.00 becomes 1000 × 11500 / 10000 = 1150 cents, shown as 11.50. When the
    // text or the VAT1 setting is refused, the focus stays here for a correction.
    if (runGuarded([this] {
            const qint64 excluding = typedCents(UNITEXC->text(), QStringLiteral("Unit Exc"));
            UNITINC->setText(centsText(includingVat(excluding, vat1Hundredths(dm_.reg1))));
        }))
        UNITINC->setFocus();
}

void TGRV::UnitIncEnter()
{
    // The reverse step: at 15 % a typed 11.50 puts 10.00 in the exclusive box. costCents_ is left
    // alone, as a typed cost belongs to the item once it is posted.
    if (runGuarded([this] {
            const qint64 including = typedCents(UNITINC->text(), QStringLiteral("Unit inc"));
            UNITEXC->setText(centsText(excludingVat(including, vat1Hundredths(dm_.reg1))));
        }))
        ADD->setFocus();
}

void TGRV::ADDClick()
{
    // Declared outside the guarded callback because the posted cost is needed after it.
    Receipt receipt;
    const bool posted = runGuarded([&] {
        // The braces evaluate left to right, so a wrong quantity is reported before a wrong cost,
        // and both before anything is written. The posted cost is the inclusive box; a cost typed
        // without VAT counts through the conversion made by Enter in its box.
        receipt = {barcode_, typedNumber(QTY->text(), QStringLiteral("Qty")),
                   typedCents(UNITINC->text(), QStringLiteral("Unit inc"))};
        receiveGoods(dm_, receipt);
    });
    if (!posted)
        return;
    // A later Enter on the quantity shows costCents_ again, so it has to follow the cost just
    // posted.
    costCents_ = receipt.unitCostCents;
    Dialogs::current().information(QStringLiteral("POSTED"));
    ITEMLIST->setFocus();
}

bool TGRV::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return ScreenFrame::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main Enter key and Key_Enter the one on the keypad.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return ScreenFrame::eventFilter(watched, event);
    if (watched == ITEMLIST)
        chooseListed(ITEMLIST->currentIndex());
    else if (watched == QTY)
        QtyEnter();
    else if (watched == UNITEXC)
        UnitExcEnter();
    else if (watched == UNITINC)
        UnitIncEnter();
    else if (watched == ADD)
        ADD->click();
    // The key is consumed, so the widget does not handle the same Enter a second time.
    return true;
}

Tstockmenu::Tstockmenu(Tdm& dm, QWidget* parent)
    : ScreenFrame(dialogFrame(QStringLiteral("Tstockmenu"), QStringLiteral("Stock Menu"), QStringLiteral("Stock Menu")), parent),
      dm_(dm)
{
    billButton = makeTouchButton(QStringLiteral("Bill of items"), QStringLiteral("billofitems"), buttonHeight, this,
                                 [this] {
                                     // The screen lives for this one call, so each opening starts
                                     // with a new one. It is destroyed before its parent, which
                                     // therefore does not delete it again.
                                     Tbillofitems bills(dm_, this);
                                     Dialogs::current().showModal(bills);
                                 });
    grvButton = makeTouchButton(QStringLiteral("Receipts (GRV)"), QStringLiteral("grv"), buttonHeight, this, [this] {
        TGRV grv(dm_, this);
        Dialogs::current().showModal(grv);
    });
    for (TouchButton* b : {billButton, grvButton}) {
        b->setMinimumWidth(360);
        body()->addWidget(b);
    }
    finishFrame(&dm_.sm1);
}

void openStockMenu(Tdm& dm)
{
    Tstockmenu menu(dm);
    Dialogs::current().showModal(menu);
}

} // namespace kova
