/*
 * Lays a report template and its data out into pages of positioned text, pictures and lines,
 * measured in millimetres. run() takes the title, then the data bands in template order with one
 * block per row, then the summary. render() builds a band as a Block at the origin, and place()
 * moves it to its spot, first starting a new page, header included, when it does not fit. Field
 * values come from value(), which reads the caller's variables and queries at the row numbers that
 * run() keeps in current_. Problems found in the template or the data leave as ReportError with
 * the file name and line.
 */
#include "platform/report/layout.h"

#include "platform/firebird/query.h"
#include "platform/report/format.h"
#include "platform/report/report.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <cmath>
#include <set>
#include <stdexcept>

namespace kova::report {

namespace {

// Text is measured on a 1200 dpi reference without hinting, so that its size in millimetres
// does not depend on the screen or printer it is later painted on.
constexpr double referenceDpi = 1200;
constexpr double referencePerMm = referenceDpi / 25.4;

// One image shared by wrapping and line heights, so both measure at the same resolution. 1200 /
// 0.0254 rounds to 47244 dots per metre.
const QPaintDevice& referenceDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMetre = int(std::lround(referenceDpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return device;
}

QFont layoutFont(const QString& family, double pointSize, bool bold)
{
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The lines of text as they wrap within width mm.
QStringList wrap(const QString& text, const QFont& font, double width)
{
    QString prepared = text;
    // QTextLayout breaks at a line separator, not at a newline. One character replaces one, and
    // the lines are cut out of the prepared text by the layout's own positions.
    prepared.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(prepared, font, &referenceDevice());
    QTextOption option;
    // A word wider than the column is broken inside instead of running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width * referencePerMm);
        QString part = prepared.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        // Spaces left at the break would push right-aligned and centred lines off their place.
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << QString(); // an empty text still takes one line
    return lines;
}

Qt::Alignment qtAlign(Align align)
{
    switch (align) {
    case Align::Left:
        return Qt::AlignLeft;
    case Align::Centre:
        return Qt::AlignHCenter;
    case Align::Right:
        return Qt::AlignRight;
    }
    Q_UNREACHABLE();
}

void moveItem(PageItem& item, QPointF by)
{
    if (auto* text = std::get_if<TextItem>(&item))
        text->rect.translate(by);
    else if (auto* line = std::get_if<LineItem>(&item))
        line->line.translate(by);
    else if (auto* image = std::get_if<ImageItem>(&item))
        image->rect.translate(by);
}

// One band laid out at the origin.
struct Block {
    double height = 0;
    std::vector<PageItem> items;
};

class Layout {
public:
    // Template and data are held by reference and must outlive the object. The time is read once,
    // so DATE and TIME agree on every page.
    Layout(const Template& t, const Data& data) : t_(t), data_(data), now_(QDateTime::currentDateTime()) {}

    std::vector<Page> run()
    {
        newPage();
        if (const Band* title = find(Band::Kind::Title))
            place(render(*title));
        for (const Band& band : t_.bands) {
            if (band.kind != Band::Kind::Data)
                continue;
            const int rows = rowCount(band);
            for (int row = 0; row < rows; ++row) {
                // Set before render(), and still set if place() starts a page: the header of that
                // page then reads the row about to be placed on it.
                current_[band.dataSet] = row;
                place(render(band));
            }
            // From here on, fields of this data set outside its band show the first row again (see
            // value()).
            current_.erase(band.dataSet);
        }
        if (const Band* summary = find(Band::Kind::Summary))
            place(render(*summary));
        finishPage();
        return std::move(pages_);
    }

private:
    // The designer finds the line to mark by the " line N: " in this message, so the two must
    // change together.
    [[noreturn]] void fail(int line, const QString& problem) const
    {
        throw ReportError(QStringLiteral("%1 line %2: %3").arg(t_.fileName).arg(line).arg(problem).toStdString());
    }

    // The first band of a kind counts; further titles, headers or summaries are not printed.
    const Band* find(Band::Kind kind) const
    {
        for (const Band& band : t_.bands)
            if (band.kind == kind)
                return &band;
        return nullptr;
    }

    // Pages.

    void newPage()
    {
        if (!pages_.empty())
            finishPage();
        pages_.push_back(Page{t_.pageSize, {}});
        y_ = t_.margins.top();
        // The header goes in with add(), as place() could call newPage() again from here.
        if (const Band* header = find(Band::Kind::Header))
            add(render(*header));
        contentTop_ = y_;
    }

    void finishPage()
    {
        // A roll has no fixed length: its one page is cut to the content plus the bottom margin.
        // place() never breaks a roll.
        if (t_.roll)
            pages_.back().size.setHeight(y_ + t_.margins.bottom());
    }

    // With a page of 297 mm and a bottom margin of 10, the limit is 287: a 30 mm block at 260
    // would end at 290 and moves on, one at 257 stays. contentTop_ is where the header ended, so a
    // block taller than the page does not leave a page with nothing but the header.
    void place(Block block)
    {
        // A band that does not fit goes to the next page whole; on an empty page it stays.
        if (!t_.roll && y_ + block.height > t_.pageSize.height() - t_.margins.bottom() && y_ > contentTop_)
            newPage();
        add(std::move(block));
    }

    void add(Block block)
    {
        for (PageItem& item : block.items) {
            moveItem(item, QPointF(t_.margins.left(), y_));
            pages_.back().items.push_back(std::move(item));
        }
        y_ += block.height;
    }

    // Bands, rows and objects.

    Block render(const Band& band)
    {
        Block block;
        if (band.visibleIf && !holds(*band.visibleIf, band.line))
            return block;
        for (const Row& row : band.rows) {
            if (row.visibleIf && !holds(*row.visibleIf, row.line))
                continue;
            // Objects of a row share one top, since block.height grows only after the row; the
            // tallest visible object sets the row's height, and a row with none takes no room.
            double height = 0;
            for (const Object& object : row.objects)
                if (!object.visibleIf || holds(*object.visibleIf, object.line))
                    height = std::max(height, render(object, block));
            block.height += height;
        }
        return block;
    }

    // Adds the object's items at the block's current bottom; returns the object's height.
    double render(const Object& o, Block& block)
    {
        const double top = block.height;
        switch (o.kind) {
        case Object::Kind::Text: {
            const QFont font = layoutFont(t_.fontFamily, o.fontSize, o.bold);
            const double lineHeight = QFontMetricsF(font, &referenceDevice()).lineSpacing() / referencePerMm;
            const QStringList lines = wrap(text(o), font, o.width);
            for (int i = 0; i < lines.size(); ++i) {
                // An empty line gets no item but still counts in the height returned below.
                if (lines[i].isEmpty())
                    continue;
                block.items.emplace_back(TextItem{QRectF(o.x, top + i * lineHeight, o.width, lineHeight), lines[i],
                                                  t_.fontFamily, o.fontSize, o.bold, qtAlign(o.align)});
            }
            return lines.size() * lineHeight;
        }
        case Object::Kind::Picture: {
            const QImage image = picture(o);
            if (image.isNull())
                return 0;
            // The smaller ratio keeps the picture's proportions: 400 x 200 pixels in a 40 x 40 mm
            // box scale by 0.1 to 40 x 20 mm. The height returned is then 20, so the row does not
            // reserve the full box.
            const double scale = std::min(o.width / image.width(), o.height / image.height());
            const QSizeF size(image.width() * scale, image.height() * scale);
            double x = o.x;
            if (o.align == Align::Centre)
                x += (o.width - size.width()) / 2;
            else if (o.align == Align::Right)
                x += o.width - size.width();
            block.items.emplace_back(ImageItem{QRectF(QPointF(x, top), size), image});
            return size.height();
        }
        case Object::Kind::Line: {
            const double middle = top + o.height / 2;
            block.items.emplace_back(LineItem{QLineF(o.x, middle, o.x + o.width, middle), o.weight, o.dashed});
            return o.height;
        }
        case Object::Kind::Space:
            return o.height;
        }
        Q_UNREACHABLE();
    }

    QString text(const Object& o)
    {
        QString out;
        for (const TextPart& part : o.parts) {
            if (!part.field) {
                out += part.literal;
                continue;
            }
            try {
                out += displayText(value(*part.field, o.line), part.format);
            } catch (const std::invalid_argument& e) {
                fail(o.line, QStringLiteral("[%1]: %2").arg(part.field->source, QString::fromStdString(e.what())));
            }
        }
        return out;
    }

    QImage picture(const Object& o)
    {
        // Asked before value(), which would return the field's name as text and so fail the type
        // check below.
        if (sampled(o.picture))
            return {};
        const QVariant v = value(o.picture, o.line);
        if (v.isNull())
            return {};
        if (v.typeId() != QMetaType::QByteArray)
            fail(o.line, QStringLiteral("[%1] is not picture data").arg(o.picture.source));
        const QByteArray bytes = v.toByteArray();
        if (bytes.isEmpty())
            return {};
        QImage image;
        if (!image.loadFromData(bytes))
            fail(o.line, QStringLiteral("[%1] holds no picture this program can read").arg(o.picture.source));
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // Values.

    // A reference that has no data in a sample layout.
    bool sampled(const FieldRef& ref) const
    {
        if (!data_.sample)
            return false;
        // DATE and TIME need no data, so a sample shows the real ones; a variable that the caller
        // gives is used in a sample too.
        if (ref.kind == FieldRef::Kind::Variable)
            return !data_.variables.contains(ref.name) && ref.name != u"DATE" && ref.name != u"TIME";
        return !data_.dataSets.contains(ref.dataSet);
    }

    // What a field without data shows in a sample layout: its name, short enough to fit where
    // its value would.
    static QString sampleText(const FieldRef& ref)
    {
        return (ref.kind == FieldRef::Kind::Sum ? QStringLiteral("[SUM(%1)]") : QStringLiteral("[%1]")).arg(ref.name);
    }

    QVariant value(const FieldRef& ref, int line)
    {
        if (sampled(ref))
            return sampleText(ref);
        switch (ref.kind) {
        case FieldRef::Kind::Variable:
            // Variables given by the caller come first, even one named DATE or TIME. An unknown
            // name gives a null value, which prints as nothing.
            if (const auto it = data_.variables.find(ref.name); it != data_.variables.end())
                return it->second;
            if (ref.name == u"DATE")
                return now_.date();
            if (ref.name == u"TIME")
                return now_.time();
            return {};
        case FieldRef::Kind::Field: {
            fb::Query& q = query(ref.dataSet, line);
            const int column = columnOf(q, ref, line);
            // Inside the data band this is the current row; elsewhere, as in a title or summary,
            // the first row, or null when there are no rows.
            const auto row = current_.find(ref.dataSet);
            if (row != current_.end())
                return q.valueAt(row->second, column);
            return q.rowCount() > 0 ? q.valueAt(0, column) : QVariant();
        }
        case FieldRef::Kind::Sum: {
            fb::Query& q = query(ref.dataSet, line);
            const int column = columnOf(q, ref, line);
            // Summed in micro-units, so that cents add up exactly.
            long long micro = 0;
            // Covers all rows of the data set wherever the field stands, so it is no running
            // total. NULLs are skipped; 0.1 and 0.2 add 100000 and 200000 and give 0.3.
            for (int row = 0; row < q.rowCount(); ++row) {
                const QVariant v = q.valueAt(row, column);
                double n = 0;
                if (v.isNull())
                    continue;
                if (!asNumber(v, &n))
                    fail(line, QStringLiteral("[%1]: '%2' in row %3 is not a number").arg(ref.source, v.toString()).arg(row + 1));
                micro += std::llround(n * 1e6);
            }
            return double(micro) / 1e6;
        }
        }
        Q_UNREACHABLE();
    }

    fb::Query& query(const QString& name, int line)
    {
        const auto it = data_.dataSets.find(name);
        if (it == data_.dataSets.end())
            fail(line, QStringLiteral("data set '%1' was not given").arg(name));
        fb::Query& q = *it->second;
        if (q.fieldCount() == 0)
            fail(line, QStringLiteral("data set '%1' has no fields: its query is not open").arg(name));
        // insert() reports true on the first use only, so a query is fetched once however many
        // fields refer to it.
        if (fetched_.insert(name).second)
            q.fetchAll();
        return q;
    }

    int columnOf(const fb::Query& q, const FieldRef& ref, int line) const
    {
        const int column = q.fieldIndex(ref.name);
        if (column < 0)
            fail(line, QStringLiteral("data set '%1' has no field '%2'").arg(ref.dataSet, ref.name));
        return column;
    }

    int rowCount(const Band& band)
    {
        if (data_.sample && !data_.dataSets.contains(band.dataSet))
            return 1;
        return query(band.dataSet, band.line).rowCount();
    }

    // Conditions: numbers compare as numbers (empty counting as 0), anything else as text.
    bool holds(const Condition& c, int line)
    {
        const QVariant left = operand(c.left, line);
        const QVariant right = operand(c.right, line);
        double a = 0;
        double b = 0;
        const bool leftNumber = asNumber(left, &a);
        const bool rightNumber = asNumber(right, &b);
        int order = 0;
        // An empty side passes as 0 because asNumber() leaves a or b untouched when it fails. So
        // empty equals 0, and "10" is greater than "9", which as text it would not be. At least
        // one side must be a real number; two empty sides compare as text.
        if ((leftNumber || isEmpty(left)) && (rightNumber || isEmpty(right)) && (leftNumber || rightNumber)) {
            // Values closer than 1e-9 are equal, which absorbs the error of binary fractions such
            // as 0.1 + 0.2.
            order = std::abs(a - b) < 1e-9 ? 0 : (a < b ? -1 : 1);
        } else {
            QString x;
            QString y;
            try {
                // Without a pattern, dates come out as year-month-day, so their text order is
                // their order in time. The bracketed name of a field without data in a sample is
                // compared as text as well.
                x = displayText(left, {});
                y = displayText(right, {});
            } catch (const std::invalid_argument& e) {
                fail(line, QString::fromStdString(e.what()));
            }
            order = x.compare(y);
        }
        switch (c.op) {
        case Condition::Op::Equal:
            return order == 0;
        case Condition::Op::NotEqual:
            return order != 0;
        case Condition::Op::Less:
            return order < 0;
        case Condition::Op::LessEqual:
            return order <= 0;
        case Condition::Op::Greater:
            return order > 0;
        case Condition::Op::GreaterEqual:
            return order >= 0;
        }
        Q_UNREACHABLE();
    }

    static bool isEmpty(const QVariant& v)
    {
        return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
    }

    QVariant operand(const Operand& o, int line) { return o.field ? value(*o.field, line) : o.literal; }

    const Template& t_;
    const Data& data_;
    const QDateTime now_;
    std::vector<Page> pages_;
    double y_ = 0;
    double contentTop_ = 0;
    std::map<QString, int> current_; // data set -> row of the data band being laid out
    std::set<QString> fetched_;
};

} // namespace

std::vector<Page> layOut(const Template& t, const Data& data)
{
    return Layout(t, data).run();
}

} // namespace kova::report
