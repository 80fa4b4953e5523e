#include "app/data/dm.h"
#include "app/data/connection.h"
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
    return reg1.readInteger(QStringLiteral("TERMINAL"));
}

void Tdm::DataModuleCreate()
{
    // Scroll bars: the setting is the width and height in pixels; without a usable one the
    // setup screen asks for it and the bars stay as they are.
    db1.disconnect();
    try {
        setScrollBarExtent(strToInt(reg1.readString(QStringLiteral("SCROLLSIZE"))));
    } catch (const ConversionError&) {
        if (showSetupScreen)
            showSetupScreen();
    }

    if (!applyBackupTime())
        return;
    sm1.selectTheme(reg1.readString(QStringLiteral("THEME")));
    if (!connectDatabase())
        return;
    try {
        ensureWorkTables(db1, terminal());
    } catch (const fb::Error& e) {
        Dialogs::current().error(e.message());
    }
}

bool Tdm::applyBackupTime()
{
    try {
        const qint64 minutes = strToInt(reg1.readString(QStringLiteral("BACKUPTIME")));
        const qint64 ms = std::clamp<qint64>(minutes * 60000, 0, std::numeric_limits<int>::max());
        backuptimer.setInterval(int(ms));
        if (ms >= 60000)
            backuptimer.start();
        else
            backuptimer.stop();
        return true;
    } catch (const ConversionError& e) {
        Dialogs::current().error(QString::fromUtf8(e.what()));
        return false;
    }
}

bool Tdm::connectDatabase()
{
    if (!runGuarded([this] { kova::connectDatabase(db1, reg1, reg1.readString(QStringLiteral("DATABASE"))); })
        && showRestoreScreen)
        showRestoreScreen();
    // The restore screen may have brought a database back and connected it.
    return db1.connected();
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
