#pragma once
// The driver ports "LPT1:" to "LPT3:" through the parallel-port driver rcptpar: every operation
// runs under the port's named semaphore, claims the port from the driver for its length and
// releases it on every way out; the printer's device ID picks the transfer mode; driver status
// codes become the Win32 errors the spooler knows.

#include "printer/monitor/rcptmon.h"

// Reads the device ID and sets the write and read modes from it. The caller holds the port's
// semaphore; a port this claims is released again.
void RefreshPrinterIdentity(PortEntry* entry);
BOOL DriverDocumentStart(PortEntry* entry);
void DriverDocumentEnd(PortEntry* entry);
BOOL DriverWrite(PortEntry* entry, LPBYTE data, DWORD size, LPDWORD written);
BOOL DriverRead(PortEntry* entry, LPBYTE buffer, DWORD size, LPDWORD read);
BOOL DriverControl(PortEntry* entry, DWORD controlId, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                   LPDWORD returned);
BOOL DriverSetTimeouts(PortEntry* entry, LPCOMMTIMEOUTS timeouts);

// The Win32 error of a driver status code that is not success: busy, out of paper, not ready, or
// the operation's own error.
DWORD DriverStatusError(DWORD status, DWORD operationError);
