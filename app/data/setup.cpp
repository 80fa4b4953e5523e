#include "app/data/setup.h"
#include "app/data/dm.h"
#include "platform/settings/convert.h"
#include "platform/settings/paths.h"

#include <QFile>
#include <stdexcept>

namespace kova {

namespace {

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
    {"BACKUPTIME", &SetupFields::backupTime},
    {"LOGIMAGE", &SetupFields::logImage},
};

QString kitchenKey(size_t i)
{
    return QStringLiteral("KP%1").arg(i + 1);
}

} // namespace

SetupFields readSetupFields(const Settings& reg)
{
    SetupFields f;
    f.database = reg.readString(QStringLiteral("DATABASE"));
    f.terminal = QString::number(reg.readInteger(QStringLiteral("TERMINAL")));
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
    strToInt(f.scrollSize);
    strToInt(f.backupTime);
    const int terminal = strToInt(f.terminal);
    if (terminal < 0) // the number names the terminal's work tables
        throw std::runtime_error("The terminal number must be 0 or more");

    reg.writeString(QStringLiteral("DATABASE"), f.database);
    for (const TextSetting& s : textSettings)
        reg.writeString(QString::fromLatin1(s.key), f.*s.field);
    for (size_t i = 0; i < f.kitchenPrinters.size(); ++i)
        reg.writeString(kitchenKey(i), f.kitchenPrinters[i]);
    reg.writeBool(QStringLiteral("INTEGERQTY"), f.integerQty);
    reg.writeBool(QStringLiteral("ITEMPIC"), f.itemPic);
    reg.writeInteger(QStringLiteral("TERMINAL"), terminal);
}

void storeDocumentPictures(Tdm& dm)
{
    const struct {
        const char* file;
        const char* sql;
    } pictures[] = {
        {"c:\\kova\\RECEIPT.bmp", "UPDATE PICS SET PIC=:PIC "},
        {"c:\\kova\\BILLBOTTOM.bmp", "UPDATE BILLBOTTOM SET PIC=:PIC "},
    };
    QByteArray bytes[2];
    for (int i = 0; i < 2; ++i) {
        QFile f(mapWindowsPath(QString::fromLatin1(pictures[i].file)));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Cannot open file \"%1\". %2").arg(f.fileName(), f.errorString()).toStdString());
        bytes[i] = f.readAll();
    }
    fb::Query& q = dm.ibsqlMisc;
    try {
        for (int i = 0; i < 2; ++i) {
            q.setSql(QString::fromLatin1(pictures[i].sql));
            q.setParam(QStringLiteral("PIC"), bytes[i]);
            q.exec();
        }
        q.commit();
    } catch (const fb::Error&) {
        q.rollback();
        throw;
    }
}

} // namespace kova
