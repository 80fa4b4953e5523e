// The registry: a tree of keys with typed values, kept in <root>/registry as text so that separate
// programs of the simulated machine share it. Every call reads the file under the machine lock
// and a change writes it back before the lock is released.
#include "platform/win32/internal.h"

namespace kova::win32sim {
namespace {

// registry file lines: "K <key path>" and "V <key path>\t<value name>\t<type>\t<hex data>",
// paths like "HKLM\SOFTWARE\x" in UTF-8; the key of a value line exists.
struct Value {
    std::u16string name;
    DWORD type;
    // Raw bytes of any length, a string's NUL included if the caller counted it.
    std::string data;
};
struct Key {
    std::u16string path;  // as first created
    std::map<std::u16string, Value> values;  // by upper-case name
};
using Tree = std::map<std::u16string, Key>;  // by upper-case path

// Holds just the path, because each call loads the tree afresh and no pointer into it would last.
// A handle can therefore outlive its key; calls that need the key look it up again and fail when
// it is gone.
class OpenKey : public Object {
public:
    explicit OpenKey(std::u16string path) : path(std::move(path)) {}
    std::u16string path;
};

std::filesystem::path registryFile() { return machineRoot() / "registry"; }

// Writes lower-case digits, high half first, as unhex expects: the byte 0x4B becomes "4b". In this
// form NULs, tabs and line ends inside the data cannot break the line format.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text)
{
    std::string out;
    // Works only for 0-9 and a-f, the digits hex writes: 'b' gives 98 - 97 + 10 = 11.
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    // Takes two digits at a step; a single digit left at the end is ignored.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
    return out;
}

// Builds the tree line by line. Empty text gives an empty tree, and a line that starts with
// neither "K " nor "V " is passed over.
Tree load()
{
    Tree tree;
    std::string text = readMachineFile(registryFile());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end still counts; start then lands beyond the text and ends
        // the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("K ")) {
            std::u16string path = widen(line.substr(2));
            // A repeated path keeps the spelling and values it already has.
            tree.try_emplace(upper(path), Key{path, {}});
        } else if (line.starts_with("V ")) {
            std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
            if (c == std::string::npos)
                continue;  // a damaged line is dropped, never half read
            std::u16string path = widen(line.substr(2, a - 2));
            Value value{widen(line.substr(a + 1, b - a - 1)), static_cast<DWORD>(std::strtoul(line.substr(b + 1, c - b - 1).c_str(), nullptr, 10)),
                        unhex(line.substr(c + 1))};
            // Finds the key or makes it, so a value line does not depend on its key line having
            // come first.
            Key& key = tree.try_emplace(upper(path), Key{path, {}}).first->second;
            // Of two lines for the same value, the later one wins.
            key.values[upper(value.name)] = value;
        }
    }
    return tree;
}

// Writes the whole tree, not just the change, so the caller must pass a tree loaded under the same
// lock. Each key line is followed by its values: name "N", type 4 and bytes 01 00 00 00 under
// HKLM\A end up as "V HKLM\A", "N", "4" and "01000000" with tabs between.
bool save(const Tree& tree)
{
    std::string text;
    for (const auto& [upperPath, key] : tree) {
        text += "K " + narrow(key.path) + "\n";
        for (const auto& [upperName, value] : key.values)
            text += "V " + narrow(key.path) + "\t" + narrow(value.name) + "\t" + std::to_string(value.type) + "\t" + hex(value.data) + "\n";
    }
    return writeMachineFile(registryFile(), text);
}

