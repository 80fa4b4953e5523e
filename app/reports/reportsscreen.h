#pragma once
// The reports screen: today's takings on screen with the list of trading days, the day end,
// a cashier's cash-up, the sales reports over a range of Z numbers, the re-order report and
// the reprints of saved day-end and cash-up readings, each on a page of a navigation pane.

#include "platform/report/report.h"
#include "platform/widgets/screenframe.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

namespace kova {

class NavPane;
class Tdm;
enum class RangeReport;
struct ZTotals;

class Treportfrm : public ScreenFrame {
    Q_OBJECT
public:
    explicit Treportfrm(Tdm& dm, QWidget* parent = nullptr);

    // The trading days, the current Z, the cashier list and the figures read again.
    void FormActivate() override;
    void RefreshClick();
    // A row of the trading-day grid chosen: that Z's figures.
    void zGridRowChosen(int row);
    void DayEndClick();
    void CashUpClick();
    void RangeReportClick(RangeReport which);
    void ReorderClick();
    // Page 9 (cash-ups) or 10 (day ends) shown: its list read from the folder.
    void fillReprintList(int page);
    void PrintSelectedClick(int page);
    void ShowSelectedClick(int page);

    NavPane* pages() const { return pages_; }
    QLabel* zLabel() const { return zLabel_; }
    QLabel* figure(const QString& caption) const { return figures_.value(caption); }
    QTableWidget* zGrid() const { return zGrid_; }
    QComboBox* cashiers() const { return cashiers_; }
    QLineEdit* zFrom(RangeReport which) const;
    QLineEdit* zTo(RangeReport which) const;
    QListWidget* reprintList(int page) const;

    // The report components; each keeps what it last prepared or loaded.
    Report DAYENDREP;
    Report itemsalesrep;
    Report deprep;
    Report DREP;
    Report toverrep;
    Report reorderrep;

private:
    QWidget* headedPage(const QString& heading);
    QWidget* onScreenPage();
    QWidget* rangePage(RangeReport which, const QString& heading, const QString& button);
    QWidget* reprintPage(int page);
    void showTotals(const ZTotals& totals);
    Report& rangeReport(RangeReport which);
    QString reprintFolder(int page) const;

    Tdm& dm_;
    NavPane* pages_;
    QLabel* zLabel_;
    QHash<QString, QLabel*> figures_;
    QTableWidget* zGrid_;
    QComboBox* cashiers_;
    QHash<int, std::pair<QLineEdit*, QLineEdit*>> ranges_;
    QHash<int, QListWidget*> reprintLists_;
};

// Creates the screen, shows it modally and destroys it.
void openReportsScreen(Tdm& dm);

} // namespace kova
