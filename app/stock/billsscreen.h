#pragma once
// Bills of items on screen: the bill menu, the bill list, the bill editor (lines added through
// the item look-up, the product item's sale settings, cost and profit), batch manufacture and
// the bills' report. The work itself is in bills.h.

#include "app/stock/bills.h"
#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace kova {

class Tdm;
class TouchButton;

// "Maintenance", "Print Bills" and "Manufacture Items", each opened modally.
class Tbillofitems : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tbillofitems(Tdm& dm, QWidget* parent = nullptr);
    void FormActivate() override {} // a menu: nothing to read

private:
    Tdm& dm_;
};

// The bill list; its current row is the current bill.
class Tbillmaint : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tbillmaint(Tdm& dm, QWidget* parent = nullptr);
    ~Tbillmaint() override;
    void FormActivate() override;
    void AddClick();
    void EditClick();
    void DeleteClick();

    fb::Query bills; // BOQCODE, BOQNAME, LASTDATE, AMOUNT
    QTableView* GRID;

private:
    QString currentCode() const;
    Tdm& dm_;
};

// A new bill, or the bill of the product item code when editing.
class Tbillitems : public ScreenFrame {
    Q_OBJECT
public:
    Tbillitems(Tdm& dm, const std::optional<QString>& editCode, QWidget* parent = nullptr);
    ~Tbillitems() override;
    // The departments and the lines read again; what is typed stays.
    void FormActivate() override;
    void CodeEnter();
    void FINDClick();
    void BarcodeEnter();
    void QtyEnter();
    void DeleteLineClick();
    void LoadImageClick();
    void UpdateClick();
    // Profit := "Bill Selling Price" − "Bill Cost", when both are amounts.
    void recalculateProfit();

    fb::Query lines; // BARCODE, NAME, QTY, UNITCOST, LINETOT
    QLineEdit* BILLCODE;
    QLineEdit* BILLNAME;
    QLineEdit* BARCODE;
    TouchButton* FIND;
    QLineEdit* ITEMNAME;
    QLineEdit* QTY;
    QTableView* LINES;
    QLineEdit* PRICE;
    QComboBox* DEPARTMENT;
    QComboBox* VAT;
    QComboBox* KITCHENPRINTER;
    QPlainTextEdit* POPS;
    QLineEdit* CALLGROUP;
    QCheckBox* OPENPRICE;
    QCheckBox* POP;
    QLineEdit* STOCKTAKECAT;
    QLineEdit* COST;
    QLineEdit* PROFIT;
    QLineEdit* YIELD;
    QCheckBox* AUTOMANUFACTURE;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(const Bill& bill);
    void setPicture(const QImage& picture);
    // The lines read again; the bill's cost is their total, the profit follows.
    void reloadLines();

    struct Component {
        QString barcode;
        QString name;
    };
    Tdm& dm_;
    std::optional<Component> component_; // the look-up result: the next line's item
    QImage picture_;
    QLabel* pictureView_;
};

// Manufactures batches of a bill: batch × yield is the amount made.
class Tbillman : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tbillman(Tdm& dm, QWidget* parent = nullptr);
    // The bills read again, the last one chosen.
    void FormActivate() override;
    void billChosen();
    void ManufactureClick();

    QComboBox* BILL; // bill names, each keyed by its code
    QLineEdit* BATCH;
    QLineEdit* YIELD;
    QLabel* AMOUNT;

private:
    void showAmount();
    Tdm& dm_;
};

// The bills' report: one bill or all of them.
class TPRINTBOQ : public ScreenFrame {
    Q_OBJECT
public:
    explicit TPRINTBOQ(Tdm& dm, QWidget* parent = nullptr);
    void FormActivate() override;
    void PreviewClick();

    QComboBox* BILL;
    QCheckBox* ALLBILLS;

private:
    Tdm& dm_;
};

} // namespace kova
