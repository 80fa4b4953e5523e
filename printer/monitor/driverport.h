#pragma once
// Where the driver ports "LPT1:" to "LPT3:" leave the common port path for the path through the
// parallel-port driver rcptpar (its request block, claims, device IDs, transfer modes and status
// mapping). That path is not built yet: until it is, a driver port behaves as one whose driver
// cannot be opened. Its printer identity is never read, so its write and read modes stay 2, its
// documents start and end without a claim, and every data, control and time-out request fails
// with ERROR_NOT_READY.

#include "printer/monitor/rcptmon.h"

void RefreshPrinterIdentity(PortEntry* entry);
BOOL DriverDocumentStart(PortEntry* entry);
void DriverDocumentEnd(PortEntry* entry);
BOOL DriverWrite(PortEntry* entry, LPBYTE data, DWORD size, LPDWORD written);
BOOL DriverRead(PortEntry* entry, LPBYTE buffer, DWORD size, LPDWORD read);
BOOL DriverControl(PortEntry* entry, DWORD controlId, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                   LPDWORD returned);
BOOL DriverSetTimeouts(PortEntry* entry, LPCOMMTIMEOUTS timeouts);
