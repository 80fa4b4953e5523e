#pragma once
// The banner beside the logon keypad and its snapshot file. This build has no embedded web view,
// so the banner view shows the built-in banner picture, and its snapshot keeps web1.jpg in the
// kova folder current for the screens that show the last snapshot.

#include <QImage>
#include <QString>

class QWidget;

namespace kova {

// True when the system reports that this computer is online.
bool GetConnectionKind();

// Renders the banner view into a JPEG file (libjpeg, default settings), replacing any existing
// file only once the new one is complete; a view with no size writes nothing.
void WebBrowserScreenShot(QWidget* browser, const QString& fileName);

// Writes an image as JPEG; throws std::runtime_error naming the file on failure.
void saveJpeg(const QImage& image, const QString& fileName);

// The picture built into the program, painted at the given size.
QImage builtInBanner(const QSize& size);

} // namespace kova
