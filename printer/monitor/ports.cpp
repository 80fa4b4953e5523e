// OpenPort and ClosePort: the open-port count with the three port semaphores, and opening a
// port's device through a non-spooled alias with its serial or parallel settings.
#include "printer/monitor/driverport.h"

namespace {

// Opens and closes ports for the spooler, with one use count per port and one for the whole
// library. RcptOpenPort raises the library count, finds or makes the entry, and sends a listed
// port that is not yet open through openListedPort, which calls OpenPortDevice and then fills in
// the driver-port or serial details. RcptClosePort undoes this on the last close of a port. The
// library count must be raised before a port semaphore is used and lowered after the last use,
// since the semaphores are closed when it reaches zero.
constexpr DWORD targetListChars = 4096;
constexpr const WCHAR* nonSpooledPrefix = u"NONSPOOLED_";
constexpr const WCHAR* spoolerPipePrefix = u"\\Device\\NamedPipe\\Spooler\\";

void append(LPWSTR buffer, LPCWSTR text)
{
    buffer += lstrlenW(buffer);
    while ((*buffer++ = *text++) != 0) {
    }
}

void aliasName(LPCWSTR dos, WCHAR (&alias)[MAX_PATH])
{
    alias[0] = 0;
    append(alias, nonSpooledPrefix);
    append(alias, dos);
}

// The argument is how many slots, from the first, hold a handle: a failure at index 2 closes 0 and
// 1.
void closeSemaphores(int made)
{
    for (int i = 0; i < made; ++i) {
        CloseHandle(shared.portSemaphores[i]);
        shared.portSemaphores[i] = nullptr;
    }
}

// The first OpenPort makes the three port semaphores; other processes may open them with the
// same access.
bool raiseOpenPortCount()
{
    if (shared.openPorts == 0) {
        static const WCHAR* const names[] = {u"ZULPOS1Ex", u"ZULPOS2Ex", u"ZULPOS3Ex"};
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);  // no list: everyone
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
        for (int i = 0; i < 3; ++i) {
            // An existing semaphore is opened with just the two rights that waiting and releasing
            // need. A new one starts at 1 of 1 and so admits one holder at a time.
            HANDLE semaphore = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, names[i]);
            if (!semaphore)
                semaphore = CreateSemaphoreW(&attributes, 1, 1, names[i]);
            if (!semaphore) {
                DWORD error = GetLastError();
                closeSemaphores(i);
                SetLastError(error);
                return false;
            }
            shared.portSemaphores[i] = semaphore;
        }
    }
    ++shared.openPorts;
    return true;
}

void lowerOpenPortCount()
{
    // The test for zero keeps an unmatched call from wrapping the unsigned count.
    if (shared.openPorts > 0 && --shared.openPorts == 0)
        closeSemaphores(3);
}

// Serial settings: the [ports] string, then either its XON/XOFF or DTR/DSR handshaking, fixed
// time-outs and 4096-byte queues.
bool configureSerialPort(PortEntry* entry)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    // The present settings are read first because BuildCommDCBW leaves the fields its string does
    // not govern as they were.
    if (!GetCommState(entry->file, &dcb) || !GetCommTimeouts(entry->file, &timeouts))
        return false;
    WCHAR value[40];
    GetProfileStringW(portsSection, entry->name, u"", value, 40);
    WCHAR settings[serialSettingsChars];
    BOOL xonXoff = FALSE;
    MakeSerialSettings(value, settings, &xonXoff);
    if (!BuildCommDCBW(settings, &dcb))
        return false;
    // Milliseconds: a read ends after a gap of 200 between bytes, and with a write multiplier of 0
    // a write may take 3000 whatever its length.
    timeouts.ReadIntervalTimeout = 200;
    timeouts.ReadTotalTimeoutConstant = 5000;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 3000;
    // Without the x letter the flow is controlled by DSR and DTR, so CTS, RTS and the XON/XOFF
    // characters are turned off.
    if (!xonXoff) {
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = TRUE;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        dcb.fTXContinueOnXoff = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = FALSE;
    }
    if (!SetCommState(entry->file, &dcb) || !SetCommTimeouts(entry->file, &timeouts))
        return false;
    if (!xonXoff && !SetupComm(entry->file, 4096, 4096))
        return false;
    entry->timeouts = timeouts;
    // This flag tells openListedPort to leave the handle open and RcptClosePort to close it.
    entry->flags |= portKeptOpen;
    return true;
}

