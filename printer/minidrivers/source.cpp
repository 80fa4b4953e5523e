/*
 * Turns the line-based source text of a printer library into tables in memory, and writes the
 * resource script that binds them into a driver resource. Text passes through splitLines, which
 * makes tokens, and records, which groups field lines under their opening line; parseCodePages and
 * parseLibrary then interpret the records. parseCodePages has to run first, because parseLibrary
 * looks translation tables up by name in its result. Position is what links things: models, forms,
 * fonts and translation tables get their ids from their order in the Library's vectors, and
 * resourceScript counts them out again the same way. Bad input ends in a SourceError that carries
 * a line number.
 */
#include "printer/minidrivers/source.h"

#include <algorithm>
#include <sstream>

namespace mdrv {

SourceError::SourceError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message)
{
}

namespace {

// The text is stored with its quotes removed and escapes resolved, so the quoted flag is the only
// thing that still tells the string "12" from the number 12.
struct Token {
    std::string text;
    bool quoted = false;
};

// One source line: its number, whether it is indented (a field) and its tokens.
struct Line {
    int lineNo = 0;
    bool indented = false;
    std::vector<Token> tokens;

    [[noreturn]] void fail(const std::string& message) const { throw SourceError(lineNo, message); }

    // The message reads the first token, so a Line must have at least one; splitLines keeps that
    // rule by dropping lines without tokens.
    const Token& at(std::size_t i) const
    {
        if (i >= tokens.size())
            fail("'" + tokens.front().text + "' needs more values");
        return tokens[i];
    }

    // Base 0 lets the prefix decide, as in C: 0x10 is 16, 010 is 8 and 10 is ten.
    int number(std::size_t i, int base = 0) const
    {
        const Token& token = at(i);
        if (token.quoted)
            fail("'" + token.text + "' is not a number");
        return number(token.text, base);
    }

    // Accepts only text that is a number from end to end and fits a WORD. For "12a" stol stops
    // after 2 of 3 characters, so the length comparison fails; 70000 fails the range check.
    int number(const std::string& text, int base = 0) const
    {
        std::size_t used = 0;
        long value = -1;
        try {
            value = std::stol(text, &used, base);
        } catch (const std::exception&) {
            // stol throws on text without digits and on overflow. Resetting the count sends both
            // cases to the one error message below.
            used = 0;
        }
        if (text.empty() || used != text.size() || value < 0 || value > 0xFFFF)
            fail("'" + text + "' is not a number from 0 to 65535");
        return static_cast<int>(value);
    }

    // Starting index 0 is for lines that are all data, such as the code rows of a translation
    // table; 1 would skip a leading keyword.
    std::vector<int> numbers(std::size_t from, int base = 0) const
    {
        std::vector<int> values;
        for (std::size_t i = from; i < tokens.size(); ++i)
            values.push_back(number(i, base));
        return values;
    }

    // The reference points into this line's token, so it is good only as long as the Line is.
    const std::string& text(std::size_t i) const
    {
        const Token& token = at(i);
        if (!token.quoted)
            fail("'" + token.text + "' must be quoted");
        return token.text;
    }

