// The test function driver (testdriver.h). Reads fill the caller's buffer with 'r' through its
// MDL (the device does direct I/O).

#include "tests/platform/wdm/testdriver.h"

namespace {

TestDevice* extensionOf(PDEVICE_OBJECT device) { return static_cast<TestDevice*>(device->DeviceExtension); }

// The IRP may be freed as soon as IoCompleteRequest is called, so the result comes from the
// parameter and is not read back from the IRP.
NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Skipping hands this driver's stack location to the next one, so no completion routine can be set
// on this path. The IRP must not be touched after the call.
NTSTATUS passDown(PDEVICE_OBJECT device, PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extensionOf(device)->lower, irp);
}

// Stopping the completion here gives the IRP back to passDownAndWait, whose caller has to complete
// it a second time.
NTSTATUS signalDone(PDEVICE_OBJECT, PIRP, PVOID event)
{
    KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the IRP down and waits until the drivers below completed it; the IRP is ours again.
NTSTATUS passDownAndWait(PDEVICE_OBJECT device, PIRP irp)
{
    // The event can live on this stack because the function does not return before the completion
    // routine has used it.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, signalDone, &done, TRUE, TRUE, TRUE);
    // Any other result means the IRP was completed during the call, so the routine has already run
    // and there is nothing to wait for.
    if (IoCallDriver(extensionOf(device)->lower, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT device;
    NTSTATUS status = IoCreateDevice(driver, sizeof(TestDevice), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    TestDevice* extension = extensionOf(device);
    extension->self = device;
    // Registered before attaching, so that a failure leaves just the device to delete and no stack
    // to undo.
    status = IoRegisterDeviceInterface(pdo, &TEST_INTERFACE, nullptr, &extension->link);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    // The device that was on top until now, to which requests are passed from here on.
    extension->lower = IoAttachDeviceToDeviceStack(device, pdo);
    device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    // Cleared last, once link, lower and the I/O flags are set, because requests can arrive from
    // then on.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS pnp(PDEVICE_OBJECT device, PIRP irp)
{
    TestDevice* extension = extensionOf(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The drivers below must have started before the interface is enabled, since a program may
        // open it at once.
        NTSTATUS status = passDownAndWait(device, irp);
        if (NT_SUCCESS(status))
            IoSetDeviceInterfaceState(&extension->link, TRUE);
        return complete(irp, status, 0);
    }
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_REMOVE_DEVICE:
        // Already disabled when removal is merely asked about, so that no new opens come in.
        // IRP_MN_CANCEL_REMOVE_DEVICE enables it again if the removal is called off.
        IoSetDeviceInterfaceState(&extension->link, FALSE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(device, irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        IoSetDeviceInterfaceState(&extension->link, TRUE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(device, irp);
    case IRP_MN_REMOVE_DEVICE: {
        IoSetDeviceInterfaceState(&extension->link, FALSE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        // The order matters: pass the IRP down while still attached, then detach, free the link
        // and delete the device last, because the extension holding lower and link goes with it.
        // The status is kept in a local, as the IRP is gone by then.
        NTSTATUS status = passDown(device, irp);
        IoDetachDevice(extension->lower);
        RtlFreeUnicodeString(&extension->link);
        IoDeleteDevice(device);
        return status;
    }
    default:
        return passDown(device, irp);
    }
}

NTSTATUS power(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Device states are reported to the power manager, while system states are just counted for
    // the tests to read.
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        if (stack->Parameters.Power.Type == DevicePowerState)
            PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
        else
            InterlockedIncrement(&extensionOf(device)->systemPowerIrps);
    }
    // Must come before the skip, while the current stack location is still this driver's.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(extensionOf(device)->lower, irp);
}

NTSTATUS succeed(PDEVICE_OBJECT, PIRP irp) { return complete(irp, STATUS_SUCCESS, 0); }

NTSTATUS read(PDEVICE_OBJECT, PIRP irp)
{
    // A read of zero bytes carries no MDL, so there is no address to ask for.
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    if (length != 0)
        RtlFillMemory(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority), length, 'r');
    return complete(irp, STATUS_SUCCESS, length);
}

NTSTATUS control(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // With buffered transfer, input and output share this one buffer, so writing output overwrites
    // the input.
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    ULONG input = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG output = stack->Parameters.DeviceIoControl.OutputBufferLength;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_TEST_FILE_NAME: {
        const UNICODE_STRING& name = stack->FileObject->FileName;
        // Length counts bytes, not characters. A short output buffer gets the beginning of the
        // name, without an error.
        ULONG length = name.Length < output ? name.Length : output;
        RtlCopyMemory(buffer, name.Buffer, length);
        return complete(irp, STATUS_SUCCESS, length);
    }
    case IOCTL_TEST_REVERSE: {
        ULONG length = input < output ? input : output;
        // Swaps from both ends inwards: "abc" needs one swap and keeps its middle. If the output
        // is shorter, just that many bytes are reversed, so "abcd" with room for 2 gives "ba".
        for (ULONG i = 0; i < length / 2; ++i) {
            UCHAR c = buffer[i];
            buffer[i] = buffer[length - 1 - i];
            buffer[length - 1 - i] = c;
        }
        return complete(irp, STATUS_SUCCESS, length);
    }
    default:
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

}  // namespace

extern "C" DLLEXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->DriverExtension->AddDevice = addDevice;
    driver->MajorFunction[IRP_MJ_PNP] = pnp;
    driver->MajorFunction[IRP_MJ_POWER] = power;
    driver->MajorFunction[IRP_MJ_CREATE] = succeed;
    driver->MajorFunction[IRP_MJ_CLEANUP] = succeed;
    driver->MajorFunction[IRP_MJ_CLOSE] = succeed;
    driver->MajorFunction[IRP_MJ_READ] = read;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = control;
    // Empty because each device cleans up in its remove IRP. Having the routine at all is what
    // lets the driver be unloaded.
    driver->DriverUnload = [](PDRIVER_OBJECT) {};
    return STATUS_SUCCESS;
}
