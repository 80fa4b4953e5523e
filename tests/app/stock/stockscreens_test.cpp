// The item screen, goods receiving and the stock menu as a manager works them, offscreen,
// against a delivered database; and the road from a new item to the till and back to stock.

#include "app/data/dm.h"
#include "app/stock/billsscreen.h"
#include "app/stock/grvscreen.h"
#include "app/stock/itemlookscreen.h"
#include "app/stock/itemsscreen.h"
#include "app/stock/stocktakescreen.h"
#include "app/till/posscreen.h"
#include "app/users/logon.h"
#include "app/users/mainmenuscreen.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/navpane.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/delivereddb.h"
#include "tests/support/runsql.h"
#include "tests/support/testtdm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

// Works the stock screens as a user would, by typing, key presses and button clicks, and checks
// the result in the widgets, in the recorded dialogs and in the database. A modal screen never
// waits for a user: opening one calls ScreenDialogs::showModal, which runs the handler a test
// stored under the screen's object name and returns its result. Handlers run inside the click that
// opens the screen and may open further screens, so they must be registered before that click. The
// longer tests chain several screens over one database, and their closing figures depend on each
// earlier step.
void PrintTo(const QString& text, std::ostream* os); // items_test.cpp

namespace {

// Scripted dialogs that also work the modal screens, by their object names.
struct ScreenDialogs : kova::ScriptedDialogs {
    // Stands in for the modal event loop: the handler does the user's work on the screen, and its
    // return value becomes the dialog's result.
    int showModal(QDialog& screen) override
    {
        // The base call comes before the handler so that dialogs.screens lists a screen ahead of
        // those opened from within it.
        ScriptedDialogs::showModal(screen);
        // For a name without a handler, value() gives an empty function, and the fixed modalResult
        // is returned instead.
        const auto work = onModal.value(screen.objectName());
        return work ? work(screen) : modalResult;
    }
    QHash<QString, std::function<int(QDialog&)>> onModal;
};

// Delivers a key press straight to the widget, so the widget needs neither focus nor a visible
// window. The event carries no text, which suits keys such as Enter and Escape but would type
// nothing into a box.
void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class StockScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"), 3);
        dm->reg1.writeString("VAT1", "15");
        dm->reg1.writeString("PRODUCTKEY", "Enter");
        dm->DataModuleCreate();
        // Any errors already shown through the dialogs are printed with the failure, as they may
        // tell why the connection was not made.
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        QDir(kova::kovaDir()).removeRecursively();
        // Items are seeded in BAKERY alone; DELI stays empty until a test adds to it.
        for (const char* dept : {"BAKERY", "DELI"})
            run("insert into DEPARTMENTS (NAME) values (:N)", {{"N", dept}});
        // Two names start with AB and a third with just A, which lets a search narrow in steps.
        // The barcodes 501 to 504 rise in name order, so both orders list the items alike.
        for (const auto& [name, barcode] : {std::pair{"ABBEY ALE", "501"}, {"ABC BISCUITS", "502"},
                                            {"APPLE PIE", "503"}, {"BAGUETTE", "504"}})
            run("insert into ITEMS (NAME, BARCODE, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, POP, OPENPRICE)"
                " values (:N, :B, 'BAKERY', 2, 1, 1, 'VAT RATE 1', 1, 'F', 'F')",
                {{"N", name}, {"B", barcode}});
    }

    void run(const char* sql, const SqlParams& params = {}) { runSql(dm->db1, sql, params); }
    QStringList column(const char* sql, const SqlParams& params = {}) { return firstColumn(dm->db1, sql, params); }

    // Reads the names from the screen's own query, not a fresh one, so it shows what the list
    // holds at that moment. The result is fetched in full before its rows are counted.
    static QStringList listed(kova::TITEMS& screen)
    {
        fb::Query& q = screen.itemsqr;
        q.fetchAll();
        QStringList names;
        for (int row = 0; row < q.rowCount(); ++row)
            names.append(q.valueAt(row, q.fieldIndex("NAME")).toString());
        return names;
    }

    // Fills the page's boxes by object name and saves it.
    static void fill(kova::ItemPage* page, const QMap<QString, QString>& boxes)
    {
        // Sets the widgets and nothing more; callers press saveButton themselves. A key that names
        // no line edit is taken to be a drop-down list. QMap walks its keys in sorted order, so
        // boxes are filled by name and not in the order a test writes them.
        for (auto it = boxes.begin(); it != boxes.end(); ++it)
            if (QLineEdit* box = page->box(it.key()))
                box->setText(it.value());
            else
                page->list(it.key())->setCurrentText(it.value());
    }

    // As dm is declared last it is destroyed first, while the database, settings folder and
    // dialogs still exist.
    DeliveredDatabase d;
    QTemporaryDir dir;
    ScreenDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
};