bool configureParallelPort(PortEntry* entry)
{
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(entry->file, &timeouts))
        return false;
    timeouts.WriteTotalTimeoutConstant = RetryTimeoutMilliseconds();
    if (!SetCommTimeouts(entry->file, &timeouts))
        return false;
    entry->timeouts = timeouts;
    entry->flags |= portKeptOpen;
    return true;
}

// OpenPort steps 2 to 7 for a listed port, under the monitor lock.
bool openListedPort(PortEntry* entry)
{
    // The entry outlives a close, so values from an earlier use are reset before OpenPortDevice
    // fills in new ones.
    entry->parallelIndex = noIndex;
    entry->serialNumber = noIndex;
    entry->writeMode = 2;
    entry->readMode = 2;
    entry->driver = INVALID_HANDLE_VALUE;
    entry->state = 0;
    entry->commandFlags = commandSecondList;
    entry->idTime = 0;
    entry->idInterval = 0;
    if (!OpenPortDevice(entry))
        return false;
    if ((entry->flags & (portDosDevice | portKeptOpen)) == portDosDevice) {
        // Neither serial nor parallel: StartDocPort opens the device per job.
        CloseHandle(entry->file);
        entry->file = INVALID_HANDLE_VALUE;
        RemoveNonSpooledAlias(entry);
    }
    if (IsParallelPortName(entry->name)) {
        entry->parallelIndex = DriverPortIndex(entry->name);
        if (entry->parallelIndex != noIndex) {
            // Index 0 is LPT1:, which pairs with the first semaphore. It stays held until the
            // time-outs are read and RefreshPrinterIdentity has returned.
            HANDLE semaphore = shared.portSemaphores[entry->parallelIndex];
            if (WaitForSingleObject(semaphore, INFINITE) != WAIT_OBJECT_0)
                return false;
            // A port that turned out to be a file has no open handle, so the query fails and the
            // retry time-out from the profile is used.
            if (!GetCommTimeouts(entry->file, &entry->timeouts)) {
                entry->timeouts = COMMTIMEOUTS{};
                entry->timeouts.WriteTotalTimeoutConstant = RetryTimeoutMilliseconds();
            }
            entry->state |= stateTimeoutsPending | stateReadId;
            RefreshPrinterIdentity(entry);
            ReleaseSemaphore(semaphore, 1, nullptr);
        }
    }
    if (IsSerialPortName(entry->name)) {
        DWORD number = 0;
        LPCWSTR digit = entry->name + 3;
        // Stopping at noIndex keeps the number from overflowing: "COM70000:" ends with 70000 and
        // is refused below, "COM3:" gives 3, and "COM:" has no digit and stays at noIndex.
        for (; *digit >= u'0' && *digit <= u'9' && number < noIndex; ++digit)
            number = number * 10 + (*digit - u'0');
        if (digit != entry->name + 3 && *digit == u':' && number < noIndex)
            entry->serialNumber = static_cast<WORD>(number);
    }
    return true;
}

}  // namespace

bool DosDeviceName(LPCWSTR port, WCHAR (&name)[MAX_PATH])
{
    int length = lstrlenW(port);
    if (length > 0 && port[length - 1] == u':')
        --length;
    // The longest name let through has 247 characters; with the 11 of the prefix and the NUL that
    // makes 259, within MAX_PATH.
    if (length == 0 || length >= static_cast<int>(MAX_PATH) - 12)
        return false;  // room is kept for the "NONSPOOLED_" prefix
    for (int i = 0; i < length; ++i)
        name[i] = port[i];
    name[length] = 0;
    return true;
}

