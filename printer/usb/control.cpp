// Device control requests (METHOD_BUFFERED): the driver's own settings and counters, the
// descriptors it keeps, and vendor requests passed to the printer's interface.

#include "printer/usb/device.h"

#include <algorithm>
#include <iterator>

namespace rcptusb {
namespace {

// Answers device control requests on one shared buffer that carries the input in and the answer
// out. dispatchDeviceControl has the request counted and the printer powered, wraps it in a
// Control and lets control() pick a handler. Codes in kVendorCodes run through vendorRequest,
// which turns a table row into one request to the printer; the remaining codes go to handlers that
// read or change the device extension or query the printer. Handlers check the buffer sizes
// themselves and leave the byte count in Control::information, which is passed on only when the
// status is a success.
constexpr ULONG kStringOutputLimit = 1024;
// The length of a descriptor is held in its one-byte first field, so 255 bytes hold the longest
// one.
constexpr ULONG kLongestStringDescriptor = 255;
// The length field of a USB control request has 16 bits, so no single request can ask for more.
constexpr USHORT kLongestVendorAnswer = 0xFFFF;

// How a plain vendor request takes its value and gives its answer.
enum class VendorShape {
    InWord,        // 16-bit answer into 2 or 4 bytes of output
    InWordFixed,   // 16-bit answer into 2 bytes of output
    InByte,        // 8-bit answer into 1 byte of output
    OutWord,       // 2 bytes of input as the value
    OutByte,       // 1 byte of input as the value
    OutNone,       // no value
    OutNoneLenient // no value; the request succeeds whatever the printer answers
};

// One row of the vendor table. Adding a plain request takes a row here and no new handler, as long
// as one of the shapes fits.
struct VendorCode {
    ULONG code;
    bool perPair;            // the request number depends on the file's pipe pair
    // Indexed by pair when perPair is set; otherwise element 0 is the one sent, whatever the
    // second element holds.
    UCHAR request[kPairCount];
    VendorShape shape;
};

// control() searches this table before its switch, so a code listed here never reaches a case
// label.
constexpr VendorCode kVendorCodes[] = {
    {IOCTL_RCPTUSB_GET_EXTENDED_STATUS, true, {kExtendedStatusRequest[0], kExtendedStatusRequest[1]},
     VendorShape::InWord},
    {IOCTL_RCPTUSB_GET_PRINTER_FLAGS, false, {0, 0}, VendorShape::InWord},
    {IOCTL_RCPTUSB_GET_STATUS_WORD, true, {kStatusWordRequest[0], kStatusWordRequest[1]}, VendorShape::InWord},
    {IOCTL_RCPTUSB_SET_PAIR_VALUE, true, {2, 4}, VendorShape::OutWord},
    {IOCTL_RCPTUSB_VENDOR_OUT_60, false, {0x60, 0x60}, VendorShape::OutWord},
    {IOCTL_RCPTUSB_VENDOR_OUT_61, false, {0x61, 0x61}, VendorShape::OutWord},
    {IOCTL_RCPTUSB_VENDOR_IN_62, false, {0x62, 0x62}, VendorShape::InWordFixed},
    {IOCTL_RCPTUSB_VENDOR_OUT_63, false, {0x63, 0x63}, VendorShape::OutWord},
    {IOCTL_RCPTUSB_VENDOR_IN_64, false, {0x64, 0x64}, VendorShape::InWordFixed},
    {IOCTL_RCPTUSB_VENDOR_OUT_65, false, {0x65, 0x65}, VendorShape::OutNone},
    {IOCTL_RCPTUSB_VENDOR_OUT_70, false, {0x70, 0x70}, VendorShape::OutWord},
    {IOCTL_RCPTUSB_VENDOR_IN_71, false, {0x71, 0x71}, VendorShape::InByte},
    {IOCTL_RCPTUSB_VENDOR_OUT_72, false, {0x72, 0x72}, VendorShape::OutByte},
    {IOCTL_RCPTUSB_VENDOR_OUT_7F, false, {0x7F, 0x7F}, VendorShape::OutNoneLenient},
};

// Requests that act on the file's pipe pair.
constexpr ULONG kPairCodes[] = {IOCTL_RCPTUSB_GET_TIMEOUTS, IOCTL_RCPTUSB_SET_TIMEOUTS, IOCTL_RCPTUSB_GET_LAST_TRANSFER,
                                IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER};

// One control request: its buffer (input in, output out), sizes and the file's pair.
struct Control {
    DeviceExtension* ext;
    // Input and output share this memory, so a handler must take what it needs from the input
    // before it writes an answer.
    PUCHAR buffer;
    ULONG inputLength;
    ULONG outputLength;
    // Equals kPairCount when the file holds no pair; control() must rule that out before a handler
    // uses it as an index.
    ULONG pairIndex;
    // Starts at 0, so a handler that returns no data need not touch it.
    ULONG_PTR information;
};

// Holds when at least `bytes` bytes came in. An empty input is refused even if `bytes` is 0.
bool hasInput(const Control& c, ULONG bytes)
{
    return c.buffer != nullptr && c.inputLength >= bytes && c.inputLength != 0;
}

bool hasOutput(const Control& c, ULONG bytes)
{
    return c.buffer != nullptr && c.outputLength >= bytes && c.outputLength != 0;
}

// A 16-bit answer: zero-extended into 4 bytes when the output has room for them, else 2 bytes.
NTSTATUS putWord(Control& c, USHORT word)
{
    if (!hasOutput(c, sizeof(USHORT)))
        return STATUS_INVALID_PARAMETER;
    // With 4 bytes of output the word 0x1234 is stored as 34 12 00 00 and 4 is reported; with 2 or
    // 3 bytes just 34 12 is stored and 2 is reported.
    if (c.outputLength >= sizeof(ULONG)) {
        const ULONG wide = word;
        RtlCopyMemory(c.buffer, &wide, sizeof(wide));
        c.information = sizeof(wide);
    } else {
        RtlCopyMemory(c.buffer, &word, sizeof(word));
        c.information = sizeof(word);
    }
    return STATUS_SUCCESS;
}

// Copies all of `length` or nothing: an output that is too small fails instead of receiving a
// part. Handlers that allow a shortened answer cut the length before calling.
NTSTATUS putBytes(Control& c, const void* data, ULONG length)
{
    if (!hasOutput(c, length))
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(c.buffer, data, length);
    c.information = length;
    return STATUS_SUCCESS;
}

// Sends one table request. The buffer is checked before the printer is asked, so a call with a bad
// size causes no USB traffic.
NTSTATUS vendorRequest(Control& c, const VendorCode& vendor)
{
    // The index is not checked here; control() has already refused a per-pair code from a file
    // without a pair. For IOCTL_RCPTUSB_SET_PAIR_VALUE, pair 0 sends request 2 and pair 1 sends
    // request 4.
    const UCHAR request = vendor.request[vendor.perPair ? c.pairIndex : 0];
    switch (vendor.shape) {
    case VendorShape::InWord:
    case VendorShape::InWordFixed: {
        if (!hasOutput(c, sizeof(USHORT)))
            return STATUS_INVALID_PARAMETER;
        USHORT word = 0;
        // Passing devicePresent rather than acceptsIo keeps the retry condition true while a stop
        // is merely pending.
        const NTSTATUS status = readWord(c.ext, request, &word, devicePresent);
        if (!NT_SUCCESS(status))
            return status;
        // InWord widens the answer when the output has 4 bytes, while InWordFixed reports 2 bytes
        // however large the output is.
        return vendor.shape == VendorShape::InWord ? putWord(c, word) : putBytes(c, &word, sizeof(word));
    }
    case VendorShape::InByte: {
        if (!hasOutput(c, 1))
            return STATUS_INVALID_PARAMETER;
        UCHAR answer = 0;
        ULONG received = 0;
        const NTSTATUS status = vendorIn(c.ext, request, 0, &answer, 1, &received);
        if (!NT_SUCCESS(status))
            return status;
        return putBytes(c, &answer, 1);
    }
    case VendorShape::OutWord: {
        if (!hasInput(c, sizeof(USHORT)))
            return STATUS_INVALID_PARAMETER;
        USHORT value = 0;
        // The low byte comes first: input bytes 34 12 are sent as the value 0x1234.
        RtlCopyMemory(&value, c.buffer, sizeof(value));
        return vendorOut(c.ext, request, value);
    }
    case VendorShape::OutByte:
        if (!hasInput(c, 1))
            return STATUS_INVALID_PARAMETER;
        return vendorOut(c.ext, request, c.buffer[0]);
    case VendorShape::OutNone:
        return vendorOut(c.ext, request, 0);
    case VendorShape::OutNoneLenient:
        vendorOut(c.ext, request, 0);
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER;
}

// Replaces the whole time-out record of the file's pair. startTransfer copies the record when a
// read or write begins, so a request already running keeps its old limit.
NTSTATUS setTimeouts(Control& c)
{
    if (!hasInput(c, 1))
        return STATUS_INVALID_PARAMETER;
    // Fields the caller leaves out are 0.
    RCPTUSB_TIMEOUTS timeouts{};
    // A shorter record is accepted and input beyond the structure is ignored.
    RtlCopyMemory(&timeouts, c.buffer, c.inputLength < sizeof(timeouts) ? c.inputLength : sizeof(timeouts));
    // The extras are microseconds on top of a millisecond field, so they stay below one
    // millisecond: 1500 is stored as 999.
    for (DWORD* extra : {&timeouts.ReadPerByteExtraUs, &timeouts.ReadConstantExtraUs, &timeouts.WritePerByteExtraUs,
                         &timeouts.WriteConstantExtraUs})
        if (*extra > kMaxExtraUs)
            *extra = kMaxExtraUs;
    DeviceExtension* ext = c.ext;
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    // Printers in device modes 1 and 2 answer a read only when they have something to say.
    if (ext->deviceMode != 0 && timeouts.ReadConstantMs < kModeReadConstantFloorMs) {
        timeouts.ReadConstantMs = kModeReadConstantFloorMs;
        timeouts.ReadPerByteMs = 0;
    }
    ext->pairs[c.pairIndex].timeouts = timeouts;
    KeReleaseSpinLock(&ext->lock, irql);
    return STATUS_SUCCESS;
}

NTSTATUS getTimeouts(Control& c)
{
    DeviceExtension* ext = c.ext;
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    // Copying the record under the lock keeps a concurrent setTimeouts from yielding half old and
    // half new fields. The output is filled after the lock is released.
    const RCPTUSB_TIMEOUTS timeouts = ext->pairs[c.pairIndex].timeouts;
    KeReleaseSpinLock(&ext->lock, irql);
    return putBytes(c, &timeouts, sizeof(timeouts));
}

// Gives the value completeTransfer stored for the pair's last write. After a failed or timed-out
// write that is not a plain count: the bytes written are in the high 16 bits and the extended
// status word in the low 16.
NTSTATUS getLastTransfer(Control& c)
{
    DeviceExtension* ext = c.ext;
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    const ULONG last = ext->pairs[c.pairIndex].lastTransfer;
    KeReleaseSpinLock(&ext->lock, irql);
    return putBytes(c, &last, sizeof(last));
}

NTSTATUS clearLastTransfer(Control& c)
{
    // The printer is told first, and outside the lock, because the request waits at passive level.
    // If it fails, the stored value stays as it was.
    const NTSTATUS status = vendorOut(c.ext, kDataStartRequest[c.pairIndex], 0);
    if (NT_SUCCESS(status)) {
        KIRQL irql;
        KeAcquireSpinLock(&c.ext->lock, &irql);
        c.ext->pairs[c.pairIndex].lastTransfer = 0;
        KeReleaseSpinLock(&c.ext->lock, irql);
    }
    return status;
}

// Packs two counters into one 32-bit answer, MDLs in the upper half and pool blocks in the lower:
// 3 MDLs and 5 blocks give 3 * 65536 + 5 = 196613. The two are read one after the other, so they
// need not belong to the same instant.
NTSTATUS getCounter(Control& c, volatile LONG* mdls, volatile LONG* blocks)
{
    const ULONG value = static_cast<ULONG>(ReadAcquire(mdls)) * 65536u + static_cast<ULONG>(ReadAcquire(blocks));
    return putBytes(c, &value, sizeof(value));
}

NTSTATUS getConfigurationDescriptor(Control& c)
{
    if (!hasOutput(c, 1))
        return STATUS_INVALID_PARAMETER;
    PUSB_CONFIGURATION_DESCRIPTOR configuration = c.ext->configuration;
    if (configuration == nullptr)
        return STATUS_DEVICE_DATA_ERROR;
    const ULONG total = configuration->wTotalLength;
    // A short output gets the beginning of the descriptor. A caller can pass 9 bytes to read the
    // header, take wTotalLength from it and ask again with that size.
    return putBytes(c, configuration, total < c.outputLength ? total : c.outputLength);
}

// String descriptors 0 up to the highest string index of the device descriptor, one after the
// other in the language the printer lists first. A descriptor whose length disagrees with what
// was received is left out; the list stops at the first one that does not fit.
NTSTATUS getStringDescriptors(Control& c)
{
    if (!hasOutput(c, 1))
        return STATUS_INVALID_PARAMETER;
    PUSB_DEVICE_DESCRIPTOR device = c.ext->deviceDescriptor;
    if (device == nullptr)
        return STATUS_DEVICE_DATA_ERROR;
    // Even a larger output receives at most 1024 bytes.
    const ULONG room = c.outputLength < kStringOutputLimit ? c.outputLength : kStringOutputLimit;
    // The device descriptor names its strings by index, 0 meaning none. With indexes 1, 2 and 3
    // the loop below makes four requests, 0 to 3.
    UCHAR highest = device->iManufacturer;
    if (device->iProduct > highest)
        highest = device->iProduct;
    if (device->iSerialNumber > highest)
        highest = device->iSerialNumber;

    USHORT language = 0;
    ULONG used = 0;
    // The index is wider than a byte so that the loop still ends when the highest index is 255.
    for (ULONG index = 0; index <= highest; ++index) {
        UCHAR descriptor[kLongestStringDescriptor];
        ULONG received = 0;
        const NTSTATUS status = getDescriptor(c.ext, USB_STRING_DESCRIPTOR_TYPE, static_cast<UCHAR>(index), language,
                                              descriptor, sizeof(descriptor), &received);
        // Descriptor 0 supplies the language for the others, so its failure ends the request,
        // while a failure at a later index merely skips that string. A caller therefore cannot
        // tell an index from the position in the output.
        if (index == 0 && !NT_SUCCESS(status))
            return status;
        if (!NT_SUCCESS(status) || received < sizeof(USB_COMMON_DESCRIPTOR))
            continue;
        const ULONG length = descriptor[0];
        if (length < sizeof(USB_COMMON_DESCRIPTOR) || length > received)
            continue;
        // `used` never exceeds `room`, because every copy passes this test first, so the
        // subtraction cannot wrap.
        if (length > room - used)
            break;
        // Descriptor 0 lists language codes after its two header bytes, low byte first: 04 03 09
        // 04 gives 0x0409.
        if (index == 0 && length >= 4)
            language = static_cast<USHORT>(descriptor[2] | descriptor[3] << 8);
        RtlCopyMemory(c.buffer + used, descriptor, length);
        used += length;
    }
    c.information = used;
    return STATUS_SUCCESS;
}

// Vendor request 5 answers with its own length in the first byte; the length reported never
// exceeds what arrived.
NTSTATUS getCountedData(Control& c)
{
    if (!hasOutput(c, 1))
        return STATUS_INVALID_PARAMETER;
    const ULONG asked = c.outputLength < kLongestVendorAnswer ? c.outputLength : kLongestVendorAnswer;
    ULONG received = 0;
    // The answer lands directly in the caller's buffer, overwriting any input.
    const NTSTATUS status = vendorIn(c.ext, 5, 0, c.buffer, asked, &received);
    if (!NT_SUCCESS(status))
        return status;
    // With a first byte of 10 and 64 bytes received, 10 is reported; with 6 received, 6. When
    // nothing arrived the first byte is not an answer and must not be read as a length.
    c.information = received == 0 ? 0 : (c.buffer[0] < received ? c.buffer[0] : received);
    return STATUS_SUCCESS;
}

NTSTATUS deviceStatusRequest(Control& c)
{
    if (!hasOutput(c, sizeof(USHORT)))
        return STATUS_INVALID_PARAMETER;
    USHORT word = 0;
    const NTSTATUS status = getDeviceStatus(c.ext, &word);
    if (!NT_SUCCESS(status))
        return status;
    return putWord(c, word);
}

// Stores one of three one-byte settings, with a fallback for values it does not know. The settings
// belong to the device, so they affect every file open on it.
NTSTATUS setByteOption(Control& c, ULONG code)
{
    if (!hasInput(c, 1))
        return STATUS_INVALID_PARAMETER;
    const UCHAR value = c.buffer[0];
    DeviceExtension* ext = c.ext;
    if (code == IOCTL_RCPTUSB_SET_DEVICE_MODE)
        ext->deviceMode = value <= 2 ? value : 0;
    else if (code == IOCTL_RCPTUSB_SET_TIMEOUT_STATUS)
        ext->timeoutStatus = value == RCPTUSB_TIMEOUT_STATUS_DEVICE_BUSY  ? STATUS_DEVICE_BUSY
                             : value == RCPTUSB_TIMEOUT_STATUS_IO_TIMEOUT ? STATUS_IO_TIMEOUT
                                                                          : STATUS_TIMEOUT;
    else
        ext->optionFlag = value == 1;
    return STATUS_SUCCESS;
}

// Selects the handler for a code. Both routes refuse a file without a pair before the pair index
// is used, so a new handler that reads c.pairIndex needs its code in kPairCodes.
NTSTATUS control(Control& c, ULONG code)
{
    DeviceExtension* ext = c.ext;
    const bool needsPair = std::find(std::begin(kPairCodes), std::end(kPairCodes), code) != std::end(kPairCodes);
    for (const VendorCode& vendor : kVendorCodes)
        if (vendor.code == code) {
            if (vendor.perPair && c.pairIndex >= kPairCount)
                return STATUS_INVALID_HANDLE;
            return vendorRequest(c, vendor);
        }
    if (needsPair && c.pairIndex >= kPairCount)
        return STATUS_INVALID_HANDLE;

    switch (code) {
    case IOCTL_RCPTUSB_GET_VERSION:
        return putWord(c, RCPTUSB_VERSION);
    case IOCTL_RCPTUSB_GET_TIMEOUTS:
        return getTimeouts(c);
    case IOCTL_RCPTUSB_SET_TIMEOUTS:
        return setTimeouts(c);
    case IOCTL_RCPTUSB_GET_ALLOCATIONS:
        return getCounter(c, &ext->mdlAllocations, &ext->poolAllocations);
    case IOCTL_RCPTUSB_GET_FREES:
        return getCounter(c, &ext->mdlFrees, &ext->poolFrees);
    case IOCTL_RCPTUSB_GET_DEVICE_MODE:
        return putWord(c, ext->deviceMode);
    case IOCTL_RCPTUSB_SET_DEVICE_MODE:
    case IOCTL_RCPTUSB_SET_TIMEOUT_STATUS:
    case IOCTL_RCPTUSB_SET_OPTION:
        return setByteOption(c, code);
    case IOCTL_RCPTUSB_RESET_PIPE:
        // Works on pipe 0 whichever pipe the file opened, and so also for a file opened without a
        // name.
        return ext->pipeCount > 0 ? resetPipe(ext, 0) : STATUS_INVALID_DEVICE_STATE;
    case IOCTL_RCPTUSB_GET_DEVICE_DESCRIPTOR:
        if (ext->deviceDescriptor == nullptr)
            return STATUS_DEVICE_DATA_ERROR;
        // Unlike the configuration descriptor, this one is not shortened: an output smaller than
        // the structure is refused.
        return putBytes(c, ext->deviceDescriptor, sizeof(USB_DEVICE_DESCRIPTOR));
    case IOCTL_RCPTUSB_GET_CONFIGURATION_DESCRIPTOR:
        return getConfigurationDescriptor(c);
    case IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS:
        return getStringDescriptors(c);
    case IOCTL_RCPTUSB_GET_DEVICE_STATUS:
        return deviceStatusRequest(c);
    case IOCTL_RCPTUSB_GET_COUNTED_DATA:
        return getCountedData(c);
    case IOCTL_RCPTUSB_GET_LAST_TRANSFER:
        return getLastTransfer(c);
    case IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER:
        return clearLastTransfer(c);
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

}  // namespace

NTSTATUS dispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    DeviceExtension* ext = extensionOf(device);
    NTSTATUS status = beginRequest(ext);
    // A refused request was not counted, so this path must not call releaseIo.
    if (!NT_SUCCESS(status))
        return completeRequest(irp, status, 0);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    Control c{ext,
              static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer),
              stack->Parameters.DeviceIoControl.InputBufferLength,
              stack->Parameters.DeviceIoControl.OutputBufferLength,
              pairOf(openFileOf(stack->FileObject)),
              0};
    status = control(c, stack->Parameters.DeviceIoControl.IoControlCode);
    // On failure 0 bytes are reported, even if a handler had already written to the buffer.
    completeRequest(irp, status, NT_SUCCESS(status) ? c.information : 0);
    // The count is dropped last, since it is what keeps a removal waiting while the extension is
    // in use. The IRP must not be touched after its completion, hence the local status.
    releaseIo(ext);
    return status;
}

}  // namespace rcptusb
