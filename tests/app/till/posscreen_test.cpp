// The till screen offscreen: its rights, the dispatch of keys by the till key settings, and a
// sale rung up by touch.

#include "app/data/dm.h"
#include "app/till/posscreen.h"
#include "platform/widgets/hinttitle.h"
#include "platform/firebird/query.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/linelist.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/delivereddb.h"
#include "tests/support/pictures.h"
#include "tests/support/testtdm.h"
#include "tests/support/runsql.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Screen = kova::TPOSfrm::Screen;
using Look = kova::ThemeManager::Look;

// The terminal number also names the till's work table: saleLines and the tests below write TEMPR2
// out in full, so another number here needs the same change there.
constexpr int terminalNo = 2;
// Names of USERS columns, split at spaces by open. The rights test takes one out by plain text
// removal, which would also cut into a longer name containing it: with ALLTABLES in this list,
// removing TABLES would leave ALL. Tests that need STAYDOWN or ALLTABLES append them.
const QString allRights = QStringLiteral("ERRORCORRECT RETURN DEBTSALE DEBTROC DEBTSTATE TABLES NOSALE REPRINTINV");

// Scripted dialogs that can also work a modal screen the till opens (open price, look-up).
struct TillDialogs : kova::ScriptedDialogs {
    int showModal(QDialog& screen) override
    {
        // The base runs even when a script is set, and its result is dropped: tests that set
        // onModal still expect the dialog's name in dialogs.screens.
        ScriptedDialogs::showModal(screen);
        // Without a script the dialog is answered with modalResult, so a test can accept or cancel
        // every dialog alike without working its controls.
        return onModal ? onModal(screen) : modalResult;
    }
    // Stays set until replaced, so a test that opens a second kind of dialog must swap the script
    // first, as the open price and look-up test does.
    std::function<int(QDialog&)> onModal;
};

// SetUp prepares the data module and the stock but no till. A test writes its settings, then calls
// open, which logs TILLY on and builds the till with a recording tender hook. Tests that need a
// sale really posted build a second till after open, which drops the hook.
class TillScreen : public ::testing::Test {
public: // the case tables reach the fixture through lambdas
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), settingsDir.filePath(QStringLiteral("kova.conf")), terminalNo);
        // Both settings are written before DataModuleCreate so that they are in place whenever the
        // start or the till reads them; printstate later shows the ON stored here.
        dm->reg1.writeString("VAT1", "15");
        dm->reg1.writeString("RECEIPTSTATUS", "ON");
        dm->DataModuleCreate();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a data module without its database.
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        for (const char* dept : {"Hot Drinks", "Sundries"})
            run("insert into DEPARTMENTS (NAME) values (:N)", {{"N", dept}});
        // Barcodes double as typed amounts: keys 1, 0, 1 build the entry 1.01, which the product
        // key takes as barcode 101. Espresso is inserted first, yet the items grid shows
        // Cappuccino first, so panel numbers follow the names and not this order.
        const struct {
            const char* barcode;
            const char* name;
            const char* department;
            double price;
        } items[] = {
            {"101", "Espresso", "Hot Drinks", 2.20},
            {"102", "Cappuccino", "Hot Drinks", 3.10},
            {"123", "Newspaper", "Sundries", 1.80},
            {"700", "Gift Voucher", "Sundries", 0},
        };
        // One price fills both PRICE and PROFFIT because COST is 0. A price of 0 turns into
        // OPENPRICE 'T', so the voucher is the one item that asks for its price.
        for (const auto& i : items)
            run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, POP, OPENPRICE)"
                " values (:B, :N, :D, :P, 0, :P, 'VAT RATE 1', 'F', :OP)",
                {{"B", i.barcode}, {"N", i.name}, {"D", i.department}, {"P", i.price},
                 {"OP", i.price == 0 ? "T" : "F"}});
    }

    // Logs on a user holding exactly the rights named, and opens the till for them.
    void open(const QString& rights)
    {
        // Deleting the user first lets a test call open once per case: the new row carries no
        // right over from the case before.
        run("delete from USERS where NAME='TILLY'");
        run("insert into USERS (NAME) values ('TILLY')");
        // A column name cannot be a statement parameter, so it is put into the text, in double
        // quotes that keep it exactly as written. Empty parts are skipped because removing a right
        // leaves two spaces in a row.
        for (const QString& right : rights.split(u' ', Qt::SkipEmptyParts))
            run(("update USERS set \"" + right + "\"='T' where NAME='TILLY'").toLatin1().constData());
        // The logon statement must stand on TILLY before the till is built, since loggedOnUser
        // takes the user from the data module.
        dm->logonusers.setSql(QStringLiteral("select * from USERS where NAME='TILLY'"));
        dm->logonusers.open();
        till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm));
        // With this hook a tender is only noted in tenders and no sale is posted, so tests can
        // check the type and tenderAmount while the sale stays as it was.
        till->tender = [this](const QString& type) { tenders.append(type); };
        till->FormActivate();
    }

    // Runs on the connection dm->db1. Lines of the current sale are read and changed on dm->worktx
    // instead, as in saleLines.
    void run(const char* sql, const SqlParams& params = {}) { runSql(dm->db1, sql, params); }

    int saleLines()
    {
        fb::Query q(dm->worktx);
        q.setSql(QStringLiteral("select count(*) from TEMPR2"));
        q.open();
        const int n = q.value(0).toInt();
        q.commit();
        return n;
    }

    // Past one tick of the till's 100 ms timer.
    static void waitForTimer()
    {
        // Timers fire only while events are processed, so this runs a nested event loop instead of
        // sleeping; 150 ms leaves 50 ms to spare over one tick.
        QEventLoop wait;
        QTimer::singleShot(150, &wait, &QEventLoop::quit);
        wait.exec();
    }

    // sendEvent delivers at once and needs no focus or shown window, so the key's effect is
    // complete on return. The event carries the key code and no text, so a digit has to be
    // recognised by its code.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(till.get(), &event);
    }

    // The name must be the object name of a label on the till, since the pointer found is used
    // unchecked.
    QString label(const char* name) { return till->findChild<QLabel*>(QLatin1String(name))->text(); }
    QString hint() { return till->findChild<kova::HintTitle*>(QStringLiteral("tit1"))->text(); }
    // Shown unless hidden by the till; controls of the screens not on top count as shown.
    bool shown(const char* caption) { return !till->button(QLatin1String(caption))->isHidden(); }
    kova::PanelGrid* grid(const char* name) { return till->findChild<kova::PanelGrid*>(QLatin1String(name)); }
    kova::LineList* saleList() { return till->findChild<kova::LineList*>(QStringLiteral("salelist")); }
    kova::Keypad* tenderKeypad()
    {
        // The keypad is found through its neighbour: from the amount label up two parents, then
        // down to the first keypad. Moving TENCAP to another depth in the layout breaks this; the
        // function keypad is reached from FUNCTLAB in the same way.
        return till->findChild<QLabel*>("TENCAP")->parentWidget()->parentWidget()->findChild<kova::Keypad*>();
    }

    // The keys on the tender keypad, then "Cash".
    void payCash(std::initializer_list<const char*> keys)
    {
        // The keys add to what the keypad already holds, as nothing clears it here. An empty list
        // presses "Cash" alone, which is how a refund is paid out.
        for (const char* key : keys)
            tenderKeypad()->button(QLatin1String(key))->click();
        till->button("Cash")->click();
    }

    // Touches a line of the sale list on the till as shown.
    void touchLine(int index)
    {
        // Showing the till and letting pending events run lays out the list, so that lineRect
        // returns the place the line really has.
        till->show();
        QApplication::processEvents();
        const QRect line = saleList()->lineRect(index);
        // The check keeps the click from landing on the centre of an empty rectangle. It ends only
        // this helper; the calling test goes on.
        ASSERT_FALSE(line.isEmpty()) << "line " << index << " is not in view";
        QTest::mouseClick(saleList(), Qt::LeftButton, {}, line.center());
    }

    // Touches the department, then the item, by their names (an item's first line).
    void touch(const char* department, const char* item)
    {
        // The department must come first, because its click is what fills the items grid with the
        // panels searched next.
        for (const auto& [gridName, caption] : {std::pair{"departments", department}, std::pair{"items", item}}) {
            kova::PanelGrid* g = grid(gridName);
            int panel = 0;
            // Only the page on display is searched, 21 panels at 7 by 3. An item's text has its
            // price on a second line, so "Cappuccino\n3.10" is matched by "Cappuccino" alone.
            while (panel < g->panelsPerPage() && g->panel(panel)->text().section(u'\n', 0, 0) != QLatin1String(caption))
                ++panel;
            ASSERT_LT(panel, g->panelsPerPage()) << caption;
            g->panel(panel)->click();
        }
    }

    // Members are destroyed from the last to the first: the till goes before the data module it
    // refers to, and that before the dialogs, the settings folder and the database.
    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    TillDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
    std::unique_ptr<kova::TPOSfrm> till;
    QStringList tenders;
};

