// rcptmon loaded by the spooler host on a fresh simulated machine: model lists in the registry,
// ports in win.ini, the English language library in the system directory, scripted serial and
// parallel devices. The last error is set to a sentinel before each call whose error matters.
#include "platform/win32/internal.h"
#include "platform/win32/spoolerhost.h"
#include "printer/monitor/rcptmon.h"
#include "printer/tools/rcptmdl/scrambler.h"
#include "tests/platform/win32/testmachine.h"
#include "tests/printer/lptdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kova::win32sim;

namespace {

// This matches none of the error codes expected here, so a test can tell an error set by the call
// from one that was left alone.
constexpr DWORD sentinel = 0xDEADBEEF;
// Seven keys, of which the monitor lists five: Ne00: and NE-12: are dropped as network ports. Many
// tests count on the five and on out.prn being the last.
constexpr const char* standardPorts = "[ports]\n"
                                      "LPT1:=\n"
                                      "COM1:=9600,n,8,1,x\n"
                                      "Ne00:=\n"
                                      "FILE:=\n"
                                      "NE-12:=\n"
                                      "Ne1x:=\n"
                                      "C:\\spool\\out.prn=\n";

// A file that cannot be opened gives an empty string, so a missing output file fails the
// comparison and does not throw.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the settings key when it is not there yet. It returns nothing because ASSERT_EQ can only
// be used in a function returning void.
void setBinary(const char16_t* name, const std::vector<std::uint8_t>& data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, settingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
}

// A list as the installer stores it: the 8-byte time stamp, then the scrambled body.
std::vector<std::uint8_t> storedList(const std::vector<rcpt::ModelEntry>& entries)
{
    // Eight equal filler bytes take the place of the file time; the body has to start at byte 8.
    std::vector<std::uint8_t> value(8, 0x11);
    std::vector<std::uint8_t> body = rcpt::scrambleModelList(entries);
    value.insert(value.end(), body.begin(), body.end());
    return value;
}

// Copies the names out of the port records, whose pointers lead into the buffer that the next
// enumeration replaces.
std::vector<std::u16string> names(const std::vector<PORT_INFO_1W>& ports)
{
    std::vector<std::u16string> result;
    for (const PORT_INFO_1W& port : ports)
        result.emplace_back(port.pName);
    return result;
}

// A machine with model lists, a profile, a language library, one serial and one parallel device
// and a printer. The monitor is not loaded yet: each test calls load() after it has changed the
// registry or the profile to its needs.
class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeModelLists();
        // The 90 seconds here come back as 90000 milliseconds in the write time-out of the
        // parallel ports.
        machine.writeProfile(std::string(standardPorts) + "[windows]\nTransmissionRetryTimeout=90\n");
        std::filesystem::copy_file(RCPTSE00_PATH, machine.systemDirectory() / "RCPTSE00.DLL");
        std::filesystem::create_directories(machine.root() / "drive_c" / "spool");
        // The device and its DOS name are registered apart, so a test can put another device
        // behind Serial0 or lead COM1 to another device name.
        registerDevice(u"\\Device\\Serial0", serial);
        DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"COM1", u"\\Device\\Serial0");
        registerDevice(u"\\Device\\Parallel0", parallel);
        DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"LPT1", u"\\Device\\Parallel0");
        host.addPrinter(u"Receipt");
    }

    // Static and callable again, so that a test that damages or deletes a list can restore both
    // before its next case.
    static void writeModelLists()
    {
        setBinary(u"PrtConf", storedList({{true, "ORVEL", "QX-100"}}));
        setBinary(u"PrtConfQX", storedList({{false, "ORVEL", "QX-9"}}));
    }

    // May be called again within a test; the tests that rewrite win.ini do so to have the new port
    // list read.
    bool load() { return host.loadMonitor(widen(RCPTMON_PATH)); }
    // Valid only after a successful load(), since host.monitor() is null when the monitor gave no
    // table.
    const MONITOR& m() const { return host.monitor()->Monitor; }

    // For opens that have to succeed. The name is copied because the entry point takes a writable
    // string, and tests that inspect the port cast the returned handle to PortEntry.
    HANDLE open(const char16_t* name)
    {
        std::u16string text = name;
        HANDLE port = nullptr;
        SetLastError(sentinel);
        // The handle starts out as null, so a failed open returns null to the caller after
        // reporting the failure.
        EXPECT_TRUE(m().pfnOpenPort(text.data(), &port)) << narrow(name) << " error " << GetLastError();
        return port;
    }

    // Enumerates in two calls, first for the size and then for the data. The returned records
    // point into the buffer member and hold only until the next call of this method.
    std::vector<PORT_INFO_1W> enumLevel1()
    {
        DWORD needed = 0, count = 0;
        m().pfnEnumPorts(nullptr, 1, nullptr, 0, &needed, &count);
        buffer.assign(needed, 0);
        EXPECT_TRUE(m().pfnEnumPorts(nullptr, 1, buffer.data(), needed, &needed, &count));
        auto* ports = reinterpret_cast<PORT_INFO_1W*>(buffer.data());
        return std::vector<PORT_INFO_1W>(ports, ports + count);
    }

    // Begins job 7 at level 1 and returns the result unchecked, because several tests expect a
    // failure. The last error is left for the caller to read.
    bool startDoc(HANDLE port, const char16_t* printer = u"Receipt", const char16_t* output = nullptr)
    {
        std::u16string printerName = printer, document = u"doc", file = output ? output : u"";
        // A null output means that the document names no file, which makes FILE: ask the user. An
        // empty string would not be the same, so the pointer is chosen separately.
        DOC_INFO_1W info{document.data(), output ? file.data() : nullptr, nullptr};
        SetLastError(sentinel);
        return m().pfnStartDocPort(port, printerName.data(), 7, 1, reinterpret_cast<LPBYTE>(&info));
    }

    // Writes in one call and insists on all or nothing: the count must be the full length on
    // success and 0 on failure. Driver ports can stop in the middle and are tested through
    // writePort instead.
    bool write(HANDLE port, const std::string& bytes)
    {
        DWORD written = 0;
        SetLastError(sentinel);
        bool ok = m().pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
                                   static_cast<DWORD>(bytes.size()), &written);
        EXPECT_EQ(written, ok ? bytes.size() : 0u);
        return ok;
    }

    TestMachine machine;
    std::shared_ptr<ScriptedPort> serial = std::make_shared<ScriptedPort>(true);
    std::shared_ptr<ScriptedPort> parallel = std::make_shared<ScriptedPort>(false);
    // Declared after the machine and the devices, so it is destroyed before them.
    SpoolerHost host;
    std::vector<BYTE> buffer;
};

// --- Loading --------------------------------------------------------------------------------

TEST_F(Monitor, LoadsAndGivesTheTableInTheNt4Order)
{
    ASSERT_TRUE(load()) << GetLastError();
    const MONITOREX* table = host.monitor();
    // The size is that of the inner MONITOR table, not of the MONITOREX around it.
    EXPECT_EQ(table->dwMonitorSize, sizeof(MONITOR));
    const MONITOR& t = table->Monitor;
    // OpenPortEx belongs to language monitors, so a port monitor leaves it null; the other entries
    // have to be filled.
    EXPECT_EQ(t.pfnOpenPortEx, nullptr);
    // The casts bring functions of different types into one list, as only their being non-null is
    // checked.
    for (auto entry : {(void*)t.pfnEnumPorts, (void*)t.pfnOpenPort, (void*)t.pfnStartDocPort, (void*)t.pfnWritePort,
                       (void*)t.pfnReadPort, (void*)t.pfnEndDocPort, (void*)t.pfnClosePort, (void*)t.pfnAddPort,
                       (void*)t.pfnAddPortEx, (void*)t.pfnConfigurePort, (void*)t.pfnDeletePort,
                       (void*)t.pfnGetPrinterDataFromPort, (void*)t.pfnSetPortTimeOuts})
        EXPECT_NE(entry, nullptr);
}

TEST_F(Monitor, DoesNotLoadWithoutBothSoundModelLists)
{
    std::vector<std::uint8_t> damaged = storedList({{true, "ORVEL", "QX-100"}});
    // Bytes 0 to 7 are the time stamp, so byte 10 lies in the scrambled body and one flipped bit
    // there has to be noticed.
    damaged[10] ^= 0x40;
    struct Case {
        const char* what;
        const char16_t* value;
        std::vector<std::uint8_t> data;  // empty: the value is deleted
    };
    const Case cases[] = {
        {"first list missing", u"PrtConf", {}},
        {"second list missing", u"PrtConfQX", {}},
        {"first list damaged", u"PrtConf", damaged},
        {"second list shorter than its time stamp", u"PrtConfQX", {1, 2, 3}},
        {"second list only a time stamp", u"PrtConfQX", std::vector<std::uint8_t>(8, 0)},
    };
    for (const Case& c : cases) {
        // Both lists are made whole again first, so each case has exactly one fault.
        writeModelLists();
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, settingsKey, 0, KEY_ALL_ACCESS, &key);
        if (c.data.empty())
            RegDeleteValueW(key, c.value);
        else
            RegSetValueExW(key, c.value, 0, REG_BINARY, c.data.data(), static_cast<DWORD>(c.data.size()));
        RegCloseKey(key);
        SetLastError(sentinel);
        EXPECT_FALSE(load()) << c.what;
        // The lists are checked while the library is being loaded. A library that declines at that
        // point fails the load with this code, whichever list was at fault.
        EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED) << c.what;
    }
}

TEST_F(Monitor, SpoolerHostRefusesALibraryWithoutTheMonitorEntry)
{
    SetLastError(sentinel);
    // This library exists and loads but does not have the entry, which gives another error than
    // the missing file below.
    EXPECT_FALSE(host.loadMonitor(widen(RCPTRES_PATH)));
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(sentinel);
    EXPECT_FALSE(host.loadMonitor(u"C:\\WINNT\\system32\\nothing.dll"));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Monitor, UnreadablePortsSectionGivesNoTable)
{
    // A profile without the section and one with an empty section are treated alike: the library
    // has no ports to offer and the host ends up without a table.
    for (const char* profile : {"[windows]\nx=1\n", "[ports]\n"}) {
        machine.writeProfile(profile);
        SetLastError(sentinel);
        EXPECT_FALSE(load()) << profile;
        EXPECT_EQ(host.monitor(), nullptr);
    }
}

// --- Port list and EnumPorts ----------------------------------------------------------------

