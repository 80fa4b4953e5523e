#pragma once
// The text of a key press as the till's key settings store it: modifier prefixes "Shift+",
// "Ctrl+", "Alt+" in that order, then the key's name ("F5", "Ctrl+F5", "Shift+Ctrl+A").
// Capturing a binding and dispatching a key in the till both use this one conversion, so a
// stored text always matches the press that made it.

#include <QString>
#include <Qt>

namespace kova {

// Digits of the main block and of the numeric pad (keypad modifier) both give "0".."9";
// letters are upper case whatever the shift state; a modifier key pressed alone gives its own
// name ("Ctrl") without repeating itself as a prefix. A key without a name gives "".
QString keyText(int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace kova