DWORD RetryTimeoutMilliseconds()
{
    // The product is formed in 64 bits: 45 seconds give 45000, while 5000000 seconds would
    // overflow a DWORD and are cut to INFINITE - 1, so that INFINITE itself is not returned.
    UINT seconds = GetProfileIntW(u"windows", u"TransmissionRetryTimeout", 45);
    unsigned long long milliseconds = seconds * 1000ULL;
    return milliseconds < INFINITE ? static_cast<DWORD>(milliseconds) : INFINITE - 1;
}

void MakeSerialSettings(LPCWSTR value, LPWSTR settings, BOOL* xonXoff)
{
    *xonXoff = FALSE;
    DWORD length = 0;
    int commas = 0;
    // The value is at most 39 characters; settings has room for it and two more.
    for (; value[length] && length < serialSettingsChars - 3; ++length) {
        settings[length] = value[length];
        // "9600,n,8,1,x" is copied whole, "9600,n,8,1,p" ends in a space instead of the p, and a
        // value with three commas passes unchanged. When nothing follows the fourth comma, the NUL
        // found there also becomes a space.
        if (value[length] == u',' && ++commas == 4) {
            ++length;
            WCHAR handshake = value[length];
            *xonXoff = handshake == u'x' || handshake == u'X';
            settings[length++] = *xonXoff ? handshake : u' ';
            break;
        }
    }
    settings[length] = 0;
}

// TRUE covers two outcomes: the device is open in entry->file with portDosDevice set, or the name
// is no DOS device and the entry is left untouched.
BOOL OpenPortDevice(PortEntry* entry)
{
    WCHAR dos[MAX_PATH];
    if (!DosDeviceName(entry->name, dos))
        return TRUE;  // no device can have this name: a file
    auto* targets = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, targetListChars * sizeof(WCHAR)));
    if (!targets)
        return FALSE;
    if (!QueryDosDeviceW(dos, targets, targetListChars)) {
        DWORD error = GetLastError();
        LocalFree(targets);
        // A list too long for the buffer means that the name does exist, so treating the port as a
        // file would be wrong.
        if (error == ERROR_INSUFFICIENT_BUFFER)
            return FALSE;
        return TRUE;  // not a DOS device: the port is a file
    }
    // The spooler may have pointed the name at itself; the device is then the next target.
    WCHAR spoolerTarget[MAX_PATH + 32] = {};
    append(spoolerTarget, spoolerPipePrefix);
    append(spoolerTarget, dos);
    LPCWSTR target = targets;
    if (lstrcmpiW(target, spoolerTarget) == 0)
        target += lstrlenW(target) + 1;

    WCHAR alias[MAX_PATH];
    aliasName(dos, alias);
    // The alias is defined under the spooler's own account and the client's identity is taken up
    // again right after. The error is read in between because the later call may change it.
    HANDLE token = RevertToPrinterSelf();
    BOOL defined = DefineDosDeviceW(DDD_RAW_TARGET_PATH, alias, target);
    DWORD error = GetLastError();
    if (token)
        ImpersonatePrinterClient(token);
    if (!defined) {
        LocalFree(targets);
        SetLastError(error);
        return FALSE;
    }

    WCHAR path[MAX_PATH + 4] = u"\\\\.\\";
    append(path, alias);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        // Without this the alias would outlive the failed open.
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, alias, nullptr);
        LocalFree(targets);
        SetLastError(error);
        return FALSE;
    }
    // Stored before configuring, as both configure functions work on entry->file.
    entry->file = file;
    entry->flags |= portDosDevice;
    SetEndOfFile(file);

    bool configured = true;
    if (IsSerialPortName(entry->name))
        configured = configureSerialPort(entry);
    else if (IsParallelPortName(entry->name))
        configured = configureParallelPort(entry);
    if (!configured) {
        // A device that refuses its settings is not left half open.
        error = GetLastError();
        CloseHandle(file);
        entry->file = INVALID_HANDLE_VALUE;
        RemoveNonSpooledAlias(entry);
        entry->flags &= ~(portDosDevice | portKeptOpen);
        LocalFree(targets);
        SetLastError(error);
        return FALSE;
    }
    // The entry now owns the list, from its start even if target was moved on; RcptClosePort or
    // FreePortEntry frees it.
    entry->devicePath = targets;
    return TRUE;
}

