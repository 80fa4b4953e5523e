/*
 * Builds the debtors menu and the screens for posting to an account and for enquiring into one.
 * Both screens fill a name box from their own debtors_ query in the same row order, and choosing a
 * name moves that query, so its current row is the chosen debtor. Posting hands this debtor and
 * the typed text to postToDebtor. The enquiry runs as a chain: the debtor loads the upper grid,
 * the current row there loads the sale in the lower grid, and Print reports on that sale.
 */
#include "app/debtors/debtorsscreen.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/debtors/debteditscreen.h"
#include "app/debtors/debtors.h"
#include "platform/firebird/querymodel.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/touchbutton.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace kova {

namespace {

constexpr int buttonHeight = 56;
constexpr int fieldHeight = 44;

// Hands back the same pointer with its own type, so a widget can be created, named and sized in a
// single expression.
template <typename Widget>
Widget* sized(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    widget->setMinimumHeight(fieldHeight);
    QFont font = widget->font();
    font.setPixelSize(18);
    widget->setFont(font);
    return widget;
}

// The view owns the model, but the query stays with the caller. It may still be closed at this
// point; the enquiry opens its queries only after the grids exist.
QTableView* readOnlyGrid(fb::Query& query, const QString& name, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->setModel(new fb::QueryModel(query, view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

} // namespace

TDebtorsmenu::TDebtorsmenu(Tdm& dm, const QString& user, QWidget* parent)
    : ScreenFrame(dialogFrame(QStringLiteral("Debtorsmenu"), QStringLiteral("Debtors"), QStringLiteral("Debtors Menu")), parent),
      dm_(dm),
      user_(user)
{
    // Each screen is created when its button is pressed and destroyed once showModal returns, so
    // it starts with a freshly loaded list every time. Only the postings screen needs the user,
    // who is recorded with the posting.
    const std::pair<const char*, std::function<void()>> entries[] = {
        {"Debtor details", [this] { Tdebtedit s(dm_); Dialogs::current().showModal(s); }},
        {"Postings", [this] { Tdebtorpost s(dm_, user_); Dialogs::current().showModal(s); }},
        {"Enquires", [this] { Tdebtorenq s(dm_); Dialogs::current().showModal(s); }},
    };
    for (const auto& [caption, open] : entries) {
        // The object name is derived from the caption: "Debtor details" becomes "debtordetails".
        // Changing a caption therefore changes the name the button is found by.
        TouchButton* b = makeTouchButton(QString::fromLatin1(caption), QString::fromLatin1(caption).toLower().remove(' '),
                                         80, this, open);
        b->setMinimumWidth(360);
        body()->addWidget(b);
    }
    finishFrame(&dm_.sm1);
}

// The box works on the caller's query by reference, so the query must live as long as the user can
// choose from the box. The signal used is activated, which fires for a user's choice but not when
// reloadDebtorBox clears, fills or positions the box in code.
QComboBox* makeDebtorBox(fb::Query& debtors, QWidget* parent)
{
    auto* box = sized(new QComboBox(parent), QStringLiteral("debtorlist"));
    QObject::connect(box, &QComboBox::activated, parent,
                     [&debtors, box](int index) { moveToDebtorName(debtors, box->itemText(index)); });
    return box;
}

// Box entries and query rows are kept in step, entry n being row n, which is what lets the last
// line use the current row as the box index. A missing NAME1 column leaves the box empty.
void reloadDebtorBox(fb::Query& debtors, QComboBox* box)
{
    box->clear();
    runGuarded([&] { openDebtors(debtors); });
    const int column = debtors.fieldIndex(QStringLiteral("NAME1"));
    for (int row = 0; column >= 0 && row < debtors.rowCount(); ++row)
        box->addItem(debtors.valueAt(row, column).toString());
    box->setCurrentIndex(debtors.currentRow());
}

Tdebtorpost::Tdebtorpost(Tdm& dm, const QString& user, QWidget* parent)
    : ScreenFrame(dialogFrame(QStringLiteral("debtorpost"), QStringLiteral("Debtor Postings"), QStringLiteral("Debtors Postings")), parent),
      dm_(dm),
      user_(user),
      debtors_(dm.db1, fb::Access::ReadOnly)
{
    debtorBox_ = makeDebtorBox(debtors_, this);
    TRANSTYPE = sized(new QComboBox(this), QStringLiteral("TRANSTYPE"));
    // Editable so that the box can open on a prompt that is not one of its entries. If the prompt
    // is left standing, postToDebtor refuses it as an unknown type.
    TRANSTYPE->setEditable(true);
    TRANSTYPE->addItems(postingTypes());
    TRANSTYPE->setEditText(QStringLiteral("Transaction Type"));
    VALUE = sized(new QLineEdit(QStringLiteral("Value"), this), QStringLiteral("VALUE"));
    REF = sized(new QLineEdit(QStringLiteral("Ref."), this), QStringLiteral("REF"));
    REF->setMaxLength(256);
    // The filters let eventFilter see the focus arriving in these two fields and remove their
    // prompt texts.
    VALUE->installEventFilter(this);
    REF->installEventFilter(this);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("result"));
    result_->setFont(ThemeManager::buttonFont());
    // The list states its element type because the widgets are of different classes, from which no
    // common type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{debtorBox_, TRANSTYPE, VALUE, REF})
        body()->addWidget(w);
    auto* post = makeTouchButton(QStringLiteral("Post"), QStringLiteral("post"), buttonHeight, this, [this] { PostClick(); });
    body()->addWidget(post);
    body()->addWidget(result_);
    setMinimumWidth(560);
    FormActivate();
    finishFrame(&dm_.sm1);
}

void Tdebtorpost::FormActivate()
{
    reloadDebtorBox(debtors_, debtorBox_);
}

bool Tdebtorpost::eventFilter(QObject* watched, QEvent* event)
{
    // Each box is emptied as the focus enters it, ready for what is typed.
    if (event->type() == QEvent::FocusIn && (watched == VALUE || watched == REF))
        static_cast<QLineEdit*>(watched)->clear();
    // The event is passed on even after the field was cleared; swallowing it here would keep the
    // line edit from handling its own focus.
    return ScreenFrame::eventFilter(watched, event);
}

// Validation is left to postToDebtor, including the case of no debtor at all, and a refusal leaves
// the fields as typed.
void Tdebtorpost::PostClick()
{
    const std::optional<Debtor> debtor = currentDebtor(debtors_);
    qint64 balance = 0;
    if (!runGuarded([&] {
            balance = postToDebtor(dm_.db1, debtor, TRANSTYPE->currentText(), VALUE->text(), REF->text(), user_);
        }))
        return;
    // Reading debtor without a test relies on postToDebtor throwing when it is empty, so this line
    // is reached only with a debtor chosen.
    result_->setText(QStringLiteral("Posted to %1: the balance is now %2").arg(debtor->name, currencyText(balance)));
    // Putting the prompts back means a second press of Post does not repeat the posting, since
    // "Value" is not an amount. The debtor and the transaction type stay as chosen for the next
    // entry.
    VALUE->setText(QStringLiteral("Value"));
    REF->setText(QStringLiteral("Ref."));
}

Tdebtorenq::Tdebtorenq(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("debtorenq"),
                   .title = QStringLiteral("Debtor Enquiries"),
                   .caption = QStringLiteral("Debtor Enquiries"),
                   .bodyDirection = QBoxLayout::TopToBottom,
                   .bodyMargins = {24, 16, 24, 24},
                   .bodySpacing = 12},
                  parent),
      dm_(dm),
      debtors_(dm.db1, fb::Access::ReadOnly),
      upper_(dm.db1, fb::Access::ReadOnly),
      lower_(dm.db1, fb::Access::ReadOnly)
{
    debtorBox_ = makeDebtorBox(debtors_, this);
    // This is the second handler on the same signal. The one from makeDebtorBox was connected
    // first and so runs first; DebtorChosen then repeats the move, which also lets it be called on
    // its own with a name.
    connect(debtorBox_, &QComboBox::activated, this, [this](int index) { DebtorChosen(debtorBox_->itemText(index)); });
    auto* top = new QHBoxLayout;
    top->addWidget(debtorBox_, 1);
    top->addWidget(makeTouchButton(QStringLiteral("Print"), QStringLiteral("print"), buttonHeight, this,
                                   [this] { PrintClick(); }));
    body()->addLayout(top);
    upperGrid_ = readOnlyGrid(upper_, QStringLiteral("closingrows"), this);
    lowerGrid_ = readOnlyGrid(lower_, QStringLiteral("salerows"), this);
    body()->addWidget(upperGrid_, 1);
    body()->addWidget(lowerGrid_, 1);
    // The grid's row is the query's current row, and the query's moves show in the grid.
    connect(upperGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& index) {
                // Selecting a row in closingRowChanged comes back here as a change in the grid.
                // The comparison ends that round trip, because the query is already on the row.
                if (index.isValid() && index.row() != upper_.currentRow())
                    upper_.moveTo(index.row());
            });
    connect(&upper_, &fb::Query::currentRowChanged, this, [this](int row) { closingRowChanged(row); });
    FormActivate();
    finishFrame(&dm_.sm1);
}