TEST_F(TillScreen, OpensOnTheProductScreenWithTheDepartmentsAndAnEmptySale)
{
    open(allRights);
    EXPECT_EQ(till->screen(), Screen::Products);
    // Five pages, as many as the Screen values these tests use: Products, Tender, Functions,
    // Tables and Options.
    EXPECT_EQ(till->findChild<QStackedWidget*>()->count(), 5);
    EXPECT_EQ(grid("departments")->columns(), 7);
    EXPECT_EQ(grid("departments")->rows(), 3);
    EXPECT_EQ(grid("items")->columns(), 7);
    EXPECT_EQ(grid("items")->rows(), 3);
    EXPECT_EQ(grid("departments")->panel(0)->text(), "Hot Drinks");
    EXPECT_EQ(grid("departments")->panel(1)->text(), "Sundries");
    EXPECT_EQ(grid("items")->panel(0)->text(), "Cappuccino\n3.10") << "the first department's items at once";
    EXPECT_EQ(label("TOTAL"), "0.00");
    EXPECT_EQ(label("ITEMCOUNT"), "0");
    EXPECT_EQ(label("username"), "TILLY");
    EXPECT_EQ(label("userstatus"), "...");
    EXPECT_EQ(label("printstate"), "ON");
    // isVisibleTo asks whether the label would show if the till did, so the answer does not depend
    // on the till window itself being shown.
    EXPECT_FALSE(till->findChild<QLabel*>("STATUS")->isVisibleTo(till.get()));
    EXPECT_EQ(hint(), "The till is now ready for a sale, select a product to sell or scan a barcode");

    // Tender and Functions switch their screen on and back off; Products returns.
    till->button("Tender")->click();
    EXPECT_EQ(till->screen(), Screen::Tender);
    EXPECT_EQ(hint(),
              "The tender button displays a touch screen user input for acceping money at the till");
    till->button("Tender")->click();
    EXPECT_EQ(till->screen(), Screen::Products);
    till->button("Functions")->click();
    EXPECT_EQ(till->screen(), Screen::Functions);
    till->button("Tables")->click();
    EXPECT_EQ(till->screen(), Screen::Tables);
    till->button("Products")->click();
    EXPECT_EQ(till->screen(), Screen::Products);
}

TEST_F(TillScreen, RightsHideTheirControlsAndDisableTheirKeys)
{
    dm->reg1.writeString("NOSALEKEY", "F8");
    dm->reg1.writeString("RETURNKEY", "F9");
    dm->reg1.writeString("NEWTABKEY", "F10");
    const struct {
        const char* right;
        std::vector<const char*> controls;
        // Presses the right's key and tells whether its function ran; empty: the right has no key.
        std::function<bool(TillScreen&)> keyActed;
    } cases[] = {
        {"RETURN", {"Return"},
         [](TillScreen& t) {
             t.press(Qt::Key_F9);
             return t.till->sale().refundMode();
         }},
        {"DEBTSALE", {"Account"}, {}},
        {"DEBTROC", {"Acct Pay"}, {}},
        {"DEBTSTATE", {"Acct State"}, {}},
        {"TABLES",
         {"Tables", "Place O", "Bill Print", "Print the Bill", "New Table", "Pick up Table", "Place the order",
          "Show open tables"},
         [](TillScreen& t) {
             // The entry is an amount that is read as a table number without its decimal point:
             // 0.12 opens table 12.
             t.till->sale().setEntry(QStringLiteral("0.12"));
             t.press(Qt::Key_F10);
             const bool opened = t.till->sale().statusText() == "NEW TABLE 12 OPEN" && t.label("tablelable") == "12";
             // The result is taken before the entry is cleared. When the right is missing, F10
             // opens nothing and 0.12 could remain, which would spoil the caller's check for an
             // empty entry.
             t.till->sale().clearEntry();
             return opened;
         }},
        // No receipt printer is set up, so opening the drawer can only fail, which says it tried.
        {"NOSALE", {"No Sale"},
         [](TillScreen& t) {
             t.press(Qt::Key_F8);
             return t.dialogs.errors.contains("Printer not found");
         }},
        {"REPRINTINV", {"Re-Print an Invoice"}, {}},
    };
    for (const auto& c : cases) {
        for (const bool granted : {true, false}) {
            QString rights = allRights;
            if (!granted)
                rights.remove(QLatin1String(c.right));
            // Must be emptied for each case: a "Printer not found" left by the granted run would
            // make the F8 key seem to act in the run without the right.
            dialogs.errors.clear();
            open(rights);
            // Comparing with granted tests both directions at once: the control must show with the
            // right and be hidden without it.
            for (const char* control : c.controls)
                EXPECT_EQ(shown(control), granted) << c.right << " " << control;
            if (c.keyActed) {
                EXPECT_EQ(c.keyActed(*this), granted) << c.right;
                // A disabled key is still taken by its setting, not typed into the entry line.
                EXPECT_EQ(till->sale().entry(), "") << c.right;
            }
        }
    }
}

