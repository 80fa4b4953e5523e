#pragma once
// The control interface of the parallel-port driver rcptpar, which the system opens as
// "\\.\rcptpar". Every request is a DeviceIoControl on the driver's handle whose input is the
// address of a ParRequest (and nothing else); the driver reads and writes the block in place.
// Data written or read are counted in DeviceIoControl's returned-bytes count.

#include "platform/win32/win32.h"

// The block's fields are 32-bit on a 32-bit build; param and buffer carry addresses for some
// requests and so are as wide as a pointer.
struct ParRequest {
    DWORD command;     // transfer mode, command flags, driver mode word
    DWORD port;        // parallel index 0 to 2
    DWORD status;      // out: 0 or a PAR_STATUS_ code
    DWORD reserved;
    DWORD flags;       // out: PAR_FLAG_
    ULONG_PTR param;   // in/out: a count or value, or an address (set time-outs)
    ULONG_PTR buffer;  // in: address of the data
    DWORD extra;       // out: a second result
};

// Control codes (device type 0x9C40, buffered, read access).
constexpr DWORD IOCTL_RCPTPAR_QUERY_DRIVER = 0x9C406408;
constexpr DWORD IOCTL_RCPTPAR_QUERY_PRINTER = 0x9C40640C;
constexpr DWORD IOCTL_RCPTPAR_READ_DEVICE_ID = 0x9C406410;
constexpr DWORD IOCTL_RCPTPAR_WRITE = 0x9C406414;
constexpr DWORD IOCTL_RCPTPAR_READ_STATUS = 0x9C406418;
constexpr DWORD IOCTL_RCPTPAR_READ = 0x9C406420;
constexpr DWORD IOCTL_RCPTPAR_SET_TIMEOUTS = 0x9C406430;
constexpr DWORD IOCTL_RCPTPAR_WAIT_READY = 0x9C406434;
constexpr DWORD IOCTL_RCPTPAR_RESET = 0x9C406438;
constexpr DWORD IOCTL_RCPTPAR_PAUSE = 0x9C40643C;
constexpr DWORD IOCTL_RCPTPAR_CLAIM = 0x9C406440;
constexpr DWORD IOCTL_RCPTPAR_RELEASE = 0x9C406444;
constexpr DWORD IOCTL_RCPTPAR_DIRECT_WRITE = 0x9C406448;

// Status codes.
constexpr DWORD PAR_STATUS_READ_TIMEOUT = 258;
constexpr DWORD PAR_STATUS_PARTIAL = 259;
constexpr DWORD PAR_STATUS_MODE_REFUSED = 261;
constexpr DWORD PAR_STATUS_MODE_UNSUPPORTED = 265;
constexpr DWORD PAR_STATUS_TIMEOUT = 266;
constexpr DWORD PAR_STATUS_PAPER_OUT = 268;
constexpr DWORD PAR_STATUS_NO_PRINTER = 269;
constexpr DWORD PAR_STATUS_OFF_LINE = 270;
constexpr DWORD PAR_STATUS_NOT_SELECTED = 271;

// ParRequest.flags
constexpr DWORD PAR_FLAG_ERROR = 0x1;    // an error condition was seen
constexpr DWORD PAR_FLAG_CLEARED = 0x2;  // the condition cleared
constexpr DWORD PAR_FLAG_READY = 0x4;    // wait ready: the printer is ready

// Answers of query driver and query printer state.
constexpr ULONG_PTR PAR_DRIVER_EXTENDED = 0x2000000;  // the driver mode word is 0x8000
constexpr ULONG_PTR PAR_PRINTER_CONFIRMED = 0x1004;   // either bit confirms a model-list match
