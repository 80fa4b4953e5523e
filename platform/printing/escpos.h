#pragma once
// ESC/POS for thermal receipt printers: a page as a 1-bit raster image, sent in bands with the
// raster-image command (GS v 0), then fed to the cutter and partially cut. Receipt printers on a
// raw queue print nothing else readable: they have no driver that could turn PDF into dots.

#include <QByteArray>
#include <QImage>

namespace kova::escpos {

// Dots across the printable width of a roll at 203 dpi.
constexpr int dots80mm = 576;
constexpr int dots58mm = 384;

// Rows sent in one raster command: small enough for any printer's receive buffer.
constexpr int bandRows = 128;

// Whether a painted pixel prints as a dot: grey below the middle (antialiased edges of text
// print when they are more ink than paper).
inline bool isDot(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// Builds one job: ESC @, then for each page its raster in bands followed by a feed to the cutter
// and a partial cut (GS V 66 0). A page wider than its byte rows is padded with paper.
class Job {
public:
    Job();
    void addPage(const QImage& page);
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

} // namespace kova::escpos
