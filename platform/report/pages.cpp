/*
 * Paints prepared pages onto a paint device and stores them in a binary stream. paint() maps
 * millimetres to device pixels with one scale per page, and render() runs that same path on a
 * picture. write() and read() mirror each other field by field, so a change to the order or type
 * of a field on one side needs the same change on the other and a new kprVersion. read() builds
 * its pages aside and puts them in place only after the whole stream has been accepted.
 */
#include "platform/report/pages.h"

#include "platform/report/report.h"

#include <QDataStream>
#include <QFont>
#include <QIODevice>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace kova {

using namespace report;

namespace {

// "KPR" and a byte that ends a text file, so a .kpr shown as text stops early.
constexpr quint32 kprMagic = 0x4B50521A;
// read() accepts this number alone, so raising it makes existing files refused rather than
// misread.
constexpr quint16 kprVersion = 1;
// These values are stored as the byte before each item; renumbering one would break existing
// files.
enum ItemKind : quint8 { TextKind = 1, LineKind = 2, ImageKind = 3 };

// Dashes and gaps of a dashed line, in mm whatever the line's weight.
constexpr double dashLength = 1.5;
constexpr double dashGap = 1.0;

QRectF scaled(const QRectF& r, double scale)
{
    return QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
}

} // namespace

// index counts from 0, and at() throws std::out_of_range for one outside the pages. The page sits
// at the device's top left corner, and any room left over stays unpainted.
void PreparedPages::paint(int index, QPainter& painter) const
{
    const Page& page = pages.at(index);
    // The smaller ratio wins: a 210 x 297 mm page on 840 x 1000 pixels gets min(4, 3.37) = 3.37
    // pixels per mm and is 707 pixels wide.
    const QPaintDevice* device = painter.device();
    // Device pixels per millimetre: the page fits the device, keeping its shape.
    const double scale = std::min(device->width() / page.size.width(), device->height() / page.size.height());

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(QRectF(QPointF(0, 0), page.size * scale), Qt::white);
    for (const PageItem& item : page.items) {
        if (const auto* text = std::get_if<TextItem>(&item)) {
            // 25.4 * scale is the page's pixels per inch, and dividing by the logical DPI cancels
            // Qt's own point conversion. At 4 pixels per mm and 96 DPI, 10 pt becomes 10.58 pt,
            // which Qt draws 14.1 pixels high, the same as 10 pt at 101.6 DPI.
            QFont font(text->family);
            // Sized for the device's own resolution, so glyphs render at their final size rather
            // than being scaled up from a tiny font.
            font.setPointSizeF(text->pointSize * 25.4 * scale / device->logicalDpiY());
            font.setBold(text->bold);
            font.setHintingPreference(QFont::PreferNoHinting);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(scaled(text->rect, scale), int(text->align | Qt::AlignVCenter | Qt::TextSingleLine),
                             text->text);
        } else if (const auto* line = std::get_if<LineItem>(&item)) {
            QPen pen(Qt::black, line->weight * scale);
            // Qt's default square cap would lengthen each dash by the line's weight and eat into
            // the gaps.
            pen.setCapStyle(Qt::FlatCap);
            if (line->dashed)
                pen.setDashPattern({dashLength / line->weight, dashGap / line->weight});
            painter.setPen(pen);
            painter.drawLine(QLineF(line->line.p1() * scale, line->line.p2() * scale));
        } else if (const auto* image = std::get_if<ImageItem>(&item)) {
            painter.drawImage(scaled(image->rect, scale), image->image);
        }
    }
    painter.restore();
}

QImage PreparedPages::render(int index, int width) const
{
    const QSizeF size = pages.at(index).size;
    // Rounding up keeps the width the limiting side in paint(), so the page fills the full width:
    // 210 x 297 mm at 500 pixels gives 707.14, so 708 rows.
    const int height = int(std::ceil(size.height() * width / size.width()));
    // Opaque like the window surfaces the preview paints on, so text is drawn the same way.
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and paint() fills only to the page's scaled edge,
    // which can end inside the last row.
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(index, painter);
    return image;
}