TEST_F(Monitor, NetworkPortsOfTheProfileAreLeftOut)
{
    ASSERT_TRUE(load());
    // The others keep the order of the profile. The network names go in either letter case, while
    // Ne1x:, with a letter behind its digit, stays.
    EXPECT_EQ(names(enumLevel1()),
              (std::vector<std::u16string>{u"LPT1:", u"COM1:", u"FILE:", u"Ne1x:", u"C:\\spool\\out.prn"}));
}

TEST_F(Monitor, EnumPortsSizesFirstAndFillsOnlyABufferThatFits)
{
    ASSERT_TRUE(load());
    for (DWORD level : {1u, 2u}) {
        DWORD needed = 0, count = sentinel;
        SetLastError(sentinel);
        // Without a buffer only the size is reported. The count was set to the sentinel, so a
        // stray write to it would show.
        EXPECT_FALSE(m().pfnEnumPorts(nullptr, level, nullptr, 0, &needed, &count));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        ASSERT_GT(needed, 0u);
        EXPECT_EQ(count, sentinel) << "the count is left alone";
        // One byte too few, an exact fit and one byte to spare.
        for (DWORD size : {needed - 1, needed, needed + 1}) {
            // The 16 extra bytes are not announced to the monitor, and room[size] is the first of
            // them; it must keep its 0xCC.
            std::vector<BYTE> room(size + 16, 0xCC);
            DWORD reported = 0;
            count = sentinel;
            SetLastError(sentinel);
            BOOL ok = m().pfnEnumPorts(nullptr, level, room.data(), size, &reported, &count);
            // The size needed is the same whether or not the buffer was large enough.
            EXPECT_EQ(reported, needed) << "level " << level << " size " << size;
            if (size < needed) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
                EXPECT_EQ(count, sentinel);
                // The buffer holds nothing to inspect in this case, so the checks below are only
                // for the two sizes that fit.
                continue;
            }
            ASSERT_TRUE(ok);
            ASSERT_EQ(count, 5u);
            EXPECT_EQ(room[size], 0xCC) << "nothing is written past the buffer";
            if (level == 2) {
                auto* info = reinterpret_cast<PORT_INFO_2W*>(room.data());
                EXPECT_EQ(std::u16string(info[1].pPortName), u"COM1:");
                EXPECT_EQ(std::u16string(info[1].pMonitorName), u"Local Monitor");
                EXPECT_EQ(std::u16string(info[1].pDescription), u"Local Port");
                EXPECT_EQ(info[1].fPortType, PORT_TYPE_WRITE);
                EXPECT_EQ(info[1].Reserved, 0u);
            } else {
                // Index 4 is the last of the five ports, so its string lies behind a fully filled
                // array.
                EXPECT_EQ(std::u16string(reinterpret_cast<PORT_INFO_1W*>(room.data())[4].pName), u"C:\\spool\\out.prn");
            }
        }
    }
}

TEST_F(Monitor, EnumPortsRefusesOtherLevels)
{
    ASSERT_TRUE(load());
    for (DWORD level : {0u, 3u}) {
        DWORD needed = sentinel, count = sentinel;
        // A roomy buffer, so that the level is the only possible reason for the refusal.
        BYTE room[512];
        SetLastError(sentinel);
        EXPECT_FALSE(m().pfnEnumPorts(nullptr, level, room, sizeof room, &needed, &count));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
        EXPECT_EQ(count, sentinel);
    }
}

// --- OpenPort and ClosePort -----------------------------------------------------------------

TEST_F(Monitor, UnknownPortFailsAlsoAsTheFirstOpenAndLeavesNoSemaphores)
{
    ASSERT_TRUE(load());
    std::u16string name = u"LPT9:";
    HANDLE port = reinterpret_cast<HANDLE>(0x1);
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnOpenPort(name.data(), &port));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
    // OpenSemaphoreW only finds semaphores that exist, so null means that no open port holds them
    // any more.
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"ZULPOS1Ex"), nullptr) << "the failed open gave its count back";

    HANDLE file = open(u"C:\\spool\\out.prn");
    HANDLE semaphore = OpenSemaphoreW(SYNCHRONIZE, FALSE, u"ZULPOS3Ex");
    EXPECT_NE(semaphore, nullptr) << "made by the first open";
    // The handle has to be closed here: a semaphore lives as long as any handle to it, and this
    // one would spoil the last check of the test.
    CloseHandle(semaphore);
    // This time the failure comes while another port is open, and must take away no more than its
    // own count.
    EXPECT_FALSE(m().pfnOpenPort(name.data(), &port));
    EXPECT_TRUE(m().pfnClosePort(file));
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"ZULPOS3Ex"), nullptr) << "closed with the last port";
}

TEST_F(Monitor, EachFilePortOpenHasItsOwnTemporaryEntry)
{
    ASSERT_TRUE(load());
    HANDLE first = open(u"FILE:");
    // The name is matched without regard to case, and the second open must not be given the first
    // one's entry, as it would be for COM1: or LPT1:.
    HANDLE second = open(u"file:");
    ASSERT_NE(first, second);
    EXPECT_EQ(names(enumLevel1()).size(), 5u) << "temporary entries are not listed";
    EXPECT_TRUE(m().pfnClosePort(first));
    SetLastError(sentinel);
    // The handle of a closed temporary entry is looked up and found missing, while the second
    // entry is still in use.
    EXPECT_FALSE(m().pfnClosePort(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "its entry is gone";
    EXPECT_TRUE(startDoc(second, u"Receipt", u"C:\\spool\\second.prn")) << "the other one is untouched";
    EXPECT_TRUE(write(second, "x"));
    EXPECT_TRUE(m().pfnEndDocPort(second));
    EXPECT_TRUE(m().pfnClosePort(second));
    EXPECT_EQ(names(enumLevel1()).size(), 5u);
}

TEST_F(Monitor, SerialHandshakeFollowsTheFifthField)
{
    struct Case {
        const char* value;
        bool xonXoff;
    };
    for (Case c : {Case{"9600,n,8,1,x", true}, Case{"9600,n,8,1,X", true}, Case{"9600,n,8,1,p", false},
                   Case{"9600,n,8,1", false}, Case{"9600,n,8,1,", false}}) {
        // A new device for each value, since the settings and queue sizes left by the previous one
        // would hide a missing call.
        serial = std::make_shared<ScriptedPort>(true);
        registerDevice(u"\\Device\\Serial0", serial);
        machine.writeProfile(std::string("[ports]\nCOM1:=") + c.value + "\n");
        ASSERT_TRUE(load());
        HANDLE port = open(u"COM1:");
        DCB dcb = serial->state();
        EXPECT_EQ(dcb.BaudRate, 9600u) << c.value;
        EXPECT_EQ(dcb.ByteSize, 8) << c.value;
        // Only x in either case selects XON/XOFF. Another letter, an empty field and a missing
        // field all lead to the DSR/DTR handshake below.
        if (c.xonXoff) {
            EXPECT_TRUE(dcb.fOutX && dcb.fInX) << c.value;
            EXPECT_FALSE(dcb.fOutxDsrFlow) << c.value;
            EXPECT_EQ(serial->inQueue(), 0u) << "queues are left as they are";
        } else {
            EXPECT_FALSE(dcb.fOutX || dcb.fInX || dcb.fOutxCtsFlow || dcb.fErrorChar || dcb.fNull || dcb.fAbortOnError) << c.value;
            EXPECT_TRUE(dcb.fOutxDsrFlow) << c.value;
            EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_HANDSHAKE) << c.value;
            EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE) << c.value;
            // The queues are set only for the hardware handshake; with XON/XOFF they are still 0
            // above.
            EXPECT_EQ(serial->inQueue(), 4096u) << c.value;
            EXPECT_EQ(serial->outQueue(), 4096u) << c.value;
        }
        COMMTIMEOUTS t = serial->timeouts();
        EXPECT_EQ(t.ReadIntervalTimeout, 200u) << c.value;
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 5000u) << c.value;
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u) << c.value;
        // Serial ports have a fixed 3 seconds for a write; the profile here has no retry time-out
        // at all.
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 3000u) << c.value;
        auto* entry = static_cast<PortEntry*>(port);
        EXPECT_EQ(entry->serialNumber, 1) << c.value;
        // Masking with both flags and comparing with both requires the two to be set, where a
        // plain test of the mask would accept one.
        EXPECT_EQ(entry->flags & (portDosDevice | portKeptOpen), portDosDevice | portKeptOpen);
        EXPECT_TRUE(m().pfnClosePort(port));
        EXPECT_EQ(serial->openFiles(), 0) << "closed with the port";
    }
}

TEST_F(Monitor, SpoolerRedirectionOfADeviceNameIsLookedThrough)
{
    // SetUp has already led COM1 to Serial0. The new definition lies on top of that one, and the
    // open has to reach the real device beneath it.
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"COM1", u"\\Device\\NamedPipe\\Spooler\\COM1");
    ASSERT_TRUE(load());
    HANDLE port = open(u"COM1:");
    EXPECT_EQ(serial->openFiles(), 1);
    WCHAR targets[128];
    ASSERT_GT(QueryDosDeviceW(u"NONSPOOLED_COM1", targets, 128), 0u);
    // The alias holds the first target that does not belong to the spooler, so it can be opened
    // without coming back to the spooler's pipe.
    EXPECT_EQ(std::u16string(targets), u"\\Device\\Serial0");
    EXPECT_TRUE(m().pfnClosePort(port));
    EXPECT_EQ(QueryDosDeviceW(u"NONSPOOLED_COM1", targets, 128), 0u) << "the alias goes with the port";
}

TEST_F(Monitor, ADeviceThatCannotBeOpenedOrSetFailsTheOpenAndLeavesNothing)
{
    ASSERT_TRUE(load());
    struct Case {
        const char* operation;
        DWORD error;
    };
    // The open fails at a later stage in each case, so there is more to undo every time: the
    // device handle, the alias and the semaphores.
    for (Case c : {Case{"open", ERROR_ACCESS_DENIED}, Case{"setState", ERROR_GEN_FAILURE}, Case{"setTimeouts", ERROR_NOT_READY}}) {
        // The failure is used up by one call, so the next case passes this stage and reaches its
        // own.
        serial->failNext(c.operation, c.error);
        std::u16string name = u"COM1:";
        HANDLE port = nullptr;
        SetLastError(sentinel);
        EXPECT_FALSE(m().pfnOpenPort(name.data(), &port)) << c.operation;
        // The code must still be that of the failing stage after the cleanup, whose calls could
        // replace it.
        EXPECT_EQ(GetLastError(), c.error) << c.operation;
        EXPECT_EQ(serial->openFiles(), 0) << c.operation;
        WCHAR targets[64];
        EXPECT_EQ(QueryDosDeviceW(u"NONSPOOLED_COM1", targets, 64), 0u) << c.operation;
        EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"ZULPOS1Ex"), nullptr) << c.operation;
    }
}

