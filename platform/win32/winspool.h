/*
 * Lays out the binary contract between a spooler and a port monitor. The spooler calls the
 * monitor's initialization function with a registry root and gets back a table of function
 * pointers. A job then runs through one port handle: open, start document, writes, end document,
 * close. The router calls go the other way, from monitor to spooler.
 */
#pragma once
// Our declarations of the NT 4.0 spooler's port-monitor interface and of the router calls that a
// monitor imports. The router calls are answered by the spooler host of spoolerhost.h.

#include "platform/win32/winuser.h"

struct PORT_INFO_1W {
    LPWSTR pName;
};
struct PORT_INFO_2W {
    LPWSTR pPortName;
    LPWSTR pMonitorName;
    LPWSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
};
constexpr DWORD PORT_TYPE_WRITE = 0x0001;

struct DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
};

// Left incomplete, so callers can pass only a pointer such as null.
struct PRINTER_DEFAULTSW;

// The monitor function table in the NT 4.0 order.
struct MONITOR {
    // Level 1 or 2 selects the PORT_INFO layout; a buffer that is too small fails with the
    // required byte count in needed.
    BOOL (*pfnEnumPorts)(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned);
    BOOL (*pfnOpenPort)(LPWSTR name, HANDLE* port);
    BOOL (*pfnOpenPortEx)(LPWSTR portName, LPWSTR printerName, HANDLE* port, MONITOR* monitor);
    BOOL (*pfnStartDocPort)(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
    BOOL (*pfnWritePort)(HANDLE port, LPBYTE data, DWORD size, LPDWORD written);
    BOOL (*pfnReadPort)(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
    BOOL (*pfnEndDocPort)(HANDLE port);
    BOOL (*pfnClosePort)(HANDLE port);
    BOOL (*pfnAddPort)(LPWSTR name, HWND window, LPWSTR monitorName);
    BOOL (*pfnAddPortEx)(LPWSTR name, DWORD level, LPBYTE buffer, LPWSTR monitorName);
    BOOL (*pfnConfigurePort)(LPWSTR name, HWND window, LPWSTR portName);
    BOOL (*pfnDeletePort)(LPWSTR name, HWND window, LPWSTR portName);
    BOOL (*pfnGetPrinterDataFromPort)(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer,
                                      DWORD inSize, LPWSTR outBuffer, DWORD outSize, LPDWORD returned);
    BOOL (*pfnSetPortTimeOuts)(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved);
};
struct MONITOREX {
    // Byte size of the MONITOR table alone, 14 pointers or 112 bytes on a 64-bit target, without
    // this field or its padding.
    DWORD dwMonitorSize;
    MONITOR Monitor;
};
using LPMONITOREX = MONITOREX*;
using INITIALIZEPRINTMONITOR = LPMONITOREX (*)(LPWSTR registryRoot);

constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;

// Router calls.
BOOL OpenPrinterW(LPWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job, DWORD command);
BOOL EnumPortsW(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned);
// The returned token must go back to ImpersonatePrinterClient to resume the client's identity.
HANDLE RevertToPrinterSelf();
BOOL ImpersonatePrinterClient(HANDLE token);
