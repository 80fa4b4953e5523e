// rcptinst run in this process on a fresh simulated machine: its outcome as the setup program's
// window receives it, what it installs and registers, and that a failing run leaves the machine
// as it found it.
#include "platform/win32/spoolerhost.h"
#include "printer/monitor/lptsheet.h"
#include "printer/setup/rcptinst/rcptinst.h"
#include "printer/setup/registration.h"
#include "printer/tools/rcptcomp/compressor.h"
#include "tests/printer/installation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

using namespace kova::win32sim;
using namespace installation;

namespace {

// The wParam and lParam of the installer's message, kept as a pair so that one comparison covers
// both the result and the step.
struct Outcome {
    WPARAM result;
    LPARAM step;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this overload through the argument's type and prints the two numbers when a
// comparison fails, rather than the raw bytes of the struct.
void PrintTo(const Outcome& outcome, std::ostream* out) { *out << "{" << outcome.result << ", " << outcome.step << "}"; }

// Prepares the machine member before each test. Tests that loop over cases build further machines
// and windows of their own and call RunRcptInst directly, since install() is tied to the parent
// window here.
class Installer : public ::testing::Test {
protected:
    void SetUp() override { prepareMachine(machine); }
    void TearDown() override
    {
        // Refusals, rights and the program path are set through free functions, not through the
        // machine object, so they are put back here whatever the test did with them.
        refuseRegistryWrites(u"");
        setAdministrator(true);
        setProgramPath(u"");
        destroyWindow(parent);
    }

    // Runs the installer for the parent window; the one outcome message it posted.
    Outcome install()
    {
        // The window handle travels as decimal text behind the /W32: switch.
        std::string commandLine = "/W32:" + std::to_string(reinterpret_cast<ULONG_PTR>(parent));
        RunRcptInst(commandLine.c_str());
        std::vector<MSG> posted = takePosted(parent);
        EXPECT_EQ(posted.size(), 1u);
        // The size check above does not end the function, so an empty list has to return before
        // posted[0] is read.
        if (posted.empty())
            return {0, -1};
        EXPECT_EQ(posted[0].message, installOutcomeMessage);
        return {posted[0].wParam, posted[0].lParam};
    }

    std::filesystem::path system(const char* name) const { return machine.systemDirectory() / name; }

