// The driver-port path as it stands without rcptpar's request path (see driverport.h).
#include "printer/monitor/driverport.h"

namespace {

BOOL notReady()
{
    SetLastError(ERROR_NOT_READY);
    return FALSE;
}

}  // namespace

void RefreshPrinterIdentity(PortEntry*)
{
    // No device ID can be read without the rcptpar path: the modes keep the 2 that OpenPort set.
}

BOOL DriverDocumentStart(PortEntry* entry)
{
    // The document is marked under the port's semaphore so that a later driver path sees it; with
    // no driver handle there is nothing to claim.
    HANDLE semaphore = shared.portSemaphores[entry->parallelIndex];
    if (WaitForSingleObject(semaphore, INFINITE) != WAIT_OBJECT_0)
        return FALSE;
    entry->state = (entry->state | stateDocument) & ~stateDriverError;
    ReleaseSemaphore(semaphore, 1, nullptr);
    return TRUE;
}

void DriverDocumentEnd(PortEntry* entry)
{
    HANDLE semaphore = shared.portSemaphores[entry->parallelIndex];
    if (WaitForSingleObject(semaphore, INFINITE) != WAIT_OBJECT_0)
        return;
    entry->state &= ~stateDocument;
    ReleaseSemaphore(semaphore, 1, nullptr);
}

BOOL DriverWrite(PortEntry*, LPBYTE, DWORD, LPDWORD written)
{
    if (written)
        *written = 0;
    return notReady();
}

BOOL DriverRead(PortEntry*, LPBYTE, DWORD, LPDWORD read)
{
    if (read)
        *read = 0;
    return notReady();
}

BOOL DriverControl(PortEntry*, DWORD, LPWSTR, DWORD, LPWSTR, DWORD, LPDWORD returned)
{
    if (returned)
        *returned = 0;
    return notReady();
}

BOOL DriverSetTimeouts(PortEntry*, LPCOMMTIMEOUTS) { return notReady(); }
