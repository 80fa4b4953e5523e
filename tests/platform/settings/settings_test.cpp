/*
 * Exercises the settings store and the text-to-number conversions whose errors it shares. A
 * Settings object loads NAME=value lines when it is built, saves on each write and sees what
 * others wrote after reload(). Many tests therefore write through one object and check through a
 * second one, or through the raw bytes of the file. The fixture gives each test its own temporary
 * folder, so no real settings are touched. Later tests make loading or saving fail and check that
 * memory and file stay as they were.
 */
#include "platform/settings/convert.h"
#include "platform/settings/settings.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <gmock/gmock.h>
#include <iterator>
#include <unistd.h>

using namespace kova;
using ::testing::HasSubstr;

namespace {

// Gives the whole expected message, so that tests compare it exactly: "12x" and "integer" make
// '12x' is not a valid integer value. It fits short texts; a long one is cut in the real message.
std::string conversionMessage(const char* text, const std::string& kind)
{
    return "'" + std::string(text) + "' is not a valid " + kind + " value";
}

class SettingsTest : public ::testing::Test {
protected:
    // Declared before path, whose initialiser uses it. The folder and its contents go when the
    // fixture is destroyed.
    QTemporaryDir dir;
    // No file exists here at first. A test that needs content must write it before it builds
    // Settings, which loads at construction.
    QString path = dir.filePath(QStringLiteral("kova.conf"));
};

TEST_F(SettingsTest, MissingValuesReadAsTheirDefaults)
{
    Settings settings(path);
    EXPECT_FALSE(settings.valueExists(QStringLiteral("CASHKEY")));
    EXPECT_EQ(settings.readString(QStringLiteral("CASHKEY")), QString());
    EXPECT_EQ(settings.readInteger(QStringLiteral("CASHKEY")), 0);
    // Both defaults are tried, as a fixed answer would satisfy one of them.
    EXPECT_TRUE(settings.readBool(QStringLiteral("CASHKEY"), true));
    EXPECT_FALSE(settings.readBool(QStringLiteral("CASHKEY"), false));
    EXPECT_TRUE(settings.valueNames().isEmpty());
    EXPECT_FALSE(QFile::exists(path)) << "reading must not create the file";
}

TEST_F(SettingsTest, BooleanTextsAndDefaults)
{
    struct Case {
        const char* text;
        std::optional<bool> meaning; // nullopt: reads as the caller's default
    };
    // Whole words and the single letters Y and N count, in any case. Digits, T, a cut-off YE, a
    // leading space and a longer word such as NOPE mean neither true nor false and are no error.
    const Case cases[] = {
        {"TRUE", true}, {"true", true}, {"Yes", true}, {"YES", true}, {"Y", true}, {"y", true},
        {"FALSE", false}, {"False", false}, {"no", false}, {"NO", false}, {"N", false}, {"n", false},
        {"", std::nullopt}, {"1", std::nullopt}, {"0", std::nullopt}, {"T", std::nullopt},
        {"YE", std::nullopt}, {" TRUE", std::nullopt}, {"NOPE", std::nullopt},
    };
    Settings settings(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings.writeString(QStringLiteral("PRINTRECEIPT"), QString::fromUtf8(c.text));
        // One default could not tell a parsed value from the fallback: with false, both "NO" and
        // "1" read as false. With true, "NO" still reads false while "1" now reads true.
        for (const bool defaultValue : {false, true})
            EXPECT_EQ(settings.readBool(QStringLiteral("PRINTRECEIPT"), defaultValue), c.meaning.value_or(defaultValue));
    }
}

TEST_F(SettingsTest, BooleansAndIntegersAreStoredAsText)
{
    Settings settings(path);
    settings.writeBool(QStringLiteral("ON"), true);
    settings.writeBool(QStringLiteral("OFF"), false);
    settings.writeInteger(QStringLiteral("MIN"), INT_MIN);
    settings.writeInteger(QStringLiteral("MAX"), INT_MAX);
    settings.writeInteger(QStringLiteral("NEG"), -42);

    // The first object is still alive here, so a second one finding the values shows that each
    // write reached the file at once and not on destruction.
    Settings reread(path);
    EXPECT_EQ(reread.readString(QStringLiteral("ON")), QStringLiteral("TRUE"));
    EXPECT_EQ(reread.readString(QStringLiteral("OFF")), QStringLiteral("FALSE"));
    EXPECT_TRUE(reread.readBool(QStringLiteral("ON"), false));
    EXPECT_FALSE(reread.readBool(QStringLiteral("OFF"), true));
    EXPECT_EQ(reread.readString(QStringLiteral("NEG")), QStringLiteral("-42"));
    EXPECT_EQ(reread.readInteger(QStringLiteral("NEG")), -42);
    // The two ends of the int range show that neither writing nor reading loses a digit or
    // overflows.
    EXPECT_EQ(reread.readInteger(QStringLiteral("MIN")), INT_MIN);
    EXPECT_EQ(reread.readInteger(QStringLiteral("MAX")), INT_MAX);
}

TEST_F(SettingsTest, ReadingAnIntegerFromTextThatIsNotOneIsAConversionError)
{
    Settings settings(path);
    // An empty value that exists is an error, unlike a missing one, which reads as 0. The last
    // text is all digits but lies above INT_MAX, 2147483647.
    for (const char* text : {"12x", "", "1.5", "99999999999"}) {
        SCOPED_TRACE(text);
        settings.writeString(QStringLiteral("SCROLLSIZE"), QString::fromUtf8(text));
        EXPECT_EQ(errorMessage<ConversionError>([&] { settings.readInteger(QStringLiteral("SCROLLSIZE")); }),
                  conversionMessage(text, "integer"));
    }
}

TEST_F(SettingsTest, NamesIgnoreCaseAndKeepTheSpellingOfTheFirstWrite)
{
    Settings settings(path);
    settings.writeString(QStringLiteral("ClearKey"), QStringLiteral("1"));
    // The second write finds the entry despite the other spelling and replaces its value, so one
    // name remains, spelled ClearKey.
    settings.writeString(QStringLiteral("CLEARKEY"), QStringLiteral("2"));
    EXPECT_TRUE(settings.valueExists(QStringLiteral("clearkey")));
    EXPECT_EQ(settings.readString(QStringLiteral("clearKEY")), QStringLiteral("2"));
    EXPECT_EQ(settings.valueNames(), QStringList{QStringLiteral("ClearKey")});
    // The newlines on both sides make this match a whole line, so a longer name or value would not
    // pass.
    EXPECT_TRUE(readFile(path).contains("\nClearKey=2\n"));

    Settings reread(path);
    EXPECT_EQ(reread.readInteger(QStringLiteral("CLEARKEY")), 2);

    settings.deleteValue(QStringLiteral("clearkey"));
    EXPECT_FALSE(settings.valueExists(QStringLiteral("ClearKey")));
    // This object still holds the values from its construction; without the reload it would not
    // notice the deletion.
    reread.reload();
    EXPECT_FALSE(reread.valueExists(QStringLiteral("CLEARKEY")));
    settings.deleteValue(QStringLiteral("clearkey")); // deleting a missing value is harmless
}

TEST_F(SettingsTest, AwkwardStringsRoundTripThroughTheFile)
{
    // Each value would be damaged by a plain NAME=value line: line breaks would split it, a
    // backslash before n could be taken for an escape, a second = could cut it, and outer spaces
    // or tabs could be trimmed.
    const QString values[] = {
        QString(),
        QStringLiteral("two\nlines"),
        QStringLiteral("crlf\r\nline\r"),
        QStringLiteral("c:\\kova\\kova.gdb\\"),
        QStringLiteral("\\n is not a newline"),
        QStringLiteral("a=b=c"),
        QStringLiteral("  spaces around  "),
        QStringLiteral("# not a comment"),
        QStringLiteral("\tTab"),
        QStringLiteral("Ünïcödé € 日本"),
        QStringLiteral("\n"),
    };
    Settings settings(path);
    // The names are padded to two digits, so index 3 gives V03 and the last one is V10.
    for (int i = 0; i < int(std::size(values)); ++i)
        settings.writeString(QStringLiteral("V%1").arg(i, 2, 10, QLatin1Char('0')), values[i]);

    Settings reread(path);
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(reread.readString(QStringLiteral("V%1").arg(i, 2, 10, QLatin1Char('0'))), values[i]) << i;
    // Counting the names catches a line break that went into the file unescaped and turned part of
    // a value into another setting.
    EXPECT_EQ(reread.valueNames().size(), int(std::size(values)));
}

TEST_F(SettingsTest, FileIsSortedByNameAndOwnerOnly)
{
    // Neither folder exists yet, so the first write has to create both.
    const QString nested = dir.filePath(QStringLiteral("new/folder/kova.conf"));
    Settings settings(nested);
    settings.writeString(QStringLiteral("b"), QStringLiteral("2"));
    settings.writeString(QStringLiteral("C"), QStringLiteral("3"));
    settings.writeString(QStringLiteral("A"), QStringLiteral("1"));

    // The order ignores case; comparing the bytes would put C before b.
    EXPECT_EQ(settings.valueNames(), (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("C")}));
    const QByteArray content = readFile(nested);
    // Comparing just the end leaves room for lines above the first setting in a newly created
    // file.
    EXPECT_TRUE(content.endsWith("A=1\nb=2\nC=3\n")) << content.toStdString();
    EXPECT_EQ(fileMode(nested), mode_t(0600));
}

