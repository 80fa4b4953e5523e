// Report templates: a readable, line-oriented text format of our own.
//
//   # a comment: a line whose first non-blank character is '#'
//   page roll 80               paper: "roll <width>" (a receipt roll: one page, as long as its
//                              content), "A4", "A5" or "<width>x<height>"; millimetres
//   margins 3 2 3 4            left top right bottom in mm (or one value for all four)
//   font "DejaVu Sans" 9       default font family and size in points
//
//   band title                 once, at the top of the first page
//   band header                at the top of every page
//   band data CONSOLE          once per row of the data set CONSOLE
//   band summary               once, after the last data band
//
// Inside a band, each object line is a row of its own; "row" ... "end" puts several objects side
// by side. Objects take attributes before a lone ':' and their content after it:
//
//   text [x=mm] [w=mm] [size=pt] [bold] [align=left|centre|right] : Invoice [INVNO]
//   picture h=mm [x=mm] [w=mm] [align=...] : [PICS."PIC"]
//   line [x=mm] [w=mm] [h=mm] [weight=mm] [dashed]
//   space mm
//
// x is measured from the left margin; w defaults to the rest of the width. Text wraps within
// its width. A picture scales to fit w x h, keeping its shape; an empty picture takes no room.
// Text holds fields in brackets, each with an optional format after a space:
//   [INVNO]                       a variable (also DATE and TIME, the moment of preparing)
//   [CONSOLE."PRICE" #,##0.00]    a field of the current row (outside its data band: the first row)
//   [SUM(CONSOLE."PRICE") 0.00]   the sum over all rows of a data set
//   [DATE dd/MM/yyyy] [TIME hh:mm]
// Bands, rows and objects take a condition: "visible-if [TABNO] != 0", comparing a field with a
// number, a "quoted text" or another field by = != < <= > >=. An unset variable or a NULL field
// is empty, and empty counts as 0 against a number. Hidden things take no room.

#include "platform/report/template.h"

#include "platform/report/report.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <stdexcept>

namespace kova::report {

namespace {

// A line split into its attribute tokens and, after a lone ':', its content.
struct SplitLine {
    // Quotes and brackets stay on the tokens, because later steps tell a field from quoted text or
    // a number by the first character.
    QStringList tokens;
    // Unset when the line has no lone ':', but an empty string when nothing follows one. The
    // difference matters: "text :" is accepted, "text" is not.
    std::optional<QString> content;
};

// Reads the text in one pass, splitting each line and acting on its first token. The last band in
// t_ is the one being filled, and row_ holds a row between 'row' and 'end'. The first problem
// throws, so a half-read template never gets out. An instance serves for one parse, since the
// result is moved out of it.
class Parser {
public:
    explicit Parser(const QString& fileName) { t_.fileName = fileName; }

    Template parse(const QString& text)
    {
        const QStringList lines = text.split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            line_ = i + 1;
            // Trimming also drops the carriage return that a file with Windows line ends leaves
            // after the split on '\n'.
            QString trimmed = lines[i].trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
                continue;
            parseLine(split(trimmed));
        }
        // A row still open at the end of the text is reported at the line where it began, which is
        // where the 'end' is missing.
        if (row_)
            fail(row_->line, QStringLiteral("'row' is not closed by 'end'"));
        // t_ is a member, so without the move it would be copied.
        return std::move(t_);
    }

private:
    [[noreturn]] void fail(int line, const QString& problem) const
    {
        // The problem text goes in last, so a percent sign and digit quoted from the template is
        // not taken for a place marker.
        throw ReportError(QStringLiteral("%1 line %2: %3").arg(t_.fileName).arg(line).arg(problem).toStdString());
    }
    [[noreturn]] void fail(const QString& problem) const { fail(line_, problem); }

