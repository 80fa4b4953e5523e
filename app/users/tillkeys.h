#pragma once
// The till's key settings: which function each one binds, and the text of a key press as they
// store it: modifier prefixes "Shift+",
// "Ctrl+", "Alt+" in that order, then the key's name ("F5", "Ctrl+F5", "Shift+Ctrl+A").
// Capturing a binding and dispatching a key in the till both use this one conversion, so a
// stored text always matches the press that made it.

#include <QString>
#include <Qt>
#include <array>

namespace kova {

// Digits of the main block and of the numeric pad (keypad modifier) both give "0".."9";
// letters are upper case whatever the shift state; a modifier key pressed alone gives its own
// name ("Ctrl") without repeating itself as a prefix. A key without a name gives "".
QString keyText(int qtKey, Qt::KeyboardModifiers modifiers);

// The till functions a key can be bound to.
enum class TillKey {
    Exit, NewTable, PickUpTable, PlaceOrder, NoSale, Manager, Cash, Card, Voucher, Cheque,
    ReceiptOnOff, DoubleZero, Decimal, Return, Lookup, Clear, Multiply, Product,
};

struct TillKeySetting {
    TillKey function;
    const char* setting; // the setting that holds the key's text
    const char* caption; // on the till keys screen
    const char* right;   // the USERS right the till needs for it; nullptr: none
    int screenPlace;     // on the till keys screen: 0 to 8 down the left column, 9 to 17 the right
};

// The eighteen, in the till's dispatch order: when two settings hold the same key, the first
// takes it. The till keys screen and the till both read this one table.
extern const std::array<TillKeySetting, 18> tillKeySettings;

} // namespace kova
