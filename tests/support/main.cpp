// Shared test entry: a Qt application (offscreen) and a private settings file and kova folder,
// so no test ever reads or writes the settings of the user who runs it.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Offscreen always; a run may give the offscreen screen a size of its own (configfile=...).
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KOVA_CONFIG", (home.path() + "/kova.conf").toUtf8());
    qputenv("KOVA_DIR", (home.path() + "/kova").toUtf8());
    qputenv("KOVA_BACKUP_DIR", (home.path() + "/kovaback").toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
