// Requests to the USB bus: synchronous URBs, vendor requests to the interface, descriptors, and
// configuring the device with its first interface. Every length the device or the bus reports
// is checked before it is used.

#include "printer/usb/device.h"

namespace rcptusb {
namespace {

// Each request to the printer is built as a URB and sent down synchronously through submitUrb, and
// the answers end up in the device extension or in the caller's buffer. configureDevice is the
// start path: it reads the device descriptor, reads and checks the configuration, selects the
// first interface, names the pipes and reads the printer's flags, and each step relies on the one
// before it. The pipe slots point into the interface copy held by the extension, so
// releaseConfiguration clears them before it frees that copy. Because submitUrb may wait, requests
// must not be sent while a spin lock is held.
constexpr ULONG kFirstConfigurationRead = 521;
// The first attempt counts too, so a request is repeated at most twice.
constexpr int kTries = 3;

// For requests whose repetition depends on their status alone, not on the state of the device.
bool always(DeviceExtension*)
{
    return true;
}

// Runs a request up to three times while it answers STATUS_UNSUCCESSFUL (a stall or a printer
// that did not answer in time) and `retryWhile` holds.
template <typename Request>
NTSTATUS retried(DeviceExtension* ext, bool (*retryWhile)(DeviceExtension*), Request request)
{
    NTSTATUS status = request();
    // The predicate is asked only after a failed attempt with tries left: attempt runs 1, 2, and
    // at 3 the loop ends before asking. Success or a different error ends the loop at once.
    for (int attempt = 1; attempt < kTries && status == STATUS_UNSUCCESSFUL && retryWhile(ext); ++attempt)
        status = request();
    return status;
}

// The length in a finished URB was written by the drivers below. Capping it keeps callers from
// reading past their own buffer: 64 reported for 18 asked counts as 18.
ULONG clampReceived(ULONG reported, ULONG asked)
{
    return reported < asked ? reported : asked;
}

// Precondition: the pipe's slot has its info set, which namePipes does only for indexes below
// pipeCount, because the handle is read without a check here.
NTSTATUS sendPipeRequest(DeviceExtension* ext, USHORT function, ULONG pipe)
{
    URB urb{};
    urb.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    urb.UrbPipeRequest.Hdr.Function = function;
    urb.UrbPipeRequest.PipeHandle = ext->pipes[pipe].info->PipeHandle;
    return submitUrb(ext, &urb);
}

// Reads the configuration descriptor whole: first into a buffer of a size that fits most
// printers, again at the size the descriptor reports when that differs. The result holds
// exactly wTotalLength bytes, all of them received.
NTSTATUS readConfigurationDescriptor(DeviceExtension* ext, PUSB_CONFIGURATION_DESCRIPTOR* result)
{
    ULONG size = kFirstConfigurationRead;
    // A 32-byte configuration takes both rounds: 521 bytes are asked for, the header says 32, and
    // the second round asks for exactly 32. Only a round whose size equals wTotalLength can
    // succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* configuration = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(allocatePool(ext, size));
        if (configuration == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        ULONG received = 0;
        NTSTATUS status = getDescriptor(ext, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, configuration, size, &received);
        // The received length is tested first, so that no header field is judged, or wTotalLength
        // used, from bytes the device did not send.
        if (NT_SUCCESS(status) &&
            (received < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
             configuration->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
             configuration->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
             configuration->wTotalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)))
            status = STATUS_DEVICE_DATA_ERROR;
        if (!NT_SUCCESS(status)) {
            freePool(ext, configuration);
            return status;
        }
        const ULONG total = configuration->wTotalLength;
        if (total == size) {
            // The header may promise more than arrived. Later code walks the descriptor up to
            // wTotalLength, so a short answer is refused even though its header is sound.
            if (received < total) {
                freePool(ext, configuration);
                return STATUS_DEVICE_DATA_ERROR;
            }
            *result = configuration;
            // The buffer now belongs to the caller; configureDevice keeps it in the extension, and
            // releaseConfiguration frees it.
            return STATUS_SUCCESS;
        }
        freePool(ext, configuration);
        size = total;
    }
    // The device reported another total length on the second read.
    return STATUS_DEVICE_DATA_ERROR;
}

// Checks that every descriptor lies inside wTotalLength and that the first interface and the
// endpoints it claims are complete; the interface descriptor in *interfaceDescriptor.
NTSTATUS checkConfiguration(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSB_INTERFACE_DESCRIPTOR* interfaceDescriptor)
{
    const auto* bytes = reinterpret_cast<const UCHAR*>(configuration);
    const ULONG total = configuration->wTotalLength;
    for (ULONG offset = 0; offset < total;) {
        // Two bytes, length and type, must remain before either may be read.
        if (total - offset < sizeof(USB_COMMON_DESCRIPTOR))
            return STATUS_DEVICE_DATA_ERROR;
        const ULONG length = bytes[offset];
        // A length of 0 would keep the loop on the same offset for good, and one past the end
        // would lead outside the buffer. With a total of 32 and offset 25, a length of 7 ends the
        // walk exactly, while 9 is refused.
        if (length < sizeof(USB_COMMON_DESCRIPTOR) || length > total - offset)
            return STATUS_DEVICE_DATA_ERROR;
        offset += length;
    }

    // Each -1 matches any value, so the search from the start gives the first interface
    // descriptor, whatever its number, alternate setting or class.
    PUSB_INTERFACE_DESCRIPTOR found =
        USBD_ParseConfigurationDescriptorEx(configuration, configuration, -1, -1, -1, -1, -1);
    if (found == nullptr || found->bLength < sizeof(USB_INTERFACE_DESCRIPTOR))
        return STATUS_DEVICE_DATA_ERROR;
    // The extension has kMaxPipes slots, and the bus later reports one pipe for each endpoint.
    if (found->bNumEndpoints > kMaxPipes)
        return STATUS_DEVICE_DATA_ERROR;

    // The endpoints of this interface run up to the next interface descriptor.
    ULONG endpoints = 0;
    ULONG offset = static_cast<ULONG>(reinterpret_cast<const UCHAR*>(found) - bytes) + found->bLength;
    // This walk needs no checks of its own: the first one proved that each descriptor has at least
    // two bytes and ends inside the total, so reading the type and stepping by the length stay in
    // bounds.
    while (offset < total && bytes[offset + 1] != USB_INTERFACE_DESCRIPTOR_TYPE) {
        if (bytes[offset + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE) {
            if (bytes[offset] < sizeof(USB_ENDPOINT_DESCRIPTOR))
                return STATUS_DEVICE_DATA_ERROR;
            ++endpoints;
        }
        offset += bytes[offset];
    }
    // More endpoint descriptors than claimed are accepted; fewer mean the claim cannot be met.
    if (endpoints < found->bNumEndpoints)
        return STATUS_DEVICE_DATA_ERROR;
    *interfaceDescriptor = found;
    return STATUS_SUCCESS;
}

// Selects the configuration with its first interface and keeps a copy of the interface as the
// bus filled it in.
NTSTATUS selectInterface(DeviceExtension* ext, PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor)
{
    USHORT urbSize = 0;
    // The library allocates this URB from pool and sizes it from the descriptor, so it goes back
    // through ExFreePool below and not through freePool.
    PURB urb = USBD_CreateConfigurationRequest(ext->configuration, &urbSize);
    if (urb == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;

    PUSBD_INTERFACE_INFORMATION selected = &urb->UrbSelectConfiguration.Interface;
    // The bytes from the interface record to the end of the URB, which is the limit for whatever
    // the record claims about itself.
    const ULONG interfaceRoom = urbSize - static_cast<ULONG>(offsetof(_URB_SELECT_CONFIGURATION, Interface));
    // Counted from the offset of Pipes, because the array's declared length says nothing about how
    // many entries really follow.
    const auto interfaceSize = [](ULONG pipes) {
        return static_cast<ULONG>(offsetof(USBD_INTERFACE_INFORMATION, Pipes) + pipes * sizeof(USBD_PIPE_INFORMATION));
    };
    // Preset to an error, so a URB that fails the size checks is never sent and falls through to
    // the cleanup.
    NTSTATUS status = STATUS_DEVICE_DATA_ERROR;
    if (urbSize >= offsetof(_URB_SELECT_CONFIGURATION, Interface) + sizeof(USBD_INTERFACE_INFORMATION) &&
        selected->NumberOfPipes == interfaceDescriptor->bNumEndpoints &&
        interfaceSize(selected->NumberOfPipes) <= interfaceRoom) {
        // The transfer limit is an input of the request, so it has to be filled in before the URB
        // is submitted.
        for (ULONG i = 0; i < selected->NumberOfPipes; ++i)
            selected->Pipes[i].MaximumTransferSize = kMaxTransferSize;
        status = submitUrb(ext, urb);
    }
    // What the bus reports back is checked as well before it is copied.
    if (NT_SUCCESS(status) &&
        (selected->NumberOfPipes > kMaxPipes || selected->Length < interfaceSize(selected->NumberOfPipes) ||
         selected->Length > interfaceRoom))
        status = STATUS_DEVICE_DATA_ERROR;
    // The pipe handles are needed long after the URB is freed, hence the copy. Length is at least
    // the size its pipe count needs, so each pipe entry lies inside the copy, and at most the room
    // in the URB, so the copy reads nothing beyond it.
    if (NT_SUCCESS(status)) {
        ext->interfaceInfo = static_cast<PUSBD_INTERFACE_INFORMATION>(allocatePool(ext, selected->Length));
        if (ext->interfaceInfo == nullptr)
            status = STATUS_INSUFFICIENT_RESOURCES;
        else
            RtlCopyMemory(ext->interfaceInfo, selected, selected->Length);
    }
    ExFreePool(urb);
    return status;
}

void setName(PipeSlot& slot, const WCHAR* prefix, ULONG number, bool withNumber)
{
    // Characters are counted here, bytes only at the end. A name that does not fit is cut at the
    // buffer's end, and no terminating zero is written, since Length alone marks the end.
    USHORT length = 0;
    const USHORT room = sizeof(slot.nameBuffer) / sizeof(WCHAR);
    for (; prefix[length] != 0 && length < room; ++length)
        slot.nameBuffer[length] = prefix[length];
    if (withNumber) {
        // Ten digits hold the largest ULONG, 4294967295.
        WCHAR digits[10];
        USHORT count = 0;
        // The digits come out lowest first, 12 as '2' then '1', and are copied backwards below.
        // Testing at the end gives the number 0 its one digit.
        do {
            digits[count++] = static_cast<WCHAR>(u'0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0 && length < room)
            slot.nameBuffer[length++] = digits[--count];
    }
    // The name points into its own slot, so a slot copied elsewhere would still refer to this
    // buffer.
    slot.name.Buffer = slot.nameBuffer;
    // Length is in bytes: "\PIPE4" has 6 characters and gives 12.
    slot.name.Length = static_cast<USHORT>(length * sizeof(WCHAR));
    slot.name.MaximumLength = sizeof(slot.nameBuffer);
}

// Pipes 0 and 1 form pair "\XA", 2 and 3 pair "\XB" (named on their first pipe; a pair whose
// second pipe is missing cannot be opened); from 4 on each pipe is "\PIPEn".
void namePipes(DeviceExtension* ext)
{
    // Slots beyond the pipe count are visited as well, so that nothing from an earlier
    // configuration stays in them.
    for (ULONG i = 0; i < kMaxPipes; ++i) {
        PipeSlot& slot = ext->pipes[i];
        slot.info = i < ext->pipeCount ? &ext->interfaceInfo->Pipes[i] : nullptr;
        // The name stays empty for the second pipe of a pair and for a pair's lone first pipe:
        // with three pipes, 0 is "\XA" while 1 and 2 have no name.
        slot.name = {};
        if (i >= ext->pipeCount)
            continue;
        if (i >= 2 * kPairCount)
            setName(slot, RCPTUSB_SINGLE_PIPE_PREFIX, i, true);
        else if (i % 2 == 0 && i + 1 < ext->pipeCount)
            setName(slot, i == 0 ? RCPTUSB_PAIR0_NAME : RCPTUSB_PAIR1_NAME, 0, false);
    }
}

}  // namespace

NTSTATUS submitUrb(DeviceExtension* ext, PURB urb)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result{};
    // The I/O manager owns this IRP and frees it on completion, when it also fills in the status
    // block and sets the event. Both lie on this stack, so the function must not return while the
    // request is pending.
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, ext->lower, nullptr, 0, nullptr, 0, TRUE,
                                             &event, &result);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The USB drivers look for the URB in this argument of their stack location, not in the
    // buffers of the control request.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IoCallDriver(ext->lower, irp);
    if (status == STATUS_PENDING) {
        // The wait has no time limit and cannot be interrupted, because leaving early would let
        // the completion write into a dead stack frame. The final status is then in the status
        // block, not in what IoCallDriver returned.
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = result.Status;
    }
    return status;
}

// Fewer bytes than asked for count as success, so the caller must look at *received, which is 0
// after a failure.
NTSTATUS vendorIn(DeviceExtension* ext, UCHAR request, USHORT value, PVOID buffer, ULONG length, ULONG* received)
{
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, request, value, 0, buffer, nullptr,
                          length, nullptr);
    const NTSTATUS status = submitUrb(ext, &urb);
    *received = NT_SUCCESS(status) ? clampReceived(urb.UrbControlVendorClassRequest.TransferBufferLength, length) : 0;
    return status;
}

// There is no data stage: the 16-bit value is all that the request carries to the printer.
NTSTATUS vendorOut(DeviceExtension* ext, UCHAR request, USHORT value)
{
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_OUT, 0, request, value, 0, nullptr, nullptr, 0, nullptr);
    return submitUrb(ext, &urb);
}

