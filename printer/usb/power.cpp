// Power: set-power requests for the device and the system. The system's working state maps to
// D0 and every sleeping state to D3; the driver asks the power manager for the device state and
// records each change with PoSetPowerState.

#include "printer/usb/device.h"

namespace rcptusb {
namespace {

// Device requests change the recorded power state directly, while a system request first works out
// whether the device state must change and, if so, issues a separate device request. On the way
// down, setSystemPower blocks until that device request is done and only then passes the system
// request on. On the way up, the lower drivers go first and completion routines carry on. Each
// path calls PoStartNextPowerIrp once per request, before the request is completed or passed on
// for good.
struct PowerWait {
    KEVENT done;
    NTSTATUS status;
};

void powerRequestDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK result)
{
    auto* wait = static_cast<PowerWait*>(context);
    // The status goes in before the event is set, because the woken waiter returns and its stack
    // frame holds this structure.
    wait->status = result->Status;
    KeSetEvent(&wait->done, IO_NO_INCREMENT, FALSE);
}

// A device power-up is recorded once the bus has powered the device.
NTSTATUS devicePowerUpDone(PDEVICE_OBJECT device, PIRP irp, PVOID)
{
    // setDevicePower returns what PoCallDriver gave it, so a pending mark from below must be
    // carried up here.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    if (NT_SUCCESS(irp->IoStatus.Status))
        recordPowerState(extensionOf(device), IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.DeviceState);
    PoStartNextPowerIrp(irp);
    return STATUS_SUCCESS;
}

// The system request waking the machine finishes once the device is back in D0.
void systemWakeDeviceDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK)
{
    auto* systemIrp = static_cast<PIRP>(context);
    PoStartNextPowerIrp(systemIrp);
    IoCompleteRequest(systemIrp, IO_NO_INCREMENT);
}

NTSTATUS systemPowerUpDone(PDEVICE_OBJECT device, PIRP irp, PVOID)
{
    if (NT_SUCCESS(irp->IoStatus.Status)) {
        POWER_STATE state;
        state.DeviceState = PowerDeviceD0;
        // Success here is STATUS_PENDING, which NT_SUCCESS accepts. The system request then stays
        // open until systemWakeDeviceDone completes it; otherwise its completion continues below.
        if (NT_SUCCESS(PoRequestPowerIrp(device, IRP_MN_SET_POWER, state, systemWakeDeviceDone, irp, nullptr)))
            return STATUS_MORE_PROCESSING_REQUIRED;
    }
    PoStartNextPowerIrp(irp);
    return STATUS_SUCCESS;
}

NTSTATUS passPowerDown(DeviceExtension* ext, PIRP irp)
{
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ext->lower, irp);
}

// Higher device power states have lower numbers (D0 is the highest).
NTSTATUS setDevicePower(DeviceExtension* ext, PIRP irp, DEVICE_POWER_STATE next)
{
    // Going from D0 (1) to D3 (4), 4 >= 1 records the state before the lower drivers cut power.
    // From D3 to D0, 1 >= 4 fails and recording waits for devicePowerUpDone.
    if (next >= static_cast<DEVICE_POWER_STATE>(ReadAcquire(&ext->powerState))) {
        recordPowerState(ext, next);
        return passPowerDown(ext, irp);
    }
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, devicePowerUpDone, nullptr, TRUE, TRUE, TRUE);
    return PoCallDriver(ext->lower, irp);
}

NTSTATUS setSystemPower(DeviceExtension* ext, PIRP irp, SYSTEM_POWER_STATE system)
{
    const DEVICE_POWER_STATE next = system == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
    const auto now = static_cast<DEVICE_POWER_STATE>(ReadAcquire(&ext->powerState));
    if (next > now) {
        const NTSTATUS status = setDevicePowerState(ext, next);
        if (!NT_SUCCESS(status)) {
            PoStartNextPowerIrp(irp);
            return completeRequest(irp, status, 0);
        }
        return passPowerDown(ext, irp);
    }
    if (next < now) {
        // The request may complete before PoCallDriver returns, so it is marked first and
        // STATUS_PENDING is returned whatever the call gives.
        IoMarkIrpPending(irp);
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, systemPowerUpDone, nullptr, TRUE, TRUE, TRUE);
        PoCallDriver(ext->lower, irp);
        return STATUS_PENDING;
    }
    return passPowerDown(ext, irp);
}

}  // namespace

NTSTATUS setDevicePowerState(DeviceExtension* ext, DEVICE_POWER_STATE state)
{
    PowerWait wait{};
    KeInitializeEvent(&wait.done, NotificationEvent, FALSE);
    POWER_STATE requested;
    requested.DeviceState = state;
    const NTSTATUS status = PoRequestPowerIrp(ext->self, IRP_MN_SET_POWER, requested, powerRequestDone, &wait, nullptr);
    // On failure the callback never runs, so waiting would hang.
    if (!NT_SUCCESS(status))
        return status;
    KeWaitForSingleObject(&wait.done, Executive, KernelMode, FALSE, nullptr);
    return wait.status;
}

void recordPowerState(DeviceExtension* ext, DEVICE_POWER_STATE state)
{
    // The exchange pairs with the lock-free ReadAcquire reads in setDevicePower and
    // setSystemPower.
    InterlockedExchange(&ext->powerState, state);
    POWER_STATE reported;
    reported.DeviceState = state;
    PoSetPowerState(ext->self, DevicePowerState, reported);
}

NTSTATUS dispatchPower(PDEVICE_OBJECT device, PIRP irp)
{
    DeviceExtension* ext = extensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction != IRP_MN_SET_POWER)
        return passPowerDown(ext, irp);
    if (stack->Parameters.Power.Type == DevicePowerState)
        return setDevicePower(ext, irp, stack->Parameters.Power.State.DeviceState);
    return setSystemPower(ext, irp, stack->Parameters.Power.State.SystemState);
}

}  // namespace rcptusb
