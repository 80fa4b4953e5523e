// AddPort, AddPortEx, ConfigurePort and DeletePort.
#include "printer/monitor/rcptmon.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr UINT textPortExists = 53;
constexpr UINT textNothingToConfigure = 54;

// Unknown means the question could not be asked: the router or the memory for the list was
// missing. Callers then fail with the last error still in place, while Exists is an answer they
// handle themselves.
enum class Existence { Exists, Missing, Unknown };

// Compares without regard to case against the monitor name in the module's string resources. A
// null name, or a string that cannot be loaded, counts as not ours.
bool isOurMonitor(LPCWSTR monitorName)
{
    WCHAR localPort[64];
    if (!LoadStringW(process.module, textLocalPort, localPort, 64))
        return false;
    return monitorName && lstrcmpiW(monitorName, localPort) == 0;
}

// The router's EnumPortsW, looked up once.
EnumPortsProc routerEnumPorts()
{
    // The lock keeps two threads from both loading the router. Nothing is stored until the
    // function is found, so a failed lookup is tried again on the next call.
    EnterCriticalSection(&process.lock);
    if (!process.routerEnumPorts) {
        HMODULE router = LoadLibraryW(u"SPOOLSS.DLL");
        auto proc = router ? reinterpret_cast<EnumPortsProc>(GetProcAddress(router, "EnumPortsW")) : nullptr;
        if (proc) {
            process.router = router;
            process.routerEnumPorts = proc;
        } else if (router) {
            // FreeLibrary may change the last error, and the caller needs the one from
            // GetProcAddress.
            DWORD error = GetLastError();
            FreeLibrary(router);
            SetLastError(error);
        }
    }
    EnumPortsProc proc = process.routerEnumPorts;
    LeaveCriticalSection(&process.lock);
    return proc;
}

// Whether the spooler knows a port of that name, by any monitor. An enumeration that fails for
// another reason than its buffer counts as "exists", so that nothing is added blindly.
Existence portExists(LPWSTR server, LPCWSTR name)
{
    EnumPortsProc enumPorts = routerEnumPorts();
    if (!enumPorts)
        return Existence::Unknown;
    LPBYTE buffer = nullptr;
    DWORD size = 0, needed = 0, count = 0;
    // The first pass offers no buffer and so learns the size. The loop asks again with that size,
    // and once more if the list has grown between the two calls.
    while (!enumPorts(server, 1, buffer, size, &needed, &count)) {
        LocalFree(buffer);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return Existence::Exists;
        buffer = static_cast<LPBYTE>(LocalAlloc(LMEM_FIXED, needed));
        if (!buffer)
            return Existence::Unknown;
        size = needed;
    }
    Existence result = Existence::Missing;
    // The names point into the same buffer as the array, so it is freed only after the comparison.
    auto* ports = reinterpret_cast<PORT_INFO_1W*>(buffer);
    for (DWORD i = 0; i < count && result == Existence::Missing; ++i)
        if (lstrcmpiW(ports[i].pName, name) == 0)
            result = Existence::Exists;
    LocalFree(buffer);
    return result;
}

// Changes the first three characters in place, ASCII letters only, and stops at the end of a
// shorter name: "lpt2:" becomes "LPT2:".
void upperCaseKind(LPWSTR name)
{
    for (int i = 0; i < 3 && name[i]; ++i)
        if (name[i] >= u'a' && name[i] <= u'z')
            name[i] = static_cast<WCHAR>(name[i] - u'a' + u'A');
}

// The system's Ports applet, where serial ports are set up.
BOOL openPortsApplet(HWND owner)
{
    HMODULE applet = LoadLibraryW(u"ports.cpl");
    if (!applet)
        return FALSE;
    auto proc = reinterpret_cast<APPLET_PROC>(GetProcAddress(applet, "CPlApplet"));
    BOOL shown = FALSE;
    // An applet that refuses CPL_INIT is reported as a general failure; a missing entry point
    // keeps the lookup's own error.
    DWORD error = proc ? ERROR_GEN_FAILURE : GetLastError();
    if (proc && proc(owner, CPL_INIT, 0, 0)) {
        proc(owner, CPL_DBLCLK, 0, 0);
        proc(owner, CPL_EXIT, 0, 0);
        shown = TRUE;
    }
    FreeLibrary(applet);
    if (!shown)
        SetLastError(error);
    return shown;
}

// The parallel-port settings sheet, with the language library held for its whole life.
void openParallelSettings(HWND owner)
{
    HMODULE library = AcquireLanguageLibrary(true, true);
    if (!library)
        return;
    // LPTR zeroes the block, so the fields not set below start as zero.
    auto* sheet = static_cast<LptSheet*>(LocalAlloc(LPTR, sizeof(LptSheet)));
    if (sheet) {
        sheet->library = library;
        sheet->owner = owner;
        std::copy(std::begin(shared.helpFile), std::end(shared.helpFile), sheet->helpFile);
        sheet->fallbackCaption = u"ORVEL Printer Port";
        sheet->offerTimeout = TRUE;
        RunParallelSettings(sheet);
        LocalFree(sheet);
    }
    ReleaseLanguageLibrary(true);
}