TEST_F(SettingsTest, SavingMakesAnExistingFileOwnerOnly)
{
    // The wide permissions are set on purpose, as the next save has to narrow them and not carry
    // them over.
    writeFile(path, "A=1\n", 0644);
    Settings settings(path);
    settings.writeString(QStringLiteral("A"), QStringLiteral("2"));
    EXPECT_EQ(fileMode(path), mode_t(0600));
}

TEST_F(SettingsTest, HandEditedFileIsRead)
{
    // The text mixes what editors leave behind: a byte order mark, both kinds of line ends, lines
    // of nothing but spaces, an indented comment and a last line without a newline. None of these
    // may count as a problem or change a name.
    writeFile(path,
              "\xEF\xBB\xBF# written by hand\r\n"
              "\n"
              "   \n"
              "  # indented comment\n"
              "  DBUSER = kova\r\n"
              "Path=c:\\\\kova\\nnext\n"
              "Empty=\n"
              "NoNewlineAtEnd=x");
    Settings settings(path);
    EXPECT_EQ(settings.valueNames(),
              (QStringList{QStringLiteral("DBUSER"), QStringLiteral("Empty"), QStringLiteral("NoNewlineAtEnd"),
                           QStringLiteral("Path")}));
    // Spaces around the name are dropped, but everything after the = belongs to the value, so
    // "DBUSER = kova" reads as " kova" with its space. The carriage return is part of the line end
    // and not of the value.
    EXPECT_EQ(settings.readString(QStringLiteral("dbuser")), QStringLiteral(" kova"));
    // The file itself holds c:\\kova\nnext with doubled backslashes, as C++ halves those in the
    // literal. Reading turns the pair into one backslash and \n into a line break.
    EXPECT_EQ(settings.readString(QStringLiteral("PATH")), QStringLiteral("c:\\kova\nnext"));
    EXPECT_TRUE(settings.valueExists(QStringLiteral("EMPTY")));
    EXPECT_EQ(settings.readString(QStringLiteral("NONEWLINEATEND")), QStringLiteral("x"));
}

