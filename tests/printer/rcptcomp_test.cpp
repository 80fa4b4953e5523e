// The installation-file compressor against the simulation's expansion: whatever goes in comes
// back, and repeated data gets smaller.
#include "platform/win32/sim.h"
#include "printer/tools/rcptcomp/compressor.h"
#include "tests/platform/win32/testmachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace kova::win32sim;

namespace {

// Writes the compressed bytes as DATA.BI_ into the simulated system directory, has LZCopy expand
// them into DATA.BIN and returns that file's bytes. Each call reuses both names.
std::string expandedBySystem(const TestMachine& machine, const std::string& compressed)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LZOpenFileW opens it.
    std::ofstream(machine.systemDirectory() / "DATA.BI_", std::ios::binary) << compressed;
    std::u16string from = u"C:\\WINNT\\system32\\DATA.BI_", to = u"C:\\WINNT\\system32\\DATA.BIN";
    OFSTRUCT reopen;
    INT in = LZOpenFileW(from.data(), &reopen, OF_READ);
    INT out = LZOpenFileW(to.data(), &reopen, OF_CREATE);
    LONG result = LZCopy(in, out);
    LZClose(in);
    LZClose(out);
    // LZCopy answers with the number of bytes written, so 0 is right for the empty case; its
    // errors are negative.
    EXPECT_GE(result, 0);
    std::ifstream file(machine.systemDirectory() / "DATA.BIN", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(Compressor, WhatIsCompressedExpandsToTheSameBytes)
{
    TestMachine machine;
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    std::string noise(9000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // The second copy of the 2000 bytes begins 5000 bytes after the first one: 2000 of its own
    // length and 3000 of filler.
    std::string farRepeat = noise.substr(0, 2000) + std::string(3000, 'x') + noise.substr(0, 2000);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"one byte", "Q"},
        {"spaces, as the window starts", std::string(100, ' ')},
        {"a run longer than one reference", std::string(5000, 'a')},
        {"noise", noise},
        {"repeat far back in the window", farRepeat},
        {"text", "string 1 Parallel Port Settings\nstring 2 General\nstring 3 Parallel Port Settings\n"},
    };
    for (const auto& [name, data] : cases)
        EXPECT_EQ(expandedBySystem(machine, rcpt::compressSzdd(data, 'N')), data) << name;
    EXPECT_LT(rcpt::compressSzdd(std::string(5000, 'a'), 'N').size(), 1000u);
}

TEST(Compressor, CompressedNameReplacesTheLastCharacter)
{
    EXPECT_EQ(rcpt::compressedName("rcptmon.DLL"), "rcptmon.DL_");
    EXPECT_EQ(rcpt::compressedName("RCPTHE.HLP"), "RCPTHE.HL_");
    // An extension shorter than three characters gains the underscore instead of losing a
    // character.
    EXPECT_EQ(rcpt::compressedName("a.c"), "a.c_");
    EXPECT_EQ(rcpt::compressedName("README"), "README._");
}

}  // namespace
