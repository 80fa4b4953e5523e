#include "app/data/dm.h"
#include "app/data/connection.h"
#include "app/data/refusal.h"
#include "app/data/setup.h"
#include "app/data/worktables.h"
#include "platform/firebird/transaction.h"
#include "platform/settings/convert.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/scrollbars.h"

#include <algorithm>
#include <limits>

namespace kova {

Tdm::Tdm(const QString& settingsFile, QObject* parent) : QObject(parent), reg1(settingsFile)
{
    setObjectName(QStringLiteral("dm"));
    connect(&backuptimer, &QTimer::timeout, this, &Tdm::backuptimerTimer);
}

Tdm::~Tdm() = default;

int Tdm::terminal() const
{
    const QString name = QStringLiteral("TERMINAL");
    return reg1.valueExists(name) ? terminalNumber(reg1.readString(name)) : 0;
}

void Tdm::DataModuleCreate()
{
    const int run = ++runs_;
    db1.disconnect();
    if (!settingsFileUsable())
        return;
    applyReceiptTypePrinters();
    applyScrollSize();
    if (runs_ != run)
        return; // the setup screen's Save started the data module again, and that run did the rest
    if (!applyBackupTime())
        return;
    sm1.selectTheme(reg1.readString(QStringLiteral("THEME")));
    if (!terminalUsable())
        return;
    if (!connectDatabase())
        return;
    try {
        ensureWorkTables(db1, terminal());
    } catch (const fb::Error& e) {
        Dialogs::current().error(e.message());
    }
}

// Reported on the first run only: the lines stay in the file, and saying so at every Save would
// tell nothing new.
bool Tdm::settingsFileUsable()
{
    if (!settingsFileReported_ && !reg1.problems().isEmpty())
        Dialogs::current().error(settingsFileReport(reg1));
    settingsFileReported_ = true;
    if (reg1.readable())
        return true;
    startProblem_ = settingsFileReport(reg1);
    return false;
}

// The setting is the scroll bars' width and height in pixels. A first start has none, and the
// setup screen asks for it; the bars stay as they are until it is set.
void Tdm::applyScrollSize()
{
    const QString name = QStringLiteral("SCROLLSIZE");
    if (!reg1.valueExists(name)) {
        if (showSetupScreen)
            showSetupScreen();
        return;
    }
    try {
        setScrollBarExtent(scrollBarSize(reg1.readString(name)));
    } catch (const std::exception& e) {
        offerSetupFor(name, QString::fromUtf8(e.what()));
    }
}

// Documents print by these until the setup screen puts a list that cannot be read right; until
// then only queues without a driver get ESC/POS.
void Tdm::applyReceiptTypePrinters()
{
    const QString name = QStringLiteral("RECEIPT_TYPE_PRINTERS");
    try {
        setReceiptTypePrinters(receiptTypePrinters(reg1.readString(name)));
    } catch (const Refusal& e) {
        setReceiptTypePrinters({});
        offerSetupFor(name, e.message());
    }
}

bool Tdm::applyBackupTime()
{
    const QString name = QStringLiteral("BACKUPTIME");
    try {
        const qint64 minutes = strToInt(reg1.readString(name));
        const qint64 ms = std::clamp<qint64>(minutes * 60000, 0, std::numeric_limits<int>::max());
        backuptimer.setInterval(int(ms));
        if (ms >= 60000)
            backuptimer.start();
        else
            backuptimer.stop();
        return true;
    } catch (const ConversionError& e) {
        offerSetupFor(name, QString::fromUtf8(e.what()));
        return false;
    }
}

bool Tdm::terminalUsable()
{
    try {
        terminal();
        return true;
    } catch (const std::exception& e) {
        offerSetupFor(QStringLiteral("TERMINAL"), QString::fromUtf8(e.what()));
        return false;
    }
}

void Tdm::offerSetupFor(const QString& name, const QString& why)
{
    startProblem_ = unusableSetting(reg1, name, why);
    Dialogs::current().error(startProblem_);
    if (showSetupScreen)
        showSetupScreen(); // its Save starts the data module again
}

bool Tdm::connectDatabase()
{
    // A database the restore screen brought back is tried once more.
    for (bool restored = false;; restored = true) {
        try {
            kova::connectDatabase(db1, reg1, reg1.readString(QStringLiteral("DATABASE")));
            startProblem_.clear();
            return true;
        } catch (const ConnectionError& e) {
            startProblem_ = e.message();
            Dialogs::current().error(startProblem_);
        }
        if (restored || !showRestoreScreen || !showRestoreScreen())
            return false;
    }
}

void Tdm::backuptimerTimer()
{
    if (!backupNow)
        return;
    try {
        backupNow();
    } catch (const std::exception&) {
        Dialogs::current().error(QStringLiteral("Backup fault. check your backup settings"));
    }
}

} // namespace kova
