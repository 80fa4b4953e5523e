#pragma once
// Choosing a picture for a department or an item: a file dialog for bitmaps in the kova folder.

#include <QImage>
#include <QString>

namespace kova {

// The bitmap the user chose, loaded; a null picture when the dialog was cancelled or the file
// could not be read (the error box then names the file and why).
QImage chooseBitmap(const QString& caption);

} // namespace kova