TEST_F(StockScreens, SearchFollowsTheBoxAsTheUserSeesIt)
{
    kova::TITEMS screen(*dm);
    // The screen is never shown in this test, so the activation that would load the list is called
    // by hand.
    screen.FormActivate();
    EXPECT_EQ(listed(screen), (QStringList{"ABBEY ALE", "ABC BISCUITS", "APPLE PIE", "BAGUETTE"}));
    QTest::keyClicks(screen.STARTINGWITH, "AB");
    EXPECT_EQ(listed(screen), (QStringList{"ABBEY ALE", "ABC BISCUITS"})) << "the last key counts at once";
    // Moves off the first row, so that the check for row 0 below proves the search reset the
    // position.
    screen.itemsqr.moveTo(1);
    QTest::keyClicks(screen.STARTINGWITH, "C");
    EXPECT_EQ(listed(screen), QStringList{"ABC BISCUITS"});
    EXPECT_EQ(screen.itemsqr.currentRow(), 0) << "a shorter result starts at its first row";
    // The view, delete and edit pages all follow the list's current row; here they must agree on
    // ABC BISCUITS, barcode 502.
    EXPECT_EQ(screen.findChild<QLabel*>("viewNAME")->text(), "ABC BISCUITS");
    EXPECT_EQ(screen.deleteName->text(), "ABC BISCUITS");
    EXPECT_EQ(screen.editPage->box("BARCODE")->text(), "502");

    // No name starts with "50", so the list can fill again only if changing the search column runs
    // the search anew. By barcode all four items match.
    screen.STARTINGWITH->setText("50");
    screen.INDEX->setCurrentText("BARCODE");
    EXPECT_EQ(listed(screen), (QStringList{"ABBEY ALE", "ABC BISCUITS", "APPLE PIE", "BAGUETTE"}));

    // The spinner keeps to 5..30 and sets the panels the list shows.
    screen.rowsSpinner->setValue(2);
    // A value below the range becomes its lower end, 5, instead of being ignored; 40 likewise
    // becomes 30.
    EXPECT_EQ(screen.rowsSpinner->value(), 5);
    screen.rowsSpinner->setValue(40);
    EXPECT_EQ(screen.rowsSpinner->value(), 30);
    EXPECT_EQ(screen.grid1->panelsPerPage(), 30);
}

