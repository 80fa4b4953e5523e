/*
 * Runs the stock-take screen: a grid over a read-only item query, where typed figures are laid
 * over the rows by StockTakeModel and saved when the current row changes. Typing goes through
 * setData into typed_ and pending_, and saveRow writes it to the database. A reread or a posting
 * drops the overlay before the query is reopened, because it is keyed by row number. The two
 * choosers list past stock takes and preview reports from the chosen one. Database work runs
 * inside runGuarded, where an exception skips the remaining steps.
 */
#include "app/stock/stocktakescreen.h"
#include "app/data/dm.h"
#include "app/data/refusal.h"
#include "platform/firebird/querymodel.h"
#include "platform/report/report.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/touchbutton.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <set>

namespace kova {

namespace {

constexpr int buttonHeight = 56;

// The grid's columns: NAME, DEPARTMENT, BARCODE, OPEN, SOLD, PURCHASE, PRESENT, CLOSE, VARIENCE.
constexpr int barcodeColumn = 2;
// Positions in the select list of openStockTakeItems; a column added there ahead of these would
// send typed figures to the wrong field.
constexpr int purchaseColumn = 5;
constexpr int closeColumn = 7;

// Shared by flags, data, setData and the event filter so that they agree. Without a current cell
// the column is -1, which is neither.
bool typedColumn(int column)
{
    return column == purchaseColumn || column == closeColumn;
}

} // namespace

// The item rows with what was typed over them: figures not yet saved are pending; saved ones are
// shown until the grid is read again.
class StockTakeModel : public fb::QueryModel {
public:
    StockTakeModel(fb::Query& query, QObject* parent) : fb::QueryModel(query, parent), query_(query) {}

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags f = fb::QueryModel::flags(index);
        return typedColumn(index.column()) ? f | Qt::ItemIsEditable : f;
    }

    // A typed figure wins over the query's, pending or already saved, since the query still holds
    // what it read earlier. After 12 is typed in CLOSE, that cell gives 12 while PRESENT and
    // VARIENCE keep their old values until the grid is read again.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && typedColumn(index.column())) {
            const auto typed = typed_.find(index.row());
            if (typed != typed_.end()) {
                const std::optional<double>& v = index.column() == closeColumn ? typed->second.close : typed->second.purchase;
                if (v)
                    return *v;
            }
        }
        return fb::QueryModel::data(index, role);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (role != Qt::EditRole || !typedColumn(index.column()) || !ok)
            return false;
        StockCount& count = typed_[index.row()];
        count.barcode = query_.valueAt(index.row(), barcodeColumn).toString();
        (index.column() == closeColumn ? count.close : count.purchase) = number;
        pending_.insert(index.row());
        emit dataChanged(index, index);
        return true;
    }

    // The row's pending figures, saved; they stay on view.
    void saveRow(Tdm& dm, int row)
    {
        if (!pending_.contains(row))
            return;
        // The order matters: if saveStockCount throws, the row stays pending for a later save or
        // posting.
        saveStockCount(dm, typed_.at(row));
        pending_.erase(row);
    }

    std::vector<StockCount> pending() const
    {
        std::vector<StockCount> counts;
        for (int row : pending_)
            counts.push_back(typed_.at(row));
        return counts;
    }

    // Must run before the query is reopened: row 3 may then be another item, and a kept entry
    // would show its figures there.
    void forget()
    {
        typed_.clear();
        pending_.clear();
    }

private:
    fb::Query& query_;
    std::map<int, StockCount> typed_;
    std::set<int> pending_;
};

StockTakeChooser::StockTakeChooser(const QString& name, const QString& caption, const QString& heading, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(heading, this);
    QFont f = title->font();
    f.setPixelSize(20);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("list"));
    list->setMinimumSize(360, 300);
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    buttons_ = row;
}

void StockTakeChooser::addButton(const QString& caption, const QString& name, std::function<void()> onClick)
{
    buttons_->addWidget(makeTouchButton(caption, name, buttonHeight, this, std::move(onClick)));
}

void StockTakeChooser::fill(fb::Database& db)
{
    // Entries and list lines are filled in the same order, so a line's number is also its entry's
    // index in chosen().
    entries_ = stockTakeEntries(db);
    list->clear();
    for (const StockTakeEntry& e : entries_)
        list->addItem(e.text());
}

