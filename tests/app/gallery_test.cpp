// The program's screens as a new site meets them, on the display this run is given (the
// offscreen platform's screen, set per run by CTest): the logon with and without a database,
// the main menu, the setup screen of a first start and the back-office screens the menu opens.
// Each fits the display, with every button a finger can hit inside it and every field of the
// setup screen at its readable height. With KOVA_SCREENSHOTS set, each is saved as a PNG.

#include "app/data/setupscreen.h"
#include "app/debtors/debteditscreen.h"
#include "app/debtors/debtorsscreen.h"
#include "tests/support/runsql.h"
#include "app/reports/backup.h"
#include "app/reports/clearallscreen.h"
#include "app/reports/restorescreen.h"
#include "app/reports/reportsscreen.h"
#include "app/stock/billsscreen.h"
#include "app/stock/departmentsscreen.h"
#include "app/stock/grvscreen.h"
#include "app/stock/itemlookscreen.h"
#include "app/stock/itemsscreen.h"
#include "app/stock/stocktakescreen.h"
#include "app/users/logon.h"
#include "app/users/logonscreen.h"
#include "app/users/mainmenuscreen.h"
#include "app/users/tillkeysscreen.h"
#include "app/users/usersscreen.h"
#include "app/users/variablecodesscreen.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/navpane.h"
#include "platform/widgets/screenscale.h"
#include "tests/support/delivereddb.h"
#include "tests/support/runsql.h"
#include "tests/support/screenshots.h"
#include "tests/support/testtdm.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Every test starts logged on to a delivered database. Members are destroyed in reverse order, so
// dm, declared last, goes before the database and the settings folder it uses.
class ScreensGallery : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), settingsDir.filePath(QStringLiteral("kova.conf")));
        dm->DataModuleCreate();
        ASSERT_TRUE(dm->db1.connected());
        // ASSERT in SetUp keeps the test body from running, so no screen is built on a data module
        // without a database or a user.
        ASSERT_TRUE(kova::runLogon(*dm, DeliveredDatabase::firstPin));
    }

    // Laid out and saved as <name>-<display>.png; fits the display with its buttons usable.
    void expectFits(QWidget& screen, const QString& name)
    {
        // Layout comes first because the buttons can be measured only once the screen has been
        // rendered at the size of the display.
        expectLaidOutOnTheDisplay(screen, name);
        expectUsable(screen, fingerSize, (name + QLatin1Char(' ') + displayName).toStdString());
    }

    void expectLaidOutOnTheDisplay(QWidget& screen, const QString& name)
    {
        // The name with the display size labels failures and, with its spaces turned into hyphens,
        // names the picture: "till keys" on 800x600 becomes till-keys-800x600.
        const QString what = name + QLatin1Char(' ') + displayName;
        renderScreen(screen, display, QString(what).replace(QLatin1Char(' '), QLatin1Char('-')));
        // A screen may be smaller than the display but not larger; the logon tests ask for the
        // exact size on top of this.
        EXPECT_LE(screen.width(), display.width()) << what.toStdString();
        EXPECT_LE(screen.height(), display.height()) << what.toStdString();
    }

    // This must stay above displayName and fingerSize, whose initialisers read it; members are
    // initialised in the order they are declared.
    const QSize display = QGuiApplication::primaryScreen()->size();
    const QString displayName = QStringLiteral("%1x%2").arg(display.width()).arg(display.height());
    // The smallest usable button side is 40 pixels at scale 1 and follows the scale of the
    // screens: at 0.75 it is 30.
    const int fingerSize = qRound(40 * kova::screenScale(display));
    kova::ScriptedDialogs dialogs;
    DeliveredDatabase d;
    QTemporaryDir settingsDir;
    std::unique_ptr<kova::Tdm> dm;
};

