// rcptusb: the WDM function driver for USB receipt printers. The driver entry, adding a device,
// the shared bookkeeping of requests, pool and the device interface.

#include "printer/usb/device.h"

namespace rcptusb {
namespace {

// Sets up the driver and its device objects and keeps the bookkeeping the dispatch routines share.
// DriverEntry fills in the dispatch table, and addDevice later builds each device object and
// attaches it to its stack. A request normally enters through beginRequest, which counts it and
// powers the printer, and must leave through releaseIo once finished. The count starts at 1 for
// the device itself, and its two events signal when requests have drained; the extension's spin
// lock guards it together with the state flags. System control requests take no part in this and
// are handed to the lower driver uncounted.
NTSTATUS dispatchSystemControl(PDEVICE_OBJECT device, PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extensionOf(device)->lower, irp);
}

// DriverEntry allocates nothing, so there is nothing to undo.
void unload(PDRIVER_OBJECT) {}

// The caller must hold ext->lock, so that the four flags are seen as one consistent state.
bool acceptingLocked(const DeviceExtension* ext)
{
    return ext->started && !ext->removed && !ext->removePending && !ext->stopPending;
}

// Builds the device in steps, each failure undoing the earlier ones. Fields not set here rely on
// the I/O manager zeroing a new extension.
NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical)
{
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceExtension), nullptr, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;

    DeviceExtension* ext = extensionOf(device);
    ext->self = device;
    ext->physical = physical;
    KeInitializeSpinLock(&ext->lock);
    ext->ioCount = 1;
    KeInitializeEvent(&ext->oneLeft, NotificationEvent, TRUE);
    KeInitializeEvent(&ext->noneLeft, NotificationEvent, FALSE);
    ext->timeoutStatus = STATUS_TIMEOUT;
    // Starting from D3 makes the first beginRequest switch the printer to D0.
    ext->powerState = PowerDeviceD3;

    status = IoRegisterDeviceInterface(physical, &GUID_DEVINTERFACE_RCPTUSB, nullptr, &ext->interfaceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    ext->lower = IoAttachDeviceToDeviceStack(device, physical);
    if (ext->lower == nullptr) {
        // The registered interface name is a separate allocation that IoDeleteDevice does not
        // free.
        RtlFreeUnicodeString(&ext->interfaceName);
        IoDeleteDevice(device);
        return STATUS_NO_SUCH_DEVICE;
    }
    setInterfaceState(ext, true);

    // Idle detection with no idle times: the power manager never idles the printer, but the
    // counter is kept busy in case a policy gives it times.
    ext->idleCounter = PoRegisterDeviceForIdleDetection(device, 0, 0, PowerDeviceD3);

    // Direct I/O supplies reads and writes with the MDL they take as irp->MdlAddress.
    device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    // Cleared last, because the device can be opened from here on.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

}  // namespace

OpenFile openFileOf(PFILE_OBJECT file)
{
    if (file == nullptr || file->FsContext == nullptr)
        return {kNoPipe, false};
    // A stored 1 means pipe 0, which leaves null free to mean that no pipe is held.
    const auto pipe = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(file->FsContext) - 1);
    return {pipe, pipe < 2 * kPairCount};
}

void keepOpenFile(PFILE_OBJECT file, ULONG pipe)
{
    file->FsContext = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pipe) + 1);
}

ULONG pairOf(const OpenFile& file)
{
    // Pipes 0 and 1 form pair 0, pipes 2 and 3 pair 1.
    return file.pair ? file.pipe / 2 : kPairCount;
}

// Successful allocations alone are counted, so allocations minus frees is the number of live
// blocks. Blocks must go back through freePool to keep that true.
PVOID allocatePool(DeviceExtension* ext, SIZE_T bytes)
{
    PVOID block = ExAllocatePoolWithTag(NonPagedPoolNx, bytes, kPoolTag);
    if (block != nullptr)
        InterlockedIncrement(&ext->poolAllocations);
    return block;
}