StockTakeEntry StockTakeChooser::chosen() const
{
    // currentRow is -1 while nothing is chosen. The callers run this inside runGuarded, so the
    // Refusal ends the click before a report is prepared.
    const int row = list->currentRow();
    if (row < 0 || row >= int(entries_.size()))
        throw Refusal(QStringLiteral("Choose a stock take from the list"));
    return entries_[size_t(row)];
}

Tstakeprintoptions::Tstakeprintoptions(fb::Database& db, QWidget* parent)
    : StockTakeChooser(QStringLiteral("Tstakeprintoptions"), QStringLiteral("Select the date"),
                       QStringLiteral("Select an option"), parent),
      db_(db)
{
    addButton(QStringLiteral("QTY Preview"), QStringLiteral("qtypreview"), [this] { preview(StockTakeReport::Quantity); });
    addButton(QStringLiteral("VALUE Preview"), QStringLiteral("valuepreview"), [this] { preview(StockTakeReport::Value); });
}

void Tstakeprintoptions::preview(StockTakeReport which)
{
    runGuarded([&] {
        // Declared before the report, so it is destroyed after it and stays open throughout the
        // preview.
        fb::Query rows(db_, fb::Access::ReadOnly);
        openStockTakeRows(rows, chosen());
        Report report;
        prepareStockTakeReport(report, which, rows);
        report.showPreview();
    });
}

TCostOfSale::TCostOfSale(Tdm& dm, QWidget* parent)
    : StockTakeChooser(QStringLiteral("TCostOfSale"), QStringLiteral("Cost Of Sale "),
                       QStringLiteral("Select The Stock take to Disseminate "), parent),
      dm_(dm)
{
    addButton(QStringLiteral("Ok"), QStringLiteral("ok"), [this] { OkClick(); });
}

void TCostOfSale::OkClick()
{
    runGuarded([&] {
        // openCostOfSales takes no entry and reads whatever COS holds, so the fill for the chosen
        // stock take has to come first.
        fillCostOfSales(dm_, chosen());
        fb::Query rows(dm_.db1, fb::Access::ReadOnly);
        openCostOfSales(rows);
        Report report;
        prepareStockTakeReport(report, StockTakeReport::CostOfSales, rows);
        report.showPreview();
    });
}

// items is built from the parameter dm, because dm_ is declared after it and is not yet bound at
// that point.
TSTOCKTAKE::TSTOCKTAKE(Tdm& dm, QWidget* parent)
    : ScreenFrame({.name = QStringLiteral("TSTOCKTAKE"),
                   .title = QStringLiteral("STOCKTAKE"),
                   .caption = QStringLiteral("Stock takes should only be done after a trading day and posted before "
                                             "starting the next days trade! - Live stock take."),
                   .bodyDirection = QBoxLayout::TopToBottom,
                   .bodyMargins = {16, 12, 16, 16},
                   .bodySpacing = 10},
                  parent),
      items(dm.db1, fb::Access::ReadOnly), dm_(dm)
{
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Stock Take Category Filter"), this));
    FILTER = new QLineEdit(this);
    FILTER->setObjectName(QStringLiteral("FILTER"));
    FILTER->setMinimumHeight(40);
    top->addWidget(FILTER, 1);
    for (const auto& [caption, name, click] :
         {std::tuple<QString, QString, void (TSTOCKTAKE::*)()>{QStringLiteral("Post"), QStringLiteral("Post"), &TSTOCKTAKE::PostClick},
          {QStringLiteral("Print"), QStringLiteral("Print"), &TSTOCKTAKE::PrintClick},
          {QStringLiteral("Count sheet"), QStringLiteral("CountSheet"), &TSTOCKTAKE::CountSheetClick},
          {QStringLiteral("Cost Of Sale"), QStringLiteral("CostOfSale"), &TSTOCKTAKE::CostOfSaleClick}}) {
        auto* b = makeTouchButton(caption, name, buttonHeight, this, [this, click] { (this->*click)(); });
        b->setMinimumWidth(150);
        top->addWidget(b);
    }
    body()->addLayout(top);

    GRID = new QTableView(this);
    GRID->setObjectName(QStringLiteral("GRID"));
    // Owned by the grid, so deleting GRID in the destructor also takes the model away while items
    // still exists.
    model_ = new StockTakeModel(items, GRID);
    GRID->setModel(model_);
    GRID->setSelectionBehavior(QAbstractItemView::SelectItems);
    GRID->setSelectionMode(QAbstractItemView::SingleSelection);
    GRID->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed);
    GRID->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    GRID->installEventFilter(this);
    body()->addWidget(GRID, 1);
    // Connected after setModel, which gives the view a new selection model. Moving within a row
    // saves nothing; the first selection has no previous row.
    connect(GRID->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex&, const QModelIndex& previous) {
                if (previous.isValid())
                    runGuarded([&] { model_->saveRow(dm_, previous.row()); });
            });
    // textEdited fires for typing only, so the setText below does not call this again. setText
    // puts the cursor at the end, hence the saved position.
    connect(FILTER, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int cursor = FILTER->cursorPosition();
        FILTER->setText(text.toUpper());
        FILTER->setCursorPosition(cursor);
        filterChanged();
    });

    printOptions = new Tstakeprintoptions(dm_.db1, this);
    costOfSale = new TCostOfSale(dm_, this);
    finishFrame(&dm_.sm1);
}

