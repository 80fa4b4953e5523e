/*
 * Turns a minidriver's tables, model extras, font metrics and translation tables into
 * little-endian resource bytes and reads such bytes back. The writers append to one growing buffer
 * with the put helpers, leave zeros where an offset or size is not known yet, and fill them in
 * later with set16 and set32. The readers take their input through Reader, which turns a short
 * resource into a FormatError. The characterization table is driven by kKinds in both directions,
 * so writeTable and readTable share one description of each structure's layout.
 */
#include "printer/minidrivers/minidriver.h"

#include <algorithm>

namespace mdrv {

namespace {

void put8(Bytes& out, int value) { out.push_back(static_cast<std::uint8_t>(value)); }

// Stores the low byte first, so 0x1234 becomes 34 12. Only the low 16 bits are kept: -1 is stored
// as FF FF, and Reader::u16 gives it back as 65535, not as a negative number.
void put16(Bytes& out, int value)
{
    put8(out, value & 0xFF);
    put8(out, (value >> 8) & 0xFF);
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, static_cast<int>(value & 0xFFFF));
    put16(out, static_cast<int>(value >> 16));
}

// Overwrites bytes that are already there and does not grow the buffer; at() throws when the
// position has not been written yet.
void set16(Bytes& out, std::size_t at, int value)
{
    out.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    out.at(at + 1) = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void set32(Bytes& out, std::size_t at, std::uint32_t value)
{
    set16(out, at, static_cast<int>(value & 0xFFFF));
    set16(out, at + 2, static_cast<int>(value >> 16));
}

void putText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Bounds-checked reads of a resource: a read past the end is a FormatError, never a wild read.
class Reader {
public:
    // Keeps a view and no copy, so the caller's bytes must outlive the Reader.
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t size() const { return data_.size(); }

    int u8(std::size_t at) const
    {
        check(at, 1);
        return data_[at];
    }
    // Each byte is checked on its own, so a word that starts on the last byte of the resource
    // throws.
    int u16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    std::uint32_t u32(std::size_t at) const
    {
        return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    std::string text(std::size_t at, std::size_t length) const
    {
        check(at, length);
        return {data_.begin() + static_cast<std::ptrdiff_t>(at), data_.begin() + static_cast<std::ptrdiff_t>(at + length)};
    }
    // A string without its NUL runs into the end of the data, where u8 throws, so the loop cannot
    // run on.
    std::string zeroTerminated(std::size_t at) const
    {
        std::string s;
        for (int c = u8(at); c != 0; c = u8(++at))
            s.push_back(static_cast<char>(c));
        return s;
    }

private:
    void check(std::size_t at, std::size_t length) const
    {
        // Testing the position first keeps the subtraction from wrapping, and subtracting avoids
        // an at + length that could overflow. With 10 bytes, a read of 2 at 8 passes and a read of
        // 3 at 8 throws; a read of 0 at 10 is allowed.
        if (at > data_.size() || length > data_.size() - at)
            throw FormatError("read past the end of the resource");
    }
    std::span<const std::uint8_t> data_;
};

// A command descriptor (CD): fType, bCmdCbId, wLength and the bytes.
void putCommand(Bytes& out, const std::string& command)
{
    put8(out, 0);
    put8(out, 0);
    put16(out, static_cast<int>(command.size()));
    putText(out, command);
}

// The length is the word at byte 2 and the text starts at byte 4. The two bytes before the length
// are not looked at.
std::string readCommand(const Reader& in, std::size_t at) { return in.text(at + 4, static_cast<std::size_t>(in.u16(at + 2))); }

void expect(bool condition, const char* what)
{
    if (!condition)
        throw FormatError(what);
}

// ---- Characterization table fields ----

constexpr Field kModelFields[] = {
    {"cbSize", FieldKind::Word}, {"sIDS", FieldKind::Word}, {"fGeneral", FieldKind::Word},
    {"fCurves", FieldKind::Word}, {"fLines", FieldKind::Word}, {"fPolygonals", FieldKind::Word},
    {"fText", FieldKind::Word}, {"fClip", FieldKind::Word}, {"fRaster", FieldKind::Word},
    {"fLText", FieldKind::Word}, {"sLeftMargin", FieldKind::Word}, {"sMaxPhysWidth", FieldKind::Word},
    {"ptMax.x", FieldKind::Word}, {"ptMax.y", FieldKind::Word}, {"ptMin.x", FieldKind::Word},
    {"ptMin.y", FieldKind::Word}, {"sDefaultFontID", FieldKind::Word}, {"sLookAhead", FieldKind::Word},
    {"sMaxFontsPage", FieldKind::Word}, {"sCartSlots", FieldKind::Word}, {"sDefaultCTT", FieldKind::Word},
    {"portraitFonts", FieldKind::List}, {"landscapeFonts", FieldKind::List}, {"resolutions", FieldKind::List},
    {"paperSizes", FieldKind::List}, {"paperSources", FieldKind::List}, {"iPageControl", FieldKind::Word},
    {"iCursorMove", FieldKind::Word}, {"iFontSim", FieldKind::Word},
};

// The order of the entries is the byte layout: entry n is the word at byte 2n, so select, entry
// 15, sits at byte 30. Moving or inserting an entry shifts the later ones in writer and reader
// alike, so writing and reading back would not show the mistake.
constexpr Field kResolutionFields[] = {
    {"cbSize", FieldKind::Word}, {"sIDS", FieldKind::Word}, {"fDump", FieldKind::Word},
    {"fBlockOut", FieldKind::Word}, {"fCursor", FieldKind::Word}, {"iDitherBrush", FieldKind::Word},
    {"ptTextScale.x", FieldKind::Word}, {"ptTextScale.y", FieldKind::Word}, {"ptScaleFac.x", FieldKind::Word},
    {"ptScaleFac.y", FieldKind::Word}, {"sNPins", FieldKind::Word}, {"sPinsPerPass", FieldKind::Word},
    {"sTextYOffset", FieldKind::Word}, {"sMinBlankSkip", FieldKind::Word}, {"sSpotDiameter", FieldKind::Word},
    {"select", FieldKind::Command}, {"beginGraphics", FieldKind::Command}, {"endGraphics", FieldKind::Command},
    {"sendBlock", FieldKind::Command}, {"endBlock", FieldKind::Command},
};

// The margins are stored top, bottom, left, right, which is not the order of a Win32 RECT.
constexpr Field kPaperSizeFields[] = {
    {"cbSize", FieldKind::Word}, {"sPaperSizeID", FieldKind::Word}, {"fGeneral", FieldKind::Word},
    {"fPaperType", FieldKind::Word}, {"ptSize.x", FieldKind::Word}, {"ptSize.y", FieldKind::Word},
    {"rcMargins.top", FieldKind::Word}, {"rcMargins.bottom", FieldKind::Word},
    {"rcMargins.left", FieldKind::Word}, {"rcMargins.right", FieldKind::Word},
    {"ptCursorOrig.x", FieldKind::Word}, {"ptCursorOrig.y", FieldKind::Word}, {"select", FieldKind::Command},
};

constexpr Field kPaperSourceFields[] = {
    {"cbSize", FieldKind::Word}, {"sPaperSourceID", FieldKind::Word}, {"fGeneral", FieldKind::Word},
    {"sTopMargin", FieldKind::Word}, {"sBottomMargin", FieldKind::Word}, {"select", FieldKind::Command},
};

constexpr Field kPageControlFields[] = {
    {"cbSize", FieldKind::Word}, {"sMaxCopyCount", FieldKind::Word}, {"fGeneral", FieldKind::Word},
    {"init", FieldKind::Command}, {"beginPage", FieldKind::Command}, {"endPage", FieldKind::Command},
    {"endDoc", FieldKind::Command},
};

constexpr Field kCursorMoveFields[] = {
    {"cbSize", FieldKind::Word}, {"fGeneral", FieldKind::Word}, {"fXMove", FieldKind::Word},
    {"fYMove", FieldKind::Word}, {"xAbsolute", FieldKind::Command}, {"xRelative", FieldKind::Command},
    {"yAbsolute", FieldKind::Command}, {"yRelative", FieldKind::Command}, {"carriageReturn", FieldKind::Command},
    {"lineFeed", FieldKind::Command}, {"formFeed", FieldKind::Command},
};

constexpr Field kFontSimFields[] = {
    {"cbSize", FieldKind::Word}, {"fGeneral", FieldKind::Word}, {"boldOn", FieldKind::Command},
    {"boldOff", FieldKind::Command}, {"underlineOn", FieldKind::Command}, {"underlineOff", FieldKind::Command},
};

// The number is the header slot that holds the structures of that kind; the gaps are slots that
// must stay empty. A structure's size follows from its field list at two bytes a field: 20 fields
// make a resolution 40 bytes long.
constexpr StructureKind kKinds[] = {
    {"model", 0, kModelFields},
    {"resolution", 1, kResolutionFields},
    {"paperSize", 2, kPaperSizeFields},
    {"paperSource", 4, kPaperSourceFields},
    {"pageControl", 9, kPageControlFields},
    {"cursorMove", 10, kCursorMoveFields},
    {"fontSim", 11, kFontSimFields},
};

// A byte offset, not a count: the fixed part of the header takes 32 bytes, and the slot entries
// start there. Each entry is three words: array offset, structure size and number of structures.
constexpr std::size_t kHeaderEntries = 32;
constexpr std::size_t kHeaderSize = kHeaderEntries + kSlots * 6;

// Null means that no structure kind uses the slot; writeTable and readTable both refuse structures
// in such a slot.
const StructureKind* kindOfSlot(int slot)
{
    for (const StructureKind& kind : kKinds)
        if (kind.slot == slot)
            return &kind;
    return nullptr;
}

}  // namespace

std::span<const StructureKind> structureKinds() { return kKinds; }

// An unknown name throws, so callers need no null check. The reference points into the constant
// kKinds table and stays valid for the whole run.
const StructureKind& structureKind(const std::string& name)
{
    for (const StructureKind& kind : kKinds)
        if (name == kind.name)
            return kind;
    throw FormatError("no structure kind " + name);
}

// Builds one array of fixed-size structures for each slot and one shared heap for the commands and
// lists they refer to, then joins header, arrays and heap in that order. Throws FormatError when a
// slot without a kind is filled or the result is too large.
Bytes writeTable(const Table& table)
{
    // The heap is built first, so that the arrays can hold its offsets.
    Bytes heap;
    // A list field of 0 means an empty list, so nothing may be stored at heap offset 0. This word
    // takes that place, and the first real entry starts at offset 2.
    put16(heap, 0);
    std::array<Bytes, kSlots> arrays;
    for (int slot = 0; slot < kSlots; ++slot) {
        const StructureKind* kind = kindOfSlot(slot);
        if (!kind) {
            expect(table.slots[slot].empty(), "structures in an unused slot");
            continue;
        }
        for (const Values& values : table.slots[slot]) {
            for (const Field& field : kind->fields) {
                auto found = values.find(field.name);
                // A field missing from the map is written as Value{}. readTable leaves out fields
                // equal to Value{}, so a missing field and one set to the default read back the
                // same.
                const Value value = found == values.end() ? Value{} : found->second;
                switch (field.kind) {
                case FieldKind::Word:
                    // The size is worked out from the field list, and a cbSize given in the values
                    // is ignored; readTable checks the stored word and drops it.
                    put16(arrays[slot], std::string_view(field.name) == "cbSize"
                                            ? static_cast<int>(kind->fields.size() * 2)
                                            : value.number);
                    break;
                case FieldKind::Command:
                    if (value.command.empty()) {
                        put16(arrays[slot], kNoCommand);
                    } else {
                        // The offset counts from the start of the heap, not of the file, and must
                        // be taken before the command is appended. If the first command has 3
                        // bytes, it sits at 2 and takes 4 + 3 bytes, so the next entry starts at
                        // 9.
                        put16(arrays[slot], static_cast<int>(heap.size()));
                        putCommand(heap, value.command);
                    }
                    break;
                case FieldKind::List:
                    if (value.list.empty()) {
                        put16(arrays[slot], 0);
                    } else {
                        put16(arrays[slot], static_cast<int>(heap.size()));
                        for (int index : value.list)
                            put16(heap, index);
                        // A zero word ends the list, so the indexes themselves must be nonzero:
                        // readTable would stop at a 0 in the middle.
                        put16(heap, 0);
                    }
                    break;
                }
            }
        }
    }

    Bytes out;
    put16(out, kTableMagic);
    put16(out, table.version);
    put16(out, table.masterX);
    put16(out, table.masterY);
    put32(out, 0);  // loHeap, set below
    put32(out, 0);  // dwFileSize, set below
    put16(out, 0);  // fTechnology
    put16(out, 0);  // fGeneral
    // The ten added bytes are zero and bring the buffer from 20 to 30 bytes, where readTable looks
    // for the slot count.
    out.resize(out.size() + 10);
    put16(out, kSlots);
    std::size_t offset = kHeaderSize;
    for (int slot = 0; slot < kSlots; ++slot) {
        const StructureKind* kind = kindOfSlot(slot);
        // Array offsets count from the start of the file. Two models of 58 bytes put slot 1 at
        // kHeaderSize + 116. An empty slot gets the offset where the next array begins, and its
        // count of 0 tells readers to ignore it.
        put16(out, static_cast<int>(offset));
        put16(out, kind ? static_cast<int>(kind->fields.size() * 2) : 0);
        put16(out, static_cast<int>(table.slots[slot].size()));
        offset += arrays[slot].size();
    }
    for (const Bytes& array : arrays)
        out.insert(out.end(), array.begin(), array.end());
    // Must run before the heap is appended, as the size at this point is where the heap starts.
    set32(out, 8, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), heap.begin(), heap.end());
    set32(out, 12, static_cast<std::uint32_t>(out.size()));
    // A limit on the whole file covers the array and heap offsets inside it. Offsets cut to 16
    // bits earlier do no harm, because a table that large is thrown away here.
    expect(out.size() <= 0x7FFF, "table larger than its 16-bit offsets reach");
    return out;
}

// Checks the magic number, file size and slot count before following any offset, then rebuilds the
// values slot by slot. It expects the exact layout that writeTable makes and throws FormatError on
// a mismatch.
Table readTable(std::span<const std::uint8_t> data)
{
    const Reader in(data);
    expect(in.u16(0) == kTableMagic, "not a characterization table");
    // The stored size must equal the real one, so a resource that was cut short or has bytes added
    // at its end is refused.
    expect(in.u32(12) == in.size(), "file size does not match");
    expect(in.u16(30) == kSlots, "unexpected header entry count");
    const std::size_t heap = in.u32(8);
    Table table;
    table.version = static_cast<std::uint16_t>(in.u16(2));
    table.masterX = in.u16(4);
    table.masterY = in.u16(6);
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::size_t entry = kHeaderEntries + static_cast<std::size_t>(slot) * 6;
        const int count = in.u16(entry + 4);
        // The offset and size of an empty slot are not checked.
        if (count == 0)
            continue;
        const StructureKind* kind = kindOfSlot(slot);
        expect(kind != nullptr, "structures in an unused slot");
        const std::size_t length = kind->fields.size() * 2;
        expect(static_cast<std::size_t>(in.u16(entry + 2)) == length, "unexpected structure size");
        for (int i = 0; i < count; ++i) {
            std::size_t at = in.u16(entry) + static_cast<std::size_t>(i) * length;
            // Each structure repeats its size in its first word, so a wrong array offset is likely
            // to be caught here before the fields are taken for data.
            expect(static_cast<std::size_t>(in.u16(at)) == length, "cbSize does not match");
            Values values;
            for (const Field& field : kind->fields) {
                const int word = in.u16(at);
                // The step comes before the cbSize test; otherwise the continue would leave the
                // position on the first word for the fields that follow.
                at += 2;
                if (std::string_view(field.name) == "cbSize")
                    continue;
                Value value;
                if (field.kind == FieldKind::Word)
                    value.number = word;
                else if (field.kind == FieldKind::Command && word != kNoCommand)
                    value.command = readCommand(in, heap + static_cast<std::size_t>(word));
                else if (field.kind == FieldKind::List && word != 0)
                    for (std::size_t p = heap + static_cast<std::size_t>(word); in.u16(p) != 0; p += 2)
                        value.list.push_back(in.u16(p));
                // Keeps the map to what was really set: zero words, absent commands and empty
                // lists get no entry.
                if (value != Value{})
                    values[field.name] = value;
            }
            table.slots[slot].push_back(values);
        }
    }
    return table;
}

