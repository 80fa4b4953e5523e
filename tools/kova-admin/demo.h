#pragma once
// Demo data for a delivered database: a small café-restaurant with a shop counter, so that a new
// installation can be tried out (and screens demonstrated) before the site's own data is keyed in.

#include "app/users/tillkeys.h"

#include <QString>
#include <array>

namespace fb {
class Database;
}

namespace kova {

class Settings;

// The demo staff, besides the delivered MANAGER. The PINs are public (they are in the README),
// so a site must delete these users before going live.
struct DemoUser {
    const char* name;
    const char* pin;
    const char* role;
    const char* menuRights; // main-menu entries granted, letters A to K
    const char* tillRights; // till rights granted: USERS column names, separated by spaces
    bool manager;           // may enter the till's manager mode
};

// Cashier 1111 (till only, logged off after every sale), waiter 2222 (tables, stays logged on),
// supervisor 3333 (back office C, D, E, I, J, manager mode and every till right).
extern const std::array<DemoUser, 3> demoUsers;

// The demo terminal's till keys: a scanner's digits and Enter ring an item up, the F-keys tender,
// look up, clear and multiply (the README lists them). A delivered site starts with none.
struct DemoTillKey {
    TillKey function;
    const char* key; // the key's text, as the till keys screen captures it
};
extern const std::array<DemoTillKey, 11> demoTillKeys;

// Binds each demo key whose function has no key yet in the terminal's settings; a binding the
// site made itself stays.
void bindDemoTillKeys(Settings& settings);

// Adds departments with pictures, items (pop-up options, open-price and weighed goods
// included), the demo users and debtors with opening balances to a connected delivered
// database, in one transaction: on any failure it throws and nothing is written.
void addDemoData(fb::Database& db);

// Writes the demo's logo (logo.bmp) and the pictures printed at the top and bottom of receipts
// and bills (RECEIPT.bmp, BILLBOTTOM.bmp, also stored by addDemoData) into folder.
void writeDemoPictures(const QString& folder);

// Writes the demo's receipt and bill templates (receipt.frf, bill.frf) into folder: the
// installed ones with the demo shop's name, address, telephone and opening hours in the lines a
// site fills in with its own.
void writeDemoTemplates(const QString& folder);

} // namespace kova
