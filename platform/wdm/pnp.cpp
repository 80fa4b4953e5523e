// The Plug and Play manager (device nodes and their PnP IRPs, removal and surprise removal) and
// the power manager (system power changes, power IRPs requested by drivers, the power states
// drivers report, idle detection), and the machine that runs them.

#include "platform/wdm/internal.h"

#include <algorithm>

using namespace kova::wdmsim;
using namespace kova::wdmsim::detail;

namespace {

// Guards the list and not the stacks in it; each stack has its own mutex.
std::mutex stacksMutex;
std::vector<std::shared_ptr<DeviceStack>> stacks;

// Carries the caller's arguments from PoRequestPowerIrp to powerRequestDone, which deletes it.
struct PowerRequest {
    PDEVICE_OBJECT device;
    UCHAR minor;
    POWER_STATE state;
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
};

NTSTATUS powerRequestDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* request = static_cast<PowerRequest*>(context);
    // The callback gets a pointer into the IRP, so it runs before the IRP is freed and must not
    // keep that pointer.
    if (request->completion != nullptr)
        request->completion(request->device, request->minor, request->state, request->context, &irp->IoStatus);
    delete request;
    IoFreeIrp(irp);
    // The IRP no longer exists, so the I/O manager must not go on completing it; this status stops
    // it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

POWER_ACTION actionFor(SYSTEM_POWER_STATE state)
{
    switch (state) {
    case PowerSystemSleeping1:
    case PowerSystemSleeping2:
    case PowerSystemSleeping3:
        return PowerActionSleep;
    case PowerSystemHibernate:
        return PowerActionHibernate;
    case PowerSystemShutdown:
        return PowerActionShutdown;
    default:
        return PowerActionNone;
    }
}

}  // namespace

// ---- Shared with the rest of the layer -----------------------------------------------------

namespace kova::wdmsim::detail {

void addStack(const std::shared_ptr<DeviceStack>& stack)
{
    std::lock_guard lock(stacksMutex);
    stacks.push_back(stack);
}

void dropStack(const DeviceStack* stack)
{
    std::lock_guard lock(stacksMutex);
    std::erase_if(stacks, [stack](const std::shared_ptr<DeviceStack>& live) { return live.get() == stack; });
}

// Returns a copy, so callers can go through the stacks without the list lock while IRPs add or
// drop stacks. The shared pointers keep a dropped stack alive until the caller is done.
std::vector<std::shared_ptr<DeviceStack>> liveStacks()
{
    std::lock_guard lock(stacksMutex);
    return stacks;
}

NTSTATUS DeviceStack::sendPnp(UCHAR minor)
{
    {
        // The mutex is released before the IRP is sent, since drivers may call back into routines
        // such as PoSetPowerState that take it.
        std::lock_guard lock(mutex);
        if (removed)
            return STATUS_NO_SUCH_DEVICE;
    }
    PDEVICE_OBJECT top = topOfStack(pdo);
    KEVENT event;
    IO_STATUS_BLOCK status{};
    PIRP irp = allocateSystemIrp(top, &event, &status);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // By WDM convention a PnP IRP starts as not supported, and drivers that do not handle it leave
    // the status alone. A request nobody handled can so be told from one that succeeded.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = minor;
    // Lives on this stack frame, as do the event and the status block; callAndWait must not return
    // before the drivers have finished with the IRP.
    DEVICE_CAPABILITIES capabilities{};
    if (minor == IRP_MN_QUERY_CAPABILITIES) {
        capabilities.Size = sizeof(capabilities);
        capabilities.Version = 1;
        capabilities.Address = 0xFFFFFFFF;
        capabilities.UINumber = 0xFFFFFFFF;
        next->Parameters.DeviceCapabilities.Capabilities = &capabilities;
    }
    return callAndWait(top, irp, event, status).Status;
}

NTSTATUS DeviceStack::sendRemove()
{
    {
        std::lock_guard lock(mutex);
        // Several paths may ask for removal, for example an orderly one and the last file closing.
        // The first sets removeSent under the mutex and does the work; later calls report success
        // at once, possibly before the first is done.
        if (removeSent)
            return STATUS_SUCCESS;
        removeSent = true;
    }
    // The drivers handle the IRP while the device is still plugged in and its object exists; the
    // interfaces, the device and the object go afterwards. The removed flag is set last, because
    // sendPnp refuses to send once it is set.
    NTSTATUS status = sendPnp(IRP_MN_REMOVE_DEVICE);
    forgetInterfaces(pdo);
    unplugDevice(*this);
    IoDeleteDevice(pdo);
    {
        std::lock_guard lock(mutex);
        removed = true;
        started = false;
    }
    dropStack(this);
    return status;
}

void DeviceStack::removeIfUnused()
{
    {
        std::lock_guard lock(mutex);
        // After a surprise removal the remove IRP waits until the drivers have handled the
        // surprise and the last file is closed. The mutex is then released, since sendRemove takes
        // it again and repeats the test of removeSent.
        if (!surpriseDone || openFiles != 0 || removeSent)
            return;
    }
    sendRemove();
}

// Called by the timer thread once per idle tick. An idle time of 0 means that detection is off;
// stopped stacks and those being removed do not count either.
void countIdleSecond()
{
    for (const std::shared_ptr<DeviceStack>& stack : liveStacks()) {
        std::lock_guard lock(stack->mutex);
        if (stack->idleTime == 0 || !stack->started || stack->removeSent)
            continue;
        // Atomic although the mutex is held, because the driver has the counter's address from
        // PoRegisterDeviceForIdleDetection and can write it without the mutex.
        ULONG idle = __atomic_add_fetch(&stack->idleCounter, 1, __ATOMIC_SEQ_CST);
        // Tests for equality so that one idle period asks once: with an idle time of 30, counts 1
        // to 29 pass, 30 makes the request, and 31 onwards pass again until the counter is reset.
        if (idle != stack->idleTime || stack->devicePower == stack->idleState)
            continue;
        // Driver code must not run on the timer thread or under the stack's mutex, so a worker
        // sends the IRP. The captured shared pointer keeps the stack alive, and removeSent is
        // tested again because removal may start in the meantime.
        queueWork([stack] {
            PDEVICE_OBJECT device;
            POWER_STATE state;
            {
                std::lock_guard lock(stack->mutex);
                if (stack->removeSent)
                    return;
                device = stack->pdo;
                state.DeviceState = stack->idleState;
            }
            PoRequestPowerIrp(device, IRP_MN_SET_POWER, state, nullptr, nullptr, nullptr);
        });
    }
}

}  // namespace kova::wdmsim::detail

