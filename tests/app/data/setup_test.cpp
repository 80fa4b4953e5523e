// The settings and database steps of the setup screen's Save.

#include "app/data/delivered.h"
#include "app/data/pin.h"
#include "app/data/refusal.h"
#include "app/data/setup.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/files.h"
#include "tests/support/readtexts.h"
#include "tests/support/testtdm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Gives a set of values that saves without complaint, so a test can spoil one field and know that
// it caused the refusal. Numbers are strings because the fields hold what was typed.
kova::SetupFields everyField()
{
    kova::SetupFields f;
    f.database = "shop:/srv/kova.fdb";
    f.terminal = "4";
    f.vat1 = "15";
    f.vat2 = "7.5";
    f.vat3 = "0";
    f.theme = "Olive";
    f.scrollSize = "30";
    f.receiptPrinter = "receipt printer";
    // The empty third entry checks that a gap keeps its place: KP3 is stored empty and bar stays
    // at KP4 instead of moving up.
    f.kitchenPrinters = {"kitchen 1", "kitchen 2", "", "bar"};
    f.receiptTypePrinters = "front_till, bar:58";
    f.backupTime = "60";
    f.logImage = "/srv/logo.bmp";
    // False is the telling value, because an unset box reads as ticked; a setting that was not
    // saved would come back true.
    f.integerQty = false;
    f.itemPic = true;
    return f;
}

// The settings file lies in the temporary folder, so dir must be declared before reg, which uses
// it while being constructed.
class SetupSave : public ::testing::Test {
protected:
    QTemporaryDir dir;
    kova::Settings reg{dir.filePath("kova.conf")};
    kova::ScriptedDialogs dialogs;
};

TEST_F(SetupSave, EveryFieldRoundTripsThroughItsSetting)
{
    const kova::SetupFields f = everyField();
    ASSERT_NO_THROW(kova::saveSetupFields(reg, f));
    EXPECT_TRUE(dialogs.errors.isEmpty());

    const struct {
        const char* key;
        const char* stored;
    } stored[] = {{"DATABASE", "shop:/srv/kova.fdb"}, {"TERMINAL", "4"}, {"VAT1", "15"}, {"VAT2", "7.5"},
                  {"VAT3", "0"}, {"THEME", "Olive"}, {"SCROLLSIZE", "30"}, {"RECEIPT_PRINTER", "receipt printer"},
                  {"KP1", "kitchen 1"}, {"KP2", "kitchen 2"}, {"KP3", ""}, {"KP4", "bar"}, {"BACKUPTIME", "60"},
                  {"RECEIPT_TYPE_PRINTERS", "front_till, bar:58"},
                  {"LOGIMAGE", "/srv/logo.bmp"}, {"INTEGERQTY", "FALSE"}, {"ITEMPIC", "TRUE"}};
    // A second Settings object on the same file shows that the values reached the disk and not
    // only the memory of the first.
    kova::Settings reread(reg.filePath());
    for (const auto& s : stored)
        EXPECT_EQ(reread.readString(s.key), s.stored) << s.key;
    // The terminal is typed as text but must also read back as a number.
    EXPECT_EQ(reread.readInteger("TERMINAL"), 4);

    const kova::SetupFields back = kova::readSetupFields(reread);
    EXPECT_EQ(back.database, f.database);
    EXPECT_EQ(back.terminal, f.terminal);
    EXPECT_EQ(back.kitchenPrinters, f.kitchenPrinters);
    EXPECT_EQ(back.receiptTypePrinters, f.receiptTypePrinters);
    EXPECT_EQ(back.logImage, f.logImage);
    EXPECT_FALSE(back.integerQty);
}

// With nothing stored yet, both boxes read as ticked and the terminal as 0, so a new site starts
// from usable values.
TEST_F(SetupSave, UnsetCheckBoxesAreTicked)
{
    const kova::SetupFields f = kova::readSetupFields(reg);
    EXPECT_TRUE(f.integerQty);
    EXPECT_TRUE(f.itemPic);
    EXPECT_EQ(f.terminal, "0");
}

