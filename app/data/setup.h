#pragma once
// The terminal settings as the setup screen edits them, and the steps of its Save that touch
// settings and database, kept apart from the screen so they can be run and tested directly.

#include <QString>
#include <array>

namespace kova {

class Settings;
class Tdm;

struct SetupFields {
    QString database;
    QString terminal;
    QString vat1, vat2, vat3;
    QString theme;
    QString scrollSize;
    QString receiptPrinter;
    std::array<QString, 4> kitchenPrinters; // KP1..KP4
    QString backupTime;
    QString logImage;
    bool integerQty = true; // "Enable decimal point qty values"
    bool itemPic = true;    // "Enable item pictures"
};

SetupFields readSetupFields(const Settings& reg);

// Checks every field, then writes them in the order the setup screen saves them: DATABASE, the
// texts as typed, the two check boxes, TERMINAL. A field that cannot be saved throws, before
// anything is written: an empty database path std::runtime_error "Please enter a system
// interbase database filename...", a scroll size, backup time or terminal that is not an
// integer ConversionError, a terminal below 0 std::runtime_error. SettingsError when a write
// fails.
void saveSetupFields(Settings& reg, const SetupFields& fields);

// Stores RECEIPT.bmp and BILLBOTTOM.bmp of the kova folder as the top and bottom pictures of
// printed documents, committed together. Throws std::runtime_error naming a file that cannot
// be read, and fb::Error after rolling back; either way neither picture is changed.
void storeDocumentPictures(Tdm& dm);

} // namespace kova
