// Device interface lists: the SetupDi calls over the interfaces the kernel layer registered.
#include "platform/win32/setupapi.h"

#include "platform/win32/internal.h"

#include <cstddef>

namespace kova::win32sim {
namespace {

// The interfaces of one class as they were when the set was made.
class DeviceInfoSet : public Object {
public:
    // Keeps its own list of paths, so an index means the same interface for as long as the set
    // lives, whatever devices come or go.
    DeviceInfoSet(const GUID& interfaceClass, std::vector<std::u16string> paths)
        : interfaceClass(interfaceClass), paths(std::move(paths))
    {
    }
    const GUID interfaceClass;
    const std::vector<std::u16string> paths;
};

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace
}  // namespace kova::win32sim

using namespace kova::win32sim;

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND, DWORD flags)
{
    // Only interface lists of a given class are supported; a filter by enumerator is refused
    // rather than ignored.
    if (!classGuid || enumerator || !(flags & DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // The SetupDi convention for failure: callers must compare with this value, not with null.
        return INVALID_HANDLE_VALUE;
    }
    // Removed interfaces are forgotten, so every registered one is present, with or without DIGCF_PRESENT.
    return addObject(std::make_unique<DeviceInfoSet>(*classGuid, deviceInterfaces(*classGuid)));
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData)
{
    auto* list = findObject<DeviceInfoSet>(set);
    if (!list)
        return fail(ERROR_INVALID_HANDLE);
    if (deviceInfoData || !interfaceClassGuid || !interfaceData)
        return fail(ERROR_INVALID_PARAMETER);
    // The caller fills in cbSize beforehand; it shows that both sides mean the same structure
    // layout.
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return fail(ERROR_INVALID_USER_BUFFER);
    // A class other than the set's own looks like an empty list, so a caller's loop simply ends.
    if (!sameGuid(*interfaceClassGuid, list->interfaceClass) || index >= list->paths.size())
        return fail(ERROR_NO_MORE_ITEMS);
    interfaceData->InterfaceClassGuid = list->interfaceClass;
    interfaceData->Flags = SPINT_ACTIVE;
    interfaceData->Reserved = ULONG_PTR{index} + 1;  // the interface's place in the set, for the detail call
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      LPDWORD requiredSize, PSP_DEVINFO_DATA deviceInfoData)
{
    auto* list = findObject<DeviceInfoSet>(set);
    if (!list)
        return fail(ERROR_INVALID_HANDLE);
    // Reserved is the index plus 1, so index 0 arrives as 1 and reads paths[0]. Zero means
    // SetupDiEnumDeviceInterfaces never filled the structure.
    if (deviceInfoData || !interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        interfaceData->Reserved == 0 || interfaceData->Reserved > list->paths.size() || (!detail && detailSize != 0))
        return fail(ERROR_INVALID_PARAMETER);
    constexpr DWORD fixedPart = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    // cbSize is the size of the declared structure, not of the buffer, which detailSize gives.
    if (detail && (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || detailSize < fixedPart + sizeof(WCHAR)))
        return fail(ERROR_INVALID_USER_BUFFER);
    const std::u16string& path = list->paths[interfaceData->Reserved - 1];
    // With the 4-byte cbSize in front, a path of 10 characters needs 4 + (10 + 1) * 2 = 26 bytes.
    auto needed = static_cast<DWORD>(fixedPart + (path.size() + 1) * sizeof(WCHAR));
    if (requiredSize)
        *requiredSize = needed;
    // Also how a size query ends: a null detail comes with size 0, which is always too small. Past
    // this point detail is not null.
    if (detailSize < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    // The extra character is the NUL.
    std::copy_n(path.c_str(), path.size() + 1, detail->DevicePath);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    if (!findObject<DeviceInfoSet>(set))
        return fail(ERROR_INVALID_HANDLE);
    // Frees the set and its paths; interface data taken from it can no longer be used for a detail
    // call.
    closeObject(set);
    return TRUE;
}
