// The simulated Win32 layer: each group checks the Windows contract that the printer-support code
// relies on, with the last error set to a sentinel first where an untouched error would hide a
// fault.
#include "platform/win32/internal.h"
#include "platform/win32/setupapi.h"
#include "platform/win32/win32.h"
#include "platform/win32/winuser.h"
#include "tests/platform/win32/testmachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kova::win32sim;
using namespace std::literals;

namespace {

constexpr DWORD sentinel = 0xDEADBEEF;

// Runs body in a child process (another program of the same machine) and returns its exit code.
template <typename Body>
int inChildProcess(Body body)
{
    // The child starts as a copy of this process. It leaves through _exit, so no destructor runs
    // in it: otherwise its copy of the TestMachine would delete the folder the parent is still
    // using.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status carries the low eight bits of body's result, so bodies return small codes,
    // with 0 for success. A child ended by a signal gives -1, which no normal exit can produce.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so comparing with expected text fails
    // for a missing file too.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens the key if it exists and creates it otherwise, with missing parents on the way. The caller
// owns the handle and must close it. EXPECT is used because an ASSERT cannot return from a
// function that has a result.
HKEY createKey(HKEY root, const char16_t* path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

}  // namespace

// A new thread starts with 0, not with the 5 of the thread that made it, and its own 7 does not
// leak back after the join.
TEST(Win32LastError, IsPerThread)
{
    SetLastError(5);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(7);
    }).join();
    EXPECT_EQ(GetLastError(), 5u);
}

// --- Registry -------------------------------------------------------------------------------