// The whole file is compared before and after, so all fields have to be checked before the first
// is written. If the database were saved before a bad backup time was noticed, the file would
// already hold the new path.
TEST_F(SetupSave, InvalidFieldWritesNothingAtAll)
{
    reg.writeString("DATABASE", "/srv/old.fdb");
    reg.writeInteger("TERMINAL", 2);
    reg.writeString("THEME", "Silver");
    const std::string before = readTexts({reg.filePath()}).toStdString();
    // A pointer to member names the one field each case spoils. The cases separate text that is no
    // whole number, such as 4.5 or an empty scroll size, from whole numbers out of range, such as
    // -1 or 500, as the two have different messages.
    const struct {
        QString kova::SetupFields::*field;
        const char* typed;
        const char* message;
    } cases[] = {
        {&kova::SetupFields::terminal, "two", "'two' is not a valid integer value"},
        {&kova::SetupFields::terminal, "-1", "The terminal number must be from 0 to 999"},
        {&kova::SetupFields::terminal, "99999", "The terminal number must be from 0 to 999"},
        {&kova::SetupFields::terminal, "4.5", "'4.5' is not a valid integer value"},
        {&kova::SetupFields::database, "", "Please enter a system interbase database filename..."},
        {&kova::SetupFields::scrollSize, "", "'' is not a valid integer value"},
        {&kova::SetupFields::scrollSize, "500", "The scroll bar size must be from 0 to 100"},
        {&kova::SetupFields::backupTime, "1 hour", "'1 hour' is not a valid integer value"},
        {&kova::SetupFields::receiptTypePrinters, "front_till, bar:60",
         "The receipt-type printer \"bar:60\" cannot be used: write the printer's name, with :58 after it for a 58 mm roll"},
    };
    for (const auto& c : cases) {
        // Starts from valid fields each time, so one case's bad value does not carry over into the
        // next.
        kova::SetupFields f = everyField();
        f.*c.field = QString::fromLatin1(c.typed);
        EXPECT_THAT([&] { kova::saveSetupFields(reg, f); },
                    ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq(c.message)))
            << c.typed;
        EXPECT_EQ(readTexts({reg.filePath()}).toStdString(), before) << c.message;
    }
    // The valid fields say Olive, so Silver shows that the theme was not written either.
    EXPECT_EQ(reg.readString("THEME"), "Silver");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << "the screen shows the message, not the settings";
}

// Spaces around names are dropped and empty entries skipped, so this list with its double and
// trailing commas gives three printers. A name without a width gets 576 dots, the same as :80, and
// :58 gets 384.
TEST(ReceiptTypePrinters, ListNamesEachPrinterWithItsRollWidth)
{
    const auto listed = kova::receiptTypePrinters(" front_till ,bar:58,, office:80 ,");
    // The count is asserted first because the loop indexes three entries.
    ASSERT_EQ(listed.size(), 3);
    const struct {
        const char* name;
        int dots;
    } expected[] = {{"front_till", 576}, {"bar", 384}, {"office", 576}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].dots, expected[i].dots) << expected[i].name;
    }
    EXPECT_TRUE(kova::receiptTypePrinters("").isEmpty());
    // Refused are a width without a name, a colon without a width, an unsupported width and a
    // width with letters after it.
    for (const char* bad : {":58", "bar:", "bar:112", "bar:58mm"})
        EXPECT_THROW(kova::receiptTypePrinters(QString::fromLatin1(bad)), kova::Refusal) << bad;
}

// Zero is a real terminal number, not a sign for unset. Storing 2 first makes the check count: if
// the save skipped a zero, the 2 would still be there.
TEST_F(SetupSave, TerminalZeroIsSaved)
{
    reg.writeInteger("TERMINAL", 2);
    kova::SetupFields f = everyField();
    f.terminal = "0";
    ASSERT_NO_THROW(kova::saveSetupFields(reg, f));
    EXPECT_EQ(kova::Settings(reg.filePath()).readInteger("TERMINAL"), 0);
}