Bytes writeExtras(const std::vector<ModelExtras>& models)
{
    Bytes out;
    put32(out, kExtrasIdent);
    put32(out, 1);
    // The header takes 16 bytes and each model three words, so two models give 16 + 12 = 28.
    put32(out, static_cast<std::uint32_t>(16 + models.size() * 6));
    put16(out, static_cast<int>(models.size()));
    put16(out, 3);
    for (const ModelExtras& model : models) {
        put16(out, model.flags);
        put16(out, model.gamma);
        put16(out, model.halftonePattern);
    }
    return out;
}

// Accepts only the identifier, version word and entry size that writeExtras stores. A count that
// reaches beyond the data ends in a FormatError from Reader.
std::vector<ModelExtras> readExtras(std::span<const std::uint8_t> data)
{
    const Reader in(data);
    expect(in.u32(0) == kExtrasIdent && in.u32(4) == 1, "not a model extras table");
    expect(in.u32(8) == in.size(), "size does not match");
    expect(in.u16(14) == 3, "unexpected entry size");
    std::vector<ModelExtras> models;
    for (int i = 0; i < in.u16(12); ++i) {
        const std::size_t at = 16 + static_cast<std::size_t>(i) * 6;
        models.push_back({in.u16(at), in.u16(at + 2), in.u16(at + 4)});
    }
    return models;
}

