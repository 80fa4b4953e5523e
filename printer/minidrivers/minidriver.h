// The data formats of a raster printer minidriver, as the NT raster printer driver reads them from
// the minidriver's resources. All values are little-endian and packed without padding.
//
//   type 257 (tables)    id 1: the printer characterization table, id 2: the model extras table
//   type 258 (fonts)     one device font's metrics each
//   type 259 (transtabs) one character translation table each
//
// Each writer has a reader that gives back what was written, so that the generated resources can
// be checked against their source tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace mdrv {

constexpr int kTypeTables = 257;
constexpr int kTypeFont = 258;
constexpr int kTypeTransTab = 259;

using Bytes = std::vector<std::uint8_t>;

// A resource that does not hold what its format says.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Characterization table -------------------------------------------------------------------
//
// Header (DATAHDR):
//   short sMagic (0x7F00), WORD wVersion, POINTw ptMaster (master units per inch, x and y),
//   DWORD loHeap (offset of the heap), DWORD dwFileSize, WORD fTechnology, WORD fGeneral,
//   char rgchRes[10], short sMaxHE (kSlots), HEADERENTRY rghe[kSlots]
// where HEADERENTRY is { short sOffset; short sLength; short sCount; }: where the array of one
// structure kind starts, the size of one element, and how many there are.
//
// After the header come the arrays, in slot order, then the heap. The structures' fields are all
// WORDs; a command field is an offset into the heap of a command descriptor (CD: BYTE fType,
// BYTE bCmdCbId, WORD wLength, the command's bytes) or kNoCommand; a list field is an offset into
// the heap of a zero-terminated list of WORDs (1-based indices into another structure's array).
// The heap starts with a zero WORD, the empty list.

constexpr std::uint16_t kTableMagic = 0x7F00;
constexpr int kSlots = 15;
constexpr std::uint16_t kNoCommand = 0xFFFF;

enum class FieldKind { Word, Command, List };

struct Field {
    const char* name;
    FieldKind kind;
};

// One structure kind of the table: its header slot and its fields in order. The first field is
// always cbSize, the structure's size in bytes, filled in by the writer.
struct StructureKind {
    const char* name;
    int slot;
    std::span<const Field> fields;
};

// The kinds a table can hold, in slot order (model, resolution, paper size, paper source, page
// control, cursor move, font simulation). Unused slots have a count of zero.
std::span<const StructureKind> structureKinds();
const StructureKind& structureKind(const std::string& name);  // throws FormatError

// One field's value: a WORD, a command's bytes or a list of indices, by the field's kind.
struct Value {
    int number = 0;
    std::string command;  // empty: no command (kNoCommand)
    std::vector<int> list;
    bool operator==(const Value&) const = default;
};

// A structure's values by field name; fields left out are zero, no command, the empty list.
using Values = std::map<std::string, Value>;

struct Table {
    std::uint16_t version = 0;
    int masterX = 0;
    int masterY = 0;
    std::array<std::vector<Values>, kSlots> slots;  // by slot number
    bool operator==(const Table&) const = default;
};

Bytes writeTable(const Table& table);
Table readTable(std::span<const std::uint8_t> data);

// ---- Model extras table -----------------------------------------------------------------------
//
// The short table beside the characterization table: what the NT driver needs per model beyond
// it. DWORD dwIdent (kExtrasIdent), DWORD dwFormat (1), DWORD cjThis, WORD cModels,
// WORD cwEntry (3), then per model: WORD fFlags, WORD wGamma (in thousandths),
// WORD wHalftonePattern (cell size in pels).

constexpr std::uint32_t kExtrasIdent = 0x5352544E;  // "NTRS"

struct ModelExtras {
    int flags = 0;
    int gamma = 0;
    int halftonePattern = 0;
    bool operator==(const ModelExtras&) const = default;
};

Bytes writeExtras(const std::vector<ModelExtras>& models);
std::vector<ModelExtras> readExtras(std::span<const std::uint8_t> data);

// ---- Device font metrics ----------------------------------------------------------------------
//
// A fixed-pitch device font in the printer font metrics layout: the PFM header (117 bytes, with
// dfVersion 0x0100 and dfType 0x0080, a device font), the extension (30 bytes), the extended text
// metrics (52 bytes), face and device names, then the driver information (DRIVERINFO:
// short sSize, sVersion (0x0200), fCaps, sFontID, sYAdjust, sYMoved, sTransTab, sUnderlinePos,
// sDoubleUnderlinePos, sStrikeThruPos, DWORD locdSelect, locdUnSelect, WORD wPrivateData,
// short sShift, WORD wFontType) followed by the select and unselect command descriptors.

struct Font {
    std::string face;
    std::string device;
    int xResolution = 0;  // dots per inch
    int yResolution = 0;
    int width = 0;  // character cell in dots
    int height = 0;
    int ascent = 0;
    int firstChar = 0x20;
    int lastChar = 0xFF;
    int translation = 0;  // the font's translation table (resource id of type 259)
    std::string select;
    std::string unselect;  // empty: none
    bool operator==(const Font&) const = default;
};

Bytes writeFont(const Font& font);
Font readFont(std::span<const std::uint8_t> data);

// ---- Character translation table --------------------------------------------------------------
//
// TRANSTAB: WORD wType, BYTE chFirstChar, BYTE chLastChar, then for each character from first to
// last one byte (direct) or two bytes (paired: the character and one printed over it, 0 for
// none).

enum class TransType { Direct = 1, Paired = 2 };

struct TransTable {
    TransType type = TransType::Direct;
    int first = 0;
    int last = 0;
    Bytes codes;  // (last - first + 1) bytes, twice that for paired
    bool operator==(const TransTable&) const = default;
};

Bytes writeTransTable(const TransTable& table);
TransTable readTransTable(std::span<const std::uint8_t> data);

}  // namespace mdrv