// The full path of key + subkey, or nothing for a handle that is neither a root nor open.
std::optional<std::u16string> fullPath(HKEY key, LPCWSTR subKey)
{
    std::u16string base;
    if (key == HKEY_LOCAL_MACHINE)
        base = u"HKLM";
    else if (key == HKEY_CURRENT_USER)
        base = u"HKCU";
    else if (auto* open = findObject<OpenKey>(key))
        base = open->path;
    else
        return std::nullopt;
    // A null subkey means the same as an empty one: the key itself.
    std::u16string sub = subKey ? subKey : u"";
    // Backslashes at either end are dropped, so "\SOFTWARE\" under the local machine root gives
    // "HKLM\SOFTWARE" and compares equal to the plain spelling.
    while (!sub.empty() && sub.front() == u'\\')
        sub.erase(0, 1);
    while (!sub.empty() && sub.back() == u'\\')
        sub.pop_back();
    return sub.empty() ? base : base + u'\\' + sub;
}

// An exact comparison is enough, since fullPath is what spells the roots. They count as existing
// even when the tree has no entry for them, so callers test for them separately.
bool isRoot(const std::u16string& path) { return path == u"HKLM" || path == u"HKCU"; }

// The new handle belongs to the caller, who gives it back with RegCloseKey.
HKEY handleFor(const std::u16string& path)
{
    return static_cast<HKEY>(addObject(std::make_unique<OpenKey>(path)));
}

// Copies a name into a caller's buffer of *chars characters, NUL included.
LONG copyName(const std::u16string& text, LPWSTR buffer, LPDWORD chars)
{
    if (!buffer || !chars)
        return ERROR_INVALID_PARAMETER;
    // The NUL needs a place too: a name of 5 characters needs *chars of at least 6. On success
    // *chars becomes 5, without the NUL; on failure it is left alone.
    if (text.size() >= *chars)
        return ERROR_MORE_DATA;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    *chars = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

// A value's type and data for a caller's buffer of *size bytes: the size is reported in any case,
// the data only when they fit.
LONG copyData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (type)
        *type = value.type;
    if (!size)
        return ERROR_SUCCESS;
    // The caller's room must be read before *size is overwritten with the size needed.
    DWORD room = *size, needed = static_cast<DWORD>(value.data.size());
    *size = needed;
    // Without a buffer this is a size query and succeeds, so a caller can ask first and allocate
    // afterwards.
    if (!data)
        return ERROR_SUCCESS;
    // The type and the needed size are already set here, so the caller can retry with a larger
    // buffer.
    if (room < needed)
        return ERROR_MORE_DATA;
    std::copy(value.data.begin(), value.data.end(), data);
    return ERROR_SUCCESS;
}

// The key of an open handle in the loaded tree; null for a deleted key.
const Key* keyOf(const Tree& tree, const std::u16string& path)
{
    // The result points into the caller's tree and is good only while that tree lives and keeps
    // the key.
    auto found = tree.find(upper(path));
    return found == tree.end() ? nullptr : &found->second;
}

// Guards refused, which lives in this process's memory and not in the registry file: other
// programs of the machine are not affected by it.
std::mutex refusedMutex;
std::u16string refused;  // upper case; "" refuses nothing

bool writeRefused(const std::u16string& path)
{
    std::lock_guard guard(refusedMutex);
    std::u16string wanted = upper(path);
    // The match must end at a whole path part. With "HKLM\SOFTWARE" refused, that key and
    // "HKLM\SOFTWARE\X" are refused, but "HKLM\SOFTWARE2" is not.
    return !refused.empty() && wanted.starts_with(refused) && (wanted.size() == refused.size() || wanted[refused.size()] == u'\\');
}

}  // namespace

// Replaces the path set before, so one subtree at a time is refused. The path must be spelled from
// its root, as in "HKLM\SOFTWARE", to match what fullPath builds.
void refuseRegistryWrites(const std::u16string& keyPath)
{
    std::lock_guard guard(refusedMutex);
    refused = upper(keyPath);
}

}  // namespace kova::win32sim

