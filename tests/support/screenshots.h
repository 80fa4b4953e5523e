#pragma once
// Screens as a user sees them: laid out for a display, grabbed as a picture (saved as a PNG in
// the folder KOVA_SCREENSHOTS names, when it is set), and checked for buttons a finger can hit
// whose captions fit.

#include <QImage>
#include <QSize>
#include <QString>
#include <string>

class QWidget;

// Lays the screen out as shown, scaled for the display, and returns (and maybe saves) its picture.
QImage renderScreen(QWidget& screen, QSize display, const QString& name);

// Every visible touch button at least fingerSize square, inside the screen, with a caption that
// fits (buttons with a picture share their room, so their captions are left to the eye).
void expectUsable(QWidget& screen, int fingerSize, const std::string& what);
