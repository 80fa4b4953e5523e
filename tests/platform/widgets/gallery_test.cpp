// The screen kit put together the way the till and the back office use it, in every style and
// look and at every display size. Each screen is checked for touch targets a finger can hit and
// captions that fit their buttons. With KOVA_SCREENSHOTS set to a folder, every screen is also
// saved there as a PNG to look at.

#include "platform/widgets/gradientheader.h"
#include "platform/widgets/keypad.h"
#include "platform/widgets/navpane.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/touchbutton.h"
#include "tests/platform/widgets/pictures.h"
#include "tests/support/tempdb.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

using kova::GradientHeader;
using kova::PanelGrid;
using kova::ThemeManager;
using kova::TouchButton;

constexpr QSize designSize{1360, 768};

QLabel* label(const QString& text, int pixelSize, QWidget* parent, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto* l = new QLabel(text, parent);
    QFont f = ThemeManager::buttonFont();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    l->setAlignment(alignment);
    return l;
}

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

// Departments, items with pictures and a sale of a few lines.
class Shop {
public:
    Shop()
    {
        t.db.executeScript(QStringLiteral(
            "create table DEPARTMENTS (NAME varchar(50));"
            "create table ITEMS (NAME varchar(50), PRICE numeric(18,4), PIC blob sub_type 0);"
            "create table SALE (NAME varchar(50), PRICE numeric(18,4), QTY double precision,"
            " PIC blob sub_type 0, SEQ integer);"));
        fb::Query insert(t.db);
        insert.setSql(QStringLiteral("insert into DEPARTMENTS (NAME) values (:NAME)"));
        for (const char* name : {"Hot Drinks", "Cold Drinks", "Starters", "Mains", "Desserts", "Sides", "Kids",
                                 "Wine", "Beer", "Spirits", "Specials", "Bakery", "Deli", "Snacks"}) {
            insert.setParam("NAME", QString::fromLatin1(name));
            insert.exec();
        }
        insert.commit();
        insert.setSql(QStringLiteral("insert into ITEMS (NAME, PRICE, PIC) values (:NAME, :PRICE, :PIC)"));
        const char* names[] = {"Espresso", "Cappuccino", "Latte", "Flat White", "Americano", "Mocha",
                               "Hot Chocolate", "Tea", "Green Tea", "Chai Latte", "Macchiato", "Cortado",
                               "Iced Latte", "Babyccino", "Extra Shot", "Oat Milk", "Syrup", "Decaf",
                               "Herbal Tea", "Affogato", "Irish Coffee", "Filter Coffee", "Cold Brew"};
        for (int i = 0; i < int(std::size(names)); ++i) {
            insert.setParam("NAME", QString::fromLatin1(names[i]));
            insert.setParam("PRICE", 1.8 + 0.2 * i);
            insert.setParam("PIC", productPicture(i, {72, 72}));
            insert.exec();
        }
        insert.commit();
        insert.setSql(QStringLiteral(
            "insert into SALE (NAME, PRICE, QTY, PIC, SEQ) values (:NAME, :PRICE, :QTY, :PIC, :SEQ)"));
        const struct {
            const char* name;
            double price;
            double qty;
        } lines[] = {
            {"Cappuccino", 2.80, 2}, {"Flat White", 3.20, 1}, {"Hot Chocolate", 3.50, 1}, {"Extra Shot", 0.50, 3}};
        for (int i = 0; i < int(std::size(lines)); ++i) {
            insert.setParam("NAME", QString::fromLatin1(lines[i].name));
            insert.setParam("PRICE", lines[i].price * lines[i].qty);
            insert.setParam("QTY", lines[i].qty);
            insert.setParam("PIC", productPicture(i + 1, {48, 48}));
            insert.setParam("SEQ", i);
            insert.exec();
        }
        insert.commit();
        departments.setSql(QStringLiteral("select * from DEPARTMENTS order by NAME"));
        departments.open();
        items.setSql(QStringLiteral("select * from ITEMS"));
        items.open();
        sale.setSql(QStringLiteral("select * from SALE order by SEQ"));
        sale.open();
        sale.moveTo(3);
    }

    TempDatabase t;
    fb::Query departments{t.db};
    fb::Query items{t.db};
    fb::Query sale{t.db};
};