// ---- Host interface ------------------------------------------------------------------------

namespace kova::wdmsim {

Machine::Machine()
{
    // The kernel threads come first, since queued work, DPCs and timers need them, and user mode
    // is bound last, when the rest is up. The destructor goes the other way.
    startKernelThreads();
    startHostController();
    bindUserMode(true);
}

Machine::~Machine()
{
    bindUserMode(false);
    // Work in hand may still wait for the bus; what the bus completes last may queue more work.
    drainKernelQueues();
    stopHostController();
    // Drains the queues once more before joining the threads, which covers the work queued while
    // the host controller stopped. Timers still set at this point are a bug check.
    stopKernelThreads();
}

// Sends the set-power IRP to the started stacks one after another, in the order they were added,
// and waits for each before going on.
void Machine::setSystemPowerState(SYSTEM_POWER_STATE state)
{
    for (const std::shared_ptr<DeviceStack>& stack : liveStacks()) {
        {
            std::lock_guard lock(stack->mutex);
            if (!stack->started || stack->removeSent)
                continue;
        }
        PDEVICE_OBJECT top = topOfStack(stack->pdo);
        KEVENT event;
        IO_STATUS_BLOCK status{};
        PIRP irp = allocateSystemIrp(top, &event, &status);
        if (irp == nullptr)
            KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x3000, 0, 0, 0);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_POWER;
        next->MinorFunction = IRP_MN_SET_POWER;
        next->Parameters.Power.Type = SystemPowerState;
        next->Parameters.Power.State.SystemState = state;
        next->Parameters.Power.ShutdownType = actionFor(state);
        callAndWait(top, irp, event, status);
        std::lock_guard lock(stack->mutex);
        // Recorded once the IRP is back, whatever its status. The mutex was free during the wait,
        // so drivers could call PoSetPowerState.
        stack->systemPower = state;
    }
}

DeviceNode::~DeviceNode()
{
    // impl_ is null when the node owns no device, and then there is nothing to remove.
    if (impl_ == nullptr)
        return;
    {
        std::lock_guard lock(impl_->stack->mutex);
        if (impl_->stack->removeSent || impl_->stack->surpriseRemoved)
            return;
    }
    // A stack that refuses the orderly removal loses the device all the same.
    if (!NT_SUCCESS(remove()))
        surpriseRemove();
}

NTSTATUS DeviceNode::queryStop() { return impl_->stack->sendPnp(IRP_MN_QUERY_STOP_DEVICE); }

NTSTATUS DeviceNode::cancelStop() { return impl_->stack->sendPnp(IRP_MN_CANCEL_STOP_DEVICE); }

NTSTATUS DeviceNode::queryRemove() { return impl_->stack->sendPnp(IRP_MN_QUERY_REMOVE_DEVICE); }

NTSTATUS DeviceNode::cancelRemove() { return impl_->stack->sendPnp(IRP_MN_CANCEL_REMOVE_DEVICE); }

// Asks first and stops only if the drivers agree. After a refusal the cancel IRP tells drivers
// that had already agreed to carry on, and the caller gets the refusal.
NTSTATUS DeviceNode::stop()
{
    NTSTATUS query = queryStop();
    if (!NT_SUCCESS(query)) {
        cancelStop();
        return query;
    }
    NTSTATUS status = impl_->stack->sendPnp(IRP_MN_STOP_DEVICE);
    std::lock_guard lock(impl_->stack->mutex);
    impl_->stack->started = false;
    return status;
}