TEST_F(StockScreens, AddEditAndDeleteThroughThePages)
{
    kova::TITEMS screen(*dm);
    screen.FormActivate();
    screen.pages->setCurrentIndex(1);
    kova::ItemPage* add = screen.addPage;
    EXPECT_EQ(add->list("DEPARTMENT")->count(), 2);
    // IDEAL is emptied on purpose: the row read back below must hold 0 for it. The name is typed
    // in lower case and stored in upper case.
    fill(add, {{"ITEMNAME", "rye loaf"}, {"DEPARTMENT", "BAKERY"}, {"PRICE", "3.10"}, {"COST", "1.2"},
               {"BARCODE", "505"}, {"ITEMCOUNT", "7"}, {"IDEAL", ""}});
    // Filling a box from code does not finish an edit as a user leaving the box would, so the
    // profit is asked for directly: 3.10 − 1.20 = 1.90.
    add->recalculateProfit();
    EXPECT_EQ(add->box("PROFFIT")->text(), "1.90");
    add->saveButton->click();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(column("select NAME || ' ' || CAST(PROFFIT AS NUMERIC(9,2)) || ' ' || CAST(IDEAL AS INTEGER)"
                     " from ITEMS where BARCODE='505'"),
              QStringList{"RYE LOAF 1.90 0"});
    EXPECT_TRUE(add->box("ITEMNAME")->text().isEmpty()) << "ready for the next item";
    EXPECT_EQ(add->list("DEPARTMENT")->currentText(), "BAKERY") << "the department stays";

    // The same barcode again is refused with the add's words, and a bad amount by its field.
    fill(add, {{"ITEMNAME", "SODA BREAD"}, {"BARCODE", "505"}});
    add->saveButton->click();
    // Barcode 506 is free, which leaves the malformed price as the one thing to refuse.
    fill(add, {{"BARCODE", "506"}, {"PRICE", "3.1.0"}});
    add->saveButton->click();
    // The errors list keeps growing over the test, so both refusals are compared together, in the
    // order they happened.
    EXPECT_EQ(dialogs.errors, (QStringList{"This barcode exists please change it",
                                           "Selling Price must be an amount such as 12.50"}));
    // The four seeded items and RYE LOAF; neither refused add left a row.
    EXPECT_EQ(column("select count(*) from ITEMS"), QStringList{"5"});

    // Edit the current item: the list follows, and the update names the item it replaced.
    screen.STARTINGWITH->setText("RYE");
    screen.pages->setCurrentIndex(2);
    EXPECT_EQ(screen.editPage->box("ITEMNAME")->text(), "RYE LOAF");
    // The name changes too, so the row must be found by its old name. The profit follows the new
    // cost without the test asking for it: 3.10 − 1.50 = 1.60.
    fill(screen.editPage, {{"COST", "1.50"}, {"ITEMNAME", "RYE LOAF 800G"}});
    screen.editPage->saveButton->click();
    EXPECT_EQ(column("select NAME || ' ' || CAST(COST AS NUMERIC(9,2)) || ' ' || CAST(PROFFIT AS NUMERIC(9,2))"
                     " from ITEMS where BARCODE='505'"),
              QStringList{"RYE LOAF 800G 1.50 1.60"});
    // The search still says RYE; showing the new name proves the list was read again after the
    // save.
    EXPECT_EQ(listed(screen), QStringList{"RYE LOAF 800G"});

    // "..." takes the barcode of the item in view in the look-up, however it closed.
    dialogs.onModal["Titemlook"] = [](QDialog& look) {
        look.findChild<QLineEdit*>("search")->setText("APP");
        return 0;
    };
    screen.editPage->reportToButton->click();
    EXPECT_EQ(screen.editPage->box("REPORTTO")->text(), "503");
    // Page Down stops at the last of the five items, the arrow goes back one; Esc closes.
    dialogs.onModal["Titemlook"] = [](QDialog& look) {
        auto* search = look.findChild<QLineEdit*>("search");
        // By name the last item is RYE LOAF 800G; one row up is BAGUETTE, whose barcode 504 is
        // expected afterwards.
        for (int key : {Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Escape})
            pressKey(search, key);
        // Escape leaves the look-up's query at its end, which marks that nothing was chosen. The
        // "..." button takes the barcode in view all the same.
        EXPECT_TRUE(static_cast<kova::Titemlook&>(look).lookup().LOOKUPQR.eof()) << "closed without a choice";
        return look.result();
    };
    screen.editPage->reportToButton->click();
    EXPECT_EQ(screen.editPage->box("REPORTTO")->text(), "504");

    // Answers are used up in order: the first click on delete gets No, the second gets Yes.
    dialogs.answers = {false, true};
    screen.pages->setCurrentIndex(3);
    screen.findChild<kova::TouchButton*>("deleteitem")->click();
    EXPECT_EQ(column("select count(*) from ITEMS"), QStringList{"5"}) << "No keeps it";
    screen.findChild<kova::TouchButton*>("deleteitem")->click();
    // The question carries the name as edited, so the delete page too has followed the update.
    EXPECT_EQ(dialogs.questions.last(), "Are you sure you want to delete RYE LOAF 800G");
    EXPECT_EQ(column("select count(*) from ITEMS where BARCODE='505'"), QStringList{"0"});
}

