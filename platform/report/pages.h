#pragma once
// Prepared pages: simple drawing primitives in millimetres. They are what paints (to printer, PDF
// and preview alike), what a .kpr file holds, and what tests read.

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <variant>
#include <vector>

class QIODevice;
class QPainter;

namespace kova {

namespace report {

// One line of text, drawn unwrapped in its rect with the given horizontal alignment.
struct TextItem {
    QRectF rect;
    QString text;
    QString family;
    double pointSize = 0;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft;
};

struct LineItem {
    QLineF line;
    double weight = 0; // mm
    bool dashed = false;
};

struct ImageItem {
    QRectF rect;
    QImage image;
};

using PageItem = std::variant<TextItem, LineItem, ImageItem>;

struct Page {
    QSizeF size; // mm
    std::vector<PageItem> items;
};

} // namespace report

class PreparedPages {
public:
    std::vector<report::Page> pages;

    // Paints pages[index] scaled to fit the painter's device, on white.
    void paint(int index, QPainter& painter) const;
    // pages[index] painted as paint() paints it on an opaque picture `width` pixels wide, as tall
    // as the page's shape asks (a roll as long as its content).
    QImage render(int index, int width) const;

    // Writes and reads the .kpr form; name is the file name for messages. Both throw ReportError;
    // a failed read leaves the pages as they were.
    void write(QIODevice& device, const QString& name) const;
    void read(QIODevice& device, const QString& name);
};

} // namespace kova