NTSTATUS readWord(DeviceExtension* ext, UCHAR request, USHORT* word, bool (*retryWhile)(DeviceExtension*))
{
    return retried(ext, retryWhile, [&] {
        // Cleared on each attempt, so a byte that did not arrive reads as 0 and nothing is left
        // from a failed try. The word is low byte first: 0x06, 0x00 gives 6. It is written on
        // failure too, so callers must check the status before using it.
        UCHAR answer[2] = {0, 0};
        ULONG received = 0;
        const NTSTATUS status = vendorIn(ext, request, 0, answer, sizeof(answer), &received);
        *word = static_cast<USHORT>(answer[0] | answer[1] << 8);
        return status;
    });
}

NTSTATUS vendorOutRetried(DeviceExtension* ext, UCHAR request, bool (*retryWhile)(DeviceExtension*))
{
    return retried(ext, retryWhile, [&] { return vendorOut(ext, request, 0); });
}

NTSTATUS getDescriptor(DeviceExtension* ext, UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length,
                       ULONG* received)
{
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, language, buffer, nullptr,
                                 length, nullptr);
    const NTSTATUS status = submitUrb(ext, &urb);
    *received = NT_SUCCESS(status) ? clampReceived(urb.UrbControlDescriptorRequest.TransferBufferLength, length) : 0;
    return status;
}

