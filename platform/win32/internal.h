#pragma once
// What the parts of the simulation share: kernel objects behind handles, the machine folder's
// lock files, resource scripts of libraries.

#include "platform/win32/sim.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace kova::win32sim {

// A kernel object behind a HANDLE. Handles are checked against the table of live objects, so a
// stale or made-up handle fails with ERROR_INVALID_HANDLE instead of being followed.
class Object {
public:
    virtual ~Object() = default;
};

HANDLE addObject(std::unique_ptr<Object> object);
// Removes and destroys; false when the handle is not live.
bool closeObject(HANDLE handle);
template <typename T>
T* findObject(HANDLE handle);
Object* findAnyObject(HANDLE handle);

template <typename T>
T* findObject(HANDLE handle)
{
    return dynamic_cast<T*>(findAnyObject(handle));
}

// An exclusive lock on a file of the machine folder, held while separate processes read and
// rewrite a shared file (the registry, win.ini, the object directory).
class MachineLock {
public:
    explicit MachineLock(const std::string& name);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    int fd_;
};

// Reads a whole file of the machine folder ("" when missing) and replaces one atomically.
std::string readMachineFile(const std::filesystem::path& path);
bool writeMachineFile(const std::filesystem::path& path, const std::string& text);

DWORD errorFromErrno(int error);

// ASCII case folding, which is all that port, key and file names here need.
std::u16string upper(std::u16string text);
bool equalNoCase(const std::u16string& a, const std::u16string& b);

// Resources of a library: string table and dialog templates, read from our resource script:
//   KOVA-RESOURCES 1
//   version <a>.<b>.<c>.<d>       (the file version of the version resource)
//   string <id> <text>            (\n, \t and \\ escapes)
//   dialog <id> <title>
//   control <id> <kind> [<text>]   (belongs to the dialog above it; kinds: edit, button, static,
//                                   checkbox, listbox, combobox, listview)
struct ControlTemplate {
    int id;
    std::string kind;
    std::u16string text;
};
struct DialogTemplate {
    std::u16string title;
    std::vector<ControlTemplate> controls;
};
struct Resources {
    std::optional<std::pair<DWORD, DWORD>> fileVersion;  // "version a.b.c.d": high and low 32 bits
    std::map<UINT, std::u16string> strings;
    std::map<int, DialogTemplate> dialogs;
};
constexpr const char* resourceMagic = "KOVA-RESOURCES 1";
std::optional<Resources> parseResources(const std::string& script);

// The file version of a library file ("version" in its resource script), read without loading it.
std::optional<std::pair<DWORD, DWORD>> fileVersionOf(LPCWSTR name);

// The resources of a loaded module, or null when the handle is not a module.
const Resources* moduleResources(HMODULE module);

// Built-in libraries of the machine, found by file name before the system directory is searched.
void registerBuiltinLibrary(const std::u16string& name, std::map<std::string, FARPROC> exports);
void unregisterBuiltinLibrary(const std::u16string& name);

// The paths of the registered device interfaces of a class, in the order registered.
std::vector<std::u16string> deviceInterfaces(const GUID& interfaceClass);
inline bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

ScriptedUser* currentUser();
bool isAdministrator();

// Appends a source and target pair (each NUL-terminated, as MoveFileExW records them) to the
// pending file moves; false when the registry refuses it.
bool addPendingMove(const std::u16string& pair);
// The services' part of a restart.
void restartServices();

}  // namespace kova::win32sim
