#pragma once
// Reads an ESC/POS job back into what the printer would put on paper, the way a receipt printer
// runs it: ESC @ resets, GS v 0 prints a band of raster rows, ESC J and ESC d feed blank paper,
// GS V cuts. Every other byte is a command the decoder does not know, and a failure.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <stdexcept>

namespace kova {
class Report;
namespace report {
class Preview;
}
} // namespace kova

struct EscposPrint {
    // One picture per piece of paper cut off the roll, dots black on white, as wide as the
    // widest band; rows fed without printing are white.
    QList<QImage> pieces;
    int bands = 0;     // raster commands
    int widthBytes = 0; // bytes of the widest raster row
    bool endsWithCut = false;
};

// Throws std::runtime_error naming the offset of a command it does not know or that is cut short.
EscposPrint decodeEscpos(const QByteArray& job);

// A painted picture as a 1-bit printer puts it on paper: a pixel darker than mid grey is a dot.
QImage dotsOf(const QImage& painted);

// Where two pictures of dots differ: "" when they are equal, else the size or the first pixel.
QString dotDifference(const QImage& printed, const QImage& expected);

// Page `page` (1-based) of a report as its preview window paints it, the page's view made `width`
// pixels wide and as long as the page's shape asks, without the shadow around it.
QImage previewRendering(const kova::Report& report, int page, int width);
// The same of a preview window that is open.
QImage previewRendering(const kova::report::Preview& preview, int page, int width);

// Whether any dot lies inside `mm` (millimetres on a page printed dotsPerMm dots to the mm).
bool hasDotsIn(const QImage& dots, const QRectF& mm, double dotsPerMm);
