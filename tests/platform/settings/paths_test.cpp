/*
 * Checks how the data folder, the backup folder and Windows-style paths are resolved from
 * environment variables. Each test fixes the variables it depends on with ScopedEnv, which puts
 * the previous value back at the end of its scope, so that inner blocks can try one setting after
 * another. The folders named here need not exist, since just the returned strings are compared.
 */
#include "platform/settings/paths.h"
#include "test_support.h"

using namespace kova;

namespace {

TEST(PathsTest, KovaDirFollowsTheEnvironment)
{
    ScopedEnv home("HOME", "/home/till");
    {
        ScopedEnv kova("KOVA_DIR", "/srv/kova/");
        EXPECT_EQ(kovaDir(), QStringLiteral("/srv/kova"));
    }
    // Unset for the rest of the test, since a KOVA_DIR left in the environment would decide the
    // results below.
    ScopedEnv noKova("KOVA_DIR", std::nullopt);
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(kovaDir(), QStringLiteral("/xdg/data/kova"));
    }
    // An empty variable counts as an unset one, so both go on to HOME.
    for (const std::optional<QByteArray>& unset : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        ScopedEnv xdg("XDG_DATA_HOME", unset);
        EXPECT_EQ(kovaDir(), QStringLiteral("/home/till/.local/share/kova"));
    }
}

TEST(PathsTest, BackupDirIsTheEnvironmentOrBesideTheKovaFolder)
{
    ScopedEnv kova("KOVA_DIR", "/srv/till/kova");
    {
        ScopedEnv backup("KOVA_BACKUP_DIR", "/mnt/usb/backups");
        EXPECT_EQ(kovaBackupDir(), QStringLiteral("/mnt/usb/backups"));
    }
    ScopedEnv noBackup("KOVA_BACKUP_DIR", std::nullopt);
    // The fallback extends the folder's own name, giving a neighbour rather than a subfolder.
    EXPECT_EQ(kovaBackupDir(), QStringLiteral("/srv/till/kovaback"));
}

TEST(PathsTest, MapWindowsPath)
{
    ScopedEnv kova("KOVA_DIR", "/data/kova");
    ScopedEnv backup("KOVA_BACKUP_DIR", "/backup/kb");
    // The folder prefix matches in any case and with either slash, but must end at a separator or
    // at the end of the text: c:\kovax\a stays as it is. What follows keeps its case.
    const struct {
        const char* windows;
        const char* mapped;
    } cases[] = {
        {"c:\\kova\\kova.gdb", "/data/kova/kova.gdb"},
        {"C:\\KOVA\\ZREPS\\Z3.kpr", "/data/kova/ZREPS/Z3.kpr"},
        {"c:/Kova/pics\\logo.jpg", "/data/kova/pics/logo.jpg"},
        {"c:\\kova\\kovaback\\x.gbk", "/data/kova/kovaback/x.gbk"},
        {"c:\\kova", "/data/kova"},
        {"c:\\kova\\", "/data/kova/"},
        {"c:\\kovaback\\5kova x.gbk", "/backup/kb/5kova x.gbk"},
        {"C:/KOVABACK/Sub/a.gbk", "/backup/kb/Sub/a.gbk"},
        {"c:\\kovaback", "/backup/kb"},
        // not the kova or backup folder: unchanged
        {"c:\\kovabackup\\x.gbk", "c:\\kovabackup\\x.gbk"},
        {"c:\\kova.gdb", "c:\\kova.gdb"},
        {"c:\\kovax\\a", "c:\\kovax\\a"},
        {"d:\\kova\\kova.gdb", "d:\\kova\\kova.gdb"},
        {"c:kova\\kova.gdb", "c:kova\\kova.gdb"},
        {"c:\\data\\kova\\a", "c:\\data\\kova\\a"},
        {"\\\\server\\kova\\a", "\\\\server\\kova\\a"},
        {"kova\\a", "kova\\a"},
        {"/home/till/kova/a", "/home/till/kova/a"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapWindowsPath(QString::fromUtf8(c.windows)), QString::fromUtf8(c.mapped)) << c.windows;
}

} // namespace