TEST_F(ScreensGallery, Logon)
{
    kova::Tlogon logon(*dm);
    expectFits(logon, QStringLiteral("logon"));
    EXPECT_EQ(logon.size(), display) << "the logon fills the display";
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

TEST_F(ScreensGallery, LogonWithoutDatabase)
{
    // SetUp has already connected to the good file, so the setting is pointed at a name that does
    // not exist and the start is run a second time.
    dm->reg1.writeString(QStringLiteral("DATABASE"), d.dir.filePath(QStringLiteral("moved-away.fdb")));
    // Answering false turns down the restore that a start without its database offers, so the data
    // module stays unconnected. It has to be set before DataModuleCreate, which calls it.
    dm->showRestoreScreen = [] { return false; };
    dm->DataModuleCreate();
    ASSERT_FALSE(dm->db1.connected());
    kova::Tlogon logon(*dm);
    expectFits(logon, QStringLiteral("logon without database"));
    EXPECT_EQ(logon.size(), display);
}

TEST_F(ScreensGallery, MainMenu)
{
    kova::TBASIC menu(*dm);
    // The entries go in before the screen is rendered, so the menu is measured with its buttons
    // and not empty.
    menu.showEntries(QStringLiteral("ABCDEFGHIJK"));
    expectFits(menu, QStringLiteral("menu"));
}

TEST_F(ScreensGallery, FirstStartSetup)
{
    QTemporaryDir firstStart;
    // A second data module on a settings file in an empty folder stands for the first start.
    // DataModuleCreate is not called on it, and the fixture's logged-on dm is left alone.
    kova::Tdm fresh(firstStart.filePath(QStringLiteral("kova.conf")));
    kova::Tsetup setup(fresh);
    expectFits(setup, QStringLiteral("setup first start"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    // Every field is as high as its text needs, and inside the screen.
    for (QWidget* field : setup.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the field would show if the setup screen did, so fields hidden
        // on purpose are skipped whether or not the screen itself is on show.
        if (!field->isVisibleTo(&setup)
            || !(qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field) || qobject_cast<QCheckBox*>(field)))
            continue;
        const std::string name = field->objectName().toStdString() + " " + displayName.toStdString();
        EXPECT_GE(field->height(), field->sizeHint().height()) << name;
        // A field's own position is relative to its direct parent, so it is mapped to the setup
        // screen before the comparison; a field inside a panel would otherwise be checked at the
        // wrong place.
        EXPECT_TRUE(setup.rect().contains(QRect(field->mapTo(&setup, QPoint(0, 0)), field->size()))) << name;
    }
}

TEST_F(ScreensGallery, BackOfficeScreens)
{
    // The table holds functions that make the screens, not the screens. Nothing is built until the
    // loop at the end, by which time the debtors and their journal are in the database. A new
    // screen needs only a row here, with any clicks that fill it done inside its function.
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>(kova::Tdm&)> make;
    } screens[] = {
        {"users", [](kova::Tdm& dm) { return std::make_unique<kova::Tusers>(dm); }},
        {"departments", [](kova::Tdm& dm) { return std::make_unique<kova::TDepartments>(dm); }},
        {"variable codes", [](kova::Tdm& dm) { return std::make_unique<kova::TVariablecodes>(dm); }},
        {"restore",
         [](kova::Tdm& dm) {
             // with a backup in the list and its log
             QDir().mkpath(kova::kovaBackupDir());
             auto screen = std::make_unique<kova::Trestorefm>(dm);
             screen->BackupClick();
             return screen;
         }},
        {"clear all", [](kova::Tdm& dm) { return std::make_unique<kova::Tclearall>(dm); }},
        {"stock menu", [](kova::Tdm& dm) { return std::make_unique<kova::Tstockmenu>(dm); }},
        {"goods received", [](kova::Tdm& dm) { return std::make_unique<kova::TGRV>(dm); }},
        {"debtors menu", [](kova::Tdm& dm) { return std::make_unique<kova::TDebtorsmenu>(dm, QStringLiteral("MANAGER")); }},
        {"debtor details",
         [](kova::Tdm& dm) {
             auto screen = std::make_unique<kova::Tdebtedit>(dm);
             screen->EditClick();
             return screen;
         }},
        {"debtor postings", [](kova::Tdm& dm) { return std::make_unique<kova::Tdebtorpost>(dm, QStringLiteral("MANAGER")); }},
        {"debtor enquiries",
         [](kova::Tdm& dm) {
             auto screen = std::make_unique<kova::Tdebtorenq>(dm);
             // The name has to match one of the debtors inserted below, here the one with journal
             // rows, so that the enquiry has something to show.
             screen->DebtorChosen(QStringLiteral("Pier Kiosk"));
             return screen;
         }},
        {"stock take", [](kova::Tdm& dm) { return std::make_unique<kova::TSTOCKTAKE>(dm); }},
        {"stock take print options",
         [](kova::Tdm& dm) { return std::make_unique<kova::Tstakeprintoptions>(dm.db1, nullptr); }},
        {"cost of sales", [](kova::Tdm& dm) { return std::make_unique<kova::TCostOfSale>(dm, nullptr); }},
        {"bill of items", [](kova::Tdm& dm) { return std::make_unique<kova::Tbillofitems>(dm); }},
        {"bill list", [](kova::Tdm& dm) { return std::make_unique<kova::Tbillmaint>(dm); }},
        {"bill editor", [](kova::Tdm& dm) { return std::make_unique<kova::Tbillitems>(dm, std::nullopt); }},
        {"manufacture", [](kova::Tdm& dm) { return std::make_unique<kova::Tbillman>(dm); }},
        {"print bills", [](kova::Tdm& dm) { return std::make_unique<kova::TPRINTBOQ>(dm); }},
    };
    // A few accounts, one with a sale on account and a payment behind it.
    for (const auto& [no, name] : {std::pair{7, "Pier Kiosk"}, std::pair{8, "Harbour Cafe"}, std::pair{9, "Beach Bar"}})
        runSql(dm->db1, "insert into DEBTORS (DEBTORNO, NAME1, NAME2, CREDITLIMIT) values (:D, :N, 'Seafront', 500)",
               {{"D", no}, {"N", name}});
    // The totals are written by hand and must form a chain, each being the one before plus the
    // value: 3.50, then 4.70 with the crisps, 4.70 again for the invoice row worth 0, and 2.70
    // after the payment of 2.00. Only the rows that close the sale and the payment carry the T.
    for (const auto& [items, value, total, end] :
         {std::tuple{"Lager", 3.5, 3.5, ""}, std::tuple{"Crisps", 1.2, 4.7, ""},
          std::tuple{"   ## INVOICE  ##88 4.70", 0.0, 4.7, "T"}, std::tuple{" ## PAYMENT ##Pier Kiosk 2.00", -2.0, 2.7, "T"}})
        runSql(dm->db1,
               "insert into DEBTORJNL (INVOICENO, DEBTORNO, NAME, USERS, ITEMS, QTY, LINEVALUE, TOTAL, ENDOFSALE, DATE_,"
               " TIME_) values (88, 7, 'Pier Kiosk', 'MANAGER', :I, 1, :V, :T, :E, current_date, current_time)",
               {{"I", items}, {"V", value}, {"T", total}, {"E", end}});
    for (const auto& s : screens) {
        // Each screen is destroyed at the end of its round, before the next is made, so screens do
        // not pile up on the one data module.
        const std::unique_ptr<QWidget> screen = s.make(*dm);
        expectFits(*screen, QString::fromLatin1(s.name));
    }
    // Checked once after the loop, so an error raised by any of the screens, while being made or
    // drawn, fails the test.
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// The till keys screen is pressed on its key panels, each a place to capture a key.
TEST_F(ScreensGallery, TillKeys)
{
    kova::Tfixedkeys screen(*dm);
    // Only the layout half of expectFits is used here; the finger size is checked on the panels in
    // the loop below.
    expectLaidOutOnTheDisplay(screen, QStringLiteral("till keys"));
    const auto panels = screen.findChildren<kova::KeyPanel*>();
    // The exact count guards the loop: if no panels were found, it would pass without checking
    // anything. Adding or removing a key panel means changing this number.
    ASSERT_EQ(panels.size(), 18);
    for (kova::KeyPanel* panel : panels) {
        const std::string name = panel->objectName().toStdString() + " " + displayName.toStdString();
        EXPECT_GE(panel->height(), fingerSize) << name;
        EXPECT_TRUE(screen.rect().contains(QRect(panel->mapTo(&screen, QPoint(0, 0)), panel->size()))) << name;
    }
}

// The reports screen, each of its ten pages in turn; the reprint pages of a new site have no
// saved readings yet, which they say.
TEST_F(ScreensGallery, Reports)
{
    kova::Treportfrm screen(*dm);
    // The screen is activated by hand before its pages are walked, as the test calls the handler
    // itself and does not wait for a window event.
    screen.FormActivate();
    for (int page = 0; page < screen.pages()->count(); ++page) {
        screen.pages()->setCurrentIndex(page);
        // Page indexes start at 0 and the names at 1, so index 0 is saved as "reports 1".
        expectFits(screen, QStringLiteral("reports %1").arg(page + 1));
    }
    // The count is exact: an error from any other page fails the test, and so does a reprint page
    // that stays silent.
    EXPECT_EQ(dialogs.errors.size(), 2) << dialogs.errors.join("\n").toStdString();
}

// The item screen on each of its pages, with items that have pictures, and the item look-up over it.
TEST_F(ScreensGallery, ItemScreen)
{
    runSql(dm->db1, "insert into DEPARTMENTS (NAME) values ('BAKERY')");
    // The picture is drawn in memory and stored as BMP bytes, so the test needs no image file.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 140, 60));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    // Every third item, from i = 0 to 18, gets a null picture: 7 of the 20 have none and 13 have
    // one, so the screen meets both kinds. The items are in place before the screen is built.
    for (int i = 0; i < 20; ++i)
        runSql(dm->db1,
               "insert into ITEMS (NAME, BARCODE, DEPARTMENT, PRICE, COST, PROFFIT, PACKSIZE, PIC)"
               " values (:N, :B, 'BAKERY', 2.50, 1.10, 1.40, 1, :PIC)",
               {{"N", QStringLiteral("SOURDOUGH LOAF %1").arg(i)}, {"B", QString::number(5000 + i)},
                {"PIC", i % 3 == 0 ? QVariant() : QVariant(bmp)}});
    kova::TITEMS screen(*dm);
    for (int page = 0; page < screen.pages->count(); ++page) {
        screen.pages->setCurrentIndex(page);
        expectFits(screen, QStringLiteral("items page %1").arg(page + 1));
    }
    // The look-up is given a pointer to the item screen and is declared after it, so it is
    // destroyed first and never points at a screen that is gone.
    kova::Titemlook look(dm->db1, dm->sm1, kova::backOfficeLook(), &screen);
    expectFits(look, QStringLiteral("item look-up"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

} // namespace