// A waiter's evening at one till: a table opened on the function keypad, its order placed, the
// table touched in the list to add more, the bill shown, two tables joined and the bill tendered.
TEST_F(TillScreen, ATableIsOpenedPlacedPickedUpJoinedBilledAndTendered)
{
    open(allRights + " STAYDOWN ALLTABLES");
    till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm)); // with the till's own tendering
    till->FormActivate();
    // Written straight to the database, as if another waiter had parked the order; TILLY joins
    // this table later and holds ALLTABLES.
    run("insert into CURTABLE (TABLENO, USERNAME) values (30, 'BEN')");
    run("insert into TABLEDATA (TABLENO, NAME, PRICE, QTY, BARCODE) values (30, 'Newspaper', 1.80, 1, '123')");
    const auto functionKeypad = [this] {
        return till->findChild<QLabel*>("FUNCTLAB")->parentWidget()->parentWidget()->findChild<kova::Keypad*>();
    };
    till->button("Functions")->click();
    for (const char* key : {"1", "2"})
        functionKeypad()->button(QLatin1String(key))->click();
    // The keys 1 and 2 stand as 0.12 on the function keypad, read as table 12. Opening the table
    // uses the amount up, so FUNCTLAB returns to 0.00.
    till->button("New Table")->click();
    EXPECT_EQ(label("tablelable"), "12");
    EXPECT_EQ(label("FUNCTLAB"), "0.00");
    EXPECT_EQ(till->screen(), Screen::Products);
    touch("Hot Drinks", "Espresso");
    // Placing moves the lines from the till's work table to the table's parked lines, which is why
    // saleLines drops to 0 and no table is current afterwards.
    till->button("Place O")->click();
    EXPECT_EQ(till->sale().statusText(), "ORDER PLACED");
    EXPECT_EQ(label("tablelable"), "...");
    EXPECT_EQ(saleLines(), 0);

    till->button("Tables")->click();
    ASSERT_EQ(till->screen(), Screen::Tables);
    EXPECT_EQ(grid("tables")->panel(0)->text(), "12\nTILLY");
    grid("tables")->panel(0)->click();
    EXPECT_EQ(label("tablelable"), "12") << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(till->screen(), Screen::Products);
    touch("Hot Drinks", "Cappuccino");
    till->button("Bill Print")->click();
    EXPECT_TRUE(dialogs.screens.contains("preview"));

    // "Join " places the order, then the ticked tables become the lowest one.
    dialogs.onModal = [](QDialog& screen) {
        // The boxes are named after their table numbers. Both must be ticked before "Join" is
        // clicked, and the script returns Accepted itself instead of passing on the dialog's
        // result.
        for (const char* box : {"table12", "table30"})
            screen.findChild<QCheckBox*>(QLatin1String(box))->setChecked(true);
        screen.findChild<kova::TouchButton*>("Join")->click();
        return int(QDialog::Accepted);
    };
    till->button("Tables")->click();
    // The trailing space belongs to the caption that button looks up; the button inside the dialog
    // is "Join" without it.
    till->button("Join ")->click();
    EXPECT_TRUE(dialogs.screens.contains("jointables"));
    EXPECT_EQ(label("tablelable"), "...");
    EXPECT_EQ(firstColumn(dm->db1, "select TABLENO || ' ' || USERNAME from CURTABLE"), QStringList("12 TILLY"));

    grid("tables")->panel(0)->click();
    EXPECT_EQ(label("TOTAL"), "7.10") << "espresso, cappuccino and the newspaper of table 30";
    // The keys 1, 0, 00 make 1000 cents. 10.00 less 2.20 + 3.10 + 1.80 = 7.10 leaves the change of
    // 2.90.
    payCash({"1", "0", "00"});
    EXPECT_EQ(label("CHANGE"), "2.90") << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(label("tablelable"), "...");
    EXPECT_TRUE(firstColumn(dm->db1, "select TABLENO from CURTABLE").isEmpty());
    EXPECT_TRUE(firstColumn(dm->db1, "select TABLENO from TABLEDATA").isEmpty());
}

