// The model lists: what the scrambler writes, the monitor's unscrambler reads back exactly, and
// any damage rejects the whole list.
#include "printer/monitor/modelkeys.h"
#include "printer/monitor/modellist.h"
#include "printer/tools/rcptmdl/scrambler.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

using rcpt::ModelEntry;

namespace {

constexpr DWORD sentinel = 0xDEADBEEF;

const std::vector<ModelEntry> fixture{
    {true, "ORVEL", "QX-100"},
    {false, "ORVEL", "TM-T8"},       // model with NUL is 6 bytes: one unit
    {true, "HERON CORP", "SLIP77A"},  // 7 + NUL = 8 bytes: a whole second unit of padding
    {false, "", ""},                  // empty prefixes match every printer
    {true, std::string(50, 'M'), std::string(52, 'm')},  // the longest prefixes that fit
};

struct Decoded {
    bool ok;
    DWORD error;
    std::vector<ModelEntry> entries;
};

Decoded unscramble(const std::vector<std::uint8_t>& body)
{
    ModelRecord* records = reinterpret_cast<ModelRecord*>(1);
    DWORD count = 99;
    SetLastError(sentinel);
    Decoded result{UnscrambleModelList(body.data(), static_cast<DWORD>(body.size()), &records, &count) == TRUE,
                   GetLastError(), {}};
    for (DWORD i = 0; i < count; ++i)
        result.entries.push_back(ModelEntry{records[i].kind == modelKindE, records[i].manufacturer, records[i].model});
    if (!result.ok) {
        EXPECT_EQ(records, nullptr);
        EXPECT_EQ(count, 0u);
    }
    LocalFree(records);
    return result;
}

// Encodes records the way the format is written down, without the scrambler's own checks, so
// that tests can build lists the scrambler refuses to make.
std::vector<std::uint8_t> encodeUnchecked(const std::vector<ModelEntry>& entries)
{
    using rcpt::modelkeys::KeyStream;
    KeyStream k0(rcpt::modelkeys::manufacturer), k1(rcpt::modelkeys::model), k2(rcpt::modelkeys::kind),
        k3(rcpt::modelkeys::check);
    std::vector<std::uint8_t> out;
    auto sum = [](const std::string& s) {
        std::uint8_t total = 0;
        for (char c : s)
            total = static_cast<std::uint8_t>(total + static_cast<std::uint8_t>(c));
        return total;
    };
    auto prefix = [&](const std::string& s, KeyStream& k) {
        for (char c : s + '\0')
            out.push_back(static_cast<std::uint8_t>(c) ^ k.next() ^ 0xFF);
        out.resize(out.size() + rcpt::modelkeys::prefixField(s.size() + 1) - (s.size() + 1));
    };
    for (const ModelEntry& e : entries) {
        out.push_back(sum(e.model) ^ k3.next() ^ 0xFF);
        prefix(e.model, k1);
        out.push_back((e.kindE ? 1 : 0) ^ k2.next() ^ 0xFF);
        out.push_back(sum(e.manufacturer) ^ k3.next() ^ 0xFF);
        prefix(e.manufacturer, k0);
    }
    return out;
}

}  // namespace

TEST(ModelList, ScrambledListRoundTrips)
{
    Decoded decoded = unscramble(rcpt::scrambleModelList(fixture));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.entries, fixture);
    EXPECT_EQ(rcpt::encodeModelRecords(fixture), encodeUnchecked(fixture)) << "the scrambler writes the format as described";
}

TEST(ModelList, EmptyListIsValidAndShortBodiesAreNot)
{
    Decoded empty = unscramble(rcpt::scrambleModelList({}));
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.entries.empty());
    for (std::size_t size : {0, 1, 8}) {
        Decoded shortBody = unscramble(std::vector<std::uint8_t>(size, 0));
        EXPECT_FALSE(shortBody.ok) << size;
        EXPECT_EQ(shortBody.error, ERROR_INVALID_DATA);
    }
}

TEST(ModelList, AFlippedByteRejectsTheWholeList)
{
    // Every byte up to and including the sum byte is guarded by the sum. (A changed mask byte
    // alters several bytes at once, which a byte sum cannot always see; the check bytes then
    // usually do, but not by construction.)
    const std::vector<std::uint8_t> body = rcpt::scrambleModelList(fixture);
    for (std::size_t i = 0; i + 8 < body.size(); ++i) {
        for (std::uint8_t flip : {0x01, 0x80}) {
            std::vector<std::uint8_t> damaged = body;
            damaged[i] ^= flip;
            Decoded decoded = unscramble(damaged);
            EXPECT_FALSE(decoded.ok) << "byte " << i << " flipped by " << int(flip);
            EXPECT_EQ(decoded.error, ERROR_INVALID_DATA);
        }
    }
}