TEST_F(SettingsTest, LinesItCannotUseAreReportedByFileAndLineAndKeptAsTheyAre)
{
    struct Case {
        QByteArray content;
        int line;
    };
    // One line in each text is unusable: no =, no name, a name already seen in another case, an
    // unknown or unfinished escape, or bytes that are not UTF-8. Lines count from 1, and blank
    // ones count too. The junk text passes its length, since a zero byte inside would otherwise
    // end it.
    const Case cases[] = {
        {"# ok\nGood=yes\nNoEquals\n", 3},
        {"=value\nGood=yes\n", 1},
        {"  =value\nGood=yes\n", 1},
        {"Good=yes\nB=2\ngood=3\n", 3},
        {"A=c:\\kova\nGood=yes\n", 1},
        {"A=ends in backslash\\\nGood=yes\n", 1},
        {"Good=yes\n\nB=\xff\xfe\n", 3},
        {QByteArray("\x01\x02junk\x00\x7f", 8) + "\nGood=yes\n", 1},
        {QByteArray(100000, 'x') + "\r\nGood=yes\n", 1},
        {"Good=yes\n" + QByteArray(100000, 'N') + "=\\q\n", 2},
    };
    for (const Case& c : cases) {
        // Cut to 40 bytes, so that the cases of 100000 bytes do not flood the output of a failure.
        SCOPED_TRACE(c.content.left(40).toStdString());
        writeFile(path, c.content);
        Settings settings(path);
        // An ASSERT, because the next lines index the list and an empty one would crash the test.
        ASSERT_EQ(settings.problems().size(), 1);
        EXPECT_EQ(settings.problems()[0].line, c.line);
        const std::string message = settings.describe(settings.problems()[0]).toStdString();
        EXPECT_THAT(message, HasSubstr(path.toStdString()));
        EXPECT_THAT(message, HasSubstr("line " + std::to_string(c.line) + ":"));
        EXPECT_LT(message.size(), 200u) << "a message never repeats a long line";
        // One bad line must not cost the user the rest of the file.
        EXPECT_EQ(settings.readString(QStringLiteral("GOOD")), QStringLiteral("yes")) << "the other lines are read";

        // Writes leave the line it could not use as it was.
        settings.writeString(QStringLiteral("Good"), QStringLiteral("changed"));
        settings.writeString(QStringLiteral("Added"), QStringLiteral("1"));
        QList<QByteArray> before = c.content.split('\n');
        QByteArray kept = before[c.line - 1];
        // Saving ends lines with a bare newline, so a carriage return before it is not expected
        // back.
        if (kept.endsWith('\r'))
            kept.chop(1);
        EXPECT_TRUE(readFile(path).split('\n').contains(kept));
        Settings reread(path);
        ASSERT_EQ(reread.problems().size(), 1) << "reported again on the next start";
        EXPECT_EQ(reread.readString(QStringLiteral("good")), QStringLiteral("changed"));
    }
}

