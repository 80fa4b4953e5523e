// A job on a port: StartDocPort, WritePort, ReadPort, EndDocPort, and the control and time-out
// requests of an open port.
#include "printer/monitor/driverport.h"

namespace {

// A port without an open file holds either null or INVALID_HANDLE_VALUE, so both count as closed.
bool validFile(HANDLE file) { return file && file != INVALID_HANDLE_VALUE; }

bool isDriverPort(const PortEntry* entry) { return DriverPortIndex(entry->name) != noIndex; }

// The first name of a NUL-separated target list.
bool sameFirstTarget(LPCWSTR a, LPCWSTR b) { return a && b && lstrcmpiW(a, b) == 0; }

// A kept-open device is checked against its DOS name, which may point elsewhere since the port
// was opened; a device opened per job is opened now.
BOOL recheckDevice(PortEntry* entry)
{
    if (entry->flags & portKeptOpen) {
        WCHAR dos[MAX_PATH], targets[MAX_PATH * 4];
        // A failed lookup is treated like a changed target: the device is closed and opened again
        // below. The target list holds several strings, each ended by a NUL, and the comparison
        // stops at the first NUL, so only the current first target has to equal devicePath.
        if (DosDeviceName(entry->name, dos) && QueryDosDeviceW(dos, targets, MAX_PATH * 4) &&
            sameFirstTarget(targets, entry->devicePath))
            return TRUE;
    }
    // Whatever is still open of the old device goes before it is opened afresh.
    if (validFile(entry->file)) {
        RemoveNonSpooledAlias(entry);
        CloseHandle(entry->file);
        entry->file = INVALID_HANDLE_VALUE;
    }
    // Both flags describe the device just closed and have to go before OpenPortDevice runs. The
    // path is set to null after it is freed, so a failed open leaves no dangling pointer in the
    // entry.
    entry->flags &= ~(portDosDevice | portKeptOpen);
    LocalFree(entry->devicePath);
    entry->devicePath = nullptr;
    return OpenPortDevice(entry);
}

// The "FILE:" port's output: the document's own file, or the one the user names.
BOOL openOutputFile(PortEntry* entry, DWORD level, LPBYTE docInfo, bool* cancelled)
{
    // Only level 1 is read as a DOC_INFO_1W. With another level, or without a file name, the user
    // is asked.
    auto* info = level == 1 ? reinterpret_cast<DOC_INFO_1W*>(docInfo) : nullptr;
    if (info && info->pOutputFile && *info->pOutputFile) {
        entry->file = CreateFileW(info->pOutputFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        // This returns TRUE even when CreateFileW failed. RcptStartDocPort tests the handle
        // afterwards and reports the failure with the error still set.
        return TRUE;
    }
    // The dialog runs as the spooler itself, not as the client who printed.
    HANDLE token = RevertToPrinterSelf();
    HANDLE file = INVALID_HANDLE_VALUE;
    INT_PTR result = PrintToFileDialog(&file);
    // Impersonating the client again may change the last error, so the dialog's error is saved
    // first and put back after it.
    DWORD error = GetLastError();
    if (token)
        ImpersonatePrinterClient(token);
    SetLastError(error);
    // A result of -1 is a failed dialog and keeps its own error. Another result than IDOK is a
    // cancel, which cleanUpStart reports as ERROR_PRINT_CANCELLED.
    if (result == -1)
        return FALSE;
    if (result != IDOK) {
        *cancelled = true;
        return FALSE;
    }
    entry->file = file;
    return TRUE;
}

// Undoes the printer handle and name of a start that failed, whichever of them exist already, and
// returns FALSE so that callers can return it directly. The error is read before the clean-up
// calls can change it. It leaves the file alone.
BOOL cleanUpStart(PortEntry* entry, bool cancelled)
{
    DWORD error = cancelled ? ERROR_PRINT_CANCELLED : GetLastError();
    if (entry->printer)
        ClosePrinter(entry->printer);
    entry->printer = nullptr;
    LocalFree(entry->printerName);
    entry->printerName = nullptr;
    SetLastError(error);
    return FALSE;
}

// A handle opened for one job (not kept open) is closed with its alias.
void closeJobFile(PortEntry* entry)
{
    if (entry->flags & portKeptOpen)
        return;
    if (validFile(entry->file))
        CloseHandle(entry->file);
    entry->file = INVALID_HANDLE_VALUE;
    if (entry->flags & portDosDevice)
        RemoveNonSpooledAlias(entry);
}

}  // namespace

// Starts a job in a fixed order: printer name and handle, then the output, then the portJob flag,
// and last the driver's own start. A failure at any step undoes the earlier ones, so portJob stays
// set only when the whole start succeeded.
BOOL RcptStartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo)
{
    PortEntry* entry = PortFromHandle(port);
    if (!entry)
        return FALSE;
    // A second start during a job succeeds without touching the running job's printer, file or job
    // number.
    if (entry->flags & portJob)
        return TRUE;
    entry->printerName = CopyString(printerName ? printerName : u"");
    if (!entry->printerName || !OpenPrinterW(printerName, &entry->printer, nullptr))
        return cleanUpStart(entry, false);
    entry->jobId = jobId;

    bool cancelled = false;
    if (IsFilePortName(entry->name)) {
        if (!openOutputFile(entry, level, docInfo, &cancelled))
            return cleanUpStart(entry, cancelled);
        // OPEN_ALWAYS keeps the content of an existing file. The new handle stands at position 0,
        // so setting the end there empties the file; otherwise the tail of a longer old file would
        // follow a shorter job.
        if (validFile(entry->file))
            SetEndOfFile(entry->file);
    } else if (!(entry->flags & portDosDevice)) {
        // A port that is no DOS device is opened by its own name as an ordinary file, for this job
        // only.
        entry->file = CreateFileW(entry->name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (validFile(entry->file))
            SetEndOfFile(entry->file);
    } else if (!recheckDevice(entry)) {
        return cleanUpStart(entry, false);
    }
    if (!validFile(entry->file))
        return cleanUpStart(entry, false);
    entry->flags |= portJob;

    // The modes and the state are used only with the driver, so other ports start with zeros and
    // are ready at once.
    if (!isDriverPort(entry)) {
        entry->writeMode = 0;
        entry->readMode = 0;
        entry->writeModeAtStart = 0;
        entry->readModeAtStart = 0;
        entry->state = 0;
        return TRUE;
    }
    if (DriverDocumentStart(entry))
        return TRUE;
    // The spooler does not end a document that did not start: nothing of it may stay open.
    DWORD error = GetLastError();
    // The flag is cleared by hand because RcptEndDocPort will not run for this job. The error is
    // saved around closeJobFile so that cleanUpStart still finds the driver's error.
    entry->flags &= ~portJob;
    closeJobFile(entry);
    SetLastError(error);
    return cleanUpStart(entry, false);
}

BOOL RcptWritePort(HANDLE port, LPBYTE data, DWORD size, LPDWORD written)
{
    PortEntry* entry = PortFromHandle(port);
    if (!entry)
        return FALSE;
    if (!validFile(entry->file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (isDriverPort(entry))
        return DriverWrite(entry, data, size, written);
    // Clears an older error, so that what the caller reads after a serial write does not stem from
    // an earlier call.
    if (IsSerialPortName(entry->name))
        SetLastError(ERROR_SUCCESS);
    return WriteFile(entry->file, data, size, written, nullptr);
}

BOOL RcptReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read)
{
    PortEntry* entry = PortFromHandle(port);
    if (!entry)
        return FALSE;
    // Reading needs a kept-open device. The files that RcptStartDocPort opens itself for a job are
    // opened for writing only.
    if (!validFile(entry->file) || !(entry->flags & portKeptOpen)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (isDriverPort(entry))
        return DriverRead(entry, buffer, size, read);
    if (!IsSerialPortName(entry->name))
        return ReadFile(entry->file, buffer, size, read, nullptr);
    DWORD errors = 0;
    COMSTAT status;
    // Clears a pending communications error first, since it can block further reads and writes on
    // the port. After a failed read it is cleared again for the next call, with the read's own
    // error kept.
    ClearCommError(entry->file, &errors, &status);
    SetLastError(ERROR_SUCCESS);
    if (ReadFile(entry->file, buffer, size, read, nullptr))
        return TRUE;
    DWORD error = GetLastError();
    ClearCommError(entry->file, &errors, &status);
    SetLastError(error);
    return FALSE;
}

// Ends the job in the reverse order of its start. The driver finishes the document while the file
// is still open, the flush comes before the close, and the job is reported as sent only after a
// good flush. The clean-up runs either way, and the flush result and its error reach the caller.
BOOL RcptEndDocPort(HANDLE port)
{
    PortEntry* entry = PortFromHandle(port);
    if (!entry)
        return FALSE;
    if (!(entry->flags & portJob))
        return TRUE;
    if (isDriverPort(entry))
        DriverDocumentEnd(entry);
    // Data that did not reach the file or device is a failed job, not one sent to the printer.
    BOOL flushed = FlushFileBuffers(entry->file);
    DWORD error = GetLastError();
    if (flushed)
        SetJobW(entry->printer, entry->jobId, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
    closeJobFile(entry);
    ClosePrinter(entry->printer);
    entry->printer = nullptr;
    LocalFree(entry->printerName);
    entry->printerName = nullptr;
    entry->flags &= ~portJob;
    SetLastError(error);
    return flushed;
}

BOOL RcptGetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR, LPWSTR in, DWORD inSize, LPWSTR out,
                                DWORD outSize, LPDWORD returned)
{
    PortEntry* entry = PortFromHandle(port);
    if (!entry)
        return FALSE;
    if (controlId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Device control also works outside a job: without an open DOS device the port is opened here.
    // The old devicePath is freed first because the open sets up the device afresh.
    if (!validFile(entry->file) || !(entry->flags & portDosDevice)) {
        LocalFree(entry->devicePath);
        entry->devicePath = nullptr;
        if (!OpenPortDevice(entry) || !validFile(entry->file)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    if (isDriverPort(entry))
        return DriverControl(entry, controlId, in, inSize, out, outSize, returned);
    return DeviceIoControl(entry->file, controlId, in, inSize, out, outSize, returned, nullptr);
}

BOOL RcptSetPortTimeOuts(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved)
{
    PortEntry* entry = PortFromHandle(port);
    if (!entry || reserved)
        return FALSE;
    if (!(entry->flags & portDosDevice) || !timeouts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (isDriverPort(entry))
        return DriverSetTimeouts(entry, timeouts);
    // The current values are not used. The call is a test: it fails for a handle that is not a
    // communications device, and then nothing is set.
    COMMTIMEOUTS current;
    if (!GetCommTimeouts(entry->file, &current))
        return FALSE;
    return SetCommTimeouts(entry->file, timeouts);
}
