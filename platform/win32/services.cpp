// The service control manager. A service's settings are its registry key, as on NT; whether it
// runs and whether it waits for deletion is kept in <root>/services ("NAME running marked" lines)
// so that every program of the machine sees the same state until a restart.
#include "platform/win32/internal.h"

#include <sstream>

namespace kova::win32sim {
namespace {

constexpr const WCHAR* servicesKey = u"SYSTEM\\CurrentControlSet\\Services";

// Remembers the access granted at opening, so that CreateServiceW can check for the right to
// create.
class ServiceManager : public Object {
public:
    explicit ServiceManager(DWORD access) : access(access) {}
    DWORD access;
};

// Refers to the service by name only. Each call opens the registry key again, so a handle stays
// valid as an object after its service has been deleted.
class Service : public Object {
public:
    Service(std::u16string name, DWORD access) : name(std::move(name)), access(access) {}
    std::u16string name;
    DWORD access;
};

// The defaults matter: a service with no entry in the map is stopped and not marked, so a new
// service needs no line in the file.
struct State {
    bool running = false;
    bool marked = false;  // deleted while running: goes at the next restart
};
using States = std::map<std::u16string, State>;  // by upper-case name

std::filesystem::path stateFile() { return machineRoot() / "services"; }

// Reads three fields a line, for example "RCPTPAR 1 0" for a running service that is not marked.
// Names were saved in upper case and can serve as map keys directly.
States loadStates()
{
    States states;
    std::istringstream in(readMachineFile(stateFile()));
    std::string name;
    State state;
    while (in >> name >> state.running >> state.marked)
        states[widen(name)] = state;
    return states;
}

bool saveStates(const States& states)
{
    std::string text;
    for (const auto& [name, state] : states)
        text += narrow(name) + ' ' + (state.running ? '1' : '0') + ' ' + (state.marked ? '1' : '0') + '\n';
    return writeMachineFile(stateFile(), text);
}

std::u16string keyPath(const std::u16string& name) { return std::u16string(servicesKey) + u'\\' + name; }

// The registry key is what makes a service exist, so null means there is no such service. The
// caller must close the key it gets.
HKEY openServiceKey(const std::u16string& name)
{
    HKEY key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath(name).c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS ? key : nullptr;
}

// Gives nothing if the value is missing, has another type or is longer than four bytes, so callers
// choose their own default.
std::optional<DWORD> dwordValue(HKEY key, LPCWSTR name)
{
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS || type != REG_DWORD)
        return std::nullopt;
    return value;
}

// Whether the binary a service key names exists (NT's "\SystemRoot\" names are not used here).
bool binaryExists(HKEY key)
{
    WCHAR path[MAX_PATH] = {};
    // One character is held back so that the zeroed buffer still ends in a NUL. A path too long
    // for the rest fails the query and counts as a missing binary.
    DWORD size = sizeof(path) - sizeof(WCHAR);
    if (RegQueryValueExW(key, u"ImagePath", nullptr, nullptr, reinterpret_cast<LPBYTE>(path), &size) != ERROR_SUCCESS)
        return false;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool setDword(HKEY key, LPCWSTR name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

bool setString(HKEY key, LPCWSTR name, DWORD type, LPCWSTR text)
{
    // The size is in bytes and includes the NUL: "abc" gives (3 + 1) * 2 = 8.
    auto bytes = static_cast<DWORD>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

// Lets a BOOL function set the error and return in one statement.
BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The service of a handle with the access a call needs; null with the last error set otherwise.
Service* serviceFor(SC_HANDLE handle, DWORD access)
{
    // A handle of another kind gives null here, just as an unknown one does.
    auto* service = findObject<Service>(handle);
    if (!service)
        SetLastError(ERROR_INVALID_HANDLE);
    else if ((service->access & access) != access)
        SetLastError(ERROR_ACCESS_DENIED);
    // All the requested bits must have been granted when the handle was opened; having some of
    // them is not enough.
    return service && (service->access & access) == access ? service : nullptr;
}

void fillStatus(HKEY key, const State& state, SERVICE_STATUS* status)
{
    *status = SERVICE_STATUS{};
    // Falls back to a kernel driver when the key has no usable type.
    status->dwServiceType = dwordValue(key, u"Type").value_or(SERVICE_KERNEL_DRIVER);
    status->dwCurrentState = state.running ? SERVICE_RUNNING : SERVICE_STOPPED;
    status->dwControlsAccepted = state.running ? 1 : 0;  // SERVICE_ACCEPT_STOP
}

}  // namespace

void restartServices()
{
    // services.lock is taken first and the registry calls below take registry.lock inside it. Any
    // new code that needs both must keep this order, or two programs could wait for each other.
    MachineLock lock("services.lock");
    States before = loadStates();
    // Marked services go before the start loop, which would otherwise find their keys and start
    // them again.
    for (const auto& [name, state] : before)
        if (state.marked)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath(name).c_str());
    // Begins empty, so nothing carries over from before the restart: what is not started below is
    // stopped.
    States after;
    HKEY services;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, servicesKey, 0, KEY_READ, &services) == ERROR_SUCCESS) {
        WCHAR name[256];
        // chars goes back to 256 on each round, because RegEnumKeyExW overwrites it with the
        // length of the name. The loop body changes no keys, so the indexes stay in step.
        for (DWORD index = 0, chars = 256; RegEnumKeyExW(services, index, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
             ++index, chars = 256)
            if (HKEY key = openServiceKey(name)) {
                auto start = dwordValue(key, u"Start");
                // Boot (0), system (1) and automatic (2) starts run after a restart; demand (3)
                // and disabled (4) do not, nor does a service without a start value or whose
                // binary is gone.
                if (start && *start <= SERVICE_AUTO_START && binaryExists(key))
                    after[upper(name)].running = true;
                RegCloseKey(key);
            }
        RegCloseKey(services);
    }
    saveStates(after);
}

}  // namespace kova::win32sim

