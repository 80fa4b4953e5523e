#pragma once
// Till functions that change how the sale is built or who is working: refund mode, error
// correction of a line, the manager exchange and the log-out rule. Database failures are
// thrown as fb::Error.

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace kova {

class KeypadAmount;
class PinHasher;
class Sale;

// "Return" or the return key. Off: normal look, multiplier 1. On (only with nothing typed):
// refund look, "REFUND MODE", the multiplier's sign turned. With something typed nothing
// happens and false is returned.
bool toggleRefundMode(Sale& sale);

enum class Correction {
    Done,          // journalled in VOIDJOURNAL and removed from the sale
    NoLine,        // the sale grid has no current line
    SentToKitchen, // PLACED "T": the kitchen has it, it stays
    LineGone,      // the line is no longer in the sale; nothing written
};

// Error correction of the current line of dm.tempr: the VOIDJOURNAL row is committed, then
// exactly that line (by RND, DATE_, TIME_ and BARCODE) leaves the sale, so a journal that refuses
// the row leaves the line untouched. lastInvoiceNo: the number of this till's last completed
// sale. The sale is refreshed afterwards.
Correction correctError(Sale& sale, qint64 lastInvoiceNo);

// The manager exchange, driven by the till's status field (userstatus): a press when it is not
// "Cashier" makes it "Cashier"; the next masks the entry line and asks for the code; the next
// checks the code keyed against the managers' PINs (hashed as everywhere) and shows "Manager"
// or "Cashier".
class ManagerMode {
public:
    explicit ManagerMode(Sale& sale);
    ~ManagerMode();

    // The manager key: the entry line holds the code in cents form (2468 typed shows 24.68).
    void key();
    // "Manager" on the function screen: the function keypad's digits are the code; its amount
    // is cleared.
    void button(KeypadAmount& functionAmount);

    const QString& userStatus() const { return userStatus_; }
    // While true the entry line shows "*" for every character.
    bool entryMasked() const { return masked_; }

private:
    void step(const std::optional<QString>& pin);
    bool isManagerPin(const QString& pin);

    Sale& sale_;
    std::unique_ptr<PinHasher> hasher_;
    QString userStatus_ = QStringLiteral("...");
    bool masked_ = false;
};

// The closing rule: the refusal text while the sale has lines ("A log out is not possible with
// items on the journal"), the till staying in its mode and showing its look; nullopt when the
// till may close, which ends refund mode and returns to the normal look.
std::optional<QString> logOutRefusal(Sale& sale);

} // namespace kova