    // For 'text w=20 : Total: [INVNO]' the tokens are 'text' and 'w=20', and the content is
    // 'Total: [INVNO]'. Everything after the first lone ':' is taken as it stands, so later
    // colons, quotes and brackets do no harm there.
    SplitLine split(const QString& text) const
    {
        SplitLine out;
        qsizetype i = 0;
        while (i < text.size()) {
            if (text[i].isSpace()) {
                ++i;
                continue;
            }
            // This is tested only where a token would start, so the ':' needs a blank or the
            // line's end on both sides; in 'a:b' or 'a: b' it stays part of the token.
            if (text[i] == u':' && (i + 1 == text.size() || text[i + 1].isSpace())) {
                out.content = text.mid(i + 1).trimmed();
                return out;
            }
            QString token;
            while (i < text.size() && !text[i].isSpace()) {
                const QChar c = text[i];
                // A quoted or bracketed stretch is copied whole with its marks, so the blanks in
                // [CONSOLE."PRICE" 0.00] or in "DejaVu Sans" do not split it. It may start in the
                // middle of a token, as after 'key='. The first closing mark ends it; there is no
                // nesting or escape.
                if (c == u'"' || c == u'[') {
                    const QChar close = c == u'"' ? u'"' : u']';
                    const qsizetype end = text.indexOf(close, i + 1);
                    if (end < 0)
                        fail(c == u'"' ? QStringLiteral("unclosed quote") : QStringLiteral("unclosed '['"));
                    token += text.mid(i, end - i + 1);
                    i = end + 1;
                } else {
                    token += c;
                    ++i;
                }
            }
            out.tokens << token;
        }
        return out;
    }

    // Takes off one pair of quotes; a token without both, or a single quote mark alone, comes back
    // unchanged.
    static QString unquote(const QString& token)
    {
        return token.size() >= 2 && token.startsWith(u'"') && token.endsWith(u'"') ? token.mid(1, token.size() - 2) : token;
    }

    double number(const QString& text, const QString& what) const
    {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0)
            fail(QStringLiteral("%1 must be a number of 0 or more, not '%2'").arg(what, text));
        return value;
    }

    double positive(const QString& text, const QString& what) const
    {
        const double value = number(text, what);
        if (value <= 0)
            fail(QStringLiteral("%1 must be more than 0").arg(what));
        return value;
    }

    void parseLine(const SplitLine& l)
    {
        // A line that begins with a lone ':' has no tokens; value(0) then gives an empty string
        // and the line ends as unknown.
        const QString keyword = l.tokens.value(0).toLower();
        if (keyword == u"page" || keyword == u"margins" || keyword == u"font") {
            // Page settings are closed once a band exists: checkLayout() runs at the first band,
            // and objects take their width and font size from the template as they are read. A
            // later change would leave those values stale.
            if (!t_.bands.empty())
                fail(QStringLiteral("'%1' must come before the first band").arg(keyword));
            noContent(l, keyword);
            if (keyword == u"page")
                parsePage(l.tokens);
            else if (keyword == u"margins")
                parseMargins(l.tokens);
            else
                parseFont(l.tokens);
        } else if (keyword == u"band") {
            parseBand(l);
        } else if (keyword == u"row") {
            parseRow(l);
        } else if (keyword == u"end") {
            noContent(l, keyword);
            if (!row_)
                fail(QStringLiteral("'end' without 'row'"));
            if (l.tokens.size() != 1)
                fail(QStringLiteral("unexpected '%1' after 'end'").arg(l.tokens[1]));
            // The row goes to the band it was opened in, since parseBand() refuses a new band
            // while a row is open.
            currentBand(keyword).rows.push_back(std::move(*row_));
            // Moving from the row leaves the optional filled, so it must be emptied or the next
            // object would join a row that is already closed.
            row_.reset();
        } else if (keyword == u"text" || keyword == u"picture" || keyword == u"line" || keyword == u"space") {
            Object object = parseObject(l);
            if (row_) {
                row_->objects.push_back(std::move(object));
            } else {
                // An object outside 'row' gets a row of its own; its visible-if stays on the
                // object and the row's condition is left alone.
                Row row;
                row.line = line_;
                row.objects.push_back(std::move(object));
                currentBand(keyword).rows.push_back(std::move(row));
            }
        } else {
            fail(QStringLiteral("unknown line '%1'").arg(l.tokens.value(0)));
        }
    }

    void noContent(const SplitLine& l, const QString& keyword) const
    {
        // Tests whether content is present, not whether it has text, so even 'end :' is refused.
        if (l.content)
            fail(QStringLiteral("'%1' takes no ': content'").arg(keyword));
    }

