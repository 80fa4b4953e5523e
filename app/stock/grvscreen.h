#pragma once
// Goods receiving: the manager picks an item, types the quantity received and its unit cost
// with or without VAT, and posts it. Enter walks item, quantity, cost without VAT, cost with VAT
// and ADD; each cost box converts into the other at the VAT1 rate in exact cents.

#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"

class QComboBox;
class QLineEdit;

namespace kova {

class Tdm;
class TouchButton;

class TGRV : public ScreenFrame {
    Q_OBJECT
public:
    explicit TGRV(Tdm& dm, QWidget* parent = nullptr);

    // The item list reloaded; no item is chosen until the manager picks one.
    void FormActivate() override;
    // An item picked from the list: its cost fills both cost boxes, the focus goes to "Qty".
    void chooseListed(int row);
    // The finder: an item found by name or barcode becomes the chosen one.
    void FindClick();
    void QtyEnter();
    void UnitExcEnter();
    void UnitIncEnter();
    void ADDClick();

    fb::Query grvitems; // NAME, BARCODE, COST by department and name
    QComboBox* ITEMLIST;
    QLineEdit* QTY;
    QLineEdit* UNITEXC;
    QLineEdit* UNITINC;
    TouchButton* ADD;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QString& name, const QString& barcode, double cost);
    void showCost(qint64 includingCents);

    Tdm& dm_;
    QString barcode_; // the chosen item; empty: none
    qint64 costCents_ = 0;
};

// The stock menu: "Bill of items" and "Receipts (GRV)".
class Tstockmenu : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tstockmenu(Tdm& dm, QWidget* parent = nullptr);
    void FormActivate() override {} // a menu: nothing to read

    TouchButton* billButton;
    TouchButton* grvButton;

private:
    Tdm& dm_;
};

// Creates the stock menu, shows it modally and destroys it.
void openStockMenu(Tdm& dm);

} // namespace kova