using namespace kova::win32sim;

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access)
{
    if ((machine && *machine) || (database && *database)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only this machine's active database is here
        return nullptr;
    }
    // Anyone may connect, but every other right on the manager takes an administrator.
    // CreateServiceW relies on this and checks only the handle.
    if (!isAdministrator() && (access & ~SC_MANAGER_CONNECT) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return static_cast<SC_HANDLE>(addObject(std::make_unique<ServiceManager>(access)));
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR,
                         LPCWSTR)
{
    auto* owner = findObject<ServiceManager>(manager);
    if (!owner) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(owner->access & SC_MANAGER_CREATE_SERVICE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The name becomes one part of a registry path, so a backslash in it would create a key
    // further down instead of a service.
    if (!name || !*name || !binaryPath || !*binaryPath || std::u16string(name).find(u'\\') != std::u16string::npos ||
        startType > SERVICE_DISABLED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Covers both the check for an existing service and the creation, so two programs cannot both
    // create the same name.
    MachineLock lock("services.lock");
    if (HKEY existing = openServiceKey(name)) {
        RegCloseKey(existing);
        // A service deleted while running keeps its key until it stops or the machine restarts;
        // its name stays taken, and the error tells the caller which case it is.
        SetLastError(loadStates()[upper(name)].marked ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    HKEY key;
    if (LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr); result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return nullptr;
    }
    // Stops at the first write that fails. A missing display name is fine and leaves that value
    // out.
    bool written = setDword(key, u"Type", serviceType) && setDword(key, u"Start", startType) &&
                   setDword(key, u"ErrorControl", errorControl) && setString(key, u"ImagePath", REG_EXPAND_SZ, binaryPath) &&
                   (!displayName || setString(key, u"DisplayName", REG_SZ, displayName));
    RegCloseKey(key);
    if (!written) {
        // Takes the half-written key away again, as it would otherwise count as an existing
        // service.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath(name).c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return static_cast<SC_HANDLE>(addObject(std::make_unique<Service>(name, access)));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access)
{
    if (!findObject<ServiceManager>(manager)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // Without administrator rights a service can be opened only to query its status.
    if (!isAdministrator() && (access & ~SERVICE_QUERY_STATUS) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HKEY key = openServiceKey(name);
    if (!key) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // The key was opened just to see that the service exists. One marked for deletion still has
    // its key and can be opened.
    RegCloseKey(key);
    return static_cast<SC_HANDLE>(addObject(std::make_unique<Service>(name, access)));
}

BOOL StartServiceW(SC_HANDLE handle, DWORD, LPCWSTR*)
{
    Service* service = serviceFor(handle, SERVICE_START);
    if (!service)
        return FALSE;
    MachineLock lock("services.lock");
    States states = loadStates();
    // Adds a stopped entry if there is none. The reference points into states, so the change below
    // is what saveStates writes.
    State& state = states[upper(service->name)];
    HKEY key = openServiceKey(service->name);
    // A key already gone and a service waiting for deletion get the same error.
    if (!key || state.marked) {
        if (key)
            RegCloseKey(key);
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    // The order decides which error is reported: already running comes before disabled, and
    // disabled before a missing binary. A missing start value does not count as disabled.
    DWORD error = state.running ? ERROR_SERVICE_ALREADY_RUNNING
                : dwordValue(key, u"Start") == SERVICE_DISABLED ? ERROR_SERVICE_DISABLED
                : !binaryExists(key) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return fail(error);
    state.running = true;
    return saveStates(states) ? TRUE : fail(ERROR_ACCESS_DENIED);
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status)
{
    if (control != SERVICE_CONTROL_STOP || !status)
        return fail(ERROR_INVALID_PARAMETER);
    Service* service = serviceFor(handle, SERVICE_STOP);
    if (!service)
        return FALSE;
    MachineLock lock("services.lock");
    States states = loadStates();
    State& state = states[upper(service->name)];
    HKEY key = openServiceKey(service->name);
    if (!key)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    bool wasRunning = state.running;
    // Set before fillStatus, so the caller's status shows the service as stopped.
    state.running = false;
    fillStatus(key, state, status);
    RegCloseKey(key);
    // The status has been filled in by now, even though the call fails. Nothing changed, so
    // nothing is saved.
    if (!wasRunning)
        return fail(ERROR_SERVICE_NOT_ACTIVE);
    // A driver that was marked for deletion goes once it has stopped.
    if (state.marked) {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath(service->name).c_str());
        // Ends the life of the entry that state refers to, so state must not be used after this.
        states.erase(upper(service->name));
    }
    return saveStates(states) ? TRUE : fail(ERROR_ACCESS_DENIED);
}

BOOL QueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS* status)
{
    if (!status)
        return fail(ERROR_INVALID_PARAMETER);
    Service* service = serviceFor(handle, SERVICE_QUERY_STATUS);
    if (!service)
        return FALSE;
    MachineLock lock("services.lock");
    HKEY key = openServiceKey(service->name);
    if (!key)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // The temporary map lives until fillStatus returns, so passing a reference into it works here.
    fillStatus(key, loadStates()[upper(service->name)], status);
    RegCloseKey(key);
    return TRUE;
}

BOOL DeleteService(SC_HANDLE handle)
{
    Service* service = serviceFor(handle, DELETE);
    if (!service)
        return FALSE;
    MachineLock lock("services.lock");
    States states = loadStates();
    State& state = states[upper(service->name)];
    if (state.marked)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // A running service is only marked. Its key goes when ControlService stops it or at the next
    // restart, whichever is first.
    if (state.running) {
        state.marked = true;
        return saveStates(states) ? TRUE : fail(ERROR_ACCESS_DENIED);
    }
    LONG result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath(service->name).c_str());
    // The key is already gone, for instance because the service was deleted through another
    // handle.
    if (result == ERROR_FILE_NOT_FOUND)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (result != ERROR_SUCCESS)
        return fail(static_cast<DWORD>(result));
    states.erase(upper(service->name));
    return saveStates(states) ? TRUE : fail(ERROR_ACCESS_DENIED);
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    // Manager and service handles are both closed here; other kinds are refused.
    if (!findObject<ServiceManager>(handle) && !findObject<Service>(handle))
        return fail(ERROR_INVALID_HANDLE);
    closeObject(handle);
    return TRUE;
}