TEST(Win32Registry, ValuesKeepTheirTypeAndAreFoundWithoutRegardToCase)
{
    TestMachine machine;
    HKEY key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Port");
    DWORD number = 1234;
    const BYTE blob[] = {0, 1, 2, 0xFF};
    // Values are stored as raw bytes with a type beside them. A DWORD therefore goes in as its
    // four bytes and can be read straight back into a DWORD.
    ASSERT_EQ(RegSetValueExW(key, u"Timeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    RegCloseKey(key);

    // The key is closed and opened again under another spelling, so the values must come from the
    // stored registry and not from state held by the first handle.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\TEST\\port", 0, KEY_READ, &again), ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(again, u"TIMEOUT", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 1234u);
    BYTE read[4] = {};
    // The size is input and output: the previous query left the DWORD's length in it, so the
    // capacity must be set again before the next one.
    size = sizeof read;
    EXPECT_EQ(RegQueryValueExW(again, u"blob", nullptr, &type, read, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 4), std::string(reinterpret_cast<const char*>(blob), 4));
    RegCloseKey(again);
}

TEST(Win32Registry, QueryIsTwoPass)
{
    TestMachine machine;
    HKEY key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test");
    const BYTE data[] = {1, 2, 3, 4, 5, 6};
    RegSetValueExW(key, u"Six", 0, REG_BINARY, data, 6);
    // The value has six bytes. Without a buffer the call succeeds and tells the size, 5 bytes of
    // room give ERROR_MORE_DATA, and 6 or 7 succeed. With 7 the size must come back as 6, the
    // length of the data and not of the buffer.
    struct Case {
        bool withBuffer;
        DWORD size;
        LONG result;
    };
    for (Case c : {Case{false, 0, ERROR_SUCCESS}, Case{true, 5, ERROR_MORE_DATA}, Case{true, 6, ERROR_SUCCESS},
                   Case{true, 7, ERROR_SUCCESS}}) {
        BYTE buffer[8] = {};
        DWORD size = c.size;
        EXPECT_EQ(RegQueryValueExW(key, u"Six", nullptr, nullptr, c.withBuffer ? buffer : nullptr, &size), c.result) << c.size;
        EXPECT_EQ(size, 6u) << "the size needed is reported in every case";
    }
    RegCloseKey(key);
}

TEST(Win32Registry, EnumerationGivesDirectSubkeysAndValuesUntilNoMoreItems)
{
    TestMachine machine;
    // Creating Deep also creates Beta above it, and the enumeration below must report Beta and
    // leave Deep out.
    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\Map\\Beta\\Deep"));
    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\Map\\alpha"));
    // This name begins with the text of the key being listed, so a match on the bare prefix
    // without the separator would wrongly take it for a subkey.
    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\MapOther"));
    HKEY map = createKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\Map");
    const BYTE data[] = {9, 8, 7};
    RegSetValueExW(map, u"Bus.Raw", 0, REG_BINARY, data, 3);

    std::vector<std::u16string> subkeys;
    WCHAR name[16];
    DWORD chars = 16;
    // On entry chars is the room including the NUL, and on return it is the length without it. It
    // is reset to 16 in the loop step, or the next name would have only the last one's length as
    // room.
    for (DWORD i = 0; RegEnumKeyExW(map, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i, chars = 16)
        subkeys.emplace_back(name, chars);
    // The order ignores case: alpha comes before Beta although it was created later and a plain
    // comparison of character codes would put the capital first.
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"alpha", u"Beta"})) << "neither the grandchild nor a sibling";
    chars = 5;
    EXPECT_EQ(RegEnumKeyExW(map, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
        << "five characters need room for the NUL too";

    DWORD type = 0, size = 2;
    BYTE buffer[4] = {};
    chars = 16;
    // The name fits but two bytes are too few for the data, and the call still reports the three
    // it needs. Both sizes are then set again for the retry, since the failed call may have
    // changed them.
    EXPECT_EQ(RegEnumValueW(map, 0, name, &chars, nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    chars = 16;
    size = sizeof buffer;
    EXPECT_EQ(RegEnumValueW(map, 0, name, &chars, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"Bus.Raw");
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), (std::vector<BYTE>{9, 8, 7}));
    chars = 16;
    EXPECT_EQ(RegEnumValueW(map, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegFlushKey(map), ERROR_SUCCESS);
    RegCloseKey(map);
    // A closed handle is recognised as such and gives an error code. The registry functions return
    // their code directly, so the last error plays no part here.
    EXPECT_EQ(RegFlushKey(map), ERROR_INVALID_HANDLE);
}

TEST(Win32Registry, MissingKeysAndValuesAreReportedAsNotFound)
{
    TestMachine machine;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Something");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"Absent"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // Closing twice is reported as an invalid handle, so the first close must really have
    // forgotten it.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST(Win32Registry, AnotherProgramOfTheMachineSeesTheValues)
{
    TestMachine machine;
    // The child returns 1 if it cannot make the key and otherwise the code of the write, where 0
    // is success. Its handle is left to the end of the process, and the value must be stored for
    // the machine by then.
    int child = inChildProcess([] {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            return 1;
        // sizeof counts the terminating NUL, so it is stored with the text, and the parent can
        // build a string from the buffer without using the size.
        const char16_t text[] = u"from the child";
        return static_cast<int>(RegSetValueExW(key, u"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    });
    ASSERT_EQ(child, 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    char16_t text[32] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, u"Note", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"from the child");
    RegCloseKey(key);
}

TEST(Win32Registry, UserLanguageComesFromTheLocaleValue)
{
    TestMachine machine;
    // Without the Locale value the language is 0x0409. The value is hexadecimal text, so
    // "00000407" is read as 0x0407 and not as the decimal number 407. The second call must see the
    // new value, so the first answer may not be kept.
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409) << "English without a setting";
    HKEY key = createKey(HKEY_CURRENT_USER, u"Control Panel\\International");
    const char16_t locale[] = u"00000407";
    RegSetValueExW(key, u"Locale", 0, REG_SZ, reinterpret_cast<const BYTE*>(locale), sizeof locale);
    RegCloseKey(key);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
}

// --- Profile --------------------------------------------------------------------------------

TEST(Win32Profile, KeyNamesComeAsADoubleNulList)
{
    TestMachine machine;
    machine.writeProfile("[windows]\nTransmissionRetryTimeout=90\n[Ports]\nCOM1:=9600,n,8,1\nFILE:=\nLPT1:=\n");
    WCHAR buffer[64];
    // A null key name asks for the names of the section's keys instead of a value. The result
    // leaves out the closing NUL: three names of five characters with their NULs make 18, and the
    // view takes 19 to check the last one too.
    DWORD length = GetProfileStringW(u"ports", nullptr, u"", buffer, 64);
    EXPECT_EQ(std::u16string_view(buffer, length + 1), u"COM1:\0FILE:\0LPT1:\0\0"sv);
    EXPECT_EQ(GetProfileIntW(u"WINDOWS", u"transmissionretrytimeout", 45), 90u);
    EXPECT_EQ(GetProfileIntW(u"windows", u"Absent", 45), 45u);
    EXPECT_EQ(GetProfileStringW(u"nothing", nullptr, u"", buffer, 64), 0u) << "a missing section has no keys";
}

TEST(Win32Profile, AListThatDoesNotFitIsCutAndReportsSizeMinusTwo)
{
    TestMachine machine;
    machine.writeProfile("[ports]\nCOM1:=\nLPT1:=\n");  // "COM1:\0LPT1:\0" is 12 characters
    // Twelve characters of names need a thirteenth for the closing NUL. With 13 or 14 the list is
    // whole and 12 is returned. With 12 it is cut to ten characters so that two NULs still fit,
    // and the result 10 is the sign that something is missing.
    struct Case {
        DWORD size;
        DWORD result;
        std::u16string_view list;  // what the buffer holds, up to its closing double NUL
    };
    for (Case c : {Case{12, 10, u"COM1:\0LPT1\0\0"sv}, Case{13, 12, u"COM1:\0LPT1:\0\0"sv},
                   Case{14, 12, u"COM1:\0LPT1:\0\0"sv}}) {
        WCHAR buffer[16];
        // Filled with a visible character first, so the NULs found afterwards must have been
        // written by the call.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetProfileStringW(u"ports", nullptr, u"", buffer, c.size), c.result) << c.size;
        EXPECT_EQ(std::u16string_view(buffer, c.list.size()), c.list) << c.size;
    }
}

TEST(Win32Profile, WritesAddReplaceAndDeleteKeys)
{
    TestMachine machine;
    // An empty value still makes a key, which is how a port without settings is listed. Writing
    // com3: replaces the value of COM3: instead of adding a second key, and a null value removes
    // the key.
    ASSERT_TRUE(WriteProfileStringW(u"ports", u"COM3:", u""));
    ASSERT_TRUE(WriteProfileStringW(u"ports", u"C:\\out.prn", u""));
    ASSERT_TRUE(WriteProfileStringW(u"ports", u"com3:", u"9600,n,8,1"));
    WCHAR value[40];
    EXPECT_EQ(GetProfileStringW(u"ports", u"COM3:", u"none", value, 40), 10u);
    EXPECT_EQ(std::u16string(value), u"9600,n,8,1");
    ASSERT_TRUE(WriteProfileStringW(u"ports", u"COM3:", nullptr));
    // The default "none" tells a missing key from one whose value is empty.
    GetProfileStringW(u"ports", u"COM3:", u"none", value, 40);
    EXPECT_EQ(std::u16string(value), u"none");
    WCHAR list[64];
    DWORD length = GetProfileStringW(u"ports", nullptr, u"", list, 64);
    // Only the file port is left, so neither the replaced key nor the deleted one stays behind in
    // the list. The length counts the ten characters and their NUL.
    EXPECT_EQ(std::u16string_view(list, length), u"C:\\out.prn\0"sv);
}

// --- Semaphores -----------------------------------------------------------------------------

TEST(Win32Semaphore, NamedOneIsSharedWithAnotherProcess)
{
    TestMachine machine;
    // Two pipes fix the order of the two processes. The child reports on the first one that it
    // holds the semaphore, and then waits on the second until the parent has seen it taken.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Made after the fork, so the child's handle is its own and not an inherited one. The
        // parent can reach the semaphore by its name alone.
        HANDLE held = CreateSemaphoreW(nullptr, 1, 1, u"ZULPOS1Ex");
        bool taken = held && WaitForSingleObject(held, 0) == WAIT_OBJECT_0;
        char signal = taken ? 'y' : 'n';
        (void)!::write(pipeFds[1], &signal, 1);
        (void)!::read(release[0], &signal, 1);
        ReleaseSemaphore(held, 1, nullptr);
        CloseHandle(held);
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(pipeFds[0], &signal, 1), 1);
    ASSERT_EQ(signal, 'y');
    // Opened and not created, so it fails unless the child's semaphore can be found. The wait for
    // the child's signal guarantees that it exists by now.
    HANDLE mine = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, u"ZULPOS1Ex");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_TIMEOUT) << "the other process holds it";
    (void)!::write(release[1], "r", 1);
    // The child needs a moment to wake and release, so this wait has no time limit. It takes the
    // single count, which is why the release below is allowed.
    EXPECT_EQ(WaitForSingleObject(mine, INFINITE), WAIT_OBJECT_0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(ReleaseSemaphore(mine, 1, nullptr));
    CloseHandle(mine);
    for (int fd : {pipeFds[0], pipeFds[1], release[0], release[1]})
        ::close(fd);
}

TEST(Win32Semaphore, CountsNamesAndLifetimeFollowNt)
{
    TestMachine machine;
    SetLastError(sentinel);
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"ZULQXRES"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A newly made semaphore sets the last error to ERROR_SUCCESS, replacing the earlier value.
    // Callers need that to tell it from ERROR_ALREADY_EXISTS, because both cases return a valid
    // handle.
    HANDLE first = CreateSemaphoreW(nullptr, 1, 1, u"ZULQXRES");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateSemaphoreW(nullptr, 1, 1, u"zulqxres");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "names are not case-sensitive";
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "one count for both handles";
    // Starts at -1, so the expected 0, the count before the release, must have been stored by the
    // call.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(second, 1, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(sentinel);
    // The count is back at its maximum of 1, so one more release is refused instead of raising it
    // to 2.
    EXPECT_FALSE(ReleaseSemaphore(first, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    CloseHandle(first);
    CloseHandle(second);
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"ZULQXRES"), nullptr) << "gone with its last handle";
    SetLastError(sentinel);
    // The handle was closed above, so the wait fails with an error. Returning WAIT_TIMEOUT would
    // suggest a semaphore that is merely held by someone else.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// --- Files and devices ----------------------------------------------------------------------

TEST(Win32Files, DriveCIsAFolderOfTheMachine)
{
    TestMachine machine;
    // The folder must exist beforehand: opening a file creates the file but no folders on the way,
    // as the missing-path case in the next test shows.
    std::filesystem::create_directories(machine.root() / "drive_c" / "spool");
    SetLastError(sentinel);
    HANDLE file = CreateFileW(u"C:\\spool\\out.prn", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The sentinel must be gone even though the call succeeded, since OPEN_ALWAYS uses the last
    // error to tell a new file from one that was there.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abcdef", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    CloseHandle(file);

    file = CreateFileW(u"c:\\spool\\out.prn", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "OPEN_ALWAYS tells that the file was there";
    // The file position is still 0, so this cuts away the six old bytes. Without it, writing "xy"
    // would leave "xycdef".
    EXPECT_TRUE(SetEndOfFile(file));
    WriteFile(file, "xy", 2, &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(readFile(machine.root() / "drive_c" / "spool" / "out.prn"), "xy");
}

TEST(Win32Files, OpenFailuresNameTheirCause)
{
    TestMachine machine;
    struct Case {
        const char16_t* name;
        DWORD disposition;
        DWORD error;
    };
    // A missing folder and a missing file have different errors. A folder opened as a file is
    // refused, an empty name counts as a bad path, and an undefined device name is not found even
    // with OPEN_ALWAYS, which creates files and not devices.
    for (Case c : {Case{u"C:\\missing\\x.prn", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
                   Case{u"C:\\absent.prn", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
                   Case{u"C:\\WINNT", OPEN_ALWAYS, ERROR_ACCESS_DENIED}, Case{u"", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
                   Case{u"\\\\.\\NOSUCH", OPEN_ALWAYS, ERROR_FILE_NOT_FOUND}}) {
        SetLastError(sentinel);
        EXPECT_EQ(CreateFileW(c.name, GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << std::string(c.name, c.name + std::u16string_view(c.name).size());
    }
    SetLastError(sentinel);
    // A number that was not handed out as a handle must be looked up and refused, not used as a
    // pointer.
    EXPECT_FALSE(WriteFile(reinterpret_cast<HANDLE>(0x1234), "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Files, FindFirstFileMatchesWithoutRegardToCase)
{
    TestMachine machine;
    std::ofstream(machine.systemDirectory() / "RCPTSG00.DLL") << "x";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(u"C:\\WINNT\\system32\\rcptsg00.dll", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The result carries the name as it is stored on disk, not as it was asked for.
    EXPECT_EQ(std::u16string(data.cFileName), u"RCPTSG00.DLL");
    EXPECT_TRUE(FindClose(find));
    SetLastError(sentinel);
    EXPECT_EQ(FindFirstFileW(u"C:\\WINNT\\system32\\RCPTSF00.DLL", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32DosDevices, NewestDefinitionComesFirstAndRemovalUncoversTheOlder)
{
    TestMachine machine;
    // Definitions of one name form a stack. Defining COM1 again covers the serial port with the
    // spooler's pipe and keeps the old target below it, so that it can come back later.
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"COM1", u"\\Device\\Serial0"));
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"COM1", u"\\Device\\NamedPipe\\Spooler\\COM1"));
    WCHAR targets[128];
    DWORD length = QueryDosDeviceW(u"com1", targets, 128);
    // The targets are listed newest first, each with its NUL, and one more NUL ends the list.
    // Unlike the profile list above, the returned length includes that last one.
    const std::u16string_view both = u"\\Device\\NamedPipe\\Spooler\\COM1\0\\Device\\Serial0\0\0"sv;
    EXPECT_EQ(std::u16string_view(targets, length), both);
    SetLastError(sentinel);
    // One character less than the whole list is refused with 0 and not cut, so a caller has to
    // retry with a larger buffer.
    EXPECT_EQ(QueryDosDeviceW(u"COM1", targets, static_cast<DWORD>(both.size() - 1)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Removing with no target takes away the newest definition. The second removal takes the last
    // one, after which the name is unknown.
    ASSERT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"COM1", nullptr));
    length = QueryDosDeviceW(u"COM1", targets, 128);
    EXPECT_EQ(std::u16string_view(targets, length), u"\\Device\\Serial0\0\0"sv);
    ASSERT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"COM1", nullptr));
    SetLastError(sentinel);
    EXPECT_EQ(QueryDosDeviceW(u"COM1", targets, 128), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32DosDevices, DeviceOpensReachTheRegisteredDevice)
{
    TestMachine machine;
    auto port = std::make_shared<ScriptedPort>(true);
    // The open goes through two names: NONSPOOLED_COM3 is defined as \Device\Serial2, and that is
    // where this port is registered. The test keeps its own pointer to the port to see what
    // arrived.
    registerDevice(u"\\Device\\Serial2", port);
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"NONSPOOLED_COM3", u"\\Device\\Serial2");
    HANDLE file = CreateFileW(u"\\\\.\\NONSPOOLED_COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "ESC@", 4, &written, nullptr));
    port->queueRead("ok");
    char answer[8] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, answer, 8, &read, nullptr));
    // The read returns the two bytes that were queued, although eight were asked for, and the
    // count tells how many are valid.
    EXPECT_EQ(std::string(answer, read), "ok");
    SetLastError(sentinel);
    // Starts at 7 so that the zero expected after the refused control call must have been written
    // by it.
    DWORD returned = 7;
    EXPECT_FALSE(DeviceIoControl(file, 0x160004, nullptr, 0, answer, 1, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(returned, 0u);
    CloseHandle(file);
    EXPECT_EQ(port->written(), "ESC@");
    // Closing the handle must close the device's file as well, or the port would still count one
    // open.
    EXPECT_EQ(port->openFiles(), 0);

    // The error given here reaches the caller through the last error unchanged, so a device that
    // exists but refuses can be told from a name that is not defined.
    port->failNext("open", ERROR_ACCESS_DENIED);
    SetLastError(sentinel);
    EXPECT_EQ(CreateFileW(u"\\\\.\\NONSPOOLED_COM3", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Win32Comm, CommCallsOnAPlainFileFail)
{
    TestMachine machine;
    HANDLE file = CreateFileW(u"C:\\plain.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    COMMTIMEOUTS timeouts{};
    SetLastError(sentinel);
    // The file handle is valid, so the error is about the function and not the handle. Code that
    // tries a comm call can tell by this that it is not talking to a port.
    EXPECT_FALSE(GetCommTimeouts(file, &timeouts));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(file);
}

TEST(Win32Comm, BuildCommDcbReadsTheModeString)
{
    // An accepted text fills the expected members. For a refused one they stay at their defaults
    // and are not compared.
    struct Case {
        const char16_t* text;
        bool ok;
        DWORD baud = 0;
        BYTE parity = 0, size = 0, stop = 0;
        bool xon = false, hardware = false;
    };
    // The last field sets the flow control: x for XON/XOFF, p for hardware, and blank or absent
    // for none. Letters may be in either case, 96 is short for 9600, and 1.5 is a valid number of
    // stop bits. Refused are an unknown parity, 9 data bits, a speed that is no number, a missing
    // stop field and an unknown flow letter.
    const Case cases[] = {
        {u"9600,n,8,1,x", true, 9600, NOPARITY, 8, ONESTOPBIT, true, false},
        {u"9600,n,8,1, ", true, 9600, NOPARITY, 8, ONESTOPBIT, false, false},
        {u"9600,n,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT, false, false},
        {u"96,e,7,2,p", true, 9600, EVENPARITY, 7, TWOSTOPBITS, false, true},
        {u"19200,O,8,1.5,X", true, 19200, ODDPARITY, 8, ONE5STOPBITS, true, false},
        {u"9600,q,8,1", false},
        {u"9600,n,9,1", false},
        {u"fast,n,8,1", false},
        {u"9600,n,8", false},
        {u"9600,n,8,1,z", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        DCB dcb{};
        SetLastError(sentinel);
        EXPECT_EQ(BuildCommDCBW(c.text, &dcb), c.ok ? TRUE : FALSE) << narrow(c.text);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            continue;
        }
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(dcb.ByteSize, c.size);
        EXPECT_EQ(dcb.StopBits, c.stop);
        // Both directions must be on for XON/XOFF to count, and the next line likewise needs CTS,
        // DSR and the DTR handshake together. A partly set mode reads as false, so it fails where
        // true is expected.
        EXPECT_EQ(dcb.fOutX && dcb.fInX, c.xon);
        EXPECT_EQ(dcb.fOutxCtsFlow && dcb.fOutxDsrFlow && dcb.fDtrControl == DTR_CONTROL_HANDSHAKE, c.hardware);
    }
}

TEST(Win32Comm, TtyPortPassesBytesAndSettingsToARealTerminal)
{
    TestMachine machine;
    // A pseudo-terminal stands in for the serial line. The port opens the slave by its name, and
    // the master end is where the printer would be. The slave descriptor kept here lets the test
    // read the terminal settings.
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    registerDevice(u"\\Device\\Serial0", std::make_shared<TtyPort>(name));
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"COM1", u"\\Device\\Serial0");
    HANDLE port = CreateFileW(u"\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    // The current state is read first so that the mode string changes the members it describes and
    // the others keep valid values.
    ASSERT_TRUE(GetCommState(port, &dcb));
    ASSERT_TRUE(BuildCommDCBW(u"9600,n,8,1,x", &dcb));
    ASSERT_TRUE(SetCommState(port, &dcb));
    termios settings{};
    ::tcgetattr(slave, &settings);  // a pty keeps 8 data bits without parity whatever it is told
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_TRUE((settings.c_iflag & IXON) && (settings.c_iflag & IXOFF));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "\x1b@receipt", 9, &written, nullptr));
    char received[16] = {};
    ssize_t got = ::read(master, received, sizeof received);
    EXPECT_EQ(std::string(received, got > 0 ? got : 0), "\x1b@receipt");
    // There is no terminal speed constant for this rate, so the port must refuse it instead of
    // choosing a near one.
    dcb.BaudRate = 12345;
    SetLastError(sentinel);
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(port);
    ::close(master);
    ::close(slave);
}

// --- Device interfaces ----------------------------------------------------------------------

namespace {

// The same GUID appears in text form at the end of the printer paths below. The set functions are
// given this binary form, and the interface is registered under it.
constexpr GUID printerInterfaces{0x5dd901c0, 0xbcf4, 0x11d1, {0x97, 0x38, 0x00, 0x80, 0x29, 0xe6, 0xa5, 0xb3}};
// A second class, used to check that a list for printers leaves out interfaces of another kind.
constexpr GUID otherInterfaces{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
const std::u16string printerPath = u"\\\\?\\usb#vid_0fe6&pid_811e#rc0001#{5dd901c0-bcf4-11d1-9738-008029e6a5b3}";

// A printer behind an interface path: it takes at most `room` bytes, answers reads from `toSend`,
// and answers control code 0x220000 with its status text, cut to the caller's buffer.
struct InterfacePrinter {
    std::string received;
    std::string toSend;
    // Room for the printer's whole life and not for one write, as the bytes already received are
    // subtracted from it. It must not be set below that number, because the subtraction is
    // unsigned.
    DWORD room = 100;
    int openFiles = 0;
};

class InterfacePrinterFile : public DeviceFile {
public:
    // Counts open files on the printer, which outlives the file, so a test can see that closing
    // the handle destroyed this object. The printer is held by reference and must stay alive as
    // long as the file.
    explicit InterfacePrinterFile(InterfacePrinter& printer) : printer_(printer) { ++printer_.openFiles; }
    ~InterfacePrinterFile() override { --printer_.openFiles; }
    DWORD write(const BYTE* data, DWORD size, DWORD& written) override
    {
        // Takes what fits and reports a fault for the rest. With room for 5 and 2 received, a
        // write of 6 stores 3 bytes, sets the count to 3 and returns ERROR_WRITE_FAULT.
        written = std::min(size, printer_.room - static_cast<DWORD>(printer_.received.size()));
        printer_.received.append(reinterpret_cast<const char*>(data), written);
        return written == size ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
    }
    DWORD read(BYTE* buffer, DWORD size, DWORD& read) override
    {
        // Hands out at most what is waiting and removes it. With nothing waiting it succeeds with
        // a count of 0.
        read = static_cast<DWORD>(std::min<std::size_t>(size, printer_.toSend.size()));
        std::copy_n(printer_.toSend.begin(), read, buffer);
        printer_.toSend.erase(0, read);
        return ERROR_SUCCESS;
    }
    DWORD control(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD& returned) override
    {
        // Leaves the count alone for an unknown code, so the zero the test expects then must come
        // from the layer that calls this.
        if (code != 0x220000)
            return ERROR_INVALID_FUNCTION;
        static constexpr std::string_view status = "READY";
        // The status has five characters. A buffer of 2 gets "RE" with ERROR_MORE_DATA, so the
        // caller has valid bytes and knows that there are more.
        returned = std::min(outSize, static_cast<DWORD>(status.size()));
        std::copy_n(status.begin(), returned, static_cast<char*>(out));
        return returned == status.size() ? ERROR_SUCCESS : ERROR_MORE_DATA;
    }

private:
    InterfacePrinter& printer_;
};

// The path of the index-th interface of the set, read the documented way: once for the size,
// then into a buffer of that size.
std::u16string interfacePath(HDEVINFO set, const SP_DEVICE_INTERFACE_DATA& data)
{
    // The function takes a pointer to non-const data, so it works on a copy and the caller's
    // element stays as it was.
    SP_DEVICE_INTERFACE_DATA copy = data;
    DWORD required = 0;
    SetLastError(sentinel);
    // Asked without a buffer, the call fails on purpose and leaves the needed size in required.
    // ERROR_INSUFFICIENT_BUFFER marks the expected failure, while another error would mean that
    // the size cannot be used.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &copy, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Dividing by 8 and adding 1 gives at least the required bytes, in elements that are aligned
    // for the structure.
    std::vector<std::uint64_t> storage(required / 8 + 1);  // aligned for the structure
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // cbSize is the size of the fixed structure, not of the buffer. The buffer's length is passed
    // separately.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &copy, detail, required, nullptr, nullptr)) {
        ADD_FAILURE() << "detail call failed with " << GetLastError();
        return {};
    }
    std::u16string path = detail->DevicePath;
    // The size counts bytes up to the path, then two for each character and two for the NUL.
    EXPECT_EQ(required, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(WCHAR));
    return path;
}

// The paths a new set of the class lists, in order.
std::vector<std::u16string> listedPaths(const GUID& interfaceClass)
{
    HDEVINFO set = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> paths;
    // cbSize must be filled in before the first enumeration, because a wrong size is refused.
    SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, i, &data); ++i) {
        EXPECT_EQ(std::memcmp(&data.InterfaceClassGuid, &interfaceClass, sizeof(GUID)), 0);
        EXPECT_EQ(data.Flags, SPINT_ACTIVE);
        paths.push_back(interfacePath(set, data));
    }
    // The loop ends on any failure, so this makes sure that it ended because the list was
    // finished.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return paths;
}

}  // namespace

TEST(Win32DeviceInterfaces, InterfacePathsGoWholeToTheOpenerAndCallsReachItsFile)
{
    TestMachine machine;
    InterfacePrinter printer;
    std::vector<std::pair<std::u16string, DWORD>> opens;
    // The opener is given the whole path and either returns a file or sets the error and returns
    // null. It refers to locals of this test, so it must be removed before they go, which the end
    // of the test does.
    setDevicePathOpener([&](const std::u16string& path, DWORD access, DWORD& error) -> std::unique_ptr<DeviceFile> {
        opens.emplace_back(path, access);
        if (!path.starts_with(printerPath)) {
            error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        return std::make_unique<InterfacePrinterFile>(printer);
    });
    // The part after the interface path names something within the device. The simulation must
    // pass it on untouched, and the opener accepts it because it compares just the beginning.
    const std::u16string name = printerPath + u"\\XA";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].first, name);
    EXPECT_EQ(opens[0].second, GENERIC_READ | GENERIC_WRITE);

    // Starts at 99 so that the count of 2 must come from the write.
    DWORD count = 99;
    EXPECT_TRUE(WriteFile(file, "\x1b@", 2, &count, nullptr));
    EXPECT_EQ(count, 2u);
    printer.toSend = "\x10\x04";
    char buffer[8] = {};
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "\x10\x04");
    EXPECT_TRUE(DeviceIoControl(file, 0x220000, nullptr, 0, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "READY");

    // Failures come back through the last error, with what the device did do counted.
    printer.room = 5;
    SetLastError(sentinel);
    EXPECT_FALSE(WriteFile(file, "abcdef", 6, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(printer.received, "\x1b@abc");
    SetLastError(sentinel);
    EXPECT_FALSE(DeviceIoControl(file, 0x220000, nullptr, 0, buffer, 2, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(std::string(buffer, count), "RE");
    SetLastError(sentinel);
    EXPECT_FALSE(DeviceIoControl(file, 0x220004, nullptr, 0, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(count, 0u);
    // After closing, the count of open files is 0 again, so the handle owned the file object the
    // opener returned.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(printer.openFiles, 0);

    // A path the opener does not serve, and any path once there is no opener.
    SetLastError(sentinel);
    EXPECT_EQ(CreateFileW(u"\\\\?\\usb#vid_0000#x#{00}", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The refused path did reach the opener and was recorded as the second open. Once the opener
    // is removed the number stays at 2, so the next failure comes from the simulation itself.
    EXPECT_EQ(opens.size(), 2u);
    setDevicePathOpener({});
    SetLastError(sentinel);
    EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(opens.size(), 2u);
}

TEST(Win32DeviceInterfaces, OpenerRefusalsKeepTheirError)
{
    TestMachine machine;
    struct Case {
        DWORD refusal;
        DWORD error;
    };
    // The opener's own error is passed on. If it returns null and leaves success as the error,
    // ERROR_GEN_FAILURE takes its place, so a failed open does not report success.
    for (Case c : {Case{ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}, Case{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
                   Case{ERROR_SUCCESS, ERROR_GEN_FAILURE}}) {  // a refusal without a reason
        // The case is captured by value because the opener stays installed after this turn of the
        // loop has ended.
        setDevicePathOpener([c](const std::u16string&, DWORD, DWORD& error) -> std::unique_ptr<DeviceFile> {
            error = c.refusal;
            return nullptr;
        });
        SetLastError(sentinel);
        EXPECT_EQ(CreateFileW(printerPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(Win32DeviceInterfaces, SetsListTheClassAsItWasWhenMade)
{
    TestMachine machine;
    const std::u16string second = u"\\\\?\\usb#vid_0fe6&pid_811e#rc0002#{5dd901c0-bcf4-11d1-9738-008029e6a5b3}";
    const std::u16string third = u"\\\\?\\usb#vid_0fe6&pid_811e#rc0003#{5dd901c0-bcf4-11d1-9738-008029e6a5b3}";
    // Two printers are registered with an interface of another class between them. The list must
    // give the two in the order of their registration and skip the other one.
    registerDeviceInterface(printerInterfaces, printerPath);
    registerDeviceInterface(otherInterfaces, u"\\\\?\\root#other#0000#{12345678-1234-5678-0102-030405060708}");
    registerDeviceInterface(printerInterfaces, second);
    EXPECT_EQ(listedPaths(printerInterfaces), (std::vector{printerPath, second}));

    // The set is made before one printer is added and another removed. It is a snapshot, so index
    // 0 still gives the removed printer and index 2 is past the end.
    HDEVINFO set = SetupDiGetClassDevsW(&printerInterfaces, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    registerDeviceInterface(printerInterfaces, third);
    unregisterDeviceInterface(printerPath);
    SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &printerInterfaces, 0, &data));
    EXPECT_EQ(interfacePath(set, data), printerPath) << "the set keeps what it listed";
    SetLastError(sentinel);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &printerInterfaces, 2, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    SetLastError(sentinel);
    // The handle was destroyed just above, so a second destroy is refused as an invalid handle.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A new set sees both changes: the first printer is gone and the third comes after the second.
    EXPECT_EQ(listedPaths(printerInterfaces), (std::vector{second, third}));
    // A class without interfaces gives a valid set that is empty, and not a failure. listedPaths
    // checks both.
    const GUID noInterfaces{0xabcdef01, 0, 0, {}};
    EXPECT_TRUE(listedPaths(noInterfaces).empty());
}

TEST(Win32DeviceInterfaces, DetailBuffersFollowTheDocumentedSizes)
{
    TestMachine machine;
    registerDeviceInterface(printerInterfaces, printerPath);
    HDEVINFO set = SetupDiGetClassDevsW(&printerInterfaces, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    // One byte less than the true size is refused before anything is listed. The same variable
    // works once its size is put right.
    SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA) - 1, {}, 0, 0};
    SetLastError(sentinel);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &printerInterfaces, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &printerInterfaces, 0, &data));

    const auto fixedPart = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath));
    // The path has 71 characters, so with its NUL it takes 144 bytes. Added to the four bytes
    // before DevicePath, that makes 148.
    const auto needed = static_cast<DWORD>(fixedPart + (printerPath.size() + 1) * sizeof(WCHAR));
    struct Case {
        DWORD cbSize;
        DWORD bufferSize;
        DWORD error;
    };
    // The structure's size must be 8. The size and the room for at least a NUL are checked first
    // and give ERROR_INVALID_USER_BUFFER. A well-formed buffer that is one character short gives
    // ERROR_INSUFFICIENT_BUFFER.
    for (Case c : {Case{6, needed, ERROR_INVALID_USER_BUFFER},  // the 32-bit size
                   Case{needed, needed, ERROR_INVALID_USER_BUFFER},  // the buffer's size
                   Case{8, fixedPart + 1, ERROR_INVALID_USER_BUFFER},  // no room for a NUL
                   Case{8, needed - 2, ERROR_INSUFFICIENT_BUFFER}}) {
        std::vector<std::uint64_t> storage(needed / 8 + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = c.cbSize;
        DWORD required = 0;
        SetLastError(sentinel);
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, c.bufferSize, &required, nullptr));
        EXPECT_EQ(GetLastError(), c.error) << c.cbSize << " " << c.bufferSize;
        // The needed size is checked just for a buffer that is too short, the one case here in
        // which the caller is meant to retry with it.
        if (c.error == ERROR_INSUFFICIENT_BUFFER) {
            EXPECT_EQ(required, needed);
        }
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));

    SetLastError(sentinel);
    EXPECT_EQ(SetupDiGetClassDevsW(&printerInterfaces, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE)
        << "only interface lists are kept";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// --- Libraries and resources ----------------------------------------------------------------

TEST(Win32Resources, ScriptsAreReadStrictly)
{
    EXPECT_TRUE(parseResources("KOVA-RESOURCES 1\nstring 31 Cancel\n").has_value());
    // One rule is broken at a time: an empty text, a missing first line, an id that is no number,
    // a control outside a dialog, an unknown kind of control, an id above the 65535 that sixteen
    // bits hold, and an unknown keyword. A single bad line makes the whole script fail.
    for (const char* bad : {"", "string 31 Cancel\n", "KOVA-RESOURCES 1\nstring x Cancel\n",
                            "KOVA-RESOURCES 1\ncontrol 1 button\n", "KOVA-RESOURCES 1\ndialog 1 T\ncontrol 2 slider\n",
                            "KOVA-RESOURCES 1\nstring 70000 big\n", "KOVA-RESOURCES 1\nicon 3 x\n"})
        EXPECT_FALSE(parseResources(bad).has_value()) << bad;
}

TEST(Win32Resources, ResourceLibraryStringsLoadByNumber)
{
    TestMachine machine;
    // The doubled backslash writes a backslash and an n into the file. The loader has to turn the
    // pair into a line break, which the text loaded below as string 52 shows.
    std::ofstream(machine.systemDirectory() / "RCPTSE00.DLL") << "KOVA-RESOURCES 1\n# texts\nstring 32 Caption\nstring 52 Bad name: %s\\nTry again\n";
    // A bare name is looked for in the system directory. The full path in other letters must lead
    // to the same module.
    HMODULE library = LoadLibraryW(u"RCPTSE00.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(LoadLibraryW(u"C:\\WINNT\\system32\\rcptse00.dll"), library) << "one module, counted twice";
    WCHAR text[8];
    // Seven characters and the NUL just fill the buffer of eight. The result does not count the
    // NUL.
    EXPECT_EQ(LoadStringW(library, 32, text, 8), 7);
    EXPECT_EQ(std::u16string(text), u"Caption");
    EXPECT_EQ(LoadStringW(library, 32, text, 4), 3) << "cut to fit with its NUL";
    EXPECT_EQ(std::u16string(text), u"Cap");
    WCHAR longer[64];
    LoadStringW(library, 52, longer, 64);
    EXPECT_EQ(std::u16string(longer), u"Bad name: %s\nTry again");
    SetLastError(sentinel);
    EXPECT_EQ(LoadStringW(library, 99, text, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // A library made of resources has no functions, so looking one up gives null although the load
    // succeeded.
    EXPECT_EQ(GetProcAddress(library, "DllEntryPoint"), nullptr);
    // The library was loaded twice, so two calls succeed, and the third finds a handle that is no
    // longer valid.
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_TRUE(FreeLibrary(library));
    SetLastError(sentinel);
    EXPECT_FALSE(FreeLibrary(library));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(sentinel);
    EXPECT_EQ(LoadLibraryW(u"RCPTSX00.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Win32Strings, WsprintfFormatsTheWaysTheTextsUse)
{
    // Larger than the 1024 characters wsprintfW may write, so the cut at the end of this test
    // comes from the function's own limit.
    WCHAR out[1100];
    // %04X pads with zeros to four digits, so 0x7E becomes 007E. %x gives small letters without
    // padding, and %% prints one percent sign without using an argument.
    wsprintfW(out, u"Error=%04X:%04X\n(%s) %d%% %u %x", 0xC000u, 0x7Eu, u"RCPTSE00.DLL", -5, 7u, 255u);
    EXPECT_EQ(std::u16string(out), u"Error=C000:007E\n(RCPTSE00.DLL) -5% 7 ff");
    std::u16string longText(2000, u'a');
    EXPECT_EQ(wsprintfW(out, u"%s", longText.c_str()), 1023) << "output stops at 1024 characters with the NUL";
}

TEST(Win32Strings, SystemTextsForKnownErrorsOnly)
{
    WCHAR text[256];
    EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, 0,
                             text, 256, nullptr), 0u);
    // The number has no system text. The call returns 0 with its own error, so callers can fall
    // back to showing the bare number.
    SetLastError(sentinel);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 4242, 0, text, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

// --- Dialogs and message boxes --------------------------------------------------------------

namespace {

// These variables are global because the hook and the dialog procedure are plain functions called
// with fixed arguments and can capture nothing from the test.
UINT helpMessage;
HHOOK hook;
std::vector<std::u16string> events;

// Sees the dialog's messages before they are dispatched. F1 pressed in a control becomes the help
// message for the dialog that is its parent, with the control as wParam. Returning TRUE swallows
// the key, and everything else goes on to the next hook.
LRESULT CALLBACK f1Hook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && message->message == WM_KEYDOWN && message->wParam == VK_F1) {
        PostMessageW(GetParent(message->hwnd), helpMessage, reinterpret_cast<WPARAM>(message->hwnd), 0);
        return TRUE;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

INT_PTR CALLBACK nameDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // Compared outside the switch because the number is handed out at run time and cannot be a
    // case label.
    if (message == helpMessage) {
        events.push_back(u"help");
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextW(dialog, u"Name");
        // Limits what a user can type into the field, so "LPT1:" is kept as "LPT1".
        SendDlgItemMessageW(dialog, 10, EM_LIMITTEXT, 4, 0);
        // The hook is set when the dialog starts and removed in WM_DESTROY. If it stayed, it would
        // go on catching F1 in later dialogs of this thread.
        hook = SetWindowsHookExW(WH_MSGFILTER, f1Hook, nullptr, GetCurrentThreadId());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            WCHAR text[16];
            GetDlgItemTextW(dialog, 10, text, 16);
            events.push_back(text);
            // The value given here is what DialogBoxParamW returns. Cancel gives 0, which is
            // neither IDOK nor the -1 that stands for a failure.
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
        }
        return TRUE;
    case WM_DESTROY:
        UnhookWindowsHookEx(hook);
        events.push_back(u"destroy");
        return TRUE;
    }
    return FALSE;
}

}  // namespace

TEST(Win32Dialogs, ScriptedUserTypesPressesF1AndConfirms)
{
    TestMachine machine;
    std::ofstream(machine.systemDirectory() / "DLG.DLL")
        << "KOVA-RESOURCES 1\ndialog 7 Template title\ncontrol 10 edit\ncontrol 1 button OK\ncontrol 2 button Cancel\n";
    HMODULE library = LoadLibraryW(u"DLG.DLL");
    ASSERT_NE(library, nullptr);
    helpMessage = RegisterWindowMessageW(u"Some Help Message");
    // Registering the same text again gives the same number, whatever the case. Programs that
    // agree on the text can thus exchange the message.
    EXPECT_EQ(RegisterWindowMessageW(u"some help message"), helpMessage);
    events.clear();

    SetLastError(sentinel);
    // No ScriptedUser exists yet, so the dialog cannot be answered and the call fails instead of
    // waiting. Creating one below is what lets dialogs run.
    EXPECT_EQ(DialogBoxParamW(library, MAKEINTRESOURCEW(7), nullptr, nameDialog, 0), -1) << "nobody to show it to";
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    ScriptedUser user;
    std::u16string title;
    // The steps run once the dialog is open, after WM_INITDIALOG, so the title read here is the
    // one the procedure set and not the template's.
    user.onDialog([&](Dialog& dialog) {
        title = dialog.title();
        dialog.type(10, u"LPT1:");
        dialog.pressKey(10, VK_F1);
        dialog.click(IDOK);
    });
    EXPECT_EQ(DialogBoxParamW(library, MAKEINTRESOURCEW(7), nullptr, nameDialog, 0), IDOK);
    EXPECT_EQ(title, u"Name");
    // Help comes first because F1 was pressed before OK. The text is recorded when OK is clicked,
    // and WM_DESTROY arrives after EndDialog.
    EXPECT_EQ(events, (std::vector<std::u16string>{u"help", u"LPT1", u"destroy"})) << "the field keeps at most 4 characters";
    EXPECT_EQ(user.dialogs, std::vector<int>{7});

    SetLastError(sentinel);
    // The library has no dialog 8. This fails for the missing template even though a user is
    // present, unlike the first call.
    EXPECT_EQ(DialogBoxParamW(library, MAKEINTRESOURCEW(8), nullptr, nameDialog, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    FreeLibrary(library);
}

TEST(Win32Dialogs, MessageBoxesAreRecordedAndAnswered)
{
    SetLastError(sentinel);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OK), 0) << "nobody to show it to";
    ScriptedUser user;
    // A box with a single OK button needs no prepared answer.
    EXPECT_EQ(MessageBoxW(nullptr, u"one", u"c", MB_OK | MB_ICONERROR), IDOK);
    // An answer serves one question: the second box uses it up, and the third, which also offers a
    // choice, gets 0.
    user.answer(IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"two", u"c", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"three", u"c", MB_OKCANCEL), 0) << "a question without an answer";
    // Three boxes are recorded, including the one that got no answer. The one shown before the
    // user existed is not among them.
    ASSERT_EQ(user.messages.size(), 3u);
    EXPECT_EQ(user.messages[1].text, u"two");
    EXPECT_EQ(user.messages[1].style, MB_OKCANCEL | MB_ICONWARNING);
}

TEST(Win32Dialogs, ThreadInputAttachesOnlyToAnotherThread)
{
    // The owner window belongs to another thread, as a window of another program would, since
    // attaching a thread's input to itself makes no sense.
    HWND owner = createOwnerWindow();
    DWORD ownerThread = GetWindowThreadProcessId(owner, nullptr);
    EXPECT_NE(ownerThread, GetCurrentThreadId());
    EXPECT_TRUE(AttachThreadInput(GetCurrentThreadId(), ownerThread, TRUE));
    // Attaching and detaching must be paired, and the count of attached inputs shows whether one
    // was left over.
    EXPECT_EQ(attachedInputs(), 1);
    EXPECT_TRUE(AttachThreadInput(GetCurrentThreadId(), ownerThread, FALSE));
    EXPECT_EQ(attachedInputs(), 0);
    // A null window has no thread, so the number passed on is not that of a running thread and
    // attaching fails.
    EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), GetWindowThreadProcessId(nullptr, nullptr), TRUE));
    destroyWindow(owner);
}

namespace {

std::vector<std::string> sheetEvents;
bool refuseLeaving = false;
// Pairs of a control id and its help topic, closed by a pair of zeros: control 10 has topic 500
// and control 11 has topic 501.
const DWORD pageHelp[] = {10, 500, 11, 501, 0, 0};

// One procedure serves both pages of the sheet. It records the notifications it gets as short
// texts, so that the test can compare their order in one list.
INT_PTR CALLBACK sheetPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // For a page, lParam points to the PROPSHEETPAGEW it was made from. That structure's own
        // lParam holds the page number, which is kept in the window's user data because later
        // messages do not bring it.
        auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        sheetEvents.push_back("init " + std::to_string(sheetPage->lParam));
        SetWindowLongPtrW(page, GWLP_USERDATA, sheetPage->lParam);
        // The entries are numbered from 0 in the order they are added, so selecting entry 1 below
        // means "05".
        SendDlgItemMessageW(page, 12, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"none"));
        SendDlgItemMessageW(page, 12, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"05"));
        std::u16string name = u"Name", value = u"Value";
        LVCOLUMNW column{LVCF_TEXT, 0, 0, name.data(), 0, 0};
        SendDlgItemMessageW(page, 13, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        column.pszText = value.data();
        SendDlgItemMessageW(page, 13, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
        for (int row = 0; row < 2; ++row) {
            std::u16string text = row ? u"IRQ" : u"I/O", cell = row ? u"07" : u"0378";
            // The item carries the text of the first column. The second column is filled by
            // another message, which needs the row to exist already.
            LVITEMW item{LVIF_TEXT, row, 0, 0, 0, text.data(), 0};
            SendDlgItemMessageW(page, 13, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            item.iSubItem = 1;
            item.pszText = cell.data();
            SendDlgItemMessageW(page, 13, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
        EnableWindow(GetDlgItem(page, 14), FALSE);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        auto number = std::to_string(GetWindowLongPtrW(page, GWLP_USERDATA));
        // The selected row is asked from the list, searching from -1, that is from the start. The
        // double click must therefore have selected its row before this notice arrives.
        if (header->code == NM_DBLCLK)
            sheetEvents.push_back("double " + std::to_string(SendDlgItemMessageW(page, 13, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
        else if (header->code == PSN_SETACTIVE)
            sheetEvents.push_back("active " + number);
        else if (header->code == PSN_KILLACTIVE) {
            sheetEvents.push_back("leave " + number);
            // A dialog procedure returns whether it handled a message, so the real answer goes
            // into DWLP_MSGRESULT. A nonzero value keeps the page in front and stops the sheet
            // from closing.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, refuseLeaving);
        } else if (header->code == PSN_APPLY)
            sheetEvents.push_back("apply " + number);
        return TRUE;
    }
    case WM_COMMAND:
        // The high word of wParam is the kind of notice and the low word the control. Reading the
        // state from the control itself shows that it was updated before the notice was sent.
        if (HIWORD(wParam) == CBN_SELCHANGE)
            sheetEvents.push_back("combo " + std::to_string(SendDlgItemMessageW(page, 12, CB_GETCURSEL, 0, 0)));
        else if (HIWORD(wParam) == BN_CLICKED)
            sheetEvents.push_back("click " + std::to_string(LOWORD(wParam)) + " " + std::to_string(SendDlgItemMessageW(page, 11, BM_GETCHECK, 0, 0)));
        else if (HIWORD(wParam) == EN_UPDATE)
            sheetEvents.push_back("update");
        return TRUE;
    case WM_HELP:
        // WinHelpW looks up the control's id in the pairs. Control 12 has no entry, which the test
        // sees as topic 0.
        WinHelpW(static_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle), u"X.HLP", HELP_WM_HELP,
                 reinterpret_cast<ULONG_PTR>(pageHelp));
        return TRUE;
    case WM_DESTROY:
        sheetEvents.push_back("destroy " + std::to_string(GetWindowLongPtrW(page, GWLP_USERDATA)));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

TEST(Win32Dialogs, PropertySheetPagesNotifyAndControlsAnswer)
{
    TestMachine machine;
    std::ofstream(machine.systemDirectory() / "SHEET.DLL")
        << "KOVA-RESOURCES 1\ndialog 20 page\ncontrol 10 edit\ncontrol 11 checkbox Use\ncontrol 12 combobox\n"
           "control 13 listview\ncontrol 14 button Off\n";
    HMODULE library = LoadLibraryW(u"SHEET.DLL");
    ASSERT_NE(library, nullptr);
    // Both pages use the same template and procedure and differ in title and number, so the events
    // tell which of them was addressed.
    PROPSHEETPAGEW pages[2] = {{sizeof(PROPSHEETPAGEW), PSP_USETITLE, library, MAKEINTRESOURCEW(20), u"One", sheetPage, 1},
                               {sizeof(PROPSHEETPAGEW), PSP_USETITLE, library, MAKEINTRESOURCEW(20), u"Two", sheetPage, 2}};
    PROPSHEETHEADERW header{sizeof(PROPSHEETHEADERW), PSH_PROPSHEETPAGE, nullptr, library, u"Settings", 2, 0, pages};
    // Without PSH_NOAPPLYNOW the sheet would need an Apply button, which is refused before a page
    // is made. The flag is added below for the calls that should work.
    SetLastError(sentinel);
    EXPECT_EQ(PropertySheetW(&header), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << "no Apply Now button here";
    header.dwFlags |= PSH_NOAPPLYNOW;

    ScriptedUser user;
    sheetEvents.clear();
    refuseLeaving = false;
    user.onDialog([&](Dialog& sheet) {
        EXPECT_EQ(sheet.title(), u"Settings");
        EXPECT_EQ(sheet.pages(), (std::vector<std::u16string>{u"One", u"Two"}));
        EXPECT_EQ(sheet.rows(13), (std::vector<std::vector<std::u16string>>{{u"I/O", u"0378"}, {u"IRQ", u"07"}}));
        sheet.click(14);  // disabled: nothing
        sheet.click(11);
        EXPECT_TRUE(sheet.checked(11));
        sheet.select(12, 1);
        EXPECT_EQ(sheet.selection(12), 1);
        sheet.doubleClick(13, 1);
        sheet.type(10, u"x");
        sheet.pressKey(11, VK_F1);
        sheet.pressKey(12, VK_F1);
        // Page two is created now and not when the sheet opens, so its "init 2" comes after "leave
        // 1" in the list.
        sheet.selectPage(1);
        EXPECT_EQ(sheet.templateId(), 20);
        // The first OK is refused by the active page, so the sheet stays open and nothing is
        // applied. The second one goes through.
        refuseLeaving = true;
        sheet.click(IDOK);
        EXPECT_FALSE(sheet.ended()) << "the page kept the focus";
        refuseLeaving = false;
        sheet.click(IDOK);
    });
    EXPECT_EQ(PropertySheetW(&header), 1);
    // "leave 2" appears twice, for the refused OK and the accepted one. Both pages made are then
    // applied and destroyed in order. The disabled button leaves no trace, and the combo box
    // reports the entry selected.
    EXPECT_EQ(sheetEvents, (std::vector<std::string>{"init 1", "active 1", "click 11 1", "combo 1", "double 1", "update",
                                                     "leave 1", "init 2", "active 2", "leave 2", "leave 2", "apply 1",
                                                     "apply 2", "destroy 1", "destroy 2"}));
    // F1 was pressed on controls 11 and 12, which gives two requests in that order.
    ASSERT_EQ(user.help.size(), 2u);
    EXPECT_EQ(user.help[0].command, HELP_WM_HELP);
    EXPECT_EQ(user.help[0].data, 501u) << "the topic of the control's id";
    EXPECT_EQ(user.help[1].data, 0u) << "a control without a topic";
    EXPECT_EQ(user.dialogs, (std::vector<int>{20, 20}));

    sheetEvents.clear();
    // Cancel returns 0 where OK returned 1. The second page was not visited this time, so it gets
    // neither an init nor a destroy.
    user.onDialog([](Dialog& sheet) { sheet.click(IDCANCEL); });
    EXPECT_EQ(PropertySheetW(&header), 0);
    EXPECT_EQ(sheetEvents, (std::vector<std::string>{"init 1", "active 1", "destroy 1"}))
        << "Reset goes to the one page made; no apply";
    FreeLibrary(library);
}

TEST(Win32Services, FullAccessToTheServiceManagerNeedsAnAdministrator)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(CloseServiceHandle(manager));
    // The setting is not tied to a machine object, so it must be put back at the end, or later
    // tests would run without rights.
    setAdministrator(false);
    SetLastError(sentinel);
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(manager, nullptr) << "connecting needs no rights";
    CloseServiceHandle(manager);
    setAdministrator(true);
}

namespace {

// The names differ from call to call but the driver file does not, so whether a start succeeds
// depends on that one file being there. The caller has to close the handle.
SC_HANDLE createDriver(SC_HANDLE manager, const char16_t* name, DWORD start)
{
    return CreateServiceW(manager, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, start, SERVICE_ERROR_NORMAL,
                          u"C:\\WINNT\\system32\\Drivers\\scan.SYS", nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Gives 0 when the query fails, which is not a service state, so a comparison with a real state
// fails too.
DWORD serviceState(SC_HANDLE service)
{
    SERVICE_STATUS status{};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

// A driver is present as long as its key is, so the tests look here to see whether a deletion has
// really happened.
bool serviceKeyExists(const char16_t* name)
{
    HKEY key;
    std::u16string path = u"SYSTEM\\CurrentControlSet\\Services\\" + std::u16string(name);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

TEST(Win32Services, ADriverIsItsRegistryKeyAndDeletionWhileRunningWaitsForTheRestart)
{
    TestMachine machine;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = createDriver(manager, u"scan", SERVICE_AUTO_START);
    ASSERT_NE(service, nullptr);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\scan", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, start = 0, size = sizeof start;
    EXPECT_EQ(RegQueryValueExW(key, u"Start", nullptr, &type, reinterpret_cast<LPBYTE>(&start), &size), ERROR_SUCCESS);
    EXPECT_EQ(start, SERVICE_AUTO_START);
    WCHAR image[MAX_PATH] = {};
    size = sizeof image;
    EXPECT_EQ(RegQueryValueExW(key, u"ImagePath", nullptr, &type, reinterpret_cast<LPBYTE>(image), &size), ERROR_SUCCESS);
    // The path is stored as a string that may hold variables. A reader that accepts REG_SZ alone
    // would not recognise it.
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(std::u16string(image), u"C:\\WINNT\\system32\\Drivers\\scan.SYS");
    RegCloseKey(key);

    SetLastError(sentinel);
    // Service names ignore case, so SCAN is the driver that is already there.
    EXPECT_EQ(createDriver(manager, u"SCAN", SERVICE_AUTO_START), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "the driver's binary is not there yet";
    std::ofstream(machine.systemDirectory() / "Drivers" / "scan.SYS") << "driver";
    EXPECT_TRUE(StartServiceW(service, 0, nullptr));
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    // The child makes its own handles and reads the state by name, so the running state must be
    // kept for the machine and not in this process.
    EXPECT_EQ(inChildProcess([] {
        SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        return serviceState(OpenServiceW(m, u"scan", SERVICE_QUERY_STATUS)) == SERVICE_RUNNING ? 0 : 1;
    }), 0) << "another program sees the running driver";

    // Deleting succeeds although the driver still runs, but the key stays and the driver is
    // marked. Until the restart a second delete and a new driver of the same name are both
    // refused, so an installer has to ask for the restart first.
    EXPECT_TRUE(DeleteService(service));
    EXPECT_TRUE(serviceKeyExists(u"scan")) << "a running driver is only marked";
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_EQ(createDriver(manager, u"scan", SERVICE_AUTO_START), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    CloseServiceHandle(service);
    restartMachine();
    EXPECT_FALSE(serviceKeyExists(u"scan"));
    EXPECT_EQ(OpenServiceW(manager, u"scan", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(manager);
}

TEST(Win32Services, StopAndDeleteAndTheStateARestartGives)
{
    TestMachine machine;
    std::ofstream(machine.systemDirectory() / "Drivers" / "scan.SYS") << "driver";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // Both use the driver file written above. After the restart the automatic one runs and the one
    // started on demand does not, which shows that the start type decides.
    CloseServiceHandle(createDriver(manager, u"auto", SERVICE_AUTO_START));
    CloseServiceHandle(createDriver(manager, u"demand", SERVICE_DEMAND_START));
    restartMachine();
    SC_HANDLE autoStart = OpenServiceW(manager, u"auto", SERVICE_ALL_ACCESS);
    SC_HANDLE demand = OpenServiceW(manager, u"demand", SERVICE_ALL_ACCESS);
    EXPECT_EQ(serviceState(autoStart), SERVICE_RUNNING);
    EXPECT_EQ(serviceState(demand), SERVICE_STOPPED);

    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(autoStart, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(autoStart, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    // The driver was stopped first, so its key goes during this call, although the handle is still
    // open.
    EXPECT_TRUE(DeleteService(autoStart));
    EXPECT_FALSE(serviceKeyExists(u"auto")) << "a stopped driver goes at once";

    // The rights asked for when opening bind the handle: this one may query but not delete, even
    // for an administrator.
    SC_HANDLE queryOnly = OpenServiceW(manager, u"demand", SERVICE_QUERY_STATUS);
    EXPECT_FALSE(DeleteService(queryOnly));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    setAdministrator(false);
    EXPECT_EQ(OpenServiceW(manager, u"demand", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    setAdministrator(true);
    // The handle of the deleted driver is closed like the others and must still be valid for that.
    for (SC_HANDLE handle : {autoStart, demand, queryOnly, manager})
        EXPECT_TRUE(CloseServiceHandle(handle));
}

TEST(Win32Files, DelayedMovesWaitForTheRestartAndNeedAnAdministrator)
{
    TestMachine machine;
    const auto folder = machine.systemDirectory();
    std::ofstream(folder / "LIB.DLL") << "old";
    std::ofstream(folder / "LIB.000") << "new";
    std::ofstream(folder / "GONE.DLL") << "gone";
    EXPECT_TRUE(MoveFileExW(u"C:\\WINNT\\system32\\LIB.000", u"C:\\WINNT\\system32\\LIB.DLL",
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExW(u"C:\\WINNT\\system32\\GONE.DLL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // The call has only noted the move, so the old library is still in use until the restart.
    EXPECT_EQ(readFile(folder / "LIB.DLL"), "old");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    WCHAR list[256] = {};
    DWORD size = sizeof list, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<LPBYTE>(list), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(std::u16string(list, size / 2),
              u"\\??\\C:\\WINNT\\system32\\LIB.000\0!\\??\\C:\\WINNT\\system32\\LIB.DLL\0"
              u"\\??\\C:\\WINNT\\system32\\GONE.DLL\0\0\0"s) << "an empty target deletes; the list ends in one more NUL";

    setAdministrator(false);
    SetLastError(sentinel);
    EXPECT_FALSE(MoveFileExW(u"C:\\WINNT\\system32\\LIB.DLL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    setAdministrator(true);

    // Carries out the noted moves: the new file takes the library's name, the file without a
    // target is deleted, and the list is removed so that the next restart does not repeat them.
    // The key opened before stays usable.
    restartMachine();
    EXPECT_EQ(readFile(folder / "LIB.DLL"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "LIB.000"));
    EXPECT_FALSE(std::filesystem::exists(folder / "GONE.DLL"));
    EXPECT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(Win32Files, CopyMoveAndDeleteFollowTheirFlags)
{
    TestMachine machine;
    const auto folder = machine.systemDirectory();
    std::ofstream(folder / "A.TXT") << "a";
    // Set far back, so a copy that keeps the source's time can be told from one stamped with the
    // present time.
    std::filesystem::last_write_time(folder / "A.TXT", std::filesystem::file_time_type::clock::now() - 100h);
    // TRUE forbids replacing an existing target. The first copy succeeds because B.TXT is not
    // there yet, and the same call then fails.
    EXPECT_TRUE(CopyFileW(u"C:\\WINNT\\system32\\a.txt", u"C:\\WINNT\\system32\\B.TXT", TRUE));
    EXPECT_EQ(std::filesystem::last_write_time(folder / "B.TXT"), std::filesystem::last_write_time(folder / "A.TXT"));
    EXPECT_FALSE(CopyFileW(u"C:\\WINNT\\system32\\A.TXT", u"C:\\WINNT\\system32\\B.TXT", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(CopyFileW(u"C:\\WINNT\\system32\\NONE.TXT", u"C:\\WINNT\\system32\\C.TXT", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Without a flag a move does not replace its target. Here the error is ERROR_ALREADY_EXISTS,
    // while a refused copy gives ERROR_FILE_EXISTS.
    EXPECT_FALSE(MoveFileExW(u"C:\\WINNT\\system32\\A.TXT", u"C:\\WINNT\\system32\\B.TXT", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(u"C:\\WINNT\\system32\\A.TXT", u"C:\\WINNT\\system32\\B.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributesW(u"C:\\WINNT\\system32\\A.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"C:\\WINNT\\system32\\Drivers"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(u"C:\\WINNT\\system32\\B.TXT"));
    EXPECT_FALSE(DeleteFileW(u"C:\\WINNT\\system32\\B.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32Registry, KeysWithSubkeysStayAndRefusedWritesFail)
{
    TestMachine machine;
    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Product"));
    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker Two"));
    // A key that still has subkeys is not deleted. Product has to go first, as the last two lines
    // do.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker Two"), ERROR_SUCCESS) << "a sibling is no subkey";
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker Two"), ERROR_FILE_NOT_FOUND);

    // Refuses writes at this key and below it. Creating, setting and deleting then fail with
    // ERROR_ACCESS_DENIED, as for a user without rights, which lets a test follow the error paths
    // of an installer.
    refuseRegistryWrites(u"HKLM\\SOFTWARE\\Maker");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Product");  // opening an existing key is no write
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Product"), ERROR_ACCESS_DENIED);
    refuseRegistryWrites(u"");
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Product"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker"), ERROR_SUCCESS);
}

TEST(Win32Profile, PrivateSettingsFileIsReadByMachinePath)
{
    TestMachine machine;
    std::ofstream(machine.systemDirectory() / "setup.ini") << "[IX00]\nTimeOut=-5\nEmpty=\n";
    // The result is unsigned, so a negative setting is cast back to be compared. Section, key and
    // file name are matched without regard to case.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(u"ix00", u"timeout", 1, u"C:\\WINNT\\system32\\SETUP.INI")), -5);
    // An empty value gives the default, as does a file that is missing, so the caller cannot tell
    // the two apart.
    EXPECT_EQ(GetPrivateProfileIntW(u"IX00", u"Empty", 7, u"C:\\WINNT\\system32\\setup.ini"), 7u);
    EXPECT_EQ(GetPrivateProfileIntW(u"IX00", u"TimeOut", 7, u"C:\\WINNT\\system32\\none.ini"), 7u);
}

namespace {

std::vector<std::pair<UINT, WPARAM>> windowEvents;

// Each step starts the next: WM_USER posts WM_USER + 1 with a value one higher, that message
// destroys the window, and WM_DESTROY posts the quit code 3 that ends the loop. At WM_CREATE a
// creation parameter makes it answer -1, which refuses the window.
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    windowEvents.emplace_back(message, wParam);
    if (message == WM_CREATE)
        return reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams ? -1 : 0;
    if (message == WM_USER)
        PostMessageW(window, WM_USER + 1, wParam + 1, 0);
    if (message == WM_USER + 1)
        DestroyWindow(window);
    if (message == WM_DESTROY)
        PostQuitMessage(3);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TEST(Win32Windows, AClassWindowRunsItsMessageLoopAndPostsToAnotherWindow)
{
    windowEvents.clear();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = recordingProc;
    windowClass.lpszClassName = u"TestLoop";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // Its address is passed as the creation parameter. That it is not null is what counts, not the
    // number it holds.
    int refuse = 1;
    EXPECT_EQ(CreateWindowExW(0, u"TestLoop", u"", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, &refuse), nullptr)
        << "-1 from WM_CREATE";
    // The refused window also went through WM_DESTROY and posted a quit message. It is fetched
    // here, or the loop further down would end before handling anything.
    MSG message{};
    EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), 0) << "the refused window was destroyed";
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // Drops what the refused window recorded, so the list compared later belongs to the second
    // window.
    windowEvents.clear();

    HWND window = CreateWindowExW(0, u"testloop", u"", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    HWND parent = createOwnerWindow();
    PostMessageW(window, WM_USER, 10, 0);
    PostMessageW(parent, 0x7FF1, 2, 0);
    BOOL got;
    // Loops while the result is above 0, because 0 stands for the quit message and -1 for an
    // error, which would otherwise count as true.
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0)
        DispatchMessageW(&message);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(message.wParam, 3u) << "the quit code";
    // The posted value 10 arrives as 11 in the second message, so the procedure's own message went
    // through the queue as well.
    EXPECT_EQ(windowEvents, (std::vector<std::pair<UINT, WPARAM>>{{WM_CREATE, 0}, {WM_USER, 10}, {WM_USER + 1, 11}, {WM_DESTROY, 0}}));
    std::vector<MSG> posted = takePosted(parent);
    ASSERT_EQ(posted.size(), 1u) << "the other window's message stays for its owner";
    EXPECT_EQ(posted[0].message, 0x7FF1u);
    EXPECT_TRUE(takePosted(parent).empty());
    // With no message waiting the call returns -1 instead of blocking, so a test that expects too
    // much fails and does not hang.
    EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), -1) << "nothing left that could arrive";
    destroyWindow(parent);
}

TEST(Win32Modules, ProgramPathIsTheOneSet)
{
    WCHAR path[MAX_PATH];
    EXPECT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    setProgramPath(u"C:\\SETUP\\PROGRAM.EXE");
    // The path has 20 characters, and the result leaves out the NUL.
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, MAX_PATH), 20u);
    EXPECT_EQ(std::u16string(path), u"C:\\SETUP\\PROGRAM.EXE");
    // With room for five, four characters and the NUL are stored, yet the result is 5. A result
    // equal to the size, together with the last error, shows that the path was cut.
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 5), 5u) << "cut to fit";
    EXPECT_EQ(std::u16string(path), u"C:\\S");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The path belongs to the whole process, so the one set here is taken back for later tests.
    setProgramPath(u"");
}

TEST(Win32Expand, SzddFilesAreExpandedAndOtherFilesCopiedAsTheyAre)
{
    TestMachine machine;
    const auto folder = machine.systemDirectory();
    auto write = [&](const char* name, const std::string& bytes) { std::ofstream(folder / name, std::ios::binary) << bytes; };
    // The files below continue this header with a method letter, the character missing from the
    // name, and the unpacked size in four bytes, lowest first. The flag byte 0x07 marks three
    // literals followed by one reference. The bytes F0 F0 give position 0xFF0, which is 4080, and
    // length 0 + 3. The literal after \x07 is split off because its letters would be read as more
    // hex digits.
    const std::string header = "SZDD\x88\xF0\x27\x33"s;
    // "abc" as literals, then a reference to where they were written (4080, length 3).
    write("GOOD.TX_", header + "AT" + std::string("\x06\0\0\0", 4) + "\x07" "abc\xF0\xF0");
    // The same data with a size of 9 where 6 bytes come out, so the input runs dry and the copy
    // has to report it.
    write("SHORT.TX_", header + "AT" + std::string("\x09\0\0\0", 4) + "\x07" "abc\xF0\xF0");
    // The method letter is B instead of A, so the file is recognised as compressed but cannot be
    // expanded.
    write("OTHER.TX_", header + "BT" + std::string("\x01\0\0\0", 4) + "\x01z");
    write("PLAIN.TXT", "plain");
    auto copy = [](const char16_t* from, const char16_t* to) {
        // Local strings supply the writable buffers that LZOpenFileW asks for.
        std::u16string source = u"C:\\WINNT\\system32\\"s + from, target = u"C:\\WINNT\\system32\\"s + to;
        OFSTRUCT reopen;
        INT in = LZOpenFileW(source.data(), &reopen, OF_READ);
        INT out = LZOpenFileW(target.data(), &reopen, OF_CREATE);
        LONG result = LZCopy(in, out);
        // Both files are closed before the test reads the result, so that everything written is on
        // disk.
        LZClose(in);
        LZClose(out);
        return result;
    };
    // The result is the number of bytes written and not read: three literals and the three
    // repeated ones.
    EXPECT_EQ(copy(u"GOOD.TX_", u"GOOD.TXT"), 6);
    EXPECT_EQ(readFile(folder / "GOOD.TXT"), "abcabc");
    EXPECT_EQ(copy(u"PLAIN.TXT", u"COPY.TXT"), 5);
    EXPECT_EQ(readFile(folder / "COPY.TXT"), "plain");
    EXPECT_EQ(copy(u"SHORT.TX_", u"SHORT.TXT"), LZERROR_READ) << "the data ends before its size";
    EXPECT_EQ(copy(u"OTHER.TX_", u"OTHER.TXT"), LZERROR_UNKNOWNALG);

    std::u16string missing = u"C:\\WINNT\\system32\\NONE.TX_";
    OFSTRUCT reopen;
    EXPECT_EQ(LZOpenFileW(missing.data(), &reopen, OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(reopen.nErrCode, ERROR_FILE_NOT_FOUND);
    // These handles were not opened here, so the input is refused. Errors are negative, which
    // keeps them apart from byte counts.
    EXPECT_EQ(LZCopy(12345, 12346), LZERROR_BADINHANDLE);

    std::u16string compressed = u"C:\\WINNT\\system32\\GOOD.TX_";
    WCHAR expanded[MAX_PATH];
    // The last letter comes from the file's header, where the T was stored, and replaces the
    // underscore. The name alone would not tell it.
    EXPECT_EQ(GetExpandedNameW(compressed.data(), expanded), 1);
    EXPECT_EQ(std::u16string(expanded), u"C:\\WINNT\\system32\\GOOD.TXT");
}

TEST(Win32Versions, FileVersionComesFromTheResourceScriptOfALibraryFile)
{
    TestMachine machine;
    const auto folder = machine.systemDirectory();
    std::ofstream(folder / "TEXTS.DLL") << "KOVA-RESOURCES 1\nversion 2.5.0.17\nstring 1 x\n";
    // The version text lies inside a file that starts like an ELF library, with a zero byte after
    // it. The reader must search for the script and stop at its end, not expect it at the start.
    std::ofstream(folder / "SHARED.DLL", std::ios::binary) << "\x7F" "ELF\1\2" << "KOVA-RESOURCES 1\nversion 1.2.3.4\n"s << '\0' << "code";
    std::ofstream(folder / "NONE.DLL") << "KOVA-RESOURCES 1\nstring 1 x\n";
    // Each of the four parts has sixteen bits, so 70000 does not fit and the file counts as having
    // no version.
    std::ofstream(folder / "BAD.DLL") << "KOVA-RESOURCES 1\nversion 1.2.3.70000\n";
    auto version = [](const char16_t* name) -> std::pair<DWORD, DWORD> {
        std::u16string path = u"C:\\WINNT\\system32\\"s + name;
        DWORD handle = 1;
        SetLastError(sentinel);
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size == 0)
            return {0, GetLastError()};
        // DWORD elements keep the block aligned for the structure read from it. Dividing by 4 and
        // adding 1 covers a size that is no multiple of 4.
        std::vector<DWORD> block(size / 4 + 1);
        LPVOID fixed = nullptr;
        UINT length = 0;
        EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), handle, size, block.data()));
        // The block holds the fixed information alone, which is found under the root path. Asking
        // for string information fails.
        EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo", &fixed, &length));
        EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &fixed, &length));
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
        return {info->dwFileVersionMS, info->dwFileVersionLS};
    };
    // Two parts share one DWORD, the first in the high half: 2.5 gives 0x00020005, and 0.17 gives
    // 0x00000011, since 17 is 11 in hexadecimal.
    EXPECT_EQ(version(u"TEXTS.DLL"), (std::pair<DWORD, DWORD>{0x00020005, 0x00000011}));
    EXPECT_EQ(version(u"SHARED.DLL"), (std::pair<DWORD, DWORD>{0x00010002, 0x00030004}));
    for (const char16_t* name : {u"NONE.DLL", u"BAD.DLL", u"MISSING.DLL"})
        EXPECT_EQ(version(name), (std::pair<DWORD, DWORD>{0, ERROR_RESOURCE_TYPE_NOT_FOUND})) << narrow(name);
}

TEST(Win32Versions, VerInstallFileKeepsAHigherInstalledVersionUnlessForced)
{
    TestMachine machine;
    const auto system = machine.systemDirectory();
    std::filesystem::create_directories(machine.root() / "drive_c" / "SETUP");
    const auto setup = machine.root() / "drive_c" / "SETUP";
    const std::string newer = "KOVA-RESOURCES 1\nversion 2.0.0.0\n", older = "KOVA-RESOURCES 1\nversion 1.0.0.0\n";
    std::ofstream(setup / "NEW.DLL") << newer;
    std::ofstream(setup / "OLD.DLL") << older;
    WCHAR current[MAX_PATH], destination[MAX_PATH], temporary[MAX_PATH];
    UINT currentLength = MAX_PATH, destinationLength = MAX_PATH, temporaryLength = MAX_PATH;

    std::ofstream(system / "LIB.DLL") << older;
    // Without the shared flag the file belongs in the program's folder. It is found in the system
    // directory, so the result says that it is not where it should be.
    EXPECT_EQ(VerFindFileW(0, u"LIB.DLL", nullptr, u"C:\\SETUP", current, &currentLength, destination, &destinationLength),
              VFF_CURNEDEST);
    EXPECT_EQ(std::u16string(current), u"C:\\WINNT\\system32");
    EXPECT_EQ(std::u16string(destination), u"C:\\SETUP");
    // Room for three characters is too little for the current folder. The destination is still
    // filled in, and with the shared flag it is the system directory. The length is input and
    // output, so the other one is set again.
    currentLength = 3;
    destinationLength = MAX_PATH;
    EXPECT_EQ(VerFindFileW(VFFF_ISSHAREDFILE, u"LIB.DLL", nullptr, u"C:\\SETUP", current, &currentLength, destination,
                           &destinationLength),
              VFF_BUFFTOOSMALL);
    EXPECT_EQ(std::u16string(destination), u"C:\\WINNT\\system32");

    // The source is newer than the installed file, so it replaces it and 0 is returned.
    EXPECT_EQ(VerInstallFileW(0, u"NEW.DLL", u"LIB.DLL", u"C:\\SETUP", u"C:\\WINNT\\system32", u"C:\\WINNT\\system32", temporary,
                              &temporaryLength),
              0u);
    EXPECT_EQ(readFile(system / "LIB.DLL"), newer);
    // The source is older, so the installed file stays. The two flags give the reason and tell
    // that a temporary copy was left, whose name is in the last buffer.
    EXPECT_EQ(VerInstallFileW(0, u"OLD.DLL", u"LIB.DLL", u"C:\\SETUP", u"C:\\WINNT\\system32", u"C:\\WINNT\\system32", temporary,
                              &temporaryLength),
              VIF_TEMPFILE | VIF_SRCOLD);
    EXPECT_EQ(readFile(system / "LIB.DLL"), newer);
    EXPECT_EQ(readFile(system / narrow(temporary)), older) << "the expanded source stays for the caller";
    // Removing the copy is up to the caller. If it stayed, the count at the end would be 3.
    std::filesystem::remove(system / narrow(temporary));
    // Forcing skips the comparison of versions, so the older file now replaces the newer one.
    EXPECT_EQ(VerInstallFileW(VIFF_FORCEINSTALL, u"OLD.DLL", u"LIB.DLL", u"C:\\SETUP", u"C:\\WINNT\\system32", u"C:\\WINNT\\system32",
                              temporary, &temporaryLength),
              0u);
    EXPECT_EQ(readFile(system / "LIB.DLL"), older);
    // The source does not exist, so the call fails before touching the installed library.
    EXPECT_EQ(VerInstallFileW(0, u"NONE.DLL", u"LIB.DLL", u"C:\\SETUP", u"C:\\WINNT\\system32", u"", temporary, &temporaryLength),
              VIF_CANNOTREADSRC);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(system))
        ++files;
    EXPECT_EQ(files, 2u) << "LIB.DLL and Drivers, no temporary file left";
}
