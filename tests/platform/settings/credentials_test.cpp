/*
 * Checks which database user and password result from the settings, the environment and a password
 * file. Each test writes settings or a file in a temporary folder and then asks
 * databaseCredentials, which must pick up the change on every call. The environment comes first,
 * then the file named in the settings, then the dbpassword file beside them.
 */
#include "platform/settings/credentials.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>

using namespace kova;
using ::testing::HasSubstr;

namespace {

class CredentialsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("kova.conf"))};
    QString besideSettings = dir.filePath(QStringLiteral("dbpassword"));
    // Clears the variable, since a password set in the environment of whoever runs the tests would
    // hide the file under test.
    ScopedEnv noEnvPassword{"ISC_PASSWORD", std::nullopt};
};

TEST_F(CredentialsTest, UserIsDbUserOrSysdba)
{
    EXPECT_EQ(databaseCredentials(settings).user, QStringLiteral("SYSDBA"));
    settings.writeString(QStringLiteral("dbuser"), QStringLiteral("TILL1"));
    EXPECT_EQ(databaseCredentials(settings).user, QStringLiteral("TILL1"));
    // Written in capitals after the lower-case key above: both name the same setting, and an empty
    // value counts as not set.
    settings.writeString(QStringLiteral("DBUSER"), QString());
    EXPECT_EQ(databaseCredentials(settings).user, QStringLiteral("SYSDBA"));
}

TEST_F(CredentialsTest, NoPasswordFileMeansNoPassword)
{
    EXPECT_EQ(databaseCredentials(settings).password, QString());
    // A file that is named but does not exist gives no password, just as when none is named, and
    // is not an error.
    settings.writeString(QStringLiteral("DBPASSWORDFILE"), dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(databaseCredentials(settings).password, QString());
}

TEST_F(CredentialsTest, EnvironmentWinsOverAnyFile)
{
    writeFile(besideSettings, "from file\n", 0644); // would be refused if it were read
    ScopedEnv password("ISC_PASSWORD", "from env");
    EXPECT_EQ(databaseCredentials(settings).password, QStringLiteral("from env"));
}

TEST_F(CredentialsTest, FirstLineOfAnOwnerOnlyFile)
{
    // Only the line ending is removed, either \n or \r\n. The space before it is part of the
    // password, and later lines are ignored.
    const struct {
        const char* content;
        const char* password;
    } cases[] = {
        {"s3cret\n", "s3cret"},
        {"s3cret", "s3cret"},
        {"with space \r\nsecond line\n", "with space "},
        {"pässwörd\n", "pässwörd"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(besideSettings, c.content, 0600);
        EXPECT_EQ(databaseCredentials(settings).password, QString::fromUtf8(c.password));
    }
    // Owner-only does not mean exactly 0600: a file that its owner can only read is accepted too.
    writeFile(besideSettings, "read only\n", 0400);
    EXPECT_EQ(databaseCredentials(settings).password, QStringLiteral("read only"));
}

TEST_F(CredentialsTest, PasswordFileSettingNamesTheFile)
{
    const QString elsewhere = dir.filePath(QStringLiteral("secrets/db.pw"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("secrets"))));
    writeFile(elsewhere, "elsewhere\n");
    writeFile(besideSettings, "beside\n");
    settings.writeString(QStringLiteral("DBPASSWORDFILE"), elsewhere);
    EXPECT_EQ(databaseCredentials(settings).password, QStringLiteral("elsewhere"));
}

TEST_F(CredentialsTest, FileOpenToOthersIsRefused)
{
    // Each mode gives the group or others at least one permission, and a single write or execute
    // bit is enough to be refused. The trace prints the mode in decimal, so 0644 shows as 420.
    for (const mode_t mode : {0644, 0640, 0604, 0620, 0602, 0610, 0601, 0660}) {
        SCOPED_TRACE(mode);
        writeFile(besideSettings, "s3cret\n", mode);
        const std::string message = errorMessage<SettingsError>([&] { databaseCredentials(settings); });
        EXPECT_THAT(message, HasSubstr(besideSettings.toStdString()));
        EXPECT_THAT(message, HasSubstr("chmod 600"));
        // The message has to name the file and the remedy, but must not reveal the password it
        // contains.
        EXPECT_THAT(message, ::testing::Not(HasSubstr("s3cret")));
    }
}

} // namespace