    // The count includes the keyword itself, which is why the message gives one less:
    // expectCount(3) reports "takes 2 values".
    void expectCount(std::size_t count) const
    {
        if (tokens.size() != count)
            fail("'" + tokens.front().text + "' takes " + std::to_string(count - 1) + " values");
    }
};

// Returns -1 for anything that is not a hex digit, which the escape check in splitLines relies on.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds upper case to lower: 'B' (0x42) becomes 'b' (0x62), which gives 11.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Blank and comment-only lines are left out of the result but still counted, so lineNo matches the
// line in the source text. Strings cannot run over a line end.
std::vector<Line> splitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        Line line;
        line.lineNo = number;
        line.indented = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
        std::size_t i = 0;
        while (i < raw.size()) {
            const char c = raw[i];
            // Treating the carriage return as a blank makes text with CR LF line ends read the
            // same as text with LF.
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                // A comment starts at any # outside quotes, even directly after a word; inside a
                // string # is ordinary text.
                break;
            } else if (c == '"') {
                Token token{"", true};
                // The loop has no end condition of its own: it leaves at the closing quote or
                // fails at the end of the line.
                for (++i;; ++i) {
                    if (i >= raw.size())
                        line.fail("unterminated string");
                    if (raw[i] == '"')
                        break;
                    if (raw[i] != '\\') {
                        token.text.push_back(raw[i]);
                    } else if (i + 1 < raw.size() && (raw[i + 1] == '\\' || raw[i + 1] == '"')) {
                        token.text.push_back(raw[++i]);
                    } else if (i + 3 < raw.size() && raw[i + 1] == 'x' && hexDigit(raw[i + 2]) >= 0 && hexDigit(raw[i + 3]) >= 0) {
                        // Exactly two hex digits follow \x, so \x1B gives 1 * 16 + 11 = 27 and a
                        // further digit is plain text. Command bytes that cannot be typed get in
                        // this way.
                        token.text.push_back(static_cast<char>(hexDigit(raw[i + 2]) * 16 + hexDigit(raw[i + 3])));
                        // Moves to the second hex digit; the loop's own increment then steps past
                        // it.
                        i += 3;
                    } else {
                        line.fail("bad escape in string");
                    }
                }
                // Steps over the closing quote, where the inner loop stopped. Without it the quote
                // would open a new string.
                ++i;
                line.tokens.push_back(token);
            } else {
                // A quote ends a bare word too, so ab"c" makes two tokens with no blank between
                // them.
                const std::size_t end = raw.find_first_of(" \t\r#\"", i);
                line.tokens.push_back({raw.substr(i, end == std::string::npos ? std::string::npos : end - i), false});
                i = end == std::string::npos ? raw.size() : end;
            }
        }
        if (!line.tokens.empty())
            lines.push_back(line);
    }
    return lines;
}

// A record: its opening line and its field lines.
struct Record {
    Line head;
    std::vector<Line> fields;
};

// Indentation alone decides the grouping: an indented line belongs to the nearest unindented line
// above it, so the first line with tokens must not be indented.
std::vector<Record> records(const std::string& text)
{
    std::vector<Record> result;
    for (const Line& line : splitLines(text)) {
        if (!line.indented)
            result.push_back({line, {}});
        else if (result.empty())
            line.fail("field outside a record");
        else
            result.back().fields.push_back(line);
    }
    return result;
}

void noFields(const Record& record)
{
    if (!record.fields.empty())
        record.fields.front().fail("'" + record.head.tokens.front().text + "' has no fields");
}

// A list may be empty when only the field's name is given, while a word or command needs exactly
// one value.
Value parseField(const Line& line, const Field& field)
{
    Value value;
    switch (field.kind) {
    case FieldKind::Word:
        line.expectCount(2);
        value.number = line.number(1);
        break;
    case FieldKind::Command:
        line.expectCount(2);
        value.command = line.text(1);
        if (value.command.empty())
            line.fail("empty command: leave the field out");
        break;
    case FieldKind::List:
        for (std::size_t i = 1; i < line.tokens.size(); ++i) {
            // A range "first-last" stands for all the indices from first to last.
            const std::string& token = line.tokens[i].text;
            // For "3-5" this gives first 3 and last 5, so 3, 4 and 5 are added; for "4" there is
            // no dash and both ends are 4. A missing end, as in "-5" or "5-", leaves an empty
            // string, which number() rejects.
            const std::size_t dash = token.find('-');
            const int first = line.number(token.substr(0, dash));
            const int last = dash == std::string::npos ? first : line.number(token.substr(dash + 1));
            // Indices count from 1, and a zero in the list would be taken for its end in the
            // written table.
            if (first == 0 || last < first)
                line.fail("'" + token + "' is not an index from 1 or a range first-last");
            for (int index = first; index <= last; ++index)
                value.list.push_back(index);
        }
        break;
    }
    return value;
}

