// kova-admin: makes the database a site is delivered with, or a demo site; backs a database up
// and restores it, for scripts and cron, the way the till's backup screen does.
//
//   kova-admin create-db PATH [--first-pin-file FILE]
//   kova-admin demo PATH [--first-pin-file FILE]
//   kova-admin backup PATH
//   kova-admin restore FILE PATH
//
// A backup goes to the backup folder (KOVA_BACKUP_DIR) under the next number of the terminal's
// settings (KOVA_CONFIG, or the default settings file), which also give the database user; the
// password comes from ISC_PASSWORD or the password file, as for the till. A restore replaces
// the database only once the restored copy is complete, and not while a terminal uses it.
//
// The demo also writes its logo and receipt pictures (logo.bmp, RECEIPT.bmp, BILLBOTTOM.bmp)
// and its receipt and bill templates beside the database (the kova folder of a demo site), and
// binds the demo's till keys in the terminal's settings (KOVA_CONFIG, or the default settings
// file) where the site has not bound them itself.
//
// The first user's PIN is an installation setting: the first line of FILE (readable by its
// owner only), of standard input when FILE is "-", or else the environment variable
// KOVA_FIRST_PIN. It is never taken from the command line, where every user of the computer can
// read it in the process list, and never printed.

#include "app/data/delivered.h"
#include "app/reports/backup.h"
#include "platform/firebird/database.h"
#include "platform/settings/credentials.h"
#include "platform/settings/settings.h"
#include "tools/kova-admin/demo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <stdexcept>

namespace {

constexpr int badArguments = 2;

int usage(const char* problem)
{
    std::fprintf(stderr,
                 "kova-admin: %s\n"
                 "usage: kova-admin create-db PATH [--first-pin-file FILE]\n"
                 "       kova-admin demo PATH [--first-pin-file FILE]\n"
                 "       kova-admin backup PATH\n"
                 "       kova-admin restore FILE PATH\n"
                 "The first user's PIN is the first line of FILE (readable by its owner only; \"-\" reads it\n"
                 "from standard input), or else the environment variable KOVA_FIRST_PIN.\n",
                 problem);
    return badArguments;
}

// The first line of standard input, without its line end.
QString standardInputLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

void printLine(const QString& line)
{
    std::printf("%s\n", qPrintable(line.trimmed()));
    std::fflush(stdout);
}

// backup PATH and restore FILE PATH; the service's lines go to standard output as they come.
int backupOrRestore(const QStringList& args)
{
    const bool backup = args.at(0) == QLatin1String("backup");
    if (args.size() != (backup ? 2 : 3))
        return usage(backup ? "backup takes the database path" : "restore takes the backup file and the database path");
    try {
        kova::Settings settings(kova::Settings::defaultFilePath());
        if (backup) {
            const QString file = kova::backupNow(settings, args.at(1), printLine);
            std::printf("backup: %s\n", qPrintable(file));
        } else {
            kova::restoreBackup(kova::serviceLogin(settings), args.at(1), args.at(2), printLine);
            std::printf("restored: %s\n", qPrintable(args.at(2)));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova-admin: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Demo pictures are painted, which needs a GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && (args.at(0) == QLatin1String("backup") || args.at(0) == QLatin1String("restore")))
        return backupOrRestore(args);

    if (args.contains(QStringLiteral("--first-pin")))
        return usage("--first-pin is not taken: every user of this computer could read the PIN in the process "
                     "list; use --first-pin-file or KOVA_FIRST_PIN");
    QString pin = qEnvironmentVariable("KOVA_FIRST_PIN");
    const qsizetype fileAt = args.indexOf(QStringLiteral("--first-pin-file"));
    if (fileAt >= 0) {
        if (fileAt + 1 >= args.size())
            return usage("--first-pin-file needs a file name, or - for standard input");
        const QString file = args.at(fileAt + 1);
        args.remove(fileAt, 2);
        try {
            pin = file == QLatin1String("-") ? standardInputLine()
                                             : kova::readSecretLine(file, QStringLiteral("the first PIN file"));
        } catch (const kova::SettingsError& e) {
            return usage(e.what());
        }
    }
    if (args.size() != 2)
        return usage("expected a command and a database path");
    const QString& command = args.at(0);
    const QString& path = args.at(1);
    if (command != QLatin1String("create-db") && command != QLatin1String("demo"))
        return usage("unknown command");
    if (pin.isEmpty())
        return usage("no first PIN: give --first-pin-file or set KOVA_FIRST_PIN");

    fb::Database db;
    try {
        kova::createDeliveredDatabase(db, path, pin);
    } catch (const std::invalid_argument& e) {
        return usage(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova-admin: %s\n", e.what());
        return 1;
    }
    if (command == QLatin1String("demo")) {
        try {
            kova::addDemoData(db);
            kova::writeDemoPictures(QFileInfo(path).absolutePath());
            kova::writeDemoTemplates(QFileInfo(path).absolutePath());
        } catch (const std::exception& e) {
            db.disconnect();
            QFile::remove(path);
            std::fprintf(stderr, "kova-admin: the demo data could not be written: %s\n", e.what());
            return 1;
        }
        try {
            kova::Settings settings(kova::Settings::defaultFilePath());
            kova::bindDemoTillKeys(settings);
            std::printf("till keys: %s\n", qPrintable(settings.filePath()));
        } catch (const std::exception& e) {
            // The database is complete; the keys can still be bound on the till keys screen.
            std::fprintf(stderr, "kova-admin: the demo's till keys could not be bound: %s\n", e.what());
            db.disconnect();
            return 1;
        }
    }
    db.disconnect();
    std::printf("%s: %s\n", command == QLatin1String("demo") ? "demo database" : "database",
                qPrintable(path));
    return 0;
}