TEST_F(StockScreens, StockSheetIsPreviewedAndDeletesNothing)
{
    kova::TITEMS screen(*dm);
    screen.FormActivate();
    screen.findChild<kova::TouchButton*>("printsheet")->click();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    // Exactly one modal screen opens, and no question is asked: printing needs no confirmation
    // because it changes no stock.
    EXPECT_EQ(dialogs.screens.size(), 1) << "the preview of the prepared sheet";
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(column("select count(*) from ITEMS"), QStringList{"4"});
}

TEST_F(StockScreens, GoodsReceivingWalksWithEnterAndPosts)
{
    // With 11.50 as the cost including VAT, the price without VAT at 15% is a round 10.00.
    run("update ITEMS set COST=11.50, ITEMCOUNT=5, PURCHASE=2 where BARCODE='503'");
    kova::TGRV grv(*dm);
    grv.FormActivate();
    // ADD before an item is chosen is refused and posts nothing.
    grv.ADD->click();
    // The refusal thrown by receiveGoods reaches the user as an error, and no "POSTED" message may
    // follow it.
    EXPECT_EQ(dialogs.errors, QStringList{"Please choose the item received"});
    EXPECT_TRUE(dialogs.informations.isEmpty());

    // Rows count from 0. All four items are in BAKERY, so the third by name is APPLE PIE, barcode
    // 503.
    grv.chooseListed(2); // the list is by department, then name: APPLE PIE
    EXPECT_EQ(grv.UNITINC->text(), "11.50");
    EXPECT_EQ(grv.UNITEXC->text(), "10.00");
    grv.QTY->setText("10");
    pressKey(grv.QTY, Qt::Key_Return);
    // Enter in one price box works out the other: 20.00 without VAT gives 20.00 × 1.15 = 23.00,
    // and Enter in the second box leads back to 20.00 with no cent lost.
    grv.UNITEXC->setText("20.00");
    pressKey(grv.UNITEXC, Qt::Key_Return);
    EXPECT_EQ(grv.UNITINC->text(), "23.00");
    pressKey(grv.UNITINC, Qt::Key_Return);
    EXPECT_EQ(grv.UNITEXC->text(), "20.00");
    // Enter on the ADD button posts just as a click does, so a receipt can be keyed without the
    // mouse.
    pressKey(grv.ADD, Qt::Key_Return);
    EXPECT_EQ(dialogs.informations, QStringList{"POSTED"});
    // Stock 5 + 10 = 15 and purchases 2 + 10 = 12. The cost saved is the price including VAT.
    EXPECT_EQ(column("select CAST(ITEMCOUNT AS INTEGER) || ' ' || CAST(PURCHASE AS INTEGER) || ' '"
                     " || CAST(COST AS NUMERIC(9,2)) from ITEMS where BARCODE='503'"),
              QStringList{"15 12 23.00"});
    EXPECT_EQ(column("select NAME from GRVJOURNAL"), QStringList{"APPLE PIE"});
}