// Reads a structure's fields; fields the generator fills in may not be given.
Values parseStructure(const Record& record, const StructureKind& kind, ModelExtras* extras)
{
    Values values;
    for (const Line& line : record.fields) {
        const std::string& name = line.tokens.front().text;
        // These three names belong to the model extras table, not to the structure, so they are
        // taken out before the field lookup. Only a model passes extras; in other structures the
        // names go on to the lookup.
        if (extras && (name == "gamma" || name == "halftone" || name == "ntFlags")) {
            line.expectCount(2);
            (name == "gamma" ? extras->gamma : name == "halftone" ? extras->halftonePattern : extras->flags) = line.number(1);
            continue;
        }
        auto field = std::find_if(kind.fields.begin(), kind.fields.end(),
                                  [&](const Field& f) { return name == f.name; });
        // cbSize is filled in by the table writer, and the two string ids are assigned by
        // parseLibrary from the order of models and paper sizes.
        if (field == kind.fields.end() || name == "cbSize" || name == "sIDS" || name == "sPaperSizeID")
            line.fail("'" + name + "' is not a field of " + kind.name);
        if (values.contains(name))
            line.fail("'" + name + "' given twice");
        values[name] = parseField(line, *field);
    }
    return values;
}

// One font record expands into a font for each pair of translation table and variant: 2
// translations and 3 variants give 6 fonts, the three variants of the first translation coming
// first. Translation numbers are checked against the tables the library has so far, so the
// translations statement must stand before the font.
void parseFonts(const Record& record, Library& library)
{
    Font font;
    font.face = record.head.text(1);
    record.head.expectCount(2);
    int cellWidth = 0;
    int cellHeight = 0;
    std::vector<int> translations;
    // x and y multiply the base cell: with a cell of 10 by 24, a variant of 2 and 1 gives a font
    // 20 wide and 24 high.
    struct Variant {
        int x, y;
        std::string select;
    };
    std::vector<Variant> variants;
    for (const Line& line : record.fields) {
        const std::string& name = line.tokens.front().text;
        if (name == "device") {
            line.expectCount(2);
            font.device = line.text(1);
        } else if (name == "resolution") {
            line.expectCount(3);
            font.xResolution = line.number(1);
            font.yResolution = line.number(2);
        } else if (name == "cell") {
            line.expectCount(3);
            cellWidth = line.number(1);
            cellHeight = line.number(2);
        } else if (name == "ascent") {
            line.expectCount(2);
            font.ascent = line.number(1);
        } else if (name == "translations") {
            // Borrows the structure fields' list syntax, so ranges such as 1-4 work here as well.
            translations = parseField(line, {"translations", FieldKind::List}).list;
            for (int t : translations)
                if (t < 1 || static_cast<std::size_t>(t) > library.translations.size())
                    line.fail("no translation table " + std::to_string(t));
        } else if (name == "variant") {
            line.expectCount(4);
            variants.push_back({line.number(1), line.number(2), line.text(3)});
        } else if (name == "unselect") {
            line.expectCount(2);
            font.unselect = line.text(1);
        } else {
            line.fail("'" + name + "' is not a font field");
        }
    }
    // Zero stands for "not given", so writing an explicit zero for these values fails in the same
    // way.
    if (font.yResolution == 0 || cellWidth == 0 || cellHeight == 0 || translations.empty() || variants.empty())
        record.head.fail("a font needs resolution, cell, translations and at least one variant");
    // Keeps the unscaled ascent, since font.ascent is overwritten on each pass. Scaling the field
    // itself would compound: with 20 and two variants of height 2, the second would get 80 instead
    // of 40.
    const int ascent = font.ascent;
    for (int translation : translations) {
        for (const Variant& variant : variants) {
            font.translation = translation;
            font.width = cellWidth * variant.x;
            font.height = cellHeight * variant.y;
            font.ascent = ascent * variant.y;
            font.select = variant.select;
            // The same font object is copied each time, so face, device, resolution and unselect
            // command are common to all the copies. The order of these pushes fixes the font
            // resource ids.
            library.fonts.push_back(font);
        }
    }
}

// Quotes a string for the resource compiler, where a quote inside a string is doubled rather than
// escaped: 5" becomes "5""".
std::string rcString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

