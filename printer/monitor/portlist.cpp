// Port names, the port list read from [ports], and EnumPorts.
#include "printer/monitor/rcptmon.h"

namespace {

// Recognises port names by their spelling, builds the port list from the key names of [ports], and
// reports it in the packed layout of EnumPorts. ReadPortList fetches the names, AddPortsFromList
// splits them, and AddPortEntry links an entry for a kept name into process.ports. The find,
// remove and free helpers and RcptEnumPorts work on that same linked list, which the monitor lock
// guards. An entry has to be unlinked before it is freed, since the list runs through the entries
// themselves.
WCHAR foldCase(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

bool endsWithColon(LPCWSTR name)
{
    int length = lstrlenW(name);
    return length > 0 && name[length - 1] == u':';
}

// Size in bytes with the NUL: "LPT1:" needs (5 + 1) * 2 = 12.
DWORD stringBytes(LPCWSTR text) { return (static_cast<DWORD>(lstrlenW(text)) + 1) * sizeof(WCHAR); }

// Copies text to the end of the free space and returns where it went.
LPWSTR packString(LPBYTE* end, LPCWSTR text)
{
    *end -= stringBytes(text);
    auto* copy = reinterpret_cast<LPWSTR>(*end);
    for (int i = 0; (copy[i] = text[i]) != 0; ++i) {
    }
    return copy;
}

}  // namespace

bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix)
{
    // When text is shorter than prefix, its NUL differs from the prefix character there, so the
    // loop returns before reading past the end.
    for (; *prefix; ++text, ++prefix)
        if (foldCase(*text) != foldCase(*prefix))
            return false;
    return true;
}

bool IsSerialPortName(LPCWSTR name) { return StartsWithNoCase(name, u"COM") && endsWithColon(name); }
bool IsParallelPortName(LPCWSTR name) { return StartsWithNoCase(name, u"LPT") && endsWithColon(name); }
bool IsFilePortName(LPCWSTR name) { return lstrcmpiW(name, u"FILE:") == 0; }

bool IsNetworkPortName(LPCWSTR name)
{
    // "Ne", an optional "-", decimal digits, ":" and nothing after it.
    if (!StartsWithNoCase(name, u"NE"))
        return false;
    LPCWSTR p = name + 2;
    if (*p == u'-')
        ++p;
    while (*p >= u'0' && *p <= u'9')
        ++p;
    return p[0] == u':' && p[1] == 0;
}

WORD DriverPortIndex(LPCWSTR name)
{
    if (!IsParallelPortName(name))
        return noIndex;
    // The colon is part of the comparison, so "LPT10:" does not match "LPT1:" and ends up with
    // noIndex, while "lpt2:" gives 1.
    static const WCHAR* const driverPorts[] = {u"LPT1:", u"LPT2:", u"LPT3:"};
    for (WORD index = 0; index < 3; ++index)
        if (StartsWithNoCase(name, driverPorts[index]))
            return index;
    return noIndex;
}

LPWSTR CopyString(LPCWSTR text)
{
    auto* copy = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, stringBytes(text)));
    if (copy)
        for (int i = 0; (copy[i] = text[i]) != 0; ++i) {
        }
    return copy;
}

PortEntry* AddPortEntry(LPCWSTR name, DWORD flags)
{
    DWORD size = sizeof(PortEntry) + stringBytes(name);
    // The block comes zeroed, so next, printer, printerName and devicePath start as null and opens
    // as 0, which FreePortEntry and RcptOpenPort rely on.
    auto* entry = static_cast<PortEntry*>(LocalAlloc(LPTR, size));
    if (!entry)
        return nullptr;
    entry->signature = portSignature;
    entry->size = size;
    entry->name = reinterpret_cast<LPWSTR>(entry + 1);
    for (int i = 0; (entry->name[i] = name[i]) != 0; ++i) {
    }
    // The zeroed block does not hold the no-handle value that RcptClosePort compares driver with,
    // so it is stored here.
    entry->file = INVALID_HANDLE_VALUE;
    entry->driver = INVALID_HANDLE_VALUE;
    entry->flags = flags;
    entry->parallelIndex = noIndex;
    entry->serialNumber = noIndex;
    // Appending at the tail keeps the order of [ports]; starting from the address of the head
    // pointer lets an empty list take the same path. Names are not checked for duplicates.
    PortEntry** tail = &process.ports;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return entry;
}

PortEntry* FindPortEntry(LPCWSTR name, bool includeTemporary)
{
    for (PortEntry* entry = process.ports; entry; entry = entry->next)
        if ((includeTemporary || !(entry->flags & portTemporary)) && lstrcmpiW(entry->name, name) == 0)
            return entry;
    return nullptr;
}

