#pragma once
// The data module: the one database connection, the terminal settings, the theme, the backup
// timer and the named statements that every screen shares. A screen borrows a statement,
// replaces its text, runs it and leaves the result open for the grids that show it.

#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "platform/settings/settings.h"
#include "platform/widgets/thememanager.h"

#include <QObject>
#include <QTimer>
#include <functional>

namespace kova {

class Tdm : public QObject {
    Q_OBJECT
public:
    // Reads the settings from settingsFile (the user's settings file by default). Nothing is
    // connected until DataModuleCreate() runs.
    explicit Tdm(const QString& settingsFile = Settings::defaultFilePath(), QObject* parent = nullptr);
    ~Tdm() override;

    // The creation handler: receipt-type printers, scroll bars, backup timer, theme, connection
    // and this terminal's work tables, in that order. Run at start and again after the setup screen saves. Nothing
    // it meets in the settings or the database ends the program: the first run reports a
    // settings file with problems once, a setting it cannot use is named with its file and line
    // and the setup screen is offered for it, a database it cannot connect is told in a user's
    // words and the restore screen is offered.
    void DataModuleCreate();
    // Why the last run of DataModuleCreate() stopped before the database was connected; empty
    // when it got that far.
    const QString& startProblem() const { return startProblem_; }

    // This terminal's number (setting TERMINAL, 0 when absent). Throws ConversionError or
    // Refusal when the setting is not a number from 0 to 999.
    int terminal() const;

    // Each tick of the backup timer: a backup as if "Backup data now" were pressed.
    void backuptimerTimer();

    // Screens that later parts of the program provide; start-up runs without them.
    std::function<void()> showSetupScreen;   // modal setup screen
    std::function<bool()> showRestoreScreen; // modal backup and restore screen; true when it restored the database
    std::function<void()> backupNow;         // the restore screen's "Backup data now"

    fb::Database db1;
    Settings reg1;
    ThemeManager sm1;
    QTimer backuptimer;

    // This till's last completed sale, 0 until one completes after start-up: the error
    // correction journals its removed lines under it.
    qint64 lastInvoiceNo = 0;

    // The connection's work with this terminal's work tables (the sale, kitchen and receipt
    // lines) and the reads a key press makes: it lasts as long as the connection, so ringing up
    // writes nothing durable. Only this connection sees those tables' rows, and only through it.
    fb::Transaction worktx{db1, fb::Access::TemporaryTables};

    // Named statements, each with its own transaction (the ones that only read have a read-only
    // one) or in worktx.
    fb::Query ibsqlMisc{db1};
    fb::Query tempr{worktx};
    fb::Query temp{worktx};
    fb::Query logonusers{db1, fb::Access::ReadOnly};
    fb::Query deptqr{db1, fb::Access::ReadOnly};
    fb::Query itemspos{db1, fb::Access::ReadOnly};
    fb::Query popqr1{db1, fb::Access::ReadOnly};
    fb::Query curtableqr{db1, fb::Access::ReadOnly};
    fb::Query CONSOLE{worktx};
    fb::Query kpqr{worktx};
    fb::Query MANQR{db1, fb::Access::ReadOnly};
    fb::Query PICS{db1, fb::Access::ReadOnly};
    fb::Query PICBOTTOM{db1, fb::Access::ReadOnly};
    fb::Query VCODESQR{db1};

private:
    bool settingsFileUsable();
    void applyScrollSize();
    void applyReceiptTypePrinters();
    bool applyBackupTime();
    bool terminalUsable();
    // Names a setting start-up cannot use and offers the setup screen for it.
    void offerSetupFor(const QString& name, const QString& why);
    bool connectDatabase();

    QString startProblem_;
    int runs_ = 0; // runs of DataModuleCreate(), counting one the setup screen's Save starts inside another
    bool settingsFileReported_ = false;
};

} // namespace kova
