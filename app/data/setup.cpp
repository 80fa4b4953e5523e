/*
 * Carries the setup screen's values to and from the settings file, and makes a new site's database
 * and document pictures. The parsers for the terminal number, scroll bar size and printer list are
 * also used by Tdm at start-up, so Save refuses the values that start-up would refuse.
 * saveSetupFields checks its fields first and writes afterwards. When start-up does meet a bad
 * setting or file, the report functions here word the message.
 */
#include "app/data/setup.h"
#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/data/refusal.h"
#include "platform/firebird/database.h"
#include "platform/printing/escpos.h"
#include "platform/settings/convert.h"
#include "platform/settings/paths.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace kova {

namespace {

// Pairs a settings key with the field that holds it, so reading and saving walk the same table and
// a new plain text setting needs one row. A value with a rule of its own also needs a check in
// saveSetupFields.
struct TextSetting {
    const char* key;
    QString SetupFields::*field;
};

// The plain text settings, in the order Save writes them.
const TextSetting textSettings[] = {
    {"VAT1", &SetupFields::vat1},
    {"VAT2", &SetupFields::vat2},
    {"VAT3", &SetupFields::vat3},
    {"THEME", &SetupFields::theme},
    {"SCROLLSIZE", &SetupFields::scrollSize},
    {"RECEIPT_PRINTER", &SetupFields::receiptPrinter},
    {"RECEIPT_TYPE_PRINTERS", &SetupFields::receiptTypePrinters},
    {"BACKUPTIME", &SetupFields::backupTime},
    {"LOGIMAGE", &SetupFields::logImage},
};

// Counts from 1 in the file but from 0 in the array: index 0 is KP1.
QString kitchenKey(size_t i)
{
    return QStringLiteral("KP%1").arg(i + 1);
}

// Text that is no number fails in strToInt with its own error; a number outside the limits, both
// of which are allowed, is a Refusal. Terminal "1000" is refused, "999" passes.
int wholeNumberIn(const QString& text, const char* what, int lowest, int highest)
{
    const int value = strToInt(text);
    if (value < lowest || value > highest)
        throw Refusal(QStringLiteral("The %1 must be from %2 to %3").arg(QLatin1String(what)).arg(lowest).arg(highest));
    return value;
}

} // namespace

// Reads a comma-separated list of printer names with optional roll widths. "Front:58, Bar" gives
// Front the 58 mm width and Bar the 80 mm one. Empty text gives an empty list, and one bad entry
// refuses the whole list.
QList<ReceiptPrinter> receiptTypePrinters(const QString& text)
{
    QList<ReceiptPrinter> printers;
    for (const QString& part : text.split(u',')) {
        const QString entry = part.trimmed();
        // Lets a trailing or doubled comma pass.
        if (entry.isEmpty())
            continue;
        // The last colon separates the width, so a name may contain colons if the width is written
        // out: "a:b:58" is the printer "a:b", while "a:b" is refused because "b" is no width.
        const qsizetype colon = entry.lastIndexOf(u':');
        const QString name = (colon < 0 ? entry : entry.left(colon)).trimmed();
        const QString roll = colon < 0 ? QStringLiteral("80") : entry.mid(colon + 1).trimmed();
        if (name.isEmpty() || (roll != u"80" && roll != u"58"))
            throw Refusal(QStringLiteral("The receipt-type printer \"%1\" cannot be used: write the printer's name, "
                                         "with :58 after it for a 58 mm roll")
                              .arg(entry));
        printers.append({name, roll == u"58" ? escpos::dots58mm : escpos::dots80mm});
    }
    return printers;
}

int terminalNumber(const QString& text)
{
    return wholeNumberIn(text, "terminal number", 0, 999);
}

int scrollBarSize(const QString& text)
{
    return wholeNumberIn(text, "scroll bar size", 0, 100);
}

QString unusableSetting(const Settings& reg, const QString& name, const QString& why)
{
    const qsizetype line = reg.lineOf(name);
    if (line == 0)
        return QStringLiteral("The setting %1 is missing from %2.").arg(name, reg.filePath());
    return QStringLiteral("The setting %1 in %2, line %3, cannot be used. %4.")
        .arg(name, reg.filePath(), QString::number(line), why);
}

QString settingsFileReport(const Settings& reg)
{
    const QList<SettingsProblem>& problems = reg.problems();
    if (problems.isEmpty())
        return {};
    // Only the first problem is told, since an unreadable file stops the start altogether. The
    // list is known to hold one after the check above.
    if (!reg.readable())
        return QStringLiteral("The settings file %1 %2.\nThe program does not start without it, and does not write "
                              "it, so that nothing in it is lost. Put it right and start the program again.")
            .arg(reg.filePath(), problems.first().what);
    // Keeps the dialog to a readable length: 12 problems show ten lines and "... and 2 more".
    constexpr qsizetype listed = 10;
    QString report = QStringLiteral("These lines of the settings file %1 cannot be used; they are left as they are "
                                    "and the program goes on without them:")
                         .arg(reg.filePath());
    for (qsizetype i = 0; i < std::min(problems.size(), listed); ++i)
        report += QStringLiteral("\nline %1: %2").arg(problems[i].line).arg(problems[i].what);
    if (problems.size() > listed)
        report += QStringLiteral("\n... and %1 more").arg(problems.size() - listed);
    return report;
}