    // Marks the flag at the first use, so the second use of the same setting or band fails at its
    // own line.
    void once(bool& seen, const QString& keyword) const
    {
        if (seen)
            fail(QStringLiteral("'%1' given twice").arg(keyword));
        seen = true;
    }

    void parsePage(const QStringList& tokens)
    {
        once(seenPage_, QStringLiteral("page"));
        const QString size = tokens.value(1).toLower();
        // The size was lower-cased above, so '100X50.5' matches too and gives 100 by 50.5. The
        // pattern lets '1.2.3' through; positive() then refuses it. Blanks around the x make extra
        // tokens and fail.
        static const QRegularExpression custom(QStringLiteral("^([0-9.]+)x([0-9.]+)$"));
        if (size == u"roll" && tokens.size() == 3) {
            t_.roll = true;
            // A roll has no fixed length, so its height is 0 and must not be read as a real size
            // without looking at the roll flag first.
            t_.pageSize = QSizeF(positive(tokens[2], QStringLiteral("the roll width")), 0);
        } else if (size == u"a4" && tokens.size() == 2) {
            t_.pageSize = QSizeF(210, 297);
        } else if (size == u"a5" && tokens.size() == 2) {
            t_.pageSize = QSizeF(148, 210);
        } else if (const auto m = custom.match(size); m.hasMatch() && tokens.size() == 2) {
            t_.pageSize = QSizeF(positive(m.captured(1), QStringLiteral("the page width")),
                                 positive(m.captured(2), QStringLiteral("the page height")));
        } else {
            fail(QStringLiteral("page must be 'roll <width>', 'A4', 'A5' or '<width>x<height>' in mm"));
        }
    }

    void parseMargins(const QStringList& tokens)
    {
        once(seenMargins_, QStringLiteral("margins"));
        const QString what = QStringLiteral("a margin");
        if (tokens.size() == 2) {
            const double m = number(tokens[1], what);
            t_.margins = QMarginsF(m, m, m, m);
        } else if (tokens.size() == 5) {
            // The tokens stand in the order QMarginsF takes them: left, top, right, bottom.
            t_.margins = QMarginsF(number(tokens[1], what), number(tokens[2], what), number(tokens[3], what),
                                   number(tokens[4], what));
        } else {
            fail(QStringLiteral("margins takes one value or four (left top right bottom), in mm"));
        }
    }

    void parseFont(const QStringList& tokens)
    {
        once(seenFont_, QStringLiteral("font"));
        // A family name with blanks has to be quoted, or it splits into several tokens and fails
        // this count.
        if (tokens.size() != 3)
            fail(QStringLiteral("font takes a family and a size: font \"DejaVu Sans\" 9"));
        t_.fontFamily = unquote(tokens[1]);
        t_.fontSize = fontSize(tokens[2]);
    }

    // Shared by the font line and the size attribute, so both keep to more than 0 and at most 144.
    double fontSize(const QString& text) const
    {
        const double size = positive(text, QStringLiteral("a font size"));
        if (size > 144)
            fail(QStringLiteral("a font size must be at most 144 points"));
        return size;
    }

    // Called once, at the first band, when page and margins can no longer change. That is why
    // fitWidth() can count on a content width above 0.
    void checkLayout()
    {
        if (t_.contentWidth() <= 0)
            fail(QStringLiteral("the margins leave no room on the page"));
        // A height of exactly 0 is refused too: on A5, 210 high, a top margin of 110 and a bottom
        // one of 100 leave nothing. A roll is left out because its height is 0 by design.
        if (!t_.roll && t_.pageSize.height() - t_.margins.top() - t_.margins.bottom() <= 0)
            fail(QStringLiteral("the margins leave no room on the page"));
    }

