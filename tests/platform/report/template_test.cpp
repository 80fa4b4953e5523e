/*
 * Checks the template parser on its own, from text to parsed structure, with no report, database
 * or files. Two tests are driven by tables: one feeds malformed snippets to parseTemplate and
 * compares the error's file, line and wording, the other feeds the inside of a bracketed field to
 * parseField and compares the pieces. Between them, one well-formed template is parsed and
 * examined band by band, which covers defaults, inherited settings and case folding.
 */
#include "platform/report/report.h"
#include "platform/report/template.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kova;
using namespace kova::report;

namespace {

// One snippet with a single expected complaint. The parser throws at a problem instead of
// collecting several, so a snippet should hold just the mistake it is meant to show.
struct Malformed {
    const char* text;
    int line;
    const char* problem; // part of the message after "bad.frf line N: "
};

class TemplateErrorTest : public ::testing::TestWithParam<Malformed> {};

// Checks the message in two parts: it must start with the file name and line, and contain the
// problem somewhere after that. Matching only a fragment lets the rest of the wording change
// without touching the table.
TEST_P(TemplateErrorTest, NamesFileAndLine)
{
    const Malformed& c = GetParam();
    try {
        parseTemplate(QString::fromUtf8(c.text), QStringLiteral("bad.frf"));
        // Reached only when parseTemplate returns normally. An exception of another type is not
        // caught below and makes the googletest case fail as well.
        FAIL() << "accepted: " << c.text;
    } catch (const ReportError& e) {
        const QString message = QString::fromUtf8(e.what());
        const QString where = QStringLiteral("bad.frf line %1: ").arg(c.line);
        EXPECT_TRUE(message.startsWith(where)) << e.what();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.problem))) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, TemplateErrorTest,
    ::testing::Values(
        Malformed{"band foo", 1, "unknown band 'foo'"},
        Malformed{"frobnicate 3", 1, "unknown line 'frobnicate'"},
        Malformed{"text : hello", 1, "'text' outside a band"},
        Malformed{"# a comment\n\nband title\n  text : Invoice [INVNO\n", 4, "unclosed '['"},
        Malformed{"band title\n  text : [CONSOLE.]", 2, "is not a field"},
        Malformed{"band title\n  text : [SUM(CONSOLE)]", 2, "is not a field"},
        Malformed{"band title\nrow\n  text : a\n", 2, "'row' is not closed by 'end'"},
        Malformed{"band title\nrow\nband summary", 2, "'row' is not closed by 'end'"},
        Malformed{"band title\nrow\nrow", 3, "'row' inside a row"},
        Malformed{"band title\nend", 2, "'end' without 'row'"},
        Malformed{"band title\nrow\nend now", 3, "unexpected 'now' after 'end'"},
        Malformed{"band title\nrow\n  space 2\nend", 3, "'space' inside a row"},
        Malformed{"page roll", 1, "page must be"},
        Malformed{"page B7", 1, "page must be"},
        Malformed{"page roll 80\npage A4", 2, "'page' given twice"},
        Malformed{"band title\npage A4", 2, "'page' must come before the first band"},
        Malformed{"margins 1 2", 1, "margins takes one value or four"},
        Malformed{"margins -1", 1, "a margin must be a number of 0 or more"},
        Malformed{"page roll 80\nmargins 40\nband title", 3, "the margins leave no room"},
        Malformed{"font Sans", 1, "font takes a family and a size"},
        Malformed{"font \"DejaVu Sans\" 200", 1, "at most 144 points"},
        Malformed{"band", 1, "band needs a kind"},
        Malformed{"band data", 1, "a data band needs the name of its data set"},
        Malformed{"band title\nband title", 2, "'band title' given twice"},
        Malformed{"band title visible-if [TABNO]", 1, "visible-if takes a comparison"},
        Malformed{"band title extra", 1, "unexpected 'extra'"},
        Malformed{"page roll 80\nmargins 4\nband title\n  text x=60 w=20 : x", 4, "runs past the right margin"},
        Malformed{"band title\n  text size=0 : x", 2, "a font size must be more than 0"},
        Malformed{"band title\n  text w=abc : x", 2, "w must be a number"},
        Malformed{"band title\n  text size=nan : x", 2, "a font size must be a number"},
        Malformed{"band title\n  space inf", 2, "a space must be a number"},
        Malformed{"band title\n  text colour=red : x", 2, "'text' does not take 'colour=red'"},
        Malformed{"band title\n  text bold=yes : x", 2, "'bold' takes no value"},
        Malformed{"band title\n  text align : x", 2, "'align' needs a value"},
        Malformed{"band title\n  text align=middle : x", 2, "align must be left, centre or right"},
        Malformed{"band title\n  text bold", 2, "text needs its content"},
        Malformed{"band title\n  text \"unclosed : x", 2, "unclosed quote"},
        Malformed{"band title\n  text visible-if [TABNO] ~ 0 : x", 2, "unknown comparison '~'"},
        Malformed{"band title\n  text visible-if [TABNO] != : x", 2, "visible-if takes a comparison"},
        Malformed{"band title\n  text visible-if [TABNO] != zero : x", 2, "'zero' is not a field"},
        Malformed{"band title\n  text visible-if [TABNO 0.00] != 0 : x", 2, "without a format"},
        Malformed{"band title\n  picture : [PICS.\"PIC\"]", 2, "picture needs its height"},
        Malformed{"band title\n  picture h=10 : [INVNO]", 2, "a picture comes from a data set field"},
        Malformed{"band title\n  picture h=10 : logo [PICS.\"PIC\"]", 2, "picture needs one field"},
        Malformed{"band title\n  line : x", 2, "'line' takes no ': content'"},
        Malformed{"band title\n  line bold", 2, "'line' does not take 'bold'"},
        Malformed{"band title\n  space", 2, "a space must be a number"}));

