#pragma once
// rcptmon internals: the port entries, the data shared by all users of the library, the
// process-wide state, and the functions the monitor's files share. The spooler sees only
// InitializePrintMonitor and the entry point.

#include "platform/win32/winspool.h"
#include "printer/monitor/lptsheet.h"
#include "printer/monitor/modellist.h"

// PortEntry.flags
constexpr DWORD portDosDevice = 0x1;  // the name is a DOS device with a non-spooled alias
constexpr DWORD portKeptOpen = 0x2;   // serial or parallel: the handle stays open across jobs
constexpr DWORD portTemporary = 0x4;  // "FILE:" entry made by OpenPort
constexpr DWORD portJob = 0x8;        // between StartDocPort and EndDocPort

// PortEntry.state (used by the driver-port path)
constexpr DWORD stateTimeoutsPending = 0x4;
constexpr DWORD stateReadId = 0x8;
constexpr DWORD stateDocument = 0x10;
constexpr DWORD stateDriverError = 0x20;
constexpr DWORD stateSecondList = 0x200;

constexpr DWORD portSignature = 0x5450;
constexpr WORD noIndex = 0xFFFF;
constexpr DWORD commandSecondList = 0x8000000;

// One port. OpenPort's handle is the entry's address; the name is stored right after the entry
// in the same allocation.
struct PortEntry {
    DWORD signature;
    DWORD size;  // bytes of the allocation: the entry and the name with its NUL
    PortEntry* next;
    LPWSTR name;
    HANDLE file;
    DWORD flags;
    LPWSTR printerName;
    LPWSTR devicePath;  // the DOS device's target list when the port was opened
    HANDLE printer;
    DWORD jobId;
    HANDLE driver;
    DWORD writeMode;
    DWORD readMode;
    WORD parallelIndex;
    WORD serialNumber;
    COMMTIMEOUTS timeouts;
    DWORD afterTimeouts[3];  // always zero: the driver reads them right after the time-outs
    DWORD state;
    DWORD commandFlags;
    DWORD idTime;
    DWORD idInterval;
    DWORD writeModeAtStart;
    DWORD readModeAtStart;
    WORD claimed;
    WORD opens;  // OpenPort calls not yet closed: the device stays open until the last ClosePort
};

// What every user of the library shares (section "ZULPOSRE"). On Linux a section is private to
// each process; only the spooler process loads the monitor, so that is the same thing here.
struct SharedData {
    HANDLE portSemaphores[3];
    DWORD driverMode;  // -1 until learned from rcptpar
    WORD openPorts;
    HANDLE languageSemaphore;
    DWORD languageUsers;
    HMODULE languageLibrary;
    WCHAR helpFile[MAX_PATH];
    ModelRecord* models[2];
    DWORD modelCount[2];
    DWORD portAllocTimeout;  // "PortAllocTOut", -1 waits for ever
    DWORD idRefreshTime;     // "GetPrtIDTime"
};
extern SharedData shared;

using EnumPortsProc = BOOL (*)(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);

struct ProcessState {
    CRITICAL_SECTION lock;  // the monitor lock: guards the port list
    PortEntry* ports;
    bool portsRead;  // InitializePrintMonitor builds the list once
    HMODULE module;
    UINT helpMessage;
    HHOOK helpHook;
    HMODULE router;
    EnumPortsProc routerEnumPorts;
};
extern ProcessState process;

inline constexpr const WCHAR* portsSection = u"ports";
constexpr UINT textLocalPort = 300;
constexpr UINT textLocalMonitor = 307;

// Names (ASCII case folding is all that port names need).
bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix);
bool IsSerialPortName(LPCWSTR name);
bool IsParallelPortName(LPCWSTR name);
bool IsFilePortName(LPCWSTR name);
bool IsNetworkPortName(LPCWSTR name);
WORD DriverPortIndex(LPCWSTR name);  // 0 to 2 for "LPT1:" to "LPT3:", else noIndex
LPWSTR CopyString(LPCWSTR text);     // LocalAlloc'd; null with the last error set

// The port list. The caller holds the monitor lock, except for the handle check, which takes it.
PortEntry* AddPortEntry(LPCWSTR name, DWORD flags);
PortEntry* FindPortEntry(LPCWSTR name, bool includeTemporary);
void RemovePortEntry(PortEntry* entry);
void FreePortEntry(PortEntry* entry);
void FreePortList();
// Appends an entry for each name of a list of NUL-terminated names (length characters, the
// last name's NUL included), leaving out the profile's network ports.
void AddPortsFromList(LPCWSTR names, DWORD length);
BOOL ReadPortList();
PortEntry* PortFromHandle(HANDLE handle);  // null with ERROR_INVALID_HANDLE for a handle not in the list

// Devices.
constexpr DWORD serialSettingsChars = 42;  // the 40-character [ports] value and the handshake letter
// The setting string for BuildCommDCB from a serial port's [ports] value: cut after the fourth
// comma, keeping an x/X handshake letter (then *xonXoff is true) or putting a space.
void MakeSerialSettings(LPCWSTR value, LPWSTR settings, BOOL* xonXoff);
// The DOS device name of a port: its name without the trailing colon. False when the name is too
// long to be one.
bool DosDeviceName(LPCWSTR port, WCHAR (&name)[MAX_PATH]);
BOOL OpenPortDevice(PortEntry* entry);
void RemoveNonSpooledAlias(PortEntry* entry);
DWORD RetryTimeoutMilliseconds();

// Language resource library, messages and dialogs.
HMODULE AcquireLanguageLibrary(bool forDialog, bool reportFailure);
void ReleaseLanguageLibrary(bool forDialog);
// Shows numbered text id (with at most one %s argument) captioned with text 32; 0 when either
// text is missing or the library cannot be loaded.
int ShowMessage(HWND owner, UINT id, UINT style, LPCWSTR argument);
LPWSTR PortNameDialog(HWND owner);          // LocalAlloc'd name, or null (cancelled or failed)
INT_PTR PrintToFileDialog(HANDLE* file);    // IDOK with the file, 0 cancelled, -1 not shown
