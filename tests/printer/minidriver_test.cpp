// The minidriver libraries: their source tables come back unchanged from the generated
// resources, and the built Windows DLLs carry exactly those resources, the string and version
// information, and the one export bInitProc.
#include "printer/minidrivers/source.h"
#include "tests/printer/pereader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path tablesDir() { return MINIDRIVER_TABLES; }

mdrv::Library loadLibrary(const std::string& name)
{
    return mdrv::parseLibrary(readText(tablesDir() / (name + ".txt")), mdrv::parseCodePages(readText(tablesDir() / "codepages.txt")));
}

struct LibraryCase {
    std::string name;
    std::uint16_t version;
    int models;
    int fonts;
    int translations;
    std::vector<std::string> forms;  // string ids 258 and up
};

const LibraryCase kLibraries[] = {
    {"mdrva", 0x0204, 2, 6, 4, {"48 x 274 mm", "Endorse", "Endorse[No feed]"}},
    {"mdrvb", 0x0205, 7, 106, 9,
     {"82.5 x 297 mm", "82.5 x 3276 mm", "76 x 297 mm", "76 x 3276 mm", "85.7 x 274 mm", "85.7 x 28.2 mm",
      "63.5 x 36.7 mm", "Report[No cut]", "Report[Partial cut]", "Report[No feed]", "Form[No cut]",
      "Form[Partial cut]", "Slip", "Slip[No feed]", "Validation"}},
    {"mdrvc", 0x0203, 1, 26, 3, {"66.8 x 243 mm", "Slip", "Slip(BOF)"}},
};

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

class MinidriverLibrary : public testing::TestWithParam<LibraryCase> {};

TEST_P(MinidriverLibrary, SourceTablesComeBackFromTheirResources)
{
    const LibraryCase& c = GetParam();
    const mdrv::Library library = loadLibrary(c.name);
    EXPECT_EQ(library.models.size(), static_cast<std::size_t>(c.models));
    EXPECT_EQ(library.forms, c.forms);
    ASSERT_EQ(library.fonts.size(), static_cast<std::size_t>(c.fonts));
    ASSERT_EQ(library.translations.size(), static_cast<std::size_t>(c.translations));

    const mdrv::Bytes table = mdrv::writeTable(library.table);
    EXPECT_EQ(table[0] | (table[1] << 8), 0x7F00);
    EXPECT_EQ(table[2] | (table[3] << 8), c.version);
    EXPECT_EQ(mdrv::readTable(table), library.table);
    EXPECT_EQ(mdrv::readExtras(mdrv::writeExtras(library.extras)), library.extras);
    for (const mdrv::Font& font : library.fonts)
        EXPECT_EQ(mdrv::readFont(mdrv::writeFont(font)), font) << font.face;
    for (const mdrv::TransTable& translation : library.translations)
        EXPECT_EQ(mdrv::readTransTable(mdrv::writeTransTable(translation)), translation);

    // Every index a model names exists in its table, and every font's translation table exists.
    const auto& slots = library.table.slots;
    const std::pair<const char*, std::size_t> lists[] = {
        {"portraitFonts", library.fonts.size()}, {"resolutions", slots[1].size()},
        {"paperSizes", slots[2].size()}, {"paperSources", slots[4].size()}};
    for (const mdrv::Values& model : slots[0]) {
        for (const auto& [field, count] : lists) {
            ASSERT_TRUE(model.contains(field)) << field;
            for (int index : model.at(field).list)
                EXPECT_LE(static_cast<std::size_t>(index), count) << field;
        }
        EXPECT_LE(static_cast<std::size_t>(model.at("sDefaultFontID").number), library.fonts.size());
    }
    for (const mdrv::Font& font : library.fonts)
        EXPECT_LE(static_cast<std::size_t>(font.translation), library.translations.size());
}

TEST_P(MinidriverLibrary, DllCarriesTheResourcesOfItsSourceTables)
{
    const LibraryCase& c = GetParam();
    const mdrv::Library library = loadLibrary(c.name);
    const PeImage dll(std::filesystem::path(MINIDRIVER_DIR) / (c.name + ".dll"));
    EXPECT_EQ(dll.machine(), 0x14C);  // i386
    EXPECT_TRUE(dll.isDll());

    // bInitProc alone, returning TRUE and taking its three arguments off the stack.
    EXPECT_EQ(dll.exportNames(), std::vector<std::string>{"bInitProc"});
    const std::vector<std::uint8_t> returnTrue{0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00};
    EXPECT_EQ(dll.exportCode("bInitProc", returnTrue.size()), returnTrue);

    EXPECT_EQ(dll.resourceCount(mdrv::kTypeTables), 2);
    EXPECT_EQ(dll.resourceCount(mdrv::kTypeFont), c.fonts);
    EXPECT_EQ(dll.resourceCount(mdrv::kTypeTransTab), c.translations);
    const auto& resources = dll.resources();
    const mdrv::Table table = mdrv::readTable(resources.at({mdrv::kTypeTables, 1}));
    EXPECT_EQ(table.version, c.version);
    EXPECT_EQ(table, library.table);
    EXPECT_EQ(mdrv::readExtras(resources.at({mdrv::kTypeTables, 2})), library.extras);
    for (int id = 1; id <= c.fonts; ++id)
        EXPECT_EQ(mdrv::readFont(resources.at({mdrv::kTypeFont, id})), library.fonts[id - 1]) << "font " << id;
    for (int id = 1; id <= c.translations; ++id)
        EXPECT_EQ(mdrv::readTransTable(resources.at({mdrv::kTypeTransTab, id})), library.translations[id - 1]);

    std::map<int, std::string> expected;
    for (int id = 1; id <= c.models; ++id)
        expected[id] = library.models[id - 1];
    expected[257] = "%d x %d";
    for (std::size_t i = 0; i < c.forms.size(); ++i)
        expected[258 + static_cast<int>(i)] = c.forms[i];
    EXPECT_EQ(dll.strings(), expected);

    const PeImage::Version version = dll.version();
    EXPECT_EQ(version.fileVersionMs, (1u << 16) | 55u);
    EXPECT_EQ(version.fileType, 3u);  // a driver
    EXPECT_EQ(version.values.at("FileVersion"), "1.55");
    EXPECT_EQ(version.values.at("InternalName"), c.name);
    EXPECT_EQ(version.values.at("FileDescription"), library.description);
}