// Unlinks without freeing; the caller passes the entry to FreePortEntry afterwards. An entry that
// is not in the list changes nothing.
void RemovePortEntry(PortEntry* entry)
{
    for (PortEntry** link = &process.ports; *link; link = &(*link)->next)
        if (*link == entry) {
            *link = entry->next;
            return;
        }
}

void FreePortEntry(PortEntry* entry)
{
    // A port deleted or unloaded while open still gives back what it holds.
    if (entry->file != INVALID_HANDLE_VALUE && entry->file)
        CloseHandle(entry->file);
    if (entry->driver != INVALID_HANDLE_VALUE && entry->driver)
        CloseHandle(entry->driver);
    if (entry->printer)
        ClosePrinter(entry->printer);
    // LocalFree accepts null, so unset strings need no test. The name goes with the entry, being
    // in the same block.
    LocalFree(entry->printerName);
    LocalFree(entry->devicePath);
    LocalFree(entry);
}

void FreePortList()
{
    while (PortEntry* entry = process.ports) {
        // The head moves on first, because next is gone once the entry is freed.
        process.ports = entry->next;
        FreePortEntry(entry);
    }
}

void AddPortsFromList(LPCWSTR names, DWORD length)
{
    // An entry that cannot be allocated is left out.
    for (DWORD at = 0; at < length && names[at];) {
        LPCWSTR name = names + at;
        if (!IsNetworkPortName(name))
            AddPortEntry(name, 0);
        // Steps over the name and its NUL: for the list "LPT1:", "Ne00:" the position runs 0, 6,
        // 12, and a length of 12 ends the loop.
        at += static_cast<DWORD>(lstrlenW(name)) + 1;
    }
}

BOOL ReadPortList()
{
    // The key names of [ports]; a list that fills the buffer may have been cut, so read again with
    // twice the room.
    for (DWORD size = 2048;; size *= 2) {
        auto* names = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, size * sizeof(WCHAR)));
        if (!names)
            return FALSE;
        DWORD length = GetProfileStringW(portsSection, nullptr, u"", names, size);
        // A cut list of names is reported as size - 2, so 2046 characters in the first buffer of
        // 2048 lead to a second try with 4096.
        if (length >= size - 2) {
            LocalFree(names);
            continue;
        }
        if (length == 0) {
            LocalFree(names);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        AddPortsFromList(names, length);
        LocalFree(names);
        return TRUE;
    }
}

PortEntry* PortFromHandle(HANDLE handle)
{
    EnterCriticalSection(&process.lock);
    PortEntry* entry = process.ports;
    // The handle is compared with the addresses of listed entries before any field is read through
    // it, so a stale or foreign value is not dereferenced.
    while (entry && entry != handle)
        entry = entry->next;
    LeaveCriticalSection(&process.lock);
    if (!entry)
        SetLastError(ERROR_INVALID_HANDLE);
    return entry;
}

BOOL RcptEnumPorts(LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned)
{
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // A null buffer is accepted with size 0, which is how a caller asks for the room needed.
    if (!needed || !returned || (size && !ports)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WCHAR localPort[64], localMonitor[64];
    if (!LoadStringW(process.module, textLocalPort, localPort, 64) ||
        !LoadStringW(process.module, textLocalMonitor, localMonitor, 64))
        return FALSE;

    EnterCriticalSection(&process.lock);
    DWORD total = 0;
    for (PortEntry* entry = process.ports; entry; entry = entry->next)
        total += level == 1 ? sizeof(PORT_INFO_1W) + stringBytes(entry->name)
                            : sizeof(PORT_INFO_2W) + stringBytes(entry->name) + stringBytes(localPort) + stringBytes(localMonitor);
    *needed = total;
    if (size < total) {
        LeaveCriticalSection(&process.lock);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Records from the start, strings from the end; the end is kept even so that the wide
    // strings stay aligned whatever size the caller gives.
    LPBYTE end = ports + (size & ~static_cast<DWORD>(1));
    DWORD count = 0;
    for (PortEntry* entry = process.ports; entry; entry = entry->next) {
        if (entry->flags & portTemporary)
            continue;
        if (level == 1) {
            auto* info = reinterpret_cast<PORT_INFO_1W*>(ports) + count;
            info->pName = packString(&end, entry->name);
        } else {
            auto* info = reinterpret_cast<PORT_INFO_2W*>(ports) + count;
            info->pPortName = packString(&end, entry->name);
            info->pMonitorName = packString(&end, localMonitor);
            info->pDescription = packString(&end, localPort);
            info->fPortType = PORT_TYPE_WRITE;
            info->Reserved = 0;
        }
        ++count;
    }
    *returned = count;
    LeaveCriticalSection(&process.lock);
    return TRUE;
}
