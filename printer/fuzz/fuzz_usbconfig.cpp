// Fuzz target: any bytes as a USB configuration descriptor for the USBD walks a USB driver makes
// over what its device sent. The walks read nothing past wTotalLength (the descriptor is copied to
// a buffer of exactly that size, so the address sanitizer sees any read beyond), and what they
// return lies whole inside the descriptor.
#include "platform/wdm/usb.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A descriptor the walks returned: inside the buffer, with its whole length there.
void requireWhole(const void* descriptor, const UCHAR* begin, const UCHAR* end)
{
    auto* p = static_cast<const UCHAR*>(descriptor);
    require(p >= begin && end - p >= 2 && p[0] >= 2 && p[0] <= end - p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return 0;
    std::size_t total = std::min<std::size_t>(data[2] | data[3] << 8, size);
    if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return 0;
    std::vector<UCHAR> bytes(data, data + total);
    bytes[2] = static_cast<UCHAR>(total & 0xFF);
    bytes[3] = static_cast<UCHAR>(total >> 8);
    auto* configuration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    const UCHAR* begin = bytes.data();
    const UCHAR* end = begin + total;

    for (LONG type = USB_DEVICE_DESCRIPTOR_TYPE; type <= USB_ENDPOINT_DESCRIPTOR_TYPE; ++type) {
        PUSB_COMMON_DESCRIPTOR found = USBD_ParseDescriptors(bytes.data(), static_cast<ULONG>(total), bytes.data(), type);
        if (found != nullptr) {
            requireWhole(found, begin, end);
            require(found->bDescriptorType == type);
        }
    }

    PVOID start = configuration;
    while (PUSB_INTERFACE_DESCRIPTOR found =
               USBD_ParseConfigurationDescriptorEx(configuration, start, -1, -1, -1, -1, -1)) {
        requireWhole(found, begin, end);
        require(found->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR));
        ULONG length = USBD_GetInterfaceLength(found, const_cast<PUCHAR>(end));
        require(length >= found->bLength && length <= static_cast<ULONG>(end - reinterpret_cast<UCHAR*>(found)));
        start = reinterpret_cast<UCHAR*>(found) + found->bLength;
    }

    USHORT urbSize = 0;
    PURB urb = USBD_CreateConfigurationRequest(configuration, &urbSize);
    if (urb != nullptr) {
        require(urb->UrbHeader.Length == urbSize);
        require(urb->UrbHeader.Function == URB_FUNCTION_SELECT_CONFIGURATION);
        const USBD_INTERFACE_INFORMATION& information = urb->UrbSelectConfiguration.Interface;
        require(urbSize == sizeof(_URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION) + information.Length);
        ExFreePool(urb);
    } else {
        require(urbSize == 0);
    }
    return 0;
}
