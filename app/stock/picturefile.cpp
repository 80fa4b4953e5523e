/*
 * Turns a picture into the bytes of a BMP file by writing it to disk and reading the file back.
 */
#include "app/stock/picturefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kova {

QByteArray bitmapBytes(const QImage& picture, const QString& path)
{
    QDir().mkpath(QFileInfo(path).path()); // when this fails, opening the file says why
    QFile out(path);
    // Any of the three steps failing throws; flush brings out write errors while the data is still
    // buffered.
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "BMP") || !out.flush())
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, out.errorString()).toStdString());
    out.close();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, in.errorString()).toStdString());
    return in.readAll();
}

} // namespace kova
