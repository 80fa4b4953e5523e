#pragma once
// The item look-up of the whole program (the till's product look-up and the back office's item
// finder): a list of items by name, narrowed to those whose name or barcode starts with what is
// typed. Its contract with callers: the list's current row is the item in view; choose() fills
// the look-up result, LOOKUPQR, with the chosen item's complete ITEMS row, found by barcode.

#include "platform/firebird/query.h"

namespace kova {

class ItemLookup {
public:
    // Opens the list with every item by name. Throws fb::Error.
    explicit ItemLookup(fb::Database& db);

    // The list: items by name; its current row is the item in view.
    fb::Query itemlookqr;
    // The look-up result: the chosen item's row, eof until choose() finds one.
    fb::Query LOOKUPQR;

    // Items whose NAME or BARCODE starts with text (every item for an empty text).
    void search(const QString& text);
    // The BARCODE of the list's current row; empty when the list is empty.
    QString currentBarcode() const;
    // Loads LOOKUPQR with the ITEMS row of the current row's barcode; false when the list is
    // empty (LOOKUPQR is then left empty).
    bool choose();
};

} // namespace kova