// Each record reads: table, name, direct or paired, first character, last character; its indented
// lines hold the codes, split over lines in any way.
std::map<std::string, TransTable> parseCodePages(const std::string& text)
{
    std::map<std::string, TransTable> tables;
    for (const Record& record : records(text)) {
        const Line& head = record.head;
        head.expectCount(5);
        if (head.tokens[0].text != "table")
            head.fail("expected 'table'");
        const std::string& kind = head.tokens[2].text;
        if (kind != "direct" && kind != "paired")
            head.fail("a table is direct or paired");
        TransTable table;
        table.type = kind == "direct" ? TransType::Direct : TransType::Paired;
        table.first = head.number(3);
        table.last = head.number(4);
        // Code rows have no keyword, so reading starts at token 0. They are hexadecimal with or
        // without a prefix: 41 is 65.
        for (const Line& line : record.fields)
            for (int code : line.numbers(0, 16))
                table.codes.push_back(static_cast<std::uint8_t>(code));
        // A paired table from 0x20 to 0x7F needs 96 * 2 = 192 codes. The two range tests come
        // before the size test, so the subtraction cannot go negative, and together they keep both
        // ends within a byte.
        const std::size_t perChar = table.type == TransType::Paired ? 2 : 1;
        if (table.last > 0xFF || table.first > table.last ||
            table.codes.size() != static_cast<std::size_t>(table.last - table.first + 1) * perChar)
            head.fail("the codes do not cover the table's characters");
        // emplace leaves an existing entry alone and reports false, which is how a repeated name
        // shows up.
        if (!tables.emplace(head.tokens[1].text, table).second)
            head.fail("table " + head.tokens[1].text + " given twice");
    }
    return tables;
}

// Works through the records once, in order, so each statement sees only what came before it. The
// order of models, paper sizes, fonts and translations in the source therefore fixes their
// numbers, and moving a record can change what an index elsewhere refers to.
Library parseLibrary(const std::string& text, const std::map<std::string, TransTable>& codePages)
{
    Library library;
    std::vector<Record> all = records(text);
    for (const Record& record : all) {
        const Line& head = record.head;
        const std::string& statement = head.tokens.front().text;
        if (statement == "library") {
            head.expectCount(3);
            noFields(record);
            library.name = head.tokens[1].text;
            library.description = head.text(2);
        } else if (statement == "version") {
            head.expectCount(2);
            noFields(record);
            library.table.version = static_cast<std::uint16_t>(head.number(1));
        } else if (statement == "master") {
            head.expectCount(3);
            noFields(record);
            library.table.masterX = head.number(1);
            library.table.masterY = head.number(2);
        } else if (statement == "translations") {
            noFields(record);
            // The order of names here sets the table numbers: the first is 1, which is what a
            // font's translations field and the resource ids count by.
            for (std::size_t i = 1; i < head.tokens.size(); ++i) {
                auto found = codePages.find(head.tokens[i].text);
                if (found == codePages.end())
                    head.fail("no code page table " + head.tokens[i].text);
                library.translations.push_back(found->second);
            }
        } else if (statement == "font") {
            parseFonts(record, library);
        } else {
            // Any other statement must name a structure kind, so a kind added to structureKinds()
            // is accepted here without a change.
            const StructureKind* kind = nullptr;
            for (const StructureKind& k : structureKinds())
                if (statement == k.name)
                    kind = &k;
            if (!kind)
                head.fail("unknown statement '" + statement + "'");
            const bool named = statement == "model" || statement == "paperSize";
            head.expectCount(named ? 2 : 1);
            ModelExtras extras;
            Values values = parseStructure(record, *kind, statement == "model" ? &extras : nullptr);
            if (statement == "model") {
                library.models.push_back(head.text(1));
                library.extras.push_back(extras);
                // Taken after the push, so the first model gets 1, the id resourceScript gives its
                // name in the string table. models and extras grow together and stay parallel.
                values["sIDS"].number = static_cast<int>(library.models.size());
            } else if (statement == "paperSize") {
                // Taken before the push, so the first form gets kFirstFormStringId itself, as
                // resourceScript numbers it. Swapping the two lines would shift each paper size to
                // the next form's name.
                values["sPaperSizeID"].number = kFirstFormStringId + static_cast<int>(library.forms.size());
                library.forms.push_back(head.text(1));
            }
            library.table.slots[kind->slot].push_back(values);
        }
    }
    // A version of 0 counts as missing. There is no single line to blame, so the error names the
    // last record's opening line, or 0 for a source without records.
    if (library.name.empty() || library.table.version == 0 || library.models.empty())
        throw SourceError(all.empty() ? 0 : all.back().head.lineNo, "a library needs its name, version and models");
    return library;
}

