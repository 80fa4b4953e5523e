// The till screen itself, in every style and look, on the display this run is given (the
// offscreen platform's screen, set per run by CTest): every button a finger can hit lies inside
// the screen with its caption fitting. With KOVA_SCREENSHOTS set, each is saved as a PNG.

#include "app/data/dm.h"
#include "app/till/posscreen.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/linelist.h"
#include "platform/widgets/panelgrid.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/touchbutton.h"
#include "tests/support/delivereddb.h"
#include "tests/support/pictures.h"
#include "tests/support/runsql.h"
#include "tests/support/screenshots.h"
#include "tests/support/testtill.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using kova::ThemeManager;

// How far apart two colours are to the eye, as the web's accessibility guidelines count it: 1
// (the same) to 21 (black on white); 7 reads easily from a distance.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The dialogs the till opens are handed to a test to look at, then closed.
struct DialogsShown : kova::ScriptedDialogs {
    int showModal(QDialog& dialog) override
    {
        ScriptedDialogs::showModal(dialog);
        look(dialog);
        return QDialog::Rejected;
    }
    std::function<void(QDialog&)> look = [](QDialog&) {};
};

class TillGallery : public ::testing::Test {
protected:
    void SetUp() override
    {
        till = std::make_unique<TestTill>(d.path(), settingsDir.filePath(QStringLiteral("kova.conf")), 1);
        kova::Tdm& dm = *till->dm;
        dm.reg1.writeString("RECEIPTSTATUS", "ON");
        dm.reg1.writeString("LOOKUPKEY", "F2");
        for (const char* name : {"Hot Drinks", "Cold Drinks", "Bakery", "Deli", "Snacks"})
            runSql(dm.db1, "insert into DEPARTMENTS (NAME) values (:N)", {{"N", name}});
        const char* names[] = {"Espresso", "Cappuccino", "Latte", "Flat White", "Americano", "Mocha",
                               "Hot Chocolate", "Tea", "Chai Latte", "Macchiato", "Cortado", "Extra Shot"};
        for (int i = 0; i < int(std::size(names)); ++i)
            runSql(dm.db1,
                   "insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, POP, PIC)"
                   " values (:B, :N, 'Hot Drinks', :P, 0, :P, 'VAT RATE 1', 'F', :PIC)",
                   {{"B", QString::number(100 + i)}, {"N", names[i]}, {"P", 1.8 + 0.2 * i},
                    {"PIC", productPicture(i, {72, 72})}});
        runSql(dm.db1, "insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, VAT, POP, OPENPRICE)"
                       " values ('900', 'Gift Voucher', 'Snacks', 0, 'VAT RATE 1', 'F', 'T')");
        for (const char* barcode : {"101", "103", "111", "111"})
            ASSERT_EQ(till->sale.ringUpBarcode(QString::fromLatin1(barcode)), kova::RingUp::Rung);
        till->sale.setRefundMode(true);
        till->sale.setMultiplier(-1);
        ASSERT_EQ(till->sale.ringUpBarcode(QStringLiteral("107")), kova::RingUp::Rung);
        till->sale.setRefundMode(false);
    }

    // The till of the first user in the given style, shown on its product screen with the hot
    // drinks and a line rung up and corrected.
    std::unique_ptr<kova::TPOSfrm> open(ThemeManager::Style style)
    {
        till->dm->sm1.setStyle(style);
        auto screen = std::make_unique<kova::TPOSfrm>(*till->dm, kova::loggedOnUser(*till->dm));
        screen->show(); // activated as it shows
        screen->findChild<kova::PanelGrid*>(QStringLiteral("departments"))->panel(3)->click();
        screen->sale().ringUpBarcode(QStringLiteral("105"));
        screen->button(QStringLiteral("Error Correct...."))->click();
        return screen;
    }

    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    DialogsShown dialogs;
    std::unique_ptr<TestTill> till;
};