// A manager adds an item through the menu's entry E, sells it at the till, and receives stock
// of it through K and "Receipts (GRV)".
TEST_F(StockScreens, ANewItemIsSoldAndRestocked)
{
    // The log-on must come first, since the user handed to the till below is read from it.
    ASSERT_TRUE(kova::runLogon(*dm, DeliveredDatabase::firstPin));
    const kova::LoggedOnUser user = kova::loggedOnUser(*dm);
    kova::TBASIC menu(*dm);
    // Limits the menu to the three entries used here; the openers set next decide what a click on
    // each one starts.
    menu.showEntries(QStringLiteral("EIK"));
    menu.setOpener(QLatin1Char('E'), [this] { kova::openItemsScreen(*dm); });
    menu.setOpener(QLatin1Char('I'), [this, user] { kova::openTillScreen(*dm, user); });
    menu.setOpener(QLatin1Char('K'), [this] { kova::openStockMenu(*dm); });

    // The new item starts with 3 in stock at a cost of 2.30, both of which the till and the
    // receipt change later.
    dialogs.onModal["TITEMS"] = [](QDialog& screen) {
        auto& items = static_cast<kova::TITEMS&>(screen);
        items.FormActivate();
        items.pages->setCurrentIndex(1);
        fill(items.addPage, {{"ITEMNAME", "Seeded Loaf"}, {"DEPARTMENT", "DELI"}, {"PRICE", "4.00"},
                             {"COST", "2.30"}, {"BARCODE", "777"}, {"ITEMCOUNT", "3"}});
        items.addPage->saveButton->click();
        return 0;
    };
    menu.entry('E')->click();

    dialogs.onModal["POSfrm"] = [](QDialog& screen) {
        auto& till = static_cast<kova::TPOSfrm&>(screen);
        till.FormActivate(); // shown, as the scripted dialogs do not
        // The department is pressed before the item, in the order a cashier would work. A panel's
        // text can run over several lines, so just the first is compared. A caption not found
        // presses nothing, and the figures checked at the end then fail.
        for (const auto& [gridName, caption] : {std::pair{"departments", "DELI"}, std::pair{"items", "SEEDED LOAF"}}) {
            auto* g = till.findChild<kova::PanelGrid*>(QLatin1String(gridName));
            for (int panel = 0; panel < g->panelsPerPage(); ++panel)
                if (g->panel(panel)->text().section(u'\n', 0, 0) == QLatin1String(caption)) {
                    g->panel(panel)->click();
                    break;
                }
        }
        // The keypad is reached by climbing two parents from the TENCAP label and searching down
        // from there. This ties the test to the till's widget nesting: if the layout changes, the
        // climb must change with it.
        auto* keypad = till.findChild<QLabel*>("TENCAP")->parentWidget()->parentWidget()->findChild<kova::Keypad*>();
        // The keys 5 and 00 enter an amount above the 4.00 price before Cash is pressed.
        for (const char* key : {"5", "00"})
            keypad->button(QLatin1String(key))->click();
        till.button("Cash")->click();
        return 0;
    };
    menu.entry('I')->click();

    dialogs.onModal["Tstockmenu"] = [](QDialog& menuScreen) {
        menuScreen.findChild<kova::TouchButton*>("grv")->click();
        return 0;
    };
    dialogs.onModal["TGRV"] = [](QDialog& screen) {
        auto& grv = static_cast<kova::TGRV&>(screen);
        grv.FormActivate();
        // Opens the look-up from within this handler. Its own handler is registered further down,
        // which is early enough, because nothing runs until entry K is clicked.
        grv.FindClick(); // the look-up, Enter on what "777" finds
        grv.QTY->setText("12");
        pressKey(grv.QTY, Qt::Key_Return);
        // Here the price including VAT is typed, and it is this figure that becomes the item's
        // cost.
        grv.UNITINC->setText("2.53");
        pressKey(grv.UNITINC, Qt::Key_Return);
        grv.ADD->click();
        return 0;
    };
    dialogs.onModal["Titemlook"] = [](QDialog& look) {
        auto* search = look.findChild<QLineEdit*>("search");
        search->setText("777");
        pressKey(search, Qt::Key_Return);
        return 0;
    };
    menu.entry('K')->click();

    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    // Nested screens follow the one that opened them: the stock menu, then receiving, then the
    // look-up.
    EXPECT_EQ(dialogs.screens, (QStringList{"TITEMS", "POSfrm", "Tstockmenu", "TGRV", "Titemlook"}));
    EXPECT_EQ(dialogs.informations, QStringList{"POSTED"});
    // Stock is 3 − 1 sold + 12 received = 14, and the cost of 2.30 has given way to 2.53.
    EXPECT_EQ(column("select CAST(ITEMCOUNT AS INTEGER) || ' ' || CAST(SOLD AS INTEGER) || ' '"
                     " || CAST(PURCHASE AS INTEGER) || ' ' || CAST(COST AS NUMERIC(9,2)) from ITEMS where BARCODE='777'"),
              QStringList{"14 1 12 2.53"});
    // The sale's journal row holds the item's upper-case name and its price, not the amount
    // tendered.
    EXPECT_EQ(column("select NAME || ' ' || CAST(PRICE AS NUMERIC(9,2)) from JOURNAL where BARCODE='777'"),
              QStringList{"SEEDED LOAF 4.00"});
}

