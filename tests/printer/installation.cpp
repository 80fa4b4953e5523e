/*
 * Builds the starting state for installer tests in a simulated machine and reads back what a run
 * left behind. prepareMachine fills the registry through setString, writes the setup folder and
 * sets the program path, all before the code under test runs. Afterwards readString and keyExists
 * probe single registry entries, while snapshot captures registry and drive contents so that two
 * moments can be compared with ==.
 */
#include "tests/printer/installation.h"

#include "platform/win32/win32.h"
#include "printer/tools/rcptmdl/scrambler.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kova::win32sim;

namespace installation {

std::filesystem::path setupFolder(const TestMachine& machine) { return machine.root() / "drive_c" / "SETUP"; }

// A file that can't be opened yields an empty string, the same result as an empty file.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void setString(const char16_t* key, const char16_t* name, const std::u16string& text)
{
    HKEY handle = nullptr;
    // A failed assertion returns from this helper alone; the caller carries on with its next
    // statement.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr), ERROR_SUCCESS);
    // The byte count includes the terminating null, so "4.0" is stored as (3 + 1) * 2 = 8 bytes.
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(handle);
}

std::u16string readString(const char16_t* key, const char16_t* name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return u"(no key)";
    WCHAR text[MAX_PATH] = {};
    // Holding back one zeroed WCHAR keeps the text terminated even if the stored value has no
    // null. A value too big for the remaining space fails the query and reads as "(none)".
    DWORD size = sizeof(text) - 2;
    LONG result = RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS ? std::u16string(text) : u"(none)";
}

bool keyExists(const char16_t* key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

void age(const std::filesystem::path& file, int hours)
{
    // Negative hours make the file older.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::hours(hours));
}

void prepareMachine(const TestMachine& machine)
{
    setString(u"HARDWARE\\DESCRIPTION\\System", u"Identifier", u"AT/AT COMPATIBLE");
    setString(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion", u"4.0");
    setString(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Local Port", u"Driver", systemMonitor);
    setString(u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", u"BootExecute", u"autocheck autochk *");
    setString(u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System", u"File", u"%SystemRoot%\\System32\\config\\SysEvent.Evt");
    machine.writeProfile("[ports]\nLPT1:=\nCOM1:=9600,n,8,1,x\nFILE:=\n");

    const auto setup = setupFolder(machine);
    std::filesystem::create_directories(setup);
    // copy_file throws when the target exists, so a machine can be prepared only once.
    std::filesystem::copy_file(RCPTMON_PATH, setup / "rcptmon.DLL");
    std::filesystem::copy_file(RCPTRES_PATH, setup / "rcptres.DLL");
    std::filesystem::copy_file(RCPTSE00_PATH, setup / "RCPTSE00.DLL");
    std::ofstream(setup / "rcptpar.SYS", std::ios::binary) << "parallel driver";
    std::ofstream(setup / "rcptlpt.EXE", std::ios::binary) << "settings program";
    std::ofstream(setup / "RCPTHE.HLP", std::ios::binary) << "help";
    std::ofstream(setup / "rcptinst.INI") << "[IX00]\nPortAllocTOut=30\n";
    auto writeList = [&](const char* name, const std::vector<rcpt::ModelEntry>& entries) {
        auto body = rcpt::scrambleModelList(entries);
        std::ofstream(setup / name, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    };
    writeList("rcptmdl1.SYS", {{true, "ORVEL", "QX-100"}});
    writeList("rcptmdl2.SYS", {{false, "ORVEL", "QX-9"}});
    setProgramPath(u"C:\\SETUP\\rcptinst.EXE");
}

Snapshot snapshot(const TestMachine& machine)
{
    Snapshot result{readFile(machine.root() / "registry"), {}};
    // Directories are skipped, and timestamps aren't recorded: an empty folder or a call to age
    // leaves the snapshot equal.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.root() / "drive_c"))
        if (entry.is_regular_file())
            result.files[std::filesystem::relative(entry.path(), machine.root()).string()] = readFile(entry.path());
    return result;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. Files show only
// their sizes, so a same-length change in content prints identically on both sides.
void PrintTo(const Snapshot& snapshot, std::ostream* out)
{
    *out << "registry:\n" << snapshot.registry << "files:\n";
    for (const auto& [name, bytes] : snapshot.files)
        *out << name << " (" << bytes.size() << " bytes)\n";
}

}  // namespace installation