// The till as a cashier sees it: totals header, screen buttons, the sale, departments and
// items, and the tender keypad beside them.
struct TillScreen {
    TillScreen(Shop& shop, ThemeManager& theme)
    {
        window.resize(designSize);
        auto* root = new QVBoxLayout(&window);
        root->setContentsMargins(8, 8, 8, 8);
        root->setSpacing(8);

        auto* header = new GradientHeader(QString(), &window);
        header->setFixedHeight(76);
        auto* totals = new QGridLayout(header);
        totals->setVerticalSpacing(0);
        const struct {
            const char* caption;
            const char* value;
        } fields[] = {{"Items", "7"},    {"Tendered", "20.00"},        {"Change", "3.80"},   {"User", "Anna"},
                      {"Status", "Cashier"}, {"Receipt Printer", "On"}, {"Table No.", "..."}};
        for (int i = 0; i < int(std::size(fields)); ++i) {
            totals->addWidget(label(fields[i].caption, 13, header), 0, i);
            totals->addWidget(label(fields[i].value, 24, header), 1, i);
        }
        root->addWidget(header);

        auto* screens = new QHBoxLayout;
        screens->setSpacing(6);
        for (const char* caption : {"Tender", "Functions", "Products", "Tables", "Log Out", "Prt on/off",
                                    "Place O", "Bill Print", "Acct Pay", "Acct State"}) {
            TouchButton* b = button(caption, &window);
            b->setFixedHeight(56);
            screens->addWidget(b);
        }
        root->addLayout(screens);

        auto* body = new QHBoxLayout;
        body->setSpacing(8);
        root->addLayout(body, 1);

        auto* saleColumn = new QVBoxLayout;
        saleColumn->setSpacing(6);
        productHeader = new GradientHeader(QStringLiteral("Extra Shot"), &window);
        productHeader->setFixedHeight(96);
        productHeader->setCaptionAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The sale total beside the line's name, the status line under them.
        auto* productLayout = new QGridLayout(productHeader);
        productLayout->setContentsMargins(14, 2, 14, 8);
        total = label(QStringLiteral("16.20"), 34, productHeader, Qt::AlignRight | Qt::AlignTop);
        productLayout->addWidget(total, 0, 0);
        status = label(QString(), 14, productHeader, Qt::AlignLeft | Qt::AlignVCenter);
        status->hide();
        productLayout->addWidget(status, 1, 0, Qt::AlignLeft);
        saleColumn->addWidget(productHeader);
        auto* saleGrid = new PanelGrid(1, 6, &window);
        saleGrid->setPicturePosition(TouchButton::PicturePosition::Beside);
        saleGrid->setQuery(&shop.sale, {QStringLiteral("NAME"), QStringLiteral("PRICE")}, QStringLiteral("PIC"));
        saleColumn->addWidget(saleGrid, 1);
        auto* saleHolder = new QWidget(&window);
        saleHolder->setFixedWidth(330);
        saleHolder->setLayout(saleColumn);
        saleColumn->setContentsMargins(0, 0, 0, 0);
        body->addWidget(saleHolder);

        auto* products = new QVBoxLayout;
        products->setSpacing(8);
        auto* departmentGrid = new PanelGrid(7, 2, &window);
        departmentGrid->setQuery(&shop.departments, {QStringLiteral("NAME")});
        departmentGrid->setFixedHeight(140);
        products->addWidget(departmentGrid);
        auto* itemGrid = new PanelGrid(7, 3, &window);
        itemGrid->setQuery(&shop.items, {QStringLiteral("NAME")}, QStringLiteral("PIC"));
        products->addWidget(itemGrid, 1);
        body->addLayout(products, 1);

        auto* tender = new QVBoxLayout;
        tender->setSpacing(6);
        auto* tenderHeader = new GradientHeader(QStringLiteral("Tender"), &window);
        tenderHeader->setCaptionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        tenderHeader->setFixedHeight(64);
        auto* amountRow = new QHBoxLayout(tenderHeader);
        amountRow->addStretch(1);
        amountRow->addWidget(label(QStringLiteral("20.00"), 30, tenderHeader, Qt::AlignRight | Qt::AlignVCenter));
        tender->addWidget(tenderHeader);
        tender->addWidget(new kova::Keypad({QStringLiteral("00"), QStringLiteral("CL")}, &window), 1);
        auto* tenders = new QGridLayout;
        tenders->setSpacing(6);
        const char* tenderCaptions[] = {"Cash", "No Sale", "Voucher", "Credit Card", "Cheque", "Account"};
        for (int i = 0; i < int(std::size(tenderCaptions)); ++i) {
            TouchButton* b = button(tenderCaptions[i], &window);
            b->setFixedHeight(52);
            tenders->addWidget(b, i / 2, i % 2);
        }
        tender->addLayout(tenders);
        auto* tenderHolder = new QWidget(&window);
        tenderHolder->setFixedWidth(330);
        tenderHolder->setLayout(tender);
        tender->setContentsMargins(0, 0, 0, 0);
        body->addWidget(tenderHolder);

        kova::applyTheme(&window, &theme);
    }

    // The status line in the colour of the look that is showing, on a light ground so that red
    // text stays readable on the red header of the error look.
    void showStatus(const QString& text, int colour)
    {
        status->setText(text);
        status->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 255, 255, 235); border-radius: 6px;"
                                             " padding: 2px 8px; color: %1; }")
                                  .arg(kova::fromBgr(colour).name()));
        status->show();
    }

    QWidget window;
    GradientHeader* productHeader;
    QLabel* status;
    QLabel* total;
};

// A back-office screen: a navigation pane of pages.
struct BackOfficeScreen {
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
        for (int i = 0; const char* caption : {"Users", "Till Keys", "Reports", "Backup"}) {
            const QString name = QString::fromLatin1(caption);
            nav->addPage(name, new QLabel(name), picture(2 + i++, 32));
        }
        root->addWidget(nav);
        kova::applyTheme(&window, &theme);
    }

    QWidget window;
};