TEST_F(TillScreen, TheFirstSettingInOrderTakesAKeyTwoFunctionsShare)
{
    const struct {
        const char* first;
        const char* second;
        std::function<void(TillScreen&)> check;
    } cases[] = {
        {"EXITKEY", "CLEARKEY",
         [](TillScreen& t) {
             EXPECT_EQ(t.dialogs.questions, QStringList{"Are you sure you want to exit ?"});
             // Answered No: the till stays open with the entry as typed.
             EXPECT_EQ(t.till->sale().entry(), "0.01");
         }},
        {"CASHKEY", "PRODUCTKEY",
         [](TillScreen& t) {
             EXPECT_EQ(t.tenders, QStringList{"CASH"});
             EXPECT_EQ(t.till->tenderAmount(), 1);
             EXPECT_EQ(t.saleLines(), 0);
         }},
        {"CHQKEY", "RECEIPTONOFFKEY",
         [](TillScreen& t) {
             EXPECT_EQ(t.tenders, QStringList{"CHEQUE"});
             EXPECT_EQ(t.label("printstate"), "ON");
         }},
        {"RETURNKEY", "CLEARKEY",
         [](TillScreen& t) {
             // Return with something typed leaves refund mode off; clear did not run either.
             EXPECT_FALSE(t.till->sale().refundMode());
             EXPECT_EQ(t.till->sale().entry(), "0.01");
         }},
        {"MULTIPLY", "PRODUCTKEY",
         [](TillScreen& t) {
             // The multiplier takes the entry as it stands, with its decimals: one typed digit
             // gives 0.01 and not 1.
             EXPECT_DOUBLE_EQ(t.till->sale().multiplier(), 0.01);
             EXPECT_EQ(t.saleLines(), 0);
         }},
    };
    for (const auto& c : cases) {
        // Both settings name the same key, so F4 could run either function; each check looks for
        // the effect of the first and for no trace of the second.
        dm->reg1.writeString(c.first, "F4");
        dm->reg1.writeString(c.second, "F4");
        tenders.clear();
        dialogs.questions.clear();
        open(allRights);
        // One digit makes the entry 0.01, which tells the functions apart: clearing would empty
        // it, cash tenders 1 cent, and multiply takes it as 0.01.
        press(Qt::Key_1);
        press(Qt::Key_F4);
        SCOPED_TRACE(std::string(c.first) + " before " + c.second);
        c.check(*this);
        // Both settings are emptied so that F4 is bound to just two functions in the next case; a
        // leftover one could take the key first.
        dm->reg1.writeString(c.first, "");
        dm->reg1.writeString(c.second, "");
    }
}

TEST_F(TillScreen, DigitKeysBuildTheEntryUnlessADigitIsBoundToAFunction)
{
    dm->reg1.writeString("PRODUCTKEY", "Enter");
    open(allRights);
    // Digits enter from the right as cents: 0.01, 0.12, 1.25, 12.50. While an entry is typed,
    // TOTAL shows it.
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_5, Qt::Key_0})
        press(key);
    EXPECT_EQ(till->sale().entry(), "12.50");
    EXPECT_EQ(label("TOTAL"), "12.50");

    // A letter makes the entry no number: error look and a red STATUS.
    press(Qt::Key_A);
    EXPECT_EQ(dm->sm1.look(), Look::Error);
    auto* status = till->findChild<QLabel*>("STATUS");
    EXPECT_TRUE(status->isVisibleTo(till.get()));
    EXPECT_EQ(status->text(), "Error, value incorrect");
    // With the bytes in the order blue, green, red, the lowest is red, so 255 is pure red, which
    // name() writes as #ff0000.
    const QString red = QStringLiteral("color: %1;").arg(kova::fromBgr(255).name());
    EXPECT_TRUE(status->styleSheet().contains(red));
    // It blinks: the text goes dark and comes back; when dark, no plate is left standing either.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString style = status->styleSheet();
            return !style.contains(red) && style.contains(QLatin1String("background-color: transparent"));
        },
        2000));
    // Waiting first for the dark phase and then for red again proves a full blink; a single look
    // at a fixed moment could hit either phase. qWaitFor processes events meanwhile, so the
    // blinking can go on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->styleSheet().contains(red); }, 2000));

    // 1.01 and the product key: Espresso rung up.
    for (int key : {Qt::Key_1, Qt::Key_0, Qt::Key_1, Qt::Key_Return})
        press(key);
    // The digits after the error began a new entry. Had the 12.50 or the letter stayed in it, the
    // product key would not have found barcode 101.
    EXPECT_EQ(saleLines(), 1);
    EXPECT_EQ(label("TOTAL"), "2.20");

    // The cash key on "9": 9 tenders instead of being typed.
    dm->reg1.writeString("CASHKEY", "9");
    // CASHKEY was written after the till was opened and still applies to these presses. The 2
    // makes 0.02, then 9 tenders those 2 cents and leaves the entry alone; typed as a digit it
    // would have made 0.29.
    press(Qt::Key_2);
    press(Qt::Key_9);
    EXPECT_EQ(tenders, QStringList{"CASH"});
    EXPECT_EQ(till->tenderAmount(), 2);
    EXPECT_EQ(till->sale().entry(), "0.02");
}

