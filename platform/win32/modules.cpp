// Libraries: shared objects of ours (dlopen underneath; the entry point "DllEntryPoint" sees attach
// and detach, the exported text "KovaResourceScript" holds the library's resources), resource
// libraries that are a resource script alone, and libraries built into the machine.
#include "platform/win32/internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include <dlfcn.h>
#include <fstream>

namespace kova::win32sim {
namespace {

// Loads, counts and frees the libraries of the simulated machine and answers questions about their
// paths, strings, exports and versions. LoadLibraryW turns a name into a Module, adopt files it in
// the table under its handle, and the other calls find it there again until FreeLibrary drops the
// last reference. Resource text from a script file or a shared object goes through parseResources
// into the Module, where LoadStringW and moduleResources read it. The version calls work from the
// file on disk instead and need no loaded module. The module table, the built-in registry and the
// program path are shared state under modulesMutex.
struct Module {
    enum class Kind { Shared, ResourceOnly, Builtin } kind;
    std::u16string key;  // canonical path or upper-case built-in name
    void* library = nullptr;
    DLLENTRYPROC entry = nullptr;
    Resources resources;
    std::map<std::string, FARPROC> exports;
    int references = 1;
};

// Recursive because it is taken again while held: LoadStringW calls moduleResources under it, and
// a library's entry point runs under it and may itself load libraries or strings. A plain mutex
// would deadlock there.
std::recursive_mutex modulesMutex;
std::map<HMODULE, std::unique_ptr<Module>>& modules()
{
    static std::map<HMODULE, std::unique_ptr<Module>> table;
    return table;
}
// Maps an upper-case library name to its exports. This is what may be loaded, whereas modules()
// holds what is loaded.
std::map<std::u16string, std::map<std::string, FARPROC>>& builtins()
{
    static std::map<std::u16string, std::map<std::string, FARPROC>> table;
    return table;
}

Module* findModule(HMODULE handle)
{
    auto it = modules().find(handle);
    return it == modules().end() ? nullptr : it->second.get();
}

// Takes a reference on a hit, so a caller that returns this handle has already counted the load
// and must not count it again. The caller holds modulesMutex.
HMODULE findLoaded(const std::u16string& key)
{
    for (auto& [handle, module] : modules())
        if (module->key == key) {
            ++module->references;
            return handle;
        }
    return nullptr;
}

HMODULE adopt(std::unique_ptr<Module> module)
{
    // The handle is the Module's own address. It stays valid while the table changes, because the
    // table owns the Module through a pointer, and it has to be read before the move empties that
    // pointer.
    auto handle = reinterpret_cast<HMODULE>(module.get());
    modules().emplace(handle, std::move(module));
    return handle;
}

// Sets the last error and yields the null handle, so that LoadLibraryW can leave with a single
// return.
HMODULE fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

std::u16string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            out += text[i];
        }
    }
    return widen(out);
}

// Splits "word rest of line" once.
std::pair<std::string, std::string> split(const std::string& text)
{
    std::size_t space = text.find(' ');
    if (space == std::string::npos)
        return {text, ""};
    return {text.substr(0, space), text.substr(space + 1)};
}

// Accepts 0 to 65535 in plain digits. The five-digit limit keeps std::stoi from overflowing, and
// the last test then turns away values such as 70000. On failure id may already have been changed.
bool parseId(const std::string& text, int& id)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    id = std::stoi(text);
    return id <= 0xFFFF;
}

}  // namespace