    void parseBand(const SplitLine& l)
    {
        noContent(l, QStringLiteral("band"));
        // The message points at the open row, not at this band, because the 'end' is missing
        // there.
        if (row_)
            fail(row_->line, QStringLiteral("'row' is not closed by 'end'"));
        if (t_.bands.empty())
            checkLayout();
        Band band;
        band.line = line_;
        const QString kind = l.tokens.value(1).toLower();
        // Index of the first token after the band's own words, where a condition may start: 2 for
        // most kinds, 3 for a data band because of its data set name.
        qsizetype next = 2;
        if (kind == u"title") {
            once(seenTitle_, QStringLiteral("band title"));
            band.kind = Band::Kind::Title;
        } else if (kind == u"header") {
            once(seenHeader_, QStringLiteral("band header"));
            band.kind = Band::Kind::Header;
        } else if (kind == u"summary") {
            once(seenSummary_, QStringLiteral("band summary"));
            band.kind = Band::Kind::Summary;
        } else if (kind == u"data") {
            // Data bands have no once() check, so a template may hold several, even over the same
            // data set.
            band.kind = Band::Kind::Data;
            // A missing name fails as well, and so does 'band data visible-if ...', since the
            // hyphen keeps visible-if from passing as a data set name.
            static const QRegularExpression name(QStringLiteral("^\\w+$"));
            const QString dataSet = l.tokens.value(2);
            if (!name.match(dataSet).hasMatch())
                fail(QStringLiteral("a data band needs the name of its data set: band data CONSOLE"));
            // Upper-cased to match the keys Report::setDataSet() stores, so the case used in the
            // template does not matter.
            band.dataSet = dataSet.toUpper();
            next = 3;
        } else if (kind.isEmpty()) {
            fail(QStringLiteral("band needs a kind: title, header, data or summary"));
        } else {
            fail(QStringLiteral("unknown band '%1'").arg(l.tokens[1]));
        }
        band.visibleIf = trailingCondition(l.tokens, next);
        t_.bands.push_back(std::move(band));
    }

    void parseRow(const SplitLine& l)
    {
        noContent(l, QStringLiteral("row"));
        if (row_)
            fail(QStringLiteral("'row' inside a row"));
        // Called only for its check that a band exists; the row itself joins the band at 'end'.
        currentBand(QStringLiteral("row"));
        row_.emplace();
        // Kept so that a missing 'end' can be reported at this line.
        row_->line = line_;
        row_->visibleIf = trailingCondition(l.tokens, 1);
    }

    // The reference points into the bands vector and is good only until the next band is added, so
    // use it at once and do not keep it.
    Band& currentBand(const QString& keyword)
    {
        if (t_.bands.empty())
            fail(QStringLiteral("'%1' outside a band").arg(keyword));
        return t_.bands.back();
    }

    // "visible-if a op b" as the last tokens of a band or row line.
    std::optional<Condition> trailingCondition(const QStringList& tokens, qsizetype from) const
    {
        if (from >= tokens.size())
            return std::nullopt;
        if (tokens[from].toLower() != u"visible-if")
            fail(QStringLiteral("unexpected '%1'").arg(tokens[from]));
        // The keyword and its three parts must be all that is left. In 'band data CONSOLE
        // visible-if [TABNO] != 0' from is 3 and there are 7 tokens. The operator needs blanks
        // around it, or the parts run together into fewer tokens.
        if (tokens.size() != from + 4)
            fail(QStringLiteral("visible-if takes a comparison: visible-if [TABNO] != 0"));
        return condition(tokens.mid(from + 1, 3));
    }

    // Either side may be a field or a fixed value, as both go through operand(). The operator must
    // match one table entry exactly; falling out of the loop ends in fail(), which does not
    // return.
    Condition condition(const QStringList& three) const
    {
        static const std::pair<const char*, Condition::Op> ops[] = {
            {"=", Condition::Op::Equal},   {"!=", Condition::Op::NotEqual},    {"<", Condition::Op::Less},
            {"<=", Condition::Op::LessEqual}, {">", Condition::Op::Greater}, {">=", Condition::Op::GreaterEqual},
        };
        Condition c;
        c.left = operand(three[0]);
        c.right = operand(three[2]);
        for (const auto& [text, op] : ops) {
            if (three[1] == QLatin1StringView(text)) {
                c.op = op;
                return c;
            }
        }
        fail(QStringLiteral("unknown comparison '%1' (use = != < <= > >=)").arg(three[1]));
    }