// Item buttons show their name and price, and their picture unless ITEMPIC is off.
TEST_F(TillScreen, ItemButtonsShowTheirPriceAndTheirPictureUnlessItempicIsOff)
{
    // Espresso alone gets a picture; the item's panel is number 1 because Cappuccino comes before
    // it by name.
    run("update ITEMS set PIC=:PIC where BARCODE='101'", {{"PIC", productPicture(1)}});
    const struct {
        const char* itempic; // nullptr: not set
        bool picture;
    } cases[] = {{nullptr, true}, {"TRUE", true}, {"FALSE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itempic ? c.itempic : "not set");
        // Deleting the value tests the default, which shows pictures. Each case opens a new till
        // after its setting is in place.
        if (c.itempic)
            dm->reg1.writeString("ITEMPIC", c.itempic);
        else
            dm->reg1.deleteValue("ITEMPIC");
        open(allRights);
        grid("departments")->panel(0)->click(); // Hot Drinks
        kova::TouchButton* espresso = grid("items")->panel(1);
        EXPECT_EQ(espresso->text(), "Espresso\n2.20");
        EXPECT_EQ(!espresso->picture().isNull(), c.picture);
        EXPECT_EQ(grid("items")->panel(0)->text(), "Cappuccino\n3.10");
    }
}

TEST_F(TillScreen, TouchingAnItemWritesALineAndShowsTheTotal)
{
    open(allRights);
    touch("Hot Drinks", "Cappuccino");
    touch("Hot Drinks", "Espresso");
    ASSERT_EQ(saleLines(), 2);
    // 3.10 + 2.20 = 5.30.
    EXPECT_EQ(label("TOTAL"), "5.30");
    EXPECT_EQ(label("ITEMCOUNT"), "2");
    EXPECT_EQ(label("linename"), "Espresso");
    ASSERT_EQ(saleList()->lines().size(), 2);
    EXPECT_EQ(saleList()->lines()[0].text, "Cappuccino");
    EXPECT_EQ(saleList()->lines()[1].text, "Espresso");
    EXPECT_EQ(saleList()->current(), 1) << "the newest line";

    // Quantity 3 from the function keypad applies to the next line.
    till->button("Functions")->click();
    // "Qty (X)" takes its quantity from this label, so setting the text stands in for typing 3, 0,
    // 0. The next item then adds 3 x 1.80 = 5.40 to 5.30, giving 10.70.
    till->findChild<QLabel*>("FUNCTLAB")->setText("3.00");
    till->button("Qty (X)")->click();
    touch("Sundries", "Newspaper");
    EXPECT_EQ(label("TOTAL"), "10.70");
}

// A touch aimed at a button lands on it whichever buttons the till shows at the moment.
TEST_F(TillScreen, ButtonsKeepTheirPlacesWhenOthersAppearOrGo)
{
    open(allRights);
    till->show();
    const QStringList captions = {"Tender", "Functions", "Products", "Tables", "Log Out", "Prt on/off",
                                  "Place O", "Bill Print", "Acct Pay", "Acct State"};
    auto places = [&] {
        // A button shown or hidden changes the layout only once pending events are processed, so
        // positions are read after that.
        QApplication::processEvents();
        QStringList result;
        for (const QString& caption : captions) {
            // Positions are taken relative to the till and not to the button's parent, so a
            // container that moves with its buttons is noticed too.
            const QPoint at = till->button(caption)->mapTo(till.get(), QPoint(0, 0));
            const QSize size = till->button(caption)->size();
            result.append(QStringLiteral("%1 at %2,%3 %4x%5")
                              .arg(caption).arg(at.x()).arg(at.y()).arg(size.width()).arg(size.height()));
        }
        return result;
    };
    const QStringList before = places();
    touch("Hot Drinks", "Espresso");
    ASSERT_TRUE(shown("Error Correct...."));
    EXPECT_EQ(places(), before) << "\"Error Correct....\" shown";
    till->button("Error Correct....")->click();
    ASSERT_FALSE(shown("Error Correct...."));
    EXPECT_EQ(places(), before) << "\"Error Correct....\" hidden again";
}

// The sale list: a line to a row with its quantity, name and value; a return and a corrected
// line marked as such, the corrected one where it was rung until the sale ends.
TEST_F(TillScreen, TheSaleListMarksReturnsAndCorrectedLines)
{
    open(allRights + " STAYDOWN");
    till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm)); // with the till's own tendering
    till->FormActivate();
    touch("Hot Drinks", "Cappuccino");
    till->button("Functions")->click();
    till->findChild<QLabel*>("FUNCTLAB")->setText("3.00");
    till->button("Qty (X)")->click();
    touch("Hot Drinks", "Espresso");
    till->button("Return")->click();
    touch("Sundries", "Newspaper");
    // The second press turns refund mode off again, so the newspaper is the one line rung up as a
    // return.
    till->button("Return")->click();
    // "Error Correct...." works on the current line, which is the newspaper just rung up; touching
    // row 1 makes it the espresso line.
    touchLine(1);
    till->button("Error Correct....")->click();

    using Line = kova::LineList::Line;
    using Mark = kova::LineList::Mark;
    // The corrected line keeps its row, quantity and value of 6.60 for display but no longer
    // counts: the total is 3.10 - 1.80 = 1.30.
    EXPECT_EQ(saleList()->lines(), (QList<Line>{{"1", "Cappuccino", "3.10", Mark::None, ""},
                                                {"3", "Espresso", "6.60", Mark::Struck, "VOID"},
                                                {"-1", "Newspaper", "-1.80", Mark::Alert, "RETURN"}}));
    EXPECT_EQ(label("TOTAL"), "1.30");

    touchLine(1); // a corrected line is no line of the sale
    EXPECT_EQ(label("linename"), "Newspaper");

    payCash({"5", "00"});
    ASSERT_EQ(saleLines(), 0) << dialogs.errors.join("\n").toStdString();
    // The struck line goes as well: it stays in the list only for as long as its sale.
    EXPECT_TRUE(saleList()->lines().isEmpty());
}

TEST_F(TillScreen, TenderAndFunctionScreensWorkTheirKeypads)
{
    open(allRights);
    auto keypad = [this](const char* amountLabel) {
        return till->findChild<QLabel*>(QLatin1String(amountLabel))->parentWidget()->parentWidget()
            ->findChild<kova::Keypad*>();
    };
    const struct {
        // Each case presses the keys in turn and then compares the label. "00" shifts two places
        // at once, so 5 then 00 goes from 0.05 to 5.00.
        const char* label;
        const char* keys;
        const char* shown;
    } cases[] = {
        {"TENCAP", "1 2 5 0", "12.50"},
        {"TENCAP", "5 00", "5.00"},
        {"FUNCTLAB", "1 2 5 0", "12.50"},
        {"FUNCTLAB", "5 00", "5.00"},
        {"FUNCTLAB", "7 CL", "0.00"},
    };
    for (const auto& c : cases) {
        kova::Keypad* k = keypad(c.label);
        // The keypad keeps its amount from one case to the next, so each case starts by clearing
        // it.
        k->button("CL")->click();
        for (const QString& key : QString::fromLatin1(c.keys).split(u' '))
            k->button(key)->click();
        EXPECT_EQ(label(c.label), c.shown) << c.label << " " << c.keys;
    }

    // Cash tenders the tender keypad's amount.
    keypad("TENCAP")->button("CL")->click();
    for (const char* key : {"2", "0", "00"})
        keypad("TENCAP")->button(key)->click();
    till->button("Cash")->click();
    EXPECT_EQ(tenders, QStringList{"CASH"});
    // The amount is in cents: 2, 0, 00 make 20.00, which is 2000.
    EXPECT_EQ(till->tenderAmount(), 2000);

    // Manager: the first press makes the status Cashier and clears the function keypad.
    keypad("FUNCTLAB")->button("4")->click();
    till->button("Manager")->click();
    EXPECT_EQ(label("userstatus"), "Cashier");
    EXPECT_EQ(label("FUNCTLAB"), "0.00");

    // Receipt on/off and Prt on/off turn the stored switch.
    till->button("Receipt on/off")->click();
    // The label and the stored value are written differently: "Off" on the screen, "OFF" in the
    // settings. At the start printstate showed the stored "ON"; after a turn it reads "On".
    EXPECT_EQ(label("printstate"), "Off");
    EXPECT_EQ(dm->reg1.readString("RECEIPTSTATUS"), "OFF");
    till->button("Prt on/off")->click();
    EXPECT_EQ(label("printstate"), "On");

    // Return on the function screen turns refund mode on and off.
    till->button("Return")->click();
    EXPECT_TRUE(till->sale().refundMode());
    EXPECT_EQ(label("STATUS"), "REFUND MODE");
    till->button("Return")->click();
    EXPECT_FALSE(till->sale().refundMode());
}