TEST_F(Monitor, SerialPortWithABadSettingStringDoesNotOpen)
{
    machine.writeProfile("[ports]\nCOM1:=fast,n,8,1\n");
    // The monitor loads in spite of the bad text, because a port's settings are not looked at
    // before it is opened.
    ASSERT_TRUE(load());
    std::u16string name = u"COM1:";
    HANDLE port = nullptr;
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnOpenPort(name.data(), &port));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(serial->openFiles(), 0);
}

TEST_F(Monitor, ParallelPortsGetTheRetryTimeoutAndTheirIndex)
{
    registerDevice(u"\\Device\\Parallel3", parallel);
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"LPT4", u"\\Device\\Parallel3");
    // The five fields get different numbers, so that a field overwritten by mistake can be told
    // apart: 3 is the read constant and 5 the write constant.
    parallel->setDeviceTimeouts(COMMTIMEOUTS{1, 2, 3, 4, 5});
    machine.writeProfile("[ports]\nLPT1:=\nLPT4:=\n[windows]\nTransmissionRetryTimeout=90\n");
    ASSERT_TRUE(load());
    HANDLE other = open(u"LPT4:");
    auto* entry = static_cast<PortEntry*>(other);
    EXPECT_EQ(entry->parallelIndex, noIndex) << "only LPT1: to LPT3: go through the driver";
    // The 90 seconds of the profile replace the 5 milliseconds set above, as 90 times 1000.
    EXPECT_EQ(parallel->timeouts().WriteTotalTimeoutConstant, 90000u);
    EXPECT_EQ(parallel->timeouts().ReadTotalTimeoutConstant, 3u) << "the other time-outs stay";
    EXPECT_EQ(entry->timeouts.WriteTotalTimeoutConstant, 90000u);

    HANDLE driverPort = open(u"LPT1:");
    entry = static_cast<PortEntry*>(driverPort);
    EXPECT_EQ(entry->parallelIndex, 0);
    // The starting values of a driver port. No rcptpar is registered in this fixture, so no
    // printer has been identified yet and reading the ID and setting the time-outs are still
    // marked as open in the state.
    EXPECT_EQ(entry->writeMode, 2u);
    EXPECT_EQ(entry->readMode, 2u);
    EXPECT_EQ(entry->commandFlags, commandSecondList);
    EXPECT_EQ(entry->state, stateTimeoutsPending | stateReadId);
    EXPECT_TRUE(m().pfnClosePort(driverPort));
    EXPECT_TRUE(m().pfnClosePort(other));
}

// --- Jobs -----------------------------------------------------------------------------------

TEST_F(Monitor, JobThroughTheSpoolerToAPlainPortWritesExactlyItsBytes)
{
    ASSERT_TRUE(load());
    std::string job;
    // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, so zero bytes and
    // line ends are in the job as well.
    for (int i = 0; i < 10000; ++i)
        job += static_cast<char>(i * 7);
    ASSERT_TRUE(host.printJob(u"Receipt", u"C:\\spool\\out.prn", 41, job, u"", 1000)) << GetLastError();
    EXPECT_EQ(readFile(machine.root() / "drive_c" / "spool" / "out.prn"), job);
    ASSERT_TRUE(host.printJob(u"Receipt", u"C:\\spool\\out.prn", 42, "short"));
    // The second job is shorter, so any rest of the first one would still be visible if the file
    // were not emptied.
    EXPECT_EQ(readFile(machine.root() / "drive_c" / "spool" / "out.prn"), "short") << "each job replaces the last";
    auto calls = host.setJobCalls();
    // One call for each job, made to tell the spooler that the data has gone out.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].jobId, 42u);
    EXPECT_EQ(calls[1].level, 0u);
    EXPECT_EQ(calls[1].command, JOB_CONTROL_SENT_TO_PRINTER);
    EXPECT_EQ(host.openPrinters(), 0);
}

TEST_F(Monitor, JobThroughTheSpoolerToFileWritesExactlyItsBytes)
{
    ASSERT_TRUE(load());
    // The length is given because the text holds a zero byte at its third place, where a string
    // made from the bare literal would end.
    const std::string job("\x1b@\x00\xff receipt\r\n", 14);
    ASSERT_TRUE(host.printJob(u"Receipt", u"FILE:", 5, job, u"C:\\spool\\job.prn", 3)) << GetLastError();
    EXPECT_EQ(readFile(machine.root() / "drive_c" / "spool" / "job.prn"), job);
    EXPECT_EQ(names(enumLevel1()).size(), 5u) << "the temporary entry is gone";
}

TEST_F(Monitor, JobThroughTheSpoolerToASerialPortReachesTheDevice)
{
    ASSERT_TRUE(load());
    // The 23 bytes include the zero at the end, which belongs to the last command and has to reach
    // the device.
    const std::string job("\x1b@line one\nline two\n\x1dV\x00", 23);
    ASSERT_TRUE(host.printJob(u"Receipt", u"COM1:", 3, job, u"", 8)) << GetLastError();
    EXPECT_EQ(serial->written(), job);
    EXPECT_EQ(serial->openFiles(), 0) << "closed with the port";
    EXPECT_EQ(host.setJobCalls().size(), 1u);
}