// Reading passes unusable text through as it stands instead of turning it into 0, so the user sees
// what has to be corrected. Saving is where such a value is refused.
TEST_F(SetupSave, SettingsThatCannotBeUsedAreShownToBePutRight)
{
    reg.writeString("TERMINAL", "till two");
    reg.writeString("SCROLLSIZE", "wide");
    const kova::SetupFields f = kova::readSetupFields(reg);
    EXPECT_EQ(f.terminal, "till two");
    EXPECT_EQ(f.scrollSize, "wide");
}

TEST(SettingsFileReport, ListsTenLinesAndCountsTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kova.conf");
    writeFile(path, "VAT1=15\n" + QByteArray("broken\n").repeated(12));
    const QString report = kova::settingsFileReport(kova::Settings(path));
    EXPECT_TRUE(report.startsWith(QStringLiteral("These lines of the settings file %1 cannot be used").arg(path)));
    EXPECT_TRUE(report.contains("\nline 2: expected Name=value\n"));
    EXPECT_TRUE(report.contains("\nline 11: expected Name=value\n... and 2 more"));
    EXPECT_FALSE(report.contains("line 12"));
    // A settings file that does not exist has no bad lines and gives an empty report.
    EXPECT_EQ(kova::settingsFileReport(kova::Settings(dir.filePath("none.conf"))), "");
}

class DocumentPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        dm->db1.setPath(d.path());
        dm->db1.connect();
        // The pictures are read from the kova folder, which is not this fixture's temporary one,
        // so files left by an earlier test are removed. Otherwise a test about a missing file
        // could find one.
        QDir().mkpath(kova::kovaDir());
        QFile::remove(kova::kovaDir() + "/RECEIPT.bmp");
        QFile::remove(kova::kovaDir() + "/BILLBOTTOM.bmp");
    }

    // Writes into the kova folder by bare name. It hides the global writeFile inside the fixture,
    // so tests that need a full path call ::writeFile.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(kova::kovaDir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray stored(const char* table)
    {
        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("select PIC from %1").arg(table));
        q.open();
        return q.value(0).toByteArray();
    }

    // Members are destroyed in reverse order, so dm and its connection go before the database and
    // folder declared above it.
    DeliveredDatabase d;
    QTemporaryDir dir;
    std::unique_ptr<kova::Tdm> dm;
    kova::ScriptedDialogs dialogs;
};

// The contents are not real bitmaps, so passing shows that the bytes are stored as they are,
// without being decoded.
TEST_F(DocumentPictures, BothFilesAreStored)
{
    writeFile("RECEIPT.bmp", "BM top picture");
    writeFile("BILLBOTTOM.bmp", "BM bottom picture");
    EXPECT_NO_THROW(kova::storeDocumentPictures(*dm));
    EXPECT_EQ(stored("PICS"), "BM top picture");
    EXPECT_EQ(stored("BILLBOTTOM"), "BM bottom picture");
}

TEST_F(DocumentPictures, AnUnreadableFileChangesNeitherPicture)
{
    writeFile("RECEIPT.bmp", "BM top picture");
    // A folder with the picture's name exists but cannot be read as a file. The top picture is
    // fine, so finding PICS still empty shows that both files are read before either is stored.
    ASSERT_TRUE(QDir(kova::kovaDir()).mkdir("BILLBOTTOM.bmp"));
    EXPECT_THAT([&] { kova::storeDocumentPictures(*dm); },
                ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr("BILLBOTTOM.bmp")));
    EXPECT_TRUE(stored("PICS").isEmpty());
    // SetUp removes only files, so this folder would otherwise stay in the way of later tests.
    QDir(kova::kovaDir()).rmdir("BILLBOTTOM.bmp");
}