TEST_F(TillGallery, EveryStyleAndLook)
{
    const QSize display = QGuiApplication::primaryScreen()->size();
    const QString size = QStringLiteral("%1x%2").arg(display.width()).arg(display.height());
    const int fingerSize = qRound(40 * kova::screenScale(display));
    enum class Look { Normal, Refund, Error };
    for (auto style : {ThemeManager::Style::Standard, ThemeManager::Style::Blue, ThemeManager::Style::Olive,
                       ThemeManager::Style::Silver, ThemeManager::Style::Custom}) {
        for (Look look : {Look::Normal, Look::Refund, Look::Error}) {
            const std::unique_ptr<kova::TPOSfrm> screen = open(style);
            const char* lookName = look == Look::Normal ? "normal" : look == Look::Refund ? "refund" : "error";
            const std::string what = ThemeManager::styleName(style).toStdString() + " " + lookName + " " + size.toStdString();
            if (look == Look::Refund)
                screen->button(QStringLiteral("Return"))->click();
            if (look == Look::Error) {
                QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("A"));
                QApplication::sendEvent(screen.get(), &letter);
            }
            const QImage image = renderScreen(*screen, display,
                                              QStringLiteral("till-%1-%2-%3")
                                                  .arg(ThemeManager::styleName(style), QLatin1String(lookName), size));
            expectUsable(*screen, fingerSize, what);
            // The sale reads at arm's length: a line to a row, about 20 px high at 1366 x 768 and
            // scaled with the screen, the newest line in view.
            const auto* saleList = screen->findChild<kova::LineList*>(QStringLiteral("salelist"));
            ASSERT_TRUE(saleList) << what;
            EXPECT_NEAR(QFontInfo(saleList->font()).pixelSize(), 20 * kova::screenScale(display), 1) << what;
            ASSERT_EQ(saleList->lines().size(), 6) << what;
            EXPECT_EQ(saleList->lines()[4].tag, "RETURN") << what;
            EXPECT_EQ(saleList->lines()[5].tag, "VOID") << what;
            EXPECT_FALSE(saleList->lineRect(4).isEmpty()) << what << ": the newest line of the sale";
            EXPECT_LE(screen->width(), display.width()) << what;
            EXPECT_LE(screen->height(), display.height()) << what;
            // The products use the screen: the departments take the one row they fill (five of
            // them), the items all the rest.
            const auto* departments = screen->findChild<kova::PanelGrid*>(QStringLiteral("departments"));
            const auto* items = screen->findChild<kova::PanelGrid*>(QStringLiteral("items"));
            EXPECT_LE(departments->height(), departments->panel(0)->height() + 12) << what;
            EXPECT_GE(items->height(), 3 * departments->height()) << what;
            // Total, tendered and change stand out from whatever is behind them.
            for (const char* name : {"TOTAL", "TENDERED", "CHANGE"}) {
                const auto* amount = screen->findChild<QLabel*>(QLatin1String(name));
                const QColor ink = amount->palette().color(QPalette::WindowText);
                const QRect area(amount->mapTo(screen.get(), QPoint(0, 0)), amount->size());
                for (const QPoint& corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()})
                    EXPECT_GE(contrast(ink, image.pixelColor(corner)), 7.0) << what << " " << name;
            }
            if (look == Look::Normal)
                continue;
            // The product header shows the look's gradient, whatever the style was.
            const kova::ThemeManager& theme = till->dm->sm1;
            const kova::TillLook& colours = look == Look::Error ? theme.errorLook() : theme.refundLook();
            QWidget* header = screen->findChild<QWidget*>(QStringLiteral("productheader"));
            // Just inside the frame at the top right, where nothing is drawn over the gradient.
            const QColor seen =
                image.pixelColor(header->mapTo(screen.get(), QPoint(header->width() - 12, header->height() / 12)));
            const QColor expected = kova::fromBgr(colours.headerFrom);
            EXPECT_LT(std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green())
                          + std::abs(seen.blue() - expected.blue()),
                      60)
                << what << " " << seen.name().toStdString();
            if (look == Look::Refund)
                screen->button(QStringLiteral("Return"))->click(); // leaves refund mode for the next one
        }
    }
}