namespace {

constexpr std::size_t kPfmHeaderSize = 117;
constexpr std::size_t kPfmExtensionSize = 30;
constexpr std::size_t kExtTextMetricSize = 52;
constexpr std::size_t kDriverInfoSize = 36;
constexpr std::uint32_t kNoCommandOffset = 0xFFFFFFFF;

}  // namespace

// Writes the fixed-size parts first, then the strings, the driver information and the commands,
// whose places depend on the string lengths. Offsets in a font count from the start of the
// resource, unlike the heap offsets in a characterization table.
Bytes writeFont(const Font& font)
{
    Bytes out;
    // Integer division drops the fraction: 24 dots at 180 dpi are 9.6 points and give 9. The twips
    // below are made from the rounded value, here 180. yResolution must not be 0.
    const int points = font.height * 72 / font.yResolution;
    put16(out, 0x0100);                            // dfVersion
    put32(out, 0);                                 // dfSize, set below
    out.resize(out.size() + 60);                   // dfCopyright
    put16(out, 0x0080);                            // dfType: a device font
    put16(out, points);                            // dfPoints
    put16(out, font.yResolution);                  // dfVertRes
    put16(out, font.xResolution);                  // dfHorizRes
    put16(out, font.ascent);                       // dfAscent
    put16(out, 0);                                 // dfInternalLeading
    put16(out, 0);                                 // dfExternalLeading
    put8(out, 0);                                  // dfItalic
    put8(out, 0);                                  // dfUnderline
    put8(out, 0);                                  // dfStrikeOut
    put16(out, 400);                               // dfWeight
    put8(out, 255);                                // dfCharSet: OEM, the printer's own code page
    put16(out, font.width);                        // dfPixWidth: fixed pitch
    put16(out, font.height);                       // dfPixHeight
    put8(out, 0x30);                               // dfPitchAndFamily: modern, fixed pitch
    put16(out, font.width);                        // dfAvgWidth
    put16(out, font.width);                        // dfMaxWidth
    put8(out, font.firstChar);
    put8(out, font.lastChar);
    // Stored as distances from firstChar: with a first character of 32, '?' becomes 31 and the
    // space 0. A firstChar above 32 would make the space's distance negative, and it would wrap in
    // its byte.
    put8(out, '?' - font.firstChar);               // dfDefaultChar, relative to the first
    put8(out, ' ' - font.firstChar);               // dfBreakChar
    put16(out, 0);                                 // dfWidthBytes
    put32(out, 0);                                 // dfDevice, set below
    put32(out, 0);                                 // dfFace, set below
    put32(out, 0);                                 // dfBitsPointer
    put32(out, 0);                                 // dfBitsOffset

    // Remembered because the driver information offset inside this block can be filled in only
    // after the strings are written.
    const std::size_t extension = out.size();
    put16(out, static_cast<int>(kPfmExtensionSize));
    put32(out, static_cast<std::uint32_t>(kPfmHeaderSize + kPfmExtensionSize));  // dfExtMetricsOffset
    for (int i = 0; i < 4; ++i)
        put32(out, 0);  // extent, origin, pair kern and track kern tables: none
    put32(out, 0);      // dfDriverInfo, set below
    put32(out, 0);      // dfReserved

    put16(out, static_cast<int>(kExtTextMetricSize));
    put16(out, points * 20);  // etmPointSize, in twips
    put16(out, 0);            // etmOrientation: either
    put16(out, font.height);  // etmMasterHeight
    put16(out, font.height);  // etmMinScale
    put16(out, font.height);  // etmMaxScale
    put16(out, font.height);  // etmMasterUnits
    out.resize(out.size() + kExtTextMetricSize - 14);

    set32(out, 105, static_cast<std::uint32_t>(out.size()));  // dfDevice
    putText(out, font.device);
    put8(out, 0);
    set32(out, 109, static_cast<std::uint32_t>(out.size()));  // dfFace
    putText(out, font.face);
    put8(out, 0);

    const std::size_t info = out.size();
    // The 22 bytes are the size word, the metrics offset and the four table offsets: 2 + 4 + 16.
    set32(out, extension + 22, static_cast<std::uint32_t>(info));
    put16(out, static_cast<int>(kDriverInfoSize));
    put16(out, 0x0200);            // sVersion
    put16(out, 0);                 // fCaps
    put16(out, 0);                 // sFontID
    put16(out, 0);                 // sYAdjust
    put16(out, 0);                 // sYMoved
    put16(out, font.translation);  // sTransTab
    put16(out, font.height - 1);   // sUnderlinePos
    put16(out, 0);                 // sDoubleUnderlinePos
    put16(out, font.height / 2);   // sStrikeThruPos
    put32(out, 0);                 // locdSelect, set below
    // This mark means that the font has no unselect command. The select command has no such mark:
    // it is written even when empty, as a descriptor of length 0.
    put32(out, kNoCommandOffset);  // locdUnSelect, set below when there is one
    put16(out, 0);                 // wPrivateData
    put16(out, 0);                 // sShift
    put16(out, 0);                 // wFontType
    // The select offset sits 20 bytes into the block, after ten words; the unselect offset follows
    // at 24.
    set32(out, info + 20, static_cast<std::uint32_t>(out.size()));
    putCommand(out, font.select);
    if (!font.unselect.empty()) {
        set32(out, info + 24, static_cast<std::uint32_t>(out.size()));
        putCommand(out, font.unselect);
    }
    // Must stay the last step, as readFont compares this with the real size of the resource.
    set32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}

