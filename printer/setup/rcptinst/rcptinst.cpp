// rcptinst: a hidden window whose steps post each other: rights, machine check, settings, files,
// driver service, monitor registration, finish. Everything a run changes is journalled, so that
// a failing step leaves the machine as the run found it; files that replace ones in place are
// only scheduled for the restart once every step has succeeded.
#include "printer/setup/rcptinst/rcptinst.h"
#include "printer/monitor/lptsheet.h"
#include "printer/setup/rcptinst/journal.h"
#include "printer/setup/registration.h"
#include "printer/setup/stepwindow.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The window's procedure runs one stage for each runStepMessage, and a stage that succeeds posts
// the number of the next. One Installer, on the stack of RunRcptInst, carries the folders, the
// journal, the change flags and the pending replacements from stage to stage. The folders are
// noted in the settings stage, so the file and service stages depend on it having run. Each ending
// goes through report, which rolls the journal back on failure, posts the outcome to the parent
// window and destroys the window, and that ends the message loop.
constexpr const WCHAR* windowClass = u"ZulLmSETUP";

// The values are the running order: runStage posts stage + 1, so a new stage belongs at the place
// where it should run.
enum Stage : WPARAM { checkRights, checkMachine, settingsStage, copyStage, serviceStage, monitorStage, finishStage };

struct SourceFile {
    const WCHAR* pattern;
    // For example, "RCPTS100.DL_" is installed as "RCPTS100.DLL", while an uncompressed file keeps
    // its own name.
    const WCHAR* installedName;  // null: the name found, its last letter compressedLast when compressed
    bool driver;                 // installed below the system directory's "Drivers" folder
    bool versioned;              // compared by version resource, then date; help files by date alone
    // False takes just the first file that the pattern finds.
    bool everyMatch;
    char16_t compressedLast;
};
constexpr SourceFile sourceFiles[] = {
    {u"rcptpar.SY?", u"rcptpar.SYS", true, true, false, 0},
    {u"rcptmon.DL?", u"rcptmon.DLL", false, true, false, 0},
    {u"rcptres.DL?", u"rcptres.DLL", false, true, false, 0},
    {u"rcptlpt.EX?", u"rcptlpt.EXE", false, true, false, 0},
    {u"RCPTS?00.DL?", nullptr, false, true, true, u'L'},
    {u"RCPTH?.HL?", nullptr, false, false, true, u'P'},
};

struct DataFile {
    const WCHAR* file;
    const WCHAR* value;
};
constexpr DataFile dataFiles[] = {{u"rcptmdl1.SYS", u"PrtConf"}, {u"rcptmdl2.SYS", u"PrtConfQX"}};

constexpr const WCHAR* settingsFile = u"rcptinst.INI";
constexpr const WCHAR* settingsSection = u"IX00";

// A file written under a free name beside the one in place, to replace it at the restart.
struct Replacement {
    // Until the restart, this is the only one of the two files that the run has touched.
    std::u16string written;
    std::u16string installed;
};

struct Installer {
    HWND parent = nullptr;
    std::u16string sourceFolder;  // each ending in a backslash
    std::u16string systemFolder;
    // These three flags decide at the finish stage whether a restart is asked for.
    bool filesChanged = false;
    bool serviceChanged = false;
    bool settingsChanged = false;
    Journal journal;
    std::vector<Replacement> replacements;
};

// At most 259 characters, which leaves room for the terminator in a MAX_PATH buffer. An empty path
// is refused too.
bool fitsPath(const std::u16string& path) { return !path.empty() && path.size() < MAX_PATH; }

bool startsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Folds the letters a to z alone, so the result does not depend on the user's language.
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (fold(text[i]) != fold(prefix[i]))
            return false;
    return true;
}