using namespace kova::win32sim;

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    auto path = fullPath(key, subKey);
    if (!path)
        return ERROR_INVALID_HANDLE;
    MachineLock lock("registry.lock");
    Tree tree = load();
    auto found = tree.find(upper(*path));
    // A root opens even before anything has been stored under it.
    if (found == tree.end() && !isRoot(*path))
        return ERROR_FILE_NOT_FOUND;
    *result = handleFor(found == tree.end() ? *path : found->second.path);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition)
{
    auto path = fullPath(key, subKey);
    if (!path)
        return ERROR_INVALID_HANDLE;
    // Held from load to save. If it were released between them, another program's change could be
    // written in the gap and then lost under this tree.
    MachineLock lock("registry.lock");
    Tree tree = load();
    bool existed = tree.contains(upper(*path)) || isRoot(*path);
    // Only making a key is refused; an existing one still opens, and RegSetValueExW and the delete
    // calls do their own check.
    if (!existed && writeRefused(*path))
        return ERROR_ACCESS_DENIED;
    if (!existed) {
        // Every missing key on the way is made too.
        for (std::size_t cut = path->find(u'\\'); ; cut = path->find(u'\\', cut + 1)) {
            // For "HKLM\A\B" the parts are "HKLM", "HKLM\A" and, once find gives npos, the whole
            // path. The roots are skipped, as they need no entry.
            std::u16string part = path->substr(0, cut);
            if (!isRoot(part))
                tree.try_emplace(upper(part), Key{part, {}});
            if (cut == std::u16string::npos)
                break;
        }
        // The changed tree is local, so a failed save needs no undoing; no handle has been made
        // yet either.
        if (!save(tree))
            return ERROR_ACCESS_DENIED;
    }
    if (disposition)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = handleFor(isRoot(*path) ? *path : tree.at(upper(*path)).path);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    // The roots are fixed values and not objects in the handle table, so closing them does
    // nothing.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    // The typed lookup refuses handles of other kinds, such as a service handle, instead of
    // closing them.
    if (!findObject<OpenKey>(key))
        return ERROR_INVALID_HANDLE;
    closeObject(key);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    auto path = fullPath(key, nullptr);
    if (!path)
        return ERROR_INVALID_HANDLE;
    // Without a size there is no telling how much the buffer holds.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    MachineLock lock("registry.lock");
    Tree tree = load();
    auto found = tree.find(upper(*path));
    if (found == tree.end())
        return isRoot(*path) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;  // a deleted key
    // A null name means the value with the empty name.
    auto value = found->second.values.find(upper(name ? name : u""));
    if (value == found->second.values.end())
        return ERROR_FILE_NOT_FOUND;
    return copyData(value->second, type, data, size);
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    auto path = fullPath(key, nullptr);
    if (!path)
        return ERROR_INVALID_HANDLE;
    // Null data goes only with size 0, which stores an empty value.
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    if (writeRefused(*path))
        return ERROR_ACCESS_DENIED;
    MachineLock lock("registry.lock");
    Tree tree = load();
    auto found = tree.find(upper(*path));
    if (found == tree.end())
        return ERROR_INVALID_HANDLE;
    std::u16string valueName = name ? name : u"";
    // Replaces the value as a whole, with its type, data and the spelling of its name. The bytes
    // are copied, so the caller's buffer is free after the call.
    found->second.values[upper(valueName)] = Value{valueName, type, std::string(reinterpret_cast<const char*>(data), size)};
    return save(tree) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name)
{
    auto path = fullPath(key, nullptr);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (writeRefused(*path))
        return ERROR_ACCESS_DENIED;
    MachineLock lock("registry.lock");
    Tree tree = load();
    auto found = tree.find(upper(*path));
    // erase returns how many entries went, so a missing value ends here without the file being
    // rewritten.
    if (found == tree.end() || !found->second.values.erase(upper(name ? name : u"")))
        return ERROR_FILE_NOT_FOUND;
    return save(tree) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    auto path = fullPath(key, subKey);
    if (!path)
        return ERROR_INVALID_HANDLE;
    // The key to delete must be named below the handle; a root cannot be deleted.
    if (!subKey || !*subKey || isRoot(*path))
        return ERROR_INVALID_PARAMETER;
    if (writeRefused(*path))
        return ERROR_ACCESS_DENIED;
    MachineLock lock("registry.lock");
    Tree tree = load();
    auto found = tree.find(upper(*path));
    if (found == tree.end())
        return ERROR_FILE_NOT_FOUND;
    // The backslash keeps neighbours out: "HKLM\AB" is not below "HKLM\A". Paths are sorted, so if
    // there are subkeys, lower_bound lands on the first, and a key that has them is not deleted.
    std::u16string prefix = found->first + u'\\';
    if (auto below = tree.lower_bound(prefix); below != tree.end() && below->first.starts_with(prefix))
        return ERROR_ACCESS_DENIED;
    // The key's values go with it, since they are held in its entry.
    tree.erase(found);
    return save(tree) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR, LPDWORD, FILETIME*)
{
    auto path = fullPath(key, nullptr);
    if (!path)
        return ERROR_INVALID_HANDLE;
    MachineLock lock("registry.lock");
    Tree tree = load();
    if (!isRoot(*path) && !keyOf(tree, *path))
        return ERROR_INVALID_HANDLE;
    // The direct subkeys: paths one level below, in the tree's order.
    std::u16string prefix = upper(*path) + u'\\';
    // Counts direct subkeys only. With A, A\B and C below the key, index 0 is A and index 1 is C.
    // Each call counts anew, so adding or deleting keys between calls shifts the indexes.
    DWORD seen = 0;
    for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.starts_with(prefix); ++it) {
        // Cuts the name from the path as spelled, using the length of the upper-case prefix; this
        // relies on upper keeping the length.
        std::u16string rest = it->second.path.substr(prefix.size());
        if (rest.find(u'\\') != std::u16string::npos)
            continue;
        if (seen++ == index)
            return copyName(rest, name, nameChars);
    }
    return ERROR_NO_MORE_ITEMS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD size)
{
    auto path = fullPath(key, nullptr);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    MachineLock lock("registry.lock");
    Tree tree = load();
    const Key* found = keyOf(tree, *path);
    // A root without an entry has no values; for other paths a missing entry means the key was
    // deleted.
    if (!found)
        return isRoot(*path) ? ERROR_NO_MORE_ITEMS : ERROR_INVALID_HANDLE;
    if (index >= found->values.size())
        return ERROR_NO_MORE_ITEMS;
    // Values are numbered in the order of their upper-case names, not in the order they were set.
    const Value& value = std::next(found->values.begin(), index)->second;
    // The name goes first: if it does not fit, type, data and size are left untouched.
    if (LONG result = copyName(value.name, name, nameChars); result != ERROR_SUCCESS)
        return result;
    return copyData(value, type, data, size);
}

// Every change is on disk when its call returns: flushing only checks the handle.
LONG RegFlushKey(HKEY key)
{
    return fullPath(key, nullptr) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LANGID GetUserDefaultLangID()
{
    // NT keeps the user's locale as eight hex digits; its low 16 bits are the language.
    constexpr LANGID english = 0x0409;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return english;
    WCHAR text[16] = {};
    // One character of the zeroed buffer is held back, so the text ends in a NUL even if the value
    // was stored without one.
    DWORD size = sizeof(text) - sizeof(WCHAR), type = 0;
    LONG result = RegQueryValueExW(key, u"Locale", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return english;
    DWORD locale = 0;
    // "00000407" gives 0x0407. One character that is not a hex digit makes the whole value count
    // as unusable, and the default is returned.
    for (const WCHAR* p = text; *p; ++p) {
        int digit = *p >= u'0' && *p <= u'9' ? *p - u'0' : *p >= u'a' && *p <= u'f' ? *p - u'a' + 10
                  : *p >= u'A' && *p <= u'F' ? *p - u'A' + 10 : -1;
        if (digit < 0)
            return english;
        locale = locale << 4 | digit;
    }
    return static_cast<LANGID>(locale & 0xFFFF);
}
