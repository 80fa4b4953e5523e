// The USBD descriptor functions: walks over a configuration descriptor that trust no length
// they read, and the select-configuration URBs built from it.

#include "platform/wdm/usb.h"

#include <cstddef>

namespace {

// The shortest a descriptor of the type can be; any descriptor has its length and type.
UCHAR shortest(UCHAR type)
{
    // The default of two bytes matters as much as the named cases: it keeps the minimum above zero
    // for unknown types, so a zero length can't pass whole().
    switch (type) {
    case USB_DEVICE_DESCRIPTOR_TYPE:
        return sizeof(USB_DEVICE_DESCRIPTOR);
    case USB_CONFIGURATION_DESCRIPTOR_TYPE:
        return sizeof(USB_CONFIGURATION_DESCRIPTOR);
    case USB_INTERFACE_DESCRIPTOR_TYPE:
        return sizeof(USB_INTERFACE_DESCRIPTOR);
    case USB_ENDPOINT_DESCRIPTOR_TYPE:
        return sizeof(USB_ENDPOINT_DESCRIPTOR);
    default:
        return sizeof(USB_COMMON_DESCRIPTOR);
    }
}

// The descriptor at p is whole within [p, end) and as long as its type needs.
bool whole(const UCHAR* p, const UCHAR* end)
{
    // Both header bytes must be in range before either is read. The signed difference also rejects
    // a p beyond end.
    if (end - p < 2)
        return false;
    UCHAR length = p[0];
    // An accepted length is at least 2 and stays within end, so callers can step by p[0] and still
    // advance. An interface descriptor claiming 8 bytes fails because it needs 9.
    return length >= shortest(p[1]) && length <= end - p;
}

// The size of an interface's information in a select-configuration URB with its pipes.
std::size_t interfaceInformationSize(UCHAR pipes)
{
    // The structure already embeds one pipe, so that one is taken out before the real count is
    // added. With 4-byte ULONGs and 8-byte pointers, four pipes give 48 - 24 + 4 * 24 = 120 bytes.
    return sizeof(USBD_INTERFACE_INFORMATION) - sizeof(USBD_PIPE_INFORMATION) +
           std::size_t{pipes} * sizeof(USBD_PIPE_INFORMATION);
}

}  // namespace

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID descriptorBuffer, ULONG totalLength, PVOID startPosition,
                                             LONG descriptorType)
{
    auto* begin = static_cast<UCHAR*>(descriptorBuffer);
    UCHAR* end = begin + totalLength;
    auto* p = static_cast<UCHAR*>(startPosition);
    // A start equal to end is accepted, so a caller may continue from just past the last
    // descriptor and get null.
    if (p < begin || p > end)
        return nullptr;
    while (end - p >= 2) {
        // A bad descriptor ends the search, since its length can't be relied on to find the next
        // one.
        if (!whole(p, end))
            return nullptr;
        if (p[1] == descriptorType)
            return reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(p);
        p += p[0];
    }
    return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                                              PVOID startPosition, LONG interfaceNumber,
                                                              LONG alternateSetting, LONG interfaceClass,
                                                              LONG interfaceSubClass, LONG interfaceProtocol)
{
    // The byte widens to 0..255, so no descriptor value can be mistaken for the -1 wildcard.
    auto matches = [](LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; };
    ULONG total = configuration->wTotalLength;
    PVOID position = startPosition;
    for (;;) {
        auto* found = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(
            USBD_ParseDescriptors(configuration, total, position, USB_INTERFACE_DESCRIPTOR_TYPE));
        if (found == nullptr)
            return nullptr;
        if (matches(interfaceNumber, found->bInterfaceNumber) && matches(alternateSetting, found->bAlternateSetting) &&
            matches(interfaceClass, found->bInterfaceClass) && matches(interfaceSubClass, found->bInterfaceSubClass) &&
            matches(interfaceProtocol, found->bInterfaceProtocol))
            return found;
        // Step past the rejected interface, or the next search would return it again.
        position = reinterpret_cast<UCHAR*>(found) + found->bLength;
    }
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList)
{
    auto* begin = reinterpret_cast<UCHAR*>(configuration);
    UCHAR* end = begin + configuration->wTotalLength;
    std::size_t size = sizeof(_URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    std::size_t interfaces = 0;
    // The first pass checks and sizes every entry before anything is allocated, so a bad entry
    // needs no cleanup and leaves the list unchanged.
    for (PUSBD_INTERFACE_LIST_ENTRY entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
        auto* p = reinterpret_cast<UCHAR*>(entry->InterfaceDescriptor);
        if (p < begin || !whole(p, end) || p[1] != USB_INTERFACE_DESCRIPTOR_TYPE)
            return nullptr;
        size += interfaceInformationSize(entry->InterfaceDescriptor->bNumEndpoints);
        ++interfaces;
    }
    // The URB header holds its length in a USHORT; a larger total would be cut short by the cast
    // below.
    if (interfaces == 0 || size > 0xFFFF)
        return nullptr;
    // The block can be smaller than sizeof(URB), so it must not be reused for another kind of
    // request.
    auto* urb = static_cast<PURB>(ExAllocatePool(NonPagedPool, size));
    if (urb == nullptr)
        return nullptr;
    // The builder fills only a few fields; the handles, status and remaining pipe fields rely on
    // this zeroing.
    RtlZeroMemory(urb, size);
    UsbBuildSelectConfigurationRequest(urb, static_cast<USHORT>(size), configuration);
    auto* place = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    // This pass must see the same list and endpoint counts as the first, because the block was
    // sized from them.
    for (PUSBD_INTERFACE_LIST_ENTRY entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
        auto* information = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(place);
        UCHAR pipes = entry->InterfaceDescriptor->bNumEndpoints;
        information->Length = static_cast<USHORT>(interfaceInformationSize(pipes));
        information->InterfaceNumber = entry->InterfaceDescriptor->bInterfaceNumber;
        information->AlternateSetting = entry->InterfaceDescriptor->bAlternateSetting;
        information->NumberOfPipes = pipes;
        for (UCHAR i = 0; i < pipes; ++i)
            information->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // This points into the URB, so it is valid only until the URB is freed.
        entry->Interface = information;
        place += information->Length;
    }
    return urb;
}

PURB USBD_CreateConfigurationRequest(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSHORT size)
{
    *size = 0;
    PUSB_INTERFACE_DESCRIPTOR first =
        USBD_ParseConfigurationDescriptorEx(configuration, configuration, -1, -1, -1, -1, -1);
    if (first == nullptr)
        return nullptr;
    // The null second entry ends the list.
    USBD_INTERFACE_LIST_ENTRY list[2] = {{first, nullptr}, {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(configuration, list);
    if (urb != nullptr)
        *size = urb->UrbHeader.Length;
    return urb;
}

ULONG USBD_GetInterfaceLength(PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, PUCHAR bufferEnd)
{
    auto* p = reinterpret_cast<UCHAR*>(interfaceDescriptor);
    if (p >= bufferEnd || !whole(p, bufferEnd))
        return 0;
    ULONG length = p[0];
    // Alternate settings are interface descriptors too and end the count. An interface with two
    // 7-byte endpoints gives 9 + 7 + 7 = 23; if bufferEnd cuts off the second endpoint, the result
    // is 16.
    for (UCHAR* next = p + length; whole(next, bufferEnd) && next[1] != USB_INTERFACE_DESCRIPTOR_TYPE;
         next += next[0])
        length += next[0];
    return length;
}