TEST_F(TillScreen, CashCompletesTheSaleAndShowsTheChange)
{
    open(allRights + " STAYDOWN");
    till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm)); // with the till's own tendering
    till->FormActivate();
    touch("Hot Drinks", "Cappuccino");
    touch("Hot Drinks", "Espresso");
    kova::Keypad* keypad =
        till->findChild<QLabel*>("TENCAP")->parentWidget()->parentWidget()->findChild<kova::Keypad*>();
    for (const char* key : {"1", "0", "00"})
        keypad->button(key)->click();
    till->button("Cash")->click();
    EXPECT_EQ(saleLines(), 0) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(label("TENDERED"), "10.00");
    // 10.00 tendered less 3.10 + 2.20 = 5.30 leaves 4.70.
    EXPECT_EQ(label("CHANGE"), "4.70");
    EXPECT_EQ(label("TOTAL"), "4.70") << "the total shows the change";
    EXPECT_EQ(label("TENCAP"), "0.00");
    EXPECT_EQ(label("ITEMCOUNT"), "0");
    // This user holds STAYDOWN, and the finished sale does not ask for a log off.
    EXPECT_FALSE(till->logOffRequested());

    // The next sale's first line shows its own total again.
    touch("Hot Drinks", "Espresso");
    EXPECT_EQ(label("TOTAL"), "2.20");

    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("select count(*), sum(PRICE), max(TTYPE) from JOURNAL"));
    q.open();
    EXPECT_EQ(q.value(0).toInt(), 3) << "two lines and the closing row";
    // The sum covers all three rows and still equals the two lines, so the closing row adds
    // nothing to PRICE.
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 5.30);
    EXPECT_EQ(q.value(2).toString(), "CASH");
}

// After a sale with change, a return rung up from the function screen: the total follows the
// new sale, the look shows refund mode while it is on, and the refund ends with its sale.
TEST_F(TillScreen, AfterASaleTheTotalAndTheLookFollowTheNextSale)
{
    open(allRights + " STAYDOWN");
    till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm)); // with the till's own tendering
    till->FormActivate();
    touch("Hot Drinks", "Cappuccino");
    // The keys 6, 3, 0 make 6.30, and 6.30 - 3.10 leaves 3.20 in change.
    payCash({"6", "3", "0"});
    ASSERT_EQ(saleLines(), 0) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(label("TOTAL"), "3.20") << "the change";

    till->button("Functions")->click();
    till->button("Return")->click();
    till->button("Products")->click();
    // Changing screens and turning refund mode on leave the last sale's figures standing; it is
    // the first new line that resets them.
    EXPECT_EQ(label("TENDERED"), "6.30");
    EXPECT_EQ(label("CHANGE"), "3.20");
    touch("Hot Drinks", "Espresso");
    EXPECT_EQ(label("TOTAL"), "-2.20");
    EXPECT_EQ(label("TENDERED"), "0.00") << "the last sale's, until the next one has a line";
    EXPECT_EQ(label("CHANGE"), "0.00");
    EXPECT_EQ(dm->sm1.look(), Look::Refund);
    press(Qt::Key_Delete); // no function: typed, and no number
    EXPECT_EQ(label("TOTAL"), "-2.20");
    EXPECT_EQ(dm->sm1.look(), Look::Error);
    tenderKeypad()->button("CL")->click();
    EXPECT_EQ(dm->sm1.look(), Look::Refund) << "back from the error to the mode the till is in";

    // No amount is entered: a total of -2.20 has nothing to be tendered, and "Cash" alone
    // completes the refund.
    payCash({});
    ASSERT_EQ(saleLines(), 0) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(label("TOTAL"), "2.20") << "the refund paid out";
    EXPECT_FALSE(till->sale().refundMode());
    EXPECT_EQ(dm->sm1.look(), Look::Normal);
    touch("Hot Drinks", "Espresso");
    EXPECT_EQ(label("TOTAL"), "2.20") << "sold, not returned";
}

TEST_F(TillScreen, TheSaleIsTheUsersTheTillWasOpenedFor)
{
    open(allRights + " STAYDOWN");
    till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm)); // with the till's own tendering
    till->FormActivate();
    // Another screen moves the logon statement to someone else while the till is open.
    dm->logonusers.setSql(QStringLiteral("select * from USERS where NAME='MANAGER'"));
    dm->logonusers.open();
    // Activating again gives the till a chance to read the user anew; it must keep the one it was
    // built with.
    till->FormActivate();
    EXPECT_EQ(label("username"), "TILLY");
    touch("Hot Drinks", "Espresso");
    touch("Hot Drinks", "Espresso");
    kova::Keypad* keypad =
        till->findChild<QLabel*>("TENCAP")->parentWidget()->parentWidget()->findChild<kova::Keypad*>();
    for (const char* key : {"5", "00"})
        keypad->button(key)->click();
    till->button("Cash")->click();
    ASSERT_EQ(saleLines(), 0) << dialogs.errors.join("\n").toStdString();

    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("select distinct USERS from JOURNAL"));
    q.open();
    q.fetchAll();
    // With distinct, a row under another user or with none would appear as a second row, so one
    // row proves that all of them carry the same name.
    ASSERT_EQ(q.rowCount(), 1);
    EXPECT_EQ(q.value(0).toString(), "TILLY") << "every line and the closing row";
}

TEST_F(TillScreen, AnItemWithOptionsOffersThemOnThePopUpScreen)
{
    run("insert into DEPARTMENTS (NAME) values ('Mains')");
    // The burger's POPS and the chips' CALLGROUP hold the same word, SIDES, and that links the
    // item to its options. The chips also have POP 'T', unlike the ordinary items.
    run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, POP, OPENPRICE, POPS)"
        " values ('405', 'Burger', 'Mains', 12.90, 0, 12.90, 'VAT RATE 1', 'F', 'F', 'SIDES')");
    run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, POP, OPENPRICE, CALLGROUP)"
        " values ('911', 'Chips', 'Mains', 1.50, 0, 1.50, 'VAT RATE 1', 'T', 'F', 'SIDES')");
    open(allRights);
    touch("Mains", "Burger");
    EXPECT_EQ(till->screen(), Screen::Options);
    EXPECT_EQ(grid("options")->panel(0)->text(), "Chips\n1.50");
    grid("options")->panel(0)->click();
    EXPECT_EQ(till->screen(), Screen::Products);
    EXPECT_EQ(saleLines(), 2);
    // 12.90 + 1.50 = 14.40: the option is a line of its own with its own price.
    EXPECT_EQ(label("TOTAL"), "14.40");

    // Options offered need not be taken: the screen buttons still lead away, and the next
    // burger offers them again.
    touch("Mains", "Burger");
    EXPECT_EQ(till->screen(), Screen::Options);
    till->button("Tender")->click();
    EXPECT_EQ(till->screen(), Screen::Tender);
    till->button("Products")->click();
    EXPECT_EQ(till->screen(), Screen::Products);
    touch("Mains", "Burger");
    EXPECT_EQ(till->screen(), Screen::Options);
}

