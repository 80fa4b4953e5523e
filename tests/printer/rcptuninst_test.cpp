// rcptuninst run in this process with a scripted user, after rcptinst installed the set on a
// fresh simulated machine: the round trip back to the machine as it was, and each way it ends.
#include "printer/monitor/lptsheet.h"
#include "printer/setup/rcptinst/rcptinst.h"
#include "printer/setup/rcptuninst/rcptuninst.h"
#include "printer/setup/registration.h"
#include "tests/printer/installation.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kova::win32sim;
using namespace installation;

namespace {

// These texts are compared whole and in the order shown, so a change of wording in the
// uninstaller's language library must be repeated here.
constexpr const char16_t* question = u"Do you want to remove the ORVEL printer port?";
constexpr const char16_t* removed = u"The ORVEL printer port has been removed. Restart the computer to complete the removal.";
constexpr const char16_t* nothing = u"The ORVEL printer port was not installed; nothing has been removed.";
constexpr const char16_t* caption = u"ORVEL Printer Port Uninstall";

// Every test starts from a machine on which the set was installed and which was then restarted;
// clean holds the state from before that, for the round trip.
class Uninstaller : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareMachine(machine);
        // Taken before the installer runs; a later snapshot would already contain what the
        // uninstaller has to remove.
        clean = snapshot(machine);
        // The installer reports its outcome by posting to this window, whose handle it receives as
        // a decimal number after /W32:.
        HWND parent = createOwnerWindow();
        std::string commandLine = "/W32:" + std::to_string(reinterpret_cast<ULONG_PTR>(parent));
        RunRcptInst(commandLine.c_str());
        std::vector<MSG> outcome = takePosted(parent);
        destroyWindow(parent);
        // Exactly one message is expected, and it must ask for a restart; otherwise the tests
        // would begin from a half-installed machine.
        ASSERT_EQ(outcome.size(), 1u);
        ASSERT_EQ(outcome[0].wParam, static_cast<WPARAM>(installFinishedRestart));
        restartMachine();
        // The setup program puts the uninstaller and its language library beside the monitor.
        std::filesystem::copy_file(RCPUUE00_PATH, machine.systemDirectory() / "RCPUUE00.DLL");
        // A placeholder is enough, since the uninstaller's code runs in this process through
        // RunRcptUninst.
        std::ofstream(machine.systemDirectory() / "rcptuninst.EXE") << "uninstaller";
    }
    // Runs even when an assertion ended the test early, so a refusal or a lost administrator right
    // does not reach the next test.
    void TearDown() override
    {
        refuseRegistryWrites(u"");
        setAdministrator(true);
        setProgramPath(u"");
    }

    // Runs the uninstaller, the user answering the question with answer; the texts shown.
    std::vector<std::u16string> uninstall(int answer = IDYES)
    {
        // The scripted user must exist before the run: it supplies the answer and collects the
        // messages. The exit code is 0 for each outcome, so the texts tell the outcomes apart.
        ScriptedUser user;
        user.answer(answer);
        EXPECT_EQ(RunRcptUninst(), 0);
        std::vector<std::u16string> texts;
        for (const ShownMessage& message : user.messages) {
            EXPECT_EQ(message.caption, caption);
            texts.push_back(message.text);
        }
        return texts;
    }

    TestMachine machine;
    Snapshot clean;
};

TEST_F(Uninstaller, RemovesEverythingAndTheRestartLeavesTheMachineAsBeforeTheInstall)
{
    EXPECT_EQ(uninstall(), (std::vector<std::u16string>{question, removed}));
    EXPECT_EQ(readString(monitorKey, u"Driver"), systemMonitor) << "at once";
    EXPECT_FALSE(keyExists(u"SYSTEM\\CurrentControlSet\\Services\\rcptpar")) << "the driver was stopped first";
    EXPECT_TRUE(std::filesystem::exists(machine.systemDirectory() / "RCPTMON.DLL")) << "files go at the restart";
    restartMachine();
    EXPECT_EQ(snapshot(machine), clean);

    // A second run finds nothing of the set; its own language library does not count.
    std::filesystem::copy_file(RCPUUE00_PATH, machine.systemDirectory() / "RCPUUE00.DLL");
    // The question comes before the search, so it is shown even when there is nothing to remove.
    EXPECT_EQ(uninstall(), (std::vector<std::u16string>{question, nothing})) << "without rcptres: the default library";
}

// A foreign subkey appears under the maker's key after the install. The set's own settings go, the
// foreign value stays, and the run still reports a removal.
TEST_F(Uninstaller, MakersKeyWithAnotherProductStaysAndCountsAsAChange)
{
    setString(u"SOFTWARE\\ORVEL\\Other", u"Version", u"1");
    EXPECT_EQ(uninstall(), (std::vector<std::u16string>{question, removed}));
    EXPECT_EQ(readString(u"SOFTWARE\\ORVEL\\Other", u"Version"), u"1");
    EXPECT_FALSE(keyExists(settingsKey));
}

TEST_F(Uninstaller, NoAnswerNoRightsAndRefusedRestoreChangeNothingMore)
{
    // The baseline here is the installed state, not clean: each of the three endings must leave
    // the set working.
    Snapshot installed = snapshot(machine);
    EXPECT_EQ(uninstall(IDNO), (std::vector<std::u16string>{question}));
    EXPECT_EQ(snapshot(machine), installed);

    // The rights are checked after the user says yes, so the question precedes the refusal.
    setAdministrator(false);
    EXPECT_EQ(uninstall(), (std::vector<std::u16string>{question, u"Only an administrator can remove the ORVEL printer port."}));
    setAdministrator(true);
    EXPECT_EQ(snapshot(machine), installed);

    // Refusing writes to the monitor key makes the restore fail. The unchanged snapshot below
    // shows that nothing else was removed before that step.
    refuseRegistryWrites(u"HKLM\\" + std::u16string(monitorKey));
    EXPECT_EQ(uninstall(), (std::vector<std::u16string>{question, u"The previous printer port monitor could not be restored."}));
    refuseRegistryWrites(u"");
    EXPECT_EQ(snapshot(machine), installed);
}

TEST_F(Uninstaller, MissingLanguageLibraryIsReportedWithTheErrorCode)
{
    std::filesystem::remove(machine.systemDirectory() / "RCPUUE00.DLL");
    ScriptedUser user;
    // No answer is scripted because the run ends before the question, which is itself a text of
    // the library. Code 007E is 126, ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(RunRcptUninst(), 0);
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].text, u"Error=0000:007E\nLoadLibrary\n(RCPUUE00.DLL)");
    EXPECT_EQ(user.messages[0].caption, caption);
    EXPECT_EQ(user.messages[0].style, MB_ICONEXCLAMATION);
}

}  // namespace
