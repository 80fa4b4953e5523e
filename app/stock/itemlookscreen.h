#pragma once
// The item look-up dialog of the whole program: a search box over the items as touch panels
// (picture, name, department, barcode, price). Typing narrows the list by name or barcode; the
// arrow keys move one item and Page Up / Page Down ten; the choose key or a touch on a panel
// fills the look-up result and closes the dialog; the close key closes it without a result.
// It covers the screen that opens it. Callers read the list's current row or the look-up
// result from lookup() once it has closed.

#include "app/stock/itemlook.h"

#include <QDialog>

class QLineEdit;

namespace kova {

class PanelGrid;
class ThemeManager;

struct ItemLookOptions {
    QString name;       // object name and window title
    QString heading;
    QString chooseKey;  // key texts (Enter, F5, Ctrl+A); an empty one is no key
    QString closeKey;
};

// As the back office opens it: "Find a Stock Item", Enter chooses, Escape closes.
ItemLookOptions backOfficeLook();

class Titemlook : public QDialog {
    Q_OBJECT
public:
    Titemlook(fb::Database& db, ThemeManager& theme, ItemLookOptions options, QWidget* parent);

    ItemLookup& lookup() { return lookup_; }
    QLineEdit* searchBox() const { return search_; }
    PanelGrid* grid() const { return grid_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose();

    ItemLookOptions options_;
    ItemLookup lookup_;
    QLineEdit* search_;
    PanelGrid* grid_;
};

} // namespace kova