void freePool(DeviceExtension* ext, PVOID block)
{
    ExFreePoolWithTag(block, kPoolTag);
    InterlockedIncrement(&ext->poolFrees);
}

PMDL allocatePartialMdl(DeviceExtension* ext, PVOID address, ULONG length)
{
    PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, nullptr);
    if (mdl != nullptr)
        InterlockedIncrement(&ext->mdlAllocations);
    return mdl;
}

void freePartialMdl(DeviceExtension* ext, PMDL mdl)
{
    IoFreeMdl(mdl);
    InterlockedIncrement(&ext->mdlFrees);
}

// The answer may be outdated once the lock is released; code that goes on to use the device needs
// acquireIo.
bool acceptsIo(DeviceExtension* ext)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    const bool accepting = acceptingLocked(ext);
    KeReleaseSpinLock(&ext->lock, irql);
    return accepting;
}

bool acquireIo(DeviceExtension* ext)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    const bool accepting = acceptingLocked(ext);
    // The test and the count share one hold of the lock, so no stop or removal can slip between
    // them. Going from 1 to 2 marks the first outstanding request.
    if (accepting && ++ext->ioCount == 2)
        KeClearEvent(&ext->oneLeft);
    KeReleaseSpinLock(&ext->lock, irql);
    return accepting;
}

// Going from 2 to 1 signals that requests have drained; 1 to 0 happens when the device's own count
// is given up.
void releaseIo(DeviceExtension* ext)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    const LONG count = --ext->ioCount;
    if (count == 1)
        KeSetEvent(&ext->oneLeft, IO_NO_INCREMENT, FALSE);
    if (count == 0)
        KeSetEvent(&ext->noneLeft, IO_NO_INCREMENT, FALSE);
    KeReleaseSpinLock(&ext->lock, irql);
}

NTSTATUS beginRequest(DeviceExtension* ext)
{
    if (!acquireIo(ext))
        return STATUS_DELETE_PENDING;
    if (ReadAcquire(&ext->powerState) != PowerDeviceD0) {
        const NTSTATUS status = setDevicePowerState(ext, PowerDeviceD0);
        if (!NT_SUCCESS(status)) {
            // The caller sees a failure and will not release, so the count is returned here.
            releaseIo(ext);
            return status;
        }
    }
    if (ext->idleCounter != nullptr)
        PoSetDeviceBusy(ext->idleCounter);
    return STATUS_SUCCESS;
}

bool devicePresent(DeviceExtension* ext)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    // Unlike acceptingLocked this ignores stopPending, so requests already accepted can still
    // recover their pipe while a stop is pending.
    const bool present = ext->started && !ext->removed && !ext->removePending;
    KeReleaseSpinLock(&ext->lock, irql);
    return present;
}

NTSTATUS completeRequest(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the argument, since the IRP may be gone after IoCompleteRequest.
    return status;
}

void setInterfaceState(DeviceExtension* ext, bool enable)
{
    if (ext->interfaceEnabled == enable)
        return;
    // The flag changes only on success, so a failed switch is tried again by the next call.
    if (NT_SUCCESS(IoSetDeviceInterfaceState(&ext->interfaceName, enable ? TRUE : FALSE)))
        ext->interfaceEnabled = enable;
}

}  // namespace rcptusb

// Major functions not assigned here keep the I/O manager's default, which fails the request.
extern "C" DLLEXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_CREATE] = rcptusb::dispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = rcptusb::dispatchClose;
    driver->MajorFunction[IRP_MJ_READ] = rcptusb::dispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = rcptusb::dispatchWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = rcptusb::dispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_POWER] = rcptusb::dispatchPower;
    driver->MajorFunction[IRP_MJ_PNP] = rcptusb::dispatchPnp;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = rcptusb::dispatchSystemControl;
    driver->DriverUnload = rcptusb::unload;
    driver->DriverExtension->AddDevice = rcptusb::addDevice;
    return STATUS_SUCCESS;
}
