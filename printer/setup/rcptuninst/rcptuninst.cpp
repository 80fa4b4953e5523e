// rcptuninst: a hidden window; its creation asks the user and checks the rights, then each step
// posts the next. A failing step tells the user and ends the program, leaving earlier steps done.
#include "printer/setup/rcptuninst/rcptuninst.h"
#include "printer/monitor/lptsheet.h"
#include "printer/setup/registration.h"
#include "printer/setup/stepwindow.h"

#include <string>
#include <utility>

namespace {

constexpr const WCHAR* windowClass = u"ZulLmUnInstall";
constexpr const WCHAR* programCaption = u"ORVEL Printer Port Uninstall";
// Used when rcptres is absent, cannot be loaded, lacks the export or gives an empty name.
constexpr const WCHAR* defaultLibrary = u"RCPUUE00.DLL";

constexpr UINT textCaption = 1;
constexpr UINT textRemovedRestart = 2;
constexpr UINT textNothingRegistered = 3;
constexpr UINT textMonitorNotRestored = 4;
constexpr UINT textServiceNotRemoved = 5;
constexpr UINT textFilesNotMarked = 6;
constexpr UINT textNotAdministrator = 8;
constexpr UINT textConfirm = 9;

// The order here is the order of the run: each step that succeeds posts its own value plus one, so
// a new step belongs at the place where it must run.
enum Step : WPARAM { restoreMonitor, removeSettings, removeService, removeFiles, finish };

// The installed files, below the system directory; patterns match every file. The uninstaller's
// own files are removed too but do not count as something that was installed.
struct InstalledFile {
    // Relative to the system directory; it may contain a subfolder, which removeFilesStep splits
    // off again.
    const WCHAR* pattern;
    bool own;
};
constexpr InstalledFile installedFiles[] = {
    {u"Drivers\\rcptpar.SYS", false}, {u"rcptmon.DLL", false},   {u"rcptres.DLL", false},  {u"rcptlpt.EXE", false},
    {u"RCPTS?00.DLL", false},          {u"RCPTH?.HLP", false},    {u"rcptuninst.EXE", true}, {u"RCPUU?00.DLL", true},
};

// The state of one run. It lives on RunRcptUninst's stack and the window keeps only a pointer to
// it, so it must outlast the message loop.
struct Uninstaller {
    HMODULE library = nullptr;
    std::u16string systemFolder;  // ending in a backslash
    // This flag and the two after it decide the last message: if one of them is set, finish shows
    // the restart text, otherwise the one for nothing registered.
    bool registryChanged = false;
    bool serviceChanged = false;
    bool filesMarked = false;
};

std::u16string text(const Uninstaller& uninstaller, UINT id)
{
    WCHAR buffer[512];
    // A missing string gives an empty text rather than an error; a longer one is cut to 511
    // characters.
    return LoadStringW(uninstaller.library, id, buffer, 512) > 0 ? buffer : u"";
}

void say(HWND window, const Uninstaller& uninstaller, UINT id, UINT style)
{
    MessageBoxW(window, text(uninstaller, id).c_str(), text(uninstaller, textCaption).c_str(), style);
}

// Shows the error of a system call in the program's own words, without the language library.
void systemError(const WCHAR* format, const WCHAR* argument)
{
    // Read before anything else, because the calls below could replace the thread's last error.
    DWORD error = GetLastError();
    WCHAR message[1024];
    // The error is shown as two hexadecimal halves: 126, module not found, appears as 0000:007E.
    wsprintfW(message, format, HIWORD(error), LOWORD(error), argument);
    MessageBoxW(nullptr, message, programCaption, MB_ICONEXCLAMATION);
}

// The resource library's file name, as rcptres in the system directory gives it.
std::u16string libraryName(const std::u16string& systemFolder)
{
    std::u16string locator = systemFolder + u"rcptres.DLL";
    WCHAR name[MAX_PATH] = {};
    // The file is looked for first, so that a machine without rcptres goes straight to the default
    // name.
    HMODULE rcptres = locator.size() < MAX_PATH && GetFileAttributesW(locator.c_str()) != INVALID_FILE_ATTRIBUTES
                          ? LoadLibraryW(locator.c_str())
                          : nullptr;
    if (!rcptres)
        return defaultLibrary;
    using NameProc = BOOL (*)(LPWSTR);
    auto proc = reinterpret_cast<NameProc>(GetProcAddress(rcptres, "ZULGetLanguageUXDLLName"));
    // The name is written into this function's own buffer, so it stays valid after the library is
    // freed.
    bool named = proc && proc(name) && name[0];
    FreeLibrary(rcptres);
    return named ? name : defaultLibrary;
}

// Posted, not called directly: start runs inside CreateWindowExW, and the window must be complete
// before it is closed. DefWindowProcW then destroys it, and WM_DESTROY ends the message loop.
void end(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

// Writes the saved driver name over the value that FindDriverValue picks, then drops the backup.
// Without a backup there is nothing to take back and the step succeeds; a monitor key that cannot
// be opened fails it.
bool restoreMonitorStep(Uninstaller& uninstaller)
{
    HKEY monitor;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, monitorKey, 0, KEY_READ | KEY_SET_VALUE, &monitor) != ERROR_SUCCESS)
        return false;
    // One zeroed character more than the read may fill, so the text is terminated even if the
    // stored value is not.
    WCHAR saved[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH * sizeof(WCHAR);
    const WCHAR* name = nullptr;
    bool restored = true;
    if (RegQueryValueExW(monitor, savedDriverValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(saved), &size) == ERROR_SUCCESS) {
        LONG found = FindDriverValue(monitor, name);
        if (found == ERROR_SUCCESS) {
            // REG_SZ data counts its terminator: a name of 11 characters takes 24 bytes.
            auto bytes = static_cast<DWORD>((lstrlenW(saved) + 1) * sizeof(WCHAR));
            // The backup is deleted only after the driver value has been written; if the write
            // fails, the saved name is still there for another run.
            restored = RegSetValueExW(monitor, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved), bytes) == ERROR_SUCCESS &&
                       RegDeleteValueW(monitor, savedDriverValue) == ERROR_SUCCESS;
            uninstaller.registryChanged = restored;
        } else {
            // A monitor without a driver value is no failure, and the backup then stays; another
            // read error stops the program.
            restored = found == ERROR_FILE_NOT_FOUND;
        }
    }
    RegCloseKey(monitor);
    return restored;
}