NTSTATUS getDeviceStatus(DeviceExtension* ext, USHORT* deviceStatus)
{
    // Bytes that do not arrive read as 0, and the word is put together low byte first as in
    // readWord.
    UCHAR answer[2] = {0, 0};
    URB urb{};
    UsbBuildGetStatusRequest(&urb, URB_FUNCTION_GET_STATUS_FROM_DEVICE, 0, answer, nullptr, nullptr);
    const NTSTATUS status = submitUrb(ext, &urb);
    *deviceStatus = static_cast<USHORT>(answer[0] | answer[1] << 8);
    return status;
}

NTSTATUS resetPipe(DeviceExtension* ext, ULONG pipe)
{
    return sendPipeRequest(ext, URB_FUNCTION_RESET_PIPE, pipe);
}

NTSTATUS resetPipeRetried(DeviceExtension* ext, ULONG pipe)
{
    return retried(ext, always, [&] { return resetPipe(ext, pipe); });
}

void abortOpenPipes(DeviceExtension* ext)
{
    bool open[kMaxPipes] = {};
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    // The open pipes are only noted under the lock. The aborts follow after its release, because
    // submitUrb may wait, which is not allowed at the raised IRQL of a spin lock.
    for (ULONG i = 0; i < ext->pipeCount; ++i)
        open[i] = ext->pipes[i].inUse && ext->pipes[i].info != nullptr;
    KeReleaseSpinLock(&ext->lock, irql);
    // A device already gone fails the abort; its transfers end anyway.
    for (ULONG i = 0; i < kMaxPipes; ++i)
        if (open[i])
            sendPipeRequest(ext, URB_FUNCTION_ABORT_PIPE, i);
}