TEST_F(SettingsTest, WritesChangeOnlyTheirOwnLines)
{
    writeFile(path,
              "# Till 2 at the bar\n"
              "VAT1=15\n"
              "\n"
              "# Shared database\n"
              "DATABASE=server:/srv/kova.fdb\n"
              "  TERMINAL = 2\r\n");
    Settings settings(path);
    // Lines count from 1, comments and blank lines included, which leaves 0 to mean that the name
    // is not in the file.
    EXPECT_EQ(settings.lineOf(QStringLiteral("database")), 5);
    EXPECT_EQ(settings.lineOf(QStringLiteral("THEME")), 0);
    settings.writeString(QStringLiteral("VAT1"), QStringLiteral("16"));
    // THEME goes above VAT1, the first entry in the file that sorts after it. BACKUPTIME then goes
    // above THEME. TERMINAL stays below although it sorts before both, as existing lines are not
    // moved.
    settings.writeString(QStringLiteral("THEME"), QStringLiteral("Blue"));
    settings.writeString(QStringLiteral("BACKUPTIME"), QStringLiteral("0"));
    // Only the setting's own line goes; the comment above it stays, since nothing ties the two
    // together.
    settings.deleteValue(QStringLiteral("database"));
    // A new setting goes before the first one whose name sorts after it.
    EXPECT_EQ(readFile(path),
              "# Till 2 at the bar\n"
              "BACKUPTIME=0\n"
              "THEME=Blue\n"
              "VAT1=16\n"
              "\n"
              "# Shared database\n"
              "  TERMINAL = 2\n");
    EXPECT_EQ(settings.lineOf(QStringLiteral("THEME")), 3);
    // Losing its carriage return did not change the value, which keeps the space after the =.
    EXPECT_EQ(Settings(path).readString(QStringLiteral("TERMINAL")), QStringLiteral(" 2"));
}

