/*
 * Lets the user pick a BMP file through the current Dialogs object and decodes it with
 * QImageReader.
 */
#include "app/stock/picturescreen.h"
#include "platform/settings/paths.h"
#include "platform/widgets/dialogs.h"

#include <QImageReader>

namespace kova {

QImage chooseBitmap(const QString& caption)
{
    FileRequest request;
    request.caption = caption;
    request.folder = kovaDir();
    request.filter = QStringLiteral("Bitmap Image (*.bmp)");
    const QString path = Dialogs::current().openFile(request);
    if (path.isEmpty())
        return {};
    // QImageReader, unlike loading through QImage, has an errorString to show when the read fails.
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull())
        Dialogs::current().error(QStringLiteral("Cannot load picture \"%1\". %2").arg(path, reader.errorString()));
    return picture;
}

} // namespace kova
