#pragma once
// The debtors' back office: the menu ("Debtors Menu") and two of the screens it opens, the
// postings and the enquiries (the details screen is in debteditscreen.h). Each screen keeps its
// own list of the debtors by NAME1; the debtor chosen in it is the one its buttons act on.

#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace kova {

class Tdm;

class TDebtorsmenu : public ScreenFrame {
    Q_OBJECT
public:
    // user: who posts from the screens the menu opens.
    TDebtorsmenu(Tdm& dm, const QString& user, QWidget* parent = nullptr);
    void FormActivate() override {}

private:
    Tdm& dm_;
    QString user_;
};

// The debtor drop-down of the postings and enquiry screens: the debtors' NAME1s in list order;
// choosing a name makes the first debtor with that name current in the list.
QComboBox* makeDebtorBox(fb::Query& debtors, QWidget* parent);
// Reloads the debtors (the last one current) and the names of the box.
void reloadDebtorBox(fb::Query& debtors, QComboBox* box);

class Tdebtorpost : public ScreenFrame {
    Q_OBJECT
public:
    Tdebtorpost(Tdm& dm, const QString& user, QWidget* parent = nullptr);
    void FormActivate() override;
    void PostClick();

    QComboBox* debtorBox() const { return debtorBox_; }
    QComboBox* typeBox() const { return TRANSTYPE; }
    QLineEdit* valueBox() const { return VALUE; }
    QLineEdit* refBox() const { return REF; }
    QLabel* result() const { return result_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tdm& dm_;
    QString user_;
    fb::Query debtors_;
    QComboBox* debtorBox_;
    QComboBox* TRANSTYPE;
    QLineEdit* VALUE;
    QLineEdit* REF;
    QLabel* result_;
};

class Tdebtorenq : public ScreenFrame {
    Q_OBJECT
public:
    explicit Tdebtorenq(Tdm& dm, QWidget* parent = nullptr);
    void FormActivate() override;
    // The drop-down list chose a name: that debtor's closing rows, the newest current.
    void DebtorChosen(const QString& name1);
    void PrintClick();

    QComboBox* debtorBox() const { return debtorBox_; }
    fb::Query& closingRows() { return upper_; }
    fb::Query& saleRows() { return lower_; }
    QTableView* upperGrid() const { return upperGrid_; }
    QTableView* lowerGrid() const { return lowerGrid_; }

private:
    void closingRowChanged(int row);

    Tdm& dm_;
    fb::Query debtors_;
    fb::Query upper_;
    fb::Query lower_;
    QComboBox* debtorBox_;
    QTableView* upperGrid_;
    QTableView* lowerGrid_;
};

// The main menu's debtors entry: the menu, shown modally and destroyed.
void openDebtorsMenu(Tdm& dm, const QString& user);

} // namespace kova
