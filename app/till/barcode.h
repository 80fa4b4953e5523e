#pragma once
// Item codes, barcodes and amounts as the till's entry line holds them, read from their digits.
// The entry line shows typed digits in cents form (a point before the last two), so a 13-digit
// barcode arrives as "2012345012.34"; going through binary floating point could bring it back
// one off, so every conversion here works on the digits themselves.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kova {

// The item code an entry line stands for: its amount × 100 as a plain integer, so leading zeros
// go ("1.01" -> "101", "0.12" -> "12"). nullopt when the entry is not an amount.
std::optional<QString> codeFromEntry(const QString& entry);

// The 13 digits of a variable-weight barcode when the entry is one in cents form: 14 characters,
// eleven digits, a point and two digits, beginning "20" to "29". nullopt otherwise, and the
// entry is then an ordinary code.
std::optional<QString> weighedDigits(const QString& entry);

struct WeighedBarcode {
    QString itemCode;  // the digits after the prefix, leading zeros kept
    qint64 priceCents; // 0 when the layout leaves no price digits
};

// Decodes 13 barcode digits by the layout of their prefix (VCODES): the first "D" at positions 1
// to 13 (0 is the first) ends the item code, which starts after the two-digit prefix; the price
// is the digits after the "D" up to, not including, the check digit at position 12. nullopt when
// the layout marks no item code (no "D", or a "D" right after the prefix).
std::optional<WeighedBarcode> decodeWeighed(const QString& digits, const QString& layout);

} // namespace kova
