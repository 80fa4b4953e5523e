// rcptlpt run in this process on a fresh simulated machine with the English language library and
// a scripted user.
#include "platform/win32/sim.h"
#include "printer/monitor/lptsheet.h"
#include "printer/setup/rcptlpt/rcptlpt.h"
#include "tests/platform/win32/testmachine.h"
#include "tests/printer/lptdata.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kova::win32sim;
using namespace lptdata;

namespace {

// A constant, because the first test compares the whole file with it after the sheet was closed
// with OK.
constexpr const char* profile = "[windows]\nTransmissionRetryTimeout=90\n";

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RcptLpt : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine.writeProfile(profile);
        // Each test has its own copy of the library, which two of the tests remove or rewrite.
        std::filesystem::copy_file(RCPTSE00_PATH, machine.systemDirectory() / "RCPTSE00.DLL");
        // The BIOS names its parallel port elsewhere: the IRQ of the port at 0x378 is set here.
        describeMachine({{0, 0x378}}, biosData({node(pnp0400, parallelResources(0x3BC, 0x80, 0x08))}), resourceList());
        HKEY key = nullptr;  // the installer makes the monitor's key
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, settingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegCloseKey(key);
    }
    void TearDown() override { setAdministrator(true); }

    TestMachine machine;
};

TEST_F(RcptLpt, SetsThePortsButNotTheRetryTimeout)
{
    // The scripts are used in the order in which dialogs open: the sheet first, then the about box
    // from control 554 and the IRQ dialog from control 606, both while the sheet's script is still
    // running.
    ScriptedUser user;
    user.onDialog([](Dialog& sheet) {
        EXPECT_EQ(sheet.pages(), (std::vector<std::u16string>{u"General", u"LPT1"}));
        for (int control : {551, 552, 553})
            EXPECT_FALSE(sheet.visible(control)) << control;
        // The control is hidden but still takes the text, so the unchanged profile at the end
        // shows that OK does not store it.
        sheet.type(553, u"5");
        sheet.click(554);
        sheet.selectPage(1);
        // Row 1 is the IRQ row, and control 606 opens the dialog for the selected row.
        sheet.select(603, 1);
        sheet.click(606);
        sheet.click(IDOK);
    });
    user.onDialog([](Dialog& about) {
        EXPECT_EQ(about.templateId(), 770);
        EXPECT_EQ(about.text(771), u"ORVEL QX Printer Port");
        about.click(IDOK);
    });
    user.onDialog([](Dialog& irq) {
        // Row 0 stands for no interrupt, so row 1 is the first real one, IRQ 5, which is the value
        // expected in CHG1_IRQ.
        irq.select(703, 1);
        irq.click(IDOK);
    });
    EXPECT_EQ(RunRcptLpt(), 0);
    EXPECT_EQ(readDword(settingsKey, u"CHG1_IRQ"), 5u);
    EXPECT_EQ(readFile(machine.root() / "win.ini"), profile) << "the retry time-out is never written";
    ASSERT_FALSE(user.messages.empty());
    EXPECT_EQ(user.messages.back().text, u"The new settings take effect after the computer is restarted.");
    EXPECT_EQ(user.messages.back().owner, nullptr);
}

TEST_F(RcptLpt, UserWithoutAdministratorRightsIsToldAndNothingIsWritten)
{
    setAdministrator(false);
    ScriptedUser user;
    // Missing rights still end with 0; a missing library ends with 1 in the next test.
    EXPECT_EQ(RunRcptLpt(), 0);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].text, u"Only an administrator can change the parallel port settings.");
    EXPECT_EQ(user.messages[0].caption, u"Printer Port");
    EXPECT_TRUE(user.dialogs.empty());
    // The address value is absent, so the ports were not even recorded before the rights were
    // checked.
    EXPECT_EQ(readDword(settingsKey, u"CHG1_IOADDR"), std::nullopt);
}

TEST_F(RcptLpt, MissingLanguageLibraryIsReportedWithTheSystemText)
{
    // Removed before the program runs, so there is no text of its own to show and the caption and
    // message have to come from elsewhere.
    std::filesystem::remove(machine.systemDirectory() / "RCPTSE00.DLL");
    ScriptedUser user;
    EXPECT_EQ(RunRcptLpt(), 1);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].text, u"The module cannot be found.\r\n");
    EXPECT_EQ(user.messages[0].caption, u"ORVEL QX PrinterPort");
    EXPECT_EQ(user.messages[0].style, MB_ICONWARNING);
    EXPECT_EQ(user.messages[0].owner, nullptr);
}

TEST_F(RcptLpt, MissingTextIsReportedAndTheSheetGoesOn)
{
    // The library without text 19, the caption of the DMA check box.
    std::string script = readFile(RCPTSE00_PATH);
    std::size_t line = script.find("string 19 ");
    ASSERT_NE(line, std::string::npos);
    // Cuts from the start of the entry through its line end, so the neighbouring entries stay
    // whole lines.
    script.erase(line, script.find('\n', line) + 1 - line);
    std::ofstream(machine.systemDirectory() / "RCPTSE00.DLL", std::ios::binary | std::ios::trunc) << script;
    ScriptedUser user;
    user.onDialog([](Dialog& sheet) {
        sheet.selectPage(1);
        // The text of another control proves that the sheet was still filled in after the one text
        // failed to load.
        EXPECT_EQ(sheet.text(606), u"&Change...");
        sheet.click(IDCANCEL);
    });
    // The missing text does not change the exit code, unlike the missing library.
    EXPECT_EQ(RunRcptLpt(), 0);
    ASSERT_FALSE(user.messages.empty());
    EXPECT_EQ(user.messages[0].text, u"Error. LoadString");
    EXPECT_EQ(user.messages[0].caption, u"ORVEL QX PrinterPort");
    EXPECT_EQ(user.messages[0].style, MB_ICONWARNING);
}

}  // namespace