TEST_F(SettingsTest, FileThatCannotBeReadIsReportedAndNeverWritten)
{
    struct Case {
        const char* what;
        // A function returning void, as the ASSERT macros used in these steps return without a
        // value.
        std::function<void()> make;
    };
    // The large file is a single comment, which would be valid text at a normal size, so its size
    // alone is the reason for refusing it.
    std::vector<Case> cases = {
        {"a folder where the file should be", [&] { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"something far too large", [&] { writeFile(path, QByteArray(2 * 1024 * 1024, '#')); }},
    };
    if (geteuid() != 0) // root reads every file
        cases.push_back({"a file its user may not read", [&] { writeFile(path, "A=1\n", 0); }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first call clears a folder left by an earlier case and the second a file, so each
        // case starts with nothing at the path.
        QDir(path).removeRecursively();
        QFile::remove(path);
        c.make();
        const QFileInfo before(path);
        Settings settings(path);
        ASSERT_EQ(settings.problems().size(), 1);
        EXPECT_EQ(settings.problems()[0].line, 0);
        EXPECT_THAT(settings.describe(settings.problems()[0]).toStdString(), HasSubstr(path.toStdString()));
        EXPECT_TRUE(settings.valueNames().isEmpty());
        // What the file held is unknown here, so saving the few values in memory over it could
        // destroy settings. The write is refused instead.
        EXPECT_THAT(errorMessage<SettingsError>([&] { settings.writeString(QStringLiteral("A"), QStringLiteral("2")); }),
                    HasSubstr("is not written"));
        EXPECT_EQ(QFileInfo(path).lastModified(), before.lastModified());
        EXPECT_EQ(QFileInfo(path).size(), before.size());
    }
}

TEST_F(SettingsTest, InvalidNamesAreRefusedAndNothingIsWritten)
{
    Settings settings(path);
    // None of these names would read back as written: an = would end the name early, outer spaces
    // are trimmed, # starts a comment and a line break splits the entry.
    for (const QString& name : {QString(), QStringLiteral("A=B"), QStringLiteral(" A"), QStringLiteral("A "),
                                QStringLiteral("#A"), QStringLiteral("A\nB")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(settings.writeString(name, QStringLiteral("x")), SettingsError);
    }
    EXPECT_TRUE(settings.valueNames().isEmpty());
    // The refusal comes before any saving, so not even an empty file is left behind.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SettingsTest, ReloadShowsWhatAnotherWriterSaved)
{
    Settings writer(path);
    // Both objects load before the file exists, so the reader starts out empty and stays so until
    // it reloads.
    Settings reader(path);
    writer.writeString(QStringLiteral("VAT1"), QStringLiteral("15"));
    EXPECT_FALSE(reader.valueExists(QStringLiteral("VAT1")));
    reader.reload();
    EXPECT_EQ(reader.readString(QStringLiteral("VAT1")), QStringLiteral("15"));
}

TEST_F(SettingsTest, FailedReloadKeepsTheValuesHeld)
{
    Settings settings(path);
    settings.writeString(QStringLiteral("VAT1"), QStringLiteral("15"));
    writeFile(path, "broken line\n");
    // At construction such a line is listed in problems() and loading goes on. A reload throws
    // instead, because there are good values in memory to lose.
    EXPECT_THROW(settings.reload(), SettingsError);
    EXPECT_EQ(settings.readString(QStringLiteral("VAT1")), QStringLiteral("15"));
}

// Every kind of write fails with an error naming the file, and leaves the values held in memory
// and the file (contentBefore; nullopt: no file) as they were.
void expectFailedSaveChangesNothing(Settings& settings, const std::optional<QByteArray>& contentBefore)
{
    // Fails as well when nothing is thrown, since errorMessage then returns an empty text that
    // contains no path.
    const auto expectSaveError = [&](const std::function<void()>& write) {
        EXPECT_THAT(errorMessage<SettingsError>(write), HasSubstr(settings.filePath().toStdString()));
    };
    // Taken before the attempts, so the helper works for any starting value of A.
    const QString before = settings.readString(QStringLiteral("A"));
    expectSaveError([&] { settings.writeString(QStringLiteral("A"), QStringLiteral("changed")); });
    // Changing, adding and deleting each alter the values in a different way, and each has to be
    // undone when the save fails.
    expectSaveError([&] { settings.writeString(QStringLiteral("NEW"), QStringLiteral("x")); });
    expectSaveError([&] { settings.deleteValue(QStringLiteral("A")); });
    EXPECT_EQ(settings.readString(QStringLiteral("A")), before);
    EXPECT_FALSE(settings.valueExists(QStringLiteral("NEW")));
    if (contentBefore)
        EXPECT_EQ(readFile(settings.filePath()), *contentBefore);
    else
        EXPECT_FALSE(QFile::exists(settings.filePath()));
}

TEST_F(SettingsTest, SaveFailsWhenTheFolderCannotBeCreated)
{
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/kova.conf"), "A=1\n");
    // Built while the file still exists, so A is held in memory when the folder disappears.
    Settings settings(folder + QStringLiteral("/kova.conf"));
    // The folder is replaced by a plain file, which stops even root.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder, "");
    expectFailedSaveChangesNothing(settings, std::nullopt);
}

TEST_F(SettingsTest, SaveFailsInAReadOnlyFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores the permissions of the folder";
    const QString folder = dir.filePath(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/kova.conf");
    Settings settings(file);
    settings.writeString(QStringLiteral("A"), QStringLiteral("1"));
    // Read before the permissions change, as the reference for the bytes that must survive.
    const QByteArray contentBefore = readFile(file);
    // The file itself stays writable and only its folder is closed. A save that fails here has to
    // create something in the folder rather than write into the old file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    // The helper uses EXPECT checks, so control returns here even when one fails and the folder is
    // opened again. Otherwise the temporary folder could not be emptied.
    expectFailedSaveChangesNothing(settings, contentBefore);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

TEST(SettingsDefaultFilePath, FollowsTheEnvironment)
{
    {
        // KOVA_CONFIG names the file itself, while XDG_CONFIG_HOME names a folder to which
        // kova/kova.conf is added.
        ScopedEnv config("KOVA_CONFIG", "/etc/kova/till2.conf");
        EXPECT_EQ(Settings::defaultFilePath(), QStringLiteral("/etc/kova/till2.conf"));
    }
    ScopedEnv noConfig("KOVA_CONFIG", std::nullopt);
    ScopedEnv home("HOME", "/home/till");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
        EXPECT_EQ(Settings::defaultFilePath(), QStringLiteral("/xdg/config/kova/kova.conf"));
    }
    // Here too an empty variable is treated as unset and leads to .config under HOME.
    for (const std::optional<QByteArray>& unset : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", unset);
        EXPECT_EQ(Settings::defaultFilePath(), QStringLiteral("/home/till/.config/kova/kova.conf"));
    }
}

TEST(ConvertTest, StrToInt)
{
    struct Case {
        const char* text;
        std::optional<int> value; // nullopt: not an integer
    };
    // An optional sign and ASCII digits make up the whole accepted form, with no spaces,
    // separators or hexadecimal. The pairs at the limits differ by one: 2147483647 passes and
    // 2147483648 is refused, not wrapped round.
    const Case cases[] = {
        {"0", 0}, {"1", 1}, {"-5", -5}, {"+7", 7}, {"007", 7}, {"-0", 0},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"abc", std::nullopt},
        {"12x", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt}, {"1.0", std::nullopt},
        {"$1F", std::nullopt}, {"0x10", std::nullopt}, {"1,000", std::nullopt}, {"--1", std::nullopt},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"99999999999", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // ARABIC-INDIC DIGIT THREE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        if (c.value)
            EXPECT_EQ(strToInt(text), *c.value);
        else
            EXPECT_EQ(errorMessage<ConversionError>([&] { strToInt(text); }), conversionMessage(c.text, "integer"));
    }
}

TEST(ConvertTest, LongTextIsElidedInTheMessage)
{
    const QString digits(100000, QLatin1Char('9'));
    // The message keeps 40 characters and adds three dots, so huge input cannot make a huge
    // message.
    EXPECT_EQ(errorMessage<ConversionError>([&] { strToInt(digits); }),
              "'" + std::string(40, '9') + "...' is not a valid integer value");
    // The limit belongs to the allowed length: exactly 40 characters stay whole, without dots.
    EXPECT_EQ(elided(QString(40, QLatin1Char('x'))), QString(40, QLatin1Char('x')));
}

TEST(ConvertTest, StrToFloat)
{
    struct Case {
        const char* text;
        std::optional<double> value; // nullopt: not a number
    };
    // A digit on one side of the point is enough, but a point alone is not. The decimal sign is a
    // point, so "1,5" fails. The words inf and nan are refused, and so is 1e999, which is too
    // large for a double.
    const Case cases[] = {
        {"0", 0.0}, {"1", 1.0}, {"-5", -5.0}, {"15", 15.0}, {"17.50", 17.5}, {"+0.25", 0.25},
        {".5", 0.5}, {"2.", 2.0}, {"1e3", 1000.0}, {"-1.5E-2", -0.015}, {"99999999999", 99999999999.0},
        {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"abc", std::nullopt},
        {"12x", std::nullopt}, {"1,5", std::nullopt}, {"1.2.3", std::nullopt}, {".", std::nullopt},
        {"-", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e999", std::nullopt}, {"0x1p3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // EXPECT_DOUBLE_EQ allows a tiny rounding difference, which values such as -0.015 need,
        // having no exact binary form.
        if (c.value)
            EXPECT_DOUBLE_EQ(strToFloat(text), *c.value);
        else
            EXPECT_EQ(errorMessage<ConversionError>([&] { strToFloat(text); }),
                      conversionMessage(c.text, "floating point"));
    }
}

} // namespace