    TestMachine machine;
    // Members are built in the order of their declaration, so the window is created after the
    // machine exists; TearDown destroys it before the machine goes.
    HWND parent = createOwnerWindow();
};

// Reads a value below the settings key as raw bytes, whatever its registry type. A missing key or
// value comes back as a short marker text, which then shows up in the failed comparison.
std::string settingsValue(const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(no key)";
    std::string data(4096, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    LONG result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(data.data()), &size);
    RegCloseKey(key);
    // After a successful query size holds the number of bytes stored, so this cuts off the unused
    // part of the buffer. A value above 4096 bytes would make the query fail and end as "(none)".
    data.resize(size);
    return result == ERROR_SUCCESS ? data : "(none)";
}

// The four bytes of the number as they lie in memory, which is the form settingsValue returns for
// a DWORD value.
std::string dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

TEST_F(Installer, CleanMachineGetsEveryFileServiceAndValueAndTheMonitorServesItsPorts)
{
    const auto setup = setupFolder(machine);
    ASSERT_EQ(install(), (Outcome{installFinishedRestart, stepNone}));

    // Each pair holds the name in the setup folder and the name below the system directory. They
    // differ in letter case, and the driver goes into the Drivers folder.
    for (auto [source, installed] : {std::pair{"rcptpar.SYS", "Drivers/RCPTPAR.SYS"}, {"rcptmon.DLL", "RCPTMON.DLL"},
                                     {"rcptres.DLL", "RCPTRES.DLL"}, {"rcptlpt.EXE", "RCPTLPT.EXE"},
                                     {"RCPTSE00.DLL", "RCPTSE00.DLL"}, {"RCPTHE.HLP", "RCPTHE.HLP"}})
        EXPECT_EQ(readFile(system(installed)), readFile(setup / source)) << installed;

    std::string list = settingsValue(u"PrtConf");
    // The value must be longer than the 8-byte time stamp, or the comparison of the list behind it
    // would have nothing to look at.
    ASSERT_GT(list.size(), 8u);
    EXPECT_EQ(list.substr(8), readFile(setup / "rcptmdl1.SYS"));
    WIN32_FIND_DATAW found;
    // Only the time in the find data is wanted, so the search handle is closed at once; found is
    // filled before FindClose runs.
    FindClose(FindFirstFileW(u"C:\\SETUP\\rcptmdl1.SYS", &found));
    EXPECT_EQ(list.substr(0, 8), std::string(reinterpret_cast<const char*>(&found.ftLastWriteTime), 8)) << "the file's time stamp";
    // If the value were missing, the 6-character text "(none)" would make substr(8) throw, which
    // also fails the test.
    EXPECT_EQ(settingsValue(u"PrtConfQX").substr(8), readFile(setup / "rcptmdl2.SYS"));
    EXPECT_EQ(settingsValue(u"PortAllocTOut"), dword(30));
    EXPECT_EQ(settingsValue(u"GetPrtIDTime"), dword(1)) << "the default";

    EXPECT_EQ(readString(monitorKey, u"Driver"), u"rcptmon.DLL");
    EXPECT_EQ(readString(monitorKey, savedDriverValue), systemMonitor);
    EXPECT_EQ(readString(u"SYSTEM\\CurrentControlSet\\Services\\rcptpar", u"ImagePath"), u"C:\\WINNT\\system32\\Drivers\\rcptpar.SYS");
    EXPECT_EQ(readString(eventSourceKey, u"EventMessageFile"),
              u"%SystemRoot%\\System32\\NetMsg.dll;%SystemRoot%\\System32\\Drivers\\rcptpar.SYS");

    // After the restart the driver runs, and the spooler loads the monitor the installer named.
    restartMachine();
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, driverService, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(status.dwServiceType, SERVICE_KERNEL_DRIVER);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    SpoolerHost host;
    // The name comes from the registry and not from a literal, so this also shows that what the
    // installer wrote there can be loaded.
    ASSERT_TRUE(host.loadMonitor(readString(monitorKey, u"Driver"))) << GetLastError();
    DWORD needed = 0, count = 0;
    // This first call has no buffer and only learns the size needed; the second one fills a buffer
    // of that size.
    host.monitor()->Monitor.pfnEnumPorts(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(host.monitor()->Monitor.pfnEnumPorts(nullptr, 1, buffer.data(), needed, &needed, &count));
    // The names are copied out because each pName points into the buffer.
    std::vector<std::u16string> ports;
    for (DWORD i = 0; i < count; ++i)
        ports.emplace_back(reinterpret_cast<PORT_INFO_1W*>(buffer.data())[i].pName);
    EXPECT_EQ(ports, (std::vector<std::u16string>{u"LPT1:", u"COM1:", u"FILE:"}));
}

TEST_F(Installer, SecondRunWithTheSameFilesChangesNothing)
{
    ASSERT_EQ(install(), (Outcome{installFinishedRestart, stepNone}));
    // Taken after the first run, so the comparison below covers the files and registry that run
    // left behind.
    Snapshot installed = snapshot(machine);
    // The result differs from the first run's: with nothing replaced there is no restart to ask
    // for.
    EXPECT_EQ(install(), (Outcome{installFinished, stepNone}));
    EXPECT_EQ(snapshot(machine), installed);
}

TEST_F(Installer, NewerMonitorOverOneInPlaceReplacesItAtTheRestart)
{
    // Two installed files are put on either side of their sources by date: the monitor 48 hours
    // back, the settings program 48 hours ahead. Only the first may be replaced.
    std::ofstream(system("RCPTMON.DLL"), std::ios::binary) << "older monitor";
    age(system("RCPTMON.DLL"), -48);
    std::ofstream(system("RCPTLPT.EXE"), std::ios::binary) << "newer settings program";
    age(system("RCPTLPT.EXE"), 48);
    ASSERT_EQ(install(), (Outcome{installFinishedRestart, stepNone}));
    EXPECT_EQ(readFile(system("RCPTMON.DLL")), "older monitor") << "in use until the restart";
    // The new monitor waits beside the old one under the extension 000.
    EXPECT_EQ(readFile(system("RCPTMON.000")), readFile(setupFolder(machine) / "rcptmon.DLL"));
    EXPECT_FALSE(std::filesystem::exists(system("RCPTLPT.000"))) << "the source is not newer";
    restartMachine();
    EXPECT_EQ(readFile(system("RCPTMON.DLL")), readFile(setupFolder(machine) / "rcptmon.DLL"));
    // The restart moves the waiting file into place, so the name with 000 must be gone and not
    // just copied from.
    EXPECT_FALSE(std::filesystem::exists(system("RCPTMON.000")));
    EXPECT_EQ(readFile(system("RCPTLPT.EXE")), "newer settings program");
}

TEST_F(Installer, CompressedSourcesAreExpandedAndOnesNotNewerAreNotKept)
{
    const auto setup = setupFolder(machine);
    // The plain sources are removed from the setup folder below, so their contents are kept here
    // for the comparison.
    std::map<std::string, std::string> originals;
    for (const char* name : {"rcptlpt.EXE", "RCPTSE00.DLL", "RCPTHE.HLP"}) {
        originals[name] = readFile(setup / name);
        // The last character of the name, E for rcptlpt.EXE, is handed to the compressor because
        // the compressed name rcptlpt.EX_ no longer has it.
        std::ofstream(setup / rcpt::compressedName(name), std::ios::binary) << rcpt::compressSzdd(originals[name], name[std::strlen(name) - 1]);
        // The compressed file takes over the date of the plain one, which has to happen before the
        // plain one is removed. Otherwise it would carry the time of the test run.
        std::filesystem::last_write_time(setup / rcpt::compressedName(name), std::filesystem::last_write_time(setup / name));
        std::filesystem::remove(setup / name);
    }
    ASSERT_EQ(install(), (Outcome{installFinishedRestart, stepNone}));
    EXPECT_EQ(readFile(system("RCPTLPT.EXE")), originals["rcptlpt.EXE"]);
    EXPECT_EQ(readFile(system("RCPTSE00.DLL")), originals["RCPTSE00.DLL"]);
    EXPECT_EQ(readFile(system("RCPTHE.HLP")), originals["RCPTHE.HLP"]);

    Snapshot installed = snapshot(machine);
    // The sources are no newer than what the first run installed, so the second run must finish
    // without a restart.
    EXPECT_EQ(install(), (Outcome{installFinished, stepNone}));
    EXPECT_EQ(snapshot(machine), installed) << "each expanded copy was deleted again";
}

TEST_F(Installer, FileVersionDecidesBeforeTheDate)
{
    // The source language library has version 1.0.0.0 and is the newer file by date, except where
    // the installed one is later.
    const struct {
        const char* installedVersion;
        int installedAgeHours;
        bool replaced;
    } cases[] = {{"2.0.0.0", -48, false}, {"0.9.0.0", 48, true}, {"1.0.0.0", -48, true}, {"1.0.0.0", 48, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installedVersion) + ", " + std::to_string(c.installedAgeHours) + " h");
        // Every case has its own machine and window, so a file installed or waiting from one case
        // cannot decide the next.
        TestMachine fresh;
        prepareMachine(fresh);
        HWND owner = createOwnerWindow();
        std::string script = readFile(setupFolder(fresh) / "RCPTSE00.DLL");
        // Without this text the find below would return npos and replace would throw.
        ASSERT_NE(script.find("version 1.0.0.0"), std::string::npos);
        std::string installed = script;
        // All versions in the table have 7 characters like the one they replace, so nothing else
        // in the library's script moves.
        installed.replace(installed.find("1.0.0.0"), 7, c.installedVersion);
        const auto target = fresh.systemDirectory() / "RCPTSE00.DLL";
        std::ofstream(target, std::ios::binary) << installed;
        age(target, c.installedAgeHours);
        std::string commandLine = "/W32:" + std::to_string(reinterpret_cast<ULONG_PTR>(owner));
        RunRcptInst(commandLine.c_str());
        ASSERT_EQ(takePosted(owner).size(), 1u);
        // The file with the extension 000 exists before the restart exactly in the cases where a
        // replacement is due.
        EXPECT_EQ(std::filesystem::exists(fresh.systemDirectory() / "RCPTSE00.000"), c.replaced);
        restartMachine();
        EXPECT_EQ(readFile(target), c.replaced ? script : installed);
        destroyWindow(owner);
    }
}

TEST_F(Installer, ChainedMonitorValueIsTheOneReplacedAndSaved)
{
    // With a Driver_ORG value present, that value takes the place of Driver: it is the one saved
    // and overwritten, while Driver keeps the system's monitor.
    setString(monitorKey, u"Driver_ORG", u"chained.dll");
    ASSERT_EQ(install(), (Outcome{installFinishedRestart, stepNone}));
    EXPECT_EQ(readString(monitorKey, u"Driver_ORG"), u"rcptmon.DLL");
    EXPECT_EQ(readString(monitorKey, savedDriverValue), u"chained.dll");
    EXPECT_EQ(readString(monitorKey, u"Driver"), systemMonitor);
}

TEST_F(Installer, ModelListsKeepTheNewerOfStoredAndInstalled)
{
    // An older list kept with the system's monitor moves over; a data file older than it does not.
    std::string older = std::string(8, '\x7F') + "carried list";
    HKEY key = nullptr;
    // The list is stored below the monitor's key and not below the settings key, and the installer
    // has to carry it over. Its eight stamp bytes of 0x7F form a time far later than that of a
    // file made now.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, monitorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, u"PrtConf", 0, REG_BINARY, reinterpret_cast<const BYTE*>(older.data()), static_cast<DWORD>(older.size()));
    RegCloseKey(key);
    ASSERT_EQ(install(), (Outcome{installFinishedRestart, stepNone}));
    EXPECT_EQ(settingsValue(u"PrtConf"), older) << "its time stamp is later than the data file's";
    // No earlier second list was stored, so this one comes from the setup folder in the same run.
    EXPECT_EQ(settingsValue(u"PrtConfQX").substr(8), readFile(setupFolder(machine) / "rcptmdl2.SYS"));
}

TEST_F(Installer, PC98MachineGetsNothing)
{
    // The three identifiers differ in letter case and in the text around the machine's name, and
    // each must be recognized.
    for (const char16_t* identifier : {u"NEC PC-9800 Series", u"nec-j98 x", u"NEC-R98"}) {
        setString(u"HARDWARE\\DESCRIPTION\\System", u"Identifier", identifier);
        Snapshot before = snapshot(machine);
        EXPECT_EQ(install(), (Outcome{installFinished, stepNone})) << narrow(identifier);
        EXPECT_EQ(snapshot(machine), before);
    }
}

// One way to make a step fail. The arrange function runs on a prepared machine, before the
// snapshot that the machine is compared with afterwards.
struct Failure {
    const char* name;
    std::function<void(const TestMachine&)> arrange;
    Outcome outcome;
};

TEST_F(Installer, FailedStepReportsItselfAndLeavesTheMachineAsItWas)
{
    // The cases reach from the rights check at the start to the event source, so the later ones
    // also show that files, settings and the service already put in place are taken back.
    const Failure failures[] = {
        {"no administrator", [](const TestMachine&) { setAdministrator(false); }, {installFailed, stepRights}},
        {"no hardware identifier",
         [](const TestMachine&) {
             HKEY key = nullptr;
             RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System", 0, KEY_ALL_ACCESS, &key);
             RegDeleteValueW(key, u"Identifier");
             RegCloseKey(key);
         },
         {installFailed, stepWindow}},
        {"data file missing", [](const TestMachine& m) { std::filesystem::remove(setupFolder(m) / "rcptmdl2.SYS"); },
         {installFailed, stepRegistry}},
        {"settings key refused", [](const TestMachine&) { refuseRegistryWrites(u"HKLM\\SOFTWARE\\ORVEL"); },
         {installFailed, stepRegistry}},
        {"source file missing", [](const TestMachine& m) { std::filesystem::remove(setupFolder(m) / "rcptlpt.EXE"); },
         {installFailed, stepCopy}},
        {"no language library", [](const TestMachine& m) { std::filesystem::remove(setupFolder(m) / "RCPTSE00.DLL"); },
         {installFailed, stepCopy}},
        {"service refused",
         [](const TestMachine&) { refuseRegistryWrites(u"HKLM\\SYSTEM\\CurrentControlSet\\Services\\rcptpar"); },
         {installFailed, stepService}},
        {"monitor value refused", [](const TestMachine&) { refuseRegistryWrites(u"HKLM\\" + std::u16string(monitorKey)); },
         {installFailed, stepRegistry}},
        {"no monitor driver value",
         [](const TestMachine&) {
             // Only the value is deleted; the monitor's key remains, so the installer finds the
             // key but no driver name to save.
             HKEY key = nullptr;
             RegOpenKeyExW(HKEY_LOCAL_MACHINE, monitorKey, 0, KEY_ALL_ACCESS, &key);
             RegDeleteValueW(key, u"Driver");
             RegCloseKey(key);
         },
         {installFailed, stepRegistry}},
        {"event source refused",
         [](const TestMachine&) { refuseRegistryWrites(u"HKLM\\" + std::u16string(eventSourceKey)); },
         {installFailed, stepRegistry}},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        TestMachine fresh;
        prepareMachine(fresh);
        HWND owner = createOwnerWindow();
        failure.arrange(fresh);
        // Taken after arrange, so that the missing file or value itself counts as the state to
        // return to.
        Snapshot before = snapshot(fresh);
        std::string commandLine = "/W32:" + std::to_string(reinterpret_cast<ULONG_PTR>(owner));
        RunRcptInst(commandLine.c_str());
        std::vector<MSG> posted = takePosted(owner);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ((Outcome{posted[0].wParam, posted[0].lParam}), failure.outcome);
        // The refusal and the missing rights are lifted before the machine is examined, and would
        // otherwise last into the next case.
        refuseRegistryWrites(u"");
        setAdministrator(true);
        EXPECT_EQ(snapshot(fresh), before);
        EXPECT_FALSE(keyExists(u"SYSTEM\\CurrentControlSet\\Services\\rcptpar"));
        destroyWindow(owner);
    }
}

TEST_F(Installer, ServiceAlreadyPresentIsLeftAsItIs)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // The existing service has another image path and starts on demand. The handle from
    // CreateServiceW is closed at once, since only the registered service matters.
    CloseServiceHandle(CreateServiceW(manager, driverService, nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                      SERVICE_ERROR_NORMAL, u"C:\\OTHER\\rcptpar.SYS", nullptr, nullptr, nullptr, nullptr, nullptr));
    CloseServiceHandle(manager);
    ASSERT_EQ(install(), (Outcome{installFinishedRestart, stepNone}));
    EXPECT_EQ(readString(u"SYSTEM\\CurrentControlSet\\Services\\rcptpar", u"ImagePath"), u"C:\\OTHER\\rcptpar.SYS");
}

TEST_F(Installer, LongInstallationFolderIsRefusedBeforeUse)
{
    // The folder has 253 characters and the whole path 266, which is more than the 260 of
    // MAX_PATH.
    setProgramPath(u"C:\\" + std::u16string(250, u'x') + u"\\rcptinst.EXE");
    Snapshot before = snapshot(machine);
    EXPECT_EQ(install(), (Outcome{installFailed, stepRegistry}));
    EXPECT_EQ(snapshot(machine), before);
}

TEST_F(Installer, ParentThatIsNoWindowGetsNothingButTheWorkIsDone)
{
    // The text 12x is not a number as a whole, so it names no window. The fixture's own window
    // must not get the message in its place.
    RunRcptInst("/W32:12x");
    EXPECT_TRUE(takePosted(parent).empty());
    EXPECT_EQ(readString(monitorKey, u"Driver"), u"rcptmon.DLL");
}

}  // namespace
