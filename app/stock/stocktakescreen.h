#pragma once
// The stock take on the live item rows: a grid where only PURCHASE and CLOSE are typed (Enter,
// Down and Up walk a column), a row's typed figures saved when the row is left, a category filter,
// Post, and the quantity, value, count-sheet and cost-of-sales reports.

#include "app/stock/stocktake.h"
#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"

#include <QDialog>
#include <map>

class QLineEdit;
class QListWidget;
class QTableView;

namespace kova {

class Tdm;
class StockTakeModel;

// A list of the past stock takes and the buttons that act on the chosen one.
class StockTakeChooser : public QDialog {
    Q_OBJECT
public:
    void fill(fb::Database& db);
    // The chosen stock take; refused when none is chosen.
    StockTakeEntry chosen() const;

    QListWidget* list;

protected:
    StockTakeChooser(const QString& name, const QString& caption, const QString& heading, QWidget* parent);
    void addButton(const QString& caption, const QString& name, std::function<void()> onClick);

private:
    std::vector<StockTakeEntry> entries_;
    QLayout* buttons_;
};

class Tstakeprintoptions : public StockTakeChooser {
    Q_OBJECT
public:
    Tstakeprintoptions(fb::Database& db, QWidget* parent);

private:
    void preview(StockTakeReport which);
    fb::Database& db_;
};

class TCostOfSale : public StockTakeChooser {
    Q_OBJECT
public:
    TCostOfSale(Tdm& dm, QWidget* parent);
    void OkClick();

private:
    Tdm& dm_;
};

class TSTOCKTAKE : public ScreenFrame {
    Q_OBJECT
public:
    explicit TSTOCKTAKE(Tdm& dm, QWidget* parent = nullptr);
    ~TSTOCKTAKE() override;

    void FormActivate() override;
    void filterChanged();
    void PostClick();
    void PrintClick();
    void CountSheetClick();
    void CostOfSaleClick();

    fb::Query items;
    QLineEdit* FILTER;
    QTableView* GRID;
    Tstakeprintoptions* printOptions;
    TCostOfSale* costOfSale;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reread();
    void step(int rows);

    Tdm& dm_;
    StockTakeModel* model_;
};

// Creates the stock take, shows it modally and destroys it.
void openStockTakeScreen(Tdm& dm);

} // namespace kova
