#pragma once
// The account dialogs of the till: a grid of debtor panels (picture and name) in which the
// cashier picks a customer, with Accept and Cancel. The till asks which debtor was chosen after
// Accept and does the rest itself (sale on account, payment, statement); the statement's dialog
// also asks for the start date.

#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"
#include "app/debtors/debtors.h"

#include <QDate>
#include <optional>

class QDateEdit;

namespace kova {

class PanelGrid;
class Tdm;

class Tselectaccount : public ScreenFrame {
    Q_OBJECT
public:
    // name: the dialog's object name ("selectaccount" for the sale, "selectaccount1" for the
    // payment); caption: its header.
    Tselectaccount(Tdm& dm, QWidget* parent, const QString& name = QStringLiteral("selectaccount"),
                   const QString& caption = QStringLiteral("Select a debtor"));

    // The debtors by NAME1, the last one current until a panel is touched. The dialog is made
    // each time it is opened, so this runs once when it is made and again as it shows.
    void FormActivate() override;
    // The debtor current when Accept was pressed; nullopt when there are no debtors.
    std::optional<Debtor> debtor() const { return currentDebtor(debtors_); }
    PanelGrid* grid() const { return grid_; }

protected:
    // Extra controls of a derived dialog go above the grid.
    QBoxLayout* column() const { return column_; }

private:
    Tdm& dm_;
    fb::Query debtors_;
    QBoxLayout* column_;
    PanelGrid* grid_;
};

// The statement's dialog: the debtor and the statement's start date (the first of this month
// when it opens).
class Tselectaccount2 : public Tselectaccount {
    Q_OBJECT
public:
    Tselectaccount2(Tdm& dm, QWidget* parent);
    QDate startDate() const;
    QDateEdit* dateEdit() const { return date_; }

private:
    QDateEdit* date_;
};

} // namespace kova
