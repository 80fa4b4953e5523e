// What waits for the next restart: file moves recorded in the Session Manager's
// "PendingFileRenameOperations" (pairs of "\??\" names; an empty target deletes, a target with a
// leading "!" replaces an existing file), and the services' state.
#include "platform/win32/internal.h"

#include <cstdio>

namespace kova::win32sim {
namespace {

constexpr const WCHAR* sessionManagerKey = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const WCHAR* pendingValue = u"PendingFileRenameOperations";

// The pending moves as one string of NUL-terminated names, without the list's final NUL.
std::u16string pendingMoves(HKEY key)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, pendingValue, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size < 2)
        return {};
    std::u16string list(size / sizeof(WCHAR), u'\0');
    RegQueryValueExW(key, pendingValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(list.data()), &size);
    list.pop_back();
    return list;
}

std::u16string withoutPrefix(std::u16string name)
{
    return name.starts_with(u"\\??\\") ? name.substr(4) : name;
}

void move(const std::u16string& source, const std::u16string& target)
{
    std::filesystem::path from = hostPath(withoutPrefix(source));
    std::error_code ignored;
    if (target.empty()) {
        std::filesystem::remove(from, ignored);
        return;
    }
    bool replace = target.starts_with(u"!");
    std::filesystem::path to = hostPath(withoutPrefix(replace ? target.substr(1) : target));
    if (replace || !std::filesystem::exists(to, ignored))
        std::rename(from.c_str(), to.c_str());
}

void applyPendingMoves()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sessionManagerKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    std::u16string list = pendingMoves(key);
    std::vector<std::u16string> names;
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(u'\0', start);
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < names.size(); i += 2)
        move(names[i], names[i + 1]);
    RegDeleteValueW(key, pendingValue);
    RegCloseKey(key);
}

}  // namespace

bool addPendingMove(const std::u16string& pair)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, sessionManagerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    std::u16string list = pendingMoves(key) + pair + u'\0';
    LONG result = RegSetValueExW(key, pendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                                 static_cast<DWORD>(list.size() * sizeof(WCHAR)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

void restartMachine()
{
    applyPendingMoves();
    restartServices();
}

}  // namespace kova::win32sim