void RemoveNonSpooledAlias(PortEntry* entry)
{
    WCHAR dos[MAX_PATH], alias[MAX_PATH];
    if (!DosDeviceName(entry->name, dos))
        return;
    aliasName(dos, alias);
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, alias, nullptr);
}

BOOL RcptOpenPort(LPWSTR name, HANDLE* port)
{
    if (!name || !port) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The count and the list change together under the monitor lock, so that two first opens
    // cannot both make the semaphores.
    EnterCriticalSection(&process.lock);
    if (!raiseOpenPortCount()) {
        LeaveCriticalSection(&process.lock);
        return FALSE;
    }
    PortEntry* entry = nullptr;
    bool opened;
    if (IsFilePortName(name)) {
        // Each open of "FILE:" gets an entry of its own, which FindPortEntry passes over when
        // called with false, so jobs do not share one.
        entry = AddPortEntry(name, portTemporary);
        opened = entry != nullptr;
    } else {
        entry = FindPortEntry(name, false);
        if (!entry)
            SetLastError(ERROR_UNKNOWN_PORT);
        // A port already open is shared: opening its device again would lose the first handle.
        opened = entry && (entry->opens > 0 || openListedPort(entry));
    }
    if (opened) {
        ++entry->opens;
        *port = entry;
    } else {
        // A failed open gives its count back, or the semaphores would never be closed.
        DWORD error = GetLastError();
        lowerOpenPortCount();
        SetLastError(error);
    }
    LeaveCriticalSection(&process.lock);
    return opened ? TRUE : FALSE;
}

BOOL RcptClosePort(HANDLE port)
{
    PortEntry* entry = PortFromHandle(port);
    if (!entry)
        return FALSE;
    EnterCriticalSection(&process.lock);
    // Earlier closes of a shared port just lower both counts and leave the device open.
    bool last = entry->opens <= 1;
    if (!last) {
        --entry->opens;
        lowerOpenPortCount();
    }
    LeaveCriticalSection(&process.lock);
    if (!last)
        return TRUE;
    entry->opens = 0;
    LocalFree(entry->devicePath);
    // Cleared so that FreePortEntry does not free it again.
    entry->devicePath = nullptr;
    WORD index = DriverPortIndex(entry->name);
    // Waits for the current holder to finish before the driver handle is closed. The library count
    // is still held here, so the semaphore has not been closed.
    if (index != noIndex && WaitForSingleObject(shared.portSemaphores[index], INFINITE) == WAIT_OBJECT_0) {
        entry->parallelIndex = noIndex;
        entry->writeMode = 0;
        entry->readMode = 0;
        entry->timeouts = COMMTIMEOUTS{};
        entry->state = 0;
        if (entry->driver != INVALID_HANDLE_VALUE)
            CloseHandle(entry->driver);
        entry->driver = INVALID_HANDLE_VALUE;
        ReleaseSemaphore(shared.portSemaphores[index], 1, nullptr);
    }
    EnterCriticalSection(&process.lock);
    // FreePortEntry closes the file of a temporary entry itself. A device without portKeptOpen
    // takes neither branch, as openListedPort already closed the handle it had opened.
    if (entry->flags & portTemporary) {
        RemovePortEntry(entry);
        FreePortEntry(entry);
    } else if (entry->flags & portKeptOpen) {
        RemoveNonSpooledAlias(entry);
        CloseHandle(entry->file);
        entry->file = INVALID_HANDLE_VALUE;
        entry->flags &= ~(portDosDevice | portKeptOpen);
    }
    // Comes last, because this may close the semaphores used above.
    lowerOpenPortCount();
    LeaveCriticalSection(&process.lock);
    return TRUE;
}