NTSTATUS configureDevice(DeviceExtension* ext)
{
    ext->deviceDescriptor = static_cast<PUSB_DEVICE_DESCRIPTOR>(allocatePool(ext, sizeof(USB_DEVICE_DESCRIPTOR)));
    if (ext->deviceDescriptor == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG received = 0;
    NTSTATUS status = getDescriptor(ext, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, ext->deviceDescriptor,
                                    sizeof(USB_DEVICE_DESCRIPTOR), &received);
    if (NT_SUCCESS(status) &&
        (received < sizeof(USB_DEVICE_DESCRIPTOR) || ext->deviceDescriptor->bLength < sizeof(USB_DEVICE_DESCRIPTOR) ||
         ext->deviceDescriptor->bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE))
        status = STATUS_DEVICE_DATA_ERROR;

    PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor = nullptr;
    if (NT_SUCCESS(status))
        status = readConfigurationDescriptor(ext, &ext->configuration);
    if (NT_SUCCESS(status))
        status = checkConfiguration(ext->configuration, &interfaceDescriptor);
    if (NT_SUCCESS(status))
        status = selectInterface(ext, interfaceDescriptor);
    // Whichever step failed, releaseConfiguration frees just the buffers that were allocated and
    // leaves the extension as if nothing had been read.
    if (!NT_SUCCESS(status)) {
        releaseConfiguration(ext);
        return status;
    }
    // namePipes reads this count, so it has to be set first.
    ext->pipeCount = ext->interfaceInfo->NumberOfPipes;
    namePipes(ext);

    // The printer's flags: bit 1 lets a busy printer take data, bits 2 and 3 alone choose device
    // modes 1 and 2. A printer that does not answer is treated as one with no flags.
    USHORT flags = 0;
    // Failing to get the flags does not fail the start; the word is reset because readWord writes
    // it even on an error.
    if (!NT_SUCCESS(readWord(ext, 0, &flags, always)))
        flags = 0;
    ext->vendorFlag = (flags & 0x2) != 0;
    const USHORT modeBits = flags & 0xC;
    // Flags 0x6 leave mode bits 0x4 and give mode 1 with vendorFlag set; 0xC, with both mode bits,
    // gives mode 0.
    ext->deviceMode = modeBits == 0x4 ? 1 : modeBits == 0x8 ? 2 : 0;
    return STATUS_SUCCESS;
}

NTSTATUS deconfigureDevice(DeviceExtension* ext)
{
    URB urb{};
    // Selecting a null configuration puts the device back into its unconfigured state.
    UsbBuildSelectConfigurationRequest(&urb, sizeof(_URB_SELECT_CONFIGURATION), nullptr);
    return submitUrb(ext, &urb);
}

void releaseConfiguration(DeviceExtension* ext)
{
    // Cleared before the memory goes, since each info points into interfaceInfo. With all pointers
    // null at the end, a second call does nothing.
    for (PipeSlot& slot : ext->pipes) {
        slot.info = nullptr;
        slot.name = {};
    }
    ext->pipeCount = 0;
    if (ext->interfaceInfo != nullptr)
        freePool(ext, ext->interfaceInfo);
    if (ext->configuration != nullptr)
        freePool(ext, ext->configuration);
    if (ext->deviceDescriptor != nullptr)
        freePool(ext, ext->deviceDescriptor);
    ext->interfaceInfo = nullptr;
    ext->configuration = nullptr;
    ext->deviceDescriptor = nullptr;
}

}  // namespace rcptusb