// Takes back only what a Font holds. Values that writeFont derives, such as the point size and the
// underline position, are neither read nor checked.
Font readFont(std::span<const std::uint8_t> data)
{
    const Reader in(data);
    expect(in.u16(0) == 0x0100 && in.u32(2) == in.size(), "not a font metrics resource");
    expect(in.u16(66) == 0x0080, "not a device font");
    Font font;
    font.yResolution = in.u16(70);
    font.xResolution = in.u16(72);
    font.ascent = in.u16(74);
    font.width = in.u16(86);
    font.height = in.u16(88);
    font.firstChar = in.u8(95);
    font.lastChar = in.u8(96);
    font.device = in.zeroTerminated(in.u32(105));
    font.face = in.zeroTerminated(in.u32(109));
    // Reads the extension block directly behind the fixed header, at byte 117 + 22 = 139, where
    // writeFont stored the offset.
    const std::size_t info = in.u32(kPfmHeaderSize + 22);
    expect(in.u16(info) == kDriverInfoSize && in.u16(info + 2) == 0x0200, "unexpected driver information");
    font.translation = in.u16(info + 12);
    font.select = readCommand(in, in.u32(info + 20));
    if (const std::uint32_t unselect = in.u32(info + 24); unselect != kNoCommandOffset)
        font.unselect = readCommand(in, unselect);
    return font;
}