// Parses one template that uses most of the format and checks what each part becomes. Keywords and
// field names are mixed in case and quoting on purpose, since the parsed names must come out the
// same either way.
TEST(TemplateTest, ParsesBandsRowsObjectsAndFields)
{
    const Template t = parseTemplate(QStringLiteral("# receipt\n"
                                                    "page roll 58\n"
                                                    "margins 2 3 2 4\n"
                                                    "font \"DejaVu Sans Mono\" 8\n"
                                                    "band data Console visible-if [TABNO] >= 1\n"
                                                    "  row\n"
                                                    "    text w=8 align=right : [CONSOLE.QTY 0.##] x\n"
                                                    "    text x=10 size=12 bold : [console.\"NAME\"]\n"
                                                    "  end\n"
                                                    "band summary\n"
                                                    "  line dashed weight=0.5\n"
                                                    "  text align=centre : Total: [SUM(CONSOLE.\"PRICE\") #,##0.00]!\n"),
                                     QStringLiteral("r.frf"));
    EXPECT_TRUE(t.roll);
    EXPECT_EQ(t.pageSize.width(), 58);
    // QMarginsF takes left, top, right, bottom, so four values in a margins line are read in that
    // order.
    EXPECT_EQ(t.margins, QMarginsF(2, 3, 2, 4));
    EXPECT_EQ(t.fontFamily, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(t.fontSize, 8);
    ASSERT_EQ(t.bands.size(), 2u);

    const Band& data = t.bands[0];
    EXPECT_EQ(data.kind, Band::Kind::Data);
    // Written as Console in the template: data set names are stored in upper case, which lets
    // differently typed references meet.
    EXPECT_EQ(data.dataSet, QStringLiteral("CONSOLE"));
    ASSERT_TRUE(data.visibleIf);
    EXPECT_EQ(data.visibleIf->op, Condition::Op::GreaterEqual);
    // The bracketed side of a comparison is held as a field and the bare number as a literal, so
    // code that evaluates a condition has to look at which one is set.
    EXPECT_EQ(data.visibleIf->left.field->name, QStringLiteral("TABNO"));
    EXPECT_EQ(data.visibleIf->right.literal.toDouble(), 1);
    ASSERT_EQ(data.rows.size(), 1u);
    const std::vector<Object>& cells = data.rows[0].objects;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].width, 8);
    EXPECT_EQ(cells[0].align, Align::Right);
    // Content is cut into alternating pieces: the field with its format, then the text after the
    // bracket. The space in front of the x belongs to the literal and is kept.
    ASSERT_EQ(cells[0].parts.size(), 2u);
    EXPECT_EQ(cells[0].parts[0].field->name, QStringLiteral("QTY"));
    EXPECT_EQ(cells[0].parts[0].format, QStringLiteral("0.##"));
    EXPECT_EQ(cells[0].parts[1].literal, QStringLiteral(" x"));
    EXPECT_EQ(cells[1].x, 10);
    // With no w given, the object takes what is left: 58 wide, less 2 + 2 for the side margins,
    // less its own x of 10, gives 44.
    EXPECT_EQ(cells[1].width, 58 - 4 - 10); // the rest of the width
    EXPECT_EQ(cells[1].fontSize, 12);
    EXPECT_TRUE(cells[1].bold);
    EXPECT_EQ(cells[0].fontSize, 8); // the template's font

    const Band& summary = t.bands[1];
    // Neither object is written inside row and end, yet each gets a row of its own, so later code
    // can treat a band as nothing but rows.
    ASSERT_EQ(summary.rows.size(), 2u);
    const Object& line = summary.rows[0].objects[0];
    EXPECT_EQ(line.kind, Object::Kind::Line);
    EXPECT_TRUE(line.dashed);
    EXPECT_EQ(line.weight, 0.5);
    const Object& total = summary.rows[1].objects[0];
    // Only the first colon separates options from content. The one after Total stays in the text,
    // along with the space that follows it.
    ASSERT_EQ(total.parts.size(), 3u);
    EXPECT_EQ(total.parts[0].literal, QStringLiteral("Total: "));
    EXPECT_EQ(total.parts[1].field->kind, FieldRef::Kind::Sum);
    EXPECT_EQ(total.parts[1].format, QStringLiteral("#,##0.00"));
    EXPECT_EQ(total.parts[2].literal, QStringLiteral("!"));
}

