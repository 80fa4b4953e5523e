/*
 * Reports whether the machine is online, draws a banner in memory and writes images to disk as
 * JPEG. A widget's screenshot goes through saveJpeg, which encodes into a side file and then moves
 * it to the final name; failures there reach the caller as std::runtime_error. The functions share
 * no state and can be called in any order.
 */
#include "app/users/banner.h"

#include <QFile>
#include <QLinearGradient>
#include <QNetworkInformation>
#include <QPainter>
#include <QSaveFile>
#include <QWidget>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <stdexcept>

namespace kova {

bool GetConnectionKind()
{
    // The instance is null until a backend is loaded, so the first call loads one and later calls
    // reuse it; with no backend the answer is false.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return false;
    return QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Online;
}

namespace {

// libjpeg reports errors through a callback that must not return; jump back to the caller.
struct JpegError {
    // Must stay the first member: jpegErrorExit casts libjpeg's pointer to mgr back to the whole
    // struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

} // namespace

void saveJpeg(const QImage& image, const QString& fileName)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const QString partial = fileName + QStringLiteral(".part");
    std::FILE* out = std::fopen(QFile::encodeName(partial).constData(), "wb");
    if (!out)
        throw std::runtime_error(("Cannot write " + fileName).toStdString());

    jpeg_compress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegErrorExit;
    // A libjpeg error lands here. The jump runs no destructors, so objects that need one must be
    // created above this line, as rgb and partial are.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(out);
        QFile::remove(partial);
        throw std::runtime_error(("Cannot encode " + fileName).toStdString());
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are fetched one by one because QImage pads them to 4 bytes: a width of 5 has 15
        // bytes of pixels in a 16-byte row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    std::fclose(out);
    // QFile::rename does not overwrite, so an existing file has to go first.
    QFile::remove(fileName);
    if (!written || !QFile::rename(partial, fileName)) {
        QFile::remove(partial);
        throw std::runtime_error(("Cannot write " + fileName).toStdString());
    }
}

void WebBrowserScreenShot(QWidget* browser, const QString& fileName)
{
    if (!browser || browser->width() <= 0 || browser->height() <= 0)
        return;
    saveJpeg(browser->grab().toImage(), fileName);
}

QImage builtInBanner(const QSize& size)
{
    QImage image(size.isEmpty() ? QSize(640, 360) : size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, image.width(), image.height());
    g.setColorAt(0, QColor(178, 24, 24));
    g.setColorAt(1, QColor(96, 0, 0));
    p.fillRect(image.rect(), g);
    QFont title(QStringLiteral("Sans Serif"), 10, QFont::Bold);
    // A height of 360 gives 72 pixels here and 22 for the smaller line; the minimums keep text
    // readable on small banners.
    title.setPixelSize(std::max(24, image.height() / 5));
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(image.rect().adjusted(0, 0, 0, -image.height() / 6), Qt::AlignCenter, QStringLiteral("KOVA"));
    QFont line = title;
    line.setBold(false);
    line.setPixelSize(std::max(12, image.height() / 16));
    p.setFont(line);
    p.setPen(QColor(255, 220, 220));
    p.drawText(image.rect().adjusted(0, image.height() / 3, 0, 0), Qt::AlignCenter,
               QStringLiteral("Point of sale for restaurants and shops"));
    return image;
}

} // namespace kova
