/*
 * Paints a shaded disc with a white letter into an image and returns it encoded as BMP bytes in
 * memory. Colour and letter both follow from the index.
 */
#include "tests/support/pictures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

QByteArray productPicture(int index, QSize size)
{
    static const QColor colours[] = {QColor(0xe6, 0x4a, 0x3c), QColor(0x2e, 0x9e, 0x5b), QColor(0x34, 0x7d, 0xd1),
                                     QColor(0xf2, 0xa5, 0x22), QColor(0x8e, 0x53, 0xc7), QColor(0x1c, 0xa5, 0xa8)};
    // The six colours and the 26 letters wrap separately: index 7 gives the second colour and an
    // H, and the same pair returns after 78.
    const QColor colour = colours[index % std::size(colours)];
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shade(QPointF(size.width() * 0.35, size.height() * 0.3), size.width() * 0.7);
    shade.setColorAt(0, colour.lighter(140));
    shade.setColorAt(1, colour);
    p.setPen(colour.darker(130));
    p.setBrush(shade);
    // Two pixels stay free on each side so that the outline is not cut off.
    p.drawEllipse(QRectF(QPointF(2, 2), QSizeF(size) - QSizeF(4, 4)));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(size.height() / 2);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QString(QChar(u'A' + index % 26)));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}