TSTOCKTAKE::~TSTOCKTAKE()
{
    delete GRID; // it reads items, a member destroyed before the child widgets
}

void TSTOCKTAKE::FormActivate()
{
    reread();
    GRID->setCurrentIndex(model_->index(0, closeColumn));
    GRID->setFocus();
}

void TSTOCKTAKE::reread()
{
    runGuarded([this] {
        // The row is -1 without a current cell. The current row has not been left, so the
        // row-change handler has not saved it yet; if this save throws, the typed figures and the
        // old rows are kept.
        const int current = GRID->currentIndex().row();
        if (current >= 0)
            model_->saveRow(dm_, current);
        model_->forget();
        openStockTakeItems(items, FILTER->text());
        // The header has its sections once the grid's query is open: names take their width.
        GRID->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    });
}

void TSTOCKTAKE::filterChanged()
{
    reread();
}

void TSTOCKTAKE::PostClick()
{
    runGuarded([this] {
        // Pending figures go into the posting's own transaction instead of being saved first. They
        // are forgotten only once it has succeeded, so after a failure they are still there to
        // post again.
        postStockTake(dm_, FILTER->text(), model_->pending());
        model_->forget();
        openStockTakeItems(items, FILTER->text());
        // The header has its sections once the grid's query is open: names take their width.
        GRID->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    });
}

void TSTOCKTAKE::PrintClick()
{
    if (runGuarded([this] { printOptions->fill(dm_.db1); }))
        printOptions->show();
}

void TSTOCKTAKE::CountSheetClick()
{
    runGuarded([this] {
        // A query of its own, so the grid's rows and typed figures are not disturbed.
        fb::Query sheet(dm_.db1, fb::Access::ReadOnly);
        openStockTakeItems(sheet, FILTER->text());
        Report report;
        prepareStockTakeReport(report, StockTakeReport::CountSheet, sheet);
        report.showPreview();
    });
}

void TSTOCKTAKE::CostOfSaleClick()
{
    if (runGuarded([this] { costOfSale->fill(dm_.db1); }))
        costOfSale->show();
}

// Moves within the column: from row 4, step(1) goes to row 5, and a target outside the rows leaves
// the current cell alone. The row change this causes is what saves the row just left.
void TSTOCKTAKE::step(int rows)
{
    const QModelIndex current = GRID->currentIndex();
    const int row = current.row() + rows;
    if (current.isValid() && row >= 0 && row < model_->rowCount())
        GRID->setCurrentIndex(model_->index(row, current.column()));
}

bool TSTOCKTAKE::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in an open editor reaches the grid too: the step commits the editor.
    if (watched == GRID && event->type() == QEvent::KeyPress && typedColumn(GRID->currentIndex().column())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key, Enter the keypad's. Returning true ends the event here; other
        // keys go on to the frame's filter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            step(1);
            return true;
        }
    }
    return ScreenFrame::eventFilter(watched, event);
}

void openStockTakeScreen(Tdm& dm)
{
    TSTOCKTAKE screen(dm);
    Dialogs::current().showModal(screen);
}

} // namespace kova