TEST_F(TillScreen, OpenPriceAndLookUpDialogsRingUpWhatTheyGive)
{
    dm->reg1.writeString("LOOKUPKEY", "F3");
    dm->reg1.writeString("PRODUCTKEY", "Enter");
    open(allRights);

    // An open-price item asks for its price: 1, 5, 0, 0 and Enter make 15.00.
    dialogs.onModal = [](QDialog& screen) {
        auto* keypad = screen.findChild<kova::Keypad*>();
        for (const char* key : {"1", "5", "0", "0", "Enter"})
            keypad->button(QLatin1String(key))->click();
        // Passing on the dialog's own result means that "Enter" on the keypad must really have
        // accepted it, or nothing would be rung up.
        return screen.result();
    };
    touch("Sundries", "Gift Voucher");
    EXPECT_EQ(dialogs.screens, QStringList{"openprice"});
    EXPECT_EQ(label("TOTAL"), "15.00");

    // The look-up key: "Cap" narrows the list, the product key rings the item up.
    dialogs.onModal = [](QDialog& screen) {
        auto* search = screen.findChild<QLineEdit*>("search");
        search->setText("Cap");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes to the search box inside the dialog and not to the till, so the look-up
        // itself has to know that Enter is the product key.
        QApplication::sendEvent(search, &enter);
        return screen.result();
    };
    press(Qt::Key_F3);
    EXPECT_EQ(dialogs.screens, (QStringList{"openprice", "lookup"}));
    EXPECT_EQ(label("linename"), "Cappuccino");
    // 15.00 for the voucher and 3.10 for the cappuccino.
    EXPECT_EQ(label("TOTAL"), "18.10");
    EXPECT_EQ(saleLines(), 2);
}

// The till fills the screen, and so does each dialog it opens over it.
TEST_F(TillScreen, TheTillAndItsDialogsFillTheScreen)
{
    dm->reg1.writeString("LOOKUPKEY", "F3");
    open(allRights);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(till->geometry(), screen);
    QMap<QString, QRect> dialogGeometry;
    // The geometry is read while the dialog is open, since it need not exist afterwards. Rejected
    // leaves the sale unchanged, so the second dialog opens over the same till.
    dialogs.onModal = [&](QDialog& dialog) {
        dialogGeometry.insert(dialog.objectName(), dialog.geometry());
        return int(QDialog::Rejected);
    };
    touch("Sundries", "Gift Voucher");
    press(Qt::Key_F3);
    ASSERT_EQ(dialogs.screens, (QStringList{"openprice", "lookup"}));
    for (const QString& name : dialogs.screens)
        EXPECT_EQ(dialogGeometry.value(name), screen) << name.toStdString();
}

TEST_F(TillScreen, ErrorCorrectFollowsTheCurrentLineAndLogOutWaitsForAnEmptySale)
{
    open(allRights);
    touch("Hot Drinks", "Espresso");
    touch("Hot Drinks", "Cappuccino");
    waitForTimer();
    EXPECT_TRUE(shown("Error Correct...."));

    // The first line was sent to the kitchen: with the cursor on it the button goes.
    runSql(dm->worktx, "update TEMPR2 set PLACED='T' where BARCODE='101'");
    kova::Sale& sale = till->sale();
    // The row was changed directly in the work table, so the sale must read it again before the
    // till can know that the line was placed.
    sale.refresh();
    touchLine(0);
    waitForTimer();
    EXPECT_FALSE(shown("Error Correct...."));

    till->button("Log Out")->click();
    EXPECT_EQ(dialogs.errors, QStringList{"A log out is not possible with items on the journal"});
    // A result of 0 means the till's dialog was not accepted: the log out was refused and the till
    // stays open.
    EXPECT_EQ(till->result(), 0);

    // Corrected line by line, the sale empties and the till may close.
    touchLine(1);
    till->button("Error Correct....")->click();
    EXPECT_EQ(saleLines(), 1);
    EXPECT_EQ(label("ITEMCOUNT"), "1");
    // The remaining line was placed and is not offered for correction, so it is removed directly.
    // The sale is not refreshed first, so tryClose has to notice the empty table by itself.
    runSql(dm->worktx, "delete from TEMPR2");
    EXPECT_TRUE(till->tryClose());
    EXPECT_EQ(till->result(), QDialog::Accepted);
}

} // namespace

namespace {

// Account business on the till: the account dialogs answered with their last debtor (Accept
// without touching a panel), the till's own tendering and debtor posting.
class AccountTill : public TillScreen {
protected:
    void SetUp() override
    {
        // The base must run first: it creates the data module whose connection the inserts below
        // use.
        TillScreen::SetUp();
        // Pier Kiosk is inserted first but comes last by name, so a dialog that kept the order of
        // entry would end on the other debtor.
        run("insert into DEBTORS (DEBTORNO, NAME1) values (7, 'Pier Kiosk')");
        run("insert into DEBTORS (DEBTORNO, NAME1) values (4, 'Harbour Cafe')");
        open(allRights + " STAYDOWN");
        till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm)); // with the till's own tendering
        till->FormActivate();
        dialogs.modalResult = QDialog::Accepted;
    }

    bool payingOnAccount() const { return till->payingDebtor().has_value(); }
    bool gridsShown() { return !grid("departments")->isHidden() && !grid("items")->isHidden(); }
    // One text per row in posting order: debtor number, value of the line, balance after it.
    QStringList debtorRows()
    {
        return firstColumn(dm->db1, "select DEBTORNO || '|' || LINEVALUE || '|' || TOTAL from DEBTORJNL order by SEQNO");
    }
};

