// Undoing an installer run: values restored or deleted, made keys deleted (deepest first, as
// they were made top down), written files deleted, a created service deleted.
#include "printer/setup/rcptinst/journal.h"

// Each change adds an entry to entries_, and rollBack walks the entries from the last to the
// first. A value has to be remembered before it is written, as setValue does, because its entry
// holds the content found at that moment. When one value is written twice, the older entry is
// undone last, so the content from before the run wins. A value that was not there is noted with
// existed false and is deleted on the way back.
void Journal::remember(const std::u16string& key, const WCHAR* name)
{
    Entry entry{Entry::Value, key, name, false, REG_NONE, {}};
    HKEY handle;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegQueryValueExW(handle, name, nullptr, &entry.type, nullptr, &size) == ERROR_SUCCESS) {
            entry.data.resize(size);
            entry.existed = RegQueryValueExW(handle, name, nullptr, &entry.type, reinterpret_cast<LPBYTE>(entry.data.data()),
                                             &size) == ERROR_SUCCESS;
            entry.data.resize(size);
        }
        RegCloseKey(handle);
    }
    entries_.push_back(std::move(entry));
}

LONG Journal::setValue(const std::u16string& key, const WCHAR* name, DWORD type, const void* data, DWORD size)
{
    HKEY handle;
    // Opens existing keys only; for a new key, createKey has to come first.
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &handle);
    if (result != ERROR_SUCCESS)
        return result;
    remember(key, name);
    result = RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(handle);
    return result;
}

LONG Journal::createKey(const std::u16string& key)
{
    // Goes down one level at a time, because a single call for the whole path would not tell which
    // upper keys it made. "A\B\C" gives "A", "A\B" and "A\B\C"; the last search finds no
    // backslash, and substr then takes the whole path.
    for (std::size_t cut = key.find(u'\\'); ; cut = key.find(u'\\', cut + 1)) {
        std::u16string part = key.substr(0, cut);
        HKEY handle;
        DWORD disposition = 0;
        LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, part.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, &handle, &disposition);
        if (result != ERROR_SUCCESS)
            return result;
        RegCloseKey(handle);
        // Keys that were already there get no entry, so rollBack leaves them alone.
        if (disposition == REG_CREATED_NEW_KEY)
            entries_.push_back(Entry{Entry::Key, part, {}, false, 0, {}});
        if (cut == std::u16string::npos)
            return ERROR_SUCCESS;
    }
}

// Goes on past steps that fail, so one entry that cannot be undone does not stop the others.
void Journal::rollBack()
{
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        switch (entry->kind) {
        case Entry::Value: {
            HKEY handle;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry->target.c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS)
                break;
            if (entry->existed)
                RegSetValueExW(handle, entry->name.c_str(), 0, entry->type, reinterpret_cast<const BYTE*>(entry->data.data()),
                               static_cast<DWORD>(entry->data.size()));
            else
                RegDeleteValueW(handle, entry->name.c_str());
            RegCloseKey(handle);
            break;
        }
        case Entry::Key:
            // RegDeleteKeyW refuses a key that has subkeys, hence the need for deepest first.
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry->target.c_str());
            break;
        case Entry::File:
            DeleteFileW(entry->target.c_str());
            break;
        case Entry::Service:
            if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
                if (SC_HANDLE service = OpenServiceW(manager, entry->target.c_str(), DELETE)) {
                    DeleteService(service);
                    CloseServiceHandle(service);
                }
                CloseServiceHandle(manager);
            }
            break;
        }
    }
    // A second call then finds nothing to undo.
    entries_.clear();
}
