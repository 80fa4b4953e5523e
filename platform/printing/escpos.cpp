/*
 * Builds the byte stream of a receipt job: the printer is reset once, then each added page is
 * appended as raster bands and a cut. Pixels are packed eight to a byte, the leftmost in the
 * highest bit.
 */
#include "platform/printing/escpos.h"

#include <algorithm>

namespace kova::escpos {

namespace {

constexpr char ESC = '\x1b';
constexpr char GS = '\x1d';

// Low byte first: 300 becomes 0x2C, 0x01.
void appendWord(QByteArray& out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

} // namespace

Job::Job()
{
    bytes_.append(ESC);
    bytes_.append('@');
}

void Job::addPage(const QImage& page)
{
    // 32-bit pixels read as QRgb whatever format the page was painted in.
    const QImage image = page.format() == QImage::Format_RGB32 ? page : page.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int rowBytes = (width + 7) / 8;
    // A page of 300 rows goes out as bands of 128, 128 and 44.
    for (int top = 0; top < image.height(); top += bandRows) {
        const int rows = std::min(bandRows, image.height() - top);
        bytes_.append(GS);
        bytes_.append('v');
        bytes_.append('0');
        bytes_.append('\0'); // normal density
        appendWord(bytes_, rowBytes);
        appendWord(bytes_, rows);
        const qsizetype start = bytes_.size();
        // Zero bits are paper, so only dots need setting below. The pointer is taken after the
        // resize, which may move the data.
        bytes_.resize(start + qsizetype(rowBytes) * rows, '\0');
        char* out = bytes_.data() + start;
        for (int y = top; y < top + rows; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Pixel 10 sets 0x80 >> 2 = 0x20 in byte 1 of its row.
            for (int x = 0; x < width; ++x)
                if (isDot(line[x]))
                    out[x / 8] = char(out[x / 8] | (0x80 >> (x % 8)));
            out += rowBytes;
        }
    }
    // Feed the last row past the cutter, then cut leaving a hinge.
    bytes_.append(GS);
    bytes_.append('V');
    bytes_.append('B');
    bytes_.append('\0');
}

} // namespace kova::escpos