TEST_F(AccountTill, AcctPayTakesAPaymentForTheChosenDebtor)
{
    run("insert into DEBTORS (DEBTORNO, NAME1) values (9, 'Zephyr Hotel')"); // last by name
    // Puts an earlier debt of 250.00 on the account, so that both the outstanding amount in STATUS
    // and the new balance can be checked.
    run("insert into DEBTORJNL (DEBTORNO, TOTAL, LINEVALUE, ENDOFSALE) values (9, 250, 250, 'T')");
    till->button("Acct Pay")->click();
    EXPECT_TRUE(dialogs.screens.contains("selectaccount1"));
    EXPECT_EQ(till->screen(), Screen::Tender);
    EXPECT_TRUE(till->button("Account")->isHidden());
    EXPECT_FALSE(gridsShown());
    ASSERT_TRUE(payingOnAccount()) << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(label("STATUS"), "Zephyr Hotel outstanding = " + kova::currencyText(25000));

    // The keys 1, 0, 0, 00 make 10000 cents. The payment is posted as -100.00, which takes the
    // balance from 250.00 to 150.00.
    payCash({"1", "0", "0", "00"});
    EXPECT_THAT(debtorRows(), ::testing::ElementsAre("9|250.00|250.00", "9|-100.00|150.00"));
    EXPECT_FALSE(payingOnAccount()) << "the flag goes off after the payment";
    EXPECT_TRUE(gridsShown());
    EXPECT_FALSE(till->button("Account")->isHidden());
    // The payment leaves a single journal row, with no line beside it. The cast makes the account
    // number print as plain 9.
    EXPECT_EQ(firstColumn(dm->db1, "select TTYPE || '|' || cast(ACCOUNTNO as integer) from JOURNAL"),
              QStringList({"CASH|9"}));
}

TEST_F(AccountTill, EveryButtonThatMovesOnDropsAPaymentNotTendered)
{
    // Each round starts a payment afresh with "Acct Pay". "Tender" is included although the till
    // is already on that screen. "Log Out" comes last because with no lines on the sale it may
    // close the till.
    for (const char* caption : {"Products", "Tender", "Functions", "Tables", "Bill Print", "Place O", "Log Out"}) {
        SCOPED_TRACE(caption);
        till->button("Acct Pay")->click();
        ASSERT_TRUE(payingOnAccount());
        till->button(QLatin1String(caption))->click();
        EXPECT_FALSE(payingOnAccount());
        EXPECT_TRUE(gridsShown());
        EXPECT_FALSE(till->button("Account")->isHidden());
    }
}

TEST_F(AccountTill, AfterAcctPayAndProductsTheNextTenderIsAnOrdinarySale)
{
    till->button("Acct Pay")->click();
    till->button("Products")->click();
    touch("Hot Drinks", "Espresso");
    payCash({"5", "00"});
    EXPECT_EQ(saleLines(), 0) << dialogs.errors.join('\n').toStdString();
    EXPECT_TRUE(debtorRows().isEmpty()) << "no payment was made";
    // Rows with a TOTAL are closing rows; account number 0 on this one shows that the dropped
    // payment's debtor did not carry over.
    EXPECT_EQ(firstColumn(dm->db1, "select TTYPE || '|' || cast(ACCOUNTNO as integer) from JOURNAL where TOTAL is not null"),
              QStringList({"CASH|0"}));
}

TEST_F(AccountTill, CancellingThePaymentDialogLeavesTheFlagOff)
{
    // Overrides the Accepted set in SetUp, so the account dialog is cancelled.
    dialogs.modalResult = QDialog::Rejected;
    till->button("Acct Pay")->click();
    EXPECT_FALSE(payingOnAccount());
    EXPECT_TRUE(gridsShown());
    EXPECT_FALSE(till->button("Account")->isHidden());
    // Without the right to sell on account, "Account" stays away.
    open("DEBTROC STAYDOWN");
    till = std::make_unique<kova::TPOSfrm>(*dm, kova::loggedOnUser(*dm));
    till->FormActivate();
    till->button("Acct Pay")->click();
    // Ending or cancelling a payment must bring "Account" back only for a user who has DEBTSALE;
    // this one holds DEBTROC and STAYDOWN.
    EXPECT_TRUE(till->button("Account")->isHidden());
}

TEST_F(AccountTill, AccountSellsTheSaleOnTheChosenAccount)
{
    touch("Hot Drinks", "Cappuccino");
    touch("Hot Drinks", "Espresso");
    till->button("Tender")->click();
    till->button("Account")->click();
    EXPECT_TRUE(dialogs.screens.contains("selectaccount"));
    EXPECT_EQ(saleLines(), 0) << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(till->screen(), Screen::Products);
    EXPECT_EQ(label("TENCAP"), kova::currencyText(0));
    // Pier Kiosk is last by name.
    EXPECT_THAT(debtorRows(), ::testing::ElementsAre("7|3.10|3.10", "7|2.20|5.30", "7|0.00|5.30"));
    EXPECT_EQ(firstColumn(dm->db1, "select distinct TTYPE || '|' || ACCOUNTNAME1 from JOURNAL"),
              QStringList({"ACCOUNT|Pier Kiosk"}));

    dialogs.modalResult = QDialog::Rejected;
    touch("Hot Drinks", "Espresso");
    till->button("Account")->click();
    EXPECT_EQ(saleLines(), 1) << "cancelled: the sale stays open";
}

TEST_F(AccountTill, AcctStatePrintsOnlyBetweenSales)
{
    touch("Hot Drinks", "Espresso");
    till->button("Acct State")->click();
    EXPECT_FALSE(dialogs.screens.contains("selectaccount2")) << "the sale has lines: nothing happens";
    EXPECT_EQ(saleLines(), 1);

    till->button("Tender")->click();
    payCash({"5", "00"});
    ASSERT_EQ(saleLines(), 0);
    dialogs.errors.clear(); // the sale's receipt has no printer here
    till->button("Acct State")->click();
    EXPECT_TRUE(dialogs.screens.contains("selectaccount2"));
    // The list runs from the start of the test, so two entries also prove that the first press,
    // made during a sale, opened nothing.
    EXPECT_EQ(dialogs.screens.size(), 2) << "the dialog and the statement's preview: "
                                         << dialogs.screens.join(',').toStdString();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    // The statement puts its rows in the work table that also holds a sale's lines; left there,
    // they would turn up on the next sale.
    EXPECT_EQ(saleLines(), 0) << "the statement's rows are gone";
}

} // namespace