// The script refers to the resource files by these names, so code that writes the files should
// take the names from here too. The ids start at 1.
std::string tableFileName(int id) { return "table" + std::to_string(id) + ".bin"; }
std::string fontFileName(int id) { return "font" + std::to_string(id) + ".bin"; }
std::string transTableFileName(int id) { return "ctt" + std::to_string(id) + ".bin"; }

// fileVersion is expected to have two parts: "5.0" becomes 5,0 and the fixed ",0,0" fills it up to
// the four numbers a FILEVERSION takes.
std::string resourceScript(const Library& library, const std::string& fileVersion)
{
    std::string commas = fileVersion;
    std::replace(commas.begin(), commas.end(), '.', ',');
    std::string upper = library.name;
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char above 0x7F can have.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

    std::ostringstream rc;
    // The block name 040904B0 and the Translation pair 0x409, 1200 state the same language and
    // code page, as 0x04B0 is 1200; they have to be changed together.
    rc << "// Made by mdrvgen from the library's source tables.\n"
       << "1 VERSIONINFO\n"
       << "FILEVERSION " << commas << ",0,0\n"
       << "PRODUCTVERSION " << commas << ",0,0\n"
       << "FILEFLAGSMASK 0x3F\nFILEFLAGS 0\n"
       << "FILEOS 0x40004\n"       // NT, 32-bit Windows
       << "FILETYPE 3\n"           // a driver
       << "FILESUBTYPE 1\n"        // a printer driver
       << "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904B0\"\n    BEGIN\n"
       << "      VALUE \"CompanyName\", \"KOVA\"\n"
       << "      VALUE \"FileDescription\", " << rcString(library.description) << "\n"
       << "      VALUE \"FileVersion\", \"" << fileVersion << "\"\n"
       << "      VALUE \"InternalName\", " << rcString(library.name) << "\n"
       << "      VALUE \"OriginalFilename\", " << rcString(upper + ".DLL") << "\n"
       << "      VALUE \"ProductName\", \"KOVA printer support\"\n"
       << "      VALUE \"ProductVersion\", \"" << fileVersion << "\"\n"
       << "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\nEND\n\n";

    // These ids must follow the same arithmetic as parseLibrary: models from 1, matching sIDS, and
    // forms from kFirstFormStringId, matching sPaperSizeID.
    rc << "STRINGTABLE\nBEGIN\n";
    for (std::size_t i = 0; i < library.models.size(); ++i)
        rc << "  " << i + 1 << ", " << rcString(library.models[i]) << "\n";
    rc << "  " << kUserFormStringId << ", " << rcString(kUserFormText) << "\n";
    for (std::size_t i = 0; i < library.forms.size(); ++i)
        rc << "  " << kFirstFormStringId + static_cast<int>(i) << ", " << rcString(library.forms[i]) << "\n";
    rc << "END\n\n";

    // Table 1 is the characterization table and table 2 the model extras.
    for (int id = 1; id <= 2; ++id)
        rc << id << " " << kTypeTables << " " << rcString(tableFileName(id)) << "\n";
    for (std::size_t i = 1; i <= library.fonts.size(); ++i)
        rc << i << " " << kTypeFont << " " << rcString(fontFileName(static_cast<int>(i))) << "\n";
    // The id is the table's 1-based position, the same number that Font::translation holds.
    for (std::size_t i = 1; i <= library.translations.size(); ++i)
        rc << i << " " << kTypeTransTab << " " << rcString(transTableFileName(static_cast<int>(i))) << "\n";
    return rc.str();
}

}  // namespace mdrv
