// rcptmon: library load and detach, InitializePrintMonitor and the monitor table.
#include "printer/monitor/rcptmon.h"

#include "platform/win32/winuser.h"

// Brings the library up when it is loaded, tears it down when it is unloaded, and hands the
// spooler its table of port functions. On attach, processAttach resets both global structures,
// makes the monitor lock and the language semaphore, and loads two model lists and the timing
// settings from the registry; without the semaphore or either list the load fails.
// InitializePrintMonitor later reads the port list under that lock and returns the table, through
// which the functions declared here are called. Detach frees the lists, language semaphore, ports
// and router library before deleting the lock.
BOOL RcptEnumPorts(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned);
BOOL RcptOpenPort(LPWSTR name, HANDLE* port);
BOOL RcptStartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL RcptWritePort(HANDLE port, LPBYTE data, DWORD size, LPDWORD written);
BOOL RcptReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
BOOL RcptEndDocPort(HANDLE port);
BOOL RcptClosePort(HANDLE port);
BOOL RcptAddPort(LPWSTR name, HWND window, LPWSTR monitorName);
BOOL RcptAddPortEx(LPWSTR name, DWORD level, LPBYTE buffer, LPWSTR monitorName);
BOOL RcptConfigurePort(LPWSTR name, HWND window, LPWSTR portName);
BOOL RcptDeletePort(LPWSTR name, HWND window, LPWSTR portName);
BOOL RcptGetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                                DWORD outSize, LPDWORD returned);
BOOL RcptSetPortTimeOuts(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved);

SharedData shared __attribute__((section("ZULPOSRE")));
ProcessState process;

// The library's own texts.
extern "C" DLLEXPORT const char KovaResourceScript[] = "KOVA-RESOURCES 1\n"
                                                       "version 1.0.0.0\n"
                                                       "string 300 Local Port\n"
                                                       "string 307 Local Monitor\n";

namespace {

// InitializePrintMonitor returns this constant table with its const cast away, so nothing may
// write to it. The functions are matched to their slots by position, and OpenPortEx is left null.
const MONITOREX monitorTable = {
    sizeof(MONITOR),
    {
        RcptEnumPorts,
        RcptOpenPort,
        nullptr,  // OpenPortEx
        RcptStartDocPort,
        RcptWritePort,
        RcptReadPort,
        RcptEndDocPort,
        RcptClosePort,
        RcptAddPort,
        RcptAddPortEx,
        RcptConfigurePort,
        RcptDeletePort,
        RcptGetPrinterDataFromPort,
        RcptSetPortTimeOuts,
    },
};

// Reads one scrambled list: the value's first 8 bytes are the installer's time stamp.
bool readModelList(HKEY key, LPCWSTR value, int list)
{
    DWORD type = 0, size = 0;
    // This call asks for type and size alone. Below 8 bytes there is no complete stamp, and size -
    // 8 would wrap to a huge unsigned length.
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY || size < 8)
        return false;
    auto* data = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    if (!data)
        return false;
    // The size is checked again because the value may have changed since the first call; one that
    // has grown does not fit and makes the read fail.
    bool ok = RegQueryValueExW(key, value, nullptr, &type, data, &size) == ERROR_SUCCESS && size >= 8 &&
              UnscrambleModelList(data + 8, size - 8, &shared.models[list], &shared.modelCount[list]);
    LocalFree(data);
    return ok;
}

void readTimingSetting(HKEY key, LPCWSTR value, DWORD* setting)
{
    DWORD type = 0, number = 0, size = sizeof number;
    // A missing value, another type or another size leaves the setting alone, so the default from
    // processAttach stands.
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof number)
        *setting = number;
}

bool processAttach(HMODULE module)
{
    // Every value is set here rather than by static initialisers, so that a library loaded again
    // into the same process starts from the same state.
    shared = SharedData{};
    shared.driverMode = static_cast<DWORD>(-1);
    shared.portAllocTimeout = INFINITE;
    shared.idRefreshTime = 1;
    process = ProcessState{};
    process.module = module;
    // Comes after process is reset, because the lock lives in it and the assignment would wipe it.
    InitializeCriticalSection(&process.lock);
    DisableThreadLibraryCalls(module);
    InitCommonControls();

    shared.languageSemaphore = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, u"ZULQXRES");
    if (!shared.languageSemaphore)
        shared.languageSemaphore = CreateSemaphoreW(nullptr, 1, 1, u"ZULQXRES");
    if (!shared.languageSemaphore)
        return false;

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Both lists are required. If the second fails, the first stays in shared.models until
    // processDetach frees it.
    bool lists = readModelList(key, u"PrtConf", 0) && readModelList(key, u"PrtConfQX", 1);
    if (lists) {
        readTimingSetting(key, u"PortAllocTOut", &shared.portAllocTimeout);
        readTimingSetting(key, u"GetPrtIDTime", &shared.idRefreshTime);
    }
    RegCloseKey(key);
    return lists;
}

// Also runs after a failed attach, so every step checks what was made.
void processDetach()
{
    for (int list = 0; list < 2; ++list) {
        LocalFree(shared.models[list]);
        shared.models[list] = nullptr;
        shared.modelCount[list] = 0;
    }
    if (shared.languageSemaphore)
        CloseHandle(shared.languageSemaphore);
    shared.languageSemaphore = nullptr;
    FreePortList();
    if (process.router)
        FreeLibrary(process.router);
    // Deleted after the ports are gone and before process, which contains it, is cleared.
    DeleteCriticalSection(&process.lock);
    process = ProcessState{};
}

}  // namespace

extern "C" {

DLLEXPORT BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        return processAttach(module) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH)
        processDetach();
    return TRUE;
}

DLLEXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR)
{
    EnterCriticalSection(&process.lock);
    // Once the list has been read, portsRead keeps a second call from appending the same ports
    // again. A failed read leaves it false, so this call returns null and a later one tries again.
    bool ready = process.portsRead || ReadPortList();
    process.portsRead = ready;
    LeaveCriticalSection(&process.lock);
    return ready ? const_cast<LPMONITOREX>(&monitorTable) : nullptr;
}

}