// Reads the script line by line and gives up on the whole of it at the first line it can't accept,
// so a caller never gets half-filled resources. The first line must equal resourceMagic; after it,
// empty lines and lines starting with # are skipped.
std::optional<Resources> parseResources(const std::string& script)
{
    Resources resources;
    // The dialog that control lines are added to. It stays current until the next dialog line,
    // even when string or version lines come between.
    DialogTemplate* dialog = nullptr;
    std::size_t start = 0;
    bool first = true;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            if (line != resourceMagic)
                return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        auto [word, rest] = split(line);
        if (word == "version") {
            unsigned parts[4];
            char end = 0;
            if (std::sscanf(rest.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4 ||
                std::any_of(std::begin(parts), std::end(parts), [](unsigned part) { return part > 0xFFFF; }))
                return std::nullopt;
            resources.fileVersion = std::pair{parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
            continue;
        }
        auto [idText, tail] = split(rest);
        int id = 0;
        if (!parseId(idText, id))
            return std::nullopt;
        if (word == "string") {
            // A repeated id replaces the earlier string.
            resources.strings[static_cast<UINT>(id)] = unescape(tail);
        } else if (word == "dialog") {
            dialog = &resources.dialogs[id];
            dialog->title = unescape(tail);
        } else if (word == "control" && dialog) {
            // A control's tail is its kind, a space and its text, so the text may hold further
            // spaces. A control line before any dialog line falls through to the final else and
            // fails the script.
            auto [kind, text] = split(tail);
            static const std::set<std::string> kinds{"edit", "button", "static", "checkbox", "listbox", "combobox", "listview"};
            if (!kinds.contains(kind))
                return std::nullopt;
            dialog->controls.push_back(ControlTemplate{id, kind, unescape(text)});
        } else {
            return std::nullopt;
        }
    }
    // Still set when the script was empty and the magic line was never seen.
    if (first)
        return std::nullopt;
    return resources;
}

// The pointer leads into the Module and dies with it. A caller that must rule out a FreeLibrary on
// another thread holds modulesMutex while using it, as LoadStringW does.
const Resources* moduleResources(HMODULE handle)
{
    std::lock_guard guard(modulesMutex);
    Module* module = findModule(handle);
    return module ? &module->resources : nullptr;
}

// Replaces an earlier registration of the same name. LoadLibraryW copies the exports when it
// loads, so modules already loaded keep the set they started with.
void registerBuiltinLibrary(const std::u16string& name, std::map<std::string, FARPROC> exports)
{
    std::lock_guard guard(modulesMutex);
    builtins()[upper(name)] = std::move(exports);
}

void unregisterBuiltinLibrary(const std::u16string& name)
{
    std::lock_guard guard(modulesMutex);
    builtins().erase(upper(name));
}

// Empty until setProgramPath is called; GetModuleFileNameW then falls back to the running
// executable.
std::u16string& programPath()
{
    static std::u16string path;
    return path;
}

void setProgramPath(const std::u16string& path)
{
    std::lock_guard guard(modulesMutex);
    programPath() = path;
}

// A resource library is its script; a shared object carries its script as a string.
std::optional<std::pair<DWORD, DWORD>> fileVersionOf(LPCWSTR name)
{
    std::error_code error;
    std::filesystem::path path = hostPath(name ? name : u"");
    if (!name || !std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::string bytes = readMachineFile(path);
    // Searching the raw bytes finds the script both at the start of a resource library and inside
    // a shared object, without loading either.
    std::size_t start = bytes.find(std::string(resourceMagic) + '\n');
    if (start == std::string::npos)
        return std::nullopt;
    // The script ends at its NUL in a shared object. In a plain script find gives npos, and substr
    // cuts the huge count down to the end of the file.
    auto resources = parseResources(bytes.substr(start, bytes.find('\0', start) - start));
    return resources ? resources->fileVersion : std::nullopt;
}

}  // namespace kova::win32sim

using namespace kova::win32sim;

// A size of 0 means the file has no readable version. Otherwise the size is fixed, since
// GetFileVersionInfoW writes just one VS_FIXEDFILEINFO.
DWORD GetFileVersionInfoSizeW(LPCWSTR name, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    if (!fileVersionOf(name)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return sizeof(VS_FIXEDFILEINFO);
}

BOOL GetFileVersionInfoW(LPCWSTR name, DWORD, DWORD size, LPVOID data)
{
    auto version = fileVersionOf(name);
    if (!version || !data || size < sizeof(VS_FIXEDFILEINFO)) {
        // A missing version is reported ahead of a bad buffer; a null data pointer counts as a
        // buffer that is too small.
        SetLastError(version ? ERROR_INSUFFICIENT_BUFFER : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    VS_FIXEDFILEINFO info{};
    info.dwSignature = VS_FFI_SIGNATURE;
    info.dwStrucVersion = 0x00010000;
    // The script holds one version, which serves as both the file and the product version.
    info.dwFileVersionMS = info.dwProductVersionMS = version->first;
    info.dwFileVersionLS = info.dwProductVersionLS = version->second;
    std::memcpy(data, &info, sizeof info);
    return TRUE;
}

// Answers just the root query "\\" and checks the signature that GetFileVersionInfoW wrote. The
// result points into the caller's block, so it lasts as long as that block does.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length)
{
    if (!block || !subBlock || std::u16string(subBlock) != u"\\" || !buffer || !length ||
        static_cast<const VS_FIXEDFILEINFO*>(block)->dwSignature != VS_FFI_SIGNATURE)
        return FALSE;
    *buffer = const_cast<LPVOID>(block);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE handle, LPWSTR buffer, DWORD size)
{
    std::u16string name;
    {
        std::lock_guard guard(modulesMutex);
        if (handle) {
            Module* module = findModule(handle);
            if (!module) {
                SetLastError(ERROR_INVALID_HANDLE);
                return 0;
            }
            // For a built-in library this is its upper-case name and not a path.
            name = module->key;
        } else {
            std::error_code error;
            name = programPath().empty() ? widen(std::filesystem::read_symlink("/proc/self/exe", error).string()) : programPath();
        }
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Cut to fit with its NUL, as on Windows, which then reports the buffer's size.
    DWORD length = std::min<DWORD>(static_cast<DWORD>(name.size()), size - 1);
    // With a 10-character path and a size of 5, four characters and the NUL are written and 5 is
    // returned.
    std::copy_n(name.begin(), length, buffer);
    buffer[length] = 0;
    if (length < name.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return length;
}

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name || !*name)
        return fail(ERROR_INVALID_PARAMETER);
    std::u16string text = name;
    std::lock_guard guard(modulesMutex);
    bool bare = text.find_first_of(u"\\/") == std::u16string::npos;
    if (bare) {
        // Built-in names win over files, but only for a bare name; a name with a slash or
        // backslash goes straight to the file system.
        if (auto builtin = builtins().find(upper(text)); builtin != builtins().end()) {
            if (HMODULE loaded = findLoaded(builtin->first))
                return loaded;
            auto module = std::make_unique<Module>();
            module->kind = Module::Kind::Builtin;
            module->key = builtin->first;
            module->exports = builtin->second;
            return adopt(std::move(module));
        }
        WCHAR system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        text = std::u16string(system) + u'\\' + text;
    }
    std::error_code error;
    std::filesystem::path path = hostPath(text);
    if (!std::filesystem::is_regular_file(path, error))
        return fail(ERROR_MOD_NOT_FOUND);
    // The canonical path makes different spellings and symbolic links of one file share a Module,
    // so its entry point attaches once and not once per spelling.
    std::u16string key = widen(std::filesystem::canonical(path, error).string());
    if (HMODULE loaded = findLoaded(key))
        return loaded;

    auto module = std::make_unique<Module>();
    module->key = key;
    // A file shorter than the magic leaves NULs at the end of head, which then doesn't match, and
    // the file is tried as a shared object.
    std::string head(std::string(resourceMagic).size(), '\0');
    std::ifstream(path, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    if (head == resourceMagic) {
        auto resources = parseResources(readMachineFile(path));
        if (!resources)
            return fail(ERROR_BAD_EXE_FORMAT);
        module->kind = Module::Kind::ResourceOnly;
        module->resources = std::move(*resources);
        return adopt(std::move(module));
    }

    module->kind = Module::Kind::Shared;
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call.
    // RTLD_LOCAL keeps its symbols from being used to resolve libraries loaded afterwards.
    module->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->library)
        return fail(ERROR_BAD_EXE_FORMAT);
    if (auto* script = static_cast<const char*>(dlsym(module->library, "KovaResourceScript"))) {
        auto resources = parseResources(script);
        if (!resources) {
            // Module has no destructor that closes the library, so each failure after dlopen must
            // call dlclose itself.
            dlclose(module->library);
            return fail(ERROR_BAD_EXE_FORMAT);
        }
        module->resources = std::move(*resources);
    }
    module->entry = reinterpret_cast<DLLENTRYPROC>(dlsym(module->library, "DllEntryPoint"));
    DLLENTRYPROC entry = module->entry;
    // The module goes into the table before its entry point runs, so the library can already use
    // its handle, for example to load its strings. The move empties the local pointer, which is
    // why entry was copied out first.
    HMODULE handle = adopt(std::move(module));
    if (entry && !entry(handle, DLL_PROCESS_ATTACH, nullptr)) {
        // As on Windows, a library that refuses to attach is told to detach and is unloaded.
        entry(handle, DLL_PROCESS_DETACH, nullptr);
        dlclose(findModule(handle)->library);
        modules().erase(handle);
        return fail(ERROR_DLL_INIT_FAILED);
    }
    return handle;
}

BOOL FreeLibrary(HMODULE handle)
{
    std::lock_guard guard(modulesMutex);
    Module* module = findModule(handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Each successful LoadLibraryW needs one FreeLibrary; after two loads the first free only
    // lowers the count to 1.
    if (--module->references > 0)
        return TRUE;
    // The order matters: the entry point runs while its code is still mapped and its handle still
    // resolves, and the table entry goes last because module points into it.
    if (module->entry)
        module->entry(handle, DLL_PROCESS_DETACH, nullptr);
    if (module->library)
        dlclose(module->library);
    modules().erase(handle);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name)
{
    std::lock_guard guard(modulesMutex);
    Module* module = findModule(handle);
    if (!module || !name) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    FARPROC proc = nullptr;
    // Shared objects are asked through dlsym; the others use the exports map, which is empty for a
    // resource-only library, so lookups there end in ERROR_PROC_NOT_FOUND.
    if (module->kind == Module::Kind::Shared)
        proc = reinterpret_cast<FARPROC>(dlsym(module->library, name));
    else if (auto it = module->exports.find(name); it != module->exports.end())
        proc = it->second;
    if (!proc)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return proc;
}

BOOL DisableThreadLibraryCalls(HMODULE handle)
{
    // Threads are not announced to libraries here at all; the call only checks its handle.
    std::lock_guard guard(modulesMutex);
    if (!findModule(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Done before the lookups, so a caller that ignores the result still finds an empty string
    // after a failure.
    buffer[0] = 0;
    std::u16string text;
    {
        // Held until the text is copied, so the resources can't be freed between the lookup and
        // the copy.
        std::lock_guard guard(modulesMutex);
        const Resources* resources = moduleResources(module);
        if (!resources) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        auto it = resources->strings.find(id);
        if (it == resources->strings.end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        text = it->second;
    }
    // Longer text is cut without an error: "Hello" with a size of 4 gives "Hel" and returns 3.
    int length = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = 0;
    return length;
}
