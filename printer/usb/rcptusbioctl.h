#pragma once
// What applications share with the USB receipt printer driver (rcptusb): the device interface
// class to enumerate, the file names of the pipes opened under an interface path, the control
// codes (all METHOD_BUFFERED, FILE_DEVICE_UNKNOWN, FILE_ANY_ACCESS) and the time-out record.
// Only Win32 types are used, so user-mode programs include this as the driver does.

#include "platform/win32/win32.h"

// {5DD901C0-BCF4-11D1-9738-008029E6A5B3}
inline constexpr GUID GUID_DEVINTERFACE_RCPTUSB = {
    0x5DD901C0, 0xBCF4, 0x11D1, {0x97, 0x38, 0x00, 0x80, 0x29, 0xE6, 0xA5, 0xB3}};

// File names appended to the interface path. A pair opens a written pipe and a read pipe at once
// (pipes 0 and 1, pipes 2 and 3), and only one file may hold it; a single pipe n from 4 on is
// "\PIPE" followed by n in decimal. An empty name opens the device without a pipe (control
// requests that need no pair only).
inline constexpr const WCHAR* RCPTUSB_PAIR0_NAME = u"\\XA";
inline constexpr const WCHAR* RCPTUSB_PAIR1_NAME = u"\\XB";
inline constexpr const WCHAR* RCPTUSB_SINGLE_PIPE_PREFIX = u"\\PIPE";

// Control codes. "Pair" requests need a file opened on a pipe pair; the vendor request numbers
// are the printer's own and are passed on unchanged.
constexpr DWORD IOCTL_RCPTUSB_GET_VERSION = 0x222000;                  // out: 2 or 4 bytes
constexpr DWORD IOCTL_RCPTUSB_GET_TIMEOUTS = 0x22200C;                 // pair; out: RCPTUSB_TIMEOUTS
constexpr DWORD IOCTL_RCPTUSB_SET_TIMEOUTS = 0x222010;                 // pair; in: up to RCPTUSB_TIMEOUTS
constexpr DWORD IOCTL_RCPTUSB_GET_EXTENDED_STATUS = 0x222014;          // pair; vendor IN 18 / 20; out: 2 or 4
constexpr DWORD IOCTL_RCPTUSB_GET_ALLOCATIONS = 0x222018;              // out: 4, MDLs × 65536 + pool blocks
constexpr DWORD IOCTL_RCPTUSB_GET_FREES = 0x22201C;                    // out: 4, MDLs × 65536 + pool blocks
constexpr DWORD IOCTL_RCPTUSB_GET_DEVICE_MODE = 0x222020;              // out: 2 or 4 bytes
constexpr DWORD IOCTL_RCPTUSB_SET_DEVICE_MODE = 0x222024;              // in: 1 byte (0, 1, 2)
constexpr DWORD IOCTL_RCPTUSB_SET_TIMEOUT_STATUS = 0x222028;           // in: 1 byte, RCPTUSB_TIMEOUT_STATUS_*
constexpr DWORD IOCTL_RCPTUSB_SET_OPTION = 0x22202C;                   // in: 1 byte
constexpr DWORD IOCTL_RCPTUSB_RESET_PIPE = 0x222030;                   // resets pipe 0
constexpr DWORD IOCTL_RCPTUSB_GET_DEVICE_DESCRIPTOR = 0x222040;        // out: 18 bytes
constexpr DWORD IOCTL_RCPTUSB_GET_CONFIGURATION_DESCRIPTOR = 0x222044; // out: up to wTotalLength
constexpr DWORD IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS = 0x222048;       // out: up to 1024 bytes
constexpr DWORD IOCTL_RCPTUSB_GET_DEVICE_STATUS = 0x22204C;            // standard GET_STATUS; out: 2 or 4
constexpr DWORD IOCTL_RCPTUSB_GET_PRINTER_FLAGS = 0x2220C0;            // vendor IN 0; out: 2 or 4
constexpr DWORD IOCTL_RCPTUSB_GET_STATUS_WORD = 0x2220C4;              // pair; vendor IN 1 / 3; out: 2 or 4
constexpr DWORD IOCTL_RCPTUSB_SET_PAIR_VALUE = 0x2220C8;               // pair; vendor OUT 2 / 4; in: 2 bytes
constexpr DWORD IOCTL_RCPTUSB_GET_COUNTED_DATA = 0x2220CC;             // vendor IN 5; out: caller's size
constexpr DWORD IOCTL_RCPTUSB_GET_LAST_TRANSFER = 0x222100;            // pair; out: 4 bytes
constexpr DWORD IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER = 0x222104;          // pair; vendor OUT 17 / 19
constexpr DWORD IOCTL_RCPTUSB_VENDOR_OUT_60 = 0x222180;                // in: 2 bytes
constexpr DWORD IOCTL_RCPTUSB_VENDOR_OUT_61 = 0x222184;                // in: 2 bytes
constexpr DWORD IOCTL_RCPTUSB_VENDOR_IN_62 = 0x222188;                 // out: 2 bytes
constexpr DWORD IOCTL_RCPTUSB_VENDOR_OUT_63 = 0x22218C;                // in: 2 bytes
constexpr DWORD IOCTL_RCPTUSB_VENDOR_IN_64 = 0x222190;                 // out: 2 bytes
constexpr DWORD IOCTL_RCPTUSB_VENDOR_OUT_65 = 0x222194;
constexpr DWORD IOCTL_RCPTUSB_VENDOR_OUT_70 = 0x2221C0;                // in: 2 bytes
constexpr DWORD IOCTL_RCPTUSB_VENDOR_IN_71 = 0x2221C4;                 // out: 1 byte
constexpr DWORD IOCTL_RCPTUSB_VENDOR_OUT_72 = 0x2221C8;                // in: 1 byte
constexpr DWORD IOCTL_RCPTUSB_VENDOR_OUT_7F = 0x2221FC;                // always succeeds

// The driver's version as IOCTL_RCPTUSB_GET_VERSION reports it.
constexpr DWORD RCPTUSB_VERSION = 373;

// What a request that ran out of time completes with (IOCTL_RCPTUSB_SET_TIMEOUT_STATUS):
// STATUS_TIMEOUT (the default), STATUS_IO_TIMEOUT or STATUS_DEVICE_BUSY.
constexpr BYTE RCPTUSB_TIMEOUT_STATUS_TIMEOUT = 0;
constexpr BYTE RCPTUSB_TIMEOUT_STATUS_IO_TIMEOUT = 1;
constexpr BYTE RCPTUSB_TIMEOUT_STATUS_DEVICE_BUSY = 2;

// A pipe pair's time limits. A transfer of n bytes may take, in microseconds,
// constant × 1000 + (per byte × 1000 + per-byte extra) × n + constant extra, with the fields of
// its direction; 0 means no limit. Extras are at most 999; in device modes 1 and 2 the read
// constant is at least 60000 ms (a smaller one becomes 60000 with the read per-byte time 0).
struct RCPTUSB_TIMEOUTS {
    DWORD ReadPerByteMs;
    DWORD ReadConstantMs;
    DWORD WritePerByteMs;
    DWORD WriteConstantMs;
    DWORD ReadPerByteExtraUs;
    DWORD ReadConstantExtraUs;
    DWORD WritePerByteExtraUs;
    DWORD WriteConstantExtraUs;
};
static_assert(sizeof(RCPTUSB_TIMEOUTS) == 32);
