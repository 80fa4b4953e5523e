/*
 * Checks that a widget's picture is saved as a JPEG over any older file, and that a failed save or
 * a widget without a size leaves no file behind.
 */
#include "app/users/banner.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Snapshot, BannerViewIsWrittenAsJpegReplacingTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("web1.jpg");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stale");
    old.close();

    QLabel view;
    view.setPixmap(QPixmap::fromImage(kova::builtInBanner(QSize(320, 180))));
    view.resize(320, 180);
    kova::WebBrowserScreenShot(&view, file);

    QImageReader reader(file);
    // The format would be empty if the file still held the text "stale".
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(320, 180));
    // The built-in banner is dark red; JPEG keeps the colour close.
    const QColor corner = back.pixelColor(5, 5);
    EXPECT_GT(corner.red(), corner.green() + 60);
    // No file with this extra ending may remain beside the finished picture.
    EXPECT_FALSE(QFile::exists(file + ".part"));
}

TEST(Snapshot, FailureThrowsAndLeavesNoPartialFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("missing-folder/web1.jpg");
    // The folder in the path does not exist, so the file cannot be created there, and saveJpeg
    // must throw rather than return quietly.
    EXPECT_THROW(kova::saveJpeg(kova::builtInBanner(QSize(64, 32)), file), std::runtime_error);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    QWidget empty; // never shown, no size: nothing is written
    empty.resize(0, 0);
    kova::WebBrowserScreenShot(&empty, dir.filePath("none.jpg"));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.jpg")));
}