TEST_F(Monitor, JobToASerialPortKeepsThePortOpenAcrossJobsAndReadsBack)
{
    ASSERT_TRUE(load());
    HANDLE port = open(u"COM1:");
    for (const char* job : {"first\n", "second\n"}) {
        ASSERT_TRUE(startDoc(port));
        EXPECT_TRUE(write(port, job));
        EXPECT_TRUE(m().pfnEndDocPort(port));
        // Ending the document does not close the device; it stays open from OpenPort to ClosePort.
        EXPECT_EQ(serial->openFiles(), 1);
    }
    EXPECT_EQ(serial->written(), "first\nsecond\n");
    serial->queueRead("\x10\x04");
    BYTE status[4];
    DWORD read = 0;
    EXPECT_TRUE(m().pfnReadPort(port, status, 4, &read));
    // Four bytes were asked for and two were waiting; a short read counts as success.
    EXPECT_EQ(read, 2u);
    // StartDocPort writes nothing to a serial device, so the failure prepared here is still
    // waiting when the write comes.
    serial->failNext("write", ERROR_WRITE_FAULT);
    ASSERT_TRUE(startDoc(port));
    EXPECT_FALSE(write(port, "lost"));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_TRUE(m().pfnEndDocPort(port));
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(Monitor, StartDocPortFailuresLeaveNothingOpen)
{
    ASSERT_TRUE(load());
    HANDLE port = open(u"C:\\spool\\out.prn");
    EXPECT_FALSE(startDoc(port, u"No such printer"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    // The printer could not be opened, so there must be no handle left to it.
    EXPECT_EQ(host.openPrinters(), 0);
    SetLastError(sentinel);
    // The file behind such a port is opened by StartDocPort, so without a started document there
    // is nothing to write to.
    EXPECT_FALSE(write(port, "x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "no job, no file";
    EXPECT_TRUE(m().pfnClosePort(port));

    machine.writeProfile("[ports]\nC:\\missing\\out.prn=\n");
    // The changed profile is only seen after loading again; the handle from the first load was
    // closed before.
    ASSERT_TRUE(load());
    port = open(u"C:\\missing\\out.prn");
    EXPECT_FALSE(startDoc(port));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Here the printer name is good and the file fails, so a printer handle opened for the job has
    // to be given back.
    EXPECT_EQ(host.openPrinters(), 0);
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(Monitor, ReadsNeedAPortKeptOpen)
{
    ASSERT_TRUE(load());
    HANDLE port = open(u"C:\\spool\\out.prn");
    // Even with a document running, and so with a file open, reading is refused for a port that is
    // not kept open.
    ASSERT_TRUE(startDoc(port));
    BYTE data[4];
    DWORD read = 0;
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnReadPort(port, data, 4, &read));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(m().pfnEndDocPort(port));
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(Monitor, ChangedDeviceMappingIsNoticedAtTheNextJob)
{
    ASSERT_TRUE(load());
    HANDLE port = open(u"COM1:");
    auto replacement = std::make_shared<ScriptedPort>(true);
    registerDevice(u"\\Device\\Serial7", replacement);
    // The old mapping is removed first, so that COM1 leads to the new device alone and not to
    // both.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"COM1", nullptr);
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"COM1", u"\\Device\\Serial7");
    // The port was opened on the old device. Starting a job has to compare the mapping again,
    // close that device and open the new one before the first byte is written.
    ASSERT_TRUE(startDoc(port));
    EXPECT_TRUE(write(port, "moved"));
    EXPECT_TRUE(m().pfnEndDocPort(port));
    EXPECT_EQ(replacement->written(), "moved");
    EXPECT_EQ(serial->openFiles(), 0) << "the old device was closed";
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(Monitor, PrintToFileAsksForTheFileWhenTheDocumentNamesNone)
{
    ASSERT_TRUE(load());
    ScriptedUser user;
    std::ofstream(machine.root() / "drive_c" / "spool" / "exists.prn") << "old contents";
    int limit = 0;
    std::u16string title;
    // The script runs inside StartDocPort; it stores what it sees in the locals above, which are
    // checked once the call is back.
    user.onDialog([&](Dialog& d) {
        title = d.title();
        limit = d.textLimit(401);
        d.type(401, u"C:\\missing\\out.prn");
        d.click(IDOK);  // cannot be created
        d.type(401, u"C:\\spool");
        d.click(IDOK);  // exists: replace? OK; but a folder cannot be written to
        d.type(401, u"C:\\spool\\exists.prn");
        d.click(IDOK);  // replace? Cancel
        d.pressKey(401, VK_F1);
        d.click(IDOK);  // replace? OK
    });
    // One answer for each box, in order: the missing path is reported, the folder exists and is to
    // be replaced, access to it is denied, replacing exists.prn is cancelled and then agreed to.
    for (int answer : {IDOK, IDOK, IDOK, IDCANCEL, IDOK})
        user.answer(answer);
    HANDLE port = open(u"FILE:");
    // The call returns only when the dialog has ended with a file that could be created, after
    // three attempts that kept it open.
    ASSERT_TRUE(startDoc(port)) << GetLastError();
    EXPECT_EQ(host.reverted(), 0) << "the client's identity is back";
    EXPECT_TRUE(write(port, "new"));
    EXPECT_TRUE(m().pfnEndDocPort(port));
    EXPECT_TRUE(m().pfnClosePort(port));
    // The old contents survive the cancelled question and are replaced only by the job itself.
    EXPECT_EQ(readFile(machine.root() / "drive_c" / "spool" / "exists.prn"), "new");
    EXPECT_EQ(title, u"Print to File");
    EXPECT_EQ(limit, 260);
    ASSERT_EQ(user.messages.size(), 5u);
    EXPECT_EQ(user.messages[0].text, u"The output file cannot be created.\nThe path cannot be found.\r\n");
    EXPECT_EQ(user.messages[0].style, MB_ICONERROR);
    EXPECT_EQ(user.messages[0].caption, u"Printer Port");
    EXPECT_EQ(user.messages[1].style, MB_ICONWARNING | MB_OKCANCEL);
    EXPECT_EQ(user.messages[2].text, u"The output file cannot be created.\nAccess is denied.\r\n");
    EXPECT_EQ(user.messages[2].style, MB_ICONINFORMATION) << "access denied is only information";
    for (int i : {3, 4})
        EXPECT_EQ(user.messages[i].style, MB_ICONWARNING | MB_OKCANCEL);
    ASSERT_EQ(user.help.size(), 2u);
    EXPECT_EQ(user.help[0].file, u"WINDOWS.HLP>proc4");
    EXPECT_EQ(user.help[0].command, HELP_CONTEXT);
    EXPECT_EQ(user.help[0].data, 8810218u);
    // The help window is closed along with the dialog, which makes a second help call.
    EXPECT_EQ(user.help[1].command, HELP_QUIT);
}

TEST_F(Monitor, PrintToFileCancelledOrNotShown)
{
    ASSERT_TRUE(load());
    {
        // The inner block ends this user before the second one is made.
        ScriptedUser user;
        user.onDialog([](Dialog& d) { d.click(IDCANCEL); });
        HANDLE port = open(u"FILE:");
        EXPECT_FALSE(startDoc(port));
        // Cancelling has its own error code, which lets the spooler tell it from a failure.
        EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
        EXPECT_EQ(host.openPrinters(), 0);
        EXPECT_TRUE(m().pfnClosePort(port));
    }
    // Removed after the monitor was loaded, so its absence is only noticed when the dialog is
    // needed. AddPort does show a box in the same situation.
    std::filesystem::remove(machine.systemDirectory() / "RCPTSE00.DLL");
    ScriptedUser user;
    HANDLE port = open(u"FILE:");
    EXPECT_FALSE(startDoc(port));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_TRUE(user.messages.empty()) << "no box when the library is missing here";
    EXPECT_EQ(host.openPrinters(), 0);
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(Monitor, ControlAndTimeoutRequests)
{
    ASSERT_TRUE(load());
    HANDLE com = open(u"COM1:");
    HANDLE plain = open(u"C:\\spool\\out.prn");
    DWORD returned = sentinel;
    BYTE out[8];
    SetLastError(sentinel);
    // Request 0 is refused by the monitor itself; the next request is passed on and comes back
    // with the device's error.
    EXPECT_FALSE(m().pfnGetPrinterDataFromPort(com, 0, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(out), 8, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnGetPrinterDataFromPort(com, 0x160004, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(out), 8, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION) << "the device's own answer";
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnGetPrinterDataFromPort(plain, 0x160004, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(out), 8, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "a file has no device to ask";

    COMMTIMEOUTS wanted{10, 20, 30, 40, 50};
    SetLastError(sentinel);
    // The third argument must be 0. The values have not reached the device either, as the call
    // that succeeds further down is the first to set them.
    EXPECT_FALSE(m().pfnSetPortTimeOuts(com, &wanted, 1));
    EXPECT_EQ(GetLastError(), sentinel) << "a reserved argument fails without an error";
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnSetPortTimeOuts(plain, &wanted, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(m().pfnSetPortTimeOuts(com, &wanted, 0));
    EXPECT_EQ(serial->timeouts().WriteTotalTimeoutConstant, 50u);
    // The time-outs in effect are read as part of the call, so failing to read them fails it
    // although all five values were supplied.
    serial->failNext("getTimeouts", ERROR_GEN_FAILURE);
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnSetPortTimeOuts(com, &wanted, 0));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(m().pfnClosePort(com));
    EXPECT_TRUE(m().pfnClosePort(plain));
}

TEST_F(Monitor, DriverPortWithoutRcptparIsNotReady)
{
    ASSERT_TRUE(load());
    HANDLE port = open(u"LPT1:");
    // Starting the document succeeds without the driver; the absence only shows at the first
    // write.
    ASSERT_TRUE(startDoc(port));
    EXPECT_EQ(static_cast<PortEntry*>(port)->state & stateDocument, stateDocument);
    EXPECT_FALSE(write(port, "data"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    // The Windows parallel device is there and open, but it must not be used as a way out while
    // the kind of printer is unknown.
    EXPECT_TRUE(parallel->written().empty()) << "a printer of unknown kind is not assumed";
    EXPECT_TRUE(m().pfnEndDocPort(port));
    // The document ends normally even though its only write failed.
    EXPECT_EQ(static_cast<PortEntry*>(port)->state & stateDocument, 0u);
    EXPECT_TRUE(m().pfnClosePort(port));
    EXPECT_EQ(parallel->openFiles(), 0);
}

// --- Driver ports through rcptpar -----------------------------------------------------------

constexpr const char* firstListId = "MFG:ORVEL;CMD:ESC/POS;MDL:QX-100 II;";
// This is the entry that writeModelLists puts into PrtConfQX. The model in the ID above goes on
// behind QX-100 and still counts as the entry of PrtConf.
constexpr const char* secondListId = "MFG:ORVEL;MDL:QX-9;";
// The low four bits of a request's command word hold the mode, the bits above them hold flags:
// 0x8031 gives mode 1.
constexpr DWORD modeOf(DWORD command) { return command & 0xF; }

// Adds the scripted rcptpar driver to the monitor fixture. It does not load the monitor, so that a
// test can first attach a printer and set registry values.
class DriverPort : public Monitor {
protected:
    void SetUp() override
    {
        Monitor::SetUp();
        registerDevice(u"\\Device\\rcptpar", driver);
        DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"rcptpar", u"\\Device\\rcptpar");
    }

    // Opens the settings key without creating it, which relies on the model lists having been
    // written by SetUp. The tests call it before load().
    static void setDword(const char16_t* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, settingsKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }

    // Writes through WritePort as the spooler does: the error (0 for success) and the count.
    std::pair<DWORD, DWORD> writePort(HANDLE port, const std::string& bytes)
    {
        // Preset to the sentinel, so a write that never reports its count is noticed. The pair
        // also allows a failed write with some bytes sent, which the write() helper would reject.
        DWORD written = sentinel;
        SetLastError(sentinel);
        BOOL ok = m().pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
                                   static_cast<DWORD>(bytes.size()), &written);
        return {ok ? 0 : GetLastError(), written};
    }

    BOOL control(HANDLE port, DWORD id, std::string in, std::vector<char>& out, DWORD* returned)
    {
        *returned = sentinel;
        SetLastError(sentinel);
        // The sizes of in and out are passed as they are, so an empty vector asks with no room at
        // all. Both buffers are cast because the entry is declared with wide strings although it
        // carries bytes.
        return m().pfnGetPrinterDataFromPort(port, id, nullptr, reinterpret_cast<LPWSTR>(in.data()),
                                             static_cast<DWORD>(in.size()), reinterpret_cast<LPWSTR>(out.data()),
                                             static_cast<DWORD>(out.size()), returned);
    }

    // Neither claimed from the driver nor held under the port's semaphore.
    ::testing::AssertionResult portFree()
    {
        // The two locks are separate: the claim is made with the driver, while the semaphore keeps
        // other processes away from the port.
        if (driver->claimed(0))
            return ::testing::AssertionFailure() << "still claimed from the driver";
        HANDLE semaphore = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, u"ZULPOS1Ex");
        if (!semaphore)
            return ::testing::AssertionFailure() << "no port semaphore";
        // A wait of zero only tries the semaphore and does not block when it is held.
        bool free = WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0;
        // Given back only if it was taken here; otherwise the count would rise and let two users
        // in.
        if (free)
            ReleaseSemaphore(semaphore, 1, nullptr);
        CloseHandle(semaphore);
        return free ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "semaphore held";
    }

    std::shared_ptr<ScriptedParallelDriver> driver = std::make_shared<ScriptedParallelDriver>();
};

TEST_F(DriverPort, PrinterBehavioursReachTheSpoolerAsWin32Errors)
{
    using Printer = ScriptedParallelDriver::Printer;
    // One printer and what two equal writes to it must return. The text in arrives is the sum of
    // both, so "receipt" alone means that exactly one of them got through.
    struct Case {
        const char* name;
        Printer printer;
        DWORD firstError;  // of the first write, then of the same write again
        DWORD retryError;
        std::string arrives;
        DWORD mode;  // of the last write request; 0: the data went around the driver
    };
    // Printers of the first list begin with mode 8 and fall back to 1; those of the second begin
    // with 1 and fall back to 2. With 8 and 1 both refused the first list has nothing left, so the
    // write fails. The rows with mode 0 are those that bypass the driver.
    const Case cases[] = {
        {"ready, first list", Printer{.deviceId = firstListId}, 0, 0, "receiptreceipt", 8},
        {"ready, second list", Printer{.deviceId = secondListId}, 0, 0, "receiptreceipt", 1},
        {"second list, not confirmed", Printer{.deviceId = secondListId, .state = 0}, 0, 0, "receiptreceipt", 2},
        {"busy then ready", Printer{.deviceId = firstListId, .busyWrites = 1}, ERROR_BUSY, 0, "receipt", 8},
        {"paper out", Printer{.deviceId = firstListId, .fault = 268}, ERROR_OUT_OF_PAPER, ERROR_OUT_OF_PAPER, "", 8},
        {"off line", Printer{.deviceId = firstListId, .fault = 270}, ERROR_NOT_READY, ERROR_NOT_READY, "", 8},
        {"mode 8 refused: lowered to 1", Printer{.deviceId = firstListId, .refusedModes = {8}}, 0, 0, "receiptreceipt", 1},
        {"modes 8 and 1 refused, first list", Printer{.deviceId = firstListId, .refusedModes = {8, 1}}, ERROR_WRITE_FAULT,
         ERROR_WRITE_FAULT, "", 1},
        {"modes 1 refused, second list: mode 2", Printer{.deviceId = secondListId, .refusedModes = {1}}, 0, 0, "receiptreceipt", 2},
        {"no device ID: mode 2", Printer{.deviceId = ""}, 0, 0, "receiptreceipt", 2},
        {"unknown model", Printer{.deviceId = "MFG:OTHER;MDL:QX-100;"}, 0, 0, "receiptreceipt", 0},
        {"first list, not confirmed", Printer{.deviceId = firstListId, .state = 0}, 0, 0, "receiptreceipt", 0},
    };
    ASSERT_TRUE(load());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver and the parallel device are both replaced, so that the commands and bytes
        // counted below belong to this case only. The monitor stays loaded, so closing the port
        // must drop all that was learned about the last printer.
        driver = std::make_shared<ScriptedParallelDriver>();
        registerDevice(u"\\Device\\rcptpar", driver);
        parallel = std::make_shared<ScriptedPort>(false);
        registerDevice(u"\\Device\\Parallel0", parallel);
        driver->attach(0, c.printer);
        HANDLE port = open(u"LPT1:");
        ASSERT_TRUE(startDoc(port));
        EXPECT_EQ(writePort(port, "receipt").first, c.firstError);
        // Checked after the first write and again after the second, because a failed write has to
        // give the port back as well.
        EXPECT_TRUE(portFree());
        EXPECT_EQ(writePort(port, "receipt").first, c.retryError);
        EXPECT_TRUE(portFree());
        std::vector<DWORD> writes = driver->commands(0, IOCTL_RCPTPAR_WRITE);
        if (c.mode) {
            ASSERT_FALSE(writes.empty());
            // The last request is examined, as a refused mode appears in the requests before it.
            EXPECT_EQ(modeOf(writes.back()), c.mode);
            EXPECT_EQ(driver->received(0), c.arrives);
            // Nothing may go out twice: data sent through the driver must not appear on the
            // parallel device as well.
            EXPECT_EQ(parallel->written(), "");
        } else {
            EXPECT_TRUE(writes.empty());
            EXPECT_EQ(parallel->written(), c.arrives) << "an unknown printer gets its data around the driver";
        }
        EXPECT_TRUE(m().pfnEndDocPort(port));
        EXPECT_TRUE(m().pfnClosePort(port));
        EXPECT_EQ(driver->openFiles(), 0);
    }
}

TEST_F(DriverPort, RequestsCarryTheCommandFlagsAndTheLearnedModeWord)
{
    // Set before the port is opened, since the driver is asked about this only once.
    driver->setExtended(true);
    driver->attach(0, {.deviceId = secondListId});
    ASSERT_TRUE(load());
    EXPECT_TRUE(host.printJob(u"Receipt", u"LPT1:", 3, "ticket"));
    EXPECT_EQ(driver->received(0), "ticket");
    std::vector<DWORD> writes = driver->commands(0, IOCTL_RCPTPAR_WRITE);
    ASSERT_EQ(writes.size(), 1u);
    // The write carries the flag of the second list, mode 1, 0x8000 and 0x30, while the device-ID
    // read below carries only 1 and 0x8000.
    EXPECT_EQ(writes[0], commandSecondList | 1 | 0x8000 | 0x30);
    std::vector<DWORD> idReads = driver->commands(0, IOCTL_RCPTPAR_READ_DEVICE_ID);
    ASSERT_FALSE(idReads.empty());
    EXPECT_EQ(idReads[0], 1u | 0x8000);
    EXPECT_EQ(driver->commands(0, IOCTL_RCPTPAR_QUERY_DRIVER).size(), 1u) << "the mode word is learned once";
    EXPECT_EQ(driver->timeouts(0).WriteTotalTimeoutConstant, 90000u) << "the retry time-out reaches the driver";
    // Each claim has its release over the whole job, including those made while opening and
    // closing.
    EXPECT_EQ(driver->commands(0, IOCTL_RCPTPAR_CLAIM).size(), driver->commands(0, IOCTL_RCPTPAR_RELEASE).size());
}

TEST_F(DriverPort, StatusQueryAnswersTheParallelStatusBits)
{
    ASSERT_TRUE(load());
    HANDLE port = open(u"LPT1:");
    std::vector<char> out(1);
    DWORD returned = 0;
    // With bits 7 and 3 both set, as in 0xD8, the answer is 0x80. A clear bit 7 gives 0x40 (0x58),
    // a clear bit 3 gives 0x08 (0xD0), and with both clear the two are joined to 0x48 (0x50).
    for (auto [reg, answer] : {std::pair<BYTE, BYTE>{0x58, 0x40}, {0xD8, 0x80}, {0xD0, 0x08}, {0x50, 0x48}}) {
        // The printer is exchanged while the port stays open, so each answer has to come from a
        // new look at the register.
        driver->attach(0, {.deviceId = firstListId, .statusRegister = reg});
        ASSERT_TRUE(control(port, IOCTL_PAR_QUERY_INFORMATION, "", out, &returned)) << int(reg);
        EXPECT_EQ(returned, 1u);
        EXPECT_EQ(static_cast<BYTE>(out[0]), answer) << int(reg);
    }
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(DriverPort, DeviceIdQueryAndDirectWrite)
{
    driver->attach(0, {.deviceId = firstListId});
    ASSERT_TRUE(load());
    HANDLE port = open(u"LPT1:");
    std::vector<char> out(64, 'x');
    DWORD returned = 0;
    ASSERT_TRUE(control(port, IOCTL_PAR_QUERY_DEVICE_ID, "", out, &returned));
    // The count includes the terminating zero, which is also what makes the string comparison
    // below possible.
    EXPECT_EQ(returned, std::strlen(firstListId) + 1);
    EXPECT_STREQ(out.data(), firstListId);
    // No room at all and 8 bytes, less than the ID needs, give the same error and no shortened ID.
    std::vector<char> none, small(8);
    EXPECT_FALSE(control(port, IOCTL_PAR_QUERY_DEVICE_ID, "", none, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(control(port, IOCTL_PAR_QUERY_DEVICE_ID, "", small, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(portFree());

    ASSERT_TRUE(control(port, IOCTL_RCPTPAR_DIRECT_WRITE, "\x1B@", out, &returned));
    EXPECT_EQ(returned, 2u);
    // The sentinel was set just before the call, so a success here clears the last error.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(driver->received(0), "\x1B@");
    EXPECT_TRUE(portFree());

    // A driver whose count runs past the buffer it was given is not believed.
    driver->attach(0, {.deviceId = firstListId, .refuseDeviceIdLength = true});
    EXPECT_FALSE(control(port, IOCTL_PAR_QUERY_DEVICE_ID, "", out, &returned));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(portFree());
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(DriverPort, ReadsAndTimeoutsGoThroughTheDriver)
{
    driver->attach(0, {.deviceId = firstListId, .toRead = "status"});
    ASSERT_TRUE(load());
    HANDLE port = open(u"LPT1:");
    char buffer[4];
    DWORD read = 0;
    // Six bytes are waiting and each read asks for four: the first gets "stat", the second the
    // remaining two, and the third finds none and fails.
    ASSERT_TRUE(m().pfnReadPort(port, reinterpret_cast<LPBYTE>(buffer), 4, &read));
    EXPECT_EQ(std::string(buffer, read), "stat");
    EXPECT_EQ(modeOf(driver->commands(0, IOCTL_RCPTPAR_READ).back()), 4u) << "the read mode of write mode 8";
    ASSERT_TRUE(m().pfnReadPort(port, reinterpret_cast<LPBYTE>(buffer), 4, &read)) << "a short read timed out";
    EXPECT_EQ(std::string(buffer, read), "us");
    SetLastError(sentinel);
    EXPECT_FALSE(m().pfnReadPort(port, reinterpret_cast<LPBYTE>(buffer), 4, &read));
    EXPECT_EQ(GetLastError(), ERROR_BUSY) << "nothing more to read";

    // Only the two write fields are filled, the multiplier with 10 and the constant with 500.
    COMMTIMEOUTS wanted{0, 0, 0, 10, 500};
    EXPECT_TRUE(m().pfnSetPortTimeOuts(port, &wanted, 0));
    EXPECT_EQ(driver->timeouts(0).WriteTotalTimeoutConstant, 500u);
    EXPECT_EQ(driver->timeouts(0).ReadTotalTimeoutConstant, 500u) << "read time-outs follow the write ones";
    // The Windows device gets the new value too, as data for unknown printers goes through it.
    EXPECT_EQ(parallel->timeouts().WriteTotalTimeoutConstant, 500u);
    EXPECT_TRUE(portFree());
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(DriverPort, TimeOutMidJobReportsBusyReleasesThePortAndResetsAtTheEnd)
{
    // The printer takes 1 byte a second; the driver gives up after the 90-second retry time-out.
    driver->attach(0, {.deviceId = firstListId, .bytesPerSecond = 1});
    ASSERT_TRUE(load());
    HANDLE port = open(u"LPT1:");
    ASSERT_TRUE(startDoc(port));
    // Fifty bytes at one a second take 50 seconds and fit into the limit. The next 200 would take
    // 200 seconds, so that write is stopped after 90 seconds with 90 bytes sent, which are
    // reported along with the error.
    EXPECT_EQ(writePort(port, std::string(50, 'a')), (std::pair<DWORD, DWORD>{0, 50}));
    EXPECT_EQ(writePort(port, std::string(200, 'b')), (std::pair<DWORD, DWORD>{ERROR_BUSY, 90}));
    EXPECT_TRUE(portFree());
    // The state remembers the failure beyond the write, which is how the end of the document knows
    // that a reset is due.
    EXPECT_EQ(static_cast<PortEntry*>(port)->state & stateDriverError, stateDriverError);
    EXPECT_TRUE(driver->commands(0, IOCTL_RCPTPAR_RESET).empty()) << "kept for the document's end";
    EXPECT_TRUE(m().pfnEndDocPort(port));
    EXPECT_EQ(driver->commands(0, IOCTL_RCPTPAR_RESET).size(), 1u);
    // The printer has 140 bytes in all: the count returned with the error is exact, so a caller
    // can go on behind it.
    EXPECT_EQ(driver->received(0), std::string(50, 'a') + std::string(90, 'b'));
    EXPECT_TRUE(portFree());
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(DriverPort, TwoProcessesTakeTurnsOnThePort)
{
    // Written before load(), which is where the tests put all such values; 0 turns off the waiting
    // for another holder.
    setDword(u"PortAllocTOut", 0);
    driver->attach(0, {.deviceId = firstListId});
    ASSERT_TRUE(load());
    HANDLE port = open(u"LPT1:");
    // One pipe in each direction: the child reports that it holds the port, and the parent tells
    // it when to let go.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to leave through _exit. Returning from here would run the rest of the tests
    // and the cleanup of the fixture a second time.
    if (child == 0) {
        // The other process holds LPT1: until the parent has tried it.
        HANDLE semaphore = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, u"ZULPOS1Ex");
        // The child waits without limit, since nobody else holds the port yet; the parent does not
        // touch it before it has the signal.
        bool held = semaphore && WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0;
        char signal = held ? 'h' : 'x';
        char go = 0;
        bool talked = ::write(toParent[1], &signal, 1) == 1 && ::read(toChild[0], &go, 1) == 1;
        ReleaseSemaphore(semaphore, 1, nullptr);
        ::_exit(held && talked ? 0 : 1);
    }
    char signal = 0;
    // Blocks until the child has the semaphore, so the write below surely meets a held port.
    ASSERT_EQ(::read(toParent[0], &signal, 1), 1);
    ASSERT_EQ(signal, 'h');
    EXPECT_EQ(writePort(port, "one").first, ERROR_BUSY) << "PortAllocTOut 0: no waiting for the other process";
    EXPECT_FALSE(driver->claimed(0));
    char go = 'g';
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    int status = 0;
    // The child gives the semaphore back before it exits, so once it has been waited for the port
    // is free for the second write.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
    EXPECT_EQ(writePort(port, "two").first, 0u);
    // The refused write has left nothing behind in the printer.
    EXPECT_EQ(driver->received(0), "two");
    EXPECT_TRUE(m().pfnClosePort(port));
}

TEST_F(DriverPort, SecondOpenOfAnOpenPortSharesItsDevices)
{
    driver->attach(0, {.deviceId = firstListId});
    ASSERT_TRUE(load());
    for (const char16_t* name : {u"LPT1:", u"COM1:"}) {
        SCOPED_TRACE(narrow(name));
        ScriptedPort& device = name[0] == u'L' ? *parallel : *serial;
        HANDLE first = open(name);
        HANDLE second = open(name);
        // Unlike FILE:, a device port has one entry for all its opens, which counts them.
        EXPECT_EQ(first, second);
        EXPECT_EQ(device.openFiles(), 1);
        EXPECT_TRUE(m().pfnClosePort(second));
        EXPECT_EQ(device.openFiles(), 1) << "the other open still uses it";
        // The job opens and closes the port once more on its own, and the device must outlive that
        // too.
        EXPECT_TRUE(host.printJob(u"Receipt", name, 4, "still open"));
        EXPECT_TRUE(m().pfnClosePort(first));
        EXPECT_EQ(device.openFiles(), 0);
    }
    EXPECT_EQ(driver->openFiles(), 0);
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"ZULPOS1Ex"), nullptr) << "the last close drops the semaphores";
    // Only the LPT1: round sends its job through rcptpar; the one for COM1: goes to the serial
    // device.
    EXPECT_EQ(driver->received(0), "still open");
}

TEST_F(DriverPort, IdIsReadBeforeEveryOperationWhenGetPrtIdTimeIsZero)
{
    setDword(u"GetPrtIDTime", 0);
    driver->attach(0, {.deviceId = firstListId});
    ASSERT_TRUE(load());
    HANDLE port = open(u"LPT1:");
    // The open reads the ID itself, so the count is taken afterwards and only the reads of the two
    // writes are added to it.
    std::size_t afterOpen = driver->commands(0, IOCTL_RCPTPAR_READ_DEVICE_ID).size();
    EXPECT_EQ(writePort(port, "a").first, 0u);
    EXPECT_EQ(writePort(port, "b").first, 0u);
    EXPECT_EQ(driver->commands(0, IOCTL_RCPTPAR_READ_DEVICE_ID).size(), afterOpen + 2);
    EXPECT_TRUE(m().pfnClosePort(port));

    // The other printer is attached while the port is closed, and the new open has to find out its
    // kind.
    driver->attach(0, {.deviceId = secondListId});
    port = open(u"LPT1:");
    // Counted again, because the open has read the ID of the new printer.
    afterOpen = driver->commands(0, IOCTL_RCPTPAR_READ_DEVICE_ID).size();
    EXPECT_EQ(writePort(port, "c").first, 0u);
    EXPECT_EQ(driver->commands(0, IOCTL_RCPTPAR_READ_DEVICE_ID).size(), afterOpen) << "a second-list printer is read at open";
    EXPECT_TRUE(m().pfnClosePort(port));
}

// --- AddPort, AddPortEx, ConfigurePort, DeletePort ------------------------------------------

class PortAdmin : public Monitor {
protected:
    // Most of these tests start from a loaded monitor, so it is loaded here once. The owner window
    // stands for the program that calls the port dialogs.
    void SetUp() override
    {
        Monitor::SetUp();
        ASSERT_TRUE(load());
        owner = createOwnerWindow();
    }
    void TearDown() override { destroyWindow(owner); }

    // Leaves the result and the last error to the caller. What the user does has to be scripted
    // beforehand, as the dialog runs inside this call.
    BOOL addPort(const char16_t* monitor = u"Local Port")
    {
        std::u16string name = monitor;
        SetLastError(sentinel);
        return m().pfnAddPort(nullptr, owner, name.data());
    }
    // The monitor's name is in lower case here and in mixed case in addPort, so both spellings are
    // exercised. A null port makes a record with a null name, not an empty one.
    BOOL addPortEx(const char16_t* port, DWORD level = 1, const char16_t* monitor = u"local port")
    {
        std::u16string name = port ? port : u"", monitorName = monitor;
        PORT_INFO_1W info{port ? name.data() : nullptr};
        SetLastError(sentinel);
        return m().pfnAddPortEx(nullptr, level, reinterpret_cast<LPBYTE>(&info), monitorName.data());
    }
    std::string profile() { return readFile(machine.root() / "win.ini"); }

    HWND owner = nullptr;
};

TEST_F(PortAdmin, OnlyTheLocalPortMonitorNameIsAccepted)
{
    EXPECT_FALSE(addPort(u"Other Monitor"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The level and the port name are good, so the monitor's name is the only reason for the
    // refusal.
    EXPECT_FALSE(addPortEx(u"C:\\spool\\x.prn", 1, u"Other Monitor"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PortAdmin, AddPortOfAFileNameListsItAndRecordsIt)
{
    ScriptedUser user;
    // The -1 would remain if the script never ran. While the dialog is up, one input attachment
    // must exist between the spooler's thread and the owner's.
    int attachedDuringDialog = -1, limit = 0;
    std::u16string title, label;
    user.onDialog([&](Dialog& d) {
        attachedDuringDialog = attachedInputs();
        title = d.title();
        label = d.text(203);
        limit = d.textLimit(202);
        d.type(202, u"C:\\spool\\new.prn");
        d.click(IDOK);
    });
    EXPECT_TRUE(addPort());
    EXPECT_EQ(attachedDuringDialog, 1);
    EXPECT_EQ(attachedInputs(), 0) << "detached again";
    EXPECT_EQ(title, u"Add Port");
    EXPECT_EQ(label, u"Port name:");
    EXPECT_EQ(limit, 260);
    EXPECT_EQ(names(enumLevel1()).back(), u"C:\\spool\\new.prn");
    // The port is recorded as a key with nothing behind the equals sign, and the line end makes
    // sure of that.
    EXPECT_NE(profile().find("C:\\spool\\new.prn=\n"), std::string::npos);
    // Exactly one dialog was shown, the one with template 200.
    EXPECT_EQ(user.dialogs, std::vector<int>{200});
}

TEST_F(PortAdmin, AddPortOfASerialNameOpensThePortsAppletAndAddsNothing)
{
    ScriptedUser user;
    user.onDialog([](Dialog& d) {
        d.type(202, u"COM3:");
        d.click(IDOK);
    });
    std::string before = profile();
    // AddPort reports success although it has added nothing, since the user was led to the
    // system's own applet.
    EXPECT_TRUE(addPort());
    // The applet is started, opened and ended in full, one call for each.
    EXPECT_EQ(user.appletCalls, (std::vector<UINT>{CPL_INIT, CPL_DBLCLK, CPL_EXIT}));
    EXPECT_EQ(names(enumLevel1()).size(), 5u);
    EXPECT_EQ(profile(), before);
}

TEST_F(PortAdmin, AddPortOfAnExistingNameShowsMessage53AndAddsNothing)
{
    ScriptedUser user;
    user.onDialog([](Dialog& d) {
        d.type(202, u"com1:");
        d.click(IDOK);
    });
    std::string before = profile();
    EXPECT_TRUE(addPort());
    ASSERT_EQ(user.messages.size(), 1u);
    // The message repeats the name as the user typed it, although the listed port is written in
    // capitals.
    EXPECT_EQ(user.messages[0].text, u"A port named com1: already exists.");
    EXPECT_EQ(user.messages[0].style, MB_ICONERROR);
    EXPECT_EQ(user.messages[0].owner, owner);
    // The existing name is noticed first, so the applet for serial names does not open.
    EXPECT_TRUE(user.appletCalls.empty());
    EXPECT_EQ(names(enumLevel1()).size(), 5u);
    EXPECT_EQ(profile(), before);
}

TEST_F(PortAdmin, PortNameDialogKeepsAnUnusableNameAndHelpsOnF1)
{
    ScriptedUser user;
    // The clicks after the first OK only work because the dialog is still open. F1 and the button
    // 201 ask for the same help topic, which makes the first two of the three help calls.
    user.onDialog([](Dialog& d) {
        d.type(202, u"C:\\missing\\x.prn");
        d.click(IDOK);
        d.pressKey(202, VK_F1);
        d.click(201);
        d.click(IDCANCEL);
    });
    EXPECT_TRUE(addPort()) << "a cancelled dialog changes nothing and succeeds";
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].style, MB_ICONERROR);
    EXPECT_NE(user.messages[0].text.find(u"\"C:\\missing\\x.prn\""), std::u16string::npos);
    ASSERT_EQ(user.help.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(user.help[i].command, HELP_CONTEXT);
        EXPECT_EQ(user.help[i].data, 8805136u);
    }
    // The third call closes the help when the dialog ends.
    EXPECT_EQ(user.help[2].command, HELP_QUIT);
    EXPECT_EQ(names(enumLevel1()).size(), 5u);
}

TEST_F(PortAdmin, AddPortOfAParallelNameUpperCasesItsKind)
{
    ScriptedUser user;
    user.onDialog([](Dialog& d) {
        d.type(202, u"lpt4:");
        d.click(IDOK);
    });
    EXPECT_TRUE(addPort());
    // The name is listed and stored in capitals, unlike a file name, which keeps its spelling.
    EXPECT_EQ(names(enumLevel1()).back(), u"LPT4:");
    EXPECT_NE(profile().find("LPT4:=\n"), std::string::npos);
}

TEST_F(PortAdmin, AddPortFailsWhenTheRouterCannotBeReached)
{
    // Adding a port goes through the spooler's router library. Without it the call fails, and the
    // port the user named must not be listed either.
    unregisterBuiltinLibrary(u"SPOOLSS.DLL");
    ScriptedUser user;
    user.onDialog([](Dialog& d) {
        d.type(202, u"C:\\spool\\new.prn");
        d.click(IDOK);
    });
    EXPECT_FALSE(addPort());
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(names(enumLevel1()).size(), 5u);
}

TEST_F(PortAdmin, AddPortWithoutTheLanguageLibraryTellsWhichFile)
{
    std::filesystem::remove(machine.systemDirectory() / "RCPTSE00.DLL");
    ScriptedUser user;
    EXPECT_TRUE(addPort());
    ASSERT_EQ(user.messages.size(), 1u);
    // The error number is written as two halves of four hexadecimal digits; 007E is 126, the code
    // for a module that was not found.
    EXPECT_EQ(user.messages[0].text, u"Error=0000:007E\nLoadLibrary\n(RCPTSE00.DLL)");
    EXPECT_EQ(user.messages[0].caption, u"ORVEL PrinterPort");
    EXPECT_EQ(user.messages[0].style, MB_ICONWARNING);
    EXPECT_EQ(user.messages[0].owner, nullptr);
}

TEST_F(PortAdmin, MessageTextsThatWouldReadMissingArgumentsAreNotShown)
{
    // Text 53 now asks for two strings, while the message has only the port's name to give.
    // Formatting it would read an argument that was never passed.
    std::ofstream(machine.systemDirectory() / "RCPTSE00.DLL", std::ios::app) << "string 53 %s exists as %s\n";
    ScriptedUser user;
    user.onDialog([](Dialog& d) {
        d.type(202, u"COM1:");
        d.click(IDOK);
    });
    // The call still succeeds, as it does when the message is shown.
    EXPECT_TRUE(addPort());
    EXPECT_TRUE(user.messages.empty());
}

TEST_F(PortAdmin, PortThatCannotBeRecordedIsNotKept)
{
    // A folder already has the name that the new profile would be written under, so the file
    // cannot be created there.
    std::filesystem::create_directories(machine.root() / "win.ini.new");  // the profile cannot be rewritten
    SetLastError(sentinel);
    EXPECT_FALSE(addPortEx(u"C:\\spool\\new.prn"));
    EXPECT_NE(GetLastError(), sentinel);
    // The list and the profile have to agree, so the entry is taken out again when writing fails.
    EXPECT_EQ(names(enumLevel1()).size(), 5u);
}

TEST_F(PortAdmin, AddPortExChecksLevelNameAndExistence)
{
    EXPECT_FALSE(addPortEx(u"C:\\spool\\x.prn", 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    EXPECT_FALSE(addPortEx(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(addPortEx(u"FILE:"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "an existing name";
    // Level 0xFFFFFFFF is accepted like level 1 and uses the same record, whereas 2 is refused
    // above.
    EXPECT_TRUE(addPortEx(u"C:\\spool\\x.prn", 0xFFFFFFFF));
    EXPECT_EQ(names(enumLevel1()).back(), u"C:\\spool\\x.prn");
    // The added port takes a job at once, without loading the monitor again.
    EXPECT_TRUE(host.printJob(u"Receipt", u"C:\\spool\\x.prn", 1, "added"));
    EXPECT_EQ(readFile(machine.root() / "drive_c" / "spool" / "x.prn"), "added");
}

TEST_F(PortAdmin, ConfigurePortByKind)
{
    ScriptedUser user;
    std::u16string com = u"COM1:", file = u"C:\\spool\\out.prn", lpt = u"LPT1:";
    EXPECT_TRUE(m().pfnConfigurePort(nullptr, owner, com.data()));
    // The three calls are the start, the opening and the end of the applet, as for adding a serial
    // port.
    EXPECT_EQ(user.appletCalls.size(), 3u);
    EXPECT_TRUE(m().pfnConfigurePort(nullptr, owner, file.data()));
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].text, u"This port has no settings to configure.");
    EXPECT_EQ(user.messages[0].style, MB_ICONINFORMATION);
    EXPECT_TRUE(m().pfnConfigurePort(nullptr, owner, lpt.data()));
    ASSERT_EQ(user.messages.size(), 2u);
    EXPECT_EQ(user.messages[1].text, u"The hardware settings cannot be opened.")
        << "a machine without hardware description shows no settings sheet";
    EXPECT_TRUE(user.dialogs.empty());
    EXPECT_EQ(attachedInputs(), 0);
}

TEST_F(PortAdmin, DeletePortRemovesTheListedPortAndItsProfileKey)
{
    // This open has made a temporary entry that also goes by the name FILE:, next to the listed
    // one.
    HANDLE temporary = open(u"FILE:");
    std::u16string name = u"file:";
    EXPECT_TRUE(m().pfnDeletePort(nullptr, owner, name.data()));
    EXPECT_EQ(names(enumLevel1()), (std::vector<std::u16string>{u"LPT1:", u"COM1:", u"Ne1x:", u"C:\\spool\\out.prn"}));
    EXPECT_EQ(profile().find("FILE:="), std::string::npos);
    EXPECT_TRUE(m().pfnClosePort(temporary)) << "the temporary entry was not the one deleted";
    // The name just deleted, an empty one and one that was never there all fail alike.
    for (std::u16string unknown : {name, std::u16string(u""), std::u16string(u"LPT9:")}) {
        SetLastError(sentinel);
        EXPECT_FALSE(m().pfnDeletePort(nullptr, owner, unknown.data()));
        EXPECT_EQ(GetLastError(), sentinel) << "no error code of its own";
    }
}

// --- The parallel-port settings sheet -------------------------------------------------------

using namespace lptdata;
using Rows = std::vector<std::vector<std::u16string>>;

// Settings are kept in two sets: the LPT values are those in effect, which the monitor only reads,
// and the CHG values are the pending ones that the sheet writes. A new choice goes into the second
// set and needs a restart.
class ParallelSettings : public PortAdmin {
protected:
    BOOL configure()
    {
        std::u16string name = u"LPT1:";
        return m().pfnConfigurePort(nullptr, owner, name.data());
    }
    // A missing value gives nullopt, which is not the same as a stored 0.
    static std::optional<DWORD> setting(const char16_t* name) { return readDword(settingsKey, name); }
    // The texts of all message boxes in the order shown, so that one comparison also proves that
    // there were no others.
    static std::vector<std::u16string> texts(const ScriptedUser& user)
    {
        std::vector<std::u16string> shown;
        for (const ShownMessage& message : user.messages)
            shown.push_back(message.text);
        return shown;
    }

    static constexpr const char16_t* cannotChange = u"This setting cannot be changed here.";
    static constexpr const char16_t* notice = u"Choose a setting that no other device uses; the BIOS may still assign its own.";
    static constexpr const char16_t* restart = u"The new settings take effect after the computer is restarted.";
    static constexpr const char16_t* noConflicts = u"No conflicts.";
    static constexpr const char16_t* irqConflict = u"The interrupt is used by another device.";
};

TEST_F(ParallelSettings, BiosResourcesOfADetectedPortAreShownFixedAndStoredAsPending)
{
    // The last two numbers are bit masks: 0x80 has bit 7 set, for IRQ 7, and 0x08 has bit 3 set,
    // for DMA channel 3. Both appear as such in the rows below.
    describeMachine({{0, 0x378}}, biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x08))}), resourceList());
    setDword(settingsKey, u"LPT1_IRQ", 7);
    setDword(settingsKey, u"LPT1_DMA", 3);
    ScriptedUser user;
    user.onDialog([&](Dialog& sheet) {
        EXPECT_EQ(sheet.title(), u"Parallel Port Settings");
        EXPECT_EQ(sheet.pages(), (std::vector<std::u16string>{u"General", u"LPT1"}));
        sheet.selectPage(1);
        EXPECT_EQ(sheet.templateId(), 600);
        EXPECT_EQ(sheet.text(601), u"Port LPT1");
        EXPECT_EQ(sheet.rows(603), (Rows{{u"I/O address", u"0378 - 037A"}, {u"IRQ", u"07"}, {u"DMA channel", u"03"}}));
        EXPECT_EQ(sheet.rows(611), (Rows{{noConflicts}})) << "IRQ 7 is held elsewhere, but it is the one in effect";
        EXPECT_FALSE(sheet.enabled(606));
        EXPECT_TRUE(sheet.checked(608));
        // Row 1 is the IRQ. It comes from the BIOS, so the double click brings up the message and
        // no dialog.
        sheet.doubleClick(603, 1);
        sheet.pressKey(608, VK_F1);
        sheet.click(IDOK);
    });
    EXPECT_TRUE(configure());
    EXPECT_EQ(texts(user), std::vector<std::u16string>{cannotChange}) << "no restart: nothing was applied";
    EXPECT_EQ(setting(u"CHG1_IOADDR"), 0x378u);
    EXPECT_EQ(setting(u"CHG1_IRQ"), 7u);
    EXPECT_EQ(setting(u"CHG1_DMA"), 3u);
    EXPECT_EQ(setting(u"CHG1_DMAON"), 1u);
    // The flag marks the resources as found by detection; ports that the user may set have 0 here.
    EXPECT_EQ(setting(u"CHG1_FLAGS"), 0x20u);
    EXPECT_EQ(setting(u"CHG2_IOADDR"), std::nullopt) << "an undetected port gets no values";
    EXPECT_EQ(setting(u"LPT1_IRQ"), 7u);
    EXPECT_EQ(setting(u"LPT1_IOADDR"), std::nullopt) << "the values in effect are never written";
    // One call for the F1 key and one for each of the two pages as the sheet closes.
    ASSERT_EQ(user.help.size(), 3u);
    EXPECT_EQ(user.help[0].command, HELP_WM_HELP);
    EXPECT_EQ(user.help[0].data, 8469u);
    EXPECT_FALSE(user.help[0].file.empty());
    EXPECT_EQ(user.help[1].command, HELP_QUIT);
    EXPECT_EQ(user.help[2].command, HELP_QUIT) << "each page ends its help";
    EXPECT_EQ(attachedInputs(), 0);
}

TEST_F(ParallelSettings, ConflictingIrqKeepsThePageUntilAFreeOneIsChosen)
{
    // The BIOS names its parallel port at 0x3BC: the ports at 0x378 and 0x278 are set here.
    describeMachine({{0, 0x378}, {1, 0x278}}, biosData({node(pnp0400, parallelResources(0x3BC, 0x80, 0x08))}),
                    resourceList());
    ScriptedUser user;
    // The first IRQ dialog picks IRQ 7, which another device holds, so OK asks whether to leave
    // the page and No keeps it open. The second dialog picks IRQ 5, and then OK goes through.
    user.onDialog([&](Dialog& sheet) {
        EXPECT_EQ(sheet.pages(), (std::vector<std::u16string>{u"General", u"LPT1", u"LPT2"}));
        sheet.selectPage(1);
        EXPECT_EQ(sheet.rows(603)[1], (std::vector<std::u16string>{u"IRQ", u""}));
        EXPECT_FALSE(sheet.enabled(608)) << "no IRQ and no DMA channel";
        sheet.select(603, 1);
        sheet.click(606);
        EXPECT_EQ(sheet.rows(603)[1][1], u"07");
        EXPECT_EQ(sheet.rows(611), (Rows{{irqConflict}}));
        sheet.click(IDOK);
        EXPECT_FALSE(sheet.ended()) << "No to leaving a page with a conflict";
        sheet.doubleClick(603, 1);
        EXPECT_EQ(sheet.rows(611), (Rows{{noConflicts}}));
        sheet.click(IDOK);
    });
    user.onDialog([](Dialog& irq) {
        EXPECT_EQ(irq.title(), u"Interrupt");
        EXPECT_EQ(irq.rows(703), (Rows{{u"(none)"}, {u"05"}, {u"07"}, {u"12"}, {u"15"}}));
        EXPECT_EQ(irq.selection(703), 0);
        // Row 2 of the list is IRQ 7; the dialog shows the conflict but still accepts the choice.
        irq.select(703, 2);
        EXPECT_EQ(irq.rows(611), (Rows{{irqConflict}}));
        irq.click(IDOK);
    });
    user.answer(IDOK);  // the notice before the first IRQ dialog
    // The answer to the question about leaving the page. The two boxes that follow have no answer
    // scripted.
    user.answer(IDNO);
    user.onDialog([](Dialog& irq) {
        // The dialog opens on the interrupt chosen last, not on the one that was stored.
        EXPECT_EQ(irq.selection(703), 2);
        irq.select(703, 1);
        EXPECT_EQ(irq.rows(611), (Rows{{noConflicts}})) << "only the .Raw lists count";
        irq.click(IDOK);
    });
    EXPECT_TRUE(configure());
    EXPECT_EQ(texts(user), (std::vector<std::u16string>{
                               notice, u"The settings on this page conflict with another device. Leave the page anyway?",
                               notice, restart}));
    EXPECT_EQ(user.messages[1].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(user.messages[3].owner, owner);
    EXPECT_EQ(setting(u"CHG1_IRQ"), 5u);
    // The user chose the resources, so the detection flag is not set.
    EXPECT_EQ(setting(u"CHG1_FLAGS"), 0u);
    // The second port was never opened in the sheet, and its address is stored all the same
    // because the machine has it.
    EXPECT_EQ(setting(u"CHG2_IOADDR"), 0x278u);
    EXPECT_EQ(setting(u"LPT1_IRQ"), std::nullopt);
}

TEST_F(ParallelSettings, IrqThatDiffersFromTheOneInEffectIsCheckedWhenTheSheetOpens)
{
    // Mask 0x80 stands for IRQ 7 and 0x02 for DMA channel 1, while the values in effect are IRQ 5
    // and channel 1. Only the IRQ differs, so only the IRQ is checked.
    describeMachine({{0, 0x378}}, biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x02))}), resourceList());
    setDword(settingsKey, u"LPT1_IRQ", 5);
    setDword(settingsKey, u"LPT1_DMA", 1);
    ScriptedUser user;
    user.onDialog([&](Dialog& sheet) {
        sheet.selectPage(1);
        EXPECT_EQ(sheet.rows(611), (Rows{{irqConflict}})) << "DMA 1 is held too, but equals the one in effect";
        sheet.click(IDOK);
    });
    user.answer(IDYES);
    EXPECT_TRUE(configure());
    // The question is the only box: the resources are fixed, so nothing was changed and no restart
    // is announced.
    EXPECT_TRUE(user.messages.size() == 1 && user.messages[0].style == (MB_YESNO | MB_ICONQUESTION));
}

TEST_F(ParallelSettings, BiosDmaChannelAbove3LeavesTheDmaRowToBeSet)
{
    // Mask 0x20 has bit 5 set, so the BIOS names channel 5. The sheet does not take over a channel
    // above 3 and leaves the row empty.
    describeMachine({{0, 0x378}}, biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x20))}), resourceList());
    setDword(settingsKey, u"LPT1_IRQ", 7);
    ScriptedUser user;
    user.onDialog([&](Dialog& sheet) {
        sheet.selectPage(1);
        EXPECT_EQ(sheet.rows(603)[2], (std::vector<std::u16string>{u"DMA channel", u""}));
        EXPECT_TRUE(sheet.enabled(606));
        // The IRQ row is still fixed and answers with a message; only the DMA row opens its
        // dialog.
        sheet.doubleClick(603, 1);
        sheet.doubleClick(603, 2);
        EXPECT_EQ(sheet.rows(603)[2][1], u"03");
        EXPECT_TRUE(sheet.enabled(608));
        // Choosing a channel makes the check box available but does not tick it, so DMA has to be
        // switched on by a click of its own.
        EXPECT_FALSE(sheet.checked(608));
        sheet.click(608);
        sheet.click(IDOK);
    });
    user.onDialog([](Dialog& dma) {
        EXPECT_EQ(dma.title(), u"DMA Channel");
        EXPECT_EQ(dma.rows(752), (Rows{{u"(none)"}, {u"00"}, {u"01"}, {u"03"}}));
        // Row 3 is channel 3, as row 0 stands for no channel and channel 2 is not offered.
        dma.select(752, 3);
        dma.click(IDOK);
    });
    EXPECT_TRUE(configure());
    EXPECT_EQ(texts(user), (std::vector<std::u16string>{cannotChange, notice, restart}));
    EXPECT_EQ(setting(u"CHG1_DMA"), 3u);
    EXPECT_EQ(setting(u"CHG1_DMAON"), 1u);
    EXPECT_EQ(setting(u"CHG1_FLAGS"), 0x20u) << "only the detection bit is stored";
}

TEST_F(ParallelSettings, PendingValuesAreTakenOverWhereTheDetectionLeavesRoom)
{
    constexpr DWORD none = 0xFFFFFFFF;
    // The BIOS describes a port at another address, so nothing is fixed for the one at 0x378.
    const Bytes elsewhere = biosData({node(pnp0400, parallelResources(0x3BC, 0x80, 0x08))});
    struct Case {
        const char* name;
        Bytes bios;
        DWORD pending[5];  // IOADDR, IRQ, DMA, DMAON, FLAGS
        const char16_t* irq;
        const char16_t* dma;
        bool dmaOn;
        DWORD storedIrq, storedDmaOn;
    };
    // In the second case IRQ 12 is pending but the BIOS has 7, so 7 is shown and stored. In the
    // last one DMA is switched on without a channel, so it is shown off and stored as 0.
    const Case cases[] = {
        {"settable port keeps its pending choices", elsewhere, {0x378, 5, 1, 1, 0}, u"05", u"01", true, 5, 1},
        {"BIOS IRQ wins over a pending one", biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x08))}),
         {0x378, 12, 3, 0, 0x20}, u"07", u"03", true, 7, 1},
        {"BIOS DMA above 3 takes the pending channel", biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x20))}),
         {0x378, 7, 1, 1, 0x20}, u"07", u"01", true, 7, 1},
        {"DMA on without a channel is switched off", elsewhere, {0x378, 5, none, 1, 0}, u"05", u"", false, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describeMachine({{0, 0x378}}, c.bios, resourceList());
        const char16_t* names[] = {u"CHG1_IOADDR", u"CHG1_IRQ", u"CHG1_DMA", u"CHG1_DMAON", u"CHG1_FLAGS"};
        // All five values are written each time, so nothing is left over from the case before.
        for (int i = 0; i < 5; ++i)
            setDword(settingsKey, names[i], c.pending[i]);
        ScriptedUser user;
        user.onDialog([&](Dialog& sheet) {
            sheet.selectPage(1);
            EXPECT_EQ(sheet.rows(603)[1][1], c.irq);
            EXPECT_EQ(sheet.rows(603)[2][1], c.dma);
            EXPECT_EQ(sheet.checked(608), c.dmaOn);
            sheet.click(IDCANCEL);
        });
        EXPECT_TRUE(configure());
        // The sheet was cancelled, and still the stored IRQ is 7 where 12 was pending: the values
        // are brought into line while the sheet is prepared, before the user can press a button.
        EXPECT_EQ(setting(u"CHG1_IRQ"), c.storedIrq);
        EXPECT_EQ(setting(u"CHG1_DMAON"), c.storedDmaOn);
    }
}

TEST_F(ParallelSettings, RetryTimeoutTakesOnlyNumbersFrom1To999999)
{
    describeMachine({{0, 0x378}}, {}, resourceList());
    ScriptedUser user;
    user.onDialog([&](Dialog& sheet) {
        EXPECT_EQ(sheet.text(553), u"90");
        EXPECT_EQ(sheet.textLimit(553), 6);
        struct Case {
            const char16_t* typed;
            const char16_t* kept;
        };
        // A refused text puts back the last good one: 0, 12a and the empty text all leave 90. Then
        // 999999 is taken as the largest value, and 120 replaces it.
        for (Case c : {Case{u"0", u"90"}, Case{u"12a", u"90"}, Case{u"", u"90"}, Case{u"999999", u"999999"}, Case{u"120", u"120"}}) {
            sheet.type(553, c.typed);
            EXPECT_EQ(sheet.text(553), c.kept) << narrow(c.typed);
        }
        sheet.click(IDOK);
    });
    // The second sheet starts from the value the first one stored; 30 is a good value but is given
    // up with Cancel.
    user.onDialog([](Dialog& sheet) {
        EXPECT_EQ(sheet.text(553), u"120");
        sheet.type(553, u"30");
        sheet.click(IDCANCEL);
    });
    EXPECT_TRUE(configure());
    EXPECT_NE(profile().find("TransmissionRetryTimeout=120\n"), std::string::npos);
    EXPECT_EQ(texts(user), std::vector<std::u16string>{restart});
    EXPECT_TRUE(configure());
    EXPECT_NE(profile().find("TransmissionRetryTimeout=120\n"), std::string::npos) << "Cancel keeps the value";
    // Still only the announcement from the first sheet, as the cancelled one has changed nothing.
    EXPECT_EQ(user.messages.size(), 1u);
}

}  // namespace
