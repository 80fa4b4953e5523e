#pragma once
// A parsed report template. The text format is described at the top of template.cpp and in
// templates/README.md.

#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace kova::report {

// A value a template reads: [NAME], [DATASET."FIELD"] or [SUM(DATASET."FIELD")].
struct FieldRef {
    enum class Kind { Variable, Field, Sum };
    Kind kind = Kind::Variable;
    QString dataSet; // upper case; empty for a variable
    QString name;    // variable or field name, upper case
    QString source;  // as written between the brackets, without the format
};

// A comparison in visible-if: a field or a literal on either side.
struct Operand {
    std::optional<FieldRef> field;
    QVariant literal;
};

struct Condition {
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
    Operand left;
    Op op = Op::Equal;
    Operand right;
};

// One piece of a text object: literal text, or a field with its format.
struct TextPart {
    QString literal;
    std::optional<FieldRef> field;
    QString format;
};

enum class Align { Left, Centre, Right };

struct Object {
    enum class Kind { Text, Picture, Line, Space };
    Kind kind = Kind::Text;
    int line = 0;   // in the template file, for messages
    double x = 0;   // mm from the left margin
    double width = 0; // mm
    double height = 0; // mm: the box of a picture, the height of a line or space
    double fontSize = 0; // points
    bool bold = false;
    Align align = Align::Left;
    double weight = 0; // mm, of a line
    bool dashed = false;
    std::vector<TextPart> parts; // text
    FieldRef picture;            // picture
    std::optional<Condition> visibleIf;
};

// Objects side by side; a row is as tall as its tallest object.
struct Row {
    int line = 0;
    std::vector<Object> objects;
    std::optional<Condition> visibleIf;
};

struct Band {
    enum class Kind { Title, Header, Data, Summary };
    Kind kind = Kind::Title;
    int line = 0;
    QString dataSet; // data bands: upper case
    std::vector<Row> rows;
    std::optional<Condition> visibleIf;
};

struct Template {
    QString fileName; // for messages
    QSizeF pageSize{210, 297}; // mm; a roll's height is its content's
    bool roll = false;
    QMarginsF margins{10, 10, 10, 10}; // mm
    QString fontFamily = QStringLiteral("DejaVu Sans");
    double fontSize = 10;
    std::vector<Band> bands; // in the order of the file

    double contentWidth() const { return pageSize.width() - margins.left() - margins.right(); }
};

// Parses template text; throws ReportError "<fileName> line <n>: <problem>".
Template parseTemplate(const QString& text, const QString& fileName);

// Parses the inside of a [...] field: the reference and its format; throws std::invalid_argument.
std::pair<FieldRef, QString> parseField(const QString& inside);

} // namespace kova::report