// From the stock menu's "Bill of items" a manager keeps a bill of 2 FLOUR (3.00) and 1 EGGS
// (4.00) priced 20.00, then manufactures 3 batches of yield 4 of it.
TEST_F(StockScreens, ABillIsKeptAndManufacturedThroughTheScreens)
{
    // Both parts start with SOLD at 1 and ITEMCOUNT at 50, so the closing check can tell which of
    // the two manufacturing moves.
    for (const auto& [name, barcode, cost] : {std::tuple{"FLOUR", "601", "3"}, {"EGGS", "602", "4"}})
        run("insert into ITEMS (NAME, BARCODE, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, POP, OPENPRICE, SOLD,"
            " ITEMCOUNT) values (:N, :B, 'DELI', 9, :C, 0, 'VAT RATE 1', 1, 'F', 'F', 1, 50)",
            {{"N", name}, {"B", barcode}, {"C", cost}});
    // Captured by reference, so the single look-up handler searches for whatever was set just
    // before FIND is clicked.
    QString searchFor; // what the next look-up types
    dialogs.onModal["Titemlook"] = [&searchFor](QDialog& look) {
        auto* search = look.findChild<QLineEdit*>("search");
        search->setText(searchFor);
        pressKey(search, Qt::Key_Return);
        return 0;
    };
    // Adds one line the way a user does: the look-up supplies the barcode, Enter there brings up
    // the item's name, and Enter on the quantity adds the line, or refuses it if the quantity is
    // no number.
    const auto addLine = [&](kova::Tbillitems& editor, const char* item, const char* qty) {
        searchFor = QLatin1String(item);
        editor.FIND->click();
        pressKey(editor.BARCODE, Qt::Key_Return);
        EXPECT_EQ(editor.ITEMNAME->text(), QLatin1String(item));
        editor.QTY->setText(QLatin1String(qty));
        pressKey(editor.QTY, Qt::Key_Return);
    };
    // This handler serves both visits to the editor. The window title tells them apart: editing
    // checks what was saved and cancels, adding builds the bill.
    dialogs.onModal["Tbillitems"] = [&](QDialog& screen) {
        auto& editor = static_cast<kova::Tbillitems&>(screen);
        editor.FormActivate();
        if (editor.windowTitle() == "Edit Bill") {
            // The code identifies a saved bill, so it can be read but not typed over while
            // editing.
            EXPECT_TRUE(editor.BILLCODE->isReadOnly());
            EXPECT_EQ(editor.BILLCODE->text(), "900");
            EXPECT_EQ(editor.BILLNAME->text(), "CAKE");
            EXPECT_EQ(editor.DEPARTMENT->currentText(), "DELI");
            EXPECT_EQ(editor.PRICE->text(), "20.00");
            EXPECT_EQ(editor.YIELD->text(), "4.00");
            EXPECT_TRUE(editor.AUTOMANUFACTURE->isChecked());
            editor.lines.fetchAll();
            EXPECT_EQ(editor.lines.rowCount(), 2);
            editor.findChild<kova::TouchButton*>("Cancel")->click();
            return 0;
        }
        // A bill's code shares the barcodes of ordinary items, so 601 is refused with an error;
        // 900 is free.
        editor.BILLCODE->setText("601"); // FLOUR's barcode
        pressKey(editor.BILLCODE, Qt::Key_Return);
        editor.BILLCODE->setText("900");
        pressKey(editor.BILLCODE, Qt::Key_Return);
        editor.BILLNAME->setText("CAKE");
        addLine(editor, "FLOUR", "2");
        addLine(editor, "EGGS", "x"); // refused: the look-up result stays for the retry
        // Only the quantity is corrected, with no second look-up for EGGS; the list of screens at
        // the end shows just two look-ups.
        editor.QTY->setText("1");
        pressKey(editor.QTY, Qt::Key_Return);
        editor.lines.fetchAll();
        EXPECT_EQ(editor.lines.rowCount(), 2);
        EXPECT_TRUE(editor.BARCODE->text().isEmpty() && editor.QTY->text().isEmpty());
        // 2 × 3.00 + 1 × 4.00 = 10.00, the cost of the lines added so far.
        EXPECT_EQ(editor.COST->text(), "10.00");
        editor.PRICE->setText("20");
        // setText does not emit editingFinished, so the signal is sent by hand to have the profit
        // worked out: 20.00 − 10.00.
        emit editor.PRICE->editingFinished();
        EXPECT_EQ(editor.PROFIT->text(), "10.00");
        editor.DEPARTMENT->setCurrentText("DELI");
        editor.YIELD->setText("4");
        editor.AUTOMANUFACTURE->setChecked(true);
        editor.findChild<kova::TouchButton*>("Update")->click();
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        return 0;
    };
    // Add opens the editor and returns once the bill is saved, so the grid can be checked at once;
    // Edit then opens the same bill again.
    dialogs.onModal["Tbillmaint"] = [](QDialog& screen) {
        auto& list = static_cast<kova::Tbillmaint&>(screen);
        list.FormActivate();
        list.findChild<kova::TouchButton*>("Add")->click();
        EXPECT_EQ(list.GRID->model()->rowCount(), 1) << "one bill, however many lines";
        EXPECT_EQ(list.GRID->model()->index(0, 3).data().toDouble(), 10.0);
        list.findChild<kova::TouchButton*>("Edit")->click();
        return 0;
    };
    dialogs.onModal["Tbillman"] = [this](QDialog& screen) {
        auto& man = static_cast<kova::Tbillman&>(screen);
        man.FormActivate();
        EXPECT_EQ(man.BILL->currentText(), "CAKE");
        EXPECT_EQ(man.YIELD->text(), "4.00");
        auto* manufacture = man.findChild<kova::TouchButton*>("Manufacture");
        // A batch of 0 is allowed in the box but not in the manufacture: the click gives an error,
        // and FLOUR's SOLD stays at 1.
        man.BATCH->setText("0");
        EXPECT_EQ(man.AMOUNT->text(), "0.00");
        manufacture->click();
        EXPECT_EQ(column("select CAST(SOLD AS INTEGER) from ITEMS where BARCODE='601'"), QStringList{"1"});
        man.BATCH->setText("3");
        // Three batches with a yield of 4 make 12.
        EXPECT_EQ(man.AMOUNT->text(), "12.00");
        manufacture->click();
        return 0;
    };
    // Maintenance runs to its end before manufacture opens, so the bill already exists when it is
    // picked there.
    dialogs.onModal["Tbillofitems"] = [](QDialog& menu) {
        menu.findChild<kova::TouchButton*>("maintenance")->click();
        menu.findChild<kova::TouchButton*>("manufacture")->click();
        return 0;
    };
    kova::Tstockmenu menu(*dm);
    menu.billButton->click();

    EXPECT_EQ(dialogs.screens, (QStringList{"Tbillofitems", "Tbillmaint", "Tbillitems", "Titemlook", "Titemlook",
                                            "Tbillitems", "Tbillman"}));
    // In order: the code already held by FLOUR, the quantity "x", and the batch of 0. The test
    // provokes all three, and no other error may appear.
    EXPECT_EQ(dialogs.errors, (QStringList{"ERROR, BARCODE CODE EXISTS", "The information you entered is not valid",
                                           "Error enter a valid batch quantity"}));
    EXPECT_EQ(dialogs.informations, QStringList{"Successful transfer"});
    EXPECT_EQ(column("select NAME || ' ' || CAST(PRICE AS NUMERIC(9,2)) || ' ' || CAST(COST AS NUMERIC(9,2)) || ' '"
                     " || CAST(PROFFIT AS NUMERIC(9,2)) || ' ' || DEPARTMENT || ' ' || AUTOMANUFACTURE"
                     " from ITEMS where BARCODE='900'"),
              QStringList{"CAKE 20.00 10.00 10.00 DELI T"});
    // Parts are used per batch: FLOUR 1 + 3 × 2 = 7 and EGGS 1 + 3 × 1 = 4. The 12 made are booked
    // as negative sales of CAKE, and ITEMCOUNT stays at 50 for both parts.
    EXPECT_EQ(column("select BARCODE || ' ' || CAST(SOLD AS INTEGER) || ' ' || CAST(COALESCE(ITEMCOUNT,0) AS INTEGER)"
                     " from ITEMS where BARCODE in ('601','602','900') order by BARCODE"),
              (QStringList{"601 7 50", "602 4 50", "900 -12 0"}));
}