TEST(ModelList, FaultsInsideTheRecordsRejectTheWholeList)
{
    const std::vector<ModelEntry> two{{true, "ORVEL", "QX-100"}, {false, "HERON", "SLIP"}};
    const std::vector<std::uint8_t> plain = encodeUnchecked(two);
    const std::size_t modelField = rcpt::modelkeys::prefixField(7);    // "QX-100" + NUL
    const std::size_t secondCheck = 1 + modelField + 1;                 // after c1, model, kind
    const std::size_t firstRecord = secondCheck + 1 + rcpt::modelkeys::prefixField(6);  // "ORVEL" + NUL

    struct Case {
        const char* what;
        std::vector<std::uint8_t> records;
    };
    auto flipped = [&](std::size_t at) {
        std::vector<std::uint8_t> copy = plain;
        copy[at] ^= 0x01;
        return copy;
    };
    auto cut = [&](std::size_t length) { return std::vector<std::uint8_t>(plain.begin(), plain.begin() + length); };
    const Case cases[] = {
        {"wrong model check byte", flipped(0)},
        {"wrong manufacturer check byte", flipped(secondCheck)},
        {"wrong check byte in the second record", flipped(firstRecord)},
        {"model prefix runs past the end", cut(4)},
        {"model padding runs past the end", cut(1 + 7 + 1)},
        {"record ends before its kind byte", cut(1 + modelField)},
        {"record ends before its manufacturer", cut(secondCheck + 1)},
        {"manufacturer prefix runs past the end", cut(firstRecord - 1)},
        {"second record cut after its check byte", cut(firstRecord + 1)},
        {"model prefix longer than 52 characters", encodeUnchecked({{true, "ORVEL", std::string(53, 'm')}})},
        {"manufacturer prefix longer than 50 characters", encodeUnchecked({{true, std::string(51, 'M'), "QX"}})},
        {"more than 255 records", encodeUnchecked(std::vector<ModelEntry>(256, ModelEntry{true, "A", "B"}))},
    };
    ASSERT_TRUE(unscramble(rcpt::maskModelBody(plain)).ok) << "the undamaged records are valid";
    ASSERT_TRUE(unscramble(rcpt::maskModelBody(cut(firstRecord))).ok) << "one whole record is a valid list";
    ASSERT_TRUE(unscramble(rcpt::maskModelBody(encodeUnchecked(std::vector<ModelEntry>(255, ModelEntry{false, "A", "B"})))).ok);
    for (const Case& c : cases) {
        Decoded decoded = unscramble(rcpt::maskModelBody(c.records));
        EXPECT_FALSE(decoded.ok) << c.what;
        EXPECT_EQ(decoded.error, ERROR_INVALID_DATA) << c.what;
    }
}

TEST(ModelList, ScramblerRefusesWhatCannotBeRead)
{
    EXPECT_THROW(rcpt::scrambleModelList({{true, "ORVEL", std::string(53, 'm')}}), std::invalid_argument);
    EXPECT_THROW(rcpt::scrambleModelList({{true, std::string(51, 'M'), "x"}}), std::invalid_argument);
    EXPECT_THROW(rcpt::scrambleModelList({{true, std::string("OR\0VEL", 6), "x"}}), std::invalid_argument);
    EXPECT_THROW(rcpt::scrambleModelList(std::vector<ModelEntry>(256, ModelEntry{true, "A", "B"})), std::invalid_argument);
}

TEST(ModelListText, LinesAreReadOrTheFirstBadOneIsNamed)
{
    std::optional<rcpt::ModelTextError> error;
    auto entries = rcpt::parseModelText("# supported models\r\nE;ORVEL;QX-100\r\n\nC;HERON CORP;SLIP 7\n", error);
    ASSERT_FALSE(error);
    EXPECT_EQ(entries, (std::vector<ModelEntry>{{true, "ORVEL", "QX-100"}, {false, "HERON CORP", "SLIP 7"}}));

    struct Case {
        const char* text;
        int line;
    };
    for (Case c : {Case{"X;ORVEL;QX\n", 1}, Case{"E;ORVEL\n", 1}, Case{"E;OR;VEL;QX\n", 1},
                   Case{"E;ORVEL;QX\nE;ORVEL;" "12345678901234567890123456789012345678901234567890123\n", 2}}) {
        rcpt::parseModelText(c.text, error);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->line, c.line) << c.text;
    }
}

TEST(ModelListTool, ScramblesAPlainListAndShowsItBack)
{
    QTemporaryDir folder;
    const std::string list = (folder.path() + "/models.txt").toStdString();
    const std::string data = (folder.path() + "/rcptmdl1.SYS").toStdString();
    std::ofstream(list) << rcpt::formatModelText(fixture);

    QProcess scramble;
    scramble.start(RCPTMDL_PATH, {"scramble", QString::fromStdString(list), QString::fromStdString(data)});
    ASSERT_TRUE(scramble.waitForFinished());
    ASSERT_EQ(scramble.exitCode(), 0) << scramble.readAllStandardError().toStdString();
    std::ifstream in(data, std::ios::binary);
    std::vector<std::uint8_t> body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(body, rcpt::scrambleModelList(fixture));

    QProcess show;
    show.start(RCPTMDL_PATH, {"show", QString::fromStdString(data)});
    ASSERT_TRUE(show.waitForFinished());
    EXPECT_EQ(show.exitCode(), 0);
    EXPECT_EQ(show.readAllStandardOutput().toStdString(), rcpt::formatModelText(fixture));

    std::ofstream(list) << "E;ORVEL;QX\nbad line\n";
    QProcess refused;
    refused.start(RCPTMDL_PATH, {"scramble", QString::fromStdString(list), QString::fromStdString(data)});
    ASSERT_TRUE(refused.waitForFinished());
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_TRUE(refused.readAllStandardError().contains("models.txt:2:"));
}
