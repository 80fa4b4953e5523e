// The driver-port path: requests to rcptpar, claims, the device ID and transfer modes, and the
// data, control and time-out operations of "LPT1:" to "LPT3:".
#include "printer/monitor/driverport.h"

#include "platform/win32/rcptpar.h"

#include <algorithm>

namespace {

constexpr DWORD idBufferSize = 0x8000;
// One device-ID buffer per port, each used only under its port's semaphore, so that two ports
// never share one. One byte more than the driver is offered, for the NUL after a full ID.
BYTE idBuffers[3][idBufferSize + 1];

constexpr DWORD dataCommand = 0x30;
constexpr DWORD directWriteCommand = 0x4000032;
constexpr DWORD readDeviceIdCommand = 1;
constexpr DWORD unknownDriverMode = static_cast<DWORD>(-1);
constexpr DWORD extendedDriverMode = 0x8000;
constexpr DWORD pauseMilliseconds = 1000;
constexpr DWORD maxPassedId = 0x7FFF;

bool validHandle(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }

HANDLE semaphoreOf(const PortEntry* entry) { return shared.portSemaphores[entry->parallelIndex]; }

// Another port's failed driver query may have set the word back to unknown meanwhile.
DWORD driverMode() { return shared.driverMode == unknownDriverMode ? 0 : shared.driverMode; }

ParRequest request(DWORD command)
{
    ParRequest block{};
    block.command = command;
    return block;
}

// Sends one request. False when the call itself failed; without a driver the request is
// answered as if no printer were there.
bool send(PortEntry* entry, DWORD code, ParRequest& block, DWORD* transferred = nullptr)
{
    if (transferred)
        *transferred = 0;
    if (!validHandle(entry->driver)) {
        block.status = PAR_STATUS_NO_PRINTER;
        return false;
    }
    block.port = entry->parallelIndex;
    ParRequest* address = &block;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(entry->driver, code, &address, sizeof address, nullptr, 0, &returned, nullptr);
    if (transferred)
        *transferred = returned;
    return ok != FALSE;
}

bool succeeded(PortEntry* entry, DWORD code, ParRequest& block) { return send(entry, code, block) && block.status == 0; }

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Claims the port for this entry; a failed claim counts as the driver's time-out.
DWORD claimPort(PortEntry* entry)
{
    ParRequest block = request(driverMode());
    if (!succeeded(entry, IOCTL_RCPTPAR_CLAIM, block))
        return PAR_STATUS_TIMEOUT;
    entry->claimed = 1;
    return 0;
}

void releasePort(PortEntry* entry)
{
    if (!entry->claimed)
        return;
    ParRequest block = request(driverMode());
    send(entry, IOCTL_RCPTPAR_RELEASE, block);
    entry->claimed = 0;
}

// Releases the claim and gives the semaphore back, keeping the caller's last error.
void leavePort(PortEntry* entry)
{
    DWORD error = GetLastError();
    releasePort(entry);
    ReleaseSemaphore(semaphoreOf(entry), 1, nullptr);
    SetLastError(error);
}

// Waits for the port's semaphore: false with ERROR_BUSY after the time-out, or the wait's error.
bool takePort(PortEntry* entry, DWORD timeout)
{
    DWORD result = WaitForSingleObject(semaphoreOf(entry), timeout);
    if (result == WAIT_OBJECT_0)
        return true;
    if (result == WAIT_TIMEOUT)
        SetLastError(ERROR_BUSY);
    return false;
}

// Claims an open driver's port unless this entry holds it already.
bool claimIfOpen(PortEntry* entry) { return entry->claimed || !validHandle(entry->driver) || claimPort(entry) == 0; }

void resetPort(PortEntry* entry)
{
    ParRequest block = request(entry->writeMode | driverMode());
    send(entry, IOCTL_RCPTPAR_RESET, block);
    entry->state &= ~stateDriverError;
}

void setModes(PortEntry* entry, DWORD writeMode)
{
    entry->writeMode = writeMode;
    entry->readMode = writeMode == 8 ? 4 : writeMode;
}

bool handTimeouts(PortEntry* entry)
{
    COMMTIMEOUTS& timeouts = entry->timeouts;
    if (timeouts.ReadTotalTimeoutMultiplier == 0 && timeouts.ReadTotalTimeoutConstant == 0) {
        timeouts.ReadTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
        timeouts.ReadTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    }
    ParRequest block = request(driverMode());
    block.param = reinterpret_cast<ULONG_PTR>(&entry->timeouts);
    if (!succeeded(entry, IOCTL_RCPTPAR_SET_TIMEOUTS, block))
        return false;
    entry->idInterval = timeouts.WriteTotalTimeoutConstant;
    entry->state &= ~stateTimeoutsPending;
    return true;
}

// Opens the driver, learns its mode word and hands it pending time-outs.
bool makeDriverReady(PortEntry* entry)
{
    if (!validHandle(entry->driver)) {
        entry->driver = CreateFileW(u"\\\\.\\rcptpar", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (!validHandle(entry->driver)) {
            entry->driver = INVALID_HANDLE_VALUE;
            return false;
        }
    }
    if (shared.driverMode == unknownDriverMode) {
        ParRequest block = request(0);
        if (!succeeded(entry, IOCTL_RCPTPAR_QUERY_DRIVER, block)) {
            CloseHandle(entry->driver);
            entry->driver = INVALID_HANDLE_VALUE;
            shared.driverMode = unknownDriverMode;
            return false;
        }
        shared.driverMode = block.param == PAR_DRIVER_EXTENDED ? extendedDriverMode : 0;
    }
    return !(entry->state & stateTimeoutsPending) || handTimeouts(entry);
}

bool printerConfirmed(PortEntry* entry)
{
    ParRequest block = request(driverMode());
    return succeeded(entry, IOCTL_RCPTPAR_QUERY_PRINTER, block) && (block.param & PAR_PRINTER_CONFIRMED) != 0;
}

// The write mode for a device ID: 1 or 2 for a second-list printer, the record's kind for a
// first-list one, 0 (not through the driver) for an unknown or unconfirmed printer.
DWORD evaluateDeviceId(PortEntry* entry, const char* id)
{
    entry->commandFlags &= ~commandSecondList;
    if (MatchModel(id, shared.models[1], shared.modelCount[1])) {
        entry->state |= stateSecondList;
        entry->commandFlags |= commandSecondList;
        return printerConfirmed(entry) ? 1 : 2;
    }
    if (const ModelRecord* model = MatchModel(id, shared.models[0], shared.modelCount[0]))
        return printerConfirmed(entry) ? model->kind : 0;
    return 0;
}

// Reads the device ID into the port's buffer and ends it with a NUL: its text starts 2 bytes in,
// after the length that the driver's count includes. A count beyond the buffer is refused.
bool readDeviceId(PortEntry* entry, ParRequest& block)
{
    BYTE* buffer = idBuffers[entry->parallelIndex];
    block = request(readDeviceIdCommand | driverMode());
    block.param = idBufferSize;
    block.buffer = reinterpret_cast<ULONG_PTR>(buffer);
    if (!succeeded(entry, IOCTL_RCPTPAR_READ_DEVICE_ID, block) || block.param > idBufferSize)
        return false;
    buffer[std::max<ULONG_PTR>(block.param, 2)] = 0;
    return true;
}

const char* idText(const PortEntry* entry) { return reinterpret_cast<const char*>(idBuffers[entry->parallelIndex] + 2); }

// The ID was read: the next read is due by the refresh policy, unless every operation reads it.
void noteIdRead(PortEntry* entry)
{
    entry->idTime = GetTickCount();
    if (shared.idRefreshTime != 0 || (entry->state & stateSecondList))
        entry->state &= ~stateReadId;
}

void applyRefreshPolicy(PortEntry* entry)
{
    if (entry->state & stateDocument)
        return;
    DWORD since = GetTickCount() - entry->idTime;
    if ((shared.idRefreshTime == 1 && since >= entry->idInterval) ||
        (shared.idRefreshTime > 1 && since >= shared.idRefreshTime))
        entry->state |= stateReadId;
    if (entry->state & stateReadId)
        RefreshPrinterIdentity(entry);
}

// Guarded access up to the operation: the semaphore, the claim and (unless skipped) the refresh
// policy. False with the error set and nothing held.
bool enterPort(PortEntry* entry, bool refresh)
{
    if (!takePort(entry, shared.portAllocTimeout))
        return false;
    bool claimed = claimIfOpen(entry);
    if (claimed && refresh) {
        applyRefreshPolicy(entry);
        claimed = claimIfOpen(entry);  // the refresh may have opened the driver only now
    }
    if (!claimed) {
        ReleaseSemaphore(semaphoreOf(entry), 1, nullptr);
        return fail(ERROR_BUSY);
    }
    return true;
}

// Errors the driver flags after a data request: kept for the document's end while a document is
// open, cleared at once otherwise.
void applyErrorFlags(PortEntry* entry, ParRequest& block)
{
    if (!(block.flags & PAR_FLAG_ERROR))
        return;
    if (block.flags & PAR_FLAG_CLEARED) {
        entry->state &= ~stateDriverError;
    } else if (entry->state & stateDocument) {
        entry->state |= stateDriverError;
        if (block.status == 0)
            block.status = PAR_STATUS_TIMEOUT;
    } else {
        resetPort(entry);
    }
}

bool refusedMode(DWORD status) { return status == PAR_STATUS_MODE_REFUSED || status == PAR_STATUS_MODE_UNSUPPORTED; }

bool sendData(PortEntry* entry, DWORD code, DWORD mode, LPBYTE data, DWORD size, ParRequest& block, DWORD* count)
{
    block = request(entry->commandFlags | mode | driverMode() | dataCommand);
    block.param = size;
    block.buffer = reinterpret_cast<ULONG_PTR>(data);
    bool called = send(entry, code, block, count);
    *count = std::min(*count, size);  // never more than the caller's buffer
    return called;
}

// The next lower write mode after a refused one: 8 and 4 go to 1, 1 goes to 2 for a second-list
// printer; 0 when there is none.
DWORD lowerWriteMode(const PortEntry* entry)
{
    if (entry->writeMode == 2)
        return 0;
    if (entry->writeMode != 1)
        return 1;
    return (entry->commandFlags & commandSecondList) ? 2 : 0;
}

DWORD waitReady(PortEntry* entry)
{
    DWORD start = GetTickCount();
    for (;;) {
        ParRequest block = request(entry->writeMode | driverMode());
        if (!send(entry, IOCTL_RCPTPAR_WAIT_READY, block) && block.status == 0)
            return PAR_STATUS_TIMEOUT;  // a driver that cannot be asked will not become ready
        if (block.status != 0)
            return block.status;
        if (block.flags & PAR_FLAG_READY)
            return 0;
        DWORD noted = GetTickCount();
        ParRequest pause = request(driverMode());
        pause.param = pauseMilliseconds;
        send(entry, IOCTL_RCPTPAR_PAUSE, pause);
        if (noted - start >= entry->timeouts.WriteTotalTimeoutConstant)
            return PAR_STATUS_TIMEOUT;
    }
}

BOOL queryInformation(PortEntry* entry, LPWSTR out, DWORD outSize, LPDWORD returned)
{
    *returned = 0;
    ParRequest block = request(driverMode());
    bool called = send(entry, IOCTL_RCPTPAR_READ_STATUS, block);
    if (!called || block.status != 0)
        return fail(DriverStatusError(block.status, ERROR_GEN_FAILURE));
    if (!out || outSize < 1)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    BYTE printer = static_cast<BYTE>(block.param & 0xFF);
    BYTE answer = 0;
    if (!(printer & 0x80))
        answer |= PARALLEL_BUSY;
    if (!(printer & 0x08))
        answer |= PARALLEL_OFF_LINE;
    *reinterpret_cast<BYTE*>(out) = answer ? answer : PARALLEL_SELECTED;
    *returned = 1;
    return TRUE;
}

BOOL directWrite(PortEntry* entry, LPWSTR in, DWORD inSize, LPDWORD returned)
{
    ParRequest block = request(driverMode() | directWriteCommand);
    block.param = inSize;
    block.buffer = reinterpret_cast<ULONG_PTR>(in);
    DWORD count = 0;
    bool called = send(entry, IOCTL_RCPTPAR_DIRECT_WRITE, block, &count);
    count = std::min(count, inSize);
    *returned = count;
    bool ok = (called && block.status == 0 && count == inSize) || (block.status == PAR_STATUS_PARTIAL && count > 0);
    DWORD error = ok ? ERROR_SUCCESS : DriverStatusError(block.status, ERROR_WRITE_FAULT);
    entry->state &= ~stateDriverError;
    leavePort(entry);
    SetLastError(error);
    return ok;
}

// The ID query answered through the driver, into the caller's buffer. The caller holds the port.
BOOL idQueryThroughDriver(PortEntry* entry, LPWSTR out, DWORD outSize, LPDWORD returned)
{
    if (outSize == 0)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    ParRequest block;
    if (!readDeviceId(entry, block))
        return fail(ERROR_GEN_FAILURE);
    entry->idTime = GetTickCount();
    entry->state &= ~stateReadId;
    if (block.extra == block.param)
        setModes(entry, evaluateDeviceId(entry, idText(entry)));
    DWORD length = block.param < 3 ? 0 : static_cast<DWORD>(block.param - 1);  // the text and its NUL
    if (outSize < length)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy_n(idText(entry), length, reinterpret_cast<char*>(out));
    *returned = length;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// An ID the parallel device answered itself is still evaluated for the transfer mode.
void evaluatePassedId(PortEntry* entry, LPWSTR out, DWORD outSize, DWORD length)
{
    if (!makeDriverReady(entry))
        return;
    DWORD taken = std::min({length, maxPassedId, outSize});
    BYTE* buffer = idBuffers[entry->parallelIndex];
    std::copy_n(reinterpret_cast<const BYTE*>(out), taken, buffer);
    buffer[taken] = 0;
    setModes(entry, evaluateDeviceId(entry, reinterpret_cast<const char*>(buffer)));
    noteIdRead(entry);
}

}  // namespace

DWORD DriverStatusError(DWORD status, DWORD operationError)
{
    switch (status) {
    case PAR_STATUS_READ_TIMEOUT:
    case PAR_STATUS_PARTIAL:
    case PAR_STATUS_TIMEOUT:
        return ERROR_BUSY;
    case PAR_STATUS_PAPER_OUT:
        return ERROR_OUT_OF_PAPER;
    case PAR_STATUS_NO_PRINTER:
    case PAR_STATUS_OFF_LINE:
    case PAR_STATUS_NOT_SELECTED:
        return ERROR_NOT_READY;
    default:
        return operationError;
    }
}

void RefreshPrinterIdentity(PortEntry* entry)
{
    if (!makeDriverReady(entry))
        return;
    bool claimedHere = !entry->claimed;
    if (claimedHere && claimPort(entry) != 0)
        return;
    ParRequest block;
    if (readDeviceId(entry, block) && block.extra == block.param)
        entry->writeMode = evaluateDeviceId(entry, idText(entry));
    setModes(entry, entry->writeMode);
    noteIdRead(entry);
    if (claimedHere)
        releasePort(entry);
}

BOOL DriverDocumentStart(PortEntry* entry)
{
    if (!takePort(entry, INFINITE))
        return FALSE;
    if (validHandle(entry->driver) && !entry->claimed && claimPort(entry) != 0) {
        ReleaseSemaphore(semaphoreOf(entry), 1, nullptr);
        return fail(ERROR_BUSY);  // the document did not start: no document state is left
    }
    entry->state = (entry->state | stateDocument) & ~stateDriverError;
    if (shared.idRefreshTime != 0 || (entry->state & stateReadId)) {
        RefreshPrinterIdentity(entry);
        entry->writeModeAtStart = entry->writeMode;
        entry->readModeAtStart = entry->readMode;
    }
    leavePort(entry);
    return TRUE;
}

void DriverDocumentEnd(PortEntry* entry)
{
    if (!takePort(entry, INFINITE))
        return;
    entry->state &= ~stateDocument;
    if (entry->state & stateDriverError)
        resetPort(entry);
    if (shared.idRefreshTime != 0 &&
        (entry->writeMode != entry->writeModeAtStart || entry->readMode != entry->readModeAtStart))
        entry->state |= stateReadId;
    leavePort(entry);
}

BOOL DriverWrite(PortEntry* entry, LPBYTE data, DWORD size, LPDWORD written)
{
    DWORD count = 0;
    if (written)
        *written = 0;
    if (!enterPort(entry, true))
        return FALSE;
    if (entry->writeMode == 0) {
        leavePort(entry);
        return WriteFile(entry->file, data, size, written, nullptr);
    }
    ParRequest block;
    bool called = sendData(entry, IOCTL_RCPTPAR_WRITE, entry->writeMode, data, size, block, &count);
    while (refusedMode(block.status)) {
        DWORD lower = lowerWriteMode(entry);
        if (lower == 0)
            break;
        entry->writeMode = lower;
        entry->readMode = lower;
        called = sendData(entry, IOCTL_RCPTPAR_WRITE, lower, data, size, block, &count);
    }
    applyErrorFlags(entry, block);
    bool ok = (called && block.status == 0 && count == size) || (block.status == PAR_STATUS_PARTIAL && count > 0);
    if (written)
        *written = count;
    leavePort(entry);
    return ok ? TRUE : fail(DriverStatusError(block.status, ERROR_WRITE_FAULT));
}

BOOL DriverRead(PortEntry* entry, LPBYTE buffer, DWORD size, LPDWORD read)
{
    DWORD count = 0;
    if (read)
        *read = 0;
    if (!enterPort(entry, true))
        return FALSE;
    if (entry->readMode == 0) {
        leavePort(entry);
        return ReadFile(entry->file, buffer, size, read, nullptr);
    }
    DWORD mode = (entry->commandFlags & commandSecondList) ? 2 : entry->readMode;
    ParRequest block;
    bool called = sendData(entry, IOCTL_RCPTPAR_READ, mode, buffer, size, block, &count);
    if (refusedMode(block.status) && mode != 2 && entry->readMode != 1 && entry->readMode != 2) {
        entry->readMode = 1;
        called = sendData(entry, IOCTL_RCPTPAR_READ, 1, buffer, size, block, &count);
    }
    applyErrorFlags(entry, block);
    bool ok = (called && block.status == 0) || (block.status == PAR_STATUS_READ_TIMEOUT && count > 0);
    if (read)
        *read = count;
    leavePort(entry);
    return ok ? TRUE : fail(DriverStatusError(block.status, ERROR_READ_FAULT));
}

BOOL DriverControl(PortEntry* entry, DWORD controlId, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                   LPDWORD returned)
{
    DWORD ignored = 0;
    if (!returned)
        returned = &ignored;
    *returned = 0;
    if (controlId == IOCTL_PAR_QUERY_INFORMATION)
        return queryInformation(entry, out, outSize, returned);
    if (!enterPort(entry, false))
        return FALSE;
    if (controlId == IOCTL_RCPTPAR_DIRECT_WRITE)
        return directWrite(entry, in, inSize, returned);

    bool idQuery = controlId == IOCTL_PAR_QUERY_DEVICE_ID;
    if ((entry->state & stateDriverError) && !idQuery) {
        DWORD status = waitReady(entry);
        if (status != 0 && (entry->state & stateDocument)) {
            leavePort(entry);
            return fail(DriverStatusError(status, ERROR_WRITE_FAULT));
        }
        resetPort(entry);
    }
    if (!idQuery)
        applyRefreshPolicy(entry);
    BOOL result;
    if (entry->writeMode != 0 && idQuery) {
        result = idQueryThroughDriver(entry, out, outSize, returned);
    } else {
        releasePort(entry);
        result = DeviceIoControl(entry->file, controlId, in, inSize, out, outSize, returned, nullptr);
        DWORD error = GetLastError();
        if (result && idQuery && entry->writeMode == 0)
            evaluatePassedId(entry, out, outSize, *returned);
        SetLastError(error);
    }
    leavePort(entry);
    return result;
}

BOOL DriverSetTimeouts(PortEntry* entry, LPCOMMTIMEOUTS timeouts)
{
    if (!takePort(entry, shared.portAllocTimeout))
        return FALSE;
    entry->timeouts = *timeouts;
    bool accepted = validHandle(entry->driver) && handTimeouts(entry);
    if (!accepted)
        entry->state |= stateTimeoutsPending;
    ReleaseSemaphore(semaphoreOf(entry), 1, nullptr);

    COMMTIMEOUTS applied = *timeouts;
    if (SetCommTimeouts(entry->file, &applied))
        return TRUE;
    if (timeouts->WriteTotalTimeoutConstant < 2000) {
        applied.WriteTotalTimeoutConstant = 2000;
        if (SetCommTimeouts(entry->file, &applied))
            return TRUE;
    }
    return accepted ? TRUE : FALSE;
}