// The stock take keyed a column at a time: Enter and Down walk down the column, Up walks back,
// a row's count is saved when the row is left, and the filter limits the grid to a category.
TEST_F(StockScreens, StockTakeIsKeyedAColumnAtATime)
{
    // Puts just APPLE PIE and BAGUETTE in a category, for the filter at the end.
    run("update ITEMS set STOCKTAKECAT='BREAD' where BARCODE in ('503','504')");
    kova::TSTOCKTAKE screen(*dm);
    // Unlike the other tests this one shows its screen, because the keys go through the grid's own
    // editing and movement.
    screen.show();
    screen.activateWindow();
    QTableView* grid = screen.GRID;
    const auto at = [grid] { return std::pair{grid->currentIndex().row(), grid->currentIndex().column()}; };
    // Keys one count as a user would: the first character opens a cell editor, and Enter commits
    // it and moves on. A missing editor ends this lambda, not the whole test.
    const auto type = [grid](const char* text) {
        QTest::keyClicks(grid, QLatin1String(text)); // opens the editor with the text
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate commits the editor queued
        // processEvents does not carry out deferred deletes, so the closed editor is removed here.
        // Otherwise the next call could find the old editor instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Column positions in the grid's model; they must be kept in step with the order of the
    // screen's columns.
    constexpr int purchase = 5;
    constexpr int close = 7;
    ASSERT_EQ(at(), std::pair(0, close)) << "the grid opens on CLOSE";
    type("6"); // ABBEY ALE
    EXPECT_EQ(at(), std::pair(1, close));
    type("7"); // ABC BISCUITS
    EXPECT_EQ(at(), std::pair(2, close));
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(at(), std::pair(1, close));
    QTest::keyClick(grid, Qt::Key_Down);
    // Enter on a cell that is not being edited moves down too, here from row 2 to row 3.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(at(), std::pair(3, close));
    // The first two rows were saved as the cursor left them; the rows merely passed through gained
    // no count.
    EXPECT_EQ(column("select BARCODE || ' ' || CAST(COALESCE(\"CLOSE\",0) AS INTEGER) from ITEMS order by BARCODE"),
              (QStringList{"501 6", "502 7", "503 0", "504 0"}));

    // Starts on the last row, where Enter has nowhere to go, so the typed 5 shows in the grid
    // while the database still holds 0.
    grid->setCurrentIndex(grid->model()->index(3, purchase));
    type("5"); // BAGUETTE, the last row: the row is not left
    EXPECT_EQ(at(), std::pair(3, purchase));
    EXPECT_EQ(grid->currentIndex().data().toString(), "5");
    EXPECT_EQ(column("select CAST(COALESCE(PURCHASE,0) AS INTEGER) from ITEMS where BARCODE='504'"), QStringList{"0"});
    QTest::keyClicks(screen.FILTER, "bread");
    EXPECT_EQ(screen.FILTER->text(), "BREAD");
    // Filtering reads the grid again, so the waiting row has to be saved first or the 5 would be
    // lost. This is the one save here not caused by moving to another row.
    EXPECT_EQ(column("select CAST(COALESCE(PURCHASE,0) AS INTEGER) from ITEMS where BARCODE='504'"), QStringList{"5"});
    screen.items.fetchAll();
    QStringList shown;
    for (int row = 0; row < screen.items.rowCount(); ++row)
        shown.append(screen.items.valueAt(row, 0).toString());
    EXPECT_EQ(shown, (QStringList{"APPLE PIE", "BAGUETTE"}));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

} // namespace