// Lists the port and records it in [ports]; a port that cannot be recorded is not kept.
BOOL addListedPort(LPCWSTR name)
{
    // The list entry and its [ports] line are made under one lock, so no other holder of the lock
    // sees an entry that is then taken back.
    EnterCriticalSection(&process.lock);
    PortEntry* entry = AddPortEntry(name, 0);
    BOOL added = entry && WriteProfileStringW(portsSection, name, u"");
    if (entry && !added) {
        DWORD error = GetLastError();
        RemovePortEntry(entry);
        FreePortEntry(entry);
        SetLastError(error);
    }
    LeaveCriticalSection(&process.lock);
    return added;
}

// TRUE also covers a cancelled dialog and a name already in use, which the user has been told
// about. FALSE is left for a failed port query, applet or recording.
BOOL addPortWithInput(LPWSTR server, HWND owner)
{
    LPWSTR name = PortNameDialog(owner);
    if (!name)
        return TRUE;
    BOOL result = TRUE;
    switch (portExists(server, name)) {
    case Existence::Unknown:
        result = FALSE;
        break;
    case Existence::Exists:
        ShowMessage(owner, textPortExists, MB_ICONERROR, name);
        break;
    case Existence::Missing:
        // A serial port is not listed here; the result says only whether the applet was shown.
        if (IsSerialPortName(name)) {
            upperCaseKind(name);
            result = openPortsApplet(owner);
        } else {
            // The name is put in upper case before it is recorded. The settings sheet reports no
            // result, so the port is added whatever happened there.
            if (IsParallelPortName(name)) {
                upperCaseKind(name);
                openParallelSettings(owner);
            }
            result = addListedPort(name);
        }
        break;
    }
    DWORD error = GetLastError();
    LocalFree(name);
    SetLastError(error);
    return result;
}

// The caller's thread takes the owner window's input for as long as a dialog may be up.
class AttachedInput {
public:
    // The attach fails when the owner window belongs to the calling thread itself; attached_
    // remembers that, so the destructor detaches only what was attached.
    explicit AttachedInput(HWND owner)
        : self_(GetCurrentThreadId()), owner_(GetWindowThreadProcessId(owner, nullptr)),
          attached_(AttachThreadInput(self_, owner_, TRUE))
    {
    }
    ~AttachedInput()
    {
        // This runs after the result is settled, so detaching must not disturb the error that goes
        // with it.
        DWORD error = GetLastError();
        if (attached_)
            AttachThreadInput(self_, owner_, FALSE);
        SetLastError(error);
    }
    // A copy would detach the same pair of threads twice.
    AttachedInput(const AttachedInput&) = delete;
    AttachedInput& operator=(const AttachedInput&) = delete;

private:
    // Members are initialized in this order, and attached_ needs both thread ids.
    DWORD self_;
    DWORD owner_;
    BOOL attached_;
};

}  // namespace

BOOL RcptAddPort(LPWSTR server, HWND owner, LPWSTR monitorName)
{
    if (!isOurMonitor(monitorName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    AttachedInput input(owner);
    return addPortWithInput(server, owner);
}

// Adds a port without any dialog. Both accepted levels are read as PORT_INFO_1W, and a name
// already in use is an error here, not a message.
BOOL RcptAddPortEx(LPWSTR server, DWORD level, LPBYTE buffer, LPWSTR monitorName)
{
    if (!isOurMonitor(monitorName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (level != 1 && level != 0xFFFFFFFF) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    LPCWSTR name = buffer ? reinterpret_cast<PORT_INFO_1W*>(buffer)->pName : nullptr;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (portExists(server, name)) {
    case Existence::Unknown:
        return FALSE;
    case Existence::Exists:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    case Existence::Missing:
        break;
    }
    return addListedPort(name);
}

// Only a null name or a serial port whose applet cannot be shown fails; a port of any other kind
// gets a message and TRUE.
BOOL RcptConfigurePort(LPWSTR, HWND owner, LPWSTR portName)
{
    if (!portName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    AttachedInput input(owner);
    if (IsSerialPortName(portName))
        return openPortsApplet(owner);
    if (IsParallelPortName(portName)) {
        openParallelSettings(owner);
        return TRUE;
    }
    ShowMessage(owner, textNothingToConfigure, MB_ICONINFORMATION, nullptr);
    return TRUE;
}

BOOL RcptDeletePort(LPWSTR, HWND, LPWSTR portName)
{
    if (!portName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held from the search to the free, so that no other holder of the lock can remove the entry
    // in between. If the profile write fails, the entry stays listed.
    EnterCriticalSection(&process.lock);
    PortEntry* entry = FindPortEntry(portName, false);
    // The profile goes first: a port still in [ports] would come back with the next start.
    BOOL deleted = entry && WriteProfileStringW(portsSection, entry->name, nullptr);
    if (deleted) {
        RemovePortEntry(entry);
        FreePortEntry(entry);
    }
    LeaveCriticalSection(&process.lock);
    return deleted;
}