// The installed picture only fills a gap: the bottom one is missing and is taken from there, while
// the shop's own top picture wins over the installed one.
TEST_F(DocumentPictures, AMissingFileStartsFromTheInstalledPicture)
{
    QTemporaryDir installed;
    ::writeFile(installed.filePath("RECEIPT.bmp"), "BM installed top");
    ::writeFile(installed.filePath("BILLBOTTOM.bmp"), "BM installed bottom");
    writeFile("RECEIPT.bmp", "BM the shop's own top");
    qputenv("KOVA_PICTURES", installed.path().toUtf8());
    EXPECT_NO_THROW(kova::storeDocumentPictures(*dm));
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    qunsetenv("KOVA_PICTURES");
    EXPECT_EQ(stored("PICS"), "BM the shop's own top");
    EXPECT_EQ(stored("BILLBOTTOM"), "BM installed bottom");
    QFile copy(kova::kovaDir() + "/BILLBOTTOM.bmp");
    // Opening for writing as well checks that the copy can be edited; the content check below
    // rules out a new, empty file.
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite)) << "the copy is the shop's to edit";
    EXPECT_EQ(copy.readAll(), "BM installed bottom");
}

// A new site on a machine whose kova folder does not exist yet.
class SiteDatabase : public ::testing::Test {
protected:
    // Points the program at a folder of which neither level, site nor kova, exists yet, so
    // creating the database has to make both.
    void SetUp() override { qputenv("KOVA_DIR", kova.toUtf8()); }
    void TearDown() override { qputenv("KOVA_DIR", previousKovaDir); }

    // Read while the fixture is constructed, before SetUp replaces the variable, so TearDown can
    // put the earlier value back.
    QByteArray previousKovaDir = qgetenv("KOVA_DIR");
    QTemporaryDir home;
    // It shares its name with the namespace, yet kova:: still finds the namespace, because lookup
    // before the double colon ignores variables. It must follow home, from which it is built.
    QString kova = home.filePath("site/kova");
    kova::Settings reg{home.filePath("kova.conf")};
};

TEST_F(SiteDatabase, IsMadeInTheKovaFolderWithTheFirstManagersPinAndSaved)
{
    const QString path = kova::createSiteDatabase(reg, "246810", "246810");
    EXPECT_EQ(path, kova + "/kova.fdb");
    EXPECT_EQ(kova::Settings(home.filePath("kova.conf")).readString("DATABASE"), path);

    fb::Database db;
    db.setPath(path);
    db.connect();
    fb::Query q(db);
    q.setSql(QStringLiteral("select NAME from USERS where PIN = :PIN"));
    // The PIN is hashed with the new database's own hasher; a hash made for another database would
    // not find the manager.
    q.setParam(QStringLiteral("PIN"), kova::PinHasher(db).hash("246810"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value(QStringLiteral("NAME")).toString().trimmed(), kova::firstUserName);
}

// Each refusal must leave both the settings and the disk as they were. The mistyped repeat, 1243,
// is checked along with PINs of the wrong form and a valid PIN whose database file is already
// there.
TEST_F(SiteDatabase, ARefusedPinOrAnExistingDatabaseChangesNothing)
{
    const struct {
        const char* pin;
        const char* again;
        bool existing;
        const char* says;
    } cases[] = {
        {"1234", "1243", false, "The two PINs are not the same"},
        {"12a4", "12a4", false, "1 to 12 digits"},
        {"", "", false, "1 to 12 digits"},
        {"1234567890123", "1234567890123", false, "1 to 12 digits"},
        {"1234", "1234", true, "exists already"},
    };
    for (const auto& c : cases) {
        // Starts each case without the folder, so a file left by one case cannot affect the
        // existence check of the next.
        QDir(kova).removeRecursively();
        if (c.existing) {
            QDir().mkpath(kova);
            ::writeFile(kova + "/kova.fdb", "a site's database");
        }
        EXPECT_THAT([&] { kova::createSiteDatabase(reg, c.pin, c.again); },
                    ::testing::ThrowsMessage<std::exception>(::testing::HasSubstr(c.says)))
            << c.pin;
        EXPECT_EQ(reg.readString("DATABASE"), "") << c.pin;
        // A refused PIN must leave no database file, while the file that was already there must
        // remain.
        EXPECT_EQ(QFileInfo::exists(kova + "/kova.fdb"), c.existing) << c.pin;
    }
    // Reads the file written for the last case. It has to stay last, since a further case would
    // delete the folder first.
    QFile kept(kova + "/kova.fdb");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "a site's database");
}

} // namespace
