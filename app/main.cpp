// The program entry: the data module first (settings, connection, work tables), then the logon
// screen, which is the main window for the whole run; the program ends when it closes.

#include "app/data/dm.h"
#include "app/data/setupscreen.h"
#include "app/debtors/debtorsscreen.h"
#include "app/reports/backup.h"
#include "app/reports/clearallscreen.h"
#include "app/reports/restorescreen.h"
#include "app/reports/reportsscreen.h"
#include "app/stock/departmentsscreen.h"
#include "app/stock/grvscreen.h"
#include "app/stock/itemsscreen.h"
#include "app/stock/stocktakescreen.h"
#include "app/till/posscreen.h"
#include "app/users/logon.h"
#include "app/users/logonscreen.h"
#include "app/users/mainmenuscreen.h"
#include "app/users/tillkeysscreen.h"
#include "app/users/usersscreen.h"
#include "app/users/variablecodesscreen.h"
#include "platform/process/termination.h"
#include "platform/widgets/dialogs.h"

#include <QApplication>

namespace {

// The setup screen; opened from the menu it knows who logged on, and only then offers the
// clear-all dialog.
void showSetup(kova::Tdm& dm, kova::TBASIC* menu, kova::Tclearall* clearAll, const kova::LoggedOnUser* user)
{
    kova::Tsetup setup(dm);
    setup.showVariableCodes = [&dm] { kova::openVariableCodesScreen(dm); };
    if (menu)
        setup.closeMainMenu = [menu] { menu->reject(); };
    if (user)
        setup.showClearAll = [clearAll, name = user->name] { clearAll->showFor(name); };
    kova::Dialogs::current().showModal(setup);
}

} // namespace

int main(int argc, char** argv)
{
    // SIGTERM and SIGINT quit the event loop; the program then ends below, closing its connection.
    kova::quitOnTerminationSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kova"));
    QApplication::setApplicationDisplayName(QStringLiteral("KOVA"));

    kova::Tdm dm;
    // One clear-all dialog for the whole run, so its ticks stay as they were left.
    kova::Tclearall clearAll(dm);
    dm.showSetupScreen = [&dm] { showSetup(dm, nullptr, nullptr, nullptr); };
    dm.showRestoreScreen = [&dm] { return kova::openRestoreScreen(dm); };
    dm.backupNow = [&dm] { kova::backupNow(dm.reg1, dm.reg1.readString(QStringLiteral("DATABASE")), {}); };
    dm.DataModuleCreate();

    kova::Tlogon logon(dm);
    logon.prepareMenu = [&dm, &clearAll](kova::TBASIC& menu) {
        // Whoever logged on to open this menu, fixed now for everything opened from it.
        const kova::LoggedOnUser user = kova::loggedOnUser(dm);
        menu.showSetupScreen = [&dm, &menu, &clearAll, user] { showSetup(dm, &menu, &clearAll, &user); };
        menu.setOpener(QLatin1Char('A'), [&dm] { kova::openUsersScreen(dm); });
        menu.setOpener(QLatin1Char('B'), [&dm] { kova::openStockTakeScreen(dm); });
        menu.setOpener(QLatin1Char('C'), [&dm] { kova::openDepartmentsScreen(dm); });
        menu.setOpener(QLatin1Char('D'), [&dm] { kova::openReportsScreen(dm); });
        menu.setOpener(QLatin1Char('E'), [&dm] { kova::openItemsScreen(dm); });
        menu.setOpener(QLatin1Char('F'), [&dm, &menu, &clearAll, user] { showSetup(dm, &menu, &clearAll, &user); });
        menu.setOpener(QLatin1Char('H'), [&dm] {
            if (kova::openRestoreScreen(dm))
                dm.DataModuleCreate(); // the start again, on the restored database
        });
        menu.setOpener(QLatin1Char('G'), [&dm] { kova::openTillKeysScreen(dm); });
        menu.setOpener(QLatin1Char('K'), [&dm] { kova::openStockMenu(dm); });
        menu.setOpener(QLatin1Char('J'), [&dm, user] { kova::openDebtorsMenu(dm, user.name); });
        menu.setOpener(QLatin1Char('I'), [&dm, &menu, user] {
            if (kova::openTillScreen(dm, user))
                menu.reject(); // logged off after the sale: back to the logon
        });
    };
    logon.showFullScreen();
    return kova::execUntilTerminated();
}