INSTANTIATE_TEST_SUITE_P(Libraries, MinidriverLibrary, testing::ValuesIn(kLibraries),
                         [](const auto& info) { return info.param.name; });

// Faults in a source table name their line, and nothing is made of them.
TEST(MinidriverSource, FaultsNameTheirLine)
{
    const std::map<std::string, mdrv::TransTable> codePages{{"cp437", {mdrv::TransType::Direct, 0x80, 0x80, {0x3F}}}};
    const std::string head = "library x \"X\"\nversion 0x0204\nmaster 360 360\ntranslations cp437\nmodel \"M\"\n";
    const std::pair<std::string, int> cases[] = {
        {head + "  fText 0x10000\n", 6},                    // beyond a WORD
        {head + "  cbSize 4\n", 6},                          // filled in by the generator
        {head + "  sIDS 4\n", 6},
        {head + "  noSuchField 1\n", 6},
        {head + "  fText 1\n  fText 2\n", 7},                // given twice
        {head + "  resolutions 0\n", 6},                     // indices start at 1
        {head + "  resolutions 3-2\n", 6},
        {head + "pageControl\n  init \"\\x1\"\n", 7},        // bad escape
        {head + "pageControl\n  init \"abc\n", 7},           // unterminated
        {head + "pageControl\n  init abc\n", 7},             // a command is quoted
        {head + "font \"F\"\n  resolution 90 90\n  cell 7 9\n  translations 2\n", 9},
        {head + "font \"F\"\n  resolution 90 90\n", 6},      // no cell, translations, variants
        {"  fText 1\n", 1},                                  // a field outside a record
        {"translations cp999\n", 1},
        {"nonsense\n", 1},
    };
    for (const auto& [text, line] : cases) {
        try {
            mdrv::parseLibrary(text, codePages);
            ADD_FAILURE() << "accepted:\n" << text;
        } catch (const mdrv::SourceError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, 5 + std::to_string(line).size() + 1),
                      "line " + std::to_string(line) + ":")
                << e.what() << "\n" << text;
        }
    }
}

TEST(MinidriverSource, CodePageTableMustCoverItsCharacters)
{
    EXPECT_THROW(mdrv::parseCodePages("table t direct 0x80 0x81\n  3F\n"), mdrv::SourceError);
    EXPECT_THROW(mdrv::parseCodePages("table t paired 0x80 0x80\n  3F\n"), mdrv::SourceError);
    EXPECT_THROW(mdrv::parseCodePages("table t direct 0x80 0x80\n  3F\ntable t direct 0x80 0x80\n  3F\n"), mdrv::SourceError);
    const auto tables = mdrv::parseCodePages("table t paired 0x80 0x81\n  65 27 3F 00\n");
    EXPECT_EQ(tables.at("t"), (mdrv::TransTable{mdrv::TransType::Paired, 0x80, 0x81, {0x65, 0x27, 0x3F, 0x00}}));
}

// A damaged resource is refused, never read past its end.
TEST(MinidriverFormats, DamagedResourcesAreRefused)
{
    const mdrv::Library library = loadLibrary("mdrvc");
    const mdrv::Bytes table = mdrv::writeTable(library.table);
    const mdrv::Bytes font = mdrv::writeFont(library.fonts.front());
    const mdrv::Bytes translation = mdrv::writeTransTable(library.translations.front());

    mdrv::Bytes wrongMagic = table;
    wrongMagic[1] = 0x7E;
    EXPECT_THROW(mdrv::readTable(wrongMagic), mdrv::FormatError);
    EXPECT_THROW(mdrv::readTable(mdrv::Bytes(table.begin(), table.end() - 1)), mdrv::FormatError);
    mdrv::Bytes heapPastEnd = table;
    heapPastEnd[8] = 0xFF;
    heapPastEnd[9] = 0x7F;
    EXPECT_THROW(mdrv::readTable(heapPastEnd), mdrv::FormatError);
    EXPECT_THROW(mdrv::readFont(mdrv::Bytes(font.begin(), font.end() - 1)), mdrv::FormatError);
    EXPECT_THROW(mdrv::readTransTable(mdrv::Bytes(translation.begin(), translation.end() - 1)), mdrv::FormatError);
    EXPECT_THROW(mdrv::readExtras(mdrv::Bytes(4, 0)), mdrv::FormatError);
}

}  // namespace