void PreparedPages::write(QIODevice& device, const QString& name) const
{
    QDataStream out(&device);
    // Fixes how Qt encodes its own types such as QRectF and QImage, whatever Qt the program is
    // built with; read() must set the same version.
    out.setVersion(QDataStream::Qt_6_0);
    out << kprMagic << kprVersion << quint32(pages.size());
    for (const Page& page : pages) {
        out << page.size << quint32(page.items.size());
        for (const PageItem& item : page.items) {
            if (const auto* text = std::get_if<TextItem>(&item))
                out << quint8(TextKind) << text->rect << text->text << text->family << text->pointSize << text->bold
                    << quint32(text->align.toInt());
            else if (const auto* line = std::get_if<LineItem>(&item))
                out << quint8(LineKind) << line->line << line->weight << line->dashed;
            else if (const auto* image = std::get_if<ImageItem>(&item))
                out << quint8(ImageKind) << image->rect << image->image;
        }
    }
    // The stream keeps its first error, so this one check covers every write above. What reached
    // the device before a failure stays there.
    if (out.status() != QDataStream::Ok)
        throw ReportError(QStringLiteral("%1: cannot write the prepared report (%2)").arg(name, device.errorString()).toStdString());
}

void PreparedPages::read(QIODevice& device, const QString& name)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    // A file too short for the header also ends here, as a failed read and not as damage.
    if (in.status() != QDataStream::Ok || magic != kprMagic)
        throw ReportError(QStringLiteral("%1: not a prepared report").arg(name).toStdString());
    if (version != kprVersion)
        throw ReportError(QStringLiteral("%1: prepared report of version %2; this program reads version %3")
                              .arg(name)
                              .arg(version)
                              .arg(kprVersion)
                              .toStdString());
    const auto damaged = [&name] {
        return ReportError(QStringLiteral("%1: the prepared report is damaged or incomplete").arg(name).toStdString());
    };

    std::vector<Page> loaded;
    quint32 pageCount = 0;
    in >> pageCount;
    // The count reserves no memory, and the loop stops at the first failed read, so a count larger
    // than the data does not run on.
    for (quint32 p = 0; p < pageCount && in.status() == QDataStream::Ok; ++p) {
        Page page;
        quint32 itemCount = 0;
        in >> page.size >> itemCount;
        // Negated so that NaN is refused along with zero and negative sizes; paint() and render()
        // divide by these.
        if (!(page.size.width() > 0 && page.size.height() > 0))
            throw damaged();
        for (quint32 i = 0; i < itemCount && in.status() == QDataStream::Ok; ++i) {
            // 0 is no item kind, so a kind that could not be read ends in the last branch.
            quint8 kind = 0;
            in >> kind;
            if (kind == TextKind) {
                TextItem text;
                quint32 align = 0;
                in >> text.rect >> text.text >> text.family >> text.pointSize >> text.bold >> align;
                text.align = Qt::Alignment::fromInt(int(align));
                page.items.emplace_back(std::move(text));
            } else if (kind == LineKind) {
                LineItem line;
                in >> line.line >> line.weight >> line.dashed;
                page.items.emplace_back(std::move(line));
            } else if (kind == ImageKind) {
                ImageItem image;
                in >> image.rect >> image.image;
                // Painting draws exactly what prepare drew: the same pixel format.
                image.image.convertTo(QImage::Format_ARGB32);
                page.items.emplace_back(std::move(image));
            } else {
                throw damaged();
            }
        }
        loaded.push_back(std::move(page));
    }
    // Catches a read that failed inside the last item, and bytes left over after the last page.
    if (in.status() != QDataStream::Ok || !device.atEnd())
        throw damaged();
    pages = std::move(loaded);
}

} // namespace kova
