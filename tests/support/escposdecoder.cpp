/*
 * Turns a receipt job back into pictures and gives tests the means to compare them with painted
 * pages. decodeEscpos walks the job once, command by command, and gathers bands and feeds on a
 * Paper until a cut makes one picture of them. previewRendering paints a report page from its
 * preview, dotsOf reduces a painting to black and white, and dotDifference compares two pictures
 * pixel by pixel.
 */
#include "tests/support/escposdecoder.h"

#include "platform/report/pages.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <cmath>

namespace {

// The default line spacing of ESC d: 1/6 inch at 203 dpi.
constexpr int lineDots = 34;

[[noreturn]] void fail(qsizetype at, const QString& what)
{
    throw std::runtime_error(QStringLiteral("ESC/POS job, byte %1: %2").arg(at).arg(what).toStdString());
}

// The paper since the last cut. rows_ is its length so far, and a band is kept with the row it
// starts on, because the width of the piece is known only at the cut.
class Paper {
public:
    // Moves on without drawing; the rows become white when cut() fills the piece.
    void feed(int dots) { rows_ += dots; }
    void band(int widthBytes, int rows, const uchar* data)
    {
        QImage image(widthBytes * 8, rows, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The highest bit of a byte is its leftmost dot: x = 10 is in byte 1 under the mask 0x80
        // >> 2 = 0x20.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < widthBytes * 8; ++x)
                if (data[y * widthBytes + x / 8] & (0x80 >> (x % 8)))
                    image.setPixel(x, y, qRgb(0, 0, 0));
        parts_.append({rows_, image});
        rows_ += rows;
    }
    bool empty() const { return rows_ == 0; }
    QImage cut()
    {
        // The widest band sets the width. Narrower ones start at the left edge and leave white at
        // their right.
        int width = 0;
        for (const auto& part : parts_)
            width = std::max(width, part.second.width());
        QImage piece(width, rows_, QImage::Format_RGB32);
        piece.fill(Qt::white);
        QPainter painter(&piece);
        for (const auto& part : parts_)
            painter.drawImage(0, part.first, part.second);
        // The painter must let go of the picture before it is returned.
        painter.end();
        parts_.clear();
        rows_ = 0;
        return piece;
    }

private:
    int rows_ = 0;
    QList<std::pair<int, QImage>> parts_;
};

} // namespace

EscposPrint decodeEscpos(const QByteArray& job)
{
    EscposPrint print;
    Paper paper;
    const auto* bytes = reinterpret_cast<const uchar*>(job.constData());
    const qsizetype size = job.size();
    qsizetype i = 0;
    // Checks that count bytes are left from i on, without moving i, so it has to come before they
    // are read.
    const auto need = [&](qsizetype count) {
        if (i + count > size)
            fail(i, QStringLiteral("a command cut short"));
    };
    while (i < size) {
        // Kept because i may have moved on by the time an error is told.
        const qsizetype at = i;
        // Cleared at each command, so it stays true only if the cut is the last one; even a reset
        // after it clears it.
        print.endsWithCut = false;
        if (bytes[i] == 0x1b) {
            need(2);
            const uchar command = bytes[i + 1];
            if (command == '@') {
                i += 2;
            } else if (command == 'J' || command == 'd') {
                need(3);
                // ESC J counts dots and ESC d lines: a value of 3 feeds 3 rows or 3 * 34 = 102.
                paper.feed(command == 'J' ? bytes[i + 2] : bytes[i + 2] * lineDots);
                i += 3;
            } else {
                fail(at, QStringLiteral("unknown command ESC 0x%1").arg(command, 2, 16, QLatin1Char('0')));
            }
        } else if (bytes[i] == 0x1d) {
            need(2);
            const uchar command = bytes[i + 1];
            if (command == 'v') {
                need(8);
                if (bytes[i + 2] != '0')
                    fail(at, QStringLiteral("GS v is not the raster command GS v 0"));
                // Both sizes have their low byte first: 48 and 0 make 48 bytes, a row of 384 dots.
                const int widthBytes = bytes[i + 4] | bytes[i + 5] << 8;
                const int rows = bytes[i + 6] | bytes[i + 7] << 8;
                i += 8;
                // Widened before multiplying, since two 16-bit sizes can give a product beyond
                // int.
                need(qsizetype(widthBytes) * rows);
                paper.band(widthBytes, rows, bytes + i);
                i += qsizetype(widthBytes) * rows;
                ++print.bands;
                print.widthBytes = std::max(print.widthBytes, widthBytes);
            } else if (command == 'V') {
                need(3);
                const uchar mode = bytes[i + 2];
                // Modes 65 and 66 carry one more byte, which is skipped. need(3) did not cover it,
                // hence the check that follows.
                i += mode == 65 || mode == 66 ? 4 : 3;
                if (i > size)
                    fail(at, QStringLiteral("a command cut short"));
                if (paper.empty())
                    fail(at, QStringLiteral("a cut with nothing printed before it"));
                print.pieces.append(paper.cut());
                print.endsWithCut = true;
            } else {
                fail(at, QStringLiteral("unknown command GS 0x%1").arg(command, 2, 16, QLatin1Char('0')));
            }
        } else {
            fail(at, QStringLiteral("byte 0x%1 outside any command").arg(bytes[i], 2, 16, QLatin1Char('0')));
        }
    }
    // Paper printed or fed after the last cut is in no piece; endsWithCut is then false.
    return print;
}

QImage dotsOf(const QImage& painted)
{
    const QImage source = painted.convertToFormat(QImage::Format_RGB32);
    QImage dots(source.size(), QImage::Format_RGB32);
    // The limit itself is white: grey 127 becomes a dot, 128 does not.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            dots.setPixel(x, y, qGray(source.pixel(x, y)) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return dots;
}

QString dotDifference(const QImage& printed, const QImage& expected)
{
    // Checked first, because the loop uses the size of printed to read both pictures.
    if (printed.size() != expected.size())
        return QStringLiteral("printed %1x%2 dots, expected %3x%4")
            .arg(printed.width())
            .arg(printed.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x)
            if (printed.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("first different dot at %1,%2").arg(x).arg(y);
    return {};
}

QImage previewRendering(const kova::Report& report, int page, int width)
{
    const kova::report::Preview preview(report);
    return previewRendering(preview, page, width);
}

// Changes the view in the open window: its fixed size and the disabled effect stay after the call.
QImage previewRendering(const kova::report::Preview& preview, int page, int width)
{
    const kova::Report& report = preview.report();
    const auto* strip = preview.findChild<kova::report::PageStrip*>(QStringLiteral("pages"));
    if (!strip)
        throw std::runtime_error("the preview has no page strip");
    const QList<QWidget*> views = strip->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // value() gives null for a page out of range, which leads to the error below.
    QWidget* view = views.value(page - 1);
    if (!view)
        throw std::runtime_error("the preview does not show that page");
    const QSizeF mm = report.prepared().pages.at(page - 1).size;
    // Rounded up so that a part of a row at the end is kept. An 80 by 200 mm page at width 576
    // becomes 1440 high.
    view->setFixedSize(width, int(std::ceil(mm.height() * width / mm.width())));
    if (view->graphicsEffect())
        view->graphicsEffect()->setEnabled(false);
    QImage image(view->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    view->render(&image);
    return image;
}

bool hasDotsIn(const QImage& dots, const QRectF& mm, double dotsPerMm)
{
    // Widened to whole dots, then clipped to the picture: at 8 dots per mm, 1.1 to 3.1 mm covers
    // columns 8 to 24. An area wholly outside is empty and gives false.
    const QRect area = QRectF(mm.topLeft() * dotsPerMm, mm.size() * dotsPerMm).toAlignedRect() & dots.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(dots.pixel(x, y)) < 128)
                return true;
    return false;
}