// Deletes a subkey: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (also for a parent that is not there,
// which leaves opened false) or the error that stopped it.
LONG deleteSubkey(const WCHAR* parentPath, const WCHAR* subkey, bool& opened)
{
    HKEY parent;
    opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, parentPath, 0, KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS;
    if (!opened)
        return ERROR_FILE_NOT_FOUND;
    // RegDeleteKeyW refuses a key that still has subkeys, so callers must delete from the
    // innermost key outwards.
    LONG result = RegDeleteKeyW(parent, subkey);
    RegCloseKey(parent);
    return result;
}

bool removeSettingsStep(Uninstaller& uninstaller)
{
    // Each deletion on a parent that was there counts as a change, also when the key was gone.
    for (auto [parent, subkey] : {std::pair{u"SOFTWARE\\ORVEL\\QX-Heron", u"ORVEL QX Printer Port"}, {u"SOFTWARE\\ORVEL", u"QX-Heron"}}) {
        bool opened = false;
        LONG result = deleteSubkey(parent, subkey, opened);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
            return false;
        uninstaller.registryChanged = uninstaller.registryChanged || opened;
    }
    bool opened = false;
    LONG result = deleteSubkey(u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System", driverService, opened);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        return false;
    // The parent here is a key of Windows itself, so finding it says nothing about this product;
    // only a real deletion counts.
    uninstaller.registryChanged = uninstaller.registryChanged || result == ERROR_SUCCESS;
    // The maker's key goes too once no product of the maker keeps a key below it.
    deleteSubkey(u"SOFTWARE", u"ORVEL", opened);
    // The last deletion fails as long as other subkeys remain, which is a normal outcome, so its
    // result neither fails the step nor counts as a change.
    return true;
}

// Waits at most 15 s for the stopped state; false when it did not come.
bool waitUntilStopped(SC_HANDLE service)
{
    SERVICE_STATUS status{};
    DWORD start = GetTickCount();
    if (!QueryServiceStatus(service, &status))
        return false;
    while (status.dwCurrentState != SERVICE_STOPPED) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // gives 0x200, or 512 ms. The limit is tested between sleeps, so the wait can overrun it
        // by up to one sleep.
        if (GetTickCount() - start > 15000)
            return false;
        DWORD checkPoint = status.dwCheckPoint;
        // A tenth of the service's own hint, kept between 1 and 10 s: a hint of 30000 sleeps 3000
        // ms, a hint of 0 sleeps 1000 ms.
        Sleep(std::min<DWORD>(std::max<DWORD>(status.dwWaitHint / 10, 1000), 10000));
        if (!QueryServiceStatus(service, &status) || status.dwCheckPoint < checkPoint)
            return false;
    }
    return true;
}

bool removeServiceStep(Uninstaller& uninstaller)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceW(manager, driverService, SERVICE_ALL_ACCESS);
    // A service that does not exist counts as removed; another open error fails the step. The
    // error must be read before a further system call.
    bool removed = service || GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    if (service) {
        uninstaller.serviceChanged = true;
        SERVICE_STATUS status{};
        // For a service that is not running this call fails, and the wait below then sees the
        // stopped state at once.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        waitUntilStopped(service);  // deleted whichever way the wait ends
        // This only marks the service; its entry goes when it has stopped and all handles to it
        // are closed, hence the close that follows.
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return removed;
}