std::u16string upperCased(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Joins the two halves so that times compare as one number: high 1 and low 5 give 4294967301.
std::uint64_t ticks(const FILETIME& time) { return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

// A value's bytes, or nothing when it cannot be read.
std::optional<std::string> readValue(HKEY key, const WCHAR* name, DWORD* type = nullptr)
{
    DWORD size = 0;
    // The first call asks for the size and the second fetches the bytes. The type, when wanted, is
    // filled in by both.
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::string data(size, '\0');
    if (RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<LPBYTE>(data.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::optional<std::string> readSettingsValue(const WCHAR* name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    auto data = readValue(key, name);
    RegCloseKey(key);
    return data;
}

// A stored model list's time stamp (its first 8 bytes); 0 for a missing or short value.
std::uint64_t stamp(const std::optional<std::string>& list)
{
    if (!list || list->size() < sizeof(FILETIME))
        return 0;
    FILETIME time;
    // Copied byte by byte, because the string's buffer need not be aligned for a FILETIME.
    std::copy_n(list->data(), sizeof time, reinterpret_cast<char*>(&time));
    return ticks(time);
}

std::optional<WIN32_FIND_DATAW> findFile(const std::u16string& path)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FindClose(find);
    return data;
}

// A whole file's bytes.
std::optional<std::string> readFileBytes(const std::u16string& path, DWORD size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes(size, '\0');
    DWORD read = 0;
    // Fewer bytes than the size given count as a failure, so a list cut short is not stored.
    bool whole = ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
    CloseHandle(file);
    return whole ? std::optional(bytes) : std::nullopt;
}

bool writeSetting(Installer& installer, const WCHAR* name, DWORD type, const std::string& data)
{
    // Goes through the journal, so a later failing stage restores the old content. The flag is set
    // only once the write has succeeded.
    if (installer.journal.setValue(settingsKey, name, type, data.data(), static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        return false;
    installer.settingsChanged = true;
    return true;
}

// An older list kept with the system's monitor moves to the monitor's settings.
bool carryOverOlderList(Installer& installer)
{
    HKEY monitor;
    // True here means that there is nothing to carry over; only a failed write makes the function
    // fail.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, monitorKey, 0, KEY_READ, &monitor) != ERROR_SUCCESS)
        return true;
    auto older = readValue(monitor, u"PrtConf");
    RegCloseKey(monitor);
    if (!older || older->empty())
        return true;
    auto stored = readSettingsValue(u"PrtConf");
    // On equal stamps the stored list stays. With no stored list the older one is taken, even if
    // it is too short to have a stamp.
    if (stored && stamp(stored) >= stamp(older))
        return true;
    return writeSetting(installer, u"PrtConf", REG_BINARY, *older);
}

bool writeSettings(Installer& installer)
{
    // The key must exist before any value is set. The older list is carried over before the loop,
    // so the loop compares the supplied file with whichever list was the later.
    if (installer.journal.createKey(settingsKey) != ERROR_SUCCESS || !carryOverOlderList(installer))
        return false;
    for (const DataFile& data : dataFiles) {
        std::u16string path = installer.sourceFolder + data.file;
        auto found = fitsPath(path) ? findFile(path) : std::nullopt;
        auto bytes = found ? readFileBytes(path, found->nFileSizeLow) : std::nullopt;
        if (!bytes)
            return false;
        // The value is the file's last-write time followed by its contents: a 100-byte file gives
        // 108 bytes. stamp reads those first 8 bytes back on a later run.
        std::string value(reinterpret_cast<const char*>(&found->ftLastWriteTime), sizeof(FILETIME));
        value += *bytes;
        auto stored = readSettingsValue(data.value);
        // A stored list as new as the file, or newer, is kept, so running the installer again does
        // not rewrite it.
        bool storedIsCurrent = stored && !stored->empty() && stamp(stored) >= ticks(found->ftLastWriteTime);
        if (!storedIsCurrent && !writeSetting(installer, data.value, REG_BINARY, value))
            return false;
    }
    std::u16string ini = installer.sourceFolder + settingsFile;
    if (!fitsPath(ini))
        return false;
    // The numbers are the defaults for entries that the INI file lacks; -1 is stored as the DWORD
    // 0xFFFFFFFF.
    for (auto [name, fallback] : {std::pair{u"PortAllocTOut", -1}, std::pair{u"GetPrtIDTime", 1}}) {
        auto setting = static_cast<DWORD>(GetPrivateProfileIntW(settingsSection, name, fallback, ini.c_str()));
        std::string data(reinterpret_cast<const char*>(&setting), sizeof setting);
        // A missing value compares unequal to data and is written. An equal one is left alone, so
        // it does not count as a change.
        if (readSettingsValue(name) != data && !writeSetting(installer, name, REG_DWORD, data))
            return false;
    }
    return true;
}

// A free name beside the installed file: its base name with ".000" to ".FFF".
std::optional<std::u16string> freeName(const std::u16string& installed)
{
    std::u16string base = installed.substr(0, installed.rfind(u'.'));
    static const char16_t digits[] = u"0123456789ABCDEF";
    for (int n = 0; n <= 0xFFF; ++n) {
        // Three hexadecimal digits, highest first: n = 26 gives ".01A". After 4096 taken names the
        // search gives up.
        std::u16string name = base + u'.' + digits[n >> 8] + digits[(n >> 4) & 15] + digits[n & 15];
        if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
            return name;
    }
    return std::nullopt;
}

// A file's version from its version resource.
std::optional<std::uint64_t> fileVersion(const std::u16string& path)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return std::nullopt;
    // DWORDs keep the block aligned for the structure read from it. The size is rounded up: 10
    // bytes need 3 DWORDs.
    std::vector<DWORD> block((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    LPVOID fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data()) || !VerQueryValueW(block.data(), u"\\", &fixed, &length) ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    // Points into block, so the numbers must be taken out before block goes away.
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    // The more significant half goes on top, so comparing the two numbers compares versions: 4.0
    // gives a greater number than 3.51.
    return static_cast<std::uint64_t>(info->dwFileVersionMS) << 32 | info->dwFileVersionLS;
}

// Whether a new file should replace the installed one: a higher file version when both have
// one (and the kind is compared by version), else a later last-write time.
bool isNewer(const std::u16string& candidate, const std::u16string& installed, bool versioned)
{
    auto fresh = findFile(candidate), current = findFile(installed);
    // With nothing installed, any candidate that exists is newer; a missing candidate never is.
    if (!fresh || !current)
        return fresh.has_value();
    if (versioned) {
        auto freshVersion = fileVersion(candidate), currentVersion = fileVersion(installed);
        // Equal versions fall through to the dates, so a later build with the same version number
        // still counts as newer.
        if (freshVersion && currentVersion && *freshVersion != *currentVersion)
            return *freshVersion > *currentVersion;
    }
    return ticks(fresh->ftLastWriteTime) > ticks(current->ftLastWriteTime);
}

// Expands a compressed source into target.
bool expandFile(const std::u16string& source, const std::u16string& target)
{
    // LZOpenFileW takes a pointer to writable text, so it gets copies of the constant names.
    std::u16string from = source, to = target;
    OFSTRUCT reopen;
    INT in = LZOpenFileW(from.data(), &reopen, OF_READ);
    if (in < 0)
        return false;
    INT out = LZOpenFileW(to.data(), &reopen, OF_CREATE);
    // Negative results are errors in both functions; the output is opened before LZCopy is tried.
    bool expanded = out >= 0 && LZCopy(in, out) >= 0;
    if (out >= 0)
        LZClose(out);
    LZClose(in);
    return expanded;
}

// Installs a plain library or program as the file written (a name that is free) with the version
// installation functions, keeping any old copy.
bool versionInstall(const std::u16string& sourceFolder, const std::u16string& sourceName, const std::u16string& written)
{
    std::size_t cut = written.rfind(u'\\');
    std::u16string folder = written.substr(0, cut), name = written.substr(cut + 1);
    // Drops the closing backslash, as this function takes folder and file name apart.
    std::u16string from = sourceFolder.substr(0, sourceFolder.size() - 1);
    WCHAR current[MAX_PATH], destination[MAX_PATH], temporary[MAX_PATH];
    UINT currentLength = MAX_PATH, destinationLength = MAX_PATH, temporaryLength = MAX_PATH;
    if (VerFindFileW(0, name.c_str(), nullptr, folder.c_str(), current, &currentLength, destination, &destinationLength) &
        VFF_BUFFTOOSMALL)
        return false;
    // Zero is full success; any flag in the result, a warning included, counts as a failure.
    return VerInstallFileW(VIFF_DONTDELETEOLD, sourceName.c_str(), name.c_str(), from.c_str(), destination, current, temporary,
                           &temporaryLength) == 0;
}

bool installFile(Installer& installer, const SourceFile& kind, const WIN32_FIND_DATAW& found)
{
    std::u16string name = found.cFileName;
    bool compressed = name.ends_with(u"_");
    std::u16string installedName = kind.installedName ? kind.installedName : name;
    // Replaces the closing underscore with the real last letter. Kinds with a fixed installed name
    // do not need this.
    if (compressed && !kind.installedName)
        installedName.back() = kind.compressedLast;
    std::u16string source = installer.sourceFolder + name;
    std::u16string installed = installer.systemFolder + (kind.driver ? u"Drivers\\" : u"") + upperCased(installedName);
    if (!fitsPath(source) || !fitsPath(installed))
        return false;
    // Decides the rest of the way: a new file goes straight to its final name, while an existing
    // one stays as it is and the new file goes beside it under a free name.
    bool inPlace = GetFileAttributesW(installed.c_str()) != INVALID_FILE_ATTRIBUTES;
    // A compressed source has to wait, as its version can be read only after it has been expanded.
    if (inPlace && !compressed && !isNewer(source, installed, kind.versioned))
        return true;
    auto written = inPlace ? freeName(installed) : std::optional(installed);
    if (!written)
        return false;
    // A compressed file is expanded whatever its kind. For the plain copy, TRUE makes CopyFileW
    // fail rather than overwrite a file that has appeared under the name meanwhile.
    bool copied = compressed       ? expandFile(source, *written)
                  : kind.versioned ? versionInstall(installer.sourceFolder, name, *written)
                                   : CopyFileW(source.c_str(), written->c_str(), TRUE);
    if (!copied) {
        DeleteFileW(written->c_str());  // a partly expanded file
        return false;
    }
    // The comparison put off above. An expanded file that is not newer is removed again, and the
    // step fails if it cannot be removed.
    if (inPlace && compressed && !isNewer(*written, installed, kind.versioned))
        return DeleteFileW(written->c_str());
    // Notes the name really written, so rollBack deletes the new file and not the installed one.
    installer.journal.fileWritten(*written);
    installer.filesChanged = true;
    if (inPlace)
        installer.replacements.push_back(Replacement{*written, installed});
    return true;
}

bool copyFilesStep(Installer& installer)
{
    for (const SourceFile& kind : sourceFiles) {
        std::u16string pattern = installer.sourceFolder + kind.pattern;
        if (!fitsPath(pattern))
            return false;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(pattern.c_str(), &found);
        // Each pattern must find at least one file; a source folder that lacks one kind fails the
        // step.
        if (find == INVALID_HANDLE_VALUE)
            return false;
        bool installed;
        do
            installed = installFile(installer, kind, found);
        while (installed && kind.everyMatch && FindNextFileW(find, &found));
        FindClose(find);
        if (!installed)
            return false;
    }
    return true;
}

bool registerServiceStep(Installer& installer)
{
    std::u16string binary = installer.systemFolder + driverBinary;
    // A path that does not fit gives a null manager and fails like a refused connection.
    SC_HANDLE manager = fitsPath(binary) ? OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS) : nullptr;
    if (!manager)
        return false;
    bool registered = true;
    // A service that is already there is left as it is and gets no journal entry, so a rollback
    // does not delete it.
    if (SC_HANDLE existing = OpenServiceW(manager, driverService, SERVICE_QUERY_STATUS)) {
        CloseServiceHandle(existing);
    } else if (SC_HANDLE created = CreateServiceW(manager, driverService, driverService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                                  SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr,
                                                  nullptr, nullptr, nullptr)) {
        CloseServiceHandle(created);
        installer.journal.serviceCreated(driverService);
        installer.serviceChanged = true;
    } else {
        // The service may exist although it could not be opened above; that counts as registered.
        // The error must be read before the manager's handle is closed.
        registered = GetLastError() == ERROR_SERVICE_EXISTS;
        installer.serviceChanged = registered;
    }
    CloseServiceHandle(manager);
    return registered;
}

bool registerMonitorStep(Installer& installer)
{
    HKEY monitor;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, monitorKey, 0, KEY_READ, &monitor) != ERROR_SUCCESS)
        return false;
    const WCHAR* name = nullptr;
    DWORD type = REG_SZ;
    std::optional<std::string> previous;
    if (FindDriverValue(monitor, name) == ERROR_SUCCESS)
        previous = readValue(monitor, name, &type);
    RegCloseKey(monitor);
    if (!previous)
        return false;
    std::u16string current(reinterpret_cast<const char16_t*>(previous->data()), previous->size() / sizeof(char16_t));
    // The stored text normally ends with its terminator, which would spoil the comparison, so it
    // is cut at the first zero.
    current = current.substr(0, current.find(u'\0'));
    // With this library already in place there is nothing to write. Going on would save its own
    // name as the previous driver and lose the name saved by the first run.
    if (upperCased(current) == upperCased(monitorLibrary))
        return true;
    std::u16string library = monitorLibrary;
    // The size is in bytes and includes the terminator: a name of 11 characters takes 24 bytes.
    auto bytes = static_cast<DWORD>((library.size() + 1) * sizeof(WCHAR));
    // A failure here is undone with the rest of the run, the saved value included.
    return installer.journal.setValue(monitorKey, savedDriverValue, type, previous->data(), static_cast<DWORD>(previous->size())) ==
               ERROR_SUCCESS &&
           installer.journal.setValue(monitorKey, name, REG_SZ, library.c_str(), bytes) == ERROR_SUCCESS;
}

bool scheduleReplacements(Installer& installer)
{
    // MoveFileExW adds its delayed operations to this value. It is remembered before the first
    // call, so that rollBack also takes the scheduled replacements back.
    if (!installer.replacements.empty())
        installer.journal.remember(u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", u"PendingFileRenameOperations");
    // The system carries the operations out in the order given: first the installed file is
    // deleted, then the written one takes its name. The other way round, the name would still be
    // taken, as replacing is not asked for.
    for (const Replacement& file : installer.replacements)
        if (!MoveFileExW(file.installed.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ||
            !MoveFileExW(file.written.c_str(), file.installed.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT))
            return false;
    return true;
}

bool registerEventSource(Installer& installer)
{
    // Two message files separated by a semicolon; sizeof below counts bytes with the terminator,
    // as the registry expects.
    static constexpr char16_t messageFiles[] = u"%SystemRoot%\\System32\\NetMsg.dll;%SystemRoot%\\System32\\Drivers\\rcptpar.SYS";
    // The sum of the error (1), warning (2) and information (4) event types.
    DWORD types = 7;
    return installer.journal.createKey(eventSourceKey) == ERROR_SUCCESS &&
           installer.journal.setValue(eventSourceKey, u"EventMessageFile", REG_EXPAND_SZ, messageFiles, sizeof messageFiles) ==
               ERROR_SUCCESS &&
           installer.journal.setValue(eventSourceKey, u"TypesSupported", REG_DWORD, &types, sizeof types) == ERROR_SUCCESS;
}

void report(HWND window, Installer& installer, WPARAM result, LPARAM step)
{
    // Undone before the outcome is posted, so the parent hears of a failure only after the
    // rollback has run.
    if (result == installFailed)
        installer.journal.rollBack();
    PostMessageW(installer.parent, installOutcomeMessage, result, step);
    // Leads to WM_DESTROY, which posts the quit message. The window is gone after this, so callers
    // return at once.
    DestroyWindow(window);
}

// Notes the installer's and the system's folders; false when either does not fit a path.
bool noteFolders(Installer& installer)
{
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that was cut gives the full buffer length and is refused here.
    if (length == 0 || length >= MAX_PATH - 1)
        return false;
    installer.sourceFolder.assign(path, length);
    // "C:\SETUP\rcptinst.exe" becomes "C:\SETUP\". Without a backslash, rfind gives npos, adding 1
    // wraps to 0 and the whole text is erased; the last line of the function then returns false.
    installer.sourceFolder.erase(installer.sourceFolder.rfind(u'\\') + 1);
    length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 1)
        return false;
    installer.systemFolder.assign(path, length);
    installer.systemFolder += u'\\';
    return installer.sourceFolder.find(u'\\') != std::u16string::npos;
}

// Runs one stage; the next is posted when it succeeds.
void runStage(HWND window, Installer& installer, Stage stage)
{
    // Posted rather than called, so each stage returns to the message loop before the next begins.
    auto next = [&] { PostMessageW(window, runStepMessage, stage + 1, 0); };
    switch (stage) {
    case checkRights:
        if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
            CloseServiceHandle(manager);
            return next();
        }
        return report(window, installer, installFailed, stepRights);
    case checkMachine: {
        HKEY system;
        std::optional<std::string> identifier;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System", 0, KEY_READ, &system) == ERROR_SUCCESS) {
            identifier = readValue(system, u"Identifier");
            RegCloseKey(system);
        }
        if (!identifier)
            return report(window, installer, installFailed, stepWindow);
        std::u16string text(reinterpret_cast<const char16_t*>(identifier->data()), identifier->size() / sizeof(char16_t));
        for (const char16_t* family : {u"NEC PC-98", u"NEC-J98", u"NEC-R98"})
            if (startsWithNoCase(text, family))
                return report(window, installer, installFinished, stepNone);
        return next();
    }
    case settingsStage:
        return noteFolders(installer) && writeSettings(installer) ? next() : report(window, installer, installFailed, stepRegistry);
    case copyStage:
        return copyFilesStep(installer) ? next() : report(window, installer, installFailed, stepCopy);
    case serviceStage:
        return registerServiceStep(installer) ? next() : report(window, installer, installFailed, stepService);
    case monitorStage:
        return registerMonitorStep(installer) ? next() : report(window, installer, installFailed, stepRegistry);
    case finishStage:
        // Comes after all the stages that write files or register anything, since the journal can
        // still take the schedule back if the event source fails.
        if (!scheduleReplacements(installer))
            return report(window, installer, installFailed, stepCopy);
        if (!installer.filesChanged && !installer.serviceChanged && !installer.settingsChanged)
            return report(window, installer, installFinished, stepNone);
        if (!registerEventSource(installer))
            return report(window, installer, installFailed, stepRegistry);
        return report(window, installer, installFinishedRestart, stepNone);
    }
}

LRESULT CALLBACK installerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* installer = StepState<Installer>(window, message, lParam);
    switch (message) {
    case WM_CREATE:
        // Posted, so the first stage starts from the message loop, after the window has been
        // created.
        PostMessageW(window, runStepMessage, checkRights, 0);
        return 0;
    case runStepMessage:
        runStage(window, *installer, static_cast<Stage>(wParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND parentFrom(const char* commandLine)
{
    const char* handle = commandLine ? std::strstr(commandLine, "/W32:") : nullptr;
    // The handle is a decimal number after the 5 characters of "/W32:", so "/W32:1234" gives
    // window 1234. Without the switch or without digits the result is null.
    return handle ? reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoull(handle + 5, nullptr, 10))) : nullptr;
}

}  // namespace

void RunRcptInst(const char* commandLine)
{
    Installer installer;
    installer.parent = parentFrom(commandLine);
    HWND window = CreateStepWindow(windowClass, installerProc, &installer);
    if (!window) {
        // There is no window for report to destroy and nothing has been changed yet, so the
        // failure is posted directly.
        PostMessageW(installer.parent, installOutcomeMessage, installFailed, stepWindow);
        return;
    }
    // The window uses installer until it is destroyed, so this function must not return before the
    // loop has ended.
    RunMessageLoop();
}