// Every state a button can be in, with and without pictures.
struct ButtonStates {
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
        above->setPicture(picture(1, 64));
        TouchButton* beside = button("Flat White\n3.20", &window);
        beside->setPicture(picture(2, 48));
        beside->setPicturePosition(TouchButton::PicturePosition::Beside);
        for (TouchButton* b : {button("Normal", &window), pressed, selected, disabled, above, beside,
                               button("Re-Print an Invoice", &window)})
            row->addWidget(b);
        kova::applyTheme(&window, &theme);
    }

    QWidget window;
};

// Lays the screen out as shown, scaled for the display, and saves a picture when asked to.
QImage render(QWidget& screen, QSize display, const QString& name)
{
    kova::scaleForScreen(&screen, display);
    screen.setPalette(QPalette(QColor(0xe9, 0xec, 0xf0)));
    screen.setAutoFillBackground(true);
    screen.show();
    QApplication::processEvents();
    const QImage image = screen.grab().toImage();
    const QString folder = qEnvironmentVariable("KOVA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// Buttons big enough for a finger and captions that fit inside them.
void expectUsable(QWidget& screen, int fingerSize, const std::string& what)
{
    const auto buttons = screen.findChildren<TouchButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (TouchButton* b : buttons) {
        if (!b->isVisible())
            continue;
        const std::string name = what + " \"" + b->text().toStdString() + "\"";
        EXPECT_GE(b->width(), fingerSize) << name;
        EXPECT_GE(b->height(), fingerSize) << name;
        if (!b->picture().isNull())
            continue; // a picture shares the room; its caption is checked by eye
        const QRect room = b->rect().adjusted(4, 4, -4, -4);
        const QRect needed = QFontMetrics(b->font()).boundingRect(
            QRect(room.topLeft(), QSize(room.width(), 10000)), Qt::AlignCenter | Qt::TextWordWrap, b->text());
        EXPECT_LE(needed.width(), room.width()) << name << " is too narrow";
        EXPECT_LE(needed.height(), room.height()) << name << " is too low";
    }
}

std::string styleName(ThemeManager::Style s)
{
    return ThemeManager::styleName(s).toStdString();
}

TEST(Gallery, EveryStyleAtTheDesignSize)
{
    Shop shop;
    for (auto s : {ThemeManager::Style::Standard, ThemeManager::Style::Blue, ThemeManager::Style::Olive,
                   ThemeManager::Style::Silver, ThemeManager::Style::Custom}) {
        ThemeManager theme;
        theme.setStyle(s);
        const QString name = ThemeManager::styleName(s);
        TillScreen till(shop, theme);
        render(till.window, designSize, QStringLiteral("till-") + name);
        expectUsable(till.window, 48, "till " + styleName(s));
        BackOfficeScreen office(shop, theme);
        render(office.window, designSize, QStringLiteral("backoffice-") + name);
        expectUsable(office.window, 48, "back office " + styleName(s));
        ButtonStates states(theme);
        render(states.window, designSize, QStringLiteral("buttons-") + name);
        expectUsable(states.window, 48, "buttons " + styleName(s));
    }
}

TEST(Gallery, ErrorAndRefundLooks)
{
    Shop shop;
    const struct {
        ThemeManager::Look look;
        const char* name;
        const char* status;
    } looks[] = {{ThemeManager::Look::Error, "error", "Error, value incorrect"},
                 {ThemeManager::Look::Refund, "refund", "REFUND MODE"}};
    for (const auto& l : looks) {
        ThemeManager theme;
        theme.selectTheme("Blue");
        TillScreen till(shop, theme);
        theme.setLook(l.look);
        const kova::TillLook& look = l.look == ThemeManager::Look::Error ? theme.errorLook() : theme.refundLook();
        till.showStatus(QString::fromLatin1(l.status), look.status);
        const QImage image = render(till.window, designSize, QStringLiteral("till-") + l.name);
        // The product header shows the look's gradient, not the Blue one it replaced.
        const QPoint inHeader =
            till.productHeader->mapTo(&till.window, QPoint(till.productHeader->width() / 2, 8));
        const QColor seen = image.pixelColor(inHeader);
        const QColor expected = kova::fromBgr(look.headerFrom);
        EXPECT_LT(std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green())
                      + std::abs(seen.blue() - expected.blue()),
                  40)
            << l.name << " " << seen.name().toStdString();
    }
}

TEST(Gallery, SmallerDisplays)
{
    Shop shop;
    const struct {
        QSize display;
        int fingerSize;
    } displays[] = {{{800, 600}, 28}, {{1024, 768}, 36}, {{1280, 768}, 38}};
    for (const auto& d : displays) {
        ThemeManager theme;
        const QString size = QStringLiteral("%1x%2").arg(d.display.width()).arg(d.display.height());
        TillScreen till(shop, theme);
        render(till.window, d.display, QStringLiteral("till-Custom-") + size);
        EXPECT_EQ(till.window.size(), designSize * kova::screenScale(d.display));
        expectUsable(till.window, d.fingerSize, "till " + size.toStdString());
    }
}

} // namespace
