#pragma once
// Our declarations of the SetupAPI calls that find device interfaces: a program lists the
// interfaces of a class and opens one by its path with CreateFileW. The simulation lists the
// interfaces that the kernel layer has registered (kova::win32sim::registerDeviceInterface); it
// keeps no device information elements, so DeviceInfoData arguments must be null.

#include "platform/win32/winuser.h"

using HDEVINFO = void*;

constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

// SP_DEVICE_INTERFACE_DATA.Flags of an enabled interface.
constexpr DWORD SPINT_ACTIVE = 0x00000001;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

// cbSize is the size of the fixed part (8 on a 64-bit target), not of the buffer; the path follows
// in the caller's buffer.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W*;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

// The interfaces of one class present now, as a set that later registrations do not change;
// INVALID_HANDLE_VALUE with the last error on failure. Flags must include DIGCF_DEVICEINTERFACE
// and enumerator must be null.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
// The index-th interface of the class in the set; ERROR_NO_MORE_ITEMS past the last. The caller
// sets interfaceData->cbSize to sizeof(SP_DEVICE_INTERFACE_DATA).
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData);
// The interface's path, in two calls: without a buffer (size 0) the call fails with
// ERROR_INSUFFICIENT_BUFFER and gives the size needed in requiredSize; with one, detail->cbSize
// must be sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) (else ERROR_INVALID_USER_BUFFER).
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      LPDWORD requiredSize, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
