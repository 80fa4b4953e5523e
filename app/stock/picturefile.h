#pragma once
// Pictures of the back office (departments, items) are stored as the bytes of a bitmap file.
// They pass through a work file in the kova folder, so what PIC holds is exactly the file a
// picture editor would open.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kova {

// The picture saved as a bitmap to the work file at path and read back. Throws
// std::runtime_error naming the file when it cannot be written or read back.
QByteArray bitmapBytes(const QImage& picture, const QString& path);

} // namespace kova
