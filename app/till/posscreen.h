#pragma once
// The till screen: the sale grid, the product, option, tender, function and table screens, and
// the keyboard. It binds the data module's statements to its grids, forwards touches and key
// presses to the sale engine and the till functions, and shows what they leave behind.

#include "app/debtors/journal.h"
#include "app/till/corrections.h"
#include "app/till/sale.h"
#include "app/till/tables.h"
#include "app/users/tillkeys.h"
#include "app/data/money.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>

class QLabel;
class QLayout;
class QLineEdit;
class QStackedWidget;

namespace kova {

class GradientHeader;
class HintTitle;
class Keypad;
class LineList;
class PanelGrid;
class Tdm;
class ThemeManager;
class TouchButton;

class TPOSfrm : public QDialog {
    Q_OBJECT
public:
    enum class Screen { Products, Options, Tender, Functions, Tables };

    // The till of the given user: the user's name shows, lines and sales are theirs, and the
    // user's rights decide which functions work.
    TPOSfrm(Tdm& dm, LoggedOnUser user, QWidget* parent = nullptr);
    ~TPOSfrm() override;

    // Tendering: "CASH", "CARD", "CHEQUE", "VOUCHER" or "ACCOUNT" for tenderAmount(). It completes
    // the sale; "ACCOUNT" first asks for the debtor.
    std::function<void(const QString& tenderType)> tender;
    // Till functions built elsewhere; each is empty until then and its buttons and keys do nothing.
    std::function<void()> accountPay;   // "Acct Pay"
    std::function<void()> accountState; // "Acct State"

    // Activation: advert, print pictures, the user's rights, the product screen, departments.
    void FormActivate();

    Sale& sale() { return sale_; }
    Tables& tables() { return tables_; }
    Screen screen() const;
    // The amount the tender in progress is for, in cents.
    qint64 tenderAmount() const { return tenderCents_; }

    // A control by its caption, for the rights and for tests; nullptr when there is none.
    TouchButton* button(const QString& caption) const { return buttons_.value(caption); }

    // The closing rule: refused with an error box while the sale has lines.
    bool tryClose();
    // Set when a completed sale logs the user off (the stay-down right is "F").
    bool logOffRequested() const { return logOff_; }
    // The debtor of the payment on account in progress; nullopt while the flag is off.
    const std::optional<Debtor>& payingDebtor() const { return payingDebtor_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:

    TouchButton* addButton(const QString& caption, QWidget* parent, std::function<void()> action);
    QWidget* buildHeader();
    QWidget* buildSaleColumn();
    QLayout* buildScreens();
    void startTimers();
    QWidget* buildProductHeader();
    QLayout* buildAmounts();
    QWidget* buildProducts();
    QWidget* buildOptions();
    QWidget* buildTender();
    QWidget* buildFunctions();
    QWidget* buildTables();

    void applyRights();
    bool allowed(const char* right) const { return !right || sale_.user().rights.contains(QLatin1String(right)); }
    void dispatch(const QString& text);
    void runKey(TillKey key);
    void showScreen(Screen screen);
    void toggleScreen(Screen screen, const QString& hint);
    void completeTender(const QString& type, const std::optional<Debtor>& account = std::nullopt);
    // Account business: a sale on account, a payment received on account, a statement.
    void accountSale();
    void startAccountPayment();
    void printAccountStatement();
    // The pay-on-account flag goes off: the product screen's grids and "Account" come back.
    void endAccountPayment();
    bool saleHasLines() const;
    void toggleTender();
    void refreshView();
    void showSaleList();
    void bindItemButtons();
    void showAdvert();
    void updateErrorCorrect();

    // Key and button functions.
    void exitKey();
    void openTable(int tableNo);
    void pickUpTable(int tableNo);
    void tableNumberUsed();
    void placeOrderKey();
    void showOpenTables();
    void touchTable(int row);
    void joinTables();
    void printBill();
    void noSale();
    void managerKey();
    void tenderKey(const QString& type);
    void tenderButton(const QString& type);
    void receiptOnOff();
    void returnKey();
    void lookup();
    void clearKey();
    void quantityButton();
    void managerButton();
    void errorCorrect();
    void reprint();
    void tenderKeypad(const QString& key);
    void functionKeypad(const QString& key);
    int typedTableNo() const;
    int functionTableNo() const;

    Tdm& dm_;
    Sale sale_;
    ManagerMode manager_;
    Tables tables_;
    QString saleHint_; // the engine's hint last put in the hint title
    int ringUpsShown_ = 0; // the engine's ring-ups whose panel has been shown
    bool logOff_ = false;
    // The lines corrected in this sale, in the order rung: the sale list shows them until it ends.
    struct CorrectedLine {
        QDateTime rung;
        QString name;
        double quantity = 0;
        double price = 0;
    };
    QList<CorrectedLine> corrected_;
    QHash<QString, TouchButton*> buttons_;

    KeypadAmount tenderKeys_;
    KeypadAmount functionKeys_;
    qint64 tenderCents_ = 0;
    // The pay-on-account flag: the debtor whose payment the next tender takes.
    std::optional<Debtor> payingDebtor_;

    HintTitle* hintTitle_; // tit1, the guidance line
    QLabel* itemCount_;
    QLabel* userName_;
    QLabel* userStatus_;
    QLabel* printState_;
    QLabel* tableLabel_;
    QLabel* lineName_;
    QLabel* status_;
    QLabel* total_;
    QLabel* tendered_;
    QLabel* change_;
    QLabel* linePicture_;
    QLineEdit* entry_;
    QLabel* advert_;
    QImage advertSnapshot_; // web1.jpg; null: the built-in banner
    QLabel* tenderCaption_;
    QLabel* functionCaption_;
    LineList* saleList_;
    QList<int> listRows_; // for each line of the sale list, its row of dm.tempr; -1: corrected
    PanelGrid* departments_;
    PanelGrid* items_;
    PanelGrid* options_;
    PanelGrid* tableGrid_;
    QStackedWidget* screens_;
    QTimer errorCorrectTimer_;
    QTimer statusBlink_;
    bool statusLit_ = true; // which half of the blink STATUS is in
};

// A till dialog takes the till's look and its place: the till fills the screen, and so does the
// dialog over it, scaled for the display like the till.
void coverTill(QDialog& dialog, ThemeManager& theme);

// The main menu's "I. Point of Sale": creates the till, shows it modally, destroys it.
// Shows the till; true when a completed sale logged the user off.
bool openTillScreen(Tdm& dm, const LoggedOnUser& user);

} // namespace kova