    Operand operand(const QString& token) const
    {
        Operand o;
        if (token.startsWith(u'[')) {
            // Cuts off the brackets; split() has already made sure that an opening one has its
            // closing one.
            auto [field, format] = fieldAt(token.mid(1, token.size() - 2));
            if (!format.isEmpty())
                fail(QStringLiteral("a condition compares values without a format: '%1'").arg(token));
            o.field = std::move(field);
        } else if (token.startsWith(u'"')) {
            // Quoted text stays text even when it looks like a number, so "0" and 0 are stored as
            // different kinds of literal.
            o.literal = unquote(token);
        } else {
            bool ok = false;
            // Read directly and not through number(), which would refuse negative values; here -1
            // is a valid thing to compare with.
            const double n = token.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("'%1' is not a field, a number or \"quoted text\"").arg(token));
            o.literal = n;
        }
        return o;
    }

    // parseField() knows neither file nor line, so its exception is caught here and thrown again
    // as a ReportError that names both.
    std::pair<FieldRef, QString> fieldAt(const QString& inside) const
    {
        try {
            return parseField(inside);
        } catch (const std::invalid_argument& e) {
            fail(QString::fromStdString(e.what()));
        }
    }

    // Cuts content into plain and field parts in reading order: 'No [INVNO]!' gives 'No ', the
    // field INVNO and '!'. A part holds either text or a field, never both. Empty content gives no
    // parts.
    std::vector<TextPart> textParts(const QString& content) const
    {
        std::vector<TextPart> parts;
        qsizetype i = 0;
        while (i < content.size()) {
            const qsizetype open = content.indexOf(u'[', i);
            if (open < 0) {
                parts.push_back({content.mid(i), std::nullopt, {}});
                break;
            }
            if (open > i)
                parts.push_back({content.mid(i, open - i), std::nullopt, {}});
            // The search starts at the opening bracket, so a stray ']' before it stays plain text.
            const qsizetype close = content.indexOf(u']', open);
            if (close < 0)
                fail(QStringLiteral("unclosed '[' in '%1'").arg(content));
            auto [field, format] = fieldAt(content.mid(open + 1, close - open - 1));
            parts.push_back({QString(), std::move(field), format});
            i = close + 1;
        }
        return parts;
    }

    // The order matters: the kind sets the defaults, the attributes overwrite them, the width can
    // be worked out only once x is known, and the content check needs to know whether a height was
    // given.
    Object parseObject(const SplitLine& l)
    {
        const QString kind = l.tokens[0].toLower();
        currentBand(kind);
        Object o;
        o.line = line_;
        // Copied now, so a size attribute can replace it for this object alone.
        o.fontSize = t_.fontSize;
        qsizetype first = 1;
        const QStringList allowed = objectKind(kind, l, o, first);
        const auto [widthGiven, heightGiven] = parseAttributes(kind, l.tokens, first, allowed, o);
        fitWidth(o, widthGiven);
        parseContent(kind, l, heightGiven, o);
        return o;
    }

    // The object's kind and defaults; returns the attributes it takes and where they start.
    QStringList objectKind(const QString& kind, const SplitLine& l, Object& o, qsizetype& first) const
    {
        if (kind == u"text") {
            o.kind = Object::Kind::Text;
            return {QStringLiteral("x"), QStringLiteral("w"), QStringLiteral("size"), QStringLiteral("bold"),
                    QStringLiteral("align")};
        }
        if (kind == u"picture") {
            o.kind = Object::Kind::Picture;
            return {QStringLiteral("x"), QStringLiteral("w"), QStringLiteral("h"), QStringLiteral("align")};
        }
        if (kind == u"line") {
            o.kind = Object::Kind::Line;
            // Defaults in mm for a line without h or weight; parseAttributes() runs later and
            // overwrites them when they are given.
            o.height = 2;
            o.weight = 0.3;
            return {QStringLiteral("x"), QStringLiteral("w"), QStringLiteral("h"), QStringLiteral("weight"),
                    QStringLiteral("dashed")};
        }
        // parseLine() lets only four keywords through, so what remains here is 'space'.
        o.kind = Object::Kind::Space;
        if (row_)
            fail(QStringLiteral("'space' inside a row"));
        o.height = number(l.tokens.value(1), QStringLiteral("a space"));
        // Token 1 is the space's measure, not an attribute, so reading starts after it. With an
        // empty list of attributes, only a visible-if may follow.
        first = 2;
        return {};
    }

    // The key=value attributes, flags and visible-if from the first one on; tells whether the
    // width and the height were given.
    std::pair<bool, bool> parseAttributes(const QString& kind, const QStringList& tokens, qsizetype first,
                                          const QStringList& allowed, Object& o) const
    {
        bool widthGiven = false;
        bool heightGiven = false;
        // Attributes may come in any order, and one given twice keeps its last value.
        for (qsizetype i = first; i < tokens.size(); ++i) {
            const QString& token = tokens[i];
            if (token.toLower() == u"visible-if") {
                // All three parts must exist: with visible-if at index 2, the last part is at 5,
                // so at least 6 tokens are needed.
                if (i + 3 >= tokens.size())
                    fail(QStringLiteral("visible-if takes a comparison: visible-if [TABNO] != 0"));
                o.visibleIf = condition(tokens.mid(i + 1, 3));
                // Skips the three parts of the condition; the loop's own step then moves past
                // them. Without this, an operator such as '!=' would be read as an attribute.
                i += 3;
                continue;
            }
            // Splits at the first '=', so a value may hold further ones; -1 marks a bare word.
            const qsizetype eq = token.indexOf(u'=');
            const QString key = (eq < 0 ? token : token.left(eq)).toLower();
            const QString value = eq < 0 ? QString() : unquote(token.mid(eq + 1));
            // Checked against the kind's own list, so 'bold' on a line or 'h' on a text is refused
            // and not silently ignored.
            if (!allowed.contains(key))
                fail(QStringLiteral("'%1' does not take '%2'").arg(kind, token));
            const bool isFlag = key == u"bold" || key == u"dashed";
            // Catches both mistakes at once: 'bold=1' is a flag with a value, 'w' alone is an
            // attribute without one.
            if (isFlag != (eq < 0))
                fail(isFlag ? QStringLiteral("'%1' takes no value").arg(key)
                            : QStringLiteral("'%1' needs a value: %1=...").arg(key));
            if (key == u"x") {
                o.x = number(value, QStringLiteral("x"));
            } else if (key == u"w") {
                o.width = positive(value, QStringLiteral("w"));
                widthGiven = true;
            } else if (key == u"h") {
                o.height = positive(value, QStringLiteral("h"));
                heightGiven = true;
            } else if (key == u"size") {
                o.fontSize = fontSize(value);
            } else if (key == u"weight") {
                o.weight = positive(value, QStringLiteral("weight"));
            } else if (key == u"bold") {
                o.bold = true;
            } else if (key == u"dashed") {
                o.dashed = true;
            } else if (key == u"align") {
                o.align = alignment(value);
            }
        }
        return {widthGiven, heightGiven};
    }

    // Without a width the object reaches the right margin; none may run past it.
    void fitWidth(Object& o, bool widthGiven) const
    {
        // With 74 mm of room, x=50 without w gives a width of 24, x=50 with w=30 reaches 80 and
        // fails, and x=80 without w gives -6, which the test for 0 or less catches. The small
        // allowance keeps rounding in x + w from refusing an object that ends exactly at the
        // margin.
        const double width = t_.contentWidth();
        if (!widthGiven)
            o.width = width - o.x;
        if (o.width <= 0 || o.x + o.width > width + 1e-6)
            fail(QStringLiteral("the object runs past the right margin (x + w = %1 mm, room %2 mm)")
                     .arg(o.x + o.width)
                     .arg(width));
    }

    // What follows ' : ': a text's parts, a picture's one field, nothing for lines and spaces.
    void parseContent(const QString& kind, const SplitLine& l, bool heightGiven, Object& o) const
    {
        switch (o.kind) {
        case Object::Kind::Text:
            if (!l.content)
                fail(QStringLiteral("text needs its content after ' : '"));
            o.parts = textParts(*l.content);
            break;
        case Object::Kind::Picture: {
            if (!heightGiven)
                fail(QStringLiteral("picture needs its height: h=mm"));
            // The whole content must be one bracket pair; text before or after it, or a second
            // field, does not match.
            static const QRegularExpression single(QStringLiteral("^\\[([^\\]]*)\\]$"));
            // Missing content is treated as empty, which cannot match, so both cases get the same
            // message.
            const auto m = single.match(l.content.value_or(QString()));
            if (!m.hasMatch())
                fail(QStringLiteral("picture needs one field after ' : ', as in [PICS.\"PIC\"]"));
            auto [field, format] = fieldAt(m.captured(1));
            // parseField() also accepts variables and sums, so these are turned away here.
            if (field.kind != FieldRef::Kind::Field || !format.isEmpty())
                fail(QStringLiteral("a picture comes from a data set field without a format, as in [PICS.\"PIC\"]"));
            o.picture = std::move(field);
            break;
        }
        case Object::Kind::Line:
        case Object::Kind::Space:
            noContent(l, kind);
            break;
        }
    }

    Align alignment(const QString& value) const
    {
        const QString v = value.toLower();
        if (v == u"left")
            return Align::Left;
        if (v == u"right")
            return Align::Right;
        if (v == u"centre" || v == u"center")
            return Align::Centre;
        fail(QStringLiteral("align must be left, centre or right, not '%1'").arg(value));
    }

    Template t_;
    int line_ = 0;
    // Filled exactly while a row is open, so it also serves as the flag for being inside one.
    std::optional<Row> row_;
    bool seenPage_ = false;
    bool seenMargins_ = false;
    bool seenFont_ = false;
    bool seenTitle_ = false;
    bool seenHeader_ = false;
    bool seenSummary_ = false;
};

} // namespace

