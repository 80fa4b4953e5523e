// The screen kit put together the way the back office uses it, in every style (the till itself
// is shown by its own gallery). Each screen is checked for touch targets a finger can hit and
// captions that fit their buttons. With KOVA_SCREENSHOTS set to a folder, every screen is also
// saved there as a PNG to look at.

#include "platform/widgets/navpane.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/pictures.h"
#include "tests/support/screenshots.h"
#include "tests/support/tempdb.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using kova::PanelGrid;
using kova::ThemeManager;
using kova::TouchButton;

constexpr QSize designSize{1360, 768};

// Expanding in both directions lets the buttons of a row share all the room the layout has. The
// parent owns the button.
TouchButton* button(const QString& caption, QWidget* parent)
{
    auto* b = new TouchButton(caption, parent);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return b;
}

QPixmap picture(int index, int size)
{
    QPixmap p;
    p.loadFromData(productPicture(index, {size, size}));
    return p;
}

// Departments and items with pictures.
class Shop {
public:
    // Creates and fills both tables, then leaves the two queries open for the grids to read. There
    // are 14 departments, which fit the 4 by 4 grid on one page, and 23 items, which overflow the
    // 5 by 4 grid, so a screen shows a grid with more pages as well as one without.
    Shop()
    {
        t.db.executeScript(QStringLiteral(
            "create table DEPARTMENTS (NAME varchar(50));"
            "create table ITEMS (NAME varchar(50), PRICE numeric(18,4), PIC blob sub_type 0);"));
        fb::Query insert(t.db);
        insert.setSql(QStringLiteral("insert into DEPARTMENTS (NAME) values (:NAME)"));
        for (const char* name : {"Hot Drinks", "Cold Drinks", "Starters", "Mains", "Desserts", "Sides", "Kids",
                                 "Wine", "Beer", "Spirits", "Specials", "Bakery", "Deli", "Snacks"}) {
            insert.setParam("NAME", QString::fromLatin1(name));
            insert.exec();
        }
        // Committed before the two result queries are opened, so the rows do not depend on an
        // unfinished transaction.
        insert.commit();
        insert.setSql(QStringLiteral("insert into ITEMS (NAME, PRICE, PIC) values (:NAME, :PRICE, :PIC)"));
        const char* names[] = {"Espresso", "Cappuccino", "Latte", "Flat White", "Americano", "Mocha",
                               "Hot Chocolate", "Tea", "Green Tea", "Chai Latte", "Macchiato", "Cortado",
                               "Iced Latte", "Babyccino", "Extra Shot", "Oat Milk", "Syrup", "Decaf",
                               "Herbal Tea", "Affogato", "Irish Coffee", "Filter Coffee", "Cold Brew"};
        for (int i = 0; i < int(std::size(names)); ++i) {
            insert.setParam("NAME", QString::fromLatin1(names[i]));
            // Prices climb from 1.80 for the first item to 6.20 for the last (1.8 + 0.2 * 22).
            insert.setParam("PRICE", 1.8 + 0.2 * i);
            insert.setParam("PIC", productPicture(i, {72, 72}));
            insert.exec();
        }
        insert.commit();
        departments.setSql(QStringLiteral("select * from DEPARTMENTS order by NAME"));
        departments.open();
        items.setSql(QStringLiteral("select * from ITEMS"));
        items.open();
    }

    // Must stay the first member: both queries are built on t.db, and members are destroyed in
    // reverse order, so the database outlives them.
    TempDatabase t;
    fb::Query departments{t.db};
    fb::Query items{t.db};
};

// A back-office screen: a navigation pane of pages.
struct BackOfficeScreen {
    // The grids keep pointers to the shop's queries and the window is given a pointer to the
    // theme, so both arguments have to outlive this object.
    BackOfficeScreen(Shop& shop, ThemeManager& theme)
    {
        window.resize(designSize);
        auto* root = new QVBoxLayout(&window);
        root->setContentsMargins(8, 8, 8, 8);
        auto* nav = new kova::NavPane(&window);
        auto* items = new PanelGrid(5, 4);
        items->setQuery(&shop.items, {QStringLiteral("NAME"), QStringLiteral("PRICE")}, QStringLiteral("PIC"));
        nav->addPage(QStringLiteral("Items"), items, picture(0, 32));
        auto* departments = new PanelGrid(4, 4);
        departments->setQuery(&shop.departments, {QStringLiteral("NAME")});
        nav->addPage(QStringLiteral("Departments"), departments, picture(1, 32));
        // The counter lives in the loop header and is stepped in the body, giving these pages
        // pictures 2 to 5 after the 0 and 1 used above.
        for (int i = 0; const char* caption : {"Users", "Till Keys", "Reports", "Backup"}) {
            const QString name = QString::fromLatin1(caption);
            nav->addPage(name, new QLabel(name), picture(2 + i++, 32));
        }
        root->addWidget(nav);
        // Applied to the window once the whole tree is built, so one call covers the pane, its
        // pages and their buttons.
        kova::applyTheme(&window, &theme);
    }

    QWidget window;
};

// Every state a button can be in, with and without pictures.
struct ButtonStates {
    // Lays out one row of buttons, each set to its state before the theme is applied. The states
    // are set directly rather than by clicks, so they hold still while the window is rendered.
    explicit ButtonStates(ThemeManager& theme)
    {
        window.resize(1100, 200);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        TouchButton* pressed = button("Pressed", &window);
        pressed->setDown(true);
        TouchButton* selected = button("Selected", &window);
        selected->setSelected(true);
        TouchButton* disabled = button("Disabled", &window);
        disabled->setEnabled(false);
        TouchButton* above = button("Cappuccino", &window);
        // The position is left alone here, which puts the picture above the caption; the next
        // button asks for Beside, and its caption has two lines.
        above->setPicture(picture(1, 64));
        TouchButton* beside = button("Flat White\n3.20", &window);
        beside->setPicture(picture(2, 48));
        beside->setPicturePosition(TouchButton::PicturePosition::Beside);
        // This list fixes the order in the row. The long last caption is there to put the check
        // that captions fit to the test.
        for (TouchButton* b : {button("Normal", &window), pressed, selected, disabled, above, beside,
                               button("Re-Print an Invoice", &window)})
            row->addWidget(b);
        kova::applyTheme(&window, &theme);
    }

    QWidget window;
};

std::string styleName(ThemeManager::Style s)
{
    return ThemeManager::styleName(s).toStdString();
}

TEST(Gallery, EveryStyleAtTheDesignSize)
{
    // Built once for all styles, with its queries left open. Each new screen therefore binds to
    // queries that already hold rows, after the screen of the previous style has been destroyed at
    // the end of its turn.
    Shop shop;
    for (auto s : {ThemeManager::Style::Standard, ThemeManager::Style::Blue, ThemeManager::Style::Olive,
                   ThemeManager::Style::Silver, ThemeManager::Style::Custom}) {
        // Declared before the two screens, so it is destroyed after them and their pointers to it
        // stay valid throughout.
        ThemeManager theme;
        theme.setStyle(s);
        const QString name = ThemeManager::styleName(s);
        BackOfficeScreen office(shop, theme);
        renderScreen(office.window, designSize, QStringLiteral("backoffice-") + name);
        expectUsable(office.window, 48, "back office " + styleName(s));
        ButtonStates states(theme);
        renderScreen(states.window, designSize, QStringLiteral("buttons-") + name);
        expectUsable(states.window, 48, "buttons " + styleName(s));
    }
}

} // namespace