// Marks files instead of deleting them, since the running uninstaller and loaded libraries cannot
// be deleted now. Marks already made stay when a later file fails.
bool removeFilesStep(Uninstaller& uninstaller)
{
    for (const InstalledFile& file : installedFiles) {
        std::u16string pattern = uninstaller.systemFolder + file.pattern;
        if (pattern.size() >= MAX_PATH)
            return false;
        // The search returns bare file names, so the folder is kept from the pattern, up to and
        // including its last backslash.
        std::u16string folder = pattern.substr(0, pattern.rfind(u'\\') + 1);
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(pattern.c_str(), &found);
        // No match means the file was not installed, which is no error.
        if (find == INVALID_HANDLE_VALUE)
            continue;
        bool marked = true;
        do {
            std::u16string path = folder + found.cFileName;
            // A null target together with the delay flag asks Windows to delete the file at the
            // next restart.
            marked = path.size() < MAX_PATH && MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        } while (marked && FindNextFileW(find, &found));
        FindClose(find);
        if (!marked)
            return false;
        // If only the uninstaller's own files were found, the flag stays false and finish can
        // still report that nothing was registered.
        uninstaller.filesMarked = uninstaller.filesMarked || !file.own;
    }
    return true;
}

void runStep(HWND window, Uninstaller& uninstaller, Step step)
{
    // Posting lets control return to the message loop between steps.
    auto next = [&] { PostMessageW(window, runStepMessage, step + 1, 0); };
    auto fail = [&](UINT message) {
        say(window, uninstaller, message, MB_ICONEXCLAMATION);
        end(window);
    };
    switch (step) {
    case restoreMonitor:
        return restoreMonitorStep(uninstaller) ? next() : fail(textMonitorNotRestored);
    case removeSettings:
        return removeSettingsStep(uninstaller) ? next() : end(window);
    case removeService:
        return removeServiceStep(uninstaller) ? next() : fail(textServiceNotRemoved);
    case removeFiles:
        return removeFilesStep(uninstaller) ? next() : fail(textFilesNotMarked);
    case finish: {
        bool changed = uninstaller.registryChanged || uninstaller.serviceChanged || uninstaller.filesMarked;
        say(window, uninstaller, changed ? textRemovedRestart : textNothingRegistered, MB_OK);
        return end(window);
    }
    }
}

// The window's creation: language library, the user's confirmation, the rights.
void start(HWND window, Uninstaller& uninstaller)
{
    WCHAR system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // Leaves room for the backslash and the terminator: at most 258 characters, plus 1, plus 1,
    // make 260.
    if (length == 0 || length >= MAX_PATH - 1)
        return end(window);
    uninstaller.systemFolder = std::u16string(system, length) + u'\\';
    std::u16string name = libraryName(uninstaller.systemFolder);
    uninstaller.library = LoadLibraryW(name.c_str());
    if (!uninstaller.library) {
        // The program's texts are in the library that failed to load, so this message has to do
        // without them.
        systemError(u"Error=%04X:%04X\nLoadLibrary\n(%s)", name.c_str());
        return end(window);
    }
    if (MessageBoxW(window, text(uninstaller, textConfirm).c_str(), text(uninstaller, textCaption).c_str(),
                    MB_ICONEXCLAMATION | MB_YESNO) != IDYES)
        return end(window);
    // Opened only to test the rights: full access to the service manager is refused to a user who
    // is not an administrator.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        say(window, uninstaller, textNotAdministrator, MB_ICONEXCLAMATION);
        return end(window);
    }
    CloseServiceHandle(manager);
    PostMessageW(window, runStepMessage, restoreMonitor, 0);
}

LRESULT CALLBACK uninstallerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for the messages that arrive before WM_CREATE; those take the default branch, which
    // does not touch it.
    auto* uninstaller = StepState<Uninstaller>(window, message, lParam);
    switch (message) {
    case WM_CREATE:
        start(window, *uninstaller);
        return 0;
    case runStepMessage:
        runStep(window, *uninstaller, static_cast<Step>(wParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int RunRcptUninst()
{
    Uninstaller uninstaller;
    HWND window = CreateStepWindow(windowClass, uninstallerProc, &uninstaller);
    if (!window) {
        systemError(u"Error=%04X:%04X\nRegisterClass", nullptr);  // the format takes no name
        return 1;
    }
    RunMessageLoop();
    if (uninstaller.library)
        FreeLibrary(uninstaller.library);
    // Also reached when the user declined or a step failed; the outcome is told in message boxes,
    // not in the exit code.
    return 0;
}