NTSTATUS DeviceNode::start()
{
    NTSTATUS status = impl_->stack->sendPnp(IRP_MN_START_DEVICE);
    std::lock_guard lock(impl_->stack->mutex);
    // startStatus keeps the result of the last attempt, while started follows its success. A stack
    // that failed to start gets no system power IRPs and no idle counting.
    impl_->stack->startStatus = status;
    impl_->stack->started = NT_SUCCESS(status);
    return status;
}

NTSTATUS DeviceNode::remove()
{
    NTSTATUS query = queryRemove();
    if (!NT_SUCCESS(query)) {
        cancelRemove();
        return query;
    }
    return impl_->stack->sendRemove();
}

void DeviceNode::surpriseRemove()
{
    DeviceStack& stack = *impl_->stack;
    {
        std::lock_guard lock(stack.mutex);
        if (stack.surpriseRemoved || stack.removeSent)
            return;
        stack.surpriseRemoved = true;
    }
    // The device goes before the IRP is sent: drivers learn of a surprise removal after the fact,
    // and their transfers may already be failing.
    unplugDevice(stack);
    stack.sendPnp(IRP_MN_SURPRISE_REMOVAL);
    {
        std::lock_guard lock(stack.mutex);
        // Set after the IRP has returned, so that a file closing in the meantime cannot start the
        // final removal early. If no file is open, the call below removes the stack at once.
        stack.surpriseDone = true;
    }
    stack.removeIfUnused();
}

NTSTATUS DeviceNode::startStatus() const
{
    std::lock_guard lock(impl_->stack->mutex);
    return impl_->stack->startStatus;
}

bool DeviceNode::removed() const
{
    std::lock_guard lock(impl_->stack->mutex);
    return impl_->stack->removed;
}

DEVICE_POWER_STATE DeviceNode::devicePowerState() const
{
    std::lock_guard lock(impl_->stack->mutex);
    return impl_->stack->devicePower;
}

std::vector<std::u16string> DeviceNode::interfacePaths() const
{
    PDEVICE_OBJECT pdo;
    {
        std::lock_guard lock(impl_->stack->mutex);
        // A removed stack has had its device object deleted, so its pdo must not be passed on.
        if (impl_->stack->removed)
            return {};
        pdo = impl_->stack->pdo;
    }
    return enabledInterfaces(pdo);
}

}  // namespace kova::wdmsim

// ---- Power manager -------------------------------------------------------------------------

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IoCallDriver(device, irp); }

// Power IRPs are not held back one at a time per device (as since Windows Vista), so there is no
// next one to start.
void PoStartNextPowerIrp(PIRP) {}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state)
{
    // A device without a stack gets its own argument back and nothing is recorded.
    POWER_STATE previous = state;
    DeviceStack* stack = stackOf(device);
    if (stack == nullptr)
        return previous;
    std::lock_guard lock(stack->mutex);
    // Records what the driver reports and sends no IRP. Device and system states are kept apart;
    // the returned union holds the old value of the kind asked for.
    if (type == DevicePowerState) {
        previous.DeviceState = stack->devicePower;
        stack->devicePower = state.DeviceState;
    } else {
        previous.SystemState = stack->systemPower;
        stack->systemPower = state.SystemState;
    }
    return previous;
}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irp)
{
    if (minorFunction != IRP_MN_SET_POWER && minorFunction != IRP_MN_QUERY_POWER && minorFunction != IRP_MN_WAIT_WAKE)
        return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT top = topOfStack(device);
    PIRP request = IoAllocateIrp(top->StackSize, FALSE);
    if (request == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    request->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(request);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minorFunction;
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = state;
    // Called on success, error and cancellation alike, since powerRequestDone is what frees the
    // IRP and the request record.
    IoSetCompletionRoutine(request, powerRequestDone, new PowerRequest{device, minorFunction, state, completion, context},
                           TRUE, TRUE, TRUE);
    // Stored before the IRP is sent: the drivers may complete it inside IoCallDriver, and the IRP
    // is then already freed when that call returns.
    if (irp != nullptr)
        *irp = request;
    IoCallDriver(top, request);
    // Pending even if the IRP has already completed; its final status reaches the caller through
    // the completion callback.
    return STATUS_PENDING;
}

PULONG PoRegisterDeviceForIdleDetection(PDEVICE_OBJECT device, ULONG conservationIdleTime,
                                         ULONG performanceIdleTime, DEVICE_POWER_STATE state)
{
    DeviceStack* stack = stackOf(device);
    if (stack == nullptr)
        return nullptr;
    std::lock_guard lock(stack->mutex);
    // The simulated machine runs on mains power: the performance policy's time applies.
    stack->idleTime = performanceIdleTime != 0 ? performanceIdleTime : conservationIdleTime;
    // For times of 10 (conservation) and 30 (performance) the device is idle after 30 seconds;
    // with a performance time of 0, the 10 applies. If both are 0, countIdleSecond skips the
    // stack.
    stack->idleState = state;
    stack->idleCounter = 0;
    // The driver resets the count through this pointer when the device is busy. It points into the
    // stack, so it is valid for as long as the stack exists.
    return &stack->idleCounter;
}
