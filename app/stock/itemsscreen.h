#pragma once
// The item screen: the item file as a list of panels (picture, name, department, barcode and
// money), searched by one of six columns, beside a navigation pane with the current item, the
// add and edit pages, the delete page and the stock sheet. The list fetches only the rows it
// shows, so a file of a hundred thousand items opens at once.

#include "app/stock/items.h"
#include "platform/firebird/query.h"
#include "platform/widgets/screenframe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kova {

class NavPane;
class PanelGrid;
class Tdm;
class TouchButton;

// The fields of one item, as the Add and the Edit page show them.
class ItemPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Add, Edit };
    ItemPage(Kind kind, QWidget* parent);

    // The page as an item; a box that is not a number is refused, naming its field.
    Item item() const;
    void show(const Item& item);
    void setDepartments(const QStringList& names);
    // Profit := selling price − cost price, when both read as amounts.
    void recalculateProfit();
    // After an add: ready for the next item, keeping department, stock count, VAT rate, call
    // group, pop-up flag, kitchen printer, pack size, report-to and stock-take category.
    void clearForNext();
    // Empty level boxes read as "0".
    void zeroEmptyLevels();

    QLineEdit* box(const QString& name) const;
    QComboBox* list(const QString& name) const;
    QCheckBox* check(const QString& name) const;
    QPlainTextEdit* POPS;
    TouchButton* pictureButton;
    TouchButton* reportToButton;
    TouchButton* saveButton;
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }

signals:
    void pictureRequested();
    void reportToRequested();
    void saveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage picture_;
    QLabel* pictureView_;
    int countDecimals_;
};

class TITEMS : public ScreenFrame {
    Q_OBJECT
public:
    explicit TITEMS(Tdm& dm, QWidget* parent = nullptr);

    // Opening: every item by the search column, the first page shown.
    void FormActivate() override;
    // The list reloaded with the box's text as the user sees it, back at its row.
    void search();
    void AddItemClick();
    void UpdateItemClick();
    void DeleteItemClick();
    void PrintStockSheetClick();
    void pictureClick(ItemPage& page);
    void reportToClick(ItemPage& page);

    fb::Query itemsqr; // the item list; its current row is the current item
    QComboBox* INDEX;
    QLineEdit* STARTINGWITH;
    PanelGrid* grid1;
    QSpinBox* rowsSpinner;
    NavPane* pages;
    ItemPage* addPage;
    ItemPage* editPage;
    QLabel* deleteName;

private:
    void currentItemChanged();
    void setPanelCount(int panels);

    Tdm& dm_;
    QString currentName_; // NAME of the current item as loaded: the key of update and delete
    QHash<QString, QLabel*> view_; // the "Stock Item" page's fields
};

// Creates the screen, shows it modally and destroys it.
void openItemsScreen(Tdm& dm);

} // namespace kova
