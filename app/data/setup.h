#pragma once
// The terminal settings as the setup screen edits them, and the steps of its Save that touch
// settings and database, kept apart from the screen so they can be run and tested directly.

#include "platform/printing/printing.h"

#include <QList>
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
    QString receiptTypePrinters;            // RECEIPT_TYPE_PRINTERS
    QString backupTime;
    QString logImage;
    bool integerQty = true; // "Enable decimal point qty values"
    bool itemPic = true;    // "Enable item pictures"
};

// The settings as stored, also those that cannot be used, so that they can be put right.
SetupFields readSetupFields(const Settings& reg);

// Checks every field, then writes them in the order the setup screen saves them: DATABASE, the
// texts as typed, the two check boxes, TERMINAL. A field that cannot be saved throws, before
// anything is written: an empty database path std::runtime_error "Please enter a system
// interbase database filename...", a scroll size, backup time or terminal that is not an
// integer ConversionError, a terminal or scroll size out of its range and a list of
// receipt-type printers that cannot be read Refusal. SettingsError when a write fails.
void saveSetupFields(Settings& reg, const SetupFields& fields);

// The receipt-type printers a RECEIPT_TYPE_PRINTERS text names: printer names separated by
// commas, each followed by ":58" for a 58 mm roll (":80", or nothing, for an 80 mm one). Throws
// Refusal naming an entry that is not such.
QList<ReceiptPrinter> receiptTypePrinters(const QString& text);

// The terminal number in a field or the setting TERMINAL: a whole number from 0 to 999.
// Throws ConversionError for text that is not a whole number, Refusal "The terminal number
// must be from 0 to 999" out of the range.
int terminalNumber(const QString& text);
// The scroll-bar size in a field or the setting SCROLLSIZE, in pixels from 0 (the system's own)
// to 100; throws as terminalNumber does.
int scrollBarSize(const QString& text);

// What start-up says of a setting it cannot use, naming the settings file and the line:
// "The setting NAME in FILE, line N, cannot be used. WHY.", or "The setting NAME is missing from
// FILE." when the file does not hold it.
QString unusableSetting(const Settings& reg, const QString& name, const QString& why);

// What start-up says of a settings file with problems: one that cannot be read, or the lines
// (up to ten of them) it cannot use, which are left as they are.
QString settingsFileReport(const Settings& reg);

// A new site's database, for a first start with none: the database as delivered, made as
// kova.fdb in the kova folder (made when missing) with the first user's PIN typed twice, then
// saved as DATABASE. Returns its path. Throws Refusal when the two PINs differ and as
// createDeliveredDatabase() does (a PIN that is not 1 to 12 digits, a database file that exists
// already); SettingsError when DATABASE cannot be written.
QString createSiteDatabase(Settings& reg, const QString& pin, const QString& pinAgain);

// Stores RECEIPT.bmp and BILLBOTTOM.bmp of the kova folder as the top and bottom pictures of
// printed documents, committed together; a picture the kova folder lacks is first copied from
// the installed defaults. Throws std::runtime_error naming a file that cannot
// be read, and fb::Error after rolling back; either way neither picture is changed.
void storeDocumentPictures(Tdm& dm);

} // namespace kova