// What one reference must split into. The strings are plain UTF-8 literals, and an empty one means
// that the part is absent, such as the data set of a variable.
struct FieldCase {
    const char* inside;
    FieldRef::Kind kind;
    const char* dataSet;
    const char* name;
    // The reference exactly as typed, with its case, quotes and inner spaces, while dataSet and
    // name are folded to upper case and lose their quotes.
    const char* source;
    const char* format;
};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

// parseField receives what stands between the brackets, without the brackets, and returns the
// reference and the format as a pair.
TEST_P(FieldTest, SplitsReferenceAndFormat)
{
    const FieldCase& c = GetParam();
    const auto [ref, format] = parseField(QString::fromUtf8(c.inside));
    EXPECT_EQ(ref.kind, c.kind);
    EXPECT_EQ(ref.dataSet, QString::fromUtf8(c.dataSet));
    EXPECT_EQ(ref.name, QString::fromUtf8(c.name));
    EXPECT_EQ(ref.source, QString::fromUtf8(c.source));
    EXPECT_EQ(format, QString::fromUtf8(c.format));
}

// The space that starts the format is the first one outside quotes and parentheses. In "Item name"
// the space belongs to the name, and in sum( CONSOLE.PRICE ) the inner spaces stay in the source,
// so both cases end with an empty format. A format may hold commas, slashes and colons without
// being cut.
INSTANTIATE_TEST_SUITE_P(
    References, FieldTest,
    ::testing::Values(FieldCase{"INVNO", FieldRef::Kind::Variable, "", "INVNO", "INVNO", ""},
                      FieldCase{"date dd/MM/yyyy", FieldRef::Kind::Variable, "", "DATE", "date", "dd/MM/yyyy"},
                      FieldCase{"TIME HH:mm", FieldRef::Kind::Variable, "", "TIME", "TIME", "HH:mm"},
                      FieldCase{"CONSOLE.\"PRICE\" #,##0.00", FieldRef::Kind::Field, "CONSOLE", "PRICE",
                                "CONSOLE.\"PRICE\"", "#,##0.00"},
                      FieldCase{"kpqr.QTY", FieldRef::Kind::Field, "KPQR", "QTY", "kpqr.QTY", ""},
                      FieldCase{"T.\"Item name\"", FieldRef::Kind::Field, "T", "ITEM NAME", "T.\"Item name\"", ""},
                      FieldCase{"SUM(CONSOLE.\"PRICE\") 0.00", FieldRef::Kind::Sum, "CONSOLE", "PRICE",
                                "SUM(CONSOLE.\"PRICE\")", "0.00"},
                      FieldCase{"sum( CONSOLE.PRICE )", FieldRef::Kind::Sum, "CONSOLE", "PRICE",
                                "sum( CONSOLE.PRICE )", ""}));

} // namespace