SetupFields readSetupFields(const Settings& reg)
{
    SetupFields f;
    f.database = reg.readString(QStringLiteral("DATABASE"));
    // The same default Tdm::terminal() uses, so the screen shows the number in force.
    f.terminal = reg.valueExists(QStringLiteral("TERMINAL")) ? reg.readString(QStringLiteral("TERMINAL"))
                                                             : QStringLiteral("0");
    for (const TextSetting& s : textSettings)
        f.*s.field = reg.readString(QString::fromLatin1(s.key));
    for (size_t i = 0; i < f.kitchenPrinters.size(); ++i)
        f.kitchenPrinters[i] = reg.readString(kitchenKey(i));
    f.integerQty = reg.readBool(QStringLiteral("INTEGERQTY"), true);
    f.itemPic = reg.readBool(QStringLiteral("ITEMPIC"), true);
    return f;
}

void saveSetupFields(Settings& reg, const SetupFields& f)
{
    // Every field is checked before the first write, so a refused Save leaves the settings as
    // they were.
    if (f.database.isEmpty())
        throw std::runtime_error("Please enter a system interbase database filename...");
    // The data module reads these as whole numbers when it starts: a bad scroll size brings
    // this screen back and a bad backup time stops the start.
    scrollBarSize(f.scrollSize);
    // Called only for the error it throws. No range is needed: applyBackupTime stops the timer for
    // zero or negative minutes.
    strToInt(f.backupTime);
    const int terminal = terminalNumber(f.terminal);
    receiptTypePrinters(f.receiptTypePrinters);

    reg.writeString(QStringLiteral("DATABASE"), f.database);
    for (const TextSetting& s : textSettings)
        reg.writeString(QString::fromLatin1(s.key), f.*s.field);
    for (size_t i = 0; i < f.kitchenPrinters.size(); ++i)
        reg.writeString(kitchenKey(i), f.kitchenPrinters[i]);
    reg.writeBool(QStringLiteral("INTEGERQTY"), f.integerQty);
    reg.writeBool(QStringLiteral("ITEMPIC"), f.itemPic);
    // Writes the checked number rather than the typed text.
    reg.writeInteger(QStringLiteral("TERMINAL"), terminal);
}

void storeDocumentPictures(Tdm& dm)
{
    const struct {
        const char* file;
        const char* sql;
    } pictures[] = {
        {"RECEIPT.bmp", "UPDATE PICS SET PIC=:PIC "},
        {"BILLBOTTOM.bmp", "UPDATE BILLBOTTOM SET PIC=:PIC "},
    };
    // Both files are read before the first update, so a missing picture leaves the tables
    // untouched.
    QByteArray bytes[2];
    for (int i = 0; i < 2; ++i) {
        // A new site starts from the installed pictures, which the shop then edits.
        const QString name = QString::fromLatin1(pictures[i].file);
        const QString path = kovaFileOrDefault(QStringLiteral("pictures"), name);
        // With no path found, the name in the kova folder is tried, so the error below can name a
        // full path.
        QFile f(path.isEmpty() ? QDir(kovaDir()).filePath(name) : path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Cannot open file \"%1\". %2").arg(f.fileName(), f.errorString()).toStdString());
        bytes[i] = f.readAll();
    }
    // A statement shared by the screens, with a transaction of its own. Both updates are committed
    // together, so the pictures change as a pair or not at all.
    fb::Query& q = dm.ibsqlMisc;
    try {
        for (int i = 0; i < 2; ++i) {
            // There is no where clause: every row of the table gets the picture, and an empty
            // table stays empty.
            q.setSql(QString::fromLatin1(pictures[i].sql));
            q.setParam(QStringLiteral("PIC"), bytes[i]);
            q.exec();
        }
        q.commit();
    } catch (const fb::Error&) {
        // Ends the failed transaction, so the next screen to borrow the statement does not inherit
        // it.
        q.rollback();
        throw;
    }
}

QString createSiteDatabase(Settings& reg, const QString& pin, const QString& pinAgain)
{
    // Compared before the folder or the database is made, so a mistyped PIN leaves nothing behind.
    if (pin != pinAgain)
        throw Refusal(QStringLiteral("The two PINs are not the same. Type the new PIN twice."));
    const QDir kova(kovaDir());
    // Creates the kova folder itself with any missing parents, and succeeds when it is already
    // there.
    if (!kova.mkpath(QStringLiteral(".")))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(kova.path()).toStdString());
    const QString path = kova.filePath(QStringLiteral("kova.fdb"));
    {
        fb::Database db;
        // Throws if kova.fdb already exists, so an earlier database is kept. On success db is
        // still connected, and the end of this block destroys it before the path is handed out.
        createDeliveredDatabase(db, path, pin);
    }
    // Written last, so a failed creation leaves the setting on the previous database.
    reg.writeString(QStringLiteral("DATABASE"), path);
    return path;
}

} // namespace kova