Bytes writeTransTable(const TransTable& table)
{
    const std::size_t perChar = table.type == TransType::Paired ? 2 : 1;
    // The range includes both ends. Characters 128 to 255 are 128 entries, so a Direct table needs
    // 128 bytes of codes and a Paired one 256.
    expect(table.first <= table.last && table.codes.size() == static_cast<std::size_t>(table.last - table.first + 1) * perChar,
           "translation table codes do not cover its range");
    Bytes out;
    put16(out, static_cast<int>(table.type));
    put8(out, table.first);
    put8(out, table.last);
    out.insert(out.end(), table.codes.begin(), table.codes.end());
    return out;
}

TransTable readTransTable(std::span<const std::uint8_t> data)
{
    const Reader in(data);
    TransTable table;
    const int type = in.u16(0);
    // Checked before the cast below, so TransTable never carries a type other than these two.
    expect(type == static_cast<int>(TransType::Direct) || type == static_cast<int>(TransType::Paired),
           "unknown translation table type");
    table.type = static_cast<TransType>(type);
    table.first = in.u8(2);
    table.last = in.u8(3);
    // Cannot wrap below zero: reading byte 3 just above has already proved that there are at least
    // 4 bytes.
    const std::size_t length = in.size() - 4;
    const std::size_t perChar = table.type == TransType::Paired ? 2 : 1;
    // The same rule as in writeTransTable, here also refusing leftover bytes after the last code.
    expect(table.first <= table.last && length == static_cast<std::size_t>(table.last - table.first + 1) * perChar,
           "translation table codes do not cover its range");
    const std::string codes = in.text(4, length);
    table.codes.assign(codes.begin(), codes.end());
    return table;
}

}  // namespace mdrv
