// Plug and Play: start, stop and removal. Requests in flight are waited for through the
// outstanding-I/O count: a query waits until only the device's own count is left, removal until
// that is gone too.

#include "printer/usb/device.h"

namespace rcptusb {
namespace {

NTSTATUS forwardedDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the request down and waits until the lower drivers completed it; the caller completes it.
NTSTATUS forwardAndWait(DeviceExtension* ext, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, forwardedDone, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(ext->lower, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

NTSTATUS passDown(DeviceExtension* ext, PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

// A request this driver handled goes down with success, as Plug and Play expects.
NTSTATUS passDownHandled(DeviceExtension* ext, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    return passDown(ext, irp);
}

void setFlag(DeviceExtension* ext, bool DeviceExtension::*flag, bool value)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    ext->*flag = value;
    KeReleaseSpinLock(&ext->lock, irql);
}

bool isStarted(DeviceExtension* ext)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    const bool started = ext->started;
    KeReleaseSpinLock(&ext->lock, irql);
    return started;
}

void waitUntilOneLeft(DeviceExtension* ext)
{
    KeWaitForSingleObject(&ext->oneLeft, Executive, KernelMode, FALSE, nullptr);
}

NTSTATUS startDevice(DeviceExtension* ext, PIRP irp)
{
    NTSTATUS status = forwardAndWait(ext, irp);
    if (NT_SUCCESS(status))
        status = configureDevice(ext);
    if (NT_SUCCESS(status)) {
        ext->timeoutStatus = STATUS_TIMEOUT;
        ext->optionFlag = false;
        recordPowerState(ext, PowerDeviceD0);
        setFlag(ext, &DeviceExtension::started, true);
    }
    return completeRequest(irp, status, 0);
}

NTSTATUS removeDevice(DeviceExtension* ext, PIRP irp)
{
    setFlag(ext, &DeviceExtension::removed, true);
    if (isStarted(ext))
        abortOpenPipes(ext);
    setInterfaceState(ext, false);
    // The device's own count goes; then nothing may be outstanding.
    releaseIo(ext);
    KeWaitForSingleObject(&ext->noneLeft, Executive, KernelMode, FALSE, nullptr);

    const NTSTATUS status = passDownHandled(ext, irp);
    releaseConfiguration(ext);
    RtlFreeUnicodeString(&ext->interfaceName);
    IoDetachDevice(ext->lower);
    IoDeleteDevice(ext->self);
    return status;
}

// A stop cannot fail: whatever the bus answers to the deselection, the device counts as stopped
// and its configuration is let go (a start reads it afresh).
NTSTATUS stopDevice(DeviceExtension* ext, PIRP irp)
{
    deconfigureDevice(ext);
    setFlag(ext, &DeviceExtension::started, false);
    releaseConfiguration(ext);
    setFlag(ext, &DeviceExtension::stopPending, false);
    return passDownHandled(ext, irp);
}

NTSTATUS queryCapabilities(DeviceExtension* ext, PIRP irp)
{
    const NTSTATUS status = forwardAndWait(ext, irp);
    PDEVICE_CAPABILITIES capabilities = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    if (NT_SUCCESS(status) && capabilities != nullptr)
        capabilities->SurpriseRemovalOK = TRUE;
    return completeRequest(irp, status, irp->IoStatus.Information);
}

}  // namespace

NTSTATUS dispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    DeviceExtension* ext = extensionOf(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
        return startDevice(ext, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
        if (isStarted(ext)) {
            setFlag(ext, &DeviceExtension::removePending, true);
            setInterfaceState(ext, false);
            waitUntilOneLeft(ext);
        }
        return passDownHandled(ext, irp);
    case IRP_MN_REMOVE_DEVICE:
        return removeDevice(ext, irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        if (isStarted(ext))
            setInterfaceState(ext, true);
        setFlag(ext, &DeviceExtension::removePending, false);
        return passDownHandled(ext, irp);
    case IRP_MN_STOP_DEVICE:
        return stopDevice(ext, irp);
    case IRP_MN_QUERY_STOP_DEVICE:
        if (isStarted(ext)) {
            setFlag(ext, &DeviceExtension::stopPending, true);
            waitUntilOneLeft(ext);
        }
        return passDownHandled(ext, irp);
    case IRP_MN_CANCEL_STOP_DEVICE:
        setFlag(ext, &DeviceExtension::stopPending, false);
        return passDownHandled(ext, irp);
    case IRP_MN_QUERY_CAPABILITIES:
        return queryCapabilities(ext, irp);
    case IRP_MN_SURPRISE_REMOVAL:
        setFlag(ext, &DeviceExtension::removePending, true);
        setInterfaceState(ext, false);
        abortOpenPipes(ext);
        return passDownHandled(ext, irp);
    default:
        return passDown(ext, irp);
    }
}

}  // namespace rcptusb