// The look-up and open-price dialogs over the till in every style: they cover the till, and a
// finger can hit every button.
TEST_F(TillGallery, DialogsCoverTheTill)
{
    const QSize display = QGuiApplication::primaryScreen()->size();
    const QString size = QStringLiteral("%1x%2").arg(display.width()).arg(display.height());
    const int fingerSize = qRound(40 * kova::screenScale(display));
    for (auto style : {ThemeManager::Style::Standard, ThemeManager::Style::Blue, ThemeManager::Style::Olive,
                       ThemeManager::Style::Silver, ThemeManager::Style::Custom}) {
        const std::unique_ptr<kova::TPOSfrm> screen = open(style);
        dialogs.look = [&](QDialog& dialog) {
            const std::string what =
                ThemeManager::styleName(style).toStdString() + " " + dialog.objectName().toStdString() + " " + size.toStdString();
            renderScreen(dialog, display,
                         QStringLiteral("till-%1-%2-%3").arg(ThemeManager::styleName(style), dialog.objectName(), size));
            expectUsable(dialog, fingerSize, what);
            EXPECT_EQ(dialog.geometry(), screen->geometry()) << what;
        };
        dialogs.screens.clear();
        QKeyEvent lookup(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(screen.get(), &lookup);
        screen->sale().ringUpBarcode(QStringLiteral("900"));
        EXPECT_EQ(dialogs.screens, (QStringList{"lookup", "openprice"}));
    }
}

// The table screen with a busy evening's tables, and the join dialog over it with two tables
// ticked and the lines of the last one showing.
TEST_F(TillGallery, TablesAndTheJoinDialog)
{
    const QSize display = QGuiApplication::primaryScreen()->size();
    const QString size = QStringLiteral("%1x%2").arg(display.width()).arg(display.height());
    const int fingerSize = qRound(40 * kova::screenScale(display));
    kova::Tdm& dm = *till->dm;
    runSql(dm.worktx, "delete from TEMPR1"); // no sale in progress: joining places it first
    for (int table = 1; table <= 14; ++table) {
        runSql(dm.db1, "insert into CURTABLE (TABLENO, USERNAME) values (:T, :U)",
               {{"T", table}, {"U", table % 3 == 0 ? "BEN" : "MANAGER"}});
        for (int line = 0; line < 4; ++line)
            runSql(dm.db1, "insert into TABLEDATA (TABLENO, NAME, PRICE, QTY, PIC) values (:T, :N, :P, 1, :PIC)",
                   {{"T", table}, {"N", QStringLiteral("Dish %1").arg(line + 1)}, {"P", 4.5 + line},
                    {"PIC", productPicture(line, {72, 72})}});
    }
    for (auto style : {ThemeManager::Style::Standard, ThemeManager::Style::Custom}) {
        const std::string what = ThemeManager::styleName(style).toStdString() + " " + size.toStdString();
        const std::unique_ptr<kova::TPOSfrm> screen = open(style);
        screen->button(QStringLiteral("Tables"))->click();
        ASSERT_EQ(screen->screen(), kova::TPOSfrm::Screen::Tables) << what;
        renderScreen(*screen, display, QStringLiteral("till-%1-tables-%2").arg(ThemeManager::styleName(style), size));
        expectUsable(*screen, fingerSize, what);

        dialogs.look = [&](QDialog& dialog) {
            for (const char* box : {"table3", "table7"})
                dialog.findChild<QCheckBox*>(QLatin1String(box))->setChecked(true);
            renderScreen(dialog, display, QStringLiteral("till-%1-jointables-%2").arg(ThemeManager::styleName(style), size));
            expectUsable(dialog, fingerSize, what + " join");
            EXPECT_EQ(dialog.geometry(), screen->geometry()) << what;
            const auto* lines = dialog.findChild<kova::PanelGrid*>(QStringLiteral("lines"));
            EXPECT_TRUE(lines->panel(3)->isVisibleTo(&dialog)) << what << ": the four lines of table 7";
        };
        dialogs.screens.clear();
        screen->button(QStringLiteral("Join "))->click();
        EXPECT_EQ(dialogs.screens, QStringList("jointables")) << what << dialogs.errors.join(' ').toStdString();
    }
}

} // namespace