// Tries the sum first, then the field, then the variable. The sum has to come before the variable:
// with a blank, as in 'SUM (A.B)', the variable pattern would match too and take '(A.B)' for a
// format. The exception carries no file or line, as the caller adds them.
std::pair<FieldRef, QString> parseField(const QString& inside)
{
    static const QRegularExpression sum(
        QStringLiteral("^SUM\\s*\\(\\s*(\\w+)\\s*\\.\\s*(?:\"([^\"]+)\"|(\\w+))\\s*\\)(?:\\s+(.+))?$"),
        QRegularExpression::CaseInsensitiveOption);
    // Numbers its groups like the sum pattern: data set, quoted name, bare name, format. The code
    // at the end serves both because of this. A field name with a blank or a hyphen in it needs
    // the quotes.
    static const QRegularExpression field(QStringLiteral("^(\\w+)\\.(?:\"([^\"]+)\"|(\\w+))(?:\\s+(.+))?$"));
    static const QRegularExpression variable(QStringLiteral("^(\\w+)(?:\\s+(.+))?$"));

    const QString text = inside.trimmed();
    FieldRef ref;
    QRegularExpressionMatch m;
    if ((m = sum.match(text)).hasMatch()) {
        ref.kind = FieldRef::Kind::Sum;
    } else if ((m = field.match(text)).hasMatch()) {
        ref.kind = FieldRef::Kind::Field;
    } else if ((m = variable.match(text)).hasMatch()) {
        ref.kind = FieldRef::Kind::Variable;
        ref.name = m.captured(1).toUpper();
        ref.source = m.captured(1);
        // Returns early because this pattern has its format in group 2, not 4.
        return {ref, m.captured(2)};
    } else {
        throw std::invalid_argument(
            QStringLiteral("'[%1]' is not a field: write [NAME], [DATASET.\"FIELD\"] or [SUM(DATASET.\"FIELD\")]")
                .arg(inside)
                .toStdString());
    }
    ref.dataSet = m.captured(1).toUpper();
    // The quoted name is in group 2 and the bare one in group 3; the quoted pattern needs at least
    // one character, so an empty group 2 means the bare form was used.
    ref.name = (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)).toUpper();
    const QString format = m.captured(4);
    // The format is the tail of the trimmed text, so cutting its length off leaves the field as
    // written, in its own case. For CONSOLE."PRICE" #,##0.00 that is 24 characters less 8, and
    // trimming the blank leaves CONSOLE."PRICE".
    ref.source = (format.isEmpty() ? text : text.left(text.size() - format.size())).trimmed();
    return {ref, format};
}

Template parseTemplate(const QString& text, const QString& fileName)
{
    // Each call gets a fresh Parser, so no flags or open row carry over from one template to the
    // next.
    return Parser(fileName).parse(text);
}

} // namespace kova::report