// Loads only the names. The upper grid is filled by DebtorChosen, so it waits until a name is
// picked in the box.
void Tdebtorenq::FormActivate()
{
    reloadDebtorBox(debtors_, debtorBox_);
}

void Tdebtorenq::DebtorChosen(const QString& name1)
{
    moveToDebtorName(debtors_, name1);
    const std::optional<Debtor> debtor = currentDebtor(debtors_);
    // openClosingRows finishes by moving to the newest row, and that move leads through
    // closingRowChanged to the sale behind it. With no current debtor both grids are left as they
    // are.
    if (debtor)
        runGuarded([&] { openClosingRows(upper_, debtor->number); });
}

void Tdebtorenq::closingRowChanged(int row)
{
    // A negative row or an empty result has no values to read, so neither grid is touched.
    if (row < 0 || upper_.eof())
        return;
    upperGrid_->selectRow(row);
    // A back-office posting has no sale behind it: the lower grid keeps what it shows.
    const QVariant invoice = upper_.value(QStringLiteral("INVOICENO"));
    if (!invoice.isNull())
        runGuarded([&] { openSaleRows(lower_, invoice.toLongLong()); });
}

// The sale printed is the one held in lower_, whichever row is selected above. If no sale has been
// opened yet, prepareDebtorReprint refuses and no preview appears.
void Tdebtorenq::PrintClick()
{
    Report report;
    if (runGuarded([&] { prepareDebtorReprint(report, lower_); }))
        report.showPreview();
}

// The menu lives on the stack for the length of the modal call, so everything opened from it has
// to be finished before this returns.
void openDebtorsMenu(Tdm& dm, const QString& user)
{
    TDebtorsmenu menu(dm, user);
    Dialogs::current().showModal(menu);
}

} // namespace kova
