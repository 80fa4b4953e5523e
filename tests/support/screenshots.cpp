/*
 * Renders a widget at a display's size and checks its touch buttons through gtest expectations.
 * expectUsable measures the geometry as it stands, so the screen has to be laid out first, which
 * renderScreen does.
 */
#include "tests/support/screenshots.h"
#include "platform/widgets/screenscale.h"
#include "platform/widgets/touchbutton.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <gtest/gtest.h>

QImage renderScreen(QWidget& screen, QSize display, const QString& name)
{
    kova::scaleForScreen(&screen, display);
    screen.setPalette(QPalette(QColor(0xe9, 0xec, 0xf0)));
    screen.setAutoFillBackground(true);
    screen.show();
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    const QImage image = screen.grab().toImage();
    const QString folder = qEnvironmentVariable("KOVA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

void expectUsable(QWidget& screen, int fingerSize, const std::string& what)
{
    const auto buttons = screen.findChildren<kova::TouchButton*>();
    // Without this, a screen with no touch buttons would pass unchecked.
    ASSERT_FALSE(buttons.isEmpty());
    for (kova::TouchButton* b : buttons) {
        if (!b->isVisibleTo(&screen))
            continue;
        const std::string name = what + " \"" + b->text().toStdString() + "\"";
        EXPECT_GE(b->width(), fingerSize) << name;
        EXPECT_GE(b->height(), fingerSize) << name;
        const QRect onScreen(b->mapTo(&screen, QPoint(0, 0)), b->size());
        EXPECT_TRUE(screen.rect().contains(onScreen)) << name << " lies outside the screen";
        if (!b->picture().isNull())
            continue;
        // Four pixels stay free at each edge: a 100 by 60 button leaves 92 by 52 for its caption.
        const QRect room = b->rect().adjusted(4, 4, -4, -4);
        // The height of 10000 lets wrapped text grow downwards freely, so the result shows the
        // height it needs; its width exceeds the room when a word cannot be broken.
        const QRect needed = QFontMetrics(b->font()).boundingRect(
            QRect(room.topLeft(), QSize(room.width(), 10000)), Qt::AlignCenter | Qt::TextWordWrap, b->text());
        EXPECT_LE(needed.width(), room.width()) << name << " is too narrow";
        EXPECT_LE(needed.height(), room.height()) << name << " is too low";
    }
}
