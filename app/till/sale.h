#pragma once
// The till's sale engine: the entry line and the state the till keeps between key presses, the
// ring-up of items into this terminal's TEMPR<n>, pop-up options, the quantity multiplier and
// the sale total. The till screen shows what this holds and binds its grids to the data
// module's statements: deptqr (departments), itemspos (the chosen department's items), popqr1
// (the options offered) and tempr (the sale's lines, reopened after every ring-up).
// Database failures are thrown as fb::Error.

#include "app/data/money.h"
#include "app/users/logon.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace fb {
class Query;
}

namespace kova {

class Tdm;

enum class StatusColour { Plain, Red, Green, Yellow };
// How the till looks: normal, refund mode, or an error to be cleared. The screen shows it in
// the theme's colours.
enum class SaleLook { Normal, Refund, Error };
// The panel sale entry leaves showing: the items, or the options of the next pop-up group.
enum class SalePanel { Products, Options };

enum class RingUp {
    Rung,         // one line written
    NotFound,     // no item with the code
    Ambiguous,    // the code is shared by several items; nothing written
    InvalidEntry, // the entry line is not a code, or there is no last item to repeat
};

class Sale {
public:
    // user: who sells, for every line and the completion. openPrice is the open-price dialog
    // (caption "openprice", heading "Enter a price"): it returns the amount keyed there, in cents.
    Sale(Tdm& dm, LoggedOnUser user, std::function<qint64()> openPrice);

    Tdm& dm() { return dm_; }
    const LoggedOnUser& user() const { return user_; }

    // The till opens: hint, multiplier 1, the product panel and the departments (deptqr).
    void activate();

    // Keyboard entry. A digit builds the entry amount in cents and shows it in the entry line;
    // any other key text is appended. A line that is then no number takes the error look.
    void keyDigit(int digit);
    void keyText(const QString& text);
    void doubleZero();
    void decimalPoint();
    // The entry line as a scanner or a screen button fills it.
    void setEntry(const QString& text);
    // The clear key (the screen beeps): status, entry and look cleared, the sale total shown.
    void clear();
    // The sale total into dm.temp (column SUM) and TOTAL, and the item count (the sum of the
    // lines' quantities, a weighed line counting its weight); the entry line is cleared.
    void subTotal();
    // The quantity multiplier from the entry line (INTEGERQTY: as typed, else × 100).
    void multiply();

    // The product key: rings up the code in the entry line, or the last item when it is empty.
    RingUp ringUp();
    // Fills the entry line, then as ringUp().
    RingUp ringUp(const QString& entry);
    // A department of deptqr: its items (no pop-up options) into itemspos.
    void pressDepartment(int row);
    // An item of itemspos, rung up by its own barcode.
    RingUp pressItem(int row);
    // An option of popqr1: the group is done, the option is rung up and the next group offered.
    RingUp pressOption(int row);
    // Rings up the item with exactly this barcode (item and option buttons, the look-up dialog).
    RingUp ringUpBarcode(const QString& barcode);

    // Step 6 of a ring-up, also after a line is removed: total, entry line cleared, tempr
    // reopened on its last line.
    void refresh();

    // What the till shows.
    const QString& entry() const { return entry_; }         // EDIT1
    const QString& totalText() const { return totalText_; } // TOTAL
    qint64 totalCents() const { return totalCents_; }       // the sale total last read
    double itemCount() const { return itemCount_; }         // ITEMCOUNT
    const QString& statusText() const { return status_; }   // STATUS, hidden when empty
    StatusColour statusColour() const { return statusColour_; }
    SaleLook look() const { return look_; }
    const QString& hint() const { return hint_; } // the hint title
    // The panel the last ring-up asked for, and how many ring-ups have ended: each one shows its
    // panel once, after which the screen buttons may show any other.
    SalePanel panel() const { return panel_; }
    int ringUpCount() const { return ringUps_; }

    // Till state.
    double multiplier() const { return multiplier_; }
    bool refundMode() const { return refundMode_; }
    const QString& lastBarcode() const { return lastBarcode_; }
    const QStringList& popupQueue() const { return popupQueue_; }

    // For the till functions that change this state (refund mode, manager mode).
    void setMultiplier(double multiplier) { multiplier_ = multiplier; }
    // Refund mode and its look go together: switching shows the look of the mode.
    void setRefundMode(bool on);
    // Normal returns to the look of the mode the till is in: the refund look with "REFUND MODE"
    // while refund mode is on, otherwise the normal look with the status line cleared.
    void setLook(SaleLook look);
    void showStatus(const QString& text, StatusColour colour);
    // The hint title, for the till functions outside sale entry (tables).
    void setHint(const QString& hint) { hint_ = hint; }
    void clearEntry();
    // After a completed sale: refund mode ends with its sale (multiplier 1, normal look), the
    // emptied sale is read again, and TOTAL shows the change until the next entry or refresh.
    void startNextSale(qint64 changeCents);

private:
    struct Item;
    // What a line is worth: the quantity and its amounts, VAT NULL outside the three classes.
    struct LineValues {
        double qty = 0;
        double cost = 0;
        double profit = 0;
        double price = 0;
        QVariant vatAmount;
    };
    enum class Lookup { Found, NotFound, Ambiguous };

    void beginRingUp();
    RingUp ringUpEntry();
    RingUp ringUpWeighed(const QString& digits);
    RingUp ringUpItem(const QString& code, qint64 variableCents);
    Lookup findItem(const QString& code, Item& item);
    LineValues lineValues(const Item& item, qint64 variableCents) const;
    void writeLine(const Item& item, qint64 variableCents);
    std::optional<double> vatRate(const QString& vatClass) const;
    RingUp finish(RingUp result);
    void errorStatus(const QString& text);
    void showEntryAsTotal();

    Tdm& dm_;
    LoggedOnUser user_;
    std::function<qint64()> openPrice_;
    QString table_; // TEMPR<n>

    QString entry_;
    KeypadAmount entryAmount_;
    QString totalText_ = QStringLiteral("0.00");
    qint64 totalCents_ = 0;
    double itemCount_ = 0;
    QString status_;
    StatusColour statusColour_ = StatusColour::Plain;
    SaleLook look_ = SaleLook::Normal;
    QString hint_;
    SalePanel panel_ = SalePanel::Products;
    int ringUps_ = 0;

    double multiplier_ = 1;
    bool refundMode_ = false;
    QString lastBarcode_;
    QStringList popupQueue_;
    QDateTime lastLineTime_; // DATE_ and TIME_ of the line written last
};

} // namespace kova
